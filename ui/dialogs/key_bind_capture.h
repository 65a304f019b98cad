#pragma once
// The key-binding capture: what the popup's keyboard and mouse hooks and its buttons do to the
// combination being built. Plain messages in, a verdict out (pass the event on or swallow it, and
// what to post to the popup), so the whole capture runs in tests without a hook.
//
// States: open (keys captured as pressed) -> armed (after the capture-mouse button: cleared,
// waiting for one mouse input together with held keys) -> open again -> finished (confirmed by OK
// or Enter with something captured; cancelled by Esc, cancel, the close mark or the window's end).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ui/dialogs/key_names.h"

// A confirmed capture.
struct PcKeyCapture {
    std::vector<int32_t> keys;  // virtual-key codes, each once, in the order they joined
    int32_t mouseCode = 0;      // PcMouseCode: 0 none, 1 left .. 5 X2, 6 wheel up, 7 wheel down
    std::u16string label;       // display text of the combination
};

// Buttons of the popup, as its hit test names them.
enum KeyBindButton : int32_t {
    kBindButtonNone = 0,
    kBindButtonCaptureMouse = 1,
    kBindButtonOk = 2,
    kBindButtonCancel = 3,
    kBindButtonClose = 4,
};

// What the popup is asked to do after an event.
enum class CapturePost { None, Repaint, Cancel, Confirm };

struct CaptureVerdict {
    bool swallow = false;
    CapturePost post = CapturePost::None;
    bool operator==(const CaptureVerdict&) const = default;
};

// One low-level keyboard event.
struct CaptureKeyEvent {
    unsigned message = 0;  // key down / up, system key down / up; anything else passes
    int32_t virtualKey = 0;
    int32_t scanVirtualKey = 0;  // the side-specific key the event's scan code maps to (for Shift)
    bool extended = false;       // the extended-key flag (right Ctrl and right Alt)
};

// One low-level mouse event.
struct CaptureMouseEvent {
    unsigned message = 0;
    std::uint32_t mouseData = 0;            // X button in the high word, or the wheel delta
    int32_t popupButton = kBindButtonNone;  // the popup's button under the pointer
};

class KeyBindCaptureState {
public:
    CaptureVerdict on_keyboard(const CaptureKeyEvent& event);
    CaptureVerdict on_mouse(const CaptureMouseEvent& event);

    // Left button down and up inside the popup, on the button its hit test found there.
    void press_button(int32_t button);
    CapturePost release_button(int32_t button);
    // The window is asked to close, is told to finish, or is destroyed.
    CapturePost close();
    void finish(bool confirmed);
    void destroyed();

    bool has_capture() const { return !keys_.empty() || mouseCode_ > 0; }
    // The capture when the popup was confirmed with something captured.
    std::optional<PcKeyCapture> result(const KeyNameSource& names) const;

    const std::vector<int32_t>& keys() const { return keys_; }
    int32_t mouse_code() const { return mouseCode_; }
    bool mouse_armed() const { return mouseArmed_; }
    bool done() const { return done_; }
    bool confirmed() const { return confirmed_; }
    bool key_down(int32_t code) const {
        return code >= 1 && code <= kMaxCode && keyDown_[static_cast<std::size_t>(code)];
    }

private:
    static constexpr int32_t kMaxCode = 255;
    void add_capture_key(int32_t code);
    void arm_mouse();
    CapturePost finish_now(bool confirmed);

    std::vector<int32_t> keys_;
    std::array<bool, kMaxCode + 1> keyDown_{};
    int32_t mouseCode_ = 0;
    bool mouseArmed_ = false;
    bool done_ = false;
    bool confirmed_ = false;
    int32_t pressedButton_ = kBindButtonNone;
};

// The key an event stands for, with the generic modifiers resolved to a side: Shift to what the
// scan code maps to when that is a side's Shift (else left), Ctrl and Alt by the extended flag.
int32_t resolve_capture_side(const CaptureKeyEvent& event);
