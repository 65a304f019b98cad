/*
 * Converts text between UTF-8 and UTF-16 one code point at a time, replacing ill-formed input
 * instead of failing. UTF-8 input is walked by decode_step, which both the converter and the
 * validity check use, so they agree on what is well formed. The append functions do no checking
 * and rely on their callers to pass valid code points.
 */
#include "app/shared/utf_text.h"

#include <cstdint>

namespace {

constexpr char32_t kReplacementChar = 0xFFFD;

// The range a sequence's second byte must fall in, which rules out overlong forms, surrogates
// and code points above U+10FFFF before they are assembled; later bytes are 0x80..0xBF.
struct LeadRule {
    int extra;               // continuation bytes that follow
    std::uint8_t low, high;  // allowed range of the first continuation byte
};

bool lead_rule(std::uint8_t lead, LeadRule& rule) {
    if (lead >= 0xC2 && lead <= 0xDF) rule = {1, 0x80, 0xBF};
    else if (lead == 0xE0) rule = {2, 0xA0, 0xBF};
    else if (lead == 0xED) rule = {2, 0x80, 0x9F};
    else if (lead >= 0xE1 && lead <= 0xEF) rule = {2, 0x80, 0xBF};
    else if (lead == 0xF0) rule = {3, 0x90, 0xBF};
    else if (lead == 0xF4) rule = {3, 0x80, 0x8F};
    else if (lead >= 0xF1 && lead <= 0xF3) rule = {3, 0x80, 0xBF};
    else return false;
    return true;
}

void append_utf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        // U+1F600 leaves 0xF600, whose top bits 0x3D give D83D and whose low ten bits 0x200 give
        // DE00.
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 | (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 | (cp & 0x3FF)));
    }
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        // U+20AC comes out as E2 82 AC.
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Decodes the sequence at text[i]: its length, and whether it is well formed (cp then holds
// its code point). An ill-formed part is as long as its valid start, at least one byte.
std::size_t decode_step(std::string_view text, std::size_t i, char32_t& cp, bool& ok) {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
    const std::uint8_t lead = byte(i);
    ok = true;
    if (lead < 0x80) {
        cp = lead;
        return 1;
    }
    LeadRule rule{};
    if (!lead_rule(lead, rule)) {
        ok = false;
        return 1;
    }
    // Keeps the lead's payload bits: the mask is 0x1F, 0x0F or 0x07 for one, two or three extra
    // bytes.
    cp = lead & (0x3F >> rule.extra);
    std::size_t k = 1;
    for (; k <= static_cast<std::size_t>(rule.extra) && i + k < text.size(); ++k) {
        const std::uint8_t next = byte(i + k);
        const std::uint8_t low = k == 1 ? rule.low : 0x80;
        const std::uint8_t high = k == 1 ? rule.high : 0xBF;
        // The offending byte is not counted, so decoding resumes at it: E2 82 41 gives length 2,
        // one U+FFFD, then the letter A.
        if (next < low || next > high) break;
        cp = (cp << 6) | (next & 0x3F);
    }
    if (k <= static_cast<std::size_t>(rule.extra)) ok = false;
    return k;
}

}  // namespace

std::u16string utf8_to_utf16(std::string_view text) {
    std::u16string out;
    // Enough for any input: each step uses at least one byte per unit written, and only four-byte
    // sequences write two units.
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t cp = 0;
        bool ok = false;
        i += decode_step(text, i, cp, ok);
        append_utf16(out, ok ? cp : kReplacementChar);
    }
    return out;
}

bool is_valid_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t cp = 0;
        bool ok = false;
        i += decode_step(text, i, cp, ok);
        if (!ok) return false;
    }
    return true;
}

std::u16string utf8_to_utf16(const char* text) {
    if (text == nullptr) return {};
    return utf8_to_utf16(std::string_view(text));
}

std::string utf16_to_utf8(std::u16string_view text) {
    std::string out;
    // A single unit needs at most three bytes, and a surrogate pair needs four for its two units.
    out.reserve(text.size() * 3);
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200, which is U+1F600. The extra increment then
            // skips the low half.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = kReplacementChar;
        }
        append_utf8(out, cp);
    }
    return out;
}
