/*
 * Checks that a monitor's rectangle comes back unchanged for full screen only when it was read and
 * has a positive width and height, and that the result is otherwise empty.
 */
#include "app/full_screen_rect.h"

#include <gtest/gtest.h>

namespace {

TEST(FullScreenRect, CoversTheMonitorThatWasReadAndNothingElse) {
    struct Case {
        const char* name;
        bool read;
        ScreenRect monitor;
        bool covers;
    };
    // The second monitor ends at x = 0 yet is 1280 wide, so size counts, not the sign of an edge.
    // The third has a usable rectangle, so only the flag can reject it.
    const Case cases[] = {
        {"primary monitor", true, {0, 0, 1920, 1080}, true},
        {"monitor left of the primary", true, {-1280, 0, 0, 1024}, true},
        {"monitor info not read", false, {0, 0, 1920, 1080}, false},
        {"not read and left empty", false, {0, 0, 0, 0}, false},
        {"read but without an area", true, {0, 0, 0, 0}, false},
        {"read but turned inside out", true, {100, 100, 50, 200}, false},
    };
    for (const Case& c : cases) {
        const std::optional<ScreenRect> rect = full_screen_rect(c.read, c.monitor);
        ASSERT_EQ(rect.has_value(), c.covers) << c.name;
        if (!rect) continue;
        EXPECT_EQ(rect->left, c.monitor.left) << c.name;
        EXPECT_EQ(rect->top, c.monitor.top) << c.name;
        EXPECT_EQ(rect->right, c.monitor.right) << c.name;
        EXPECT_EQ(rect->bottom, c.monitor.bottom) << c.name;
    }
}

}  // namespace
