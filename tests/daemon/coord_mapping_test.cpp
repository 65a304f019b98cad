/*
 * Checks how positions normalised to 0..1000000 per display axis become raw touch-panel units
 * under the four rotations. A table pairs display, panel range and rotation with the expected raw
 * pair. Further tests cover which rotation wins when one is forced or detected, and panel ranges
 * at the limits of int32_t or with no width.
 */
#include "daemon/coord_mapping.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

const DisplayConfig kPortrait{1080, 2400, 1080, 2400, -1, "none"};
// The UI size is turned to 2400x1080 while the physical size stays upright, which is the state
// rotations 1 and 3 are tested with.
const DisplayConfig kLandscape{2400, 1080, 1080, 2400, -1, "none"};
const AxisRange kPanel{0, 0, 1079, 2399};

struct Case {
    const char* name;
    DisplayConfig display;
    AxisRange range;
    int rotation, nx, ny, x, y;
};

}  // namespace

TEST(CoordMapping, TableForAllFourRotations) {
    const AxisRange big{0, 0, 19040, 30400};
    const AxisRange offset{100, 200, 1179, 2599};
    // In the centre row 500000 becomes pixel 0.5 * 1079 = 539.5, and 539.5 / 1080 * 1079 =
    // 539.0005 rounds to 539. Dividing by 1080, not 1079, is why the far corner gives 1078.
    // Rotation 1 takes raw x from the UI y: (1080 - 107.9) / 1080 * 1079 = 971.2.
    const Case cases[] = {
        {"r0 origin", kPortrait, kPanel, 0, 0, 0, 0, 0},
        {"r0 centre", kPortrait, kPanel, 0, 500000, 500000, 539, 1199},
        {"r0 far corner stays below the maximum", kPortrait, kPanel, 0, 1000000, 1000000, 1078, 2398},
        {"r0 inputs clamped first", kPortrait, kPanel, 0, -5, 1200000, 0, 2398},
        {"r1 landscape", kLandscape, kPanel, 1, 250000, 100000, 971, 600},
        {"r3 landscape", kLandscape, kPanel, 3, 250000, 100000, 108, 1799},
        {"r1 origin", kLandscape, kPanel, 1, 0, 0, 1079, 0},
        {"r3 origin", kLandscape, kPanel, 3, 0, 0, 0, 2399},
        {"r2 origin is the far corner", kPortrait, kPanel, 2, 0, 0, 1079, 2399},
        {"r2 large range", kPortrait, big, 2, 250000, 100000,
         static_cast<int>(std::lround(19040.0 * (1080 - 269.75) / 1080)),
         static_cast<int>(std::lround(30400.0 * (2400 - 239.9) / 2400))},
        {"sizes unknown map to the minimum", DisplayConfig{}, kPanel, 0, 700000, 300000, 0, 0},
        {"range offset is added", kPortrait, offset, 0, 500000, 500000, 639, 1399},
        {"rotation 5 keeps its low bits (1)", kLandscape, kPanel, 5, 250000, 100000, 971, 600},
    };
    for (const Case& c : cases) {
        // No row expects -1, so an output left unwritten fails its row.
        std::int32_t x = -1, y = -1;
        norm_to_raw_pair(c.nx, c.ny, c.display, c.rotation, c.range, x, y);
        EXPECT_EQ(x, c.x) << c.name;
        EXPECT_EQ(y, c.y) << c.name;
    }
}

TEST(CoordMapping, EffectiveRotationPrefersTheForcedOne) {
    DisplayConfig d;
    d.detectedRotation = 3;
    EXPECT_EQ(effective_rotation(1, d), 1);
    EXPECT_EQ(effective_rotation(-1, d), 3);
    d.detectedRotation = -1;
    // With nothing forced and nothing detected the result is upright, 0.
    EXPECT_EQ(effective_rotation(-1, d), 0);
    // Just the low two bits count: 6 & 3 = 2.
    EXPECT_EQ(effective_rotation(6, d), 2);
}

TEST(CoordMapping, ExtremeRangesStayInsideWithoutOverflow) {
    // Here xmax - xmin is 4294967295, more than an int32_t can hold.
    const AxisRange widest{std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::min(),
                           std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::max()};
    for (int r = 0; r < 4; ++r) {
        for (int n : {0, 1, 500000, 999999, 1000000}) {
            std::int32_t x = 0, y = 0;
            norm_to_raw_pair(n, n, kPortrait, r, widest, x, y);
            EXPECT_GE(x, widest.xmin);
            EXPECT_LE(x, widest.xmax);
        }
    }
    // A range of zero width has one valid value, whatever the input.
    const AxisRange flat{5, 5, 5, 5};
    std::int32_t x = 0, y = 0;
    norm_to_raw_pair(1000000, 1000000, kPortrait, 0, flat, x, y);
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, 5);
}
