/*
 * Checks the plain rules of the mapping data: number limits, the default values of a compass, when
 * a profile counts as empty, how a menu's region is settled and how macro steps are renumbered.
 * The functions under test work on values or change the passed object in place, so each test sets
 * a few fields, calls one function and compares. The region rule runs from a table, and the text
 * of each row also gives the test its name. No state is shared between tests.
 */
#include "mapping/profile/mapping_profile.h"

#include <cctype>
#include <string>

#include <gtest/gtest.h>

namespace {

TEST(ClampNormalized, HoldsPositionsInsideTheView) {
    EXPECT_EQ(clamp_normalized(-5), 0);
    EXPECT_EQ(clamp_normalized(0), 0);
    EXPECT_EQ(clamp_normalized(1), 1);
    EXPECT_EQ(clamp_normalized(999999), 999999);
    EXPECT_EQ(clamp_normalized(1200000), 1000000);
    // The value is compared in 64 bits before it is narrowed. Its low 32 bits are all zero, so
    // narrowing first would give 0 instead of the upper limit.
    EXPECT_EQ(clamp_normalized(int64_t{1} << 40), 1000000);
}

// Both limits belong to the range: 8000 and 250000 pass unchanged, and a value outside moves to
// the nearer one.
TEST(ClampCompassRadius, HoldsRadiiBetween8000And250000) {
    EXPECT_EQ(clamp_compass_radius(8000), 8000);
    EXPECT_EQ(clamp_compass_radius(7000), 8000);
    EXPECT_EQ(clamp_compass_radius(8001), 8001);
    EXPECT_EQ(clamp_compass_radius(250000), 250000);
    EXPECT_EQ(clamp_compass_radius(250001), 250000);
}

// A compass field that is not set keeps these numbers, so changing a default changes what such a
// compass does.
TEST(PcCompassDefaults, AreTheOnesReadingAndTheEditorStartFrom) {
    const PcCompass c;
    EXPECT_EQ(c.centreX, 240000);
    EXPECT_EQ(c.centreY, 760000);
    EXPECT_EQ(c.innerRadius, 100000);
    EXPECT_EQ(c.outerRadius, 230000);
    EXPECT_EQ(c.speedX, 15);
    EXPECT_EQ(c.extraA, 240);
    EXPECT_EQ(c.extraB, 55);
    EXPECT_EQ(c.forwardSector, 60);
    EXPECT_EQ(c.diagonalSector, 50);
    for (int s : c.diagonalSectors) EXPECT_EQ(s, 50);
    EXPECT_EQ(c.minSector, 33);
    EXPECT_EQ(c.maxSector, 66);
    EXPECT_EQ(c.sectorSpeed, 2);
    EXPECT_EQ(c.mouseMax, 33);
    EXPECT_EQ(c.mouseSpeed, 25);
    EXPECT_EQ(c.duration, 4000);
    EXPECT_EQ(c.slot, 1);
    EXPECT_EQ(c.mode, 2);
    // -1 lies outside the range 0 to 1000000, so no real position can be mistaken for this
    // default.
    for (const auto& p : c.diagonalPoints) EXPECT_EQ(p, (PcPoint{-1, -1}));
}

// The name does not count as content: is_empty looks at the elements, and clear_elements leaves
// the name in place.
TEST(PcMappingProfile, WithOnlyANameIsEmptyAndClearingKeepsTheName) {
    PcMappingProfile p;
    p.name = "slot2";
    EXPECT_TRUE(p.is_empty());
    p.menus.emplace_back();
    EXPECT_FALSE(p.is_empty());
    // A second kind of element is added so that clearing the menus alone would not make the
    // profile empty again.
    p.bindings.emplace_back();
    p.clear_elements();
    EXPECT_TRUE(p.is_empty());
    EXPECT_EQ(p.name, "slot2");
}

// One row of the region table: l, t, r and b are the menu's edges before the call, el, et, er and
// eb the edges expected after it. The text in what must differ between rows in its letters and
// digits, since the test name is made from it.
struct RegionCase {
    const char* what;
    PcMenuCategory category;
    int32_t cx, cy, size;
    int32_t l, t, r, b;
    int32_t el, et, er, eb;
};

class MenuRegionRule : public ::testing::TestWithParam<RegionCase> {};

TEST_P(MenuRegionRule, GivesTheExpectedRegion) {
    const RegionCase& c = GetParam();
    PcMenu m;
    m.category = c.category;
    m.centreX = c.cx;
    m.centreY = c.cy;
    m.size = c.size;
    m.left = c.l;
    m.top = c.t;
    m.right = c.r;
    m.bottom = c.b;
    normalise_menu_region(m);
    EXPECT_EQ(m.left, c.el) << c.what;
    EXPECT_EQ(m.top, c.et) << c.what;
    EXPECT_EQ(m.right, c.er) << c.what;
    EXPECT_EQ(m.bottom, c.eb) << c.what;
}

// A region with left not below right is replaced whole: a wheel gets centre plus and minus size,
// other kinds get the full view. Size 90000 is first limited to 60000, which gives 440000 to
// 560000. A centre of 10000 with size 50000 gives -40000, clamped to 0, and 60000. Validity is
// judged before clamping: the edges 1000000 and 1200000 both end at 1000000 and stay, where the
// opposite order would have chosen the full view.
INSTANTIATE_TEST_SUITE_P(
    Cases, MenuRegionRule,
    ::testing::Values(RegionCase{"unset wheel: square around the centre", PcMenuCategory::Wheel, 500000, 500000, 50000,
                                 -1, -1, -1, -1, 450000, 450000, 550000, 550000},
                      RegionCase{"unset item menu: the whole view", PcMenuCategory::Items, 500000, 500000, 50000, -1,
                                 -1, -1, -1, 0, 0, 1000000, 1000000},
                      RegionCase{"wheel region widened to its centre", PcMenuCategory::Wheel, 500000, 500000, 50000, 0,
                                 0, 100000, 100000, 0, 0, 500000, 500000},
                      RegionCase{"left = right is not valid (wheel)", PcMenuCategory::Wheel, 500000, 500000, 50000,
                                 300000, 200000, 300000, 100000, 450000, 450000, 550000, 550000},
                      RegionCase{"left = right is not valid (backpack)", PcMenuCategory::Backpack, 500000, 500000,
                                 50000, 300000, 200000, 300000, 100000, 0, 0, 1000000, 1000000},
                      RegionCase{"valid region clamped into the view", PcMenuCategory::Items, 500000, 500000, 50000,
                                 100, 200, 2000000, 3000000, 100, 200, 1000000, 1000000},
                      RegionCase{"wheel size limited before the square", PcMenuCategory::Wheel, 500000, 500000, 90000,
                                 -1, -1, -1, -1, 440000, 440000, 560000, 560000},
                      RegionCase{"wheel square near the edge clamped", PcMenuCategory::Wheel, 10000, 990000, 50000, -1,
                                 -1, -1, -1, 0, 940000, 60000, 1000000},
                      RegionCase{"region squeezed against the right edge stays there", PcMenuCategory::Items, 0, 0,
                                 50000, 1000000, 5, 1200000, 9, 1000000, 5, 1000000, 9},
                      RegionCase{"wheel centre outside the view is clamped first", PcMenuCategory::Wheel, -20, 2000000,
                                 20000, -1, -1, -1, -1, 0, 980000, 20000, 1000000}),
    [](const ::testing::TestParamInfo<RegionCase>& param) {
        // GoogleTest wants unique test names without blanks or signs, so other characters are left
        // out and the next letter becomes a capital: "left = right is not valid (wheel)" turns
        // into LeftRightIsNotValidWheel.
        std::string out;
        bool upper = true;
        for (const char* c = param.param.what; *c; ++c) {
            // std::isalnum and std::toupper are undefined for negative values other than EOF,
            // which a plain char can hold.
            const unsigned char ch = static_cast<unsigned char>(*c);
            if (std::isalnum(ch)) {
                out += upper ? static_cast<char>(std::toupper(ch)) : *c;
                upper = false;
            } else {
                upper = true;
            }
        }
        return out;
    });

// The sort must be stable, or steps 8 and 9 with the same order 10 could swap. The orders 30, 10,
// 10 become 3, 1, 2, and the first step 0 is filled only after sorting, so it is 8 and not 7.
TEST(RenumberMacroSteps, SortsByOrderRenumbersAndFillsTheFirstStep) {
    PcMacro m;
    m.firstStepId = 0;
    PcMacroStep a, b, c;
    a.id = 7;
    a.order = 30;
    b.id = 8;
    b.order = 10;
    c.id = 9;
    c.order = 10;
    m.steps = {a, b, c};
    renumber_macro_steps(m);
    ASSERT_EQ(m.steps.size(), 3u);
    EXPECT_EQ(m.steps[0].id, 8);  // equal orders keep their file order
    EXPECT_EQ(m.steps[1].id, 9);
    EXPECT_EQ(m.steps[2].id, 7);
    EXPECT_EQ(m.steps[0].order, 1);
    EXPECT_EQ(m.steps[2].order, 3);
    EXPECT_EQ(m.firstStepId, 8);
}

// A positive first step is kept even when no step has that id, as 42 here. A macro without steps
// has no id to offer, so its -3 stays.
TEST(RenumberMacroSteps, KeepsAPositiveFirstStepAndLeavesAnEmptyMacro) {
    PcMacro m;
    m.firstStepId = 42;
    PcMacroStep a;
    a.id = 1;
    m.steps = {a};
    renumber_macro_steps(m);
    EXPECT_EQ(m.firstStepId, 42);
    PcMacro empty;
    empty.firstStepId = -3;
    renumber_macro_steps(empty);
    EXPECT_EQ(empty.firstStepId, -3);
}

// Key codes run from 1 to 255 and touch slots from 0 to 15, both ends included. Slot 0 is valid
// here, although reading a macro raises it to 1.
TEST(InputRanges, KeyCodesAndSlotsOutsideTheTablesAreRecognised) {
    EXPECT_FALSE(is_valid_pc_key_code(0));
    EXPECT_TRUE(is_valid_pc_key_code(1));
    EXPECT_TRUE(is_valid_pc_key_code(255));
    EXPECT_FALSE(is_valid_pc_key_code(256));
    EXPECT_FALSE(is_valid_pc_key_code(-65));
    EXPECT_TRUE(is_valid_pc_touch_slot(0));
    EXPECT_TRUE(is_valid_pc_touch_slot(15));
    EXPECT_FALSE(is_valid_pc_touch_slot(16));
    EXPECT_FALSE(is_valid_pc_touch_slot(-1));
}

}  // namespace
