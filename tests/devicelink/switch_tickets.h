#pragma once
// The tickets the switch's worker hands on, kept in order as the program's posted messages carry
// them to the main thread.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "devicelink/adb_wifi_switch_worker.h"
#include "tests/devicelink/hanging_runner.h"

class SwitchTickets {
public:
    AdbSwitchWorker::Done done() {
        return [this](std::uint64_t ticket) {
            std::lock_guard<std::mutex> lock(mutex_);
            tickets_.push_back(ticket);
            changed_.notify_all();
        };
    }
    // The oldest ticket not taken yet, waited for; none when no ticket came in a generous while.
    std::optional<std::uint64_t> next() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!changed_.wait_for(lock, HangingRunner::kGenerous, [this] { return !tickets_.empty(); }))
            return std::nullopt;
        const std::uint64_t ticket = tickets_.front();
        tickets_.erase(tickets_.begin());
        return ticket;
    }
    std::size_t count() {
        std::lock_guard<std::mutex> lock(mutex_);
        return tickets_.size();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::uint64_t> tickets_;
};
