/*
 * Feeds arrival times to a BusyReadWindow of 50 us and checks whether a read that found nothing
 * should be followed by another at once. That needs both a short gap between the last two arrivals
 * and little time since the latest one.
 */
#include "daemon/busy_read_window.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr std::int64_t kUs = 1000;

struct ReadRhythmCase {
    const char* name;
    std::vector<std::int64_t> dataAtUs;  // reads that returned data
    std::int64_t emptyAtUs;              // the read that found the socket empty
    bool keepsReading;
};

class ReadRhythm : public testing::TestWithParam<ReadRhythmCase> {};

TEST_P(ReadRhythm, SpinsOnlyWhileTheClientStreams) {
    const ReadRhythmCase& c = GetParam();
    BusyReadWindow busy(50 * kUs);
    for (const std::int64_t t : c.dataAtUs) busy.on_data(t * kUs);
    EXPECT_EQ(busy.keep_reading(c.emptyAtUs * kUs), c.keepsReading);
}

// With data at 1000 and 1005, an empty read at 1055 is exactly 50 us late and already gives false.
// In the pause case just 1 us has passed, but the 995 us gap before it decides.
INSTANTIATE_TEST_SUITE_P(
    BusyReadWindow, ReadRhythm,
    testing::Values(ReadRhythmCase{"NoDataYet", {}, 0, false},
                    ReadRhythmCase{"OnePacketAloneSleeps", {1000}, 1001, false},
                    ReadRhythmCase{"BackToBackPacketsKeepReading", {1000, 1005, 1010}, 1012, true},
                    ReadRhythmCase{"StreamingButTheWindowHasPassed", {1000, 1005}, 1055, false},
                    ReadRhythmCase{"PacedTwoKilohertzNeverSpins", {1000, 1500, 2000, 2500}, 2501, false},
                    ReadRhythmCase{"APauseEndsTheStreamingRhythm", {1000, 1005, 2000}, 2001, false}),
    [](const testing::TestParamInfo<ReadRhythmCase>& param) { return std::string(param.param.name); });

}  // namespace
