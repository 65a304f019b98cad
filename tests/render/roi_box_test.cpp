/*
 * Checks where the H.264 region's diagnostic box lies and which pixels it paints. The rectangle is
 * first computed in frame pixels, from the record or else from the configured percentages, then
 * scaled to the overlay and painted as fill, border and label. Drawing tests compare exact
 * premultiplied pixels, or text against a second picture drawn with the same font routine.
 * Colours, text offsets and rounding are therefore part of what these tests pin down.
 */
#include "render/roi_box.h"

#include <gtest/gtest.h>

#include <cctype>

#include "render/tiny_font.h"
#include "tests/render/overlay_pixels.h"

namespace {

OverlaySettings h264(int position) {
    OverlaySettings s;
    s.regionH264 = true;
    s.videoPosition = position;
    return s;
}

FrameRecord roi_record(int fullW, int fullH, int x, int y, int w, int h) {
    FrameRecord r;
    r.sequence = 2'000'000'001ULL;
    r.hasRoi = true;
    r.fullWidth = fullW;
    r.fullHeight = fullH;
    r.roiX = x;
    r.roiY = y;
    r.roiWidth = w;
    r.roiHeight = h;
    return r;
}

// The rectangle is half open, x1 and y1 being one past the last pixel, and is compared only when
// ok is true.
struct RectCase {
    const char* name;
    int position;
    int widthPct;
    int heightPct;
    int W, H;
    bool ok;
    PixelRect rect;
};

class ComputeRoiRect : public ::testing::TestWithParam<RectCase> {};

TEST_P(ComputeRoiRect, FollowsTheConfiguredLayout) {
    const RectCase& c = GetParam();
    OverlaySettings s = h264(c.position);
    s.videoWidthPct = c.widthPct;
    s.videoHeightPct = c.heightPct;
    PixelRect r;
    ASSERT_EQ(compute_roi_rect(s, FrameRecord{}, c.W, c.H, r), c.ok) << c.name;
    // A refused layout promises nothing about the output rectangle, so its contents are not
    // examined.
    if (!c.ok) return;
    EXPECT_EQ(r.x0, c.rect.x0) << c.name;
    EXPECT_EQ(r.y0, c.rect.y0) << c.name;
    EXPECT_EQ(r.x1, c.rect.x1) << c.name;
    EXPECT_EQ(r.y1, c.rect.y1) << c.name;
}

// The bottom band spans the full width whatever the width percentage, and 20 % of 1080 is 216
// rows, from 864. The centred box is 63 % of 1920, 1209.6, taken as 1210. In the clamped case 5
// becomes 20 and 300 becomes 90, giving 200 x 900 centred in 1000 x 1000. The thin case would have
// only 4 rows.
INSTANTIATE_TEST_SUITE_P(
    Layouts, ComputeRoiRect,
    ::testing::Values(
        RectCase{"bottom band", 1, 63, 20, 1920, 1080, true, {0, 864, 1920, 1080}},
        RectCase{"centred box", 0, 63, 20, 1920, 1080, true, {(1920 - 1210) / 2, 432, (1920 - 1210) / 2 + 1210, 648}},
        RectCase{"percent clamped to 20..90", 0, 5, 300, 1000, 1000, true, {400, 50, 600, 950}},
        RectCase{"too thin to show", 1, 63, 20, 100, 20, false, {}},
        RectCase{"empty frame", 1, 63, 20, 0, 1080, false, {}}),
    [](const ::testing::TestParamInfo<RectCase>& param) {
        std::string n = param.param.name;
        // GoogleTest does not accept spaces or punctuation in parameter names. The cast is needed
        // because isalnum is undefined for negative char values.
        for (char& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

TEST(ComputeRoiRectRecord, TheShownRegionWinsWhenItsFullSizeIsTheFrame) {
    PixelRect r;
    // The record stores a size, the result stores ends: 100 + 300 = 400 and 200 + 400 = 600.
    ASSERT_TRUE(compute_roi_rect(h264(1), roi_record(1920, 1080, 100, 200, 300, 400), 1920, 1080, r));
    EXPECT_EQ(r.x0, 100);
    EXPECT_EQ(r.y0, 200);
    EXPECT_EQ(r.x1, 400);
    EXPECT_EQ(r.y1, 600);
    // Another full size: the configured band.
    ASSERT_TRUE(compute_roi_rect(h264(1), roi_record(1920, 1088, 100, 200, 300, 400), 1920, 1080, r));
    EXPECT_EQ(r.y0, 864);
}

TEST(ComputeRoiRectRecord, NothingWithoutTheH264RegionType) {
    OverlaySettings s = h264(1);
    s.regionH264 = false;
    PixelRect r;
    EXPECT_FALSE(compute_roi_rect(s, FrameRecord{}, 1920, 1080, r));
}

// The inputs hold pointers to the fixture's members, so a test may change settings or stats at any
// time before the draw call.
class RoiBoxDrawing : public ::testing::Test {
protected:
    OverlaySettings settings = h264(1);
    RoiStreamStats stats;
    FrameRecord record;
    RoiBoxInputs inputs() { return RoiBoxInputs{true, &settings, &stats, &record}; }
};

TEST_F(RoiBoxDrawing, FillsAndBordersTheScaledRegionWithPremultipliedColours) {
    // A 400 x 200 overlay over a 1920 x 1080 frame: band y 864..1080 becomes 160..200.
    TestPicture pic(400, 200);
    draw_roi_box(pic.data(), 400, 200, pic.stride, 1920, 1080, inputs());
    EXPECT_EQ(pic.count_not(0, 0, 400, 160, 0), 0);
    // Each colour is multiplied by its alpha and truncated: 210 * 235 / 255 = 193 and 48 * 235 /
    // 255 = 44. The fill gives 120 * 32 / 255 = 15 in the same way.
    EXPECT_EQ(pic.pixel(0, 160), bgra(235, 193, 44, 235));    // border (255, 210, 48) at 235
    EXPECT_EQ(pic.pixel(200, 162), bgra(235, 193, 44, 235));  // thickness 3
    EXPECT_EQ(pic.pixel(200, 163), bgra(32, 15, 6, 32));      // fill (255, 120, 48) at 32
    EXPECT_EQ(pic.pixel(399, 199), bgra(235, 193, 44, 235));
}

TEST_F(RoiBoxDrawing, LabelsTheRegionWithTheConfiguredRateWhenTheStreamReportsNone) {
    settings.videoMbps = 5;  // limited to 10..500
    TestPicture pic(1920, 1080);
    draw_roi_box(pic.data(), 1920, 1080, pic.stride, 1920, 1080, inputs());
    // Band 1920 x 216 is large enough for scale 2: box at (6, 870), 58 high.
    EXPECT_EQ(pic.pixel(6 + 10, 870 + 2), bgra(0, 0, 0, 190));
    // The expected alpha is exactly 160, so the label border replaces what was there instead of
    // being blended over the box's 190.
    EXPECT_EQ(pic.pixel(6, 870), bgra(160, 131, 30, 160));  // label border (255, 210, 48) at 160

    // The rate line at y + 8 + 14 reads "10mbps" in (220, 255, 220).
    TestPicture expected(1920, 1080);
    // This comparison is exact for gaps as well as glyphs, so the expected picture needs the
    // label's background first. Six characters at scale 2 take 6 * 12 = 72 columns and 14 rows.
    solid_fill_rect(expected.data(), 1920, 1080, expected.stride, 0, 0, 1920, 1080, 0, 0, 0, 190);
    draw_tiny_text(expected.data(), 1920, 1080, expected.stride, 11, 870 + 22, "10Mbps", 2, 220, 255, 220, 255);
    for (int y = 892; y < 892 + 14; ++y)
        for (int x = 11; x < 11 + 72; ++x) ASSERT_EQ(pic.pixel(x, y), expected.pixel(x, y)) << x << "," << y;
}

TEST_F(RoiBoxDrawing, ReportedRateAndCodedSizeAreShown) {
    // A reported rate takes the place of the configured one and is shown with one decimal, 37.31
    // as 37.3.
    stats.bitrateMbps = 37.31;
    stats.codecWidth = 1216;
    stats.codecHeight = 224;
    TestPicture pic(1920, 1080);
    TestPicture expected(1920, 1080);
    draw_roi_box(pic.data(), 1920, 1080, pic.stride, 1920, 1080, inputs());
    draw_tiny_text(expected.data(), 1920, 1080, expected.stride, 11, 870 + 22, "37.3mbps", 2, 220, 255, 220, 255);
    draw_tiny_text(expected.data(), 1920, 1080, expected.stride, 11, 870 + 39, "1216x224", 2, 200, 220, 255, 255);
    // Eight characters of 12 columns make 96. The rows run from the rate line at 892 to the end of
    // the size line, 870 + 39 + 14 = 923.
    EXPECT_EQ(ink_mismatches(pic, expected, 11, 892, 11 + 96, 923), 0);
}

TEST_F(RoiBoxDrawing, ASmallRegionGetsScaleOneLabelsOrNone) {
    // 1920 x 1080 band of 216 rows drawn into 200 x 60: the band is 200 x 12, too low for a label.
    TestPicture pic(200, 60);
    draw_roi_box(pic.data(), 200, 60, pic.stride, 1920, 1080, inputs());
    for (int y = 48; y < 60; ++y)
        for (int x = 0; x < 200; ++x) {
            const std::uint32_t p = pic.pixel(x, y);
            // Only the plain fill and border colours may occur in the band, which rules out label
            // pixels: 3 border rows, 6 fill rows and 3 border rows.
            ASSERT_TRUE(p == bgra(32, 15, 6, 32) || p == bgra(235, 193, 44, 235)) << x << "," << y;
        }

    // 480 x 270 over the frame: band 480 x 54, below 66 high: scale 1 with a box 37 high.
    TestPicture mid(480, 270);
    draw_roi_box(mid.data(), 480, 270, mid.stride, 1920, 1080, inputs());
    EXPECT_EQ(mid.pixel(6 + 8, 216 + 6 + 2), bgra(0, 0, 0, 190));
    // The label box starts at row 222 and is 37 high, so offset 36 is its last row, the bottom
    // border.
    EXPECT_EQ(mid.pixel(6 + 8, 216 + 6 + 36), bgra(160, 131, 30, 160));
}

TEST_F(RoiBoxDrawing, TouchesNothingWithTheDiagnosticsOffOrWithoutTheRegionType) {
    // The nonzero starting bytes would also reveal a call that merely cleared the picture before
    // returning.
    TestPicture pic(400, 200, 0x11);
    RoiBoxInputs off = inputs();
    off.diagnosticsVisible = false;
    draw_roi_box(pic.data(), 400, 200, pic.stride, 1920, 1080, off);
    settings.regionH264 = false;
    draw_roi_box(pic.data(), 400, 200, pic.stride, 1920, 1080, inputs());
    EXPECT_EQ(pic.count_not(0, 0, 400, 200, 0x11111111u), 0);
}

}  // namespace
