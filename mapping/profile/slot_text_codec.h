#pragma once
// Text codec of the slot files: integer lists, UTF-16 as hexadecimal, UTF-8 <-> UTF-16, and the
// single-token form of names and labels. Every parse is locale-free and never throws or overflows.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/shared/utf_text.h"  // utf8_to_utf16, utf16_to_utf8

// "-" for an empty list, else the decimal codes joined with ",".
std::string join_int_list(const std::vector<int32_t>& codes);
// "" and "-" give an empty list; every ","-separated part that is a whole decimal integer
// (optionally signed, inside 32 bits) is kept in order, repeats and non-positive values included.
std::vector<int32_t> parse_int_list(std::string_view token);
// "-" for an empty text, else four upper-case hex digits per UTF-16 code unit.
std::string wide_to_hex(std::u16string_view text);
// Empty for "", "-" and anything shorter than four characters; decodes groups of four hex digits
// and stops at the first group holding another character.
std::u16string hex_to_wide(std::string_view token);

// Whether a reader takes every character of a token, so that a save writes all of it again (in its
// own form). The readers still read the rest as they always have; a token read only in part names
// its line. An int or key list: "-", or parts that are empty or whole integers inside 32 bits (a
// part like "71x" or "abc" is read in part or not at all; repeated and non-positive codes are read
// and dropped by rule). A hex token: "-", or whole groups of four hex digits. A label: a text that
// is well-formed UTF-8 (anything else reads as U+FFFD).
bool int_list_token_read_whole(std::string_view token);
bool hex_token_read_whole(std::string_view token);
bool label_token_read_whole(std::string_view token);

// A whole token as a decimal int32 (optional sign); empty, partial, overflowing -> nothing.
std::optional<int32_t> parse_int_token(std::string_view token);
// A whole token as a finite decimal fraction; "nan", "inf", partial or empty -> nothing.
std::optional<double> parse_double_token(std::string_view token);
// Locale-free decimal forms of the writers ("%d", "%u" and "%.3f").
std::string format_int(int64_t v);
// The longest format_int of an int32: "-2147483648".
inline constexpr std::size_t kLongestInt32Text = 11;
std::string format_fixed3(double v);

// The profile file's key list: "-" or ","-separated codes; parts that do not start with a positive
// number and repeated codes are dropped, first appearance keeps its place.
std::vector<int32_t> parse_key_list(std::string_view token);
std::string format_key_list(const std::vector<int32_t>& codes);

// Names and labels are single tokens. The writer puts "-" for an empty text and U+00A0 for the
// blanks inside it so that the tokens after it stay in place; the reader turns "-" back into an
// empty text and U+00A0 back into a blank, as files have always been read. A text that this plain
// form cannot carry (exactly "-", a U+00A0 of its own, other white space, a NUL, or a plain form
// that would read as the escaped one) is written escaped instead: its first character and every
// "%", white space, NUL and U+00A0 as "%XX" bytes (upper-case digits), the rest as it is. Only a
// token that is exactly the escaped form of what it decodes to reads as that form.
std::string text_to_token(std::string_view text);
// text_to_token(text).size(), nothing written.
std::size_t text_token_size(std::string_view text);
std::string token_to_text(std::string_view token);
std::string name_to_token(std::string_view name);
std::string token_to_name(std::string_view token);
std::string label_to_token(std::u16string_view label);
std::u16string token_to_label(std::string_view token);
// The same, and whether it was read whole (label_token_read_whole) from one decoding.
std::u16string token_to_label(std::string_view token, bool& readWhole);
// The longest token text_to_token writes for a text of that many bytes (every byte escaped), and
// label_to_token for a label of that many UTF-16 code units (three UTF-8 bytes each at most).
std::size_t text_token_length_bound(std::size_t textBytes);
std::size_t label_token_length_bound(std::size_t codeUnits);

// True for the ASCII white space the readers split at (blank, \t, \n, \v, \f, \r). Inline: the
// readers ask it of every byte of a file.
inline bool is_slot_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
