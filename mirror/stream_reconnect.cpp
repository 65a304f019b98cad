/*
 * Picks a stream's wait before reconnecting: the device link's own pace when given, else a
 * doubling back-off.
 */
#include "mirror/stream_reconnect.h"

#include <algorithm>

std::chrono::milliseconds ReconnectBackoff::next(std::chrono::milliseconds firstDelay) {
    std::chrono::milliseconds delay = std::min(firstDelay, kMaxDelay);
    // After three failures a first delay of 500 ms gives 4000 ms; after four, the 5000 cap.
    for (int i = 0; i < failures_ && delay < kMaxDelay; ++i) delay = std::min(delay * 2, kMaxDelay);
    if (failures_ < 64) ++failures_;
    return delay;
}

std::chrono::milliseconds wait_after_failed_forward(const StreamForwardResult& forward, ReconnectBackoff& backoff,
                                                    std::chrono::milliseconds firstDelay) {
    if (forward.retryAfterMs > 0) return std::chrono::milliseconds(forward.retryAfterMs);
    return backoff.next(firstDelay);
}
