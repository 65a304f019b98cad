#pragma once
// Whether the target device is there, watched once for everything that talks to it (the three
// stream forwards and the daemon link). Once a preparation finds the device missing (not listed,
// unauthorized, offline, not answering), nobody runs a preparation for it any more: one quick adb
// check runs for all of them, first a second later and then on an interval that doubles up to four
// seconds, counted from the end of the check before. A missing phone so costs at most 15 adb runs a
// minute, and a phone that appears is seen within about four seconds.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "devicelink/command_runner.h"

// What a device-state step found when the device was not ready.
struct DeviceStateFailure {
    std::string text;       // adb's words, trimmed ("no device" when it said nothing)
    bool noAnswer = false;  // the runner's time limit ended the step: the device does not answer
};

// The failure of a get-state run that did not find the device ready.
DeviceStateFailure device_state_failure(const CommandResult& state);

class DevicePresence {
public:
    using Clock = std::function<std::int64_t()>;  // steady nanoseconds

    static constexpr std::int64_t kFirstCheckDelayNs = 1'000'000'000;
    static constexpr std::int64_t kLongestCheckDelayNs = 4'000'000'000;
    // While one caller's check runs, how soon the others ask again.
    static constexpr std::int64_t kCheckRunningRetryNs = 100'000'000;

    struct Answer {
        bool go = true;                 // prepare: the device is not known to be missing, or a check found it now
        std::int64_t retryAfterNs = 0;  // when not go: ask again after this long
        DeviceStateFailure failure;     // when not go: the last thing adb said about the device
        bool checkRunning = false;      // when not go: another caller's check is under way
    };

    DevicePresence(CommandRunner& runner, Clock nowNs);

    // Before a preparation for the device `serial` (empty: none chosen yet). Runs the check itself
    // when the device is missing and the check is due: "-s SERIAL get-state", or for no serial the
    // device list, whose pick becomes the target. The answer's failure is what that check found
    // (for the list: the state of the device it shows). The cancel flag ends that run.
    Answer ask(const std::string& quotedAdb, const std::string& serial, const std::atomic<bool>* cancel);
    // What a preparation's device-state step found for `serial`.
    void report_missing(const std::string& serial, DeviceStateFailure failure);
    void report_online(const std::string& serial);

private:
    // One adb run; true when it found the device (for no serial, picked one), else `failure` says
    // what adb said.
    bool check(const std::string& quotedAdb, const std::string& serial, const std::atomic<bool>* cancel,
               DeviceStateFailure& failure);

    CommandRunner& runner_;
    Clock now_;
    std::mutex mutex_;  // guards what follows; never held while adb runs
    bool missing_ = false;
    std::string serial_;  // the device found missing
    DeviceStateFailure failure_;
    std::int64_t delayNs_ = kFirstCheckDelayNs;
    std::int64_t nextCheckNs_ = 0;
    bool checking_ = false;
};

// A preparation's own "get-state" for `serial`: true when it found the device online. What it
// found goes to the watch, when there is one, unless a cancel ended the run.
bool note_device_state(DevicePresence* presence, const std::string& serial, const CommandResult& state);
