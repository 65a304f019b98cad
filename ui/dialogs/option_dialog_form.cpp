/*
 * Does the part of the option dialogs that needs no window: it finds the control under a point,
 * turns a mouse release or key into an outcome, and draws the shared pieces. A release asks the
 * form for its current controls, takes the first one that holds the point and passes its number to
 * the form's click(). The drawing helpers add to the list they are given, so what lies underneath
 * has to be drawn first.
 */
#include "ui/dialogs/option_dialog_form.h"

#include <cstdio>

#include "app/shared/win_messages.h"

namespace {

constexpr int32_t kUnscaledDpi = 96;

// Turns each byte into one UTF-16 unit, which is right for the ASCII digits and signs used here
// but does not decode UTF-8. The step through unsigned char keeps a byte above 127 from being
// sign-extended. The text must be non-null and end in zero.
std::u16string widen(const char* text) {
    std::u16string out;
    for (const char* p = text; *p; ++p) out += static_cast<char16_t>(static_cast<unsigned char>(*p));
    return out;
}

}  // namespace

int32_t hit_test_controls(const std::vector<DialogControl>& controls, int32_t x, int32_t y) {
    for (const DialogControl& c : controls) {
        if (c.rect.contains(x, y)) return c.id;
    }
    return 0;
}

PopupRect control_rect(const std::vector<DialogControl>& controls, int32_t id) {
    for (const DialogControl& c : controls) {
        if (c.id == id) return c.rect;
    }
    return {};
}

DialogOutcome OptionDialogForm::release(int32_t x, int32_t y, int32_t clientWidth, int32_t clientHeight) {
    const int32_t id = hit_test_controls(controls(clientWidth, clientHeight), x, y);
    // 0 stands for no hit, so a form must not number a control 0 or its clicks would be lost.
    return id == 0 ? DialogOutcome::None : click(id);
}

DialogOutcome OptionDialogForm::key(unsigned virtualKey) {
    if (virtualKey == vk::kEscape) return DialogOutcome::Cancel;
    // Goes through confirmed() so that Enter gets the same clamp as the confirm button.
    if (virtualKey == vk::kReturn) return confirmed();
    return DialogOutcome::None;
}

int32_t scale_to_dpi(int32_t pixels96, int32_t dotsPerInch) {
    // An unusable resolution counts as unscaled instead of giving a window of zero or negative
    // size.
    if (dotsPerInch <= 0) dotsPerInch = kUnscaledDpi;
    // Adding half the divisor rounds to the nearest pixel: 450 at 120 dpi is 562.5 and becomes
    // 563. The product is formed in 64 bits so that it can't overflow before the division.
    return static_cast<int32_t>((int64_t{pixels96} * dotsPerInch + kUnscaledDpi / 2) / kUnscaledDpi);
}

namespace dialog_draw {

void background_and_card(PopupDrawList& d, int32_t clientWidth, int32_t clientHeight, const PopupRect& card) {
    const PopupTheme& theme = popup_theme();
    d.fill_rect({0, 0, clientWidth, clientHeight}, theme.background);
    // The outline comes after the fill, which would otherwise cover its inner half.
    d.fill_round_rect(card, kCardCorner, theme.card);
    d.stroke_round_rect(card, kCardCorner, theme.border, 1);
}

void option_button(PopupDrawList& d, const PopupRect& rect, const std::u16string& text, bool selected, int32_t font,
                   int32_t corner) {
    const PopupTheme& theme = popup_theme();
    d.fill_round_rect(rect, corner, selected ? theme.accent : theme.field);
    d.stroke_round_rect(rect, corner, selected ? theme.confirm : theme.border, selected ? 2 : 1);
    d.text(rect, text, font, selected ? theme.background : theme.text, PopupTextAlign::Centre);
}

void cancel_button(PopupDrawList& d, const PopupRect& rect, int32_t font) {
    option_button(d, rect, kCancelText, false, font);
}

void confirm_button(PopupDrawList& d, const PopupRect& rect, int32_t font) {
    const PopupTheme& theme = popup_theme();
    d.fill_round_rect(rect, kButtonCorner, theme.accent);
    d.stroke_round_rect(rect, kButtonCorner, theme.confirm, 1);
    d.text(rect, kConfirmText, font, theme.background, PopupTextAlign::Centre);
}

void close_mark(PopupDrawList& d, const PopupRect& rect, int32_t font) {
    d.text(rect, kCloseMark, font, popup_theme().mutedText, PopupTextAlign::Centre);
}

void stepper(PopupDrawList& d, const PopupRect& minus, const PopupRect& value, const PopupRect& plus,
             const std::u16string& valueText, int32_t font) {
    option_button(d, minus, kMinusText, false, font);
    // Passing true only borrows the highlighted look; the value box has no selected state.
    option_button(d, value, valueText, true, font);
    option_button(d, plus, kPlusText, false, font);
}

void label(PopupDrawList& d, const PopupRect& rect, const std::u16string& text, int32_t font) {
    d.text(rect, text, font, popup_theme().mutedText);
}

void title(PopupDrawList& d, const PopupRect& rect, const std::u16string& text, int32_t font) {
    d.text(rect, text, font, popup_theme().text);
}

}  // namespace dialog_draw

std::u16string format_decimal(int32_t value) { return widen(std::to_string(value).c_str()); }

std::u16string format_tenths(double value) {
    // The buffer is far larger than a clamped factor such as "1.2" needs, and snprintf cuts off
    // and terminates anything longer. The format rounds, so 0.7999999 shows as 0.8.
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "%.1f", value);
    return widen(buffer);
}
