#pragma once
// adb as a phone answers it, for the desks that run the input chain with its daemon link: the
// phone is online and every step succeeds, and its screen size is only known by asking ("wm size",
// then "dumpsys display"), as the program asks a real phone. A number of asks can fail, as a phone
// that is still booting answers them, and while held an ask waits (a slow phone) until let go or
// cancelled.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "devicelink/command_runner.h"

class ScriptedPhoneAdb final : public CommandRunner {
public:
    static constexpr const char* kSizeAsk = " shell wm size";
    static constexpr const char* kSizeFallback = " shell dumpsys display";
    static constexpr const char* kBooting = "error: device still booting\n";

    // What "wm size" prints once the phone answers; a phone addressed by another serial (a device
    // switch) answers with its own entry of sizeAnswers when it has one.
    std::string sizeAnswer = "Physical size: 1080x2400\n";
    std::map<std::string, std::string> sizeAnswers;
    // Called with every line before it is answered, outside the lock.
    std::function<void(const std::string&)> onRun;

    // The next asks fail, both of their commands.
    void fail_size_asks(int asks) {
        std::lock_guard<std::mutex> lock(mutex_);
        failuresLeft_ = asks;
    }
    // While held, an ask waits before it answers (a cancel ends it as the runner's would).
    void hold_size_asks(bool held) {
        std::lock_guard<std::mutex> lock(mutex_);
        held_ = held;
        changed_.notify_all();
    }
    bool size_ask_waiting() {
        std::lock_guard<std::mutex> lock(mutex_);
        return waiting_;
    }
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }
    int size_asks() {
        std::lock_guard<std::mutex> lock(mutex_);
        return asks_;
    }
    // Asks that have given their answer (a size or a failure), not counting cancelled ones.
    int size_asks_answered() {
        std::lock_guard<std::mutex> lock(mutex_);
        return answered_;
    }

private:
    static bool has(const std::string& line, const char* part) { return line.find(part) != std::string::npos; }
    std::string answer_for(const std::string& line) const {
        for (const auto& [serial, answer] : sizeAnswers)
            if (line.find("-s \"" + serial + "\"") != std::string::npos) return answer;
        return sizeAnswer;
    }

    CommandResult execute(const std::string& commandLine, const CommandRequest& request) override {
        if (onRun) onRun(commandLine);
        std::unique_lock<std::mutex> lock(mutex_);
        lines_.push_back(commandLine);
        if (has(commandLine, " get-state")) return CommandResult{0, "device\n"};
        if (has(commandLine, kSizeAsk)) {
            ++asks_;
            const auto cancelled = [&] { return request.cancel != nullptr && request.cancel->load(); };
            waiting_ = held_;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (held_ && !cancelled() && std::chrono::steady_clock::now() < deadline)
                changed_.wait_for(lock, std::chrono::milliseconds(2));
            waiting_ = false;
            if (cancelled()) return CommandResult{-1, std::string(kCommandCancelled), CommandEnd::Cancelled};
            ++answered_;
            failingAsk_ = failuresLeft_ > 0;
            if (failingAsk_) {
                --failuresLeft_;
                return CommandResult{1, kBooting};
            }
            return CommandResult{0, answer_for(commandLine)};
        }
        if (has(commandLine, kSizeFallback)) {
            if (failingAsk_) return CommandResult{1, kBooting};
            return CommandResult{0, ""};
        }
        return CommandResult{0, ""};
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    int failuresLeft_ = 0;
    bool failingAsk_ = false;
    bool held_ = false;
    bool waiting_ = false;
    int asks_ = 0;
    int answered_ = 0;
};
