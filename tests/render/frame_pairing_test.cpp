/*
 * Checks how full pictures are matched with region pictures by capture time. pairing_tolerance_ns
 * turns a frame rate into the largest allowed time distance, trim_frame_queues drops records that
 * are too many or too old, and pair_frames_by_timestamp takes the closest matching pair out of
 * both queues. The queues run from oldest at the front to newest at the back, and PairingDrops
 * counts what was discarded from each. The trimming and pairing tests pass their tolerance
 * directly, so they do not depend on a frame rate.
 */
#include "render/frame_pairing.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

constexpr std::int64_t kMs = 1'000'000;

FrameRecord main_at(std::uint64_t seq, std::int64_t timeNs, int w = 1080, int h = 2400) {
    FrameRecord r;
    r.sequence = seq;
    r.captureTimeNs = timeNs;
    r.width = w;
    r.height = h;
    return r;
}

// The record's own size is that of the region, while fullWidth and fullHeight give the picture it
// belongs to; pairing compares the latter with the main record's size. The default region spans
// 100 to 500 across and 200 to 500 down, so it fits inside 1080x2400.
FrameRecord roi_at(std::uint64_t seq, std::int64_t timeNs, int fullW = 1080, int fullH = 2400) {
    FrameRecord r;
    r.sequence = seq;
    r.captureTimeNs = timeNs;
    r.hasRoi = true;
    r.fullWidth = fullW;
    r.fullHeight = fullH;
    r.roiX = 100;
    r.roiY = 200;
    r.roiWidth = 400;
    r.roiHeight = 300;
    r.width = 400;
    r.height = 300;
    return r;
}

struct ToleranceCase {
    int fps;
    std::int64_t toleranceNs;
};

// GoogleTest finds this overload by argument type and uses it in messages instead of dumping the
// raw bytes of the struct.
void PrintTo(const ToleranceCase& c, std::ostream* os) { *os << c.fps << " fps"; }

class PairingTolerance : public ::testing::TestWithParam<ToleranceCase> {};

// At 144 fps half a frame is 3,472,222 ns, and adding 1 ms gives 4,472,222. At 30 fps the sum
// would be about 17.7 ms and is cut to 12; at 240 fps it would be about 3.1 ms and is raised to 4.
// Zero and negative rates expect the upper limit.
TEST_P(PairingTolerance, IsHalfAFramePlusOneMillisecondWithinFourToTwelve) {
    EXPECT_EQ(pairing_tolerance_ns(GetParam().fps), GetParam().toleranceNs) << "at " << GetParam().fps << " fps";
}

INSTANTIATE_TEST_SUITE_P(
    Rates, PairingTolerance,
    ::testing::Values(ToleranceCase{144, 4'472'222}, ToleranceCase{60, 9'333'333}, ToleranceCase{30, 12'000'000},
                      ToleranceCase{10, 12'000'000}, ToleranceCase{0, 12'000'000}, ToleranceCase{-5, 12'000'000},
                      ToleranceCase{50, 11'000'000}, ToleranceCase{240, 4'000'000}, ToleranceCase{1000, 4'000'000},
                      ToleranceCase{165, 4'030'303}),
    [](const ::testing::TestParamInfo<ToleranceCase>& p) {
        // GoogleTest accepts only letters, digits and underscores in these names, so the minus
        // sign is spelled out.
        return (p.param.fps < 0 ? "minus" + std::to_string(-p.param.fps) : std::to_string(p.param.fps)) + "_fps";
    });

TEST(TrimFrameQueues, KeepsAtMostEightRecordsPerQueue) {
    FrameQueue mainQ, roiQ;
    // The zero timestamps and the empty region queue rule out dropping by age, so only the length
    // limit acts: 11 records lose the oldest three, and sequence 4 becomes the front.
    for (std::uint64_t i = 1; i <= 11; ++i) mainQ.push_back(main_at(i, 0));
    PairingDrops drops;
    trim_frame_queues(mainQ, roiQ, 4 * kMs, drops);
    EXPECT_EQ(mainQ.size(), kMaxQueuedFrames);
    EXPECT_EQ(mainQ.front().sequence, 4u);
    EXPECT_EQ(drops.main, 3);
    EXPECT_EQ(drops.roi, 0);
}

TEST(TrimFrameQueues, DropsAMainFrontTooOldToPair) {
    FrameQueue mainQ, roiQ;
    mainQ.push_back(main_at(1, 100 * kMs));
    mainQ.push_back(main_at(2, 110 * kMs));
    roiQ.push_back(roi_at(11, 110 * kMs));
    PairingDrops drops;
    trim_frame_queues(mainQ, roiQ, 4 * kMs, drops);  // 10 ms older than the region front
    // ASSERT leaves the test on failure, so front() is not called on an empty queue.
    ASSERT_EQ(mainQ.size(), 1u);
    EXPECT_EQ(mainQ.front().sequence, 2u);
    EXPECT_EQ(drops.main, 1);
    EXPECT_EQ(roiQ.size(), 1u);
}

TEST(TrimFrameQueues, DropsRegionFrontsTooOldAndStopsAtAnUnstampedFront) {
    FrameQueue mainQ, roiQ;
    mainQ.push_back(main_at(1, 200 * kMs));
    roiQ.push_back(roi_at(11, 150 * kMs));
    // This one is 3 ms older than the main front, within the 4 ms tolerance, so trimming stops
    // here; the record before it was 50 ms older.
    roiQ.push_back(roi_at(12, 197 * kMs));
    PairingDrops drops;
    trim_frame_queues(mainQ, roiQ, 4 * kMs, drops);
    EXPECT_EQ(drops.roi, 1);
    ASSERT_EQ(roiQ.size(), 1u);
    EXPECT_EQ(roiQ.front().sequence, 12u);

    FrameQueue unstamped, roiOld;
    // A capture time of 0 means unstamped. Taken as a real time it would be 999 ms behind the
    // region front and would be dropped.
    unstamped.push_back(main_at(5, 0));
    roiOld.push_back(roi_at(13, 999 * kMs));
    PairingDrops none;
    trim_frame_queues(unstamped, roiOld, 4 * kMs, none);
    EXPECT_EQ(none.main + none.roi, 0);
}

TEST(TrimFrameQueues, HostileTimestampsNearTheLimitDoNotWrap) {
    FrameQueue mainQ, roiQ;
    // Adding the 4 ms tolerance to this value would overflow a signed 64-bit integer, so the age
    // comparison has to work without such a sum.
    mainQ.push_back(main_at(1, std::numeric_limits<std::int64_t>::max() - 10));
    roiQ.push_back(roi_at(11, 1));
    PairingDrops drops;
    trim_frame_queues(mainQ, roiQ, 4 * kMs, drops);
    EXPECT_EQ(drops.roi, 1);  // the region picture is far older, not "later"
    EXPECT_EQ(drops.main, 0);
}

// Both region records are 2 ms away from the main picture, so only the tie rule decides.
TEST(PairFrames, EqualDistancesGoToTheEarlierRegionRecord) {
    FrameQueue mainQ, roiQ;
    mainQ.push_back(main_at(1, 100 * kMs));
    roiQ.push_back(roi_at(11, 98 * kMs));
    roiQ.push_back(roi_at(12, 102 * kMs));
    FrameRecord m, r;
    PairingDrops drops;
    ASSERT_TRUE(pair_frames_by_timestamp(mainQ, roiQ, 4 * kMs, m, r, drops));
    EXPECT_EQ(m.sequence, 1u);
    EXPECT_EQ(r.sequence, 11u);
    EXPECT_EQ(roiQ.size(), 1u);  // the later candidate waits for the next main picture
    EXPECT_EQ(drops.roi, 0);
}

TEST(PairFrames, TheClosestPairWinsAndEverythingBeforeItIsDropped) {
    FrameQueue mainQ, roiQ;
    mainQ.push_back(main_at(1, 100 * kMs));
    mainQ.push_back(main_at(2, 116 * kMs));
    mainQ.push_back(main_at(3, 132 * kMs));
    roiQ.push_back(roi_at(11, 103 * kMs));
    roiQ.push_back(roi_at(12, 117 * kMs));
    roiQ.push_back(roi_at(13, 140 * kMs));
    FrameRecord m, r;
    PairingDrops drops;
    // Within 9 ms there are three candidates: 100 with 103 (3 ms apart), 116 with 117 (1 ms) and
    // 132 with 140 (8 ms). The 1 ms pair wins even though an older pair would also fit, and
    // records 1 and 11 are given up for it. The winners leave their queues without counting as
    // drops.
    ASSERT_TRUE(pair_frames_by_timestamp(mainQ, roiQ, 9 * kMs, m, r, drops));
    EXPECT_EQ(m.sequence, 2u);
    EXPECT_EQ(r.sequence, 12u);
    EXPECT_EQ(drops.main, 1);
    EXPECT_EQ(drops.roi, 1);
    ASSERT_EQ(mainQ.size(), 1u);
    EXPECT_EQ(mainQ.front().sequence, 3u);
    ASSERT_EQ(roiQ.size(), 1u);
    EXPECT_EQ(roiQ.front().sequence, 13u);
}

// Plain function pointers are enough because the lambdas below capture nothing; each test builds
// its own fresh records through them.
struct NoPairCase {
    const char* name;
    FrameRecord (*makeMain)();
    FrameRecord (*makeRoi)();
};

void PrintTo(const NoPairCase& c, std::ostream* os) { *os << c.name; }

class NoPair : public ::testing::TestWithParam<NoPairCase> {};

TEST_P(NoPair, LeavesBothQueuesUntouched) {
    FrameQueue mainQ, roiQ;
    mainQ.push_back(GetParam().makeMain());
    roiQ.push_back(GetParam().makeRoi());
    FrameRecord m, r;
    PairingDrops drops;
    EXPECT_FALSE(pair_frames_by_timestamp(mainQ, roiQ, 4 * kMs, m, r, drops));
    EXPECT_EQ(mainQ.size(), 1u);
    EXPECT_EQ(roiQ.size(), 1u);
    EXPECT_EQ(drops.main + drops.roi, 0);
}

// Each case breaks one rule and satisfies the rest. The outside_tolerance pair is 5 ms apart
// against a limit of 4. The unstamped pair has equal times of 0 and still must not match, and
// sequence 0 marks a record as empty even when its time and size fit.
INSTANTIATE_TEST_SUITE_P(
    Rules, NoPair,
    ::testing::Values(
        // The coded 1088 rows never match a 1080-row picture.
        NoPairCase{"full_size_1920x1088_against_1920x1080", [] { return main_at(1, 100 * kMs, 1920, 1080); },
                   [] { return roi_at(11, 100 * kMs, 1920, 1088); }},
        NoPairCase{"outside_tolerance", [] { return main_at(1, 100 * kMs); }, [] { return roi_at(11, 105 * kMs); }},
        NoPairCase{"unstamped_main", [] { return main_at(1, 0); }, [] { return roi_at(11, 0); }},
        NoPairCase{"empty_main_record", [] { return main_at(0, 100 * kMs); }, [] { return roi_at(11, 100 * kMs); }},
        NoPairCase{"region_outside_the_picture", [] { return main_at(1, 100 * kMs); },
                   [] {
                       FrameRecord r = roi_at(11, 100 * kMs);
                       r.roiX = 900;  // 900 + 400 > 1080
                       return r;
                   }}),
    [](const ::testing::TestParamInfo<NoPairCase>& p) { return std::string(p.param.name); });

// The limit is inclusive: 4 ms apart pairs, whereas the 5 ms case above does not.
TEST(PairFrames, ExactlyAtTheToleranceStillPairs) {
    FrameQueue mainQ, roiQ;
    mainQ.push_back(main_at(1, 100 * kMs));
    roiQ.push_back(roi_at(11, 104 * kMs));
    FrameRecord m, r;
    PairingDrops drops;
    EXPECT_TRUE(pair_frames_by_timestamp(mainQ, roiQ, 4 * kMs, m, r, drops));
}

}  // namespace
