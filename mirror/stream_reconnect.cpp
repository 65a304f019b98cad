#include "mirror/stream_reconnect.h"

#include <algorithm>

std::chrono::milliseconds ReconnectBackoff::next(std::chrono::milliseconds firstDelay) {
    std::chrono::milliseconds delay = std::min(firstDelay, kMaxDelay);
    for (int i = 0; i < failures_ && delay < kMaxDelay; ++i) delay = std::min(delay * 2, kMaxDelay);
    if (failures_ < 64) ++failures_;
    return delay;
}
