#pragma once
// Keys allowed as hotkeys, their display names and the parser that reads a name back, plus the
// small helpers the settings code shares (clamp_int, trim_wide_whitespace, read_wide_decimal).
#include <array>
#include <string>
#include <string_view>

// The 70 keys a hotkey field takes; the order is also the priority of the hotkey poll.
inline constexpr std::size_t kHotkeyKeyCount = 70;
extern const std::array<unsigned, kHotkeyKeyCount> kHotkeyKeys;

bool is_hotkey_key(unsigned virtualKey);

// "F1".."F24", the digit or letter itself, or a fixed name for Enter, Esc, Space, Tab, Backspace,
// Delete and the four arrows; an empty text for every other key.
std::u16string hotkey_name(unsigned virtualKey);

// The virtual key a typed or shown name stands for; 0 when the text names no allowed key.
unsigned parse_hotkey_name(std::u16string_view text);

// max(low, min(value, high)); low when high is below low.
int clamp_int(int value, int low, int high);

bool is_wide_space(char16_t c);
std::u16string trim_wide_whitespace(std::u16string_view text);

// strtol-like: leading white space and a sign, then digits up to the first other character; 0 when
// there are none. Saturates at kWideDecimalLimit, far above any number a field takes, instead of
// overflowing.
inline constexpr long long kWideDecimalLimit = 1'000'000'000'000LL;
long long read_wide_decimal(std::u16string_view text);
