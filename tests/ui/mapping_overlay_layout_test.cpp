/*
 * Pins down the pixel geometry of the mapping overlay and the numbers and links shown for macro
 * steps. Stored positions and sizes are millionths; positions scale with the image side minus one,
 * so sides such as 1001 and 501 give exact pixels. The tests pass plain values to free functions
 * and compare the results, so they share no state. In the step chain tests macro_step_number takes
 * a step id, while macro_step_successor takes and returns positions in the steps vector.
 */
#include "ui/overlay/mapping_overlay_layout.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

TEST(OverlayLayout, ElementSizeIsLimitedTo20000Through60000) {
    EXPECT_EQ(clamp_element_size(-5), 20000);
    EXPECT_EQ(clamp_element_size(19999), 20000);
    EXPECT_EQ(clamp_element_size(45000), 45000);
    EXPECT_EQ(clamp_element_size(60001), 60000);
}

// The radius is (clamped size * short side + 500000) / 1000000 in whole numbers, then limited. The
// 90000 case shows the order: 60000 * 800 gives 48, while limiting the radius alone would turn 72
// into 60.
TEST(OverlayLayout, ElementRadiusScalesWithTheShortSideAndStaysIn20To60) {
    struct Case {
        int32_t size;
        int w, h, radius;
    };
    const Case cases[] = {
        {30000, 1000, 600, 20},   // 18.5 rounds to 18, raised to 20
        {60000, 1000, 600, 36},   // 36.5 truncates after the +500000
        {50000, 1280, 720, 36},   // the short side counts, not the width
        {60000, 2000, 1500, 60},  // 90 limited to 60
        {90000, 800, 800, 48},    // the size is clamped first
        {30000, 1, 1, 20},        // degenerate images still get the smallest radius
    };
    for (const Case& c : cases)
        EXPECT_EQ(overlay_element_radius(c.size, c.w, c.h), c.radius) << c.size << " " << c.w << "x" << c.h;
}

// The 62 is the button width 50, the gap 8 to the body and a margin of 4 to the image edge. At x
// 99 the sum is -1, so the column flips to 99 + 38 + 8 = 145.
TEST(OverlayLayout, BindingButtonsMoveRightOnlyWhenTheLeftColumnWouldLeaveTheImage) {
    const BindingButtons left = binding_button_rects(100, 200, 38);  // 100 - 38 - 62 = 0: stays left
    EXPECT_EQ(left.settings, (OverlayRect{4, 146, 54, 176}));
    EXPECT_EQ(left.rebind, (OverlayRect{4, 186, 54, 216}));
    EXPECT_EQ(left.remove, (OverlayRect{4, 226, 54, 256}));
    const BindingButtons right = binding_button_rects(99, 200, 38);
    EXPECT_EQ(right.settings, (OverlayRect{145, 146, 195, 176}));
}

// Each axis puts its two edges in order, so the width and height stay positive. With 501 rows the
// scale is 500, so 100000 becomes y 50.
TEST(OverlayLayout, LockRegionWithReversedEdgesIsSwapped) {
    PcViewLock lock;
    lock.left = 800000;
    lock.right = 200000;
    lock.top = 900000;
    lock.bottom = 100000;
    EXPECT_EQ(lock_region_rect(lock, 1001, 501), (OverlayRect{200, 50, 800, 450}));
}

// The row starts 10 px below the region, but no lower than the image height minus 30: 590 + 10 =
// 600 is held at 570.
TEST(OverlayLayout, LockTogglesSitBelowTheRegionButNotBelowTheImage) {
    const auto low = lock_toggle_rects({10, 10, 300, 200}, 600);
    EXPECT_EQ(low[0], (OverlayRect{10, 210, 64, 234}));
    EXPECT_EQ(low[1], (OverlayRect{70, 210, 124, 234}));
    EXPECT_EQ(low[2], (OverlayRect{130, 210, 184, 234}));
    EXPECT_EQ(lock_toggle_rects({10, 10, 300, 590}, 600)[0].top, 570);
}

// On the left the buttons start at x - 96. For x 100 that is 4 and they stay; for 99 it is 3, so
// they go to 99 + 38 = 137.
TEST(OverlayLayout, LockButtonsMoveRightWhenTheirLeftEdgeIsAtMost3) {
    EXPECT_EQ(lock_button_rects(100, 300).settings, (OverlayRect{4, 282, 62, 312}));
    EXPECT_EQ(lock_button_rects(99, 300).settings, (OverlayRect{137, 282, 195, 312}));
    EXPECT_EQ(lock_button_rects(99, 300).rebind, (OverlayRect{137, 318, 195, 348}));
}

TEST(OverlayLayout, CompassRadiiArePixelsFromTheClampedRadius) {
    PcCompass compass;
    compass.innerRadius = 5000;    // clamped to 8000 -> 8 px -> at least 20
    compass.outerRadius = 400000;  // clamped to 250000 -> 250 px
    const CompassGeometry g = compass_geometry(compass, 1000, 1000);
    EXPECT_EQ(g.ri, 20);
    EXPECT_EQ(g.ro, 250);
}

// Below the ring come a gap of 12, settings (26), a gap of 8, delete (26) and a margin of 4, which
// add up to 76. With one row less, settings moves up to cy - ro - 76 = 124, and the pair ends
// above the ring.
TEST(OverlayLayout, CompassButtonsGoAboveTheRingNearTheBottomEdge) {
    const CompassGeometry g{500, 400, 100, 200};
    EXPECT_EQ(compass_button_rect(g, 676), (OverlayRect{454, 612, 546, 638}));  // 676 = cy + ro + 76
    EXPECT_EQ(compass_button_rect(g, 675), (OverlayRect{454, 124, 546, 150}));
    EXPECT_EQ(compass_delete_rect({454, 612, 546, 638}), (OverlayRect{454, 646, 546, 672}));
}

// Index 0 is up-left and index 3 down-right. The mean of 100 and 230 is 165, and the handle is a
// 32 px square around the point: 500 - 116 = 384 gives 368..400. Angles use screen axes with y
// downwards, so up-left is negative.
TEST(OverlayLayout, UnsetDiagonalPointsLieOnTheMeanRadiusAtFortyFiveDegrees) {
    PcCompass compass;
    const CompassGeometry g{500, 500, 100, 230};
    // d = trunc(165 * 0.70710678) = 116
    EXPECT_EQ(compass_diagonal_rect(compass, g, 0, 1000, 1000), (OverlayRect{368, 368, 400, 400}));
    EXPECT_EQ(compass_diagonal_rect(compass, g, 3, 1000, 1000), (OverlayRect{600, 600, 632, 632}));
    compass.diagonalPoints[1] = {700000, 300000};
    EXPECT_EQ(compass_diagonal_rect(compass, g, 1, 1001, 1001), (OverlayRect{684, 284, 716, 316}));
    EXPECT_NEAR(compass_diagonal_angle(compass, g, 0, 1000, 1000), -3 * 3.14159265 / 4, 1e-6);
}

// A point on the centre has no direction, so the angle comes from the index; index 2 is down-left.
TEST(OverlayLayout, DiagonalAngleFallsBackToItsDefaultAtTheCentre) {
    PcCompass compass;
    compass.diagonalPoints[2] = {500000, 500000};
    const CompassGeometry g{500, 500, 100, 230};
    EXPECT_NEAR(compass_diagonal_angle(compass, g, 2, 1001, 1001), 3 * 3.14159265 / 4, 1e-6);
}

// Kind 0 is a straight sector with an upper limit of 140 percent; kind 1 is a diagonal one,
// limited to 25..90, so 10 becomes 0.25 and 95 becomes 0.90. The percentage is taken of pi/8, half
// of a 45 degree slot.
TEST(OverlayLayout, SectorHalfWidthsAreClampedPercentagesOfAnEighthTurn) {
    PcCompass compass;
    compass.forwardSector = 500;
    compass.diagonalSectors = {10, 50, 90, 95};
    const CompassGeometry g{500, 500, 100, 230};
    constexpr double kEighth = 3.14159265358979 / 8;
    EXPECT_NEAR(compass_sector(compass, g, 0, 0, 1000, 1000).halfWidth, 1.40 * kEighth, 1e-9);
    EXPECT_NEAR(compass_sector(compass, g, 0, 1, 1000, 1000).angle, 3.14159265358979, 1e-9);
    EXPECT_NEAR(compass_sector(compass, g, 1, 0, 1000, 1000).halfWidth, 0.25 * kEighth, 1e-9);
    EXPECT_NEAR(compass_sector(compass, g, 1, 3, 1000, 1000).halfWidth, 0.90 * kEighth, 1e-9);
    EXPECT_EQ(compass_sector_handle_rect(g, 0.0), (OverlayRect{723, 493, 738, 508}));
}

// Handles lie on the outer ring at the sector's angle plus or minus its half width, here 60
// percent of 22.5 = 13.5 degrees. For up, -103.5 degrees gives (240 - 54, 760 - 224) = (186, 536).
// Kind -1 means that no handle was hit.
TEST(OverlayLayout, SectorHandleLookupNamesTheSectorAndIgnoresTheMode) {
    PcCompass compass;  // centre (240, 760), outer radius 230 in 1001 x 1001; sectors 60 %
    compass.mode = 1;
    const CompassSectorRef up = compass_sector_handle_at(compass, 1001, 1001, 186, 536);
    EXPECT_EQ(up.kind, 0);
    EXPECT_EQ(up.index, 0);
    const CompassSectorRef right = compass_sector_handle_at(compass, 1001, 1001, 464, 814);
    EXPECT_EQ(right.kind, 0);
    EXPECT_EQ(right.index, 3);
    EXPECT_EQ(compass_sector_handle_at(compass, 1001, 1001, 240, 760).kind, -1);
}

// The buttons stay on the right while the circle's right edge plus 58 (gap 8, width 50) is within
// the width minus 4. At 1001 px 998 exceeds 997 by one, so they are mirrored to the left.
TEST(OverlayLayout, MenuButtonsGoLeftOfTheCircleNearTheRightEdge) {
    PcMenu menu;
    menu.category = PcMenuCategory::Items;
    menu.size = 40000;
    menu.tapPoint = {900000, 500000};
    menu.centreX = 100000;                                  // ignored for item menus
    const MenuLayout wide = menu_layout(menu, 2001, 1001);  // r = 40, circle around (1800, 500)
    EXPECT_EQ(wide.circle, (OverlayRect{1760, 460, 1840, 540}));
    EXPECT_EQ(wide.settings, (OverlayRect{1848, 446, 1898, 476}));
    EXPECT_EQ(wide.rebind, (OverlayRect{1848, 486, 1898, 516}));
    EXPECT_EQ(wide.remove, (OverlayRect{1848, 526, 1898, 556}));
    const MenuLayout narrow = menu_layout(menu, 1001, 1001);  // circle right 940, 940+58 > 997
    EXPECT_EQ(narrow.settings.left, 860 - 58);
    EXPECT_EQ(narrow.settings.right, 860 - 8);
}

TEST(OverlayLayout, WheelMenusAreCentredOnTheirCentre) {
    PcMenu menu;
    menu.category = PcMenuCategory::Wheel;
    menu.centreX = 250000;
    menu.centreY = 250000;
    menu.tapPoint = {900000, 900000};
    EXPECT_EQ(menu_layout(menu, 1001, 1001).circle.mid_x(), 250);
    EXPECT_EQ(menu_default_label(PcMenuCategory::Wheel), u"轮盘菜单");
    EXPECT_EQ(menu_default_label(PcMenuCategory::Items6), u"道具操作");
    EXPECT_EQ(menu_default_label(PcMenuCategory::Backpack), u"背包操作");
    EXPECT_EQ(menu_default_label(static_cast<PcMenuCategory>(9)), u"菜单");
}

// The panel starts 104 px above the body, or 40 px below it when that would leave the image (50 -
// 104 = -54). Either way 8 px remain to the button rows that macro_button_rects places around the
// body. Sideways a margin of 8 is kept.
TEST(OverlayLayout, MacroHelpPanelStaysInsideTheImage) {
    const OverlayRect middle{458, 482, 542, 518};
    EXPECT_EQ(macro_help_rect(middle, 1000), (OverlayRect{394, 378, 606, 446}));
    const OverlayRect nearTop{458, 50, 542, 86};
    EXPECT_EQ(macro_help_rect(nearTop, 1000), (OverlayRect{394, 126, 606, 194}));
    const OverlayRect nearLeft{0, 482, 84, 518};
    EXPECT_EQ(macro_help_rect(nearLeft, 1000), (OverlayRect{8, 378, 220, 446}));
    const OverlayRect nearRight{950, 482, 1034, 518};
    EXPECT_EQ(macro_help_rect(nearRight, 1000), (OverlayRect{780, 378, 992, 446}));
}

// The lower row is 92 px wide and centred on the body: 42 - 46 = -4 is moved to 6, and 946 to 1000
// - 98 = 902. The upper pair lines up with the body's own edges.
TEST(OverlayLayout, MacroButtonRowIsKeptInsideTheImage) {
    const MacroButtons b = macro_button_rects({0, 100, 84, 136}, 1000);
    EXPECT_EQ(b.mode, (OverlayRect{6, 144, 56, 168}));
    EXPECT_EQ(b.addStep, (OverlayRect{64, 144, 98, 168}));
    EXPECT_EQ(b.bind, (OverlayRect{0, 72, 34, 94}));
    EXPECT_EQ(b.remove, (OverlayRect{50, 72, 84, 94}));
    EXPECT_EQ(macro_button_rects({950, 100, 1034, 136}, 1000).mode.left, 902);
}

// Entry 0 is the 250 x 310 panel, the later entries are rectangles inside it. In an image smaller
// than the panel the lower bound of 8 wins over the right and bottom limits.
TEST(OverlayLayout, StepPanelStaysInsideTheImage) {
    PcMacroStep step;
    step.x1 = 500000;
    step.y1 = 500000;
    EXPECT_EQ(step_panel_layout(step, 1001, 1001)[0], (OverlayRect{548, 476, 798, 786}));
    step.x1 = 1000000;
    step.y1 = 1000000;
    const auto edge = step_panel_layout(step, 1001, 801);
    EXPECT_EQ(edge[0], (OverlayRect{743, 483, 993, 793}));  // left W-258, top H-318
    EXPECT_EQ(edge[1], (OverlayRect{953, 491, 983, 515}));
    EXPECT_EQ(edge[12], (OverlayRect{781, 755, 955, 781}));
    const auto tiny = step_panel_layout(step, 200, 200);
    EXPECT_EQ(tiny[0].left, 8);
    EXPECT_EQ(tiny[0].top, 8);
}

TEST(OverlayLayout, StepRangeRadiusIsLimitedTo120000) {
    PcMacroStep step;
    step.randomRadius = 200000;
    EXPECT_EQ(step_range_radius(step, 1000, 800), 96);
    step.randomRadius = -5;
    EXPECT_EQ(step_range_radius(step, 1000, 800), 0);
}

// With radius 0 the button uses a distance of 28 px instead of the radius, so it does not come
// down onto the step's own point.
TEST(OverlayLayout, StepRangeButtonSitsAboveTheRangeCircleAndInsideTheImage) {
    PcMacroStep step;
    step.x1 = 500000;
    step.y1 = 500000;
    step.randomRadius = 100000;
    EXPECT_EQ(step_range_button_rect(step, 1001, 1001), (OverlayRect{488, 374, 512, 392}));  // 500-100-26
    step.randomRadius = 0;
    EXPECT_EQ(step_range_button_rect(step, 1001, 1001).top, 500 - 28 - 26);
    step.x1 = 0;
    step.y1 = 0;
    EXPECT_EQ(step_range_button_rect(step, 1001, 1001), (OverlayRect{4, 4, 28, 22}));
}

// A nextId of 0 names no successor; tests that leave it out get their links from the order field.
PcMacroStep make_step(int32_t id, int32_t order, int32_t nextId = 0) {
    PcMacroStep s;
    s.id = id;
    s.order = order;
    s.nextId = nextId;
    return s;
}

TEST(OverlayStepChain, StepsWithoutNextIdsAreNumberedAndLinkedInOrderFieldOrder) {
    PcMacro macro;
    macro.firstStepId = 7;
    macro.steps = {make_step(7, 1), make_step(3, 2), make_step(9, 3)};
    EXPECT_EQ(macro_step_number(macro, 7), 1);
    EXPECT_EQ(macro_step_number(macro, 3), 2);
    EXPECT_EQ(macro_step_number(macro, 9), 3);
    EXPECT_EQ(macro_step_successor(macro, 0), 1);
    EXPECT_EQ(macro_step_successor(macro, 1), 2);
    EXPECT_EQ(macro_step_successor(macro, 2), -1);
}

TEST(OverlayStepChain, LinksFollowTheOrderFieldEvenWhenStoredOutOfOrder) {
    PcMacro macro;
    macro.steps = {make_step(1, 3), make_step(2, 1), make_step(3, 2)};
    EXPECT_EQ(macro_step_successor(macro, 1), 2);
    EXPECT_EQ(macro_step_successor(macro, 2), 0);
    EXPECT_EQ(macro_step_successor(macro, 0), -1);
}

// The run goes 5, 8, 1 although the order fields say 1, 5, 8: a set nextId wins over the order.
TEST(OverlayStepChain, NextIdsChooseTheRunOrder) {
    PcMacro macro;
    macro.firstStepId = 5;
    macro.steps = {make_step(1, 1, 0), make_step(5, 2, 8), make_step(8, 3, 1)};
    EXPECT_EQ(macro_step_number(macro, 5), 1);
    EXPECT_EQ(macro_step_number(macro, 8), 2);
    EXPECT_EQ(macro_step_number(macro, 1), 3);
    EXPECT_EQ(macro_step_successor(macro, 1), 2);
}

TEST(OverlayStepChain, LoopStopsAtTheFirstRepeatedIdAndUnreachedStepsShowTheirOrder) {
    PcMacro macro;
    macro.firstStepId = 1;
    macro.steps = {make_step(1, 1, 2), make_step(2, 2, 1), make_step(3, 0), make_step(4, 6)};
    EXPECT_EQ(macro_step_number(macro, 1), 1);
    EXPECT_EQ(macro_step_number(macro, 2), 2);
    EXPECT_EQ(macro_step_number(macro, 3), 1);  // order 0 shows at least 1
    EXPECT_EQ(macro_step_number(macro, 4), 6);
}

// With firstStepId 0 there is no chain to walk. A present step shows at least 1, so the result 0
// clearly means an id that is not in the macro.
TEST(OverlayStepChain, WithoutFirstStepTheOrderFieldIsShownAndMissingStepsShowNothing) {
    PcMacro macro;
    macro.firstStepId = 0;
    macro.steps = {make_step(4, 5, 0), make_step(6, -2, 0)};
    EXPECT_EQ(macro_step_number(macro, 4), 5);
    EXPECT_EQ(macro_step_number(macro, 6), 1);
    EXPECT_EQ(macro_step_number(macro, 99), 0);
}

// Step 1 names the absent id 40, so it gets no link at all, although step 2 comes next by order.
TEST(OverlayStepChain, ChainToAMissingIdStopsNumbering) {
    PcMacro macro;
    macro.firstStepId = 1;
    macro.steps = {make_step(1, 1, 40), make_step(2, 2, 0)};
    EXPECT_EQ(macro_step_number(macro, 2), 2);  // never reached: its order field
    EXPECT_EQ(macro_step_successor(macro, 0), -1);
}

// Orders equal ids here, so the chain and the fallback read the same for 255 and 256. Giving id
// 261 the order 7 tells them apart: the chain would have said 261.
TEST(OverlayStepChain, LongChainsStopAt256) {
    PcMacro macro;
    macro.firstStepId = 1;
    for (int i = 1; i <= 300; ++i) macro.steps.push_back(make_step(i, i, i + 1));
    EXPECT_EQ(macro_step_number(macro, 255), 255);
    EXPECT_EQ(macro_step_number(macro, 256), 256);  // not reached by the chain; order field
    macro.steps[260].order = 7;
    EXPECT_EQ(macro_step_number(macro, 261), 7);
}

// Ids from files are taken as read: ids below 0 or above 255 are numbered along the chain, and a
// loop through them ends, without ever indexing the table of ids seen.
TEST(OverlayStepChain, IdsOutsideTheTableAreNumberedAndLoopsThroughThemEnd) {
    // The walk is -5, 70000, 256 and then 70000 again, where it ends; the second visit leaves the
    // number 2 as it was.
    PcMacro macro;
    macro.firstStepId = -5;
    macro.steps = {make_step(-5, 1, 70000), make_step(70000, 2, 256), make_step(256, 3, 70000), make_step(9, 4)};
    EXPECT_EQ(macro_step_number(macro, -5), 1);
    EXPECT_EQ(macro_step_number(macro, 70000), 2);
    EXPECT_EQ(macro_step_number(macro, 256), 3);
    EXPECT_EQ(macro_step_number(macro, 9), 4) << "not on the looping chain: its order field";
    macro.firstStepId = INT32_MAX;
    macro.steps.push_back(make_step(INT32_MAX, 5, INT32_MIN));
    EXPECT_EQ(macro_step_number(macro, INT32_MAX), 1);
}

}  // namespace
