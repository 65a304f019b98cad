// The editor's mouse handler: who it ignores, selection, drags of bindings and menus, and the
// binding and menu operations with their dialog results.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "tests/ui/editor_test_host.h"

namespace {

// Drives the editor's mouse handler with made-up presses, moves and releases, then checks the
// profile, the selection, the mouse capture and what the dialogs were given. A test first tells
// the rig what the hit test will answer, a part code plus an index, and then sends messages; that
// answer, not the pixel position, decides what a press does. Positions are pixels that become
// millionths of the client, so pixel 500 is 500000. Dialog results are queued before the press
// that opens the dialog, because the press runs it to its end. The fixtures start in edit mode
// with one binding, and the menu tests add one menu.
PcKeyBinding binding_at(int32_t x, int32_t y, const char* name = "b") {
    PcKeyBinding b;
    b.name = name;
    b.x = x;
    b.y = y;
    b.action = PcBindingAction::Hold;
    b.slot = 3;
    // The size stays at the type's default; the limits of 970000 and 30000 in the edge test rest
    // on that being 30000.
    return b;
}

// Builds an item menu with its tap point on the centre and the other two points 125000 and 250000
// to the right, the same spacing that placing one gives. The size and the region keep the type's
// defaults.
PcMenu item_menu(int32_t x, int32_t y) {
    PcMenu m;
    m.name = "menu1";
    m.category = PcMenuCategory::Items;
    m.centreX = x;
    m.centreY = y;
    m.tapPoint = {x, y};
    m.secondPoint = {x + 125000, y};
    m.thirdPoint = {x + 250000, y};
    return m;
}

// Starts with one binding in the middle of the client and edit mode on. Index 0 in these tests is
// this binding.
class EditorMouse : public ::testing::Test {
protected:
    EditorMouse() {
        host.profile.bindings.push_back(binding_at(500000, 500000));
        rig.editing();
    }
    // Sets the next hit-test answer to a part of a binding. As the tests use them, part 1 starts a
    // drag, 2 opens the options, 3 rebinds and 4 deletes.
    void hit_binding(int32_t part, int32_t index) {
        rig.hit(part);
        rig.nextHit.bindingIndex = index;
    }
    // The same for menus: part 16 drags the whole menu, 17, 18 and 19 its tap, second and third
    // point, 20 rebinds, 21 deletes and 22 opens the options.
    void hit_menu(int32_t part, int32_t index) {
        rig.hit(part);
        rig.nextHit.menuIndex = index;
    }

    // Must stay above the two references: members are initialised in the order they are declared,
    // and both references bind to parts of the rig.
    EditorRig rig;
    EditorTestHost& host = rig.host;
    PcMappingEditor& editor = rig.editor;
};

// One condition under which the editor ignores the mouse. The text also becomes part of the test's
// name, so it has to be unique within a table.
struct GuardCase {
    const char* what;
    // A plain function pointer, so the lambdas in the tables cannot capture anything; they get the
    // rig as their argument.
    void (*apply)(EditorRig&);
};

class EditorMouseGuard : public ::testing::TestWithParam<GuardCase> {};

// Takes the rig through a whole press, move and release under one guard. False from each call
// means the message goes on to the other handlers.
TEST_P(EditorMouseGuard, IgnoresEveryMessage) {
    EditorRig rig;
    rig.host.profile.bindings.push_back(binding_at(500000, 500000));
    rig.editing();
    // Applied after editing(), which turns edit mode on and would otherwise undo the "edit mode
    // off" case.
    GetParam().apply(rig);
    // Part 1 would start a binding drag, so a press that does nothing is due to the guard and not
    // to an empty hit test.
    rig.hit(1);
    EXPECT_FALSE(rig.press(500, 500));
    EXPECT_FALSE(rig.move(600, 600));
    EXPECT_FALSE(rig.release(600, 600));
    // The guards come before the hit test, which is not even asked.
    EXPECT_TRUE(rig.queries.empty());
    EXPECT_EQ(rig.editor.selected_binding(), -1);
}

INSTANTIATE_TEST_SUITE_P(Table, EditorMouseGuard,
                         ::testing::Values(GuardCase{"edit mode off",
                                                     [](EditorRig& r) { r.editor.set_edit_mode(false); }},
                                           GuardCase{"tool armed", [](EditorRig& r) { r.editor.arm_key_tool(); }},
                                           GuardCase{"view lock engaged", [](EditorRig& r) { r.host.engaged = true; }},
                                           GuardCase{"mapping disabled", [](EditorRig& r) { r.host.enabled = false; }},
                                           GuardCase{"overlay hidden", [](EditorRig& r) { r.host.uiHidden = true; }}),
                         [](const ::testing::TestParamInfo<GuardCase>& p) {
                             std::string n = p.param.what;
                             // GoogleTest accepts only letters, digits and underscores in
                             // parameter names, so "edit mode off" becomes "edit_mode_off".
                             for (char& c : n) c = c == ' ' ? '_' : c;
                             return n;
                         });

// A guard that comes up during a drag (the view lock engages, mapping is switched off, the
// toolbar hides the overlay or arms a tool) does not keep focus loss, a cancelled mode or the
// button's release from ending the drag: the capture is released and a later move, with no
// button held, moves nothing.
class DragEndsUnderGuard : public ::testing::TestWithParam<std::tuple<GuardCase, unsigned>> {};

// Runs the sequence twice, for a binding drag and then for a view lock's region drag, because the
// two have separate handlers that both have to end their drag under a guard.
TEST_P(DragEndsUnderGuard, FocusLossCancelModeAndTheReleaseEndEveryDrag) {
    const GuardCase& guard = std::get<0>(GetParam());
    const unsigned message = std::get<1>(GetParam());

    EditorRig rig;
    rig.host.profile.bindings.push_back(binding_at(500000, 500000));
    rig.editing();
    rig.hit(1);
    ASSERT_TRUE(rig.press(500, 500));
    ASSERT_TRUE(rig.host.captured);
    // The main window leaves the capture to a drag while it is on.
    EXPECT_TRUE(rig.editor.mouse_drag_active());
    // The guard has to come after the press; had it come first, the press would have been ignored
    // and there would be no drag to end.
    guard.apply(rig);
    // The message carries the point 0,0, yet the binding is expected at 500000 further down: a
    // release under a guard ends the drag without using its position. It returns false although it
    // did something, so other handlers see it too.
    EXPECT_FALSE(rig.editor.handle_editor_mouse(message, 0, 0));
    EXPECT_FALSE(rig.editor.binding_dragging());
    EXPECT_FALSE(rig.host.captured);
    EXPECT_FALSE(rig.editor.mouse_drag_active());
    // The guard goes again; the drag must not come back with it.
    rig.host.engaged = false;
    // The flags are put back whichever guard was applied, so one block serves all the parameters.
    // An armed tool stays armed.
    rig.host.enabled = true;
    rig.host.uiHidden = false;
    EXPECT_FALSE(rig.move(700, 700));
    EXPECT_EQ(rig.host.profile.bindings[0].x, 500000);

    // A second rig, so nothing the first drag or its guard left behind can affect the lock's drag.
    EditorRig lockRig;
    PcViewLock l;
    l.left = 300000;
    l.right = 700000;
    l.top = 200000;
    l.bottom = 800000;
    lockRig.host.profile.locks.push_back(l);
    lockRig.editing();
    // The lock's left edge is at 300000, which is pixel 300, and 500 lies between its top and
    // bottom, so this press grabs that edge. No hit-test answer is prepared for it.
    ASSERT_TRUE(lockRig.editor.handle_lock_region_mouse(winmsg::kLButtonDown, 0, point_lparam(300, 500)));
    EXPECT_TRUE(lockRig.editor.mouse_drag_active());
    guard.apply(lockRig);
    EXPECT_FALSE(lockRig.editor.handle_lock_region_mouse(message, 0, 0));
    // Part 0 means no part of a lock region is being dragged.
    EXPECT_EQ(lockRig.editor.lock_drag_part(), 0);
    EXPECT_FALSE(lockRig.host.captured);
    EXPECT_FALSE(lockRig.editor.mouse_drag_active());
}

// Combines four guards with three ending messages, which gives twelve tests.
INSTANTIATE_TEST_SUITE_P(
    Table, DragEndsUnderGuard,
    ::testing::Combine(::testing::Values(GuardCase{"view lock engaged", [](EditorRig& r) { r.host.engaged = true; }},
                                         GuardCase{"mapping disabled", [](EditorRig& r) { r.host.enabled = false; }},
                                         GuardCase{"overlay hidden", [](EditorRig& r) { r.host.uiHidden = true; }},
                                         GuardCase{"tool armed", [](EditorRig& r) { r.editor.arm_key_tool(); }}),
                       ::testing::Values(winmsg::kKillFocus, winmsg::kCancelMode, winmsg::kLButtonUp)),
    [](const ::testing::TestParamInfo<std::tuple<GuardCase, unsigned>>& p) {
        std::string n = std::get<0>(p.param).what;
        for (char& c : n) c = c == ' ' ? '_' : c;
        const unsigned m = std::get<1>(p.param);
        // Joins both parameters into a name such as "view_lock_engaged_focus_lost"; without the
        // message part, three tests would share one name.
        return n + (m == winmsg::kKillFocus    ? "_focus_lost"
                    : m == winmsg::kCancelMode ? "_mode_cancelled"
                                               : "_released");
    });

TEST_F(EditorMouse, HitTestSeesTheEditorState) {
    PcMacro m;
    rig.macros.push_back(m);
    // A width of 0 checks the lower limit: the query has to carry 1, so the hit test gets no empty
    // picture.
    host.area = EditorViewArea{0, 0, 0, 640};
    rig.hit(0);
    rig.press(12, 34);
    ASSERT_EQ(rig.queries.size(), 1u);
    // Refers to an entry of the list, so it is read before the second press adds another.
    const EditorHitQuery& q = rig.queries[0];
    EXPECT_EQ(q.width, 1);  // each side at least 1
    EXPECT_EQ(q.height, 640);
    // Compares addresses: the hit test works on the live profile, and likewise on the live macros,
    // not on copies.
    EXPECT_EQ(q.profile, &host.profile);
    EXPECT_TRUE(q.editMode);
    EXPECT_EQ(q.macros, &rig.macros);
    EXPECT_DOUBLE_EQ(q.opacity, 0.3);
    EXPECT_EQ(q.x, 12);
    EXPECT_EQ(q.y, 34);

    // A letterboxed picture: the hit test gets the point on the picture and the picture's size.
    host.area = EditorViewArea{100, 50, 400, 300};
    // 112 less the picture's left of 100 is 12, and 84 less its top of 50 is 34, the same picture
    // point as in the first press.
    rig.press(112, 84);
    ASSERT_EQ(rig.queries.size(), 2u);
    EXPECT_EQ(rig.queries[1].x, 12);
    EXPECT_EQ(rig.queries[1].y, 34);
    EXPECT_EQ(rig.queries[1].width, 400);
    EXPECT_EQ(rig.queries[1].height, 300);
}

// The message packs x and y into 16 bits each. Read as unsigned, -5 would turn into 65531, far to
// the right; a captured mouse left of or above the client does send negative values.
TEST_F(EditorMouse, NegativeClientCoordinatesAreSigned) {
    rig.hit(0);
    rig.press(-5, -70);
    ASSERT_EQ(rig.queries.size(), 1u);
    EXPECT_EQ(rig.queries[0].x, -5);
    EXPECT_EQ(rig.queries[0].y, -70);
}

TEST_F(EditorMouse, BindingPressedAndReleasedWithoutMovingIsSelectedNotMoved) {
    hit_binding(1, 0);
    EXPECT_TRUE(rig.press(510, 490));
    EXPECT_EQ(editor.selected_binding(), 0);
    EXPECT_TRUE(host.captured);
    // Counted after the press, so the comparison covers the release alone.
    const int installs = host.installs;
    EXPECT_TRUE(rig.release(510, 490));
    EXPECT_EQ(host.installs, installs);
    // The press was 10 pixels off the centre, and the binding must not jump to the pointer.
    EXPECT_EQ(host.profile.bindings[0].x, 500000);
    EXPECT_FALSE(host.captured);
    EXPECT_FALSE(editor.binding_dragging());
}

TEST_F(EditorMouse, BindingDragIsRelativeToThePressAndStopsAtItsSizeFromTheEdge) {
    hit_binding(1, 0);
    rig.press(510, 490);
    EXPECT_TRUE(rig.move(560, 440));
    // The press was 10 pixels right of and 10 above the centre, and that offset is kept: 560 - 10
    // gives 550000 and 440 + 10 gives 450000.
    EXPECT_EQ(host.profile.bindings[0].x, 550000);
    EXPECT_EQ(host.profile.bindings[0].y, 450000);
    EXPECT_TRUE(rig.move(1000, 0));
    // The offset gives 990000 and 10000. With a size of 30000 the centre has to stay within 30000
    // to 970000, so both values are limited.
    EXPECT_EQ(host.profile.bindings[0].x, 970000);
    EXPECT_EQ(host.profile.bindings[0].y, 30000);
    // Back to exact values after the limit: 610 - 10 and 490 + 10. The position comes from the
    // press offset, not from the last limited position, so an overshoot leaves no error.
    EXPECT_TRUE(rig.release(610, 490));
    EXPECT_EQ(host.profile.bindings[0].x, 600000);
    EXPECT_EQ(host.profile.bindings[0].y, 500000);
    EXPECT_FALSE(host.captured);
}

TEST_F(EditorMouse, PressOnNothingClearsTheSelectionAndGoesOn) {
    hit_binding(1, 0);
    rig.press(500, 500);
    rig.release(500, 500);
    // Taken after the selecting press, so that what selecting publishes is not counted.
    const int runnerUpdates = host.runnerUpdates;
    rig.hit(0);
    // Part 0 is an empty spot: the selection goes, but false lets other handlers have the click.
    EXPECT_FALSE(rig.press(100, 100));
    EXPECT_EQ(editor.selected_binding(), -1);
    EXPECT_EQ(host.runnerUpdates, runnerUpdates + 1) << "the macros are published";
    // With nothing selected there is nothing to publish.
    EXPECT_FALSE(rig.press(100, 100));
    EXPECT_EQ(host.runnerUpdates, runnerUpdates + 1);
}

TEST_F(EditorMouse, FocusLossEndsTheDragAndReleasesTheCapture) {
    hit_binding(1, 0);
    rig.press(500, 500);
    // Nothing else blocks the editor here, so this is the plain path: focus loss ends the drag and
    // still goes on to other handlers.
    EXPECT_FALSE(editor.handle_editor_mouse(winmsg::kKillFocus, 0, 0));
    EXPECT_FALSE(editor.binding_dragging());
    EXPECT_FALSE(host.captured);
    EXPECT_FALSE(rig.move(700, 700));
    EXPECT_EQ(host.profile.bindings[0].x, 500000);
}

// Deletes the first of two bindings, so the second moves down to index 0. The selection has to be
// dropped, since a kept index would now mean another binding.
TEST_F(EditorMouse, DeleteButtonRemovesTheBinding) {
    host.profile.bindings.push_back(binding_at(200000, 200000, "second"));
    hit_binding(4, 0);
    EXPECT_TRUE(rig.press(10, 10));
    ASSERT_EQ(host.profile.bindings.size(), 1u);
    EXPECT_EQ(host.profile.bindings[0].name, "second");
    EXPECT_EQ(editor.selected_binding(), -1);
    // An index past the end is refused with false.
    EXPECT_FALSE(editor.delete_binding(5));
}

TEST_F(EditorMouse, RebindTakesAMouseButtonAsTrigger) {
    hit_binding(3, 0);
    // The last argument is a mouse button. It becomes the primary code and makes the trigger a
    // mouse trigger, while the captured key 17 stays in the key list.
    host.captures.push_back(keys_capture({17}, u"Ctrl+侧键", 4));
    EXPECT_TRUE(rig.press(10, 10));
    const PcKeyBinding& b = host.profile.bindings[0];
    EXPECT_EQ(b.triggerKind, PcTriggerKind::Mouse);
    EXPECT_EQ(b.primaryCode, 4);
    EXPECT_EQ(b.keys, (PcKeyList{17}));
    EXPECT_EQ(b.label, u"Ctrl+侧键");
    EXPECT_EQ(editor.selected_binding(), 0);
}

TEST_F(EditorMouse, CancelledRebindChangesNothing) {
    const PcMappingProfile before = host.profile;
    // No capture is queued, which the test host answers like a cancelled dialog. The result is
    // still true because index 0 exists; index 3 gives false.
    EXPECT_TRUE(editor.rebind_binding_keys(0));
    EXPECT_EQ(host.profile, before);
    EXPECT_FALSE(editor.rebind_binding_keys(3));
}

TEST_F(EditorMouse, OptionsButtonSeedsTheDialogFromTheBinding) {
    host.profile.bindings[0].holdEffect = 2;
    host.profile.bindings[0].size = 45000;
    host.profile.bindings[0].rangeA = 9000;
    hit_binding(2, 0);
    EXPECT_TRUE(rig.press(10, 10));
    ASSERT_TRUE(host.keySeed);
    EXPECT_EQ(host.keySeed->holdEffect, 2);
    EXPECT_EQ(host.keySeed->radius, 45000);
    EXPECT_EQ(host.keySeed->rangeA, 9000);
    // The context handed to the dialog is the binding's index, which tells the result which
    // binding it belongs to.
    EXPECT_EQ(host.dialogContext, 0);
    // Now the dialog fails to open, and the user has to get a status message.
    host.dialogsOpen = false;
    editor.edit_binding_properties(0);
    EXPECT_FALSE(host.status.empty());
}

// Feeds values outside the limits: the size and rangeA stop at 60000, a negative rangeB becomes 0
// and a moveTiming of 1 is raised to 8.
TEST_F(EditorMouse, BindingOptionsResultIsLimited) {
    // Fits the old size of 30000 exactly, but not the larger one.
    host.profile.bindings[0].x = 30000;
    PcNormalKeyOptions rec;
    rec.holdEffect = 2;
    rec.specialAction = 1;
    rec.radius = 90000;
    rec.rangeA = 70000;
    rec.rangeB = -4;
    rec.moveTiming = 1;
    editor.apply_binding_dialog_result(0, rec);
    const PcKeyBinding& b = host.profile.bindings[0];
    EXPECT_EQ(b.holdEffect, 2);
    EXPECT_EQ(b.specialAction, PcKeySpecialAction::GetIn);
    EXPECT_EQ(b.size, 60000);
    EXPECT_EQ(b.rangeA, 60000);
    EXPECT_EQ(b.rangeB, 0);
    EXPECT_EQ(b.moveTiming, 8);
    // The size is limited before the centre is moved; with the raw 90000 the centre would end at
    // 90000 instead.
    EXPECT_EQ(b.x, 60000) << "the larger size moves the centre in";
    EXPECT_EQ(editor.selected_binding(), 0);
    const PcMappingProfile before = host.profile;
    // Index 7 does not exist, as when the binding went away while the dialog was open; the whole
    // profile has to stay equal.
    editor.apply_binding_dialog_result(7, rec);
    EXPECT_EQ(host.profile, before);
}

class MenuMouse : public EditorMouse {
protected:
    MenuMouse() { host.profile.menus.push_back(item_menu(400000, 500000)); }
};

// The second point is at pixel 525,500 and the press a little beside it. The pointer then strays 3
// pixels at most, so the point keeps its exact place although the drag mode was on from the press.
TEST_F(MenuMouse, PointReleasedWithinTheDeadZoneIsNotMoved) {
    hit_menu(18, 0);
    EXPECT_TRUE(rig.press(530, 505));
    EXPECT_EQ(editor.menu_drag_mode(), PcMappingEditor::kMenuDragSecond);
    rig.move(532, 507);
    rig.move(533, 503);
    EXPECT_TRUE(rig.release(533, 503));
    EXPECT_EQ(host.profile.menus[0].secondPoint, (PcPoint{525000, 500000}));
    EXPECT_EQ(editor.menu_drag_mode(), 0);
    EXPECT_FALSE(host.captured);
}

TEST_F(MenuMouse, PointFollowsThePointerOnceItLeftTheDeadZone) {
    hit_menu(17, 0);
    rig.press(400, 500);
    rig.move(420, 500);
    EXPECT_EQ(host.profile.menus[0].tapPoint, (PcPoint{420000, 500000}));
    rig.move(0, 500);
    // The menu's size is 50000, so that is as close to the edge as its points may come.
    EXPECT_EQ(host.profile.menus[0].tapPoint, (PcPoint{50000, 500000})) << "limited to its size from the edge";
    // Only 2 pixels from the press, but the dead zone no longer counts once the pointer has left
    // it; otherwise the point would stay at its last moved position.
    rig.release(402, 501);
    EXPECT_EQ(host.profile.menus[0].tapPoint, (PcPoint{402000, 501000})) << "a moved point ends at the release";
}

// A quick drag may bring no move message at all, so the release checks the distance itself: 50
// pixels across and 20 down are enough.
TEST_F(MenuMouse, ReleaseBeyondTheDeadZoneMovesAPointWithoutMoves) {
    hit_menu(19, 0);
    rig.press(650, 500);
    rig.release(700, 520);
    EXPECT_EQ(host.profile.menus[0].thirdPoint, (PcPoint{700000, 520000}));
}

TEST_F(MenuMouse, WholeItemMenuDragCarriesItsPoints) {
    hit_menu(16, 0);
    rig.press(400, 500);
    // 50 pixels right and 100 up shift the centre and the three points alike, so the second point
    // goes from 525000 to 575000.
    rig.move(450, 400);
    const PcMenu& m = host.profile.menus[0];
    EXPECT_EQ(m.centreX, 450000);
    EXPECT_EQ(m.centreY, 400000);
    EXPECT_EQ(m.tapPoint, (PcPoint{450000, 400000}));
    EXPECT_EQ(m.secondPoint, (PcPoint{575000, 400000}));
    EXPECT_EQ(m.thirdPoint, (PcPoint{700000, 400000}));
    // An item menu's region spans the full width and does not travel with the centre.
    EXPECT_EQ(m.left, 0);
    EXPECT_EQ(m.right, 1000000);
    EXPECT_GE(host.menuResets, 1);
}

TEST_F(MenuMouse, WholeWheelMenuDragMovesItsRegion) {
    host.profile.menus[0].category = PcMenuCategory::Wheel;
    hit_menu(16, 0);
    rig.press(400, 500);
    // The centre is limited to 950000 by the size of 50000, and the region is built around that
    // limited centre: 900000 to 1000000.
    rig.move(1000, 500);
    const PcMenu& m = host.profile.menus[0];
    EXPECT_EQ(m.centreX, 950000);
    EXPECT_EQ(m.left, 900000);
    EXPECT_EQ(m.right, 1000000);
    EXPECT_EQ(m.tapPoint, (PcPoint{400000, 500000})) << "a wheel menu's points stay";
}

TEST_F(MenuMouse, RebindRefusesAMouseButton) {
    hit_menu(20, 0);
    host.captures.push_back(keys_capture({9}, u"Tab+右键", 2));
    EXPECT_TRUE(rig.press(10, 10));
    // The capture is refused as a whole: key 9 is not taken without its mouse button.
    EXPECT_TRUE(host.profile.menus[0].keys.empty());
    EXPECT_EQ(editor.selected_menu(), 0);
    // The same key without a button is accepted.
    host.captures.push_back(keys_capture({9}, u"Tab"));
    editor.rebind_menu_keys(0);
    EXPECT_EQ(host.profile.menus[0].keys, (PcKeyList{9}));
    EXPECT_EQ(host.profile.menus[0].label, u"Tab");
}

TEST_F(MenuMouse, DeletingAnItemMenuAlsoResetsTheViewLock) {
    hit_menu(21, 0);
    EXPECT_TRUE(rig.press(10, 10));
    EXPECT_TRUE(host.profile.menus.empty());
    EXPECT_EQ(host.lockResets, 1);
    EXPECT_EQ(host.menuResets, 1);
    EXPECT_EQ(editor.selected_menu(), -1);
}

TEST_F(MenuMouse, OptionsDialogSeedAndResult) {
    // Above the largest size the dialog offers, so the seed has to be limited to 60000 rather than
    // passed on as it is.
    host.profile.menus[0].size = 90000;
    hit_menu(22, 0);
    EXPECT_TRUE(rig.press(10, 10));
    ASSERT_TRUE(host.menuSeed);
    EXPECT_EQ(host.menuSeed->category, 3);
    EXPECT_EQ(host.menuSeed->radius, 60000);
    EXPECT_EQ(editor.selected_menu(), 0);

    PcMenuOptions rec;
    // Each numeric limit is tested from outside: the radius rises to 20000, the wheel speed to 1
    // and the step to 5, while the distance drops from 9000 to 800.
    rec.radius = 1000;
    rec.mouseFactorX = 1.1;
    rec.mouseFactorY = 0.2;
    rec.wheelScroll = true;
    rec.wheelSpeed = 0;
    rec.wheelMaxDistance = 9000;
    rec.wheelStep = 1;
    rec.passThroughA = 2;
    editor.apply_menu_dialog_result(0, rec);
    const PcMenu& m = host.profile.menus[0];
    EXPECT_EQ(m.size, 20000);
    EXPECT_DOUBLE_EQ(m.mouseFactorX, 0.5) << "an item menu keeps 0.5";
    EXPECT_DOUBLE_EQ(m.mouseFactorY, 0.5);
    EXPECT_TRUE(m.wheelScroll);
    EXPECT_EQ(m.wheelSpeed, 1);
    EXPECT_EQ(m.wheelMaxDistance, 800);
    EXPECT_EQ(m.wheelStep, 5);
    EXPECT_EQ(m.passThroughA, 2);

    host.profile.menus[0].category = PcMenuCategory::Wheel;
    // The same record on a wheel menu: 1.1 is within the limits and kept, 0.2 is raised to 0.4.
    // The factors depend on the category, so an item menu ignores both.
    editor.apply_menu_dialog_result(0, rec);
    EXPECT_DOUBLE_EQ(host.profile.menus[0].mouseFactorX, 1.1);
    EXPECT_DOUBLE_EQ(host.profile.menus[0].mouseFactorY, 0.4);
}

TEST_F(MenuMouse, MenuPartWithAStaleIndexStartsNoDrag) {
    // There is one menu, so index 4 points past the end. The press still counts as handled, but no
    // drag starts and the mouse is not captured.
    hit_menu(16, 4);
    EXPECT_TRUE(rig.press(10, 10));
    EXPECT_EQ(editor.menu_drag_mode(), 0);
    EXPECT_FALSE(host.captured);
}

}  // namespace
