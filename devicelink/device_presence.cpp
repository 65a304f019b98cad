#include "devicelink/device_presence.h"

#include <algorithm>

#include "devicelink/adb_target.h"

DeviceStateFailure device_state_failure(const CommandResult& state) {
    DeviceStateFailure failure;
    failure.text = device_state_text(state.output);
    failure.noAnswer = state.end == CommandEnd::TimedOut;
    return failure;
}

DevicePresence::DevicePresence(CommandRunner& runner, Clock nowNs) : runner_(runner), now_(std::move(nowNs)) {}

DevicePresence::Answer DevicePresence::ask(const std::string& quotedAdb, const std::string& serial,
                                           const std::atomic<bool>* cancel) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A device not known to be missing, or another one than the missing device (a switch).
        if (!missing_ || serial != serial_) return Answer{};
        if (checking_) return Answer{false, kCheckRunningRetryNs, failure_, true};
        const std::int64_t now = now_();
        if (now < nextCheckNs_) return Answer{false, nextCheckNs_ - now, failure_};
        checking_ = true;
    }
    DeviceStateFailure failure;
    const bool found = check(quotedAdb, serial, cancel, failure);
    std::lock_guard<std::mutex> lock(mutex_);
    checking_ = false;
    if (found) {
        missing_ = false;
        delayNs_ = kFirstCheckDelayNs;
        return Answer{};
    }
    // A stopped check says nothing about the device: its schedule stands.
    if (cancel != nullptr && cancel->load()) return Answer{false, kCheckRunningRetryNs, failure_};
    // What adb says now, whatever the preparation that found the device missing heard.
    failure_ = failure;
    delayNs_ = std::min(delayNs_ * 2, kLongestCheckDelayNs);
    nextCheckNs_ = now_() + delayNs_;
    return Answer{false, delayNs_, failure_};
}

bool DevicePresence::check(const std::string& quotedAdb, const std::string& serial, const std::atomic<bool>* cancel,
                           DeviceStateFailure& failure) {
    if (serial.empty()) {
        if (!get_adb_target_serial().empty()) return true;
        const CommandResult listed = list_adb_devices(runner_, quotedAdb, cancel);
        const std::string pick = pick_from_device_list(listed);
        if (!pick.empty()) {
            remember_picked_serial(pick);
            return true;
        }
        // A phone listed as unauthorized or offline is named by its state; an empty list is "no device".
        failure = listed.exitCode == 0 ? DeviceStateFailure{device_list_failure_text(listed.output)}
                                       : device_state_failure(listed);
        return false;
    }
    const CommandResult state =
        runner_.run(device_command_prefix(quotedAdb, serial) + " get-state" + std::string(kStderrRedirect),
                    quick_command(cancel));
    if (device_state_online(state)) return true;
    failure = device_state_failure(state);
    return false;
}

void DevicePresence::report_missing(const std::string& serial, DeviceStateFailure failure) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Found missing again by a preparation that began before the first finding: the schedule stands.
    if (!missing_ || serial != serial_) {
        missing_ = true;
        serial_ = serial;
        delayNs_ = kFirstCheckDelayNs;
        nextCheckNs_ = now_() + delayNs_;
    }
    failure_ = std::move(failure);
}

bool note_device_state(DevicePresence* presence, const std::string& serial, const CommandResult& state) {
    const bool online = device_state_online(state);
    if (presence == nullptr) return online;
    if (online) {
        presence->report_online(serial);
    } else if (state.end != CommandEnd::Cancelled) {
        presence->report_missing(serial, device_state_failure(state));
    }
    return online;
}

void DevicePresence::report_online(const std::string& serial) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (serial != serial_) return;
    missing_ = false;
    delayNs_ = kFirstCheckDelayNs;
}
