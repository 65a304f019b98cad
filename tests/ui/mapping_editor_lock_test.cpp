// View-lock editing: slot mode, keys, options and the region handler.
#include <gtest/gtest.h>

#include "tests/ui/editor_test_host.h"

namespace {

// Edits one view lock through the element parts, through direct calls and through the region
// handler that gets raw mouse messages. The lock's region lies at 300..700 by 200..800 pixels in a
// 1001-pixel view, where one pixel is 1000 units. A region drag goes from button down, which picks
// the part and captures the mouse, through moves that rewrite the lock, to button up, loss of
// focus or the end of edit mode. The element handler comes first: when it does not take a press,
// the same press may start a region drag.
class LockEditing : public ::testing::Test {
protected:
    LockEditing() {
        PcViewLock l;
        l.centreX = 500000;
        l.centreY = 500000;
        l.left = 300000;
        l.right = 700000;
        l.top = 200000;
        l.bottom = 800000;
        host.profile.locks.push_back(l);
        rig.editing();
    }
    // Throws when the list is empty, so a test that clears the locks must not call it afterwards.
    PcViewLock& lock() { return host.profile.locks.at(0); }
    bool region(unsigned msg, int x, int y) { return editor.handle_lock_region_mouse(msg, 0, point_lparam(x, y)); }

    EditorRig rig;
    EditorTestHost& host = rig.host;
    PcMappingEditor& editor = rig.editor;
};

TEST_F(LockEditing, ModeToggleChangesTheSlotMode) {
    rig.hit(5);
    // The mode that the pressed part stands for; 1 is Single.
    rig.nextHit.lockMode = 1;
    EXPECT_TRUE(rig.press(1, 1));
    EXPECT_EQ(lock().slotMode, PcLockSlotMode::Single);
    EXPECT_EQ(host.lockResets, 1);
    EXPECT_EQ(host.viewMacros, &rig.macros);
    const int installs = host.installs;
    // Not one of the modes, so nothing may be changed or installed.
    editor.set_lock_mode(4);
    EXPECT_EQ(host.installs, installs);
}

TEST_F(LockEditing, RebindAddsTheRightButtonAndRefusesTheWheel) {
    // Key 17 together with mouse code 2, the right button. The button's code goes into the same
    // list after the key, giving {17, 2}.
    host.captures.push_back(keys_capture({17}, u"Ctrl+右键", 2));
    rig.hit(7);
    EXPECT_TRUE(rig.press(1, 1));
    EXPECT_EQ(lock().keys, (PcKeyList{17, 2}));
    EXPECT_EQ(lock().label, u"Ctrl+右键");
    host.captures.push_back(keys_capture({}, u"滚轮上", 6));
    // True although the wheel is refused: the call did its work by asking and explaining. False is
    // left for the case below, where there is no lock to bind.
    EXPECT_TRUE(editor.rebind_lock_keys());
    EXPECT_EQ(lock().keys, (PcKeyList{17, 2}));
    EXPECT_NE(host.status.find(u"滚轮上"), std::u16string::npos) << "the refusal names the capture";
    host.profile.locks.clear();
    EXPECT_FALSE(editor.rebind_lock_keys());
}

TEST_F(LockEditing, OptionsSeedAndResult) {
    rig.hit(6);
    EXPECT_TRUE(rig.press(1, 1));
    ASSERT_TRUE(host.lockSeed);
    EXPECT_EQ(host.lockSeed->slotMode, 3);
    EXPECT_EQ(host.dialogContext, 0);
    PcLockOptions rec;
    rec.slotMode = 2;
    // Both sensitivities are limited to 0.1..1.2, so 3.0 becomes 1.2 and 0.01 becomes 0.1; the
    // delay of 400 is cut to 300.
    rec.sensitivityX = 3.0;
    rec.sensitivityY = 0.01;
    rec.repressDelayMs = 400;
    editor.apply_lock_options(rec);
    EXPECT_EQ(lock().slotMode, PcLockSlotMode::DualTogether);
    EXPECT_DOUBLE_EQ(lock().sensitivityX, 1.2);
    EXPECT_DOUBLE_EQ(lock().sensitivityY, 0.1);
    EXPECT_EQ(lock().repressDelayMs, 300);
}

// A lock from a hand-edited file on a slot the daemon does not drive is never engaged; the editor
// keeps it as it came and says why instead of installing a changed one.
TEST_F(LockEditing, ALockOnASlotOutsideTheTableIsNotChangedButExplained) {
    lock().primarySlot = 20;
    // A full copy, so that the comparison below covers every compared field and not just the slot
    // mode.
    const PcViewLock before = lock();
    const int installs = host.installs;
    editor.set_lock_mode(1);
    PcLockOptions rec;
    rec.slotMode = 2;
    editor.apply_lock_options(rec);
    EXPECT_EQ(lock(), before);
    EXPECT_EQ(host.installs, installs);
    EXPECT_EQ(host.status, u"视角锁定的触点20/9不在 0..15 之内，该视角锁定不会启用");
    // 15 is the last valid slot, so the same call that was refused for 20 now goes through.
    lock().primarySlot = 15;
    editor.set_lock_mode(1);
    EXPECT_EQ(lock().slotMode, PcLockSlotMode::Single) << "slots 0..15 are edited as ever";
}

struct RegionPartCase {
    int x, y;
    int32_t part;
};

// Adds the parameter through WithParamInterface, because LockEditing already derives from Test;
// TestWithParam would bring in a second Test base.
class LockRegionHit : public LockEditing, public ::testing::WithParamInterface<RegionPartCase> {};

TEST_P(LockRegionHit, FindsEdgesCornersAndCentre) {
    // Positions near a border count as well: (714, 186) is 14 pixels outside the corner on both
    // axes and still hits it. (540, 520) is too far from the centre, and (300, 100) is in line
    // with the left edge but 100 pixels above where it ends.
    EXPECT_EQ(editor.hit_test_lock_region(GetParam().x, GetParam().y), GetParam().part);
}

// Region 300..700 x 200..800 pixels in a 1001-pixel client.
INSTANTIATE_TEST_SUITE_P(Table, LockRegionHit,
                         ::testing::Values(RegionPartCase{300, 200, 6}, RegionPartCase{714, 186, 7},
                                           RegionPartCase{290, 810, 8}, RegionPartCase{700, 800, 9},
                                           RegionPartCase{310, 500, 2}, RegionPartCase{695, 500, 3},
                                           RegionPartCase{500, 214, 4}, RegionPartCase{500, 790, 5},
                                           RegionPartCase{520, 520, 1}, RegionPartCase{540, 520, 0},
                                           RegionPartCase{300, 100, 0}, RegionPartCase{100, 500, 0}));

TEST_F(LockEditing, CornerWinsOverTheCentreOfASmallRegion) {
    // A region of 490..510 is so small that (492, 492) is 2 pixels from the corner and 8 from the
    // centre on each axis. Both are within reach, so the order of the checks decides.
    lock().left = 490000;
    lock().right = 510000;
    lock().top = 490000;
    lock().bottom = 510000;
    EXPECT_EQ(editor.hit_test_lock_region(492, 492), 6);
}

TEST_F(LockEditing, RegionHitNeedsEditModeNoToolAndAFreeLock) {
    host.engaged = true;
    // The centre of the region, which gives part 1 when nothing stands in the way.
    EXPECT_EQ(editor.hit_test_lock_region(500, 500), 0);
    host.engaged = false;
    editor.arm_compass_tool();
    EXPECT_EQ(editor.hit_test_lock_region(500, 500), 0);
    editor.set_edit_mode(false);
    EXPECT_EQ(editor.hit_test_lock_region(500, 500), 0);
    editor.set_edit_mode(true);
    // Without a view area pixels cannot be converted, so there is no hit.
    host.area.reset();
    EXPECT_EQ(editor.hit_test_lock_region(500, 500), 0);
}

TEST_F(LockEditing, LeftEdgeDragShrinksTheRegionSymmetrically) {
    EXPECT_TRUE(region(winmsg::kLButtonDown, 300, 500));
    EXPECT_EQ(editor.lock_drag_part(), 2);
    EXPECT_TRUE(host.captured);
    // The left edge goes to 400000, 100000 from the centre, and the right edge is mirrored to
    // 600000. An edge changes one axis, so top and bottom stay.
    EXPECT_TRUE(region(winmsg::kMouseMove, 400, 500));
    EXPECT_EQ(lock().left, 400000);
    EXPECT_EQ(lock().right, 600000);
    EXPECT_EQ(lock().top, 200000);
    EXPECT_EQ(lock().bottom, 800000);
    EXPECT_TRUE(region(winmsg::kLButtonUp, 400, 500));
    EXPECT_EQ(editor.lock_drag_part(), 0);
    EXPECT_FALSE(host.captured);
}

TEST_F(LockEditing, RegionKeepsAtLeast22500OnEachSide) {
    region(winmsg::kLButtonDown, 700, 800);  // bottom-right corner
    region(winmsg::kMouseMove, 510, 510);    // 10000 right of and below the centre
    // The pointer asks for half a width of 10000; it is raised to 22500, giving 500000 - 22500 =
    // 477500 and 500000 + 22500 = 522500.
    EXPECT_EQ(lock().left, 477500);
    EXPECT_EQ(lock().right, 522500);
    EXPECT_EQ(lock().top, 477500);
    EXPECT_EQ(lock().bottom, 522500);
}

TEST_F(LockEditing, MovingTheRegionAgainstTheRightEdgeKeepsItsWidth) {
    region(winmsg::kLButtonDown, 500, 500);
    EXPECT_EQ(editor.lock_drag_part(), 1);
    // The centre would go to 1000000 and the right edge to 1200000. The region is shifted back as
    // a whole until the right edge is at 1000000, so its width of 400000 is kept and the centre
    // ends at 800000.
    region(winmsg::kMouseMove, 1000, 520);
    EXPECT_EQ(lock().right, 1000000);
    EXPECT_EQ(lock().left, 600000);
    EXPECT_EQ(lock().centreX, 800000);
    EXPECT_EQ(lock().top, 220000);
    EXPECT_EQ(lock().bottom, 820000);
    EXPECT_EQ(lock().centreY, 520000);
}

TEST_F(LockEditing, FocusLossEndsTheRegionDragWithoutALastMove) {
    region(winmsg::kLButtonDown, 300, 500);
    region(winmsg::kMouseMove, 350, 500);
    // Ends the drag but returns false, so the message can go on to others. Its (0, 0) is not a
    // pointer position and must not move the edge, which stays at 350000.
    EXPECT_FALSE(region(winmsg::kKillFocus, 0, 0));
    EXPECT_EQ(editor.lock_drag_part(), 0);
    EXPECT_FALSE(host.captured);
    EXPECT_EQ(lock().left, 350000);
    EXPECT_FALSE(region(winmsg::kMouseMove, 450, 500));
}

TEST_F(LockEditing, EditModeOffEndsTheRegionDrag) {
    region(winmsg::kLButtonDown, 300, 500);
    editor.set_edit_mode(false);
    EXPECT_EQ(editor.lock_drag_part(), 0);
    EXPECT_FALSE(host.captured);
}

TEST_F(LockEditing, PressOnEmptySpaceReachesTheRegionHandlerAfterClearingTheSelection) {
    rig.hit(1);
    // The fixture has no bindings; this adds a default one for the press on part 1 to select.
    host.profile.bindings.resize(1);
    rig.press(900, 900);
    rig.release(900, 900);
    ASSERT_EQ(editor.selected_binding(), 0);
    rig.hit(0);
    // Not taken, even though the press cleared the selection. This false is what lets the caller
    // offer the press to the region handler.
    EXPECT_FALSE(rig.press(300, 500));
    EXPECT_EQ(editor.selected_binding(), -1);
    EXPECT_TRUE(region(winmsg::kLButtonDown, 300, 500));
}

TEST_F(LockEditing, RegionHandlerIgnoresEverythingWithoutALock) {
    host.profile.locks.clear();
    EXPECT_FALSE(region(winmsg::kLButtonDown, 300, 500));
    editor.open_lock_options();
    EXPECT_FALSE(host.lockSeed) << "no lock: no dialog";
}

}  // namespace
