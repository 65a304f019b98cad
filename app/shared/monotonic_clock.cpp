#include "app/shared/monotonic_clock.h"

#include <limits>
#include <mutex>

std::int64_t counter_ticks_to_ns(std::int64_t ticks, std::int64_t frequency) {
    if (frequency <= 0) return 0;
    if (ticks < 0) ticks = 0;
    constexpr std::int64_t kNsPerSecond = 1'000'000'000;
    const std::int64_t whole = (ticks / frequency) * kNsPerSecond;
    const double rest = static_cast<double>(ticks % frequency) * 1e9 / static_cast<double>(frequency);
    return whole + static_cast<std::int64_t>(rest);
}

std::int64_t monotonic_ns() {
    static std::once_flag once;
    static std::int64_t frequency = 0;
    static std::int64_t start = 0;
    std::call_once(once, [] {
        frequency = performance_counter_frequency();
        start = frequency > 0 ? performance_counter_value() : 0;
    });
    if (frequency <= 0) return 0;
    return counter_ticks_to_ns(performance_counter_value() - start, frequency);
}

double elapsed_ms(std::int64_t laterNs, std::int64_t earlierNs) {
    if (laterNs <= earlierNs) return 0.0;
    // Sender time stamps from the wire can lie anywhere: the difference is taken unsigned (exact,
    // since later > earlier) and saturates where it no longer fits a signed nanosecond count.
    const std::uint64_t ns = static_cast<std::uint64_t>(laterNs) - static_cast<std::uint64_t>(earlierNs);
    const std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return static_cast<double>(ns > limit ? limit : ns) / 1'000'000.0;
}
