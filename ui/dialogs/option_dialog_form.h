#pragma once
// What the four option dialogs share, as data: the controls each dialog hit-tests in its own
// order, the outcome of a click or key, the decision taken once, and the look of their cards and
// buttons. Each dialog is an OptionDialogForm; the Windows frame routes messages to it and
// replays its picture.
#include <cstdint>
#include <string>
#include <vector>

#include "ui/dialogs/popup_draw_list.h"

// What the window does after an event.
enum class DialogOutcome { None, Repaint, Cancel, Confirm };

// One control: the rectangle that is both drawn and hit.
struct DialogControl {
    int32_t id = 0;
    PopupRect rect;
};

// The first control (in the list's order) that holds the point; 0 when none.
int32_t hit_test_controls(const std::vector<DialogControl>& controls, int32_t x, int32_t y);
// The rectangle of a control, empty when the list has none with that id.
PopupRect control_rect(const std::vector<DialogControl>& controls, int32_t id);

// A dialog's outcome is decided once: Esc, the close mark, the window's close, cancel or confirm.
class DialogDecision {
public:
    // True when this call took the decision.
    bool decide(bool confirm) {
        if (decided_) return false;
        decided_ = true;
        confirmed_ = confirm;
        return true;
    }
    bool decided() const { return decided_; }
    bool confirmed() const { return decided_ && confirmed_; }

private:
    bool decided_ = false;
    bool confirmed_ = false;
};

class OptionDialogForm {
public:
    virtual ~OptionDialogForm() = default;

    virtual const char16_t* class_name() const = 0;
    virtual const char16_t* title() const = 0;
    // The window's size in 96-dpi pixels.
    virtual int32_t window_width() const = 0;
    virtual int32_t window_height() const = 0;
    virtual const std::vector<PopupFontStyle>& fonts() const = 0;

    // The controls in hit-test order, for a client area of that size.
    virtual std::vector<DialogControl> controls(int32_t clientWidth, int32_t clientHeight) const = 0;
    // What a click on a control does to the record.
    virtual DialogOutcome click(int32_t control) = 0;
    // The record's clamp before a confirmation; nothing by default.
    virtual void clamp_for_confirm() {}
    virtual PopupDrawList paint(int32_t clientWidth, int32_t clientHeight) const = 0;

    // Mouse: presses, moves and captures matter only to dialogs that drag; clicks are evaluated
    // when the button goes up.
    virtual DialogOutcome press(int32_t, int32_t, int32_t, int32_t) { return DialogOutcome::None; }
    virtual DialogOutcome move(int32_t, int32_t, int32_t, int32_t) { return DialogOutcome::None; }
    virtual DialogOutcome release(int32_t x, int32_t y, int32_t clientWidth, int32_t clientHeight);
    virtual void cancel_drag() {}
    virtual bool dragging() const { return false; }

    // Esc cancels; Enter clamps and confirms; other keys do nothing.
    DialogOutcome key(unsigned virtualKey);
    // A confirming outcome clamps first.
    DialogOutcome confirmed() {
        clamp_for_confirm();
        return DialogOutcome::Confirm;
    }
};

// The window's size on a screen of that many pixels per inch (96 is unscaled).
int32_t scale_to_dpi(int32_t pixels96, int32_t dotsPerInch);

// Drawing of the shared parts, in the dialogs' colours.
namespace dialog_draw {

inline constexpr int32_t kCardCorner = 18;
inline constexpr int32_t kButtonCorner = 12;
inline constexpr char16_t kCloseMark[] = u"×";
inline constexpr char16_t kCancelText[] = u"取消";
inline constexpr char16_t kConfirmText[] = u"确定";
inline constexpr char16_t kMinusText[] = u"-";
inline constexpr char16_t kPlusText[] = u"+";

// The client area in the background colour and the rounded card.
void background_and_card(PopupDrawList& d, int32_t clientWidth, int32_t clientHeight, const PopupRect& card);
// Selected: accent fill, confirm outline of 2, text in the background colour; else field fill,
// border outline of 1, text in the text colour.
void option_button(PopupDrawList& d, const PopupRect& rect, const std::u16string& text, bool selected, int32_t font,
                   int32_t corner = kButtonCorner);
void cancel_button(PopupDrawList& d, const PopupRect& rect, int32_t font);
// Accent fill, confirm outline of 1, text in the background colour.
void confirm_button(PopupDrawList& d, const PopupRect& rect, int32_t font);
void close_mark(PopupDrawList& d, const PopupRect& rect, int32_t font);
// "-" and "+" like idle buttons around a value box drawn like a selected one.
void stepper(PopupDrawList& d, const PopupRect& minus, const PopupRect& value, const PopupRect& plus,
             const std::u16string& valueText, int32_t font);
void label(PopupDrawList& d, const PopupRect& rect, const std::u16string& text, int32_t font);  // mutedText, left
void title(PopupDrawList& d, const PopupRect& rect, const std::u16string& text, int32_t font);  // text, left

}  // namespace dialog_draw

// printf-style numbers for the dialogs' value boxes.
std::u16string format_decimal(int32_t value);
std::u16string format_tenths(double value);  // "%.1f"
