/*
 * Checks the arithmetic that keeps mapping elements valid while they are edited: positions,
 * regions, radii and diagonal points, then captured keys, new macro steps and category names.
 * Positions and sizes are in millionths of the view, so 1000000 is its far edge. The rules are
 * free functions that mostly change the element passed in, so a test fills a struct, calls one
 * rule and reads the fields back. Tables cover the limits, with inputs below, inside and above
 * each range.
 */
#include "ui/editor/element_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

namespace {

struct PositionCase {
    int32_t x, y, size;
    int32_t wantX, wantY;
};

class BindingPositionClamp : public ::testing::TestWithParam<PositionCase> {};

TEST_P(BindingPositionClamp, KeepsTheCentreItsSizeAwayFromEveryEdge) {
    const PositionCase c = GetParam();
    PcKeyBinding b;
    b.x = c.x;
    b.y = c.y;
    b.size = c.size;
    clamp_position(b);
    EXPECT_EQ(b.x, c.wantX);
    EXPECT_EQ(b.y, c.wantY);
}

// The size is first brought into 20000 to 60000, then each coordinate into size to 1000000 - size.
// With 30000, a y of 2000000 becomes 970000 and an x of -5 becomes 30000.
INSTANTIATE_TEST_SUITE_P(Table, BindingPositionClamp,
                         ::testing::Values(PositionCase{0, 500000, 30000, 30000, 500000},
                                           PositionCase{1000000, 1000000, 30000, 970000, 970000},
                                           PositionCase{-5, 2000000, 30000, 30000, 970000},
                                           PositionCase{10000, 10000, 90000, 60000, 60000},  // size limited to 60000
                                           PositionCase{10000, 10000, 5000, 20000, 20000},   // and raised to 20000
                                           PositionCase{400000, 600000, 30000, 400000, 600000}));

TEST(MenuRegion, WheelMenuGetsTheSquareOfItsSizeAndOthersTheWholeView) {
    PcMenu wheel;
    wheel.category = PcMenuCategory::Wheel;
    wheel.centreX = 20000;
    wheel.centreY = 500000;
    wheel.size = 50000;
    // Stale edges that must all be overwritten. From x 20000 and size 50000 the left edge would be
    // -30000, so it stops at 0 while the right is 70000.
    wheel.left = wheel.top = wheel.right = wheel.bottom = 123;
    reset_region(wheel);
    EXPECT_EQ(wheel.left, 0);  // clamped
    EXPECT_EQ(wheel.right, 70000);
    EXPECT_EQ(wheel.top, 450000);
    EXPECT_EQ(wheel.bottom, 550000);

    for (PcMenuCategory c : {PcMenuCategory::Items, PcMenuCategory::Backpack, PcMenuCategory::Category1}) {
        PcMenu m;
        m.category = c;
        m.left = m.top = 400000;
        m.right = m.bottom = 600000;
        reset_region(m);
        EXPECT_EQ(m.left, 0);
        EXPECT_EQ(m.top, 0);
        EXPECT_EQ(m.right, 1000000);
        EXPECT_EQ(m.bottom, 1000000);
    }
}

TEST(LockHalfExtents, StaySymmetricInsideTheViewWithAMinimumOf22500) {
    PcViewLock l;
    l.centreX = 500000;
    l.centreY = 500000;
    // The sign of a half extent is ignored: -190000 gives 500000 - 190000 = 310000 on the left and
    // 690000 on the right.
    set_half_extents(l, -190000, 300000);
    EXPECT_EQ(l.left, 310000);
    EXPECT_EQ(l.right, 690000);
    EXPECT_EQ(l.top, 200000);
    EXPECT_EQ(l.bottom, 800000);

    // Both values are under the minimum, zero included, so both become 22500.
    set_half_extents(l, 1000, 0);
    EXPECT_EQ(l.right - l.centreX, 22500);
    EXPECT_EQ(l.bottom - l.centreY, 22500);

    // Near the edge the room wins over the minimum.
    l.centreX = 10000;
    // Only 5000 is left below this centre, so the half height is 5000 and the region stays
    // symmetric from 990000 to 1000000. Across, the room is 10000.
    l.centreY = 995000;
    set_half_extents(l, 300000, 300000);
    EXPECT_EQ(l.left, 0);
    EXPECT_EQ(l.right, 20000);
    EXPECT_EQ(l.top, 990000);
    EXPECT_EQ(l.bottom, 1000000);
}

// Once ordered, the x edges are 450000 and 700000, which lie 50000 and 200000 from the centre. The
// larger distance is used on both sides, giving 300000 to 700000. In y the distances are 100000
// and 50000, giving 400000 to 600000.
TEST(LockRegionClamp, OrdersEdgesAndUsesTheLargerSide) {
    PcViewLock l;
    l.centreX = 500000;
    l.centreY = 500000;
    l.left = 700000;  // reversed
    l.right = 450000;
    l.top = 400000;
    l.bottom = 550000;
    clamp_region(l);
    EXPECT_EQ(l.left, 300000);
    EXPECT_EQ(l.right, 700000);
    EXPECT_EQ(l.top, 400000);
    EXPECT_EQ(l.bottom, 600000);
}

struct RadiiCase {
    int32_t inner, outer, wantInner, wantOuter;
};

class CompassRadii : public ::testing::TestWithParam<RadiiCase> {};

TEST_P(CompassRadii, AreLimitedWithAGapOf30000) {
    PcCompass c;
    c.innerRadius = GetParam().inner;
    c.outerRadius = GetParam().outer;
    clamp_radii(c);
    EXPECT_EQ(c.innerRadius, GetParam().wantInner);
    EXPECT_EQ(c.outerRadius, GetParam().wantOuter);
}

// The inner radius is held to 80000 through 150000 and the outer to at most 250000. If the gap is
// under 30000 the outer one moves: 90000 and 100000 become 90000 and 120000, and the reversed pair
// 150000 and 90000 becomes 150000 and 180000.
INSTANTIATE_TEST_SUITE_P(Table, CompassRadii,
                         ::testing::Values(RadiiCase{100000, 230000, 100000, 230000},
                                           RadiiCase{30000, 50000, 80000, 110000},
                                           RadiiCase{200000, 300000, 150000, 250000},
                                           RadiiCase{90000, 100000, 90000, 120000},
                                           RadiiCase{150000, 90000, 150000, 180000}));

TEST(CompassCentreAndSpeeds, LimitSpeedsTo15Through30) {
    PcCompass c;
    c.centreX = -4;
    c.centreY = 2000000;
    c.speedX = 1;
    c.speedY = 99;
    clamp_centre_and_speeds(c);
    EXPECT_EQ(c.centreX, 0);
    EXPECT_EQ(c.centreY, 1000000);
    EXPECT_EQ(c.speedX, 15);
    EXPECT_EQ(c.speedY, 30);
}

TEST(CompassDiagonals, SitOnTheDiagonalsAtTheMeanRadius) {
    PcCompass c;
    c.centreX = 500000;
    c.centreY = 500000;
    c.innerRadius = 100000;
    c.outerRadius = 230000;
    place_diagonals(c);
    // The mean of 100000 and 230000 is 165000, and its share on each axis is 116672 after the
    // fraction is cut. The points run upper left, upper right, lower left, lower right, so the
    // first is (383328, 383328).
    const int32_t a = static_cast<int32_t>(165000 * 0.70710678);
    EXPECT_EQ(c.diagonalPoints[0], (PcPoint{500000 - a, 500000 - a}));
    EXPECT_EQ(c.diagonalPoints[1], (PcPoint{500000 + a, 500000 - a}));
    EXPECT_EQ(c.diagonalPoints[2], (PcPoint{500000 - a, 500000 + a}));
    EXPECT_EQ(c.diagonalPoints[3], (PcPoint{500000 + a, 500000 + a}));
}

// A point on the centre has no direction to be moved along, so the rule places all four afresh,
// even those whose index was not passed.
TEST(CompassDiagonalLimit, PointOnTheCentreResetsAllFour) {
    PcCompass c;
    c.centreX = 500000;
    c.centreY = 500000;
    c.diagonalPoints = {PcPoint{1, 1}, PcPoint{2, 2}, PcPoint{500000, 500000}, PcPoint{3, 3}};
    limit_diagonal(c, 2);
    PcCompass expected = c;
    place_diagonals(expected);
    EXPECT_EQ(c.diagonalPoints, expected.diagonalPoints);
}

// The point keeps its direction from the centre and only its distance changes. At 400000 away it
// is pulled in to the outer radius of 200000, and at 1000 away it is pushed out to 90000 / 3 =
// 30000.
TEST(CompassDiagonalLimit, PullsFarPointsToTheOuterRadiusAndPushesNearOnesOut) {
    PcCompass c;
    c.centreX = 500000;
    c.centreY = 500000;
    c.innerRadius = 90000;
    c.outerRadius = 200000;
    c.diagonalPoints[1] = {900000, 500000};
    limit_diagonal(c, 1);
    EXPECT_EQ(c.diagonalPoints[1], (PcPoint{700000, 500000}));

    c.diagonalPoints[0] = {500000, 501000};
    limit_diagonal(c, 0);
    EXPECT_EQ(c.diagonalPoints[0], (PcPoint{500000, 530000}));  // inner / 3

    c.innerRadius = 15000;  // a third would be 5000: at least 8000
    c.diagonalPoints[3] = {499000, 500000};
    limit_diagonal(c, 3);
    EXPECT_EQ(c.diagonalPoints[3], (PcPoint{492000, 500000}));
}

// An extent of 1001 pixels has 1000 steps, so 100 pixels are 100000 millionths. 900 pixels are cut
// to half, 500 steps, or 500000. An extent of 1 has no steps to divide by and gives 0, as does a
// negative length.
TEST(PixelsToNormalized, UsesAtMostHalfTheExtent) {
    EXPECT_EQ(pixels_to_normalized(230, 1), 0);
    EXPECT_EQ(pixels_to_normalized(100, 1001), 100000);
    EXPECT_EQ(pixels_to_normalized(900, 1001), 500000);
    EXPECT_EQ(pixels_to_normalized(-3, 1001), 0);
}

struct ValidateCase {
    std::vector<int32_t> keys;
    int32_t mouse;
    bool accepted;
    std::vector<int32_t> want;
};

class ViewLockCapture : public ::testing::TestWithParam<ValidateCase> {};

TEST_P(ViewLockCapture, AcceptsKeysAndSideButtonsAndRefusesLeftWheelAndEmpty) {
    const ValidateCase c = GetParam();
    PcKeyCapture capture;
    capture.keys = c.keys;
    capture.mouseCode = c.mouse;
    PcKeyList keys;
    std::u16string message;
    EXPECT_EQ(validate_captured_keys(capture, keys, message), c.accepted);
    if (c.accepted) {
        // Keys are compared only on success, so the table's empty list for a refusal says nothing
        // about the output.
        EXPECT_EQ(keys, c.want);
        EXPECT_TRUE(message.empty());
    } else {
        EXPECT_FALSE(message.empty());
    }
}

// Mouse codes 2, 3, 4 and 5 are added as the Windows key codes 2, 4, 5 and 6. Key 5 with mouse
// code 4 stays {5}, as a key is not listed twice. Codes 1, 6 and 7 refuse the capture, even when a
// valid key such as 70 came with them.
INSTANTIATE_TEST_SUITE_P(Table, ViewLockCapture,
                         ::testing::Values(ValidateCase{{70}, 0, true, {70}}, ValidateCase{{}, 2, true, {2}},
                                           ValidateCase{{17}, 3, true, {17, 4}}, ValidateCase{{5}, 4, true, {5}},
                                           ValidateCase{{}, 5, true, {6}}, ValidateCase{{70}, 1, false, {}},
                                           ValidateCase{{70}, 6, false, {}}, ValidateCase{{}, 7, false, {}},
                                           ValidateCase{{}, 0, false, {}}));

TEST(ViewLockCapture, EachRefusalHasItsOwnMessage) {
    PcKeyList keys;
    std::u16string left, wheel, empty;
    validate_captured_keys(PcKeyCapture{{}, 1, u""}, keys, left);
    validate_captured_keys(PcKeyCapture{{}, 6, u""}, keys, wheel);
    validate_captured_keys(PcKeyCapture{{}, 0, u""}, keys, empty);
    EXPECT_NE(left, wheel);
    EXPECT_NE(left, empty);
    EXPECT_NE(wheel, empty);
}

// Looser than the view lock's check: the left button and the wheel are accepted here.
TEST(BindingTrigger, AnyKeyOrMouseCodeIsATriggerAndNothingIsNot) {
    EXPECT_TRUE(capture_has_trigger(PcKeyCapture{{65}, 0, u"A"}));
    EXPECT_TRUE(capture_has_trigger(PcKeyCapture{{}, 1, u"左键"}));
    EXPECT_TRUE(capture_has_trigger(PcKeyCapture{{}, 7, u"滚轮下"}));
    EXPECT_FALSE(capture_has_trigger(PcKeyCapture{{}, 0, u""}));
}

// With Ctrl and the right button the mouse code 2 becomes the primary code, while 17 stays in the
// key list.
TEST(BindingTrigger, AMouseCodeMakesAMouseTriggerAndKeysAKeyboardOneOnTheFirstKey) {
    struct Case {
        PcKeyCapture capture;
        PcTriggerKind kind;
        int32_t primary;
    };
    const Case cases[] = {
        {{{17, 65}, 0, u"Ctrl+A"}, PcTriggerKind::Keyboard, 17},
        {{{17}, 2, u"Ctrl+右键"}, PcTriggerKind::Mouse, 2},
        {{{}, 6, u"滚轮上"}, PcTriggerKind::Mouse, 6},
    };
    for (const Case& c : cases) {
        PcKeyBinding b;
        // Starts from the opposite kind and stale values, so a field left unset fails the test.
        b.triggerKind = c.kind == PcTriggerKind::Mouse ? PcTriggerKind::Keyboard : PcTriggerKind::Mouse;
        b.primaryCode = 99;
        b.keys = {1, 2, 3};
        b.label = u"old";
        take_binding_trigger(b, c.capture);
        EXPECT_EQ(b.triggerKind, c.kind) << c.primary;
        EXPECT_EQ(b.primaryCode, c.primary);
        EXPECT_EQ(b.keys, c.capture.keys);
        EXPECT_EQ(b.label, c.capture.label);
    }
}

// The id follows the largest one, 9 + 1 = 10, but the order follows the number of steps, 2 + 1 =
// 3. The end point's x stops at the view's edge, 1000000.
TEST(NewMacroStep, IsATapOnSlot12AfterTheLargestId) {
    PcMacro m;
    m.steps.resize(2);
    m.steps[0].id = 4;
    m.steps[1].id = 9;
    const PcMacroStep s = init_new_macro_step(m, 950000, 300000);
    EXPECT_EQ(s.id, 10);
    EXPECT_EQ(s.order, 3);
    EXPECT_EQ(s.kind, PcMacroStepKind::Tap);
    EXPECT_EQ(s.slot, 12);
    EXPECT_EQ(s.x1, 950000);
    EXPECT_EQ(s.y1, 300000);
    EXPECT_EQ(s.x2, 1000000);
    EXPECT_EQ(s.y2, 300000);
    EXPECT_EQ(s.duration, 5);
    EXPECT_EQ(s.wait, 5);
    EXPECT_EQ(s.repeat, 1);
    EXPECT_EQ(s.randomRadius, 0);
    EXPECT_EQ(s.nextId, 0);

    PcMacro empty;
    EXPECT_EQ(init_new_macro_step(empty, 0, 0).id, 1);
}

// Ids from files are taken as read; a new id never repeats one of them.
TEST(NewMacroStep, IdNeverRepeatsAnExistingId) {
    struct Case {
        std::vector<int32_t> ids;
        int32_t expected;
    };
    // The largest id plus one would overflow at INT32_MAX, so the smallest unused positive id is
    // taken then: {INT32_MAX, 3, 1, 2} gives 4. Negative ids don't count towards the largest, so
    // {-7, -2} gives 1.
    const Case cases[] = {
        {{INT32_MAX}, 1},           {{1, INT32_MAX}, 2},          {{INT32_MAX, 3, 1, 2}, 4},
        {{2, INT32_MAX, -4, 0}, 1}, {{INT32_MAX - 1}, INT32_MAX}, {{-7, -2}, 1},
    };
    for (const Case& c : cases) {
        PcMacro m;
        for (int32_t id : c.ids) {
            PcMacroStep st;
            st.id = id;
            m.steps.push_back(st);
        }
        const int32_t id = init_new_macro_step(m, 0, 0).id;
        EXPECT_EQ(id, c.expected) << "largest id " << *std::max_element(c.ids.begin(), c.ids.end());
        EXPECT_TRUE(std::none_of(c.ids.begin(), c.ids.end(), [id](int32_t used) { return used == id; }));
    }
}

// Categories 3, 5 and 6 share one name, and numbers outside 1 to 6 get the general one.
TEST(MenuCategoryName, NamesEachCategory) {
    EXPECT_EQ(menu_category_name(1), u"普通按键");
    EXPECT_EQ(menu_category_name(2), u"轮盘菜单");
    EXPECT_EQ(menu_category_name(3), u"道具操作");
    EXPECT_EQ(menu_category_name(4), u"背包操作");
    EXPECT_EQ(menu_category_name(5), u"道具操作");
    EXPECT_EQ(menu_category_name(6), u"道具操作");
    EXPECT_EQ(menu_category_name(0), u"菜单");
    EXPECT_EQ(menu_category_name(7), u"菜单");
}

}  // namespace
