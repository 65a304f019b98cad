#pragma once
// The scripted adb, except that a line holding the hanging text waits until it is let go or its
// caller's cancel flag is set (then it ends as the runner ends a cancelled run).
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "tests/devicelink/scripted_runner.h"

class HangingRunner final : public CommandRunner {
public:
    // Only to stop a hung test; an idle machine needs milliseconds.
    static constexpr std::chrono::seconds kGenerous{30};

    ScriptedRunner answers;
    std::string hanging = " connect ";

    void let_go() {
        std::lock_guard<std::mutex> lock(mutex_);
        letGo_ = true;
        changed_.notify_all();
    }
    bool wait_until_hanging() {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, kGenerous, [this] { return hangs_ > 0; });
    }
    // Runs that hang now (started, neither let go nor cancelled yet).
    int hanging_now() {
        std::lock_guard<std::mutex> lock(mutex_);
        return hangs_ - ended_;
    }
    int cancelled() {
        std::lock_guard<std::mutex> lock(mutex_);
        return cancelled_;
    }
    std::thread::id last_thread() {
        std::lock_guard<std::mutex> lock(mutex_);
        return lastThread_;
    }

private:
    CommandResult execute(const std::string& commandLine, const CommandRequest& request) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            lastThread_ = std::this_thread::get_id();
        }
        if (commandLine.find(hanging) != std::string::npos) {
            std::unique_lock<std::mutex> lock(mutex_);
            ++hangs_;
            changed_.notify_all();
            // The real runner looks at the flag every few milliseconds.
            while (!letGo_ && !(request.cancel != nullptr && request.cancel->load()))
                changed_.wait_for(lock, std::chrono::milliseconds(5));
            ++ended_;
            if (!letGo_) {
                ++cancelled_;
                return CommandResult{-1, std::string(kCommandCancelled), CommandEnd::Cancelled};
            }
        }
        return answers.run(commandLine, request);
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    bool letGo_ = false;
    int hangs_ = 0;
    int ended_ = 0;
    int cancelled_ = 0;
    std::thread::id lastThread_;
};
