/*
 * Pins down which part of the mapping overlay a pixel belongs to, and which item, step or handle
 * comes with it. Each test fills the fixture's profile and options, then probes single pixels
 * through hit() or expect_parts(), often one on an edge and one just past it. Many tests probe the
 * same point before and after a selection, because selecting an item is what makes its buttons and
 * handles answer. Macros are not part of the profile: they reach the hit test through a pointer in
 * the options or through the shared overlay macro view, so the list must stay alive while pixels
 * are probed.
 */
#include "ui/overlay/mapping_overlay_hit_test.h"

#include <gtest/gtest.h>

#include <vector>

#include "ui/overlay/mapping_overlay_layout.h"

namespace {

using namespace overlay_part;

// 1001 x 1001: a profile position of v millionths lands on pixel v / 1000.
constexpr int kSize = 1001;

// Coordinates are profile millionths, not pixels. The action must be something other than None, or
// the binding would be found only under the unbound label.
PcKeyBinding binding_at(int32_t x, int32_t y) {
    PcKeyBinding b;
    b.action = PcBindingAction::Tap;
    b.x = x;
    b.y = y;
    b.size = 40000;  // radius 40
    return b;
}

MappingOverlayOptions editing() {
    MappingOverlayOptions o;
    o.editMode = true;
    return o;
}

// A pixel and the part expected there. Indices and step ids are not covered and need their own
// checks.
struct PointCase {
    int x, y;
    int32_t part;
};

class OverlayHitTest : public ::testing::Test {
protected:
    // The macro view is set by a free function and outlives the fixture. Clearing it keeps a later
    // test from reading a pointer to a vector that was local to an earlier one.
    void TearDown() override { set_overlay_macro_view(nullptr, -1, 0, false); }

    MappingOverlayHit hit(int x, int y) const { return hit_test_mapping_overlay(kSize, kSize, profile, options, x, y); }
    void expect_parts(const std::vector<PointCase>& cases) const {
        // Uses EXPECT, so a failing point is reported with its coordinates and the remaining
        // points are still tried.
        for (const PointCase& c : cases) EXPECT_EQ(hit(c.x, c.y).part, c.part) << "at " << c.x << "," << c.y;
    }

    PcMappingProfile profile;
    // Edit mode is the starting state because run mode finds nothing.
    MappingOverlayOptions options = editing();
};

TEST_F(OverlayHitTest, RunModeAndTinyImagesFindNothing) {
    profile.bindings.push_back(binding_at(500000, 500000));
    // Shows that the point does hit in edit mode, so the empty results below come from the mode
    // and the image size.
    EXPECT_EQ(hit(500, 500).part, kBinding);
    options.editMode = false;
    // Compares the whole result with a default one, so the indices must be untouched as well as
    // the part.
    EXPECT_EQ(hit(500, 500), MappingOverlayHit{});
    options.editMode = true;
    EXPECT_EQ(hit_test_mapping_overlay(1, kSize, profile, options, 0, 500).part, kNone);
}

TEST_F(OverlayHitTest, BindingCircleIncludesItsRimOnly) {
    profile.bindings.push_back(binding_at(200000, 800000));
    // The radius is 40, and a distance of exactly 40 still counts. On the diagonal, (228, 828)
    // gives 28² + 28² = 1568, within 1600, while (229, 829) gives 1682 and misses.
    expect_parts({{200, 800, kBinding},
                  {240, 800, kBinding},
                  {241, 800, kNone},
                  {200, 760, kBinding},
                  {200, 759, kNone},
                  {228, 828, kBinding},
                  {229, 829, kNone}});
}

TEST_F(OverlayHitTest, OverlappingBindingsGiveTheHigherIndex) {
    profile.bindings = {binding_at(200000, 800000), binding_at(230000, 800000)};
    // Pixel 215 is 15 from both centres, so distance cannot decide and the higher index wins.
    // Pixel 165 is 35 from the first centre and 65 from the second, so only the first circle holds
    // it.
    EXPECT_EQ(hit(215, 800).bindingIndex, 1u);
    EXPECT_EQ(hit(165, 800).bindingIndex, 0u);
}

TEST_F(OverlayHitTest, SelectedBindingButtonsIncludeTheirEdges) {
    profile.bindings.push_back(binding_at(500000, 500000));  // buttons x 402..452
    // A point inside the later settings button finds nothing while the binding is not selected.
    expect_parts({{420, 460, kNone}});
    options.selectedBinding = 0;
    // Three buttons of 50 by 30 with gaps of 10 between them. Their right edge, 452, is 8 left of
    // the circle: 500 - 40 - 8. Both edges belong to the button.
    expect_parts({{402, 446, kBindingSettings},
                  {452, 476, kBindingSettings},
                  {401, 446, kNone},
                  {452, 477, kNone},
                  {420, 486, kBindingRebind},
                  {420, 516, kBindingRebind},
                  {420, 526, kBindingDelete},
                  {420, 556, kBindingDelete},
                  {420, 557, kNone}});
    EXPECT_EQ(hit(420, 526).bindingIndex, 0u);
}

TEST_F(OverlayHitTest, BindingButtonsNearTheLeftEdgeAreOnTheRight) {
    profile.bindings.push_back(binding_at(20000, 500000));  // x 20: column 68..118
    options.selectedBinding = 0;
    // On the left the column would start at 20 - 40 - 8 - 50 = -78, outside the image, so it moves
    // to 20 + 40 + 8 = 68. The point (10, 460) is about 41 from the centre, just outside the
    // circle.
    expect_parts({{68, 460, kBindingSettings}, {118, 500, kBindingRebind}, {10, 460, kNone}});
}

TEST_F(OverlayHitTest, UnboundBindingsAreFoundOnlyWithTheNewBindingLabel) {
    PcKeyBinding b = binding_at(500000, 500000);
    b.action = PcBindingAction::None;
    b.label = u"开火";
    profile.bindings.push_back(b);
    // With no action and a label of its own, the binding gives no hit even at its centre.
    EXPECT_EQ(hit(500, 500).part, kNone);
    profile.bindings[0].label = kPcUnboundLabel;
    EXPECT_EQ(hit(500, 500).part, kBinding);
}

// The region is fixed and only the centre varies. The settings and rebind buttons follow the
// centre, while the mode toggles follow the region.
PcViewLock lock_at_centre(int32_t cx, int32_t cy) {
    PcViewLock lock;
    lock.left = 200000;
    lock.top = 100000;
    lock.right = 800000;
    lock.bottom = 600000;
    lock.centreX = cx;
    lock.centreY = cy;
    return lock;
}

TEST_F(OverlayHitTest, LockTogglesAndButtonsButNotItsRegion) {
    profile.locks.push_back(lock_at_centre(500000, 350000));  // toggles at y 610..634
    // Toggles are 54 wide and start every 60 pixels from the region's left edge: 200..254,
    // 260..314 and 320..374. So 257 falls in a gap and 375 is past the last one. The region's top
    // edge and the lock's centre give no hit.
    expect_parts({{200, 610, kLockMode},
                  {254, 634, kLockMode},
                  {257, 620, kNone},
                  {375, 620, kNone},
                  {404, 332, kLockSettings},
                  {462, 362, kLockSettings},
                  {430, 380, kLockRebind},
                  {500, 100, kNone},
                  {500, 350, kNone}});
    EXPECT_EQ(hit(200, 610).lockMode, 1);
    EXPECT_EQ(hit(314, 620).lockMode, 2);
    EXPECT_EQ(hit(374, 634).lockMode, 3);
}

TEST_F(OverlayHitTest, OnlyTheFirstLockAndTheFirstCompassCount) {
    // The second lock's settings button would span y 82..112 and so cover (430, 100) if that lock
    // counted.
    profile.locks = {lock_at_centre(500000, 350000), lock_at_centre(500000, 100000)};
    PcCompass second;
    second.centreX = 800000;
    second.centreY = 200000;
    profile.compasses = {PcCompass{}, second};
    EXPECT_EQ(hit(430, 100).part, kNone);  // second lock's settings button
    EXPECT_EQ(hit(800, 200).part, kNone);  // second compass's body
    EXPECT_EQ(hit(240, 760).part, kCompassKey);
}

// The default compass in 1001 x 1001: centre (240, 760), inner radius 100, outer 230.
TEST_F(OverlayHitTest, CompassKeyBoxesDiagonalsAndBody) {
    profile.compasses.push_back(PcCompass{});
    // Key boxes sit at the centre and 100 pixels above, left, below and right of it. The body
    // reaches x 240 + 230 = 470 inclusive.
    expect_parts({{240, 660, kCompassKey},
                  {140, 760, kCompassKey},
                  {240, 860, kCompassKey},
                  {340, 760, kCompassKey},
                  {240, 760, kCompassKey},
                  {108, 628, kCompassDiagonal},
                  {469, 760, kCompass},
                  {470, 760, kCompass},
                  {471, 760, kNone}});
    // Keys are numbered up, left, down, right, then centre.
    EXPECT_EQ(hit(240, 660).compassKey, 0);
    EXPECT_EQ(hit(140, 760).compassKey, 1);
    EXPECT_EQ(hit(240, 860).compassKey, 2);
    EXPECT_EQ(hit(340, 760).compassKey, 3);
    EXPECT_EQ(hit(240, 760).compassKey, 4);
    EXPECT_EQ(hit(108, 628).diagonalIndex, 0);
    EXPECT_EQ(hit(356, 876).diagonalIndex, 3);
}

TEST_F(OverlayHitTest, CompassSettingsAndDeleteOnlyWhileSelected) {
    profile.compasses.push_back(PcCompass{});  // 1001 < 760 + 230 + 76: buttons above at y 454
    // Both points lie above the circle, whose top is at y 530, so nothing answers until the
    // buttons appear.
    expect_parts({{240, 467, kNone}, {240, 500, kNone}});
    options.compassSelected = true;
    // The column starts at 760 - 230 - 76 = 454. The pixel at y 484 is in the gap between
    // settings, which ends at 480, and delete, which starts at 488.
    expect_parts({{194, 454, kCompassSettings},
                  {286, 480, kCompassSettings},
                  {240, 484, kNone},
                  {194, 488, kCompassDelete},
                  {286, 514, kCompassDelete},
                  {240, 515, kNone}});
}

TEST_F(OverlayHitTest, FixedCompassStillAnswersAtItsSectorHandles) {
    PcCompass compass;
    compass.mode = 1;
    profile.compasses.push_back(compass);
    // Up sector, left edge: angle -pi/2 - 0.2356 on the outer radius lands on (186, 536).
    expect_parts({{186, 536, kCompassSectorHandle},
                  {179, 529, kCompassSectorHandle},
                  {194, 544, kCompassSectorHandle},
                  {178, 529, kNone},
                  {195, 544, kCompass}});
    EXPECT_EQ(hit(186, 536).sectorKind, 0);
    EXPECT_EQ(hit(186, 536).sectorIndex, 0);
    const CompassGeometry g = compass_geometry(compass, kSize, kSize);
    const CompassSector diag = compass_sector(compass, g, 1, 2, kSize, kSize);
    // The other handle position is taken from the layout functions instead of fixed numbers, and
    // its top left corner must already count as a hit.
    const OverlayRect h = compass_sector_handle_rect(g, diag.angle + diag.halfWidth);
    const MappingOverlayHit d = hit(h.left, h.top);
    EXPECT_EQ(d.part, kCompassSectorHandle);
    EXPECT_EQ(d.sectorKind, 1);
    EXPECT_EQ(d.sectorIndex, 2);
}

PcMenu wheel_menu() {
    PcMenu m;
    m.category = PcMenuCategory::Wheel;
    m.centreX = 500000;
    m.centreY = 300000;
    m.size = 50000;  // radius 50
    return m;
}

TEST_F(OverlayHitTest, WheelMenuCircleAndTheButtonsOfTheSelectedMenu) {
    profile.menus.push_back(wheel_menu());
    // Pixel (570, 260) lies outside the circle, where the settings button appears once the menu is
    // selected.
    expect_parts({{500, 300, kMenuCircle}, {550, 300, kMenuCircle}, {551, 300, kNone}, {570, 260, kNone}});
    options.selectedMenu = 0;
    // The buttons are to the right of the circle here, starting at 500 + 50 + 8 = 558.
    expect_parts({{558, 246, kMenuSettings},
                  {608, 276, kMenuSettings},
                  {580, 286, kMenuRebind},
                  {580, 356, kMenuDelete},
                  {580, 357, kNone}});
}

TEST_F(OverlayHitTest, ItemMenuPointsWithTheHidePointOnTop) {
    PcMenu m;
    m.category = PcMenuCategory::Items;
    m.size = 50000;
    m.centreX = 900000;  // not a target for item menus
    m.centreY = 900000;
    m.tapPoint = {300000, 300000};
    m.secondPoint = {300000, 500000};
    m.thirdPoint = {400000, 500000};
    profile.menus = {wheel_menu(), m};
    // Each point has a radius of 50. Pixel (350, 500) is exactly 50 from both the second and the
    // third point, and the third wins.
    expect_parts({{300, 300, kMenuTapPoint},
                  {300, 500, kMenuSecondPoint},
                  {400, 500, kMenuThirdPoint},
                  {350, 500, kMenuThirdPoint},
                  {900, 900, kNone}});
    EXPECT_EQ(hit(300, 300).menuIndex, 1u);
    EXPECT_EQ(hit(500, 300).menuIndex, 0u);
}

PcMacro macro_with_step(PcMacroStepKind kind) {
    PcMacro macro;
    macro.x = 500000;
    macro.y = 500000;  // tile 458..542 x 482..518
    // The id 7 differs from the step's index 0, so a hit that returned the index in place of the
    // id would fail.
    macro.firstStepId = 7;
    PcMacroStep step;
    step.id = 7;
    step.order = 1;
    step.kind = kind;
    step.x1 = 300000;
    step.y1 = 300000;
    // The end point is filled in for every kind, so a tap step also has one, and the tail test can
    // show that it is ignored.
    step.x2 = 400000;
    step.y2 = 300000;
    macro.steps.push_back(step);
    return macro;
}

TEST_F(OverlayHitTest, MacroTileAndStepMarkers) {
    const std::vector<PcMacro> macros = {macro_with_step(PcMacroStepKind::Swipe)};
    options.macros = &macros;
    // Unselected, a macro answers only at its tile and at the step's marker, of radius 20. The
    // last four points are the step's tail, range and edit handles and the bind button, which need
    // a selection.
    expect_parts({{458, 482, kMacroTile},
                  {542, 518, kMacroTile},
                  {457, 482, kNone},
                  {300, 300, kStepMarker},
                  {320, 300, kStepMarker},
                  {321, 300, kNone},
                  {400, 300, kNone},
                  {300, 255, kNone},
                  {340, 290, kNone},
                  {470, 460, kNone}});
    EXPECT_EQ(hit(300, 300).stepId, 7);
}

TEST_F(OverlayHitTest, SelectedMacroButtonsAndStepHandles) {
    const std::vector<PcMacro> macros = {macro_with_step(PcMacroStepKind::Swipe)};
    options.macros = &macros;
    options.selectedMacro = 0;
    // Points that found nothing without a selection, such as (400, 300) and (300, 255), now
    // answer. Pixel (508, 540) is in the gap between the mode button, ending at 504, and the add
    // button, starting at 512.
    expect_parts({{458, 454, kMacroBind},
                  {492, 476, kMacroBind},
                  {508, 454, kMacroDelete},
                  {454, 526, kMacroMode},
                  {504, 550, kMacroMode},
                  {512, 526, kMacroAddStep},
                  {546, 550, kMacroAddStep},
                  {508, 540, kNone},
                  {400, 300, kStepTail},
                  {340, 290, kStepEdit},
                  {300, 255, kStepRange},
                  {300, 300, kStepMarker}});
    EXPECT_EQ(hit(400, 300).stepId, 7);
    EXPECT_EQ(hit(340, 290).stepId, 7);
    EXPECT_EQ(hit(300, 255).stepId, 7);
    EXPECT_EQ(hit(458, 454).macroIndex, 0u);
}

TEST_F(OverlayHitTest, TailOfATapStepIsNotAHandle) {
    const std::vector<PcMacro> macros = {macro_with_step(PcMacroStepKind::Tap)};
    options.macros = &macros;
    options.selectedMacro = 0;
    // The same pixel is a tail handle when the step is a swipe.
    EXPECT_EQ(hit(400, 300).part, kNone);
}

TEST_F(OverlayHitTest, StepPanelButtonsInOrderAndItsBackgroundFallsThrough) {
    const std::vector<PcMacro> macros = {macro_with_step(PcMacroStepKind::Tap)};
    options.macros = &macros;
    options.selectedMacro = 0;
    options.selectedStep = 7;
    const auto rects = step_panel_layout(macros[0].steps[0], kSize, kSize);  // panel at (348, 276)
    ASSERT_EQ(rects[1], (OverlayRect{558, 284, 588, 308}));
    profile.bindings.push_back(binding_at(353000, 426000));  // under the panel's background
    // Selecting the step is not enough: the open flag is needed too.
    EXPECT_EQ(hit(558, 284).part, kNone);                    // panel closed
    options.stepPanelOpen = true;
    // Starts at 1, because rect 1 maps to the first panel part and the following rects to
    // consecutive part values. The layout order and the part numbers must therefore stay in step.
    for (int i = 1; i < kStepPanelRectCount; ++i) {
        const OverlayRect& r = rects[static_cast<size_t>(i)];
        const MappingOverlayHit h = hit(r.right, r.bottom);
        EXPECT_EQ(h.part, kStepPanelFirst + i - 1) << "rect " << i;
        EXPECT_EQ(h.stepId, 7);
        EXPECT_EQ(h.macroIndex, 0u);
    }
    // The point is inside the open panel but on none of its buttons, so the binding beneath it
    // answers.
    EXPECT_EQ(hit(353, 426).part, kBinding);
}

TEST_F(OverlayHitTest, StepPanelNeedsAStepWithTheSelectedId) {
    const std::vector<PcMacro> macros = {macro_with_step(PcMacroStepKind::Tap)};
    options.macros = &macros;
    options.selectedMacro = 0;
    // No step has id 8, so the open flag alone shows no panel.
    options.selectedStep = 8;
    options.stepPanelOpen = true;
    EXPECT_EQ(hit(558, 284).part, kNone);
    // An index past the single macro must give no hit, even though step 7 exists in macro 0.
    options.selectedMacro = 3;
    options.selectedStep = 7;
    EXPECT_EQ(hit(558, 284).part, kNone);
}

TEST_F(OverlayHitTest, MacroSelectionAndPanelComeFromTheOverlayMacroView) {
    const std::vector<PcMacro> macros = {macro_with_step(PcMacroStepKind::Tap)};
    // The options hold no macro list here, so the list, both selections and the open flag come
    // from the view.
    set_overlay_macro_view(&macros, 0, 7, true);
    EXPECT_EQ(hit(558, 284).part, kStepPanelFirst);
    EXPECT_EQ(hit(458, 454).part, kMacroBind);
    const std::vector<PcMacro> none;
    // An empty list still counts as the options' own list, so the view's macro is no longer found
    // at its tile.
    options.macros = &none;  // the options' own list wins over the view's
    EXPECT_EQ(hit(458, 482).part, kNone);
}

TEST_F(OverlayHitTest, OverlapPriorityMacrosMenusCompassLockBindings) {
    // Everything stacked on one point: each layer removed in turn uncovers the next.
    PcCompass compass;
    // Centred on the macro tiles and the menu, so that (500, 500) is also the compass's centre
    // key.
    compass.centreX = 500000;
    compass.centreY = 500000;
    PcMenu menu = wheel_menu();
    menu.centreY = 500000;
    std::vector<PcMacro> macros = {macro_with_step(PcMacroStepKind::Tap), macro_with_step(PcMacroStepKind::Tap)};
    profile.bindings = {binding_at(433000, 347000)};
    profile.locks = {lock_at_centre(529000, 365000)};  // settings button 433..491 x 347..377
    // The options keep a pointer, so clearing the vector below removes the macros from the hit
    // test too.
    options.macros = &macros;
    EXPECT_EQ(hit(500, 500).part, kMacroTile);
    // Both macros have the same tile, and the one with the higher index wins.
    EXPECT_EQ(hit(500, 500).macroIndex, 1u);
    macros.clear();
    profile.menus = {menu};
    profile.compasses = {compass};
    EXPECT_EQ(hit(500, 500).part, kMenuCircle);
    profile.menus.clear();
    EXPECT_EQ(hit(500, 500).part, kCompassKey);
    // The probe moves because (500, 500) is on neither the lock button nor the binding. Pixel
    // (440, 352) is about 160 from the compass centre, inside the lock button, and about 9 from
    // the binding's centre.
    EXPECT_EQ(hit(440, 352).part, kCompass);
    profile.compasses.clear();
    EXPECT_EQ(hit(440, 352).part, kLockSettings);
    profile.locks.clear();
    EXPECT_EQ(hit(440, 352).part, kBinding);
}

TEST_F(OverlayHitTest, PortraitAndLandscapeViewsPlaceTheSameBindingDifferently) {
    profile.bindings.push_back(binding_at(250000, 500000));
    // 1280 x 720: (320, 360), radius 29; 720 x 1280: (180, 640).
    EXPECT_EQ(hit_test_mapping_overlay(1280, 720, profile, options, 320 + 29, 360).part, kBinding);
    // The radius follows the 720 side: 0.04 × 720 = 28.8, rounded to 29. Scaled by the width it
    // would be about 51, and this pixel would hit.
    EXPECT_EQ(hit_test_mapping_overlay(1280, 720, profile, options, 320 + 30, 360).part, kNone);
    EXPECT_EQ(hit_test_mapping_overlay(720, 1280, profile, options, 180, 640).part, kBinding);
    // The landscape position is far from the binding in portrait, so the hit test must use the
    // size it is given on each call.
    EXPECT_EQ(hit_test_mapping_overlay(720, 1280, profile, options, 320, 360).part, kNone);
}

}  // namespace
