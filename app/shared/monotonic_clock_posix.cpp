#include "app/shared/monotonic_clock.h"

#include <time.h>

// CLOCK_MONOTONIC in nanoseconds stands in for the performance counter off Windows.
std::int64_t performance_counter_frequency() { return 1'000'000'000; }

std::int64_t performance_counter_value() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}
