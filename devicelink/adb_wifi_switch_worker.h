#pragma once
// Runs the USB/Wi-Fi switch's actions one at a time on a thread of their own, so that the window
// keeps answering while adb takes its time (an unreachable address keeps "connect" busy for about
// twenty seconds). Each action gets a ticket; when it is done the worker says so with the ticket
// (the program posts it to the main thread), and the main thread takes the outcome for that ticket
// and applies it. A stop ends the adb run under way, and its outcome is never handed out.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "devicelink/adb_wifi_switch.h"

class AdbSwitchWorker {
public:
    // Called on the worker's thread once an action is done; it must only hand the ticket on.
    using Done = std::function<void(std::uint64_t ticket)>;

    AdbSwitchWorker(AdbLocator& locator, CommandRunner& runner, Done done);
    ~AdbSwitchWorker();
    AdbSwitchWorker(const AdbSwitchWorker&) = delete;
    AdbSwitchWorker& operator=(const AdbSwitchWorker&) = delete;

    // An action runs, or its outcome waits to be taken.
    bool busy() const;
    // The ticket of the action started; nothing starts while busy.
    std::optional<std::uint64_t> start(AdbSwitchAction action, AdbSwitchSnapshot snapshot);
    // The outcome of the ticket's action once it is done, and the worker is free again; nothing for
    // any other ticket (one stopped, or one from before), nor before the action is done.
    std::optional<AdbSwitchOutcome> take(std::uint64_t ticket);
    // Ends the action under way (the adb run under way is ended, no other starts, the pause after
    // "tcpip" is cut short), waits for its thread and drops its outcome. The worker is free again.
    void stop();

private:
    void wait_unless_stopped(int milliseconds);

    AdbLocator& locator_;
    CommandRunner& runner_;
    Done done_;
    std::atomic<bool> cancel_{false};
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::thread thread_;
    std::uint64_t ticket_ = 0;  // the current action's; 0 while free
    bool finished_ = false;
    AdbSwitchOutcome outcome_;
    std::uint64_t lastTicket_ = 0;
};

// The main thread's side of the switch's actions: a button starts its action on the worker (the
// window's label says it is under way, and no other action is taken until it is done, except that
// a detection the window started by itself gives way to the user's action); the worker's ticket,
// back on the main thread, applies the outcome to the window open then and to the link. Stop ends
// it all. A press refused, or the window opened again, while an action runs says it on the label.
class AdbSwitchDriver {
public:
    AdbSwitchDriver(AdbSwitchHost& host, AdbLocator& locator, CommandRunner& runner, AdbLinkState state,
                    AdbSwitchWorker::Done done)
        : host_(host), operations_(host, locator, runner, state), worker_(locator, runner, std::move(done)) {}

    // What runs no adb (the fields, the caption, the retarget itself) stays on the main thread.
    AdbWifiSwitch& operations() { return operations_; }
    bool busy() const { return worker_.busy(); }
    // False when nothing started: another action runs (the label then says it again), or this
    // one has nothing to do.
    bool begin(AdbSwitchAction action);
    // False for a ticket that is not the current action's, or whose action is not done. The
    // address a detection of the window's own found is not applied once the window has one of its
    // own (typed, or loaded while it ran).
    bool finish(std::uint64_t ticket);
    void stop() { worker_.stop(); }

private:
    AdbSwitchHost& host_;
    AdbWifiSwitch operations_;
    AdbSwitchWorker worker_;
    AdbSwitchAction running_ = AdbSwitchAction::DetectAddress;
    std::u16string underWay_;     // label 3505 while the action runs
    std::u16string labelBefore_;  // label 3505 before the action's under-way text
};
