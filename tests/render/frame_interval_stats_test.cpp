/*
 * Checks how present times become frame intervals, and how those intervals feed the average,
 * maximum and percentiles. Times go in as nanoseconds and figures come out as milliseconds. Each
 * call to record_new_picture passes a render start and a present end; an interval is the distance
 * between successive present ends, so a chain needs two presents before it yields one. roll_second
 * then closes the running second, while reset also breaks the chain.
 */
#include "render/frame_interval_stats.h"

#include <gtest/gtest.h>

namespace {

constexpr std::int64_t kMs = 1'000'000;

TEST(IntervalPercentile, InterpolatesBetweenNeighbours) {
    EXPECT_DOUBLE_EQ(interpolated_percentile({}, 0.95), 0.0);
    EXPECT_DOUBLE_EQ(interpolated_percentile({16.0}, 0.99), 16.0);
    // n = 11, f = 10: x = 9.5 -> halfway between 9 and 10.
    std::vector<double> v;
    for (int i = 0; i <= 10; ++i) v.push_back(i);
    EXPECT_DOUBLE_EQ(interpolated_percentile(v, 0.95), 9.5);
    EXPECT_NEAR(interpolated_percentile(v, 0.99), 9.9, 1e-9);
    // With two values f = 1, so x = 0.95 and the result is 10 + 0.95 * 10.
    EXPECT_DOUBLE_EQ(interpolated_percentile({10.0, 20.0}, 0.95), 19.5);
}

TEST(FrameIntervalStats, OneSixteenMillisecondIntervalGivesSixteenEverywhere) {
    FrameIntervalStats s;
    s.record_new_picture(1 * kMs, 100 * kMs);  // the first present only starts the chain
    EXPECT_EQ(s.timings().intervalCount, 0);
    // The interval runs from present end to present end, 116 - 100 = 16 ms; the render start at
    // 110 is only stored.
    s.record_new_picture(110 * kMs, 116 * kMs);
    const FrameTimings& t = s.timings();
    EXPECT_EQ(t.intervalCount, 1);
    EXPECT_DOUBLE_EQ(t.lastIntervalMs, 16.0);
    EXPECT_DOUBLE_EQ(t.averageIntervalMs, 16.0);
    EXPECT_DOUBLE_EQ(t.shownMaxIntervalMs, 16.0);
    EXPECT_DOUBLE_EQ(t.p95IntervalMs, 16.0);
    EXPECT_DOUBLE_EQ(t.p99IntervalMs, 16.0);
    EXPECT_EQ(s.last_render_start_ns(), 110 * kMs);
}

TEST(FrameIntervalStats, IgnoresIntervalsBelowOneAndAboveThousandMilliseconds) {
    FrameIntervalStats s;
    s.record_new_picture(0, 100 * kMs);
    s.record_new_picture(0, 100 * kMs + kMs / 2);  // 0.5 ms: too short
    s.record_new_picture(0, 1200 * kMs);           // about 1100 ms: a stall, not a frame interval
    EXPECT_EQ(s.timings().intervalCount, 0);
    EXPECT_TRUE(s.intervals().empty());
    // The rejected present at 1200 ms still moved the chain on. Measured from 100 ms this would be
    // 1101 ms and would not count.
    s.record_new_picture(0, 1201 * kMs);  // exactly 1 ms counts
    s.record_new_picture(0, 2201 * kMs);  // exactly 1000 ms counts
    EXPECT_EQ(s.timings().intervalCount, 2);
    EXPECT_DOUBLE_EQ(s.timings().intervalMaxMs, 1000.0);
    // Without a counted interval the average shows the last one.
    FrameIntervalStats empty;
    empty.record_new_picture(0, kMs);
    EXPECT_DOUBLE_EQ(empty.timings().averageIntervalMs, 0.0);
}

TEST(FrameIntervalStats, PercentilesFollowTheSortedIntervalsOfTheSecond) {
    FrameIntervalStats s;
    std::int64_t t = 10 * kMs;
    s.record_new_picture(0, t);
    // The values are unsorted on purpose, and they sum to 282 over 10 intervals, hence the average
    // of 28.2.
    const double intervals[] = {30, 10, 20, 40, 16, 17, 15, 16, 18, 100};
    for (double ms : intervals) {
        t += static_cast<std::int64_t>(ms * kMs);
        s.record_new_picture(0, t);
    }
    // sorted: 10 15 16 16 17 18 20 30 40 100; f = 9; p95 at 8.55, p99 at 8.91
    EXPECT_NEAR(s.timings().p95IntervalMs, 40 + 0.55 * 60, 1e-6);
    EXPECT_NEAR(s.timings().p99IntervalMs, 40 + 0.91 * 60, 1e-6);
    EXPECT_DOUBLE_EQ(s.timings().shownMaxIntervalMs, 100.0);
    EXPECT_NEAR(s.timings().averageIntervalMs, 28.2, 1e-9);
}

TEST(FrameIntervalStats, ANewSecondEmptiesTheListButKeepsTheShownFigures) {
    FrameIntervalStats s(0);
    s.record_new_picture(0, 10 * kMs);
    s.record_new_picture(0, 26 * kMs);
    EXPECT_FALSE(s.roll_second(999 * kMs));
    // A second that began at 0 is over at exactly 1000 ms, not one step later.
    EXPECT_TRUE(s.roll_second(1000 * kMs));
    EXPECT_EQ(s.timings().intervalCount, 0);
    EXPECT_DOUBLE_EQ(s.timings().intervalSumMs, 0.0);
    EXPECT_DOUBLE_EQ(s.timings().intervalMaxMs, 0.0);
    EXPECT_TRUE(s.intervals().empty());
    // The percentile outlives the cleared list, so a reader still sees 16 rather than 0 at the
    // start of a new second.
    EXPECT_DOUBLE_EQ(s.timings().p95IntervalMs, 16.0);
    EXPECT_FALSE(s.roll_second(1500 * kMs));  // the next second starts at the roll
}

TEST(FrameIntervalStats, LatencyAddsTheFirstFiveProducerStagesAndThePresenterTimes) {
    FrameIntervalStats s;
    std::array<double, 9> stages{1, 2, 3, 4, 5, 100, 100, 100, 100};
    s.record_present(stages, 0.5, 1.5, 3.0);
    // The stages give 1 + 2 + 3 + 4 + 5 = 15 and the presenter times 5; 1000 / 20 ms is 50 fps.
    // The four entries of 100 must not count.
    EXPECT_DOUBLE_EQ(s.timings().totalLatencyMs, 20.0);
    EXPECT_DOUBLE_EQ(s.timings().latencyFps, 50.0);
    // A total of zero must give 0 fps instead of a division by zero.
    s.record_present({}, 0, 0, 0);
    EXPECT_DOUBLE_EQ(s.timings().latencyFps, 0.0);
}

TEST(FrameIntervalStats, ResetStartsOverFromNothing) {
    FrameIntervalStats s(0);
    s.record_new_picture(0, 10 * kMs);
    s.record_new_picture(0, 26 * kMs);
    s.reset(5000 * kMs);
    EXPECT_EQ(s.last_present_end_ns(), 0);
    EXPECT_EQ(s.timings().intervalCount, 0);
    EXPECT_DOUBLE_EQ(s.timings().lastIntervalMs, 0.0);
    // Only 500 ms have passed since the reset at 5000 ms; measured from the old start at 0 the
    // second would roll.
    EXPECT_FALSE(s.roll_second(5500 * kMs));
    // The first present after a reset does not make an interval with the old chain.
    s.record_new_picture(0, 5600 * kMs);
    EXPECT_EQ(s.timings().intervalCount, 0);
}

}  // namespace
