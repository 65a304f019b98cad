#pragma once
// The command line of zandrel and the start-up device choice.
#include <string>
#include <vector>

#include "app/shared/utf_text.h"  // utf16_to_utf8 for the options' texts

inline constexpr int kDefaultScreenPort = 27183;
inline constexpr int kDefaultSplitCount = 7;
inline constexpr int kMinSplitCount = 2;
inline constexpr int kMaxSplitCount = 24;

struct LaunchOptions {
    std::string host;  // UTF-8; non-empty: connect the screen stream straight to this IPv4 host
    int port = kDefaultScreenPort;
    int splitCount = kDefaultSplitCount;
    std::u16string deviceSerial;
};

// The split count of the command line clamped to 2..24; the default split count of the settings.
extern int g_defaultSplitCount;
// The device chosen at start-up (command line, else the automatic choice); empty when none.
extern std::string g_startupSerial;

// Reads the arguments after the program name (args[0] is the program itself).
LaunchOptions parse_launch_arguments(const std::vector<std::u16string>& args);

// Leading decimal digits of a text, saturating; no digits give 0.
int parse_leading_decimal(const std::u16string& text);
