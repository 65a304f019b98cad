#pragma once
// UTF-8 and UTF-16 text conversion, shared by the slot files, adb's output and the command line.
#include <string>
#include <string_view>

// UTF-8 to UTF-16. Each maximal ill-formed part of the input (a byte that cannot start a sequence,
// a sequence cut short, an overlong form, an encoded surrogate, a code point above U+10FFFF)
// becomes one U+FFFD and decoding goes on after it. NUL bytes are kept. A null input gives an
// empty text.
std::u16string utf8_to_utf16(std::string_view text);
std::u16string utf8_to_utf16(const char* text);

// Whether the text is well-formed UTF-8 throughout (so utf8_to_utf16 replaces nothing).
bool is_valid_utf8(std::string_view text);

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8(std::u16string_view text);
