#pragma once
// When the run loop (re)connects the device input daemon: never while an attempt runs, and after a
// failed one only once its wait, counted from the attempt's end, has passed. The wait starts at 2 s
// and doubles with every further failure up to 30 s. A link that stays up for 10 s starts it over;
// one that falls sooner counts as a failed attempt, whether its watch or a failed send saw it
// first, so a daemon that drops every connection is not redeployed back to back.
#include <algorithm>
#include <cstdint>

class DaemonReconnectPolicy {
public:
    static constexpr std::int64_t kFirstRetryNs = 2'000'000'000;
    static constexpr std::int64_t kLongestRetryNs = 30'000'000'000;
    static constexpr std::int64_t kBackdateNs = 10'000'000'000;
    static constexpr std::int64_t kStableLinkNs = 10'000'000'000;

    // Construction back-dates the last attempt so the first check is already due.
    explicit DaemonReconnectPolicy(std::int64_t nowNs) : lastAttemptEndNs_(nowNs - kBackdateNs) {}

    bool connected() const { return connected_; }
    bool attempt_running() const { return attemptRunning_; }
    std::int64_t last_attempt_end_ns() const { return lastAttemptEndNs_; }
    std::int64_t retry_wait_ns() const { return retryWaitNs_; }

    void attempt_started(std::int64_t) { attemptRunning_ = true; }
    void attempt_finished(std::int64_t nowNs, bool connected) {
        attemptRunning_ = false;
        lastAttemptEndNs_ = nowNs;
        if (connected) {
            connected_ = true;  // the back-off starts over once the link has proved itself
        } else {
            count_failure();
        }
    }
    void set_connected(bool connected) { connected_ = connected; }

    // The link was found down, by its watch (the daemon's end closed) or by a send that failed,
    // whichever saw it first: one drop counts once. A link that stood for 10 s starts the back-off
    // over, so it is redeployed at once; one that fell sooner counts as a failed attempt, so a
    // daemon that drops every link is not redeployed faster however much input fails meanwhile. A
    // redeployment under way (a new adb target) took it down on purpose and counts for nothing.
    void link_down(std::int64_t nowNs) {
        if (connected_ && !attemptRunning_) {
            if (nowNs - lastAttemptEndNs_ >= kStableLinkNs) {
                start_over();
            } else {
                count_failure();
            }
        }
        connected_ = false;
    }

    // A send failed or was refused: the same drop as one the watch sees. While the link is already
    // down it changes nothing, so key presses cannot redeploy the daemon faster than the back-off.
    void mark_disconnected(std::int64_t nowNs) { link_down(nowNs); }

    bool reconnect_due(std::int64_t nowNs, bool controlChannelOpen) const {
        return !connected_ && !attemptRunning_ && controlChannelOpen && nowNs - lastAttemptEndNs_ >= retryWaitNs_;
    }

private:
    // The first failure waits the first interval; each one after it twice the last.
    void count_failure() {
        if (failedInARow_) retryWaitNs_ = std::min(retryWaitNs_ * 2, kLongestRetryNs);
        failedInARow_ = true;
    }
    void start_over() {
        retryWaitNs_ = kFirstRetryNs;
        failedInARow_ = false;
    }

    bool connected_ = false;
    bool attemptRunning_ = false;
    bool failedInARow_ = false;
    std::int64_t lastAttemptEndNs_;
    std::int64_t retryWaitNs_ = kFirstRetryNs;
};
