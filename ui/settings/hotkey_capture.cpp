/*
 * Lets a hotkey field take a key by two routes, its own key messages and the timer's poll, which
 * share target_ and armed_. A message takes its key at once, while poll must first see a tick with
 * no allowed key down, so it does not take a held key twice.
 */
#include "ui/settings/hotkey_capture.h"

#include "ui/settings/hotkey_names.h"

bool is_hotkey_field(int controlId) { return controlId >= kHotkeyFieldFirst && controlId <= kHotkeyFieldLast; }

void HotkeyCapture::field_focused(int field) {
    target_ = field;
    armed_ = false;
}

void HotkeyCapture::field_lost_focus(int field) {
    if (target_ == field) target_ = 0;
}

bool HotkeyCapture::field_key_down(int field, unsigned virtualKey, std::u16string& name) {
    if (!is_hotkey_key(virtualKey)) return false;
    name = hotkey_name(virtualKey);
    target_ = field;
    armed_ = false;
    return true;
}

std::optional<HotkeyCapture::Capture> HotkeyCapture::poll(bool windowVisible,
                                                          const std::function<bool(unsigned)>& keyDown,
                                                          int focusedField) {
    if (!windowVisible) return std::nullopt;
    unsigned firstDown = 0;
    for (unsigned key : kHotkeyKeys) {
        if (keyDown(key)) {
            firstDown = key;
            break;
        }
    }
    if (!armed_) {
        if (firstDown == 0) armed_ = true;
        return std::nullopt;
    }
    // The remembered target wins; the focused control is a fallback and counts when its id is 3001
    // to 3005.
    const int field = target_ != 0 ? target_ : (is_hotkey_field(focusedField) ? focusedField : 0);
    if (field == 0 || firstDown == 0) return std::nullopt;
    armed_ = false;
    return Capture{field, hotkey_name(firstDown)};
}
