#pragma once
// The mouse buttons pressed in the mirror window that are still down, and the mouse capture that
// brings their releases back here. A press that reaches the mapping chain may start a hold, a
// phone key, a held macro or a touch: its release must reach that link even when the cursor has
// left the window meanwhile, or the finger stays down on the phone. The capture is taken on every
// such press and kept until the last of these buttons is up; one lost to another window (or a
// cancelled mode) tells the caller to let go of what the buttons hold.
#include <cstdint>

// The window's capture calls; the default is a window that never holds the capture.
class MouseCaptureHost {
public:
    virtual ~MouseCaptureHost() = default;
    virtual void take_mouse_capture() {}
    // Releases the capture only while this window holds it.
    virtual void drop_mouse_capture() {}
    virtual bool holds_mouse_capture() { return false; }
    // The handle a capture change names (an HWND in the program) is this window's own.
    virtual bool is_this_window(std::intptr_t) { return false; }
    // A drag of the window's own (the editor's) holds the same capture: the buttons' last release
    // leaves it to that drag, whose own button-up must still come back here.
    virtual bool drag_keeps_mouse_capture() { return false; }
};

enum class MouseButton : std::uint8_t { Left, Right, Middle, X1, X2, None };

// The button of a button message (None for every other message). Message codes are Windows' own.
MouseButton mouse_button_of(unsigned msg, std::uintptr_t wParam);
bool is_button_press(unsigned msg);
bool is_button_release(unsigned msg);

class ButtonCapture {
public:
    explicit ButtonCapture(MouseCaptureHost& host) : host_(host) {}

    // A press on its way into the chain: the capture is taken before any link acts, so a window
    // a link opens takes it over as from anyone else.
    void pressed(MouseButton button);
    // Around the handling of a release: the links may end their own capture meanwhile (the direct
    // touch input's drag ends with its button), which is neither a loss nor the end of the others.
    void release_begins() { releasing_ = true; }
    void released(MouseButton button);
    // WM_CAPTURECHANGED (newOwner: the window taking the capture, 0 for none; the message's own
    // word for it, as the capture may still read as this window's while it is handled). True
    // when the capture was lost while buttons were down here: the caller lets go of what they
    // hold (and calls forget). This window taking it again, a release of this component's own, or
    // one a link makes while a release is handled, is no loss.
    bool capture_lost(std::intptr_t newOwner);
    // Nothing is down any more as far as this window knows (a focus loss, a cancelled mode,
    // everything let go): the capture goes too.
    void forget();

    bool any_down() const { return down_ != 0; }

private:
    static std::uint8_t bit(MouseButton button) {
        return button == MouseButton::None ? 0 : static_cast<std::uint8_t>(1u << static_cast<unsigned>(button));
    }

    void let_go_of_capture();

    MouseCaptureHost& host_;
    std::uint8_t down_ = 0;
    bool releasing_ = false;
};
