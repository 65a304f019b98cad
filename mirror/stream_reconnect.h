#pragma once
// How the stream receivers (screen, audio, centre region) reconnect and notice a dead peer.
#include <chrono>
#include <functional>

#include "devicelink/stream_forward.h"

// A connection that brings no byte for this long is taken for dead (a half-open link, a stalled
// service): the receiver reconnects and, where it must, asks for its stream again.
inline constexpr int kStreamSilenceLimitMs = 5000;
// A connect that is neither accepted nor refused by then counts as failed.
inline constexpr int kStreamConnectLimitMs = 5000;
// TCP keepalive on every stream connection: first probe after this much quiet, then this often.
inline constexpr int kStreamKeepaliveIdleMs = 2000;
inline constexpr int kStreamKeepaliveIntervalMs = 1000;

// Where a receiver spends its wait before the next connection attempt. Left empty, it waits on the
// steady clock and its stop ends the wait; a test hands in the simulated clock that runs the
// receivers' attempts in turn (it ends its waits itself before the receivers are stopped).
using StreamRetryWaiter = std::function<void(std::chrono::milliseconds)>;

// The wait before a stream's next connection attempt: every failure in a row doubles it, from the
// first delay of its kind up to five seconds; a connection that carried data starts it over.

class ReconnectBackoff {
public:
    static constexpr std::chrono::milliseconds kMaxDelay{5000};

    // The wait after one more failure whose first delay is firstDelay.
    std::chrono::milliseconds next(std::chrono::milliseconds firstDelay);
    void reset() { failures_ = 0; }
    int failures() const { return failures_; }

private:
    int failures_ = 0;
};

// The wait after a preparation whose forward does not stand: the device link's own pace while it
// watches for a missing device for all streams together (the stream's back-off is left as it
// was), else the next step of the stream's back-off.
std::chrono::milliseconds wait_after_failed_forward(const StreamForwardResult& forward, ReconnectBackoff& backoff,
                                                    std::chrono::milliseconds firstDelay);
