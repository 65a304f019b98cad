/*
 * Builds a combination of keys and one mouse input from raw messages and decides for each message
 * whether it is swallowed. Keys join as they go down; a mouse input counts only after arm_mouse,
 * which starts the combination afresh. The hooks' handlers and the popup's buttons share this
 * state, and once done_ is set, on_keyboard and on_mouse pass everything on. result yields the
 * combination only after a confirmed finish.
 */
#include "ui/dialogs/key_bind_capture.h"

#include <algorithm>

#include "app/shared/win_messages.h"
#include "mapping/profile/mapping_profile.h"

namespace {

constexpr std::uint16_t kXButton1 = 1;
constexpr CaptureVerdict kPass{false, CapturePost::None};

bool is_down(unsigned message) { return message == winmsg::kKeyDown || message == winmsg::kSysKeyDown; }
bool is_up(unsigned message) { return message == winmsg::kKeyUp || message == winmsg::kSysKeyUp; }

// The sign matters for the wheel: mouseData 0xFF880000 gives -120, a turn down.
std::int16_t high_word(std::uint32_t value) { return static_cast<std::int16_t>(value >> 16); }

// The mouse code a button press or wheel turn stands for; 0 for anything else.
int32_t mouse_code_of(const CaptureMouseEvent& e) {
    switch (e.message) {
        case winmsg::kLButtonDown: return static_cast<int32_t>(PcMouseCode::Left);
        case winmsg::kRButtonDown: return static_cast<int32_t>(PcMouseCode::Right);
        case winmsg::kMButtonDown: return static_cast<int32_t>(PcMouseCode::Middle);
        case winmsg::kXButtonDown:
            return static_cast<int32_t>(static_cast<std::uint16_t>(high_word(e.mouseData)) == kXButton1
                                            ? PcMouseCode::X1
                                            : PcMouseCode::X2);
        case winmsg::kMouseWheel: {
            const std::int16_t delta = high_word(e.mouseData);
            if (delta > 0) return static_cast<int32_t>(PcMouseCode::WheelUp);
            if (delta < 0) return static_cast<int32_t>(PcMouseCode::WheelDown);
            return 0;
        }
        default: return 0;
    }
}

bool is_button_up(unsigned message) {
    return message == winmsg::kLButtonUp || message == winmsg::kRButtonUp || message == winmsg::kMButtonUp ||
           message == winmsg::kXButtonUp;
}

}  // namespace

// Codes that already name a side, and ordinary keys, come back unchanged.
int32_t resolve_capture_side(const CaptureKeyEvent& event) {
    switch (event.virtualKey) {
        case vk::kShift: return event.scanVirtualKey == static_cast<int32_t>(vk::kRShift) ? vk::kRShift : vk::kLShift;
        case vk::kControl: return event.extended ? vk::kRControl : vk::kLControl;
        case vk::kMenu: return event.extended ? vk::kRMenu : vk::kLMenu;
        default: return event.virtualKey;
    }
}

// Releases are swallowed too but do not take a key out of keys_, so a combination can be pressed
// one key after another.
CaptureVerdict KeyBindCaptureState::on_keyboard(const CaptureKeyEvent& event) {
    if (done_) return kPass;
    const bool down = is_down(event.message);
    if (!down && !is_up(event.message)) return kPass;
    const int32_t code = resolve_capture_side(event);
    if (down && code == static_cast<int32_t>(vk::kEscape)) return {true, finish_now(false)};
    // Enter is kept for confirming and cannot be captured; with nothing captured it is swallowed
    // without effect.
    if (down && code == static_cast<int32_t>(vk::kReturn)) {
        if (!has_capture()) return {true, CapturePost::None};
        return {true, finish_now(true)};
    }
    if (code >= 1 && code <= kMaxCode) keyDown_[static_cast<std::size_t>(code)] = down;
    if (!down) return {true, CapturePost::None};
    add_capture_key(code);
    return {true, CapturePost::Repaint};
}

CaptureVerdict KeyBindCaptureState::on_mouse(const CaptureMouseEvent& event) {
    if (done_ || !mouseArmed_) return kPass;
    // The popup's own buttons stay usable while a mouse input is awaited.
    if ((event.message == winmsg::kLButtonDown || event.message == winmsg::kLButtonUp) &&
        event.popupButton >= kBindButtonCaptureMouse && event.popupButton <= kBindButtonClose) {
        return kPass;
    }
    const int32_t code = mouse_code_of(event);
    // Button releases are swallowed while armed; moves and a wheel delta of 0 pass, and the state
    // stays armed.
    if (code == 0) return is_button_up(event.message) ? CaptureVerdict{true, CapturePost::None} : kPass;
    // Keys already in keys_ keep their place; any others held join in ascending code order.
    for (int32_t k = 1; k <= kMaxCode; ++k) {
        if (keyDown_[static_cast<std::size_t>(k)]) add_capture_key(k);
    }
    mouseCode_ = code;
    mouseArmed_ = false;
    return {true, CapturePost::Repaint};
}

void KeyBindCaptureState::press_button(int32_t button) { pressedButton_ = button; }

// A button acts only when press and release name the same one. pressedButton_ is cleared in any
// case, so an old press cannot pair with a later release.
CapturePost KeyBindCaptureState::release_button(int32_t button) {
    CapturePost post = CapturePost::None;
    if (button == pressedButton_ && !done_) {
        switch (button) {
            case kBindButtonCaptureMouse:
                arm_mouse();
                post = CapturePost::Repaint;
                break;
            case kBindButtonOk:
                if (has_capture()) post = finish_now(true);
                break;
            case kBindButtonCancel:
            case kBindButtonClose: post = finish_now(false); break;
            default: break;
        }
    }
    pressedButton_ = kBindButtonNone;
    return post;
}

CapturePost KeyBindCaptureState::close() { return finish_now(false); }

void KeyBindCaptureState::finish(bool confirmed) {
    done_ = true;
    confirmed_ = confirmed;
}

// Without the check, finish(false) would overwrite an earlier confirmation.
void KeyBindCaptureState::destroyed() {
    if (!done_) finish(false);
}

// has_capture is tested here as well because finish(true) can be called with nothing captured.
std::optional<PcKeyCapture> KeyBindCaptureState::result(const KeyNameSource& names) const {
    if (!done_ || !confirmed_ || !has_capture()) return std::nullopt;
    PcKeyCapture capture;
    capture.keys = keys_;
    capture.mouseCode = mouseCode_;
    capture.label = describe_key_combo(keys_, mouseCode_, names);
    return capture;
}

void KeyBindCaptureState::add_capture_key(int32_t code) {
    if (code < 1 || code > kMaxCode) return;
    // A held key repeats its down message, and the repeats must not add it again.
    if (std::find(keys_.begin(), keys_.end(), code) != keys_.end()) return;
    keys_.push_back(code);
}

// With keyDown_ cleared, a key held since before counts only when another down message for it
// arrives.
void KeyBindCaptureState::arm_mouse() {
    keys_.clear();
    keyDown_.fill(false);
    mouseCode_ = 0;
    mouseArmed_ = true;
}

CapturePost KeyBindCaptureState::finish_now(bool confirmed) {
    finish(confirmed);
    return confirmed ? CapturePost::Confirm : CapturePost::Cancel;
}
