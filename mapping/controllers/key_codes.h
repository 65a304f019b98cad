#pragma once
// Windows window-message numbers, virtual-key codes and lParam/wParam bits as the mapping
// controllers see them: plain integers, so the controllers build and run off Windows too.
#include <array>
#include <cstdint>

#include "app/shared/win_messages.h"

// A window handle as portable code carries it (an HWND converts to it implicitly).
using PcWindowHandle = void*;
// WPARAM and LPARAM as plain integers of the same width.
using PcWParam = std::uintptr_t;
using PcLParam = std::intptr_t;

namespace pc_msg {
// The message numbers themselves are named once, with the main window's.
using namespace winmsg;

inline bool is_key_down(std::uint32_t m) { return m == kKeyDown || m == kSysKeyDown; }
inline bool is_key_up(std::uint32_t m) { return m == kKeyUp || m == kSysKeyUp; }
inline bool is_button_down(std::uint32_t m) {
    return m == kLButtonDown || m == kRButtonDown || m == kMButtonDown || m == kXButtonDown;
}
inline bool is_button_up(std::uint32_t m) {
    return m == kLButtonUp || m == kRButtonUp || m == kMButtonUp || m == kXButtonUp;
}
}  // namespace pc_msg

namespace pc_vk {
using namespace vk;
inline constexpr int kTableSize = 256;  // virtual-key codes are 0..255
}  // namespace pc_vk

namespace pc_bits {
// Keyboard lParam: scan code in bits 16..23, extended key in bit 24, previous state in bit 30.
inline int scan_code(PcLParam lParam) { return static_cast<int>((static_cast<std::uint64_t>(lParam) >> 16) & 0xFF); }
inline bool extended_key(PcLParam lParam) { return ((static_cast<std::uint64_t>(lParam) >> 24) & 1) != 0; }
inline bool repeat_press(PcLParam lParam) { return ((static_cast<std::uint64_t>(lParam) >> 30) & 1) != 0; }
// The scan code of the right Shift key; the left one and anything else read as left Shift.
inline constexpr int kScanRightShift = 0x36;
// High word of wParam: X button number (1 or 2) on the X button messages.
inline constexpr int kSecondXButton = 2;
inline int high_word(PcWParam wParam) { return static_cast<int>((static_cast<std::uint64_t>(wParam) >> 16) & 0xFFFF); }
// The wheel delta sits in the high word; wParam taken as a signed 32-bit value is positive for a
// forward notch and negative for a backward one.
inline std::int32_t signed_low32(PcWParam wParam) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(wParam & 0xFFFFFFFFu));
}
}  // namespace pc_bits

// Shift by its scan code, Ctrl and Alt by the extended-key bit; every other key unchanged.
int resolve_side_key(int virtualKey, PcLParam lParam);

// The generic code of a modifier family (Shift 16/160/161, Ctrl 17/162/163, Alt 18/164/165), or 0.
int pc_modifier_family(int code);

// Down state per virtual-key code, filled with side-resolved codes.
using PcKeyTable = std::array<bool, pc_vk::kTableSize>;
// Codes outside 1..255 are never down; a generic Shift, Ctrl or Alt counts as down when the generic
// or either side code is.
bool pc_key_down_either_side(const PcKeyTable& keys, int code);

// A key-down that is an auto-repeat of a key the table does not hold down (code side-resolved):
// its first press came before a reset that forgot it (a daemon reconnect, a slot load) or went to
// a link ahead, so it is no new press and starts nothing.
inline bool repeat_of_key_not_down(const PcKeyTable& keys, std::uint32_t message, int code, PcLParam lParam) {
    return pc_msg::is_key_down(message) && pc_bits::repeat_press(lParam) && code >= 0 && code < pc_vk::kTableSize &&
           !keys[static_cast<std::size_t>(code)];
}
