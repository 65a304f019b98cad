/*
 * Computes where the popup's parts lie, which button a point hits and what is drawn, without
 * calling the window system. Both hit_test and paint take their rectangles from layout, so a
 * button is clickable exactly where it is drawn. The picture is a list of drawing steps built from
 * the capture state; nothing is kept between calls except the constant font list.
 */
#include "ui/dialogs/key_bind_popup.h"

namespace key_bind_popup {

namespace {

constexpr int32_t kCardCorner = 24;
constexpr int32_t kFieldCorner = 20;
constexpr int32_t kCaptureCorner = 14;
constexpr int32_t kButtonCorner = 12;

// All four numbers are offsets from the card's top-left corner, not sizes. In a 460 x 340 client
// the card starts at 20, 24, so the close mark's 378, 14, 404, 40 becomes 398, 38, 424, 64.
PopupRect at(const PopupRect& card, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    return {card.left + left, card.top + top, card.left + right, card.top + bottom};
}

}  // namespace

// The order must match the Font enum, whose values index this list.
const std::vector<PopupFontStyle>& fonts() {
    static const std::vector<PopupFontStyle> kFonts{{15, true}, {10, true}, {22, true}, {9, false}};
    return kFonts;
}

Layout layout(int32_t clientWidth, int32_t clientHeight) {
    Layout l;
    l.card = centred_rect(clientWidth, clientHeight, kCardWidth, kCardHeight);
    l.title = at(l.card, 26, 18, 366, 46);
    l.closeMark = at(l.card, 378, 14, 404, 40);
    l.field = at(l.card, 30, 58, 390, 132);
    l.captureButton = at(l.card, 30, 150, 390, 190);
    l.hint = at(l.card, 24, 202, 396, 232);
    l.cancelButton = at(l.card, 30, 242, 150, 280);
    l.okButton = at(l.card, 270, 242, 390, 280);
    return l;
}

// The four rectangles do not overlap, so the order of the tests does not affect the answer. The
// title, field and hint count as no button.
int32_t hit_test(int32_t clientWidth, int32_t clientHeight, int32_t x, int32_t y) {
    const Layout l = layout(clientWidth, clientHeight);
    if (l.closeMark.contains(x, y)) return kBindButtonClose;
    if (l.captureButton.contains(x, y)) return kBindButtonCaptureMouse;
    if (l.cancelButton.contains(x, y)) return kBindButtonCancel;
    if (l.okButton.contains(x, y)) return kBindButtonOk;
    return kBindButtonNone;
}

Position window_position(const PopupRect& ownerWindow) {
    // An owner smaller than the popup gives a negative offset: for a width of 300, (300 - 460) / 2
    // puts the popup 80 pixels to the left of the owner.
    return {ownerWindow.left + (ownerWindow.width() - kWindowWidth) / 2,
            ownerWindow.top + (ownerWindow.height() - kWindowHeight) / 2};
}

std::u16string field_text(const KeyBindCaptureState& state, const KeyNameSource& names) {
    std::u16string text = describe_key_combo(state.keys(), state.mouse_code(), names);
    // Nothing captured is recognised by the text describe_key_combo returns for it, so both must
    // use the same constant.
    if (text == kNothingCapturedText && state.mouse_armed()) return kWaitingText;
    return text;
}

PopupDrawList paint(const KeyBindCaptureState& state, int32_t clientWidth, int32_t clientHeight,
                    const KeyNameSource& names) {
    const PopupTheme& theme = popup_theme();
    const Layout l = layout(clientWidth, clientHeight);
    const bool armed = state.mouse_armed();
    PopupDrawList d;
    // Fills the whole client area first, because the window skips background erasing; later steps
    // draw on top.
    d.fill_rect({0, 0, clientWidth, clientHeight}, kPopupBlack);
    d.fill_round_rect(l.card, kCardCorner, theme.card);
    d.stroke_round_rect(l.card, kCardCorner, theme.border, 1);
    d.text(l.title, kTitle, kTitleFont, theme.text);
    d.text(l.closeMark, kCloseMark, kTitleFont, theme.mutedText, PopupTextAlign::Centre);

    d.fill_round_rect(l.field, kFieldCorner, theme.field);
    d.stroke_round_rect(l.field, kFieldCorner, state.has_capture() ? theme.accent : theme.border, 2);
    d.text(l.field, field_text(state, names), kComboFont, theme.text, PopupTextAlign::Centre);

    d.fill_round_rect(l.captureButton, kCaptureCorner, armed ? theme.accent : theme.alert);
    d.stroke_round_rect(l.captureButton, kCaptureCorner, armed ? theme.confirm : theme.accent, 1);
    d.text(l.captureButton, armed ? kArmedButtonText : kIdleButtonText, kButtonFont, kPopupWhite,
           PopupTextAlign::Centre);

    d.text(l.hint, kHintText, kHintFont, theme.mutedText, PopupTextAlign::Centre);

    d.fill_round_rect(l.cancelButton, kButtonCorner, theme.field);
    d.stroke_round_rect(l.cancelButton, kButtonCorner, theme.border, 1);
    d.text(l.cancelButton, kCancelText, kButtonFont, theme.text, PopupTextAlign::Centre);

    d.fill_round_rect(l.okButton, kButtonCorner, theme.accent);
    d.stroke_round_rect(l.okButton, kButtonCorner, theme.confirm, 1);
    d.text(l.okButton, kOkText, kButtonFont, kPopupWhite, PopupTextAlign::Centre);
    return d;
}

}  // namespace key_bind_popup
