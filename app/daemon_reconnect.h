#pragma once
// When the run loop (re)connects the device input daemon.
#include <cstdint>

class DaemonReconnectPolicy {
public:
    static constexpr std::int64_t kRetryIntervalNs = 2'000'000'000;
    static constexpr std::int64_t kBackdateNs = 10'000'000'000;

    // Construction back-dates the last attempt so the first check is already due.
    explicit DaemonReconnectPolicy(std::int64_t nowNs) : lastAttemptNs_(nowNs - kBackdateNs) {}

    bool connected() const { return connected_; }
    std::int64_t last_attempt_ns() const { return lastAttemptNs_; }

    void attempt_started(std::int64_t nowNs) { lastAttemptNs_ = nowNs; }
    void set_connected(bool connected) { connected_ = connected; }

    // A send failed. Only a link that was up makes the next reconnect due at once; while the link
    // is already down a failed send changes nothing, so key presses cannot redeploy the daemon
    // faster than the retry interval.
    void mark_disconnected(std::int64_t nowNs) {
        if (connected_) lastAttemptNs_ = nowNs - kBackdateNs;
        connected_ = false;
    }

    bool reconnect_due(std::int64_t nowNs, bool controlChannelOpen) const {
        return !connected_ && controlChannelOpen && nowNs - lastAttemptNs_ >= kRetryIntervalNs;
    }

private:
    bool connected_ = false;
    std::int64_t lastAttemptNs_;
};
