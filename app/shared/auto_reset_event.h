#pragma once
// A portable auto-reset event for the frame-ready signal off Windows and in tests.
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "app/shared/shared_view_state.h"

class AutoResetEvent : public FrameReadyEvent {
public:
    void signal() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            signalled_ = true;
        }
        cv_.notify_one();
    }

    // Waits up to timeout for a signal and consumes it; false on time-out.
    bool wait_for(std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!cv_.wait_for(lock, timeout, [this] { return signalled_; })) return false;
        signalled_ = false;
        return true;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool signalled_ = false;
};
