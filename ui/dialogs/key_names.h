#pragma once
// Display texts of captured keys and mouse inputs: "RCtrl+A", "LShift+鼠标滚轮下", "VK255".
#include <cstdint>
#include <string>
#include <vector>

// The system's names of keys that have no fixed name here (Page Up, the numeric pad, ...).
class KeyNameSource {
public:
    virtual ~KeyNameSource() = default;
    // The scan code of a virtual key; 0 when it has none.
    virtual int32_t scan_code(int32_t virtualKey) const = 0;
    // The name of a key-message lParam (scan code in bits 16..23, extended-key bit 24); empty
    // when the system has none.
    virtual std::u16string key_name(int32_t request) const = 0;
};

// A source that knows no key: every unnamed key is shown as "VK" and its code.
const KeyNameSource& no_system_key_names();

inline constexpr std::size_t kMaxSystemKeyNameLength = 95;
inline constexpr char16_t kNothingCapturedText[] = u"未选择";

std::u16string key_display_name(int32_t virtualKey, const KeyNameSource& names);
// "鼠标左键" .. "鼠标滚轮下" for 1..7; empty otherwise.
std::u16string mouse_code_name(int32_t mouseCode);
// The keys ordered Ctrl, Shift, Alt, Windows, then the rest (each group by code), joined with
// "+", then the mouse input; "未选择" when there is nothing.
std::u16string describe_key_combo(const std::vector<int32_t>& keys, int32_t mouseCode, const KeyNameSource& names);
