#pragma once
// Windows message, command and virtual-key codes as plain integers, for portable code.
#include <cstdint>

namespace winmsg {

inline constexpr unsigned kCreate = 0x0001;
inline constexpr unsigned kDestroy = 0x0002;
inline constexpr unsigned kMove = 0x0003;
inline constexpr unsigned kSize = 0x0005;
inline constexpr unsigned kSetFocus = 0x0007;
inline constexpr unsigned kKillFocus = 0x0008;
inline constexpr unsigned kPaint = 0x000F;
inline constexpr unsigned kClose = 0x0010;
inline constexpr unsigned kCancelMode = 0x001F;
inline constexpr unsigned kInputLangChange = 0x0051;
inline constexpr unsigned kInput = 0x00FF;
inline constexpr unsigned kKeyDown = 0x0100;
inline constexpr unsigned kKeyUp = 0x0101;
inline constexpr unsigned kChar = 0x0102;
inline constexpr unsigned kSysKeyDown = 0x0104;
inline constexpr unsigned kSysKeyUp = 0x0105;
inline constexpr unsigned kSysChar = 0x0106;
inline constexpr unsigned kImeStartComposition = 0x010D;
inline constexpr unsigned kImeEndComposition = 0x010E;
inline constexpr unsigned kImeComposition = 0x010F;
inline constexpr unsigned kSysCommand = 0x0112;
inline constexpr unsigned kTimer = 0x0113;
inline constexpr unsigned kMouseMove = 0x0200;
inline constexpr unsigned kLButtonDown = 0x0201;
inline constexpr unsigned kLButtonUp = 0x0202;
inline constexpr unsigned kLButtonDblClk = 0x0203;
inline constexpr unsigned kRButtonDown = 0x0204;
inline constexpr unsigned kRButtonUp = 0x0205;
inline constexpr unsigned kRButtonDblClk = 0x0206;
inline constexpr unsigned kMButtonDown = 0x0207;
inline constexpr unsigned kMButtonUp = 0x0208;
inline constexpr unsigned kMButtonDblClk = 0x0209;
inline constexpr unsigned kMouseWheel = 0x020A;
inline constexpr unsigned kXButtonDown = 0x020B;
inline constexpr unsigned kXButtonUp = 0x020C;
inline constexpr unsigned kXButtonDblClk = 0x020D;
inline constexpr unsigned kMouseHWheel = 0x020E;
inline constexpr unsigned kCaptureChanged = 0x0215;
inline constexpr unsigned kImeSetContext = 0x0281;
inline constexpr unsigned kImeChar = 0x0286;

inline constexpr unsigned kScKeyMenu = 0xF100;

// Results the option dialogs post to the mirror window: wParam the context value, lParam a heap
// copy of the record (0 when cancelled) that the receiver frees.
inline constexpr unsigned kApp = 0x8000;
inline constexpr unsigned kMsgKeyOptionsResult = kApp + 0x1AF;
inline constexpr unsigned kMsgLockOptionsResult = kApp + 0x1B0;
inline constexpr unsigned kMsgCompassOptionsResult = kApp + 0x1B1;
inline constexpr unsigned kMsgMenuOptionsResult = kApp + 0x1B4;
// The USB/Wi-Fi switch's worker posts this to the mirror window when an action is done: wParam
// its ticket.
inline constexpr unsigned kMsgAdbSwitchDone = kApp + 0x1B8;

// Bit 30 of a key message's lParam: the key was already down (an auto-repeat).
inline constexpr std::uint32_t kKeyRepeatBit = 1u << 30;

// High word of wParam on the X button messages: which X button (1 or 2).
inline constexpr unsigned kXButton2HighWord = 2;

// Button flags of a raw mouse event (usButtonFlags).
inline constexpr std::uint16_t kRawMouseLeftDown = 0x0001;
inline constexpr std::uint16_t kRawMouseRightDown = 0x0004;

}  // namespace winmsg

namespace vk {

inline constexpr unsigned kLButton = 0x01;
inline constexpr unsigned kRButton = 0x02;
inline constexpr unsigned kMButton = 0x04;
inline constexpr unsigned kXButton1 = 0x05;
inline constexpr unsigned kXButton2 = 0x06;
inline constexpr unsigned kReturn = 0x0D;
inline constexpr unsigned kShift = 0x10;
inline constexpr unsigned kControl = 0x11;
inline constexpr unsigned kMenu = 0x12;  // Alt
inline constexpr unsigned kEscape = 0x1B;
inline constexpr unsigned kDigit0 = 0x30;
inline constexpr unsigned kNumpad0 = 0x60;
inline constexpr unsigned kF2 = 0x71;
inline constexpr unsigned kF3 = 0x72;
inline constexpr unsigned kF4 = 0x73;
inline constexpr unsigned kF8 = 0x77;
inline constexpr unsigned kF11 = 0x7A;
inline constexpr unsigned kLShift = 0xA0;
inline constexpr unsigned kRShift = 0xA1;
inline constexpr unsigned kLControl = 0xA2;
inline constexpr unsigned kRControl = 0xA3;
inline constexpr unsigned kLMenu = 0xA4;
inline constexpr unsigned kRMenu = 0xA5;
inline constexpr unsigned kKeyTableSize = 256;  // virtual-key codes are 0..255

}  // namespace vk
