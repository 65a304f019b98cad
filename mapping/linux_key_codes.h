#pragma once
// Which Windows virtual keys go to the phone, and as which Linux key codes: exactly the keyboard
// keys that tessild's device declares. Function keys, the numeric keypad and punctuation are not
// sent.
#include <cstdint>

// Windows virtual-key codes of the keys the table names, as plain integers.
namespace vk_code {
inline constexpr int kBack = 0x08;
inline constexpr int kTab = 0x09;
inline constexpr int kReturn = 0x0D;
inline constexpr int kShift = 0x10;
inline constexpr int kControl = 0x11;
inline constexpr int kMenu = 0x12;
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
inline constexpr int kLShift = 0xA0;
inline constexpr int kRShift = 0xA1;
inline constexpr int kLControl = 0xA2;
inline constexpr int kRControl = 0xA3;
inline constexpr int kLMenu = 0xA4;
inline constexpr int kRMenu = 0xA5;
}  // namespace vk_code

// The scan codes that MapVirtualKeyW (MAPVK_VSC_TO_VK_EX) turns into the left and right Shift.
inline constexpr int kScanLeftShift = 0x2A;
inline constexpr int kScanRightShift = 0x36;

// A Linux key code for a key message's virtual key and lParam, 0 for keys that are not sent.
// Shift is told apart by its scan code (bits 16..23), Ctrl and Alt by the extended-key bit (24).
std::uint16_t windows_key_to_linux_key(int virtualKey, std::intptr_t lParam);
