#include "devicelink/adb_wifi_switch_worker.h"

#include <chrono>

AdbSwitchWorker::AdbSwitchWorker(AdbLocator& locator, CommandRunner& runner, Done done)
    : locator_(locator), runner_(runner), done_(std::move(done)) {}

AdbSwitchWorker::~AdbSwitchWorker() { stop(); }

bool AdbSwitchWorker::busy() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return ticket_ != 0;
}

std::optional<std::uint64_t> AdbSwitchWorker::start(AdbSwitchAction action, AdbSwitchSnapshot snapshot) {
    std::uint64_t ticket = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (ticket_ != 0) return std::nullopt;
        ticket = ticket_ = ++lastTicket_;
        finished_ = false;
        outcome_ = AdbSwitchOutcome{};
    }
    // The thread of the action before has handed its ticket on and ended.
    if (thread_.joinable()) thread_.join();
    cancel_ = false;
    thread_ = std::thread([this, action, snapshot = std::move(snapshot), ticket] {
        AdbSwitchOutcome outcome = AdbWifiSwitch::run(action, snapshot, locator_, runner_, &cancel_,
                                                      [this](int milliseconds) { wait_unless_stopped(milliseconds); });
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (cancel_.load() || ticket_ != ticket) return;
            outcome_ = std::move(outcome);
            finished_ = true;
        }
        if (done_) done_(ticket);
    });
    return ticket;
}

std::optional<AdbSwitchOutcome> AdbSwitchWorker::take(std::uint64_t ticket) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (ticket == 0 || ticket != ticket_ || !finished_) return std::nullopt;
    ticket_ = 0;
    finished_ = false;
    return std::move(outcome_);
}

void AdbSwitchWorker::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        cancel_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    ticket_ = 0;
    finished_ = false;
    outcome_ = AdbSwitchOutcome{};
}

void AdbSwitchWorker::wait_unless_stopped(int milliseconds) {
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return cancel_.load(); });
}

bool AdbSwitchDriver::begin(AdbSwitchAction action) {
    if (worker_.busy()) {
        // Only the window's own detection gives way, and only to a button. Anything else refused
        // says why on the label: the window may be another than the one the action began in, or
        // opened again since (it asks here on every opening).
        if (running_ != AdbSwitchAction::DetectAddress || action == AdbSwitchAction::DetectAddress) {
            host_.set_settings_item_text(kAdbStatusLabel, underWay_);
            return false;
        }
        worker_.stop();
        host_.set_settings_item_text(kAdbStatusLabel, labelBefore_);
    }
    AdbSwitchSnapshot snapshot = operations_.snapshot();
    if (!AdbWifiSwitch::runs_adb(action, snapshot)) return false;
    const std::u16string_view underWay = AdbWifiSwitch::under_way_text(action, snapshot);
    const bool windowExists = snapshot.windowExists;
    if (!worker_.start(action, std::move(snapshot))) return false;
    running_ = action;
    underWay_ = std::u16string(underWay);
    labelBefore_ = windowExists ? host_.read_settings_item_text(kAdbStatusLabel) : std::u16string();
    host_.set_settings_item_text(kAdbStatusLabel, underWay_);
    return true;
}

bool AdbSwitchDriver::finish(std::uint64_t ticket) {
    std::optional<AdbSwitchOutcome> outcome = worker_.take(ticket);
    if (!outcome) return false;
    // The window's own detection has nothing to do by now: an address came meanwhile (typed, or
    // remembered by a load) and stays, as it would have kept the detection from starting. (A failed
    // one only says so on the label.)
    if (running_ == AdbSwitchAction::DetectAddress && outcome->result &&
        !AdbWifiSwitch::runs_adb(running_, operations_.snapshot())) {
        host_.set_settings_item_text(kAdbStatusLabel, labelBefore_);
        return true;
    }
    bool labelled = false;
    for (const AdbSwitchOutcome::Shown& shown : outcome->shown)
        labelled = labelled || (!shown.warning && shown.id == kAdbStatusLabel);
    // An action that says nothing on the label gives it back as it was.
    if (!labelled && outcome->retarget == std::nullopt) host_.set_settings_item_text(kAdbStatusLabel, labelBefore_);
    operations_.apply(*outcome);
    return true;
}
