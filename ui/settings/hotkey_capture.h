#pragma once
// Which hotkey field takes the next key: the field's own key messages, and a 50 ms poll of the
// key state that also catches keys the field never receives. A key already held when a field
// took the focus is ignored until every allowed key has been released once.
#include <functional>
#include <optional>
#include <string>

inline constexpr int kHotkeyFieldFirst = 3001;  // HUD, full screen, full screen alternate, settings,
inline constexpr int kHotkeyFieldLast = 3005;   // exit
inline constexpr int kHotkeyPollTimerId = 3013;
inline constexpr int kHotkeyPollPeriodMs = 50;

bool is_hotkey_field(int controlId);

class HotkeyCapture {
public:
    struct Capture {
        int field = 0;        // the field that takes the key (it also gets the focus)
        std::u16string name;  // its new text; empty: leave the text
    };

    int target() const { return target_; }
    bool armed() const { return armed_; }

    // The poll timer (re)starts: wait for a release before taking a key.
    void start_poll() { armed_ = false; }
    void stop_poll() {
        armed_ = false;
        target_ = 0;
    }
    // A field gained the focus (its own message or the window's notification); the caller
    // restarts the poll timer.
    void field_focused(int field);
    void field_lost_focus(int field);
    // A key-down or system-key-down in a field. True when the key is an allowed hotkey: the
    // message is swallowed, the field shows name (when not empty) and keeps the focus, and the
    // poll timer restarts.
    bool field_key_down(int field, unsigned virtualKey, std::u16string& name);

    // One tick of the poll. keyDown tells whether a key is down now; focusedField is the id of
    // the settings control that has the keyboard focus (0 when none of the window's).
    std::optional<Capture> poll(bool windowVisible, const std::function<bool(unsigned)>& keyDown, int focusedField);

private:
    int target_ = 0;
    bool armed_ = false;
};
