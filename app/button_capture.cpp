#include "app/button_capture.h"

#include "app/shared/win_messages.h"

MouseButton mouse_button_of(unsigned msg, std::uintptr_t wParam) {
    using namespace winmsg;
    switch (msg) {
        case kLButtonDown:
        case kLButtonUp: return MouseButton::Left;
        case kRButtonDown:
        case kRButtonUp: return MouseButton::Right;
        case kMButtonDown:
        case kMButtonUp: return MouseButton::Middle;
        case kXButtonDown:
        case kXButtonUp: return ((wParam >> 16) & 0xFFFFu) == kXButton2HighWord ? MouseButton::X2 : MouseButton::X1;
        default: return MouseButton::None;
    }
}

bool is_button_press(unsigned msg) {
    using namespace winmsg;
    return msg == kLButtonDown || msg == kRButtonDown || msg == kMButtonDown || msg == kXButtonDown;
}

bool is_button_release(unsigned msg) {
    using namespace winmsg;
    return msg == kLButtonUp || msg == kRButtonUp || msg == kMButtonUp || msg == kXButtonUp;
}

void ButtonCapture::pressed(MouseButton button) {
    if (button == MouseButton::None) return;
    down_ |= bit(button);
    if (!host_.holds_mouse_capture()) host_.take_mouse_capture();
}

void ButtonCapture::released(MouseButton button) {
    releasing_ = false;
    // A release of a button pressed elsewhere changes nothing here: the capture may be another
    // part's (the editor's drag).
    if (down_ == 0) return;
    down_ &= static_cast<std::uint8_t>(~bit(button));
    if (down_ == 0) let_go_of_capture();
    else if (!host_.holds_mouse_capture()) host_.take_mouse_capture();
}

bool ButtonCapture::capture_lost(std::intptr_t newOwner) {
    // This component's own release comes after it has forgotten its buttons.
    if (down_ == 0) return false;
    if (newOwner != 0) return !host_.is_this_window(newOwner);
    return !releasing_;  // a link's own release is taken back after the release
}

void ButtonCapture::forget() {
    if (down_ == 0) return;
    down_ = 0;
    let_go_of_capture();
}

void ButtonCapture::let_go_of_capture() {
    if (!host_.drag_keeps_mouse_capture()) host_.drop_mouse_capture();
}
