/*
 * Checks where a picture lands inside a client area and how large a client area a picture asks
 * for, by comparing the results of free functions with numbers worked out by hand. The two tables
 * work alike: a case struct holds inputs and expected outputs, a parameterised test makes one call
 * per row, and the row's name becomes part of the test's name. Two plain tests then cover when a
 * fit is due and where the window goes in its work area.
 */
#include "render/letterbox.h"

#include <gtest/gtest.h>

namespace {

// The last four floats are the expected rectangle in client pixels. The name must be unique within
// its table and hold only letters, digits and underscores, because GoogleTest uses it as the
// test's suffix.
struct RectCase {
    const char* name;
    int clientW, clientH, videoW, videoH;
    bool stretch, fullScreen;
    float x, y, w, h;
};

// GoogleTest finds this by argument-dependent lookup and prints the name on a failure; without it
// the row would show up as raw bytes.
void PrintTo(const RectCase& c, std::ostream* os) { *os << c.name; }

class VideoRectTable : public ::testing::TestWithParam<RectCase> {};

TEST_P(VideoRectTable, PlacesThePictureInTheClientArea) {
    const RectCase& c = GetParam();
    const VideoRect r = compute_video_rect(c.clientW, c.clientH, c.videoW, c.videoH, c.stretch, c.fullScreen);
    // The 16:9 box can have a fractional side, such as 2400 * 16 / 9 = 4266.67, so the comparison
    // allows a twentieth of a pixel.
    EXPECT_NEAR(r.x, c.x, 0.05f);
    EXPECT_NEAR(r.y, c.y, 0.05f);
    EXPECT_NEAR(r.width, c.w, 0.05f);
    EXPECT_NEAR(r.height, c.h, 0.05f);
}

INSTANTIATE_TEST_SUITE_P(
    Letterbox, VideoRectTable,
    ::testing::Values(
        // 16:9 picture too large for the window: scaled down by 2/3 to fill the client.
        RectCase{"landscape_1080p_in_720p_window", 1280, 720, 1920, 1080, false, false, 0, 0, 1280, 720},
        // Portrait phone in a big window: the 16:9 box (4266.7 x 2400) does not fit, scale 0.703125.
        RectCase{"portrait_in_large_window", 3000, 2500, 1080, 2400, false, false, 1120.3125f, 406.25f, 759.375f,
                 1687.5f},
        // A window never enlarges the picture; full screen does.
        RectCase{"small_picture_windowed_stays_native", 1280, 720, 640, 360, false, false, 320, 180, 640, 360},
        RectCase{"small_picture_full_screen_fills", 1280, 720, 640, 360, false, true, 0, 0, 1280, 720},
        // Wider than 16:9: the box grows in height, the picture sits centred with bars above and below.
        RectCase{"ultrawide_landscape_in_window", 1280, 720, 2400, 1080, false, false, 0, 72, 1280, 576},
        RectCase{"portrait_full_screen", 1920, 1080, 1080, 2400, false, true, 717, 0, 486, 1080},
        // Stretch, no picture or a degenerate client: the whole viewport.
        RectCase{"stretch_fills_whatever_the_aspect", 1280, 720, 1080, 2400, true, false, 0, 0, 1280, 720},
        RectCase{"stretch_in_full_screen", 1920, 1080, 640, 360, true, true, 0, 0, 1920, 1080},
        RectCase{"no_picture_gives_full_viewport", 800, 600, 0, 0, false, false, 0, 0, 800, 600},
        RectCase{"one_pixel_wide_client_gives_full_viewport", 1, 600, 1080, 2400, false, false, 0, 0, 1, 600},
        RectCase{"zero_client_is_one_by_one", 0, 0, 640, 360, false, false, 0, 0, 1, 1}),
    [](const ::testing::TestParamInfo<RectCase>& p) { return std::string(p.param.name); });

struct FitCase {
    const char* name;
    int workW, workH, videoW, videoH;
    int clientW, clientH;
};

void PrintTo(const FitCase& c, std::ostream* os) { *os << c.name; }

class WindowFitTable : public ::testing::TestWithParam<FitCase> {};

TEST_P(WindowFitTable, SizesTheClientToThePicture) {
    const FitCase& c = GetParam();
    const ClientSize s = fitted_client_size(c.workW, c.workH, c.videoW, c.videoH);
    // Exact comparison works because the size is cut to whole pixels: 2400 x 1080 at scale 0.92 *
    // 1920 / 2400 = 0.736 gives 1766.4 x 794.88, hence 1766 x 794.
    EXPECT_EQ(s.width, c.clientW);
    EXPECT_EQ(s.height, c.clientH);
}

INSTANTIATE_TEST_SUITE_P(WindowFit, WindowFitTable,
                         ::testing::Values(
                             // scale = min(0.88 * 1040 / 2400, 0.92 * 1920 / 1080, 1) = 0.38133, truncated.
                             FitCase{"portrait_phone_on_1080p_work_area", 1920, 1040, 1080, 2400, 411, 915},
                             FitCase{"small_picture_is_never_enlarged", 2560, 1400, 640, 360, 640, 360},
                             FitCase{"landscape_limited_by_width", 1920, 1040, 2400, 1080, 1766, 794},
                             FitCase{"no_picture_no_size", 1920, 1040, 0, 0, 0, 0}),
                         [](const ::testing::TestParamInfo<FitCase>& p) { return std::string(p.param.name); });

TEST(WindowFit, IsDueOncePerPictureSizeAndNeverInFullScreen) {
    // The arguments are full screen, already fitted, then the picture's width and height; a zero
    // width means there is nothing to fit.
    EXPECT_TRUE(window_fit_due(false, false, 1080, 2400));
    EXPECT_FALSE(window_fit_due(false, true, 1080, 2400));  // already fitted to this size
    EXPECT_FALSE(window_fit_due(true, false, 1080, 2400));
    EXPECT_FALSE(window_fit_due(false, false, 0, 2400));
}

TEST(WindowFit, CentresTheWindowInTheWorkAreaRoundingHalvesDown) {
    // Half the free space is (1920 - 427) / 2 = 746.5 and (1040 - 953) / 2 = 43.5, and both lose
    // the half.
    const WindowOrigin o = centre_in_work_area(0, 0, 1920, 1040, 427, 953);
    EXPECT_EQ(o.x, 746);
    EXPECT_EQ(o.y, 43);
    // The work area's own origin is added, so a window exactly as large as the area lands on
    // (1920, 40) and not on (0, 0).
    const WindowOrigin offset = centre_in_work_area(1920, 40, 1280, 984, 1280, 984);
    EXPECT_EQ(offset.x, 1920);
    EXPECT_EQ(offset.y, 40);
}

}  // namespace
