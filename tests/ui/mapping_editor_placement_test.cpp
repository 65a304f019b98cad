// Edit mode, tools, placement of each element kind with its defaults, and touch-slot allocation.
#include <functional>

#include <gtest/gtest.h>

#include "mapping/profile/slot_files.h"
#include "tests/ui/editor_test_host.h"
#include "ui/editor/element_rules.h"

namespace {

// Places each kind of element through the editor's tools and checks the defaults it gets, how it
// is kept inside the window, and what a cancel, a refusal or a full mapping leaves behind. A test
// arms a tool, queues the result of the key capture dialog on the host and then clicks; the click
// runs the dialog to its end, so the result must be queued first, and an empty queue counts as a
// cancel. Key bindings enter the profile before the dialog and are filled in or removed
// afterwards, so some tests change the profile while the dialog is up.
class Placement : public ::testing::Test {
protected:
    EditorRig rig;
    EditorTestHost& host = rig.host;
    PcMappingEditor& editor = rig.editor;
};

TEST_F(Placement, EditModeOffClearsSelectionToolAndDrags) {
    editor.set_edit_mode(true);
    EXPECT_TRUE(editor.edit_mode());
    editor.arm_key_tool();
    host.captures.push_back(keys_capture({70}, u"F"));
    rig.place(500, 500);
    // Armed after the placement because placing disarms the tool; this way a selection and an
    // armed tool exist together when edit mode goes off.
    editor.arm_compass_tool();
    ASSERT_EQ(editor.armed_tool(), PcMappingEditor::kToolCompass);
    editor.set_edit_mode(false);
    EXPECT_FALSE(editor.edit_mode());
    EXPECT_EQ(editor.armed_tool(), 0);
    EXPECT_EQ(editor.selected_binding(), -1);
    EXPECT_EQ(editor.selected_menu(), -1);
    EXPECT_FALSE(editor.compass_selected());
    EXPECT_EQ(editor.selected_macro(), -1);
    EXPECT_EQ(editor.selected_step(), 0);
    // Switching to the state it is already in does nothing.
    const int refreshes = host.overlayRefreshes;
    editor.set_edit_mode(false);
    EXPECT_EQ(host.overlayRefreshes, refreshes);
}

// Nothing turns edit mode on beforehand, so arming has to do it; the mouse and placement code
// depend on it.
TEST_F(Placement, ArmingAToolTurnsEditModeOn) {
    editor.arm_lock_tool();
    EXPECT_TRUE(editor.edit_mode());
    EXPECT_EQ(editor.armed_tool(), PcMappingEditor::kToolLock);
}

TEST_F(Placement, MenuToolFollowsTheCategory) {
    // Pairs of category and expected tool. Categories 3, 5 and 6 share tool 5, 4 has tool 6, and
    // the others tried here, 0, 1 and 9 included, end at tool 4.
    const std::pair<int, int32_t> table[] = {{2, 4}, {3, 5}, {5, 5}, {6, 5}, {4, 6}, {1, 4}, {0, 4}, {9, 4}};
    for (const auto& [category, tool] : table) {
        editor.arm_menu_tool(static_cast<PcMenuCategory>(category));
        EXPECT_EQ(editor.armed_tool(), tool) << "category " << category;
    }
}

TEST_F(Placement, ClickWithoutAToolGoesOnToTheOtherHandlers) {
    editor.set_edit_mode(true);
    // False leaves the click to the other handlers, and nothing is installed in the profile.
    EXPECT_FALSE(rig.place(100, 100));
    EXPECT_EQ(host.installs, 0);
}

TEST_F(Placement, ClickWithoutAWindowDisarmsAndReportsTheFailure) {
    editor.arm_key_tool();
    // Without an area a pixel cannot be turned into millionths. The click still counts as handled,
    // and the tool is disarmed before any dialog opens.
    host.area.reset();
    EXPECT_TRUE(rig.place(100, 100));
    EXPECT_EQ(editor.armed_tool(), 0);
    EXPECT_EQ(host.installs, 0);
    EXPECT_EQ(host.captureDialogs, 0);
}

// Follows a binding through both stages: the placeholder that goes live before the dialog, then
// the finished binding made from it and the captured keys.
TEST_F(Placement, KeyBindingGetsItsDefaultsAndTheCapturedKeys) {
    editor.arm_key_tool();
    host.captures.push_back(keys_capture({17, 70}, u"Ctrl+F"));
    EXPECT_TRUE(rig.place(400, 600));

    // While the dialog was up the placeholder binding was already live and drawn.
    ASSERT_EQ(host.profileDuringCapture.size(), 1u);
    ASSERT_EQ(host.profileDuringCapture[0].bindings.size(), 1u);
    const PcKeyBinding& pending = host.profileDuringCapture[0].bindings[0];
    // The placeholder has no action yet; Hold comes with the captured keys.
    EXPECT_EQ(pending.action, PcBindingAction::None);
    EXPECT_EQ(pending.label, kPcUnboundLabel);
    EXPECT_EQ(host.renders, 1);

    ASSERT_EQ(host.profile.bindings.size(), 1u);
    const PcKeyBinding& b = host.profile.bindings[0];
    EXPECT_EQ(b.name, "key_1");
    EXPECT_EQ(b.triggerKind, PcTriggerKind::Keyboard);
    // Without a mouse button the first captured key becomes the primary code, here 17 of 17 and
    // 70, and the list keeps both.
    EXPECT_EQ(b.primaryCode, 17);
    EXPECT_EQ(b.keys, (PcKeyList{17, 70}));
    EXPECT_EQ(b.label, u"Ctrl+F");
    EXPECT_EQ(b.action, PcBindingAction::Hold);
    EXPECT_EQ(b.slot, 3);
    EXPECT_EQ(b.x, 400000);
    EXPECT_EQ(b.y, 600000);
    EXPECT_EQ(b.deviceKey, 0);
    EXPECT_TRUE(b.consumeInput);
    EXPECT_EQ(b.size, 30000);
    EXPECT_EQ(b.holdEffect, 1);
    EXPECT_EQ(b.specialAction, PcKeySpecialAction::None);
    EXPECT_EQ(b.rangeA, 3200);
    EXPECT_EQ(b.rangeB, 1800);
    EXPECT_EQ(b.moveTiming, 16);
    EXPECT_EQ(editor.selected_binding(), 0);
    EXPECT_EQ(editor.armed_tool(), 0);
    EXPECT_TRUE(host.enabled);
}

TEST_F(Placement, KeyBindingCapturedWithAMouseButtonBecomesAMouseTrigger) {
    editor.arm_key_tool();
    host.captures.push_back(keys_capture({160}, u"Shift+右键", 2));
    rig.place(500, 500);
    const PcKeyBinding& b = host.profile.bindings.at(0);
    EXPECT_EQ(b.triggerKind, PcTriggerKind::Mouse);
    // A captured button takes the place of the first key as the primary code; key 160 stays in the
    // list.
    EXPECT_EQ(b.primaryCode, 2);
    EXPECT_EQ(b.keys, (PcKeyList{160}));
}

TEST_F(Placement, KeyBindingAtTheEdgeIsMovedInByItsSize) {
    editor.arm_key_tool();
    host.captures.push_back(keys_capture({70}, u"F"));
    // Pixel 0 and pixel 1000 are the two edges, 0 and 1000000. The size of 30000 brings them in to
    // 30000 and 970000.
    rig.place(0, 1000);
    EXPECT_EQ(host.profile.bindings.at(0).x, 30000);
    EXPECT_EQ(host.profile.bindings.at(0).y, 970000);
}

TEST_F(Placement, CancelledCaptureLeavesTheProfileAsBefore) {
    PcKeyBinding existing;
    existing.name = "jump";
    existing.slot = 7;
    host.profile.bindings.push_back(existing);
    // The whole profile is compared, so neither the removed placeholder nor any change to the
    // existing binding may remain.
    const PcMappingProfile before = host.profile;
    editor.arm_key_tool();
    host.captures.push_back(std::nullopt);
    rig.place(300, 300);
    EXPECT_EQ(host.profile, before);
    EXPECT_EQ(editor.selected_binding(), -1);
    EXPECT_EQ(editor.armed_tool(), 0);
}

TEST_F(Placement, CancelOnAnEmptyProfileDoesNotEnableMappingAgain) {
    editor.arm_key_tool();
    rig.place(300, 300);
    EXPECT_TRUE(host.profile.is_empty());
    // Placing commits the placeholder and enables mapping once. Removing it leaves an empty
    // profile, which is not enabled again.
    EXPECT_EQ(host.enableCalls, 1) << "only the placeholder's commit enables mapping";

    PcKeyBinding keep;
    keep.name = "keep";
    host.profile.bindings.push_back(keep);
    editor.arm_key_tool();
    rig.place(300, 300);
    // The second round adds two calls to the one before: the placeholder's commit and the commit
    // of its removal, which this time leaves the "keep" binding.
    EXPECT_EQ(host.enableCalls, 3) << "a profile that is not empty is enabled after the removal";
}

TEST_F(Placement, CancelDoesNotRemoveABindingThatReplacedThePlaceholder) {
    editor.arm_key_tool();
    host.captures.push_back(std::nullopt);
    // A slot load while the dialog runs puts another binding at the placeholder's index.
    host.duringCapture = [this] {
        PcMappingProfile loaded;
        PcKeyBinding b;
        b.name = "loaded";
        loaded.bindings.push_back(b);
        host.profile = loaded;
    };
    rig.place(300, 300);
    ASSERT_EQ(host.profile.bindings.size(), 1u);
    // The cancel has to check that index 0 still holds its own placeholder; removing by index
    // alone would delete the loaded binding.
    EXPECT_EQ(host.profile.bindings[0].name, "loaded");
}

TEST_F(Placement, CaptureAfterTheBindingVanishedChangesNothing) {
    editor.arm_key_tool();
    host.captures.push_back(keys_capture({70}, u"F"));
    // The profile is emptied while the dialog is up, so the placeholder's index is past the end
    // when the keys arrive. The index has to be checked again before they are written.
    host.duringCapture = [this] { host.profile = PcMappingProfile{}; };
    rig.place(300, 300);
    EXPECT_TRUE(host.profile.bindings.empty());
    EXPECT_EQ(editor.armed_tool(), 0);
}

// Ten slots are handed out in turn: 3 to 8 and 12 to 15. Slots 2 and 9 belong to view locks and 10
// and 11 to menus, as their defaults below show.
TEST_F(Placement, SlotsRotateSkippingTheReservedOnes) {
    std::vector<int32_t> got;
    for (int i = 0; i < 14; ++i) {
        const int32_t s = editor.allocate_touch_slot();
        got.push_back(s);
        PcKeyBinding b;
        b.slot = s;
        // Allocating does not reserve a slot by itself; a slot counts as used once an element
        // holds it.
        host.profile.bindings.push_back(b);
        // After ten calls the slots are all taken. Without the clear the next calls would meet a
        // full table and give 3 again and again, which would hide that the turn goes on to 4, 5
        // and 6.
        if (got.size() == 10) host.profile.bindings.clear();  // every slot free again
    }
    EXPECT_EQ(got, (std::vector<int32_t>{3, 4, 5, 6, 7, 8, 12, 13, 14, 15, 3, 4, 5, 6}));
}

TEST_F(Placement, ThreeBindingsPlacedInARowGetSlots3To5) {
    for (int i = 0; i < 3; ++i) {
        editor.arm_key_tool();
        // Queued anew in each round, since a dialog uses up one result.
        host.captures.push_back(keys_capture({65 + i}, u"k"));
        rig.place(200 + i * 100, 500);
    }
    ASSERT_EQ(host.profile.bindings.size(), 3u);
    EXPECT_EQ(host.profile.bindings[0].slot, 3);
    EXPECT_EQ(host.profile.bindings[1].slot, 4);
    EXPECT_EQ(host.profile.bindings[2].slot, 5);
    EXPECT_EQ(host.profile.bindings[2].name, "key_3");
}

TEST_F(Placement, SlotsUsedByMacrosAreSkippedAndAFullTableGives3) {
    PcMacro m;
    m.slot = 3;
    rig.macros.push_back(m);
    // The macro holds 3, so the first free slot is 4. Macros live outside the profile, which is
    // why the allocation has to look at both.
    EXPECT_EQ(editor.allocate_touch_slot(), 4);
    for (int32_t s : {4, 5, 6, 7, 8, 12, 13, 14, 15}) {
        PcKeyBinding b;
        b.slot = s;
        host.profile.bindings.push_back(b);
    }
    // Nine bindings and the macro now hold all ten slots. The fallback is 3, which the macro
    // already has, so two elements then share it.
    EXPECT_EQ(editor.allocate_touch_slot(), 3);
}

// Places two locks in a row at the same spot; the second takes the first one's place, so one lock
// remains.
TEST_F(Placement, ViewLockGetsItsDefaultsAndReplacesTheFirst) {
    for (int round = 0; round < 2; ++round) {
        editor.arm_lock_tool();
        // The capture has no keys, just button 2, and the lock stores that button in its key list
        // as {2}. A key binding would make it the primary code instead.
        host.captures.push_back(keys_capture({}, u"右键", 2));
        EXPECT_TRUE(rig.place(600, 500));
    }
    ASSERT_EQ(host.profile.locks.size(), 1u);
    const PcViewLock& l = host.profile.locks[0];
    // The number counts the lock being replaced, so the second one is lock_2 although a single
    // lock is left.
    EXPECT_EQ(l.name, "lock_2");
    EXPECT_EQ(l.keys, (PcKeyList{2}));
    EXPECT_EQ(l.label, u"右键");
    EXPECT_EQ(l.centreX, 600000);
    EXPECT_EQ(l.centreY, 500000);
    // The region reaches 190000 to either side of the centre and 300000 up and down: 600000 -
    // 190000 is 410000, and 500000 - 300000 is 200000.
    EXPECT_EQ(l.left, 410000);
    EXPECT_EQ(l.right, 790000);
    EXPECT_EQ(l.top, 200000);
    EXPECT_EQ(l.bottom, 800000);
    EXPECT_DOUBLE_EQ(l.sensitivityX, 0.5);
    EXPECT_DOUBLE_EQ(l.sensitivityY, 0.5);
    EXPECT_EQ(l.repressDelayMs, 5);
    EXPECT_EQ(l.primarySlot, 2);
    EXPECT_EQ(l.auxSlot, 9);
    EXPECT_EQ(l.slotMode, PcLockSlotMode::DualSequence);
    EXPECT_EQ(editor.armed_tool(), 0);
}

TEST_F(Placement, RefusedViewLockCaptureAddsNothing) {
    editor.arm_lock_tool();
    // Button 6 is not accepted for a view lock.
    host.captures.push_back(keys_capture({}, u"滚轮", 6));
    rig.place(600, 500);
    EXPECT_TRUE(host.profile.locks.empty());
    // A lock is not put into the profile before its keys are known, unlike a key binding, so a
    // refusal has nothing to remove and installs nothing.
    EXPECT_EQ(host.installs, 0);
    EXPECT_EQ(editor.armed_tool(), 0);
    EXPECT_FALSE(host.status.empty());
}

TEST_F(Placement, CompassStartsWithWasdAndShiftAndReplacesTheFirst) {
    editor.arm_compass_tool();
    rig.place(100, 100);
    editor.arm_compass_tool();
    EXPECT_TRUE(rig.place(500, 500));
    // The keys are preset, so neither placement opens the capture dialog.
    EXPECT_EQ(host.captureDialogs, 0);
    ASSERT_EQ(host.profile.compasses.size(), 1u);
    const PcCompass& c = host.profile.compasses[0];
    EXPECT_EQ(c.name, "compass_2");
    EXPECT_EQ(c.mode, 2);
    EXPECT_EQ(c.centreX, 500000);
    EXPECT_EQ(c.centreY, 500000);
    // These are Windows virtual-key codes: 87, 65, 83 and 68 are W, A, S and D, and 160 is the
    // left Shift key.
    EXPECT_EQ(c.groups[PcCompass::Up].keys, (PcKeyList{87}));
    EXPECT_EQ(c.groups[PcCompass::Left].keys, (PcKeyList{65}));
    EXPECT_EQ(c.groups[PcCompass::Down].keys, (PcKeyList{83}));
    EXPECT_EQ(c.groups[PcCompass::Right].keys, (PcKeyList{68}));
    EXPECT_EQ(c.groups[PcCompass::Modifier].keys, (PcKeyList{160}));
    for (const PcCompassGroup& g : c.groups) EXPECT_FALSE(g.label.empty());
    PcCompass expected = c;
    // Works the diagonals out again on a copy and compares, so the test holds for any radius and
    // fails if placing skips this step or changes the compass afterwards.
    place_diagonals(expected);
    EXPECT_EQ(c.diagonalPoints, expected.diagonalPoints);
    EXPECT_TRUE(editor.compass_selected());
    EXPECT_EQ(editor.armed_tool(), 0);
}

TEST_F(Placement, CompassPlacedInACornerIsMovedInsideTheWindow) {
    editor.arm_compass_tool();
    // A centre in the very corner would put most of the ring outside the window.
    rig.place(0, 0);
    const PcCompass& c = host.profile.compasses.at(0);
    // Outer radius 230000 -> 230 pixels of a 1001-pixel client -> 230000 millionths.
    EXPECT_EQ(c.centreX, 230000);
    EXPECT_EQ(c.centreY, 230000);
}

// What differs between the menu categories; the values they share are checked directly in the
// test.
struct MenuCase {
    PcMenuCategory category;
    int32_t mode, cursorMode, slot;
};

class MenuPlacement : public ::testing::TestWithParam<MenuCase> {};

// Checks the defaults shared by all menus, then the points and the region, which depend on whether
// the menu is a wheel.
TEST_P(MenuPlacement, GetsTheDefaultsOfItsCategory) {
    EditorRig rig;
    const MenuCase c = GetParam();
    rig.editor.arm_menu_tool(c.category);
    rig.host.captures.push_back(keys_capture({9}, u"Tab"));
    EXPECT_TRUE(rig.place(400, 300));
    ASSERT_EQ(rig.host.profile.menus.size(), 1u);
    const PcMenu& m = rig.host.profile.menus[0];
    EXPECT_EQ(m.name, "menu1");
    EXPECT_TRUE(m.enabled);
    EXPECT_EQ(m.category, c.category);
    EXPECT_EQ(m.mode, c.mode);
    EXPECT_EQ(m.cursorMode, c.cursorMode);
    EXPECT_EQ(m.slot, c.slot);
    EXPECT_EQ(m.passThroughA, 4);
    EXPECT_EQ(m.passThroughB, 4);
    EXPECT_EQ(m.keys, (PcKeyList{9}));
    EXPECT_EQ(m.label, u"Tab");
    EXPECT_EQ(m.centreX, 400000);
    EXPECT_EQ(m.centreY, 300000);
    EXPECT_EQ(m.tapPoint, (PcPoint{400000, 300000}));
    EXPECT_EQ(m.size, 50000);
    EXPECT_EQ(m.spokeCount, 6);
    EXPECT_TRUE(m.menuFlag);
    EXPECT_FALSE(m.wheelScroll);
    EXPECT_FALSE(m.wheelReverse);
    EXPECT_EQ(m.wheelSpeed, 5);
    EXPECT_EQ(m.wheelMaxDistance, 200);
    EXPECT_EQ(m.wheelStep, 20);
    EXPECT_DOUBLE_EQ(m.mouseFactorX, 0.5);
    EXPECT_DOUBLE_EQ(m.mouseFactorY, 0.5);
    EXPECT_EQ(m.holdDurationMs, 1600);
    if (c.category == PcMenuCategory::Wheel) {
        // A wheel menu starts with its three points on the centre and a region of 50000 around it,
        // so 400000 gives 350000 to 450000.
        EXPECT_EQ(m.secondPoint, (PcPoint{400000, 300000}));
        EXPECT_EQ(m.thirdPoint, (PcPoint{400000, 300000}));
        EXPECT_EQ(m.left, 350000);
        EXPECT_EQ(m.top, 250000);
        EXPECT_EQ(m.right, 450000);
        EXPECT_EQ(m.bottom, 350000);
    } else {
        // Other menus get their points in a row to the right, at 125000 and 250000 from the
        // centre, and a region over the full width.
        EXPECT_EQ(m.secondPoint, (PcPoint{525000, 300000}));
        EXPECT_EQ(m.thirdPoint, (PcPoint{650000, 300000}));
        EXPECT_EQ(m.left, 0);
        EXPECT_EQ(m.right, 1000000);
    }
    EXPECT_EQ(rig.editor.selected_menu(), 0);
    EXPECT_EQ(rig.editor.armed_tool(), 0);
    // Compares with at least one, because a placement may reset the menu state more than once.
    EXPECT_GE(rig.host.menuResets, 1);
}

// The wheel menu uses slot 10 and the other two share slot 11, outside the slots handed out to
// bindings.
INSTANTIATE_TEST_SUITE_P(Table, MenuPlacement,
                         ::testing::Values(MenuCase{PcMenuCategory::Wheel, 1, 1, 10},
                                           MenuCase{PcMenuCategory::Items, 4, 2, 11},
                                           MenuCase{PcMenuCategory::Backpack, 5, 2, 11}));

TEST_F(Placement, ItemMenuNearTheRightEdgePutsItsPointsToTheLeft) {
    editor.arm_menu_tool(PcMenuCategory::Items);
    host.captures.push_back(keys_capture({9}, u"Tab"));
    // To the right the points would be at 1025000 and 1150000, beyond the edge, so they go to the
    // left: 900000 - 125000 is 775000 and 900000 - 250000 is 650000.
    rig.place(900, 500);
    const PcMenu& m = host.profile.menus.at(0);
    EXPECT_EQ(m.secondPoint.x, 775000);
    EXPECT_EQ(m.thirdPoint.x, 650000);
}

TEST_F(Placement, MenuCentreKeepsItsSizeFromTheEdges) {
    editor.arm_menu_tool(PcMenuCategory::Wheel);
    host.captures.push_back(keys_capture({9}, u"Tab"));
    // The top right corner: the size of 50000 limits x from 1000000 to 950000 and y from 0 to
    // 50000.
    rig.place(1000, 0);
    const PcMenu& m = host.profile.menus.at(0);
    EXPECT_EQ(m.centreX, 950000);
    EXPECT_EQ(m.centreY, 50000);
}

TEST_F(Placement, MenuNumbersReuseTheSmallestFreeOne) {
    for (int i = 0; i < 2; ++i) {
        editor.arm_menu_tool(PcMenuCategory::Wheel);
        host.captures.push_back(keys_capture({49 + i}, u"k"));
        rig.place(500, 500);
    }
    ASSERT_EQ(host.profile.menus.size(), 2u);
    EXPECT_EQ(host.profile.menus[0].name, "menu1");
    EXPECT_EQ(host.profile.menus[1].name, "menu2");
    // Leaves menu2 alone. A number taken from the count would give menu2 a second time; taking the
    // smallest free one gives menu1.
    editor.delete_menu(0);
    editor.arm_menu_tool(PcMenuCategory::Backpack);
    host.captures.push_back(keys_capture({66}, u"B"));
    rig.place(500, 500);
    EXPECT_EQ(host.profile.menus.back().name, "menu1");
}

TEST_F(Placement, MouseCaptureForANewMenuRemovesItAgain) {
    editor.arm_menu_tool(PcMenuCategory::Items);
    // A menu cannot be opened by a mouse button, so this result is refused and ends like a cancel:
    // no menu, no selection, no armed tool.
    host.captures.push_back(keys_capture({}, u"右键", 2));
    rig.place(500, 500);
    EXPECT_TRUE(host.profile.menus.empty());
    EXPECT_EQ(editor.selected_menu(), -1);
    EXPECT_EQ(editor.armed_tool(), 0);
}

}  // namespace

namespace {

// A mapping at the most elements a slot load takes: no tool adds one more (each says why), and
// what replaces an element still works; one element fewer and each tool adds again.
TEST_F(Placement, NoToolAddsAnElementBeyondWhatASlotLoadTakes) {
    const struct {
        const char* tool;
        // How many elements one use adds. A new macro counts as two, the macro itself and its
        // first step, because steps count towards the limit as well.
        std::size_t adds;
        std::function<void(EditorRig&)> use;
    } tools[] = {
        {"key", 1,
         [](EditorRig& r) {
             r.editor.arm_key_tool();
             r.host.captures.push_back(keys_capture({70}, u"F"));
             r.place(400, 600);
         }},
        {"wheel menu", 1,
         [](EditorRig& r) {
             r.editor.arm_menu_tool(PcMenuCategory::Wheel);
             r.host.captures.push_back(keys_capture({81}, u"Q"));
             r.place(400, 600);
         }},
        {"view lock", 1,
         [](EditorRig& r) {
             r.editor.arm_lock_tool();
             r.host.captures.push_back(keys_capture({}, u"右键", 2));
             r.place(600, 500);
         }},
        {"compass", 1,
         [](EditorRig& r) {
             r.editor.arm_compass_tool();
             r.place(300, 700);
         }},
        {"macro", 2, [](EditorRig& r) { r.editor.create_macro_at_centre(); }},
        {"macro step", 1, [](EditorRig& r) { r.editor.add_macro_step(0, 0, true); }},
    };
    for (const auto& t : tools) {
        // The full round must refuse, the other must fill the mapping exactly to its limit.
        for (const bool full : {true, false}) {
            EditorRig r;
            r.editing();
            // A macro with one step is there from the start, so the "macro step" tool has
            // something to add to.
            PcMacro m;
            m.name = "macro_1";
            PcMacroStep st;
            st.id = st.order = 1;
            m.steps = {st};
            r.macros = {m};
            // The list was replaced directly, so the editor has to be told before a tool uses it.
            r.editor.on_macros_replaced();
            // Full means one place too few, not zero: a macro needs two and finds one. It must
            // then add nothing at all rather than a macro without its step.
            const std::size_t room = full ? t.adds - 1 : t.adds;
            // Fills up with empty bindings. The count of an empty profile with the macros is what
            // is already there, so the total comes to the limit less the room.
            r.host.profile.bindings.resize(kMaxSlotElements - slot_element_count({}, r.macros) - room);
            const std::size_t before = slot_element_count(r.host.profile, r.macros);
            t.use(r);
            const std::size_t after = slot_element_count(r.host.profile, r.macros);
            if (full) {
                EXPECT_EQ(after, before) << t.tool;
                EXPECT_EQ(r.host.status, slot_elements_full_status()) << t.tool;
                // A refusal disarms the tool too, so the next click does not try again.
                EXPECT_EQ(r.editor.armed_tool(), 0) << t.tool;
            } else {
                EXPECT_EQ(after, before + t.adds) << t.tool;
                EXPECT_EQ(after, kMaxSlotElements) << t.tool;
            }
        }
    }
    // A view lock or a compass that replaces the one there adds nothing, so it is still placed.
    EditorRig r;
    r.editing();
    r.host.profile.locks.resize(1);
    r.host.profile.compasses.resize(1);
    // One lock, one compass and the limit less two bindings make exactly a full mapping.
    r.host.profile.bindings.resize(kMaxSlotElements - 2);
    r.editor.arm_compass_tool();
    r.place(300, 700);
    EXPECT_EQ(r.host.profile.compasses.front().name, "compass_2");
    r.editor.arm_lock_tool();
    r.host.captures.push_back(keys_capture({}, u"右键", 2));
    r.place(600, 500);
    EXPECT_EQ(r.host.profile.locks.front().name, "lock_2");
    // Still exactly at the limit, so both elements were exchanged and not added.
    EXPECT_EQ(slot_element_count(r.host.profile, r.macros), kMaxSlotElements);
}

}  // namespace
