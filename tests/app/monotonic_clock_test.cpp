/*
 * Checks the process-wide nanosecond clock, the elapsed time in milliseconds and the conversion of
 * counter ticks to nanoseconds. The first is tested with live readings, the other two with fixed
 * numbers at the edges of 64 bits.
 */
#include "app/shared/monotonic_clock.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

TEST(MonotonicClock, CountsFromItsFirstCallAndNeverDecreases) {
    // The upper bound below relies on nothing in this process having called monotonic_ns much
    // earlier.
    const std::int64_t first = monotonic_ns();
    EXPECT_GE(first, 0);
    EXPECT_LT(first, 50'000'000);  // close to 0: the first call starts the count
    std::int64_t previous = first;
    for (int i = 0; i < 1000; ++i) {
        const std::int64_t now = monotonic_ns();
        EXPECT_GE(now, previous);
        previous = now;
    }
}

TEST(MonotonicClock, ElapsedIsNeverNegative) {
    // The end time comes first: 3,000,000 - 1,000,000 ns is 2 ms, and the swapped pair gives 0.
    EXPECT_DOUBLE_EQ(elapsed_ms(3'000'000, 1'000'000), 2.0);
    EXPECT_DOUBLE_EQ(elapsed_ms(1'000'000, 3'000'000), 0.0);
}

TEST(MonotonicClock, ElapsedOfHostileWireTimesSaturatesInsteadOfOverflowing) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    const double limitMs = static_cast<double>(kMax) / 1e6;
    // The true difference exceeds the 64-bit range, so the result stops at the largest value; on
    // the next line a start of -1 exceeds it by just one.
    EXPECT_DOUBLE_EQ(elapsed_ms(kMax, kMin), limitMs);
    EXPECT_DOUBLE_EQ(elapsed_ms(kMax, -1), limitMs);
    EXPECT_DOUBLE_EQ(elapsed_ms(kMin, kMax), 0.0);
    EXPECT_DOUBLE_EQ(elapsed_ms(kMax, kMax - 2'000'000), 2.0);
    EXPECT_DOUBLE_EQ(elapsed_ms(kMin + 3'000'000, kMin), 3.0);
    EXPECT_DOUBLE_EQ(elapsed_ms(kMax, 0), limitMs);
}

// At 10 MHz, 15,000,000 ticks are one whole second plus 5,000,000 ticks, or 500,000,000 ns.
// Fractions are cut off, and negative ticks or a zero frequency give 0.
TEST(MonotonicClock, CounterConversionSplitsSecondsFromTheRemainder) {
    struct Case {
        std::int64_t ticks, frequency, ns;
    } const cases[] = {
        {0, 10'000'000, 0},
        {10'000'000, 10'000'000, 1'000'000'000},
        {15'000'000, 10'000'000, 1'500'000'000},
        {3, 3, 1'000'000'000},
        {1, 3, 333'333'333},
        // A month of a 10 MHz counter: multiplying first would overflow 64 bits.
        {25'920'000'000'000, 10'000'000, 2'592'000'000'000'000},
        {-5, 10'000'000, 0},
        {100, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(counter_ticks_to_ns(c.ticks, c.frequency), c.ns) << c.ticks << "/" << c.frequency;
}

}  // namespace
