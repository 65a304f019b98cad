// A point carried from one of the daemon's frames into another lands where it did, as the daemon's
// own mapping places it, over every pair of rotations, the shapes of picture the program announces
// and a grid of points reaching every edge.
#include "mapping/daemonlink/held_touch_frames.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "daemon/coord_mapping.h"

namespace {

// A touchscreen finer than the screen (its raw units are a fraction of a pixel), so a point carried
// one pixel off shows.
constexpr AxisRange kRange{0, 0, 19040, 30400};

struct Raw {
    std::int32_t x, y;
};

Raw on_panel(const DaemonTouchFrame& frame, std::int32_t x, std::int32_t y) {
    DisplayConfig display;
    display.uiWidth = frame.width;
    display.uiHeight = frame.height;
    display.physWidth = 1080;
    display.physHeight = 2400;
    Raw raw{};
    norm_to_raw_pair(x, y, display, frame.rotation, kRange, raw.x, raw.y);
    return raw;
}

TEST(HeldTouchFrames, ACarriedPointLandsOnTheSamePanelPointInEveryFrame) {
    const std::vector<std::pair<std::int32_t, std::int32_t>> sizes{
        {720, 1280}, {1280, 720}, {1920, 1080}, {1080, 2400}, {2, 3}};
    const std::vector<std::int32_t> grid{0, 1, 999, 250000, 300000, 499999, 500000, 777777, 999000, 1000000};
    int checked = 0;
    for (std::int32_t fromRotation = 0; fromRotation < 4; ++fromRotation) {
        for (std::int32_t toRotation = 0; toRotation < 4; ++toRotation) {
            for (const auto& fromSize : sizes) {
                for (const auto& toSize : sizes) {
                    const DaemonTouchFrame from{fromRotation, fromSize.first, fromSize.second};
                    const DaemonTouchFrame to{toRotation, toSize.first, toSize.second};
                    // Carried onto an edge the daemon never quite reaches (it scales by the side less
                    // one), a point may stay one screen pixel short of it.
                    const double pixelX = static_cast<double>(kRange.xmax) / std::min(to.width, to.height);
                    const double pixelY = static_cast<double>(kRange.ymax) / std::min(to.width, to.height);
                    for (const std::int32_t x : grid) {
                        for (const std::int32_t y : grid) {
                            std::int32_t cx = x;
                            std::int32_t cy = y;
                            carry_touch_point(from, to, cx, cy);
                            const Raw want = on_panel(from, x, y);
                            const Raw got = on_panel(to, cx, cy);
                            EXPECT_LE(std::abs(got.x - want.x), pixelX + 1)
                                << fromRotation << " " << fromSize.first << "x" << fromSize.second << " to "
                                << toRotation << " " << toSize.first << "x" << toSize.second << " at " << x << "," << y;
                            EXPECT_LE(std::abs(got.y - want.y), pixelY + 1)
                                << fromRotation << " " << fromSize.first << "x" << fromSize.second << " to "
                                << toRotation << " " << toSize.first << "x" << toSize.second << " at " << x << "," << y;
                            ++checked;
                        }
                    }
                }
            }
        }
    }
    EXPECT_EQ(checked, 4 * 4 * 5 * 5 * 10 * 10);
}

TEST(HeldTouchFrames, APointIsLeftAsItIsWhenEitherFrameIsNotKnownOrBothAreTheSame) {
    const DaemonTouchFrame landscape{1, 1920, 1080};
    const struct Case {
        const char* name;
        DaemonTouchFrame from, to;
    } cases[] = {
        {"no picture announced at the press", DaemonTouchFrame{}, landscape},
        {"no rotation told now", landscape, DaemonTouchFrame{-1, 1920, 1080}},
        {"the same frame", landscape, landscape},
    };
    for (const Case& c : cases) {
        std::int32_t x = 300000;
        std::int32_t y = 500000;
        carry_touch_point(c.from, c.to, x, y);
        EXPECT_EQ(x, 300000) << c.name;
        EXPECT_EQ(y, 500000) << c.name;
    }
}

// A finger keeps the frame of its press until it is lifted; a move of a slot not held presses it
// in the frame of that moment, as the daemon presses a slot on a move.
TEST(HeldTouchFrames, AFingerKeepsTheFrameOfItsPressUntilItIsLifted) {
    const DaemonTouchFrame one{1, 1920, 1080}, three{3, 1920, 1080};
    HeldTouchFrames frames;
    frames.press(4, one);
    std::int32_t x = 300000;
    std::int32_t y = 500000;
    frames.move(4, three, x, y);
    // Turned half way round, to within a pixel: the daemon scales by the side less one.
    EXPECT_NEAR(x, 700000, 1000);
    EXPECT_NEAR(y, 500000, 1000);
    frames.lift(4);
    x = 300000;
    frames.move(4, three, x, y);
    EXPECT_EQ(x, 300000) << "pressed anew by the move";
    frames.move(4, one, x, y);
    EXPECT_NEAR(x, 700000, 1000) << "held since that move";
    frames.lift_all();
    x = 300000;
    frames.move(4, one, x, y);
    EXPECT_EQ(x, 300000) << "every finger lifted";
    x = 300000;
    frames.press(99, one);
    frames.move(99, three, x, y);
    EXPECT_EQ(x, 300000) << "a slot the daemon never acts on";
}

}  // namespace
