#pragma once
// One nanosecond time base for every duration the program shows.
#include <cstdint>

// Nanoseconds since the first call in the process; 0 when the platform has no usable counter.
std::int64_t monotonic_ns();

// (later - earlier) in milliseconds, never below 0; any two values (times from the wire too), the
// difference saturating at the largest signed nanosecond count.
double elapsed_ms(std::int64_t laterNs, std::int64_t earlierNs);

// The conversion monotonic_ns applies to a raw counter, split out so its arithmetic can be tested
// with any frequency: whole seconds and the remainder separately, so large counts never overflow.
std::int64_t counter_ticks_to_ns(std::int64_t ticks, std::int64_t frequency);

// The platform's performance counter (the edge file supplies it).
std::int64_t performance_counter_frequency();
std::int64_t performance_counter_value();
