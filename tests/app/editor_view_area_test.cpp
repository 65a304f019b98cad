// The editor on a letterboxed picture: the view area is the video rectangle the overlay is drawn
// in, and every editor path (presses, placement, drags, the step radius, the lock region) works in
// it, through the overlay's real hit test.
#include "app/editor_view_area.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/shared/view_coordinates.h"
#include "render/letterbox.h"
#include "ui/editor/editor_overlay_hit.h"
#include "tests/ui/editor_test_host.h"

namespace {

TEST(EditorViewArea, IsTheWholeClientUntilAPictureIsDrawn) {
    EXPECT_EQ(editor_view_area(1280, 720, ViewTransform{}).left, 0);
    const EditorViewArea a = editor_view_area(1280, 720, ViewTransform{});
    EXPECT_EQ(a.top, 0);
    EXPECT_EQ(a.width, 1280);
    EXPECT_EQ(a.height, 720);
    // A client of no size, with nothing drawn, still yields 1 x 1, so a division by the area's
    // width or height never meets a zero.
    const EditorViewArea none = editor_view_area(0, 0, ViewTransform{});
    EXPECT_EQ(none.width, 1);
    EXPECT_EQ(none.height, 1);
}

TEST(EditorViewArea, IsTheVideoRectangleInWholePixelsAsTheOverlayCoversIt) {
    // Position and size lose their fractions differently: the position goes to the nearest pixel
    // (213.6 to 214, 10.4 to 10), while the width of 852.9 comes to 852, not 853.
    ViewTransform t{true, 213.6f, 10.4f, 852.9f, 700.2f, 1080, 2400};
    const EditorViewArea a = editor_view_area(1280, 720, t);
    EXPECT_EQ(a.left, 214);
    EXPECT_EQ(a.top, 10);
    EXPECT_EQ(a.width, 852);
    EXPECT_EQ(a.height, 700);
    // A sliver of 0.2 pixels would come to 0 in whole pixels; the width is held at 1 at least.
    t.width = 0.2f;
    EXPECT_EQ(editor_view_area(1280, 720, t).width, 1);
}

// A 540 x 1200 picture in a 1280 x 720 window with stretching off: the picture is 324 x 720 at
// x = 478, with black bars left and right.
class LetterboxedEditor : public ::testing::Test {
protected:
    LetterboxedEditor() {
        // The height limits the fit: 720 * 540 / 1200 = 324 wide, and (1280 - 324) / 2 = 478
        // centres it.
        const VideoRect r = compute_video_rect(kClientW, kClientH, 540, 1200, false, false);
        area = editor_view_area(kClientW, kClientH, ViewTransform{true, r.x, r.y, r.width, r.height, 540, 1200});
        // The host holds the same area as the fixture, so the expected pixels and the editor's own
        // sums start from one rectangle.
        rig.host.area = area;
        rig.editor.set_hit_test(editor_hit_test_from_overlay());
        rig.editing();
    }
    // Where the overlay draws a point, in client pixels.
    int drawn_x(int32_t v) const { return area.left + normalized_to_pixel(v, area.width); }
    int drawn_y(int32_t v) const { return area.top + normalized_to_pixel(v, area.height); }

    static constexpr int kClientW = 1280, kClientH = 720;
    EditorViewArea area;
    EditorRig rig;
};

TEST_F(LetterboxedEditor, TheAreaIsThePicturesRectangle) {
    EXPECT_EQ(area.left, 478);
    EXPECT_EQ(area.top, 0);
    EXPECT_EQ(area.width, 324);
    EXPECT_EQ(area.height, 720);
}

TEST_F(LetterboxedEditor, APressOnADrawnBindingSelectsAndDragsIt) {
    PcKeyBinding b;
    b.action = PcBindingAction::Tap;
    b.x = 250000;
    b.y = 250000;
    b.size = 30000;
    b.slot = 3;
    rig.host.profile.bindings = {b};
    const int x = drawn_x(b.x), y = drawn_y(b.y);
    ASSERT_TRUE(rig.press(x, y));
    EXPECT_EQ(rig.editor.selected_binding(), 0);
    EXPECT_TRUE(rig.editor.binding_dragging());
    // On the picture 40 pixels are about 123457 millionths (40 / 324). Measured on the 1280-pixel
    // client they would be 31250, and the binding would move only about 10 pixels.
    rig.move(x + 40, y + 30);
    rig.release(x + 40, y + 30);
    const PcKeyBinding& moved = rig.host.profile.bindings[0];
    EXPECT_NEAR(drawn_x(moved.x), x + 40, 1) << "the binding follows the pointer on the picture";
    EXPECT_NEAR(drawn_y(moved.y), y + 30, 1);
}

TEST_F(LetterboxedEditor, APlacedElementLandsWhereTheUserClicked) {
    rig.editor.arm_key_tool();
    rig.host.captures.push_back(keys_capture({65}, u"A"));
    const int x = 600, y = 400;
    ASSERT_TRUE(rig.place(x, y));
    ASSERT_EQ(rig.host.profile.bindings.size(), 1u);
    const PcKeyBinding& b = rig.host.profile.bindings[0];
    // The match can be exact: one pixel is about 3086 millionths wide, so the stored value leads
    // back to the clicked pixel.
    EXPECT_EQ(drawn_x(b.x), x);
    EXPECT_EQ(drawn_y(b.y), y);
    rig.editor.arm_key_tool();  // a click on the bar beside the picture lands on its edge
    rig.host.captures.push_back(keys_capture({66}, u"B"));
    // x = 100 lies 378 pixels left of the picture, which would be about -1166667 millionths if it
    // were not clamped.
    ASSERT_TRUE(rig.place(100, y));
    EXPECT_EQ(rig.host.profile.bindings.at(1).x, 30000) << "the size away from the picture's left edge";
}

TEST_F(LetterboxedEditor, TheStepRadiusIsMeasuredOnThePicture) {
    rig.editor.create_macro_at_centre();
    PcMacroStep& st = rig.macros[0].steps[0];
    // Replaces the overlay's hit test from the fixture with one that answers the same handle at
    // every point, so only the measuring of the drag is tested here.
    rig.editor.set_hit_test([](const EditorHitQuery&) {  // the radius handle of step 1
        EditorHit h;
        h.part = 31;
        h.macroIndex = 0;
        h.stepId = 1;
        return h;
    });
    const int x = drawn_x(st.x1), y = drawn_y(st.y1);
    ASSERT_TRUE(rig.press(x, y));
    rig.move(x + 30, y);
    rig.release(x + 30, y);
    // 30 / 324 gives 92593 millionths; on the client's width it would be 23438.
    EXPECT_EQ(rig.macros[0].steps[0].randomRadius, std::lround(30 * 1000000.0 / 324));
}

TEST_F(LetterboxedEditor, TheLockRegionIsGrabbedWhereItIsDrawn) {
    PcViewLock l;
    l.centreX = 500000;
    l.centreY = 500000;
    l.left = 300000;
    l.right = 700000;
    l.top = 200000;
    l.bottom = 800000;
    rig.host.profile.locks = {l};
    // The left edge is drawn at 478 + 97 = 575 and the middle row at 360.
    const int edge = drawn_x(l.left), mid = drawn_y(l.centreY);
    EXPECT_EQ(rig.editor.hit_test_lock_region(edge, mid), 2) << "the left edge";
    EXPECT_EQ(rig.editor.hit_test_lock_region(drawn_x(l.centreX), mid), 1) << "the centre";
    // 300000 * 1280 / 1000000 = 384, which is on the black bar left of 478.
    EXPECT_EQ(rig.editor.hit_test_lock_region(l.left * kClientW / 1000000, mid), 0) << "where the client's 30% lies";
    ASSERT_TRUE(rig.editor.handle_lock_region_mouse(winmsg::kLButtonDown, 0, point_lparam(edge, mid)));
    rig.editor.handle_lock_region_mouse(winmsg::kMouseMove, 0, point_lparam(edge - 20, mid));
    rig.editor.handle_lock_region_mouse(winmsg::kLButtonUp, 0, point_lparam(edge - 20, mid));
    // The edge ends near pixel 555, 77 pixels into the picture or about 237654 millionths.
    EXPECT_NEAR(drawn_x(rig.host.profile.locks[0].left), edge - 20, 1);
}

}  // namespace
