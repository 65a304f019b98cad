#pragma once
// tessild's command line.
#include <cstdint>
#include <string>
#include <vector>

inline constexpr const char* kDefaultSocketName = "zandrel_tessil";

struct DaemonOptions {
    std::string socketName = kDefaultSocketName;
    std::int32_t rotation = -1;  // 0..3 forced, -1 detect
    bool mirror = false;
};

// Like atoi (leading blanks, a sign, digits; no digits give 0) but saturating instead of
// overflowing.
std::int32_t parse_int_like_atoi(const std::string& text);

// Reads the words after the program name, left to right; unknown words and an option without
// its value are ignored; a repeated option takes its last value.
DaemonOptions parse_daemon_options(const std::vector<std::string>& words);
