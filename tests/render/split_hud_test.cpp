/*
 * Checks the overlay that marks each transmitted part of a split frame. The settings yield a video
 * and a centre region, each part is classified against them, and the class decides whether it is
 * drawn and in which colour. Drawing blends a tint and an outline, then adds a label box if one
 * fits. The HUD object keeps label figures between draws, so the time argument and the order of
 * draws affect the result, while tint and outline tests can use a single draw at time 0.
 */
#include "render/split_hud.h"

#include <gtest/gtest.h>

#include "render/pixel_primitives.h"
#include "render/tiny_font.h"
#include "tests/render/overlay_pixels.h"

namespace {

// The draw call takes its time in nanoseconds while the refresh interval is set in milliseconds;
// this factor joins the two.
constexpr std::int64_t kMs = 1'000'000;

// Fills one slot in the snapshot's parallel arrays. The entry count is only ever raised, to i + 1
// at least, so parts can be set in any order and a slot can be set again without losing later
// ones.
void set_part(StatisticsSnapshot& s, int i, int x, int y, int w, int h, int cpu = 3, double kb = 12, double ms = 1.5) {
    const auto at = static_cast<std::size_t>(i);
    s.split.partX[at] = x;
    s.split.partY[at] = y;
    s.split.partWidth[at] = w;
    s.split.partHeight[at] = h;
    s.split.senderCpu[at] = cpu;
    s.split.partKb[at] = kb;
    s.split.senderMs[at] = ms;
    s.splitEntryCount = std::max(s.splitEntryCount, i + 1);
}

TEST(SplitRegions, BottomLayoutPutsTheJpegCentreAboveTheVideoBand) {
    OverlaySettings s;
    s.regionH264 = true;
    s.videoPosition = 1;
    s.videoHeightPct = 20;
    s.centreHeightPct = 50;
    s.centreWidthPct = 30;
    const SplitRegions r = split_regions(s, 1920, 1080);
    // The video takes 20 % of 1080, 216 rows, leaving 864. The centre's 50 % is taken from those
    // 864 rows, giving 432, and it sits directly on the band. Its 576 columns start at (1920 -
    // 576) / 2 = 672.
    ASSERT_TRUE(r.h264Present);
    EXPECT_EQ(r.h264.y0, 864);
    EXPECT_EQ(r.h264.y1, 1080);
    ASSERT_TRUE(r.centrePresent);
    EXPECT_EQ(r.centre.x0, 672);
    EXPECT_EQ(r.centre.y0, 432);
    EXPECT_EQ(r.centre.width(), 576);
    EXPECT_EQ(r.centre.height(), 432);
}

TEST(SplitRegions, CentreVideoLayoutHasNoJpegCentreAndJpegModeNoVideo) {
    OverlaySettings s;
    s.regionH264 = true;
    s.videoPosition = 0;
    SplitRegions r = split_regions(s, 1000, 1000);
    EXPECT_TRUE(r.h264Present);
    EXPECT_FALSE(r.centrePresent);

    // Without the video band the centre region is centred in the whole frame: 800 columns from 100
    // and 100 rows from 450.
    s.regionH264 = false;
    s.centreWidthPct = 95;  // limited to 80
    s.centreHeightPct = 1;  // limited to 10
    r = split_regions(s, 1000, 1000);
    EXPECT_FALSE(r.h264Present);
    ASSERT_TRUE(r.centrePresent);
    EXPECT_EQ(r.centre.x0, 100);
    EXPECT_EQ(r.centre.width(), 800);
    EXPECT_EQ(r.centre.y0, 450);
    EXPECT_EQ(r.centre.height(), 100);
}

TEST(ClassifyTile, HalfInsideTheVideoIsAVideoTileAndLessIsNot) {
    SplitRegions r;
    r.h264Present = true;
    r.h264 = PixelRect{0, 50, 100, 100};
    EXPECT_EQ(classify_tile_against_roi(PixelRect{0, 0, 100, 100}, 100, 100, r), kVideoTile);  // 2 x overlap = area
    EXPECT_EQ(classify_tile_against_roi(PixelRect{0, 0, 100, 101}, 100, 100, r), kVideoTile);  // clipped first
    // The overlap is 49 rows, and 2 * 4900 = 9800 is less than the area 9900. The tile 101 rows
    // high still qualified because clipping cut it to 100 before its area was taken.
    EXPECT_EQ(classify_tile_against_roi(PixelRect{0, 0, 100, 99}, 100, 100, r), kOuterTile);
    r.centrePresent = true;
    r.centre = PixelRect{0, 0, 100, 50};
    EXPECT_EQ(classify_tile_against_roi(PixelRect{0, 0, 100, 99}, 100, 100, r), kCentreTile);
    // An empty tile has zero area and zero overlap, so a bare "twice the overlap reaches the area"
    // test would accept it; it has to be ruled out separately.
    EXPECT_EQ(classify_tile_against_roi(PixelRect{200, 0, 300, 10}, 100, 100, r), kOuterTile);  // empty after clipping
}

class SplitHudTest : public ::testing::Test {
protected:
    OverlaySettings settings;  // JPEG centre region, 30 % x 50 %
    StatisticsSnapshot snapshot;
    SplitHud hud;
};

TEST_F(SplitHudTest, DiagnosticsOffTouchesNoPixel) {
    set_part(snapshot, 0, 0, 0, 200, 200);
    TestPicture pic(200, 200, 0x40);
    hud.draw(pic.data(), 200, 200, pic.stride, false, snapshot, settings, 0);
    EXPECT_EQ(pic.count_not(0, 0, 200, 200, 0x40404040u), 0);
}

TEST_F(SplitHudTest, OuterTileIsTintedOutlinedAndLabelled) {
    // Two bands of a 400 x 400 picture; neither is half inside the 120 x 200 centre region.
    set_part(snapshot, 0, 0, 0, 400, 200, 5, 12.4, 1.54);
    // The centre region covers 120 x 100 of each band; twice 12000 is far below the band's 80000,
    // so both are outer tiles. Core -1 and time 0 stand for unknown values.
    set_part(snapshot, 1, 0, 200, 400, 200, -1, 3, 0);
    TestPicture pic(400, 400);
    hud.draw(pic.data(), 400, 400, pic.stride, true, snapshot, settings, 0);

    // Integer division truncates at each blend, so the expected values must be computed in the
    // same steps: 18 and 5 here.
    const int tintB = 255 * 18 / 255;
    const int tintG = 72 * 18 / 255;
    EXPECT_EQ(pic.at(200, 100)[0], tintB);
    EXPECT_EQ(pic.at(200, 100)[1], tintG);
    EXPECT_EQ(pic.at(200, 100)[3], 255);
    // Outline (255, 96, 96) at 180 over the tint, 2 pixels wide.
    EXPECT_EQ(pic.at(200, 0)[0], (255 * 180 + tintB * 75) / 255);
    // (45900 + 18 * 75) / 255 = 185, where 75 is the remainder 255 - 180.
    EXPECT_EQ(pic.at(200, 1)[0], (255 * 180 + tintB * 75) / 255);
    EXPECT_EQ(pic.at(200, 2)[0], tintB);

    // Labels of part 0 at scale 2: "cpu5", "q-50", "12kb", "1.5ms"; box (6, 6) 70 x 75.
    TestPicture expected(400, 400);
    // Lines are 17 rows apart, 14 of text and 3 of gap. The widest label has 5 characters, 60
    // columns, and 10 of padding make the box 70 wide.
    draw_tiny_text(expected.data(), 400, 400, expected.stride, 11, 11, "cpu5", 2, 255, 255, 255, 255);
    draw_tiny_text(expected.data(), 400, 400, expected.stride, 11, 28, "Q-50", 2, 255, 96, 96, 255);
    draw_tiny_text(expected.data(), 400, 400, expected.stride, 11, 45, "12kb", 2, 200, 255, 200, 255);
    draw_tiny_text(expected.data(), 400, 400, expected.stride, 11, 62, "1.5ms", 2, 200, 220, 255, 255);
    EXPECT_EQ(ink_mismatches(pic, expected, 11, 11, 71, 76), 0);
    // The box darkens what lies under it.
    EXPECT_LT(pic.at(8, 8)[0], tintB);

    // Part 1 has no known core and no sender time.
    TestPicture second(400, 400);
    draw_tiny_text(second.data(), 400, 400, second.stride, 11, 206 + 5, "cpu?", 2, 255, 255, 255, 255);
    // The fourth line lies at 5 + 3 * 17 = 56 below the box's top, which is 206 for the part
    // starting at row 200.
    draw_tiny_text(second.data(), 400, 400, second.stride, 11, 206 + 56, "--ms", 2, 200, 220, 255, 255);
    EXPECT_EQ(ink_mismatches(pic, second, 11, 211, 71, 276), 0);
}

TEST_F(SplitHudTest, CentreTileShowsTheFullQualityInItsOwnColour) {
    settings.jpegQuality = 85;
    // 30 % and 50 % of 400 give 120 x 200, centred at (140, 100), so the tile and the region
    // coincide.
    set_part(snapshot, 0, 140, 100, 120, 200);  // the whole centre region of 400 x 400
    TestPicture pic(400, 400);
    hud.draw(pic.data(), 400, 400, pic.stride, true, snapshot, settings, 0);
    EXPECT_EQ(pic.at(200, 100)[2], (255 * 180 + (90 * 18 / 255) * 75) / 255);  // outline red (64, 220, 255)
    TestPicture expected(400, 400);
    draw_tiny_text(expected.data(), 400, 400, expected.stride, 140 + 11, 100 + 28, "q85", 2, 64, 220, 255, 255);
    EXPECT_EQ(ink_mismatches(pic, expected, 151, 128, 187, 142), 0);
}

TEST_F(SplitHudTest, VideoTilesAndOuterTilesInCentreOnlyModeAreNotDrawn) {
    settings.regionH264 = true;
    settings.videoPosition = 1;
    settings.videoHeightPct = 50;
    // Half of 400 rows puts the band at 200..400, exactly this tile. After the switch to JPEG
    // below, the same tile is an outer one, and the centre-only setting suppresses it. The picture
    // is reused because it must still be blank.
    set_part(snapshot, 0, 0, 200, 400, 200);  // the video band
    TestPicture pic(400, 400);
    hud.draw(pic.data(), 400, 400, pic.stride, true, snapshot, settings, 0);
    EXPECT_EQ(pic.count_not(0, 0, 400, 400, 0), 0);

    settings.regionH264 = false;
    settings.centreOnly = true;
    hud.draw(pic.data(), 400, 400, pic.stride, true, snapshot, settings, 0);
    EXPECT_EQ(pic.count_not(0, 0, 400, 400, 0), 0);
}

TEST_F(SplitHudTest, NarrowTileGetsSmallLabelsOrNoneButKeepsTintAndOutline) {
    // At scale 2 the label box would be 70 wide and overrun the 60 columns. At scale 1 a character
    // takes 6, so 5 * 6 + 10 = 40 fits.
    set_part(snapshot, 0, 0, 0, 60, 300, 7, 5, 2.0);  // "cpu7" "q-50" "5kb" "2.0ms": 5 chars
    TestPicture pic(400, 400);
    hud.draw(pic.data(), 400, 400, pic.stride, true, snapshot, settings, 0);
    // Scale 1: box 40 x 47 at (6, 6).
    EXPECT_EQ(pic.at(58, 150)[0], (255 * 180 + (255 * 18 / 255) * 75) / 255);  // right outline
    EXPECT_LT(pic.at(8, 8)[0], 255 * 18 / 255);                                // label box
    TestPicture expected(400, 400);
    draw_tiny_text(expected.data(), 400, 400, expected.stride, 11, 11, "cpu7", 1, 255, 255, 255, 255);
    EXPECT_EQ(ink_mismatches(pic, expected, 11, 11, 35, 18), 0);

    StatisticsSnapshot thin;
    set_part(thin, 0, 0, 0, 30, 300);
    // A new object keeps figures cached by the previous draw out of this one: the part count and
    // the time are the same, so nothing would force a refresh.
    SplitHud other;
    TestPicture none(400, 400);
    other.draw(none.data(), 400, 400, none.stride, true, thin, settings, 0);
    // Tint and outline only: every pixel of the tile is the tint, the outline or, in the corners
    // where two strips meet, the outline blended twice.
    const int tint = 255 * 18 / 255;
    const int outline = (255 * 180 + tint * 75) / 255;
    // The corner is blended in two steps, from tint 18 to outline 185 and then to 234.
    const int corner = (255 * 180 + outline * 75) / 255;
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 30; ++x) {
            const int b = none.at(x, y)[0];
            ASSERT_TRUE(b == tint || b == outline || b == corner) << x << "," << y << " " << b;
        }
}

TEST_F(SplitHudTest, LabelsKeepTheirFiguresUntilTheRefreshIsDue) {
    settings.hudRefreshMs = 200;
    set_part(snapshot, 0, 0, 0, 400, 200, 1);
    TestPicture first(400, 400);
    hud.draw(first.data(), 400, 400, first.stride, true, snapshot, settings, 1000 * kMs);

    StatisticsSnapshot changed = snapshot;
    changed.split.senderCpu[0] = 2;
    TestPicture early(400, 400);
    hud.draw(early.data(), 400, 400, early.stride, true, changed, settings, 1100 * kMs);
    // The core number has changed, but only 100 of the 200 ms have passed, so every byte must
    // equal the first picture.
    EXPECT_EQ(early.bytes, first.bytes);

    TestPicture late(400, 400);
    // Exactly 200 ms after the first draw is already due; the limit is inclusive.
    hud.draw(late.data(), 400, 400, late.stride, true, changed, settings, 1200 * kMs);
    EXPECT_NE(late.bytes, first.bytes);

    // A change of the part count refreshes at once; invalidate does too.
    set_part(changed, 1, 0, 200, 400, 200);
    // Only 1 ms after the last refresh, so the new count of 2 can come only from the changed
    // number of parts.
    hud.draw(early.data(), 400, 400, early.stride, true, changed, settings, 1201 * kMs);
    EXPECT_EQ(hud.entry_count(), 2);
    hud.invalidate();
    EXPECT_FALSE(hud.valid());
}

TEST_F(SplitHudTest, HostileGeometryIsClippedWithoutWrapping) {
    // The far edge, position plus size, exceeds the 32-bit range; wrapped to a negative number, it
    // would defeat clipping. The second part ends at -50, entirely off the picture.
    set_part(snapshot, 0, INT32_MAX - 5, INT32_MAX - 5, INT32_MAX, INT32_MAX);
    set_part(snapshot, 1, -100, -100, 50, 50);
    snapshot.splitEntryCount = 1000;  // at most 24 parts are read
    TestPicture pic(64, 64);
    hud.draw(pic.data(), 64, 64, pic.stride, true, snapshot, settings, 0);
    EXPECT_EQ(pic.count_not(0, 0, 64, 64, 0), 0);
}

}  // namespace
