#include "mapping/profile/slot_text_codec.h"

#include <algorithm>
#include <bitset>
#include <charconv>
#include <cmath>
#include <limits>

namespace {

constexpr char kNoBreakSpaceUtf8[] = "\xC2\xA0";
constexpr char kEmptyToken[] = "-";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Leading optional sign and digits at the start of text, the way strtol reads a number: the value
// and the count of characters used; nothing when there is no digit or the value leaves 32 bits.
std::optional<int32_t> parse_int_prefix(std::string_view text, std::size_t& used) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    const std::size_t digitsStart = i;
    int64_t value = 0;
    while (i < text.size() && is_digit(text[i])) {
        value = value * 10 + (text[i] - '0');
        if (value > int64_t{std::numeric_limits<int32_t>::max()} + 1) return std::nullopt;
        ++i;
    }
    if (i == digitsStart) return std::nullopt;
    if (negative) value = -value;
    if (value > std::numeric_limits<int32_t>::max() || value < std::numeric_limits<int32_t>::min()) return std::nullopt;
    used = i;
    return static_cast<int32_t>(value);
}

template <typename F>
void for_each_part(std::string_view token, F&& f) {
    std::size_t start = 0;
    while (start <= token.size()) {
        std::size_t comma = token.find(',', start);
        if (comma == std::string_view::npos) comma = token.size();
        f(token.substr(start, comma - start));
        start = comma + 1;
    }
}

}  // namespace

std::string join_int_list(const std::vector<int32_t>& codes) {
    if (codes.empty()) return kEmptyToken;
    std::string out;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        if (i) out.push_back(',');
        out += format_int(codes[i]);
    }
    return out;
}

std::vector<int32_t> parse_int_list(std::string_view token) {
    std::vector<int32_t> out;
    if (token.empty() || token == kEmptyToken) return out;
    for_each_part(token, [&](std::string_view part) {
        if (auto v = parse_int_token(part)) out.push_back(*v);
    });
    return out;
}

std::string wide_to_hex(std::u16string_view text) {
    if (text.empty()) return kEmptyToken;
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 4);
    for (char16_t unit : text) {
        for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kDigits[(unit >> shift) & 0xF]);
    }
    return out;
}

std::u16string hex_to_wide(std::string_view token) {
    std::u16string out;
    if (token.size() < 4 || token == kEmptyToken) return out;
    for (std::size_t i = 0; i + 4 <= token.size(); i += 4) {
        uint32_t unit = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const int v = hex_value(token[i + k]);
            if (v < 0) return out;
            unit = (unit << 4) | static_cast<uint32_t>(v);
        }
        out.push_back(static_cast<char16_t>(unit));
    }
    return out;
}

bool int_list_token_read_whole(std::string_view token) {
    if (token == kEmptyToken) return true;
    bool whole = true;
    for_each_part(token, [&](std::string_view part) { whole = whole && (part.empty() || parse_int_token(part)); });
    return whole;
}

bool hex_token_read_whole(std::string_view token) {
    if (token == kEmptyToken) return true;
    if (token.size() < 4 || token.size() % 4 != 0) return false;
    return std::all_of(token.begin(), token.end(), [](char c) { return hex_value(c) >= 0; });
}

bool label_token_read_whole(std::string_view token) {
    bool whole = false;
    token_to_label(token, whole);
    return whole;
}

std::optional<int32_t> parse_int_token(std::string_view token) {
    std::size_t used = 0;
    auto v = parse_int_prefix(token, used);
    if (!v || used != token.size()) return std::nullopt;
    return v;
}

std::optional<double> parse_double_token(std::string_view token) {
    if (!token.empty() && token.front() == '+') token.remove_prefix(1);
    if (token.empty()) return std::nullopt;
    // Only plain decimal forms; from_chars alone would also take "inf", "nan" and hex digits.
    for (char c : token) {
        if (!is_digit(c) && c != '.' && c != '-' && c != 'e' && c != 'E' && c != '+') return std::nullopt;
    }
    double value = 0;
    const auto res = std::from_chars(token.data(), token.data() + token.size(), value, std::chars_format::general);
    if (res.ec != std::errc() || res.ptr != token.data() + token.size()) return std::nullopt;
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

std::string format_int(int64_t v) {
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, res.ptr);
}

std::string format_fixed3(double v) {
    if (!std::isfinite(v)) v = 0;
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 3);
    if (res.ec != std::errc()) return "0.000";
    std::string out(buf, res.ptr);
    if (out == "-0.000") out = "0.000";
    return out;
}

std::vector<int32_t> parse_key_list(std::string_view token) {
    std::vector<int32_t> out;
    if (token.empty() || token == kEmptyToken) return out;
    // A token may carry hundreds of codes, so repeats are not searched for in the list: the codes
    // of keys are marked in a bit set, any larger code kept in a sorted list (a hash set of them
    // could be filled with codes that all fall into one bucket; a token of a line holds at most a
    // few hundred such codes, so the inserts stay cheap).
    constexpr int32_t kMarkedCodes = 1024;
    std::bitset<kMarkedCodes> marked;
    std::vector<int32_t> larger;
    const auto first_time = [&](int32_t code) {
        if (code >= kMarkedCodes) {
            const auto at = std::lower_bound(larger.begin(), larger.end(), code);
            if (at != larger.end() && *at == code) return false;
            larger.insert(at, code);
            return true;
        }
        if (marked.test(static_cast<std::size_t>(code))) return false;
        marked.set(static_cast<std::size_t>(code));
        return true;
    };
    for_each_part(token, [&](std::string_view part) {
        std::size_t used = 0;
        if (part.empty() || part.front() == '-') return;
        auto v = parse_int_prefix(part, used);
        if (!v || *v <= 0) return;
        if (first_time(*v)) out.push_back(*v);
    });
    return out;
}

std::string format_key_list(const std::vector<int32_t>& codes) { return join_int_list(codes); }

namespace {

constexpr char kEscapeMark = '%';
constexpr std::size_t kEscapedBytesPerByte = 3;   // "%XX"
constexpr std::size_t kUtf8BytesPerCodeUnit = 3;  // a pair of surrogates takes four for two
constexpr std::string_view kNoBreakSpaceBytes = kNoBreakSpaceUtf8;

// Asked at every byte of a text: its first byte decides almost always, so no general compare.
bool starts_no_break_space(std::string_view text, std::size_t i) {
    return i + 1 < text.size() && text[i] == kNoBreakSpaceBytes[0] && text[i + 1] == kNoBreakSpaceBytes[1];
}

// Bytes of the UTF-8 character that starts at i (1 for anything that is not a lead byte).
std::size_t utf8_char_size(std::string_view text, std::size_t i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return std::min(n, text.size() - i);
}

// Builds a text of at most maxSize bytes through a pointer: the codec passes over every byte of a
// label several times, and push_back checks the room at each.
class TextBuilder {
public:
    explicit TextBuilder(std::size_t maxSize) : text_(maxSize, '\0'), end_(text_.data()) {}
    void put(char c) { *end_++ = c; }
    void put_escape(unsigned char byte) {
        static constexpr char kDigits[] = "0123456789ABCDEF";
        put(kEscapeMark);
        put(kDigits[byte >> 4]);
        put(kDigits[byte & 0xF]);
    }
    std::string take() {
        text_.resize(static_cast<std::size_t>(end_ - text_.data()));
        return std::move(text_);
    }

private:
    std::string text_;
    char* end_;
};

// Starts with the mark, and every mark starts two hexadecimal digits.
bool has_escape_syntax(std::string_view token) {
    if (token.empty() || token.front() != kEscapeMark) return false;
    for (std::size_t i = 0; i < token.size(); ++i) {
        if (token[i] != kEscapeMark) continue;
        if (i + 2 >= token.size()) return false;
        if (hex_value(token[i + 1]) < 0 || hex_value(token[i + 2]) < 0) return false;
        i += 2;
    }
    return true;
}

std::string decode_escapes(std::string_view token) {
    TextBuilder out(token.size());
    for (std::size_t i = 0; i < token.size(); ++i) {
        if (token[i] == kEscapeMark) {
            out.put(static_cast<char>(hex_value(token[i + 1]) * 16 + hex_value(token[i + 2])));
            i += 2;
        } else {
            out.put(token[i]);
        }
    }
    return out.take();
}

std::string escaped_form(std::string_view text);

// A text the plain form cannot carry: exactly "-", a NUL, white space other than the blank, or a
// U+00A0 of its own.
bool plain_form_cannot_carry(std::string_view text) {
    if (text == kEmptyToken) return true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\0' || (text[i] != ' ' && is_slot_space(text[i])) || starts_no_break_space(text, i))
            return true;
    }
    return false;
}

// The token is, byte for byte, the escaped form of what it decodes to.
bool is_escaped_form(std::string_view token) {
    return has_escape_syntax(token) && escaped_form(decode_escapes(token)) == token;
}

// The token with n "25" fewer after every mark: each mark of it is followed by at least n of them.
std::string without_nested_marks(std::string_view token, std::size_t n) {
    std::string out;
    out.reserve(token.size());
    for (std::size_t i = 0; i < token.size(); ++i) {
        out.push_back(token[i]);
        if (token[i] == kEscapeMark) i += 2 * n;
    }
    return out;
}

// The fewest "25" that follow any mark of the token (0 when it has no mark).
std::size_t fewest_nested_marks(std::string_view token) {
    std::size_t fewest = std::string_view::npos;
    for (std::size_t i = 0; i < token.size(); ++i) {
        if (token[i] != kEscapeMark) continue;
        std::size_t n = 0;
        while (token.compare(i + 1 + 2 * n, 2, "25") == 0) ++n;
        fewest = std::min(fewest, n);
        if (fewest == 0) return 0;
    }
    return fewest == std::string_view::npos ? 0 : fewest;
}

// Whether a token that the plain form carries as it is (no blank, nothing it cannot carry) reads
// as escaped, without recursion. It does when it is the escaped form of a text T whose plain form
// does not read back as T. T's plain form is T itself unless T holds a blank (then it holds a
// U+00A0, which no escaped form does, so it reads back). When every mark of the token is "%25",
// T is the token with one "25" fewer after each mark and is carried as it is too, so the token
// reads as escaped exactly when T does: all nested "25" go at once. Once a mark escapes something
// else, T is no escaped form and reads back unless the plain form cannot carry it.
bool carried_token_reads_as_escaped(std::string_view token) {
    if (!has_escape_syntax(token)) return false;
    const std::string innermost = without_nested_marks(token, fewest_nested_marks(token));
    return is_escaped_form(innermost) && plain_form_cannot_carry(decode_escapes(innermost));
}

// True when the plain form reads back as the text itself.
bool plain_form_reads_back(std::string_view text) {
    if (plain_form_cannot_carry(text)) return false;
    if (text.find(' ') != std::string_view::npos) return true;
    return !carried_token_reads_as_escaped(text);
}

// Only what the writer makes of a text reads as escaped: the escaped form, byte for byte, of a
// text the plain form cannot carry. A token of an older file that merely starts like one ("%41",
// "%2d") reads as it always did. The text such a token stands for, decoded once; else nothing.
std::optional<std::string> escaped_token_text(std::string_view token) {
    if (!has_escape_syntax(token)) return std::nullopt;
    std::string text = decode_escapes(token);
    if (escaped_form(text) != token || plain_form_reads_back(text)) return std::nullopt;
    return text;
}

// The two forms below are put into a TextBuilder, or into a TextCounter that only learns their
// size (the writer cutting a line asks the size of many a form it does not write).
class TextCounter {
public:
    void put(char) { ++size_; }
    void put_escape(unsigned char) { size_ += kEscapedBytesPerByte; }
    std::size_t size() const { return size_; }

private:
    std::size_t size_ = 0;
};

template <typename Out>
void put_plain_form(std::string_view text, Out& out) {
    for (char c : text) {
        if (c == ' ') {
            for (char b : kNoBreakSpaceBytes) out.put(b);
        } else {
            out.put(c);
        }
    }
}

template <typename Out>
void put_escaped_form(std::string_view text, Out& out) {
    if (text.empty()) return;
    // The whole first character is escaped: the token starts with the mark.
    const std::size_t first = utf8_char_size(text, 0);
    for (std::size_t i = 0; i < first; ++i) out.put_escape(static_cast<unsigned char>(text[i]));
    for (std::size_t i = first; i < text.size(); ++i) {
        const char c = text[i];
        if (starts_no_break_space(text, i)) {
            for (char b : kNoBreakSpaceBytes) out.put_escape(static_cast<unsigned char>(b));
            ++i;
        } else if (c == kEscapeMark || c == '\0' || is_slot_space(c)) {
            out.put_escape(static_cast<unsigned char>(c));
        } else {
            out.put(c);
        }
    }
}

std::string plain_form(std::string_view text) {
    TextBuilder out(text.size() * kNoBreakSpaceBytes.size());
    put_plain_form(text, out);
    return out.take();
}

std::string escaped_form(std::string_view text) {
    TextBuilder out(text.size() * kEscapedBytesPerByte);
    put_escaped_form(text, out);
    return out.take();
}

}  // namespace

std::string text_to_token(std::string_view text) {
    if (text.empty()) return kEmptyToken;
    return plain_form_reads_back(text) ? plain_form(text) : escaped_form(text);
}

std::size_t text_token_size(std::string_view text) {
    if (text.empty()) return std::string_view(kEmptyToken).size();
    TextCounter size;
    if (plain_form_reads_back(text)) put_plain_form(text, size);
    else put_escaped_form(text, size);
    return size.size();
}

std::string token_to_text(std::string_view token) {
    if (token == kEmptyToken) return {};
    if (std::optional<std::string> text = escaped_token_text(token)) return std::move(*text);
    TextBuilder out(token.size());
    for (std::size_t i = 0; i < token.size(); ++i) {
        if (starts_no_break_space(token, i)) {
            out.put(' ');
            ++i;
        } else {
            out.put(token[i]);
        }
    }
    return out.take();
}

std::string name_to_token(std::string_view name) { return text_to_token(name); }

std::string token_to_name(std::string_view token) { return token_to_text(token); }

std::string label_to_token(std::u16string_view label) {
    // Most labels of a compass are empty.
    if (label.empty()) return kEmptyToken;
    return text_to_token(utf16_to_utf8(label));
}

std::u16string token_to_label(std::string_view token) {
    bool whole = false;
    return token_to_label(token, whole);
}

std::u16string token_to_label(std::string_view token, bool& readWhole) {
    const std::string text = token_to_text(token);
    readWhole = is_valid_utf8(text);
    return utf8_to_utf16(text);
}

std::size_t text_token_length_bound(std::size_t textBytes) {
    return textBytes == 0 ? std::string_view(kEmptyToken).size() : kEscapedBytesPerByte * textBytes;
}

std::size_t label_token_length_bound(std::size_t codeUnits) {
    return text_token_length_bound(kUtf8BytesPerCodeUnit * codeUnits);
}
