#pragma once
// The single-token rule of names and labels written as plainly as it reads, for comparison with
// the codec: a token reads as escaped when it is, byte for byte, the escaped form of the text it
// decodes to and the plain form of that text would not read back as it. The two halves call
// each other on ever shorter texts, so the depth grows with the token: only for short tokens.
#include <cstddef>
#include <string>
#include <string_view>

namespace token_rule_reference {

inline int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

inline bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

inline bool no_break_space_at(std::string_view text, std::size_t i) { return text.compare(i, 2, "\xC2\xA0") == 0; }

inline bool escape_syntax(std::string_view token) {
    if (token.empty() || token.front() != '%') return false;
    for (std::size_t i = 0; i < token.size(); ++i) {
        if (token[i] != '%') continue;
        if (i + 2 >= token.size() || hex_value(token[i + 1]) < 0 || hex_value(token[i + 2]) < 0) return false;
        i += 2;
    }
    return true;
}

inline std::string decoded(std::string_view token) {
    std::string out;
    for (std::size_t i = 0; i < token.size(); ++i) {
        if (token[i] == '%') {
            out.push_back(static_cast<char>(hex_value(token[i + 1]) * 16 + hex_value(token[i + 2])));
            i += 2;
        } else {
            out.push_back(token[i]);
        }
    }
    return out;
}

inline void escape(std::string& out, unsigned char byte) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    out += '%';
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0xF];
}

// The first character whole (by its UTF-8 lead byte), then every "%", NUL, white space and U+00A0.
inline std::string escaped(std::string_view text) {
    std::string out;
    if (text.empty()) return out;
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t first = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (first > text.size()) first = text.size();
    for (std::size_t i = 0; i < first; ++i) escape(out, static_cast<unsigned char>(text[i]));
    for (std::size_t i = first; i < text.size(); ++i) {
        if (no_break_space_at(text, i)) {
            escape(out, 0xC2);
            escape(out, 0xA0);
            ++i;
        } else if (text[i] == '%' || text[i] == '\0' || is_space(text[i])) {
            escape(out, static_cast<unsigned char>(text[i]));
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

inline std::string plain(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == ' ') out += "\xC2\xA0";
        else out.push_back(c);
    }
    return out;
}

inline bool plain_reads_back(std::string_view text);

inline bool reads_as_escaped(std::string_view token) {
    if (!escape_syntax(token)) return false;
    const std::string text = decoded(token);
    return escaped(text) == token && !plain_reads_back(text);
}

inline bool plain_reads_back(std::string_view text) {
    if (text == "-") return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\0' || (text[i] != ' ' && is_space(text[i])) || no_break_space_at(text, i)) return false;
    }
    return !reads_as_escaped(plain(text));
}

inline std::string text_to_token(std::string_view text) {
    if (text.empty()) return "-";
    return plain_reads_back(text) ? plain(text) : escaped(text);
}

inline std::string token_to_text(std::string_view token) {
    if (token == "-") return {};
    if (reads_as_escaped(token)) return decoded(token);
    std::string out;
    for (std::size_t i = 0; i < token.size(); ++i) {
        if (no_break_space_at(token, i)) {
            out.push_back(' ');
            ++i;
        } else {
            out.push_back(token[i]);
        }
    }
    return out;
}

}  // namespace token_rule_reference
