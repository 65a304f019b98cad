// The editor driven through the overlay's real hit test: a press lands on what the overlay drew.
#include "ui/editor/editor_overlay_hit.h"

#include <gtest/gtest.h>

#include "tests/ui/editor_test_host.h"

namespace {

PcKeyBinding tap_at(int32_t x, int32_t y) {
    PcKeyBinding b;
    b.action = PcBindingAction::Tap;
    b.x = x;
    b.y = y;
    b.size = 40000;  // radius 40 px on the 1001 px client
    b.slot = 3;
    return b;
}

TEST(EditorThroughOverlayHitTest, PressOnADrawnBindingSelectsAndDragsIt) {
    EditorRig rig;
    rig.editor.set_hit_test(editor_hit_test_from_overlay());
    rig.host.profile.bindings = {tap_at(200000, 800000), tap_at(600000, 300000)};
    rig.editing();

    EXPECT_TRUE(rig.press(610, 310));
    EXPECT_EQ(rig.editor.selected_binding(), 1);
    rig.move(660, 360);
    rig.release(660, 360);
    EXPECT_EQ(rig.host.profile.bindings[1].x, 650000);
    EXPECT_EQ(rig.host.profile.bindings[1].y, 350000);
    EXPECT_EQ(rig.host.profile.bindings[0].x, 200000);
}

TEST(EditorThroughOverlayHitTest, PressBesideEveryBindingSelectsNothing) {
    EditorRig rig;
    rig.editor.set_hit_test(editor_hit_test_from_overlay());
    rig.host.profile.bindings = {tap_at(200000, 800000)};
    rig.editing();

    rig.press(200, 800);
    EXPECT_EQ(rig.editor.selected_binding(), 0);
    rig.release(200, 800);
    rig.press(241, 800);  // one pixel past the rim
    EXPECT_EQ(rig.editor.selected_binding(), -1);
    EXPECT_EQ(rig.host.profile.bindings[0].x, 200000);
}

}  // namespace
