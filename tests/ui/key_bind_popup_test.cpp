/*
 * Tests the popup's geometry, texts and drawing as plain functions, without opening a window. The
 * tests put a KeyBindCaptureState through idle, armed and captured by calling its button and mouse
 * methods, then look at field_text() or at the draw list that paint() returns. Items are looked up
 * by the rectangles of layout(), so picture and layout have to agree for the same client size.
 */
#include "ui/dialogs/key_bind_popup.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/shared/win_messages.h"

namespace {

using namespace key_bind_popup;

// The popup's client area is its whole 460 x 340 window: the card's corner is at (20, 24).
constexpr int32_t kW = kWindowWidth, kH = kWindowHeight;
// The cases below are written relative to the card's corner, so these offsets turn them into
// client coordinates.
constexpr int32_t kL = 20, kT = 24;

TEST(KeyBindPopup, HitTestFindsEachButtonWithinItsEdges) {
    struct Case {
        int32_t x, y, button;
    };
    // The left and top edges belong to a button, the right and bottom ones do not. The close mark
    // covers x 378 to 403 within the card: 403 hits, 404 is already outside.
    const std::vector<Case> cases{
        {kL + 378, kT + 14, kBindButtonClose},
        {kL + 403, kT + 39, kBindButtonClose},
        {kL + 404, kT + 20, kBindButtonNone},
        {kL + 30, kT + 150, kBindButtonCaptureMouse},
        {kL + 389, kT + 189, kBindButtonCaptureMouse},
        {kL + 200, kT + 190, kBindButtonNone},
        {kL + 30, kT + 242, kBindButtonCancel},
        {kL + 149, kT + 279, kBindButtonCancel},
        {kL + 150, kT + 260, kBindButtonNone},
        {kL + 270, kT + 242, kBindButtonOk},
        {kL + 389, kT + 279, kBindButtonOk},
        {kL + 330, kT + 280, kBindButtonNone},
        {kL + 200, kT + 90, kBindButtonNone} /* the field */,
        {5, 5, kBindButtonNone},
    };
    for (const Case& c : cases) EXPECT_EQ(hit_test(kW, kH, c.x, c.y), c.button) << c.x << "," << c.y;
}

TEST(KeyBindPopup, IsCentredOverItsOwner) {
    // The owner runs from 100,100 to 820,320, so its centre is 460,210. Half of 460 x 340 taken
    // off gives 230,40. The popup is taller than the owner and so starts above it.
    const Position p = window_position({100, 100, 820, 320});
    EXPECT_EQ(p.x, 230);
    EXPECT_EQ(p.y, 40);
}

TEST(KeyBindPopup, TheFieldShowsNothingSelectedWaitingOrTheCombination) {
    KeyBindCaptureState s;
    EXPECT_EQ(field_text(s, no_system_key_names()), u"未选择");
    // Arming takes a press and a release on the same button; the press alone would not change the
    // text.
    s.press_button(kBindButtonCaptureMouse);
    s.release_button(kBindButtonCaptureMouse);
    EXPECT_EQ(field_text(s, no_system_key_names()), u"等待键鼠");
    s.on_keyboard({winmsg::kKeyDown, static_cast<int32_t>(vk::kLShift), 0, false});
    s.on_mouse({winmsg::kMouseWheel, static_cast<std::uint32_t>(static_cast<uint16_t>(-120)) << 16, 0});
    EXPECT_EQ(field_text(s, no_system_key_names()), u"LShift+鼠标滚轮下");
}

// The outline of the combination field and the capture button's look follow the state.
TEST(KeyBindPopup, PictureFollowsTheCaptureState) {
    const PopupTheme& theme = popup_theme();
    const Layout l = layout(kW, kH);
    // Finds the first outline with exactly this rectangle. If there is none it returns a default
    // item, so the comparison fails without reading past the list.
    auto outline_of = [](const PopupDrawList& d, const PopupRect& r) {
        for (const PopupDrawItem& i : d.items()) {
            if (i.kind == PopupDrawItem::Kind::StrokeRoundRect && i.rect == r) return i;
        }
        return PopupDrawItem{};
    };
    auto fill_of = [](const PopupDrawList& d, const PopupRect& r) {
        for (const PopupDrawItem& i : d.items()) {
            if (i.kind == PopupDrawItem::Kind::FillRoundRect && i.rect == r) return i;
        }
        return PopupDrawItem{};
    };

    KeyBindCaptureState s;
    PopupDrawList idle = paint(s, kW, kH, no_system_key_names());
    // Items are drawn in list order, so a background placed later would cover the rest.
    EXPECT_EQ(idle.items().front().kind, PopupDrawItem::Kind::FillRect) << "the background comes first";
    EXPECT_EQ(idle.items().front().color, kPopupBlack);
    EXPECT_EQ(outline_of(idle, l.field).color, theme.border);
    EXPECT_EQ(outline_of(idle, l.field).penWidth, 2);
    EXPECT_EQ(fill_of(idle, l.captureButton).color, theme.alert);
    // Checked with an assertion that stops the test before the found text is dereferenced below.
    ASSERT_NE(idle.find_text(kIdleButtonText), nullptr);
    ASSERT_NE(idle.find_text(u"未选择"), nullptr);
    EXPECT_EQ(idle.find_text(u"未选择")->rect, l.field);
    EXPECT_EQ(idle.find_text(u"未选择")->font, kComboFont);
    for (const char16_t* text : {kTitle, kCloseMark, kHintText, kCancelText, kOkText}) {
        EXPECT_NE(idle.find_text(text), nullptr);
    }

    s.press_button(kBindButtonCaptureMouse);
    s.release_button(kBindButtonCaptureMouse);
    PopupDrawList armed = paint(s, kW, kH, no_system_key_names());
    EXPECT_EQ(fill_of(armed, l.captureButton).color, theme.accent);
    EXPECT_EQ(outline_of(armed, l.captureButton).color, theme.confirm);
    EXPECT_NE(armed.find_text(kArmedButtonText), nullptr);
    EXPECT_NE(armed.find_text(u"等待键鼠"), nullptr);

    // One captured input disarms the mouse, so the button goes back to its idle text while the
    // field takes the accent outline.
    s.on_mouse({winmsg::kMButtonDown, 0, 0});
    PopupDrawList captured = paint(s, kW, kH, no_system_key_names());
    EXPECT_EQ(outline_of(captured, l.field).color, theme.accent);
    EXPECT_NE(captured.find_text(u"鼠标中键"), nullptr);
    EXPECT_NE(captured.find_text(kIdleButtonText), nullptr);
}

}  // namespace
