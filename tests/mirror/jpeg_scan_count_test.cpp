// The scans a JPEG carries, counted as libjpeg reads them, over hand-made marker sequences.
#include "mirror/jpeg_scan_count.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

const Bytes kSoi = {0xFF, 0xD8};
const Bytes kEoi = {0xFF, 0xD9};

// A marker segment: the marker, the length (counting itself), the payload.
Bytes segment(std::uint8_t code, const Bytes& payload) {
    const std::size_t length = payload.size() + 2;
    Bytes out = {0xFF, code, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// A scan header of one component, then its entropy-coded data.
Bytes scan(const Bytes& data) {
    Bytes out = segment(0xDA, {1, 1, 0x00, 0, 63, 0});
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

Bytes join(std::initializer_list<Bytes> pieces) {
    Bytes out;
    for (const Bytes& p : pieces) out.insert(out.end(), p.begin(), p.end());
    return out;
}

const Bytes kTables = join({segment(0xDB, Bytes(65, 1)), segment(0xC4, Bytes(29, 0))});
const Bytes kFrame = segment(0xC2, {8, 0, 16, 0, 16, 1, 1, 0x11, 0});

struct CountCase {
    const char* name;
    Bytes jpeg;
    std::size_t scans;
};

void PrintTo(const CountCase& c, std::ostream* out) { *out << c.name; }

class JpegScanCount : public ::testing::TestWithParam<CountCase> {};

TEST_P(JpegScanCount, CountsTheScansLibjpegReads) {
    const CountCase& c = GetParam();
    EXPECT_EQ(count_jpeg_scans(c.jpeg.data(), c.jpeg.size()), c.scans);
}

INSTANTIATE_TEST_SUITE_P(
    MarkerSequences, JpegScanCount,
    ::testing::Values(
        CountCase{"one_scan", join({kSoi, kTables, kFrame, scan({0x12, 0x34, 0x56}), kEoi}), 1},
        CountCase{"three_scans", join({kSoi, kTables, kFrame, scan({0x12}), scan({0x34}), scan({0x56}), kEoi}), 3},
        // A 0xFF of the data is stuffed with a 0, after fill bytes too; restart markers stay in the scan.
        CountCase{"stuffed_bytes_and_restarts_stay_in_their_scan",
                  join({kSoi, kTables, kFrame, scan({0xFF, 0x00, 0xFF, 0xD0, 0x12, 0xFF, 0xFF, 0x00, 0xFF, 0xD7}),
                        scan({0xFF, 0x00}), kEoi}),
                  2},
        // A segment is skipped by its length, whatever its payload holds.
        CountCase{
            "a_scan_marker_inside_a_segment_is_no_scan",
            join({kSoi, segment(0xE1, {0xFF, 0xDA, 0x00, 0x08, 0xFF, 0xDA}), kTables, kFrame, scan({0x12}), kEoi}), 1},
        CountCase{"bytes_between_segments_are_passed_over",
                  join({kSoi, kTables, Bytes{0x12, 0x00, 0xFF, 0x00}, kFrame, scan({0x34}), Bytes{0xFF, 0xFF},
                        scan({0x56}), kEoi}),
                  2},
        CountCase{"nothing_after_the_end_of_the_image_is_read",
                  join({kSoi, kTables, kFrame, scan({0x12}), kEoi, scan({0x34}), scan({0x56})}), 1},
        CountCase{"a_marker_cut_short_ends_the_count",
                  join({kSoi, kTables, kFrame, scan({0x12}), Bytes{0xFF, 0xDA, 0x00}}), 1},
        // In a scan with restarts, libjpeg's recovery passes over a marker below the frame markers to
        // the next marker, whatever bytes follow it: they are no length, and the scans behind them count.
        CountCase{"scans_behind_a_marker_that_restart_recovery_passes_over",
                  join({kSoi, kTables, kFrame, segment(0xDD, {0, 1}), scan({0xFF, 0x02, 0x00, 0x20}), scan({}),
                        scan({}), scan({0xFF, 0xBF, 0x7F, 0x00}), scan({}), kEoi}),
                  5},
        CountCase{"no_jpeg", Bytes{}, 0}),
    [](const ::testing::TestParamInfo<CountCase>& param) { return std::string(param.param.name); });

}  // namespace
