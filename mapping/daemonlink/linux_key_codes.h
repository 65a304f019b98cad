#pragma once
// Which Windows virtual keys go to the phone, and as which Linux key codes: exactly the keyboard
// keys that tessild's device declares. Function keys, the numeric keypad and punctuation are not
// sent.
#include <cstdint>

// Windows virtual-key codes of the keys the table names, as plain integers. Shift, Ctrl and Alt and
// their sides are pc_vk's (mapping/key_codes.h).
namespace vk_code {
inline constexpr int kBack = 0x08;
inline constexpr int kTab = 0x09;
inline constexpr int kReturn = 0x0D;
inline constexpr int kEscape = 0x1B;
inline constexpr int kSpace = 0x20;
inline constexpr int kPrior = 0x21;
inline constexpr int kNext = 0x22;
inline constexpr int kEnd = 0x23;
inline constexpr int kHome = 0x24;
inline constexpr int kLeft = 0x25;
inline constexpr int kUp = 0x26;
inline constexpr int kRight = 0x27;
inline constexpr int kDown = 0x28;
inline constexpr int kDigit0 = '0';
inline constexpr int kLetterA = 'A';
inline constexpr int kF5 = 0x74;
inline constexpr int kF8 = 0x77;
}  // namespace vk_code

// A Linux key code for a key message's virtual key and lParam, 0 for keys that are not sent.
// Shift is told apart by its scan code (the right Shift's scan code is the one MapVirtualKeyW turns
// into VK_RSHIFT; every other one reads as left), Ctrl and Alt by the extended-key bit
// (resolve_side_key).
std::uint16_t windows_key_to_linux_key(int virtualKey, std::intptr_t lParam);
