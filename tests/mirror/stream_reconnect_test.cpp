/*
 * Checks the growing wait between connection attempts: next() takes the first delay of a failure's
 * kind and returns it doubled for each call since the last reset, up to five seconds. The order of
 * calls matters; nothing sleeps.
 */
#include "mirror/stream_reconnect.h"

#include <gtest/gtest.h>

#include <vector>

using std::chrono::milliseconds;

TEST(ReconnectBackoff, DoublesFromTheFirstDelayUpToFiveSecondsAndStartsOverAfterData) {
    ReconnectBackoff b;
    std::vector<long long> waits;
    for (int i = 0; i < 6; ++i) waits.push_back(b.next(milliseconds(500)).count());
    EXPECT_EQ(waits, (std::vector<long long>{500, 1000, 2000, 4000, 5000, 5000}));
    b.reset();
    EXPECT_EQ(b.next(milliseconds(1000)).count(), 1000);
    EXPECT_EQ(b.next(milliseconds(1000)).count(), 2000);
}

TEST(ReconnectBackoff, KindsOfFailureShareTheCountEachFromItsOwnFirstDelay) {
    ReconnectBackoff b;
    EXPECT_EQ(b.next(milliseconds(1000)).count(), 1000);  // forward not ready
    EXPECT_EQ(b.next(milliseconds(500)).count(), 1000);   // then refused twice
    EXPECT_EQ(b.next(milliseconds(500)).count(), 2000);
    // Plain doubling of 500 ms a hundred times would overflow 64 bits, so the cap must hold.
    for (int i = 0; i < 100; ++i) b.next(milliseconds(500));
    EXPECT_EQ(b.next(milliseconds(500)), ReconnectBackoff::kMaxDelay);
}
