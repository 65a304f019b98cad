// While the toolbar hides the mapping picture the editor ignores every click: the user sees
// nothing to select, drag or place on, so the clicks are the phone's.
#include <gtest/gtest.h>

#include "tests/ui/editor_test_host.h"

namespace {

// Checks that the editor turns down mouse input while the host reports its mapping UI as hidden,
// and takes it again once shown. The profile holds a lock and a binding and edit mode is on, so
// the hidden flag is what stands between a click and a change. Three entry points are covered:
// placing with an armed tool, the lock region handler and the element handler. A result of false
// means the message was not taken and can be passed on.
class HiddenMappingUi : public ::testing::Test {
protected:
    HiddenMappingUi() {
        PcViewLock l;
        l.centreX = 500000;
        l.centreY = 500000;
        l.left = 300000;
        l.right = 700000;
        l.top = 200000;
        l.bottom = 800000;
        host.profile.locks.push_back(l);
        // A default binding is enough: it gives a press on part 1 something to select.
        host.profile.bindings.push_back(PcKeyBinding{});
        rig.editing();
        host.uiHidden = true;
    }
    bool region(unsigned msg, int x, int y) { return editor.handle_lock_region_mouse(msg, 0, point_lparam(x, y)); }

    EditorRig rig;
    EditorTestHost& host = rig.host;
    PcMappingEditor& editor = rig.editor;
};

TEST_F(HiddenMappingUi, AnArmedToolPlacesNothingAndStaysArmedForWhenTheUiComesBack) {
    // The leading plus turns each lambda into a plain function pointer. Without it the lambdas
    // have different types and the braced list would not compile.
    for (auto arm : {+[](PcMappingEditor& e) { e.arm_key_tool(); }, +[](PcMappingEditor& e) { e.arm_compass_tool(); },
                     +[](PcMappingEditor& e) { e.arm_lock_tool(); },
                     +[](PcMappingEditor& e) { e.arm_menu_tool(PcMenuCategory::Wheel); }}) {
        arm(editor);
        const int32_t tool = editor.armed_tool();
        // A copy, since host.profile itself is what a wrongly accepted placement would change.
        const PcMappingProfile before = host.profile;
        const int installs = host.installs;
        EXPECT_FALSE(rig.place(400, 600));
        EXPECT_EQ(editor.armed_tool(), tool);
        EXPECT_EQ(host.installs, installs);
        EXPECT_EQ(host.captureDialogs, 0);
        EXPECT_EQ(host.profile.bindings.size(), before.bindings.size());
        EXPECT_EQ(host.profile.compasses.size(), before.compasses.size());
    }
    host.uiHidden = false;
    // Queued just now: placing the menu asks for its keys, while the hidden attempts above must
    // not open a capture.
    host.captures.push_back(keys_capture({81}, u"Q"));
    EXPECT_TRUE(rig.place(400, 600));  // the wheel menu armed last
    EXPECT_EQ(host.profile.menus.size(), 1u);
}

TEST_F(HiddenMappingUi, TheLockRegionNeitherStartsNorFollowsADrag) {
    // Over the region's left edge, its centre and its corner.
    for (auto [x, y] : {std::pair{300, 500}, std::pair{500, 500}, std::pair{300, 200}}) {
        // Packs both coordinates into one number for the failure message: (300, 500) becomes
        // 3000500.
        SCOPED_TRACE(x * 10000 + y);
        EXPECT_FALSE(region(winmsg::kLButtonDown, x, y));
        // Sent although the press was refused: a move or release must not start or finish a drag
        // by itself.
        EXPECT_FALSE(region(winmsg::kMouseMove, x + 50, y + 50));
        EXPECT_FALSE(region(winmsg::kLButtonUp, x + 50, y + 50));
    }
    EXPECT_EQ(editor.lock_drag_part(), 0);
    EXPECT_FALSE(host.captured);
    EXPECT_EQ(host.profile.locks.at(0).left, 300000);
    EXPECT_EQ(host.installs, 0);
}

TEST_F(HiddenMappingUi, TheElementHandlerTakesNoPress) {
    rig.hit(1);
    EXPECT_FALSE(rig.press(500, 500));
    // The press is turned down before the picture is even asked what lies under the pointer.
    EXPECT_TRUE(rig.queries.empty());
    EXPECT_EQ(editor.selected_binding(), -1);
    // Shown again, the same press selects.
    host.uiHidden = false;
    EXPECT_TRUE(rig.press(500, 500));
    EXPECT_EQ(editor.selected_binding(), 0);
}

}  // namespace
