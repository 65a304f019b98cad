/*
 * Translates between virtual-key codes and the names shown in hotkey fields, and holds the list of
 * keys that are allowed. A name from hotkey_name parses back to the same key, because both
 * directions share the function-key base and the named-key table. The trimming and number helpers
 * below serve the parser too.
 */
#include "ui/settings/hotkey_names.h"

#include <algorithm>

namespace {

constexpr unsigned kVkBack = 8, kVkTab = 9, kVkReturn = 13, kVkEscape = 27, kVkSpace = 32;
constexpr unsigned kVkLeft = 37, kVkUp = 38, kVkRight = 39, kVkDown = 40, kVkDelete = 46;
constexpr unsigned kVkF1 = 112, kVkF24 = 135;
constexpr unsigned kFunctionKeyBase = kVkF1 - 1;  // F n = 111 + n

// Fills 24 function keys, 10 named keys, 26 letters and 10 digits, which is exactly 70. A key
// added here needs kHotkeyKeyCount raised as well, and a named one needs a row in kNamedKeys, or
// its name stays empty.
constexpr std::array<unsigned, kHotkeyKeyCount> make_hotkey_keys() {
    std::array<unsigned, kHotkeyKeyCount> keys{};
    std::size_t n = 0;
    for (unsigned k = kVkF1; k <= kVkF24; ++k) keys[n++] = k;
    for (unsigned k : {kVkReturn, kVkEscape, kVkSpace, kVkTab, kVkBack, kVkDelete, kVkLeft, kVkRight, kVkUp, kVkDown})
        keys[n++] = k;
    for (unsigned k = 'A'; k <= 'Z'; ++k) keys[n++] = k;
    for (unsigned k = '0'; k <= '9'; ++k) keys[n++] = k;
    return keys;
}

struct NamedKey {
    unsigned key;
    const char16_t* displayName;
    std::array<const char16_t*, 3> spellings;  // upper case; unused entries null
};

// In the parser's order of comparison. The first spelling is the display name in upper case.
constexpr std::array<NamedKey, 10> kNamedKeys{{
    {kVkReturn, u"Enter", {u"ENTER", u"RETURN", u"回车"}},
    {kVkEscape, u"Esc", {u"ESC", u"ESCAPE", u"ESC键"}},
    {kVkSpace, u"Space", {u"SPACE", u"空格", nullptr}},
    {kVkTab, u"Tab", {u"TAB", nullptr, nullptr}},
    {kVkBack, u"Backspace", {u"BACKSPACE", u"BACK", nullptr}},
    {kVkDelete, u"Delete", {u"DELETE", u"DEL", nullptr}},
    {kVkLeft, u"Left", {u"LEFT", u"←", nullptr}},
    {kVkRight, u"Right", {u"RIGHT", u"→", nullptr}},
    {kVkUp, u"Up", {u"UP", u"↑", nullptr}},
    {kVkDown, u"Down", {u"DOWN", u"↓", nullptr}},
}};

char16_t ascii_upper(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c; }

bool is_digit(char16_t c) { return c >= u'0' && c <= u'9'; }

}  // namespace

const std::array<unsigned, kHotkeyKeyCount> kHotkeyKeys = make_hotkey_keys();

bool is_hotkey_key(unsigned virtualKey) {
    return std::find(kHotkeyKeys.begin(), kHotkeyKeys.end(), virtualKey) != kHotkeyKeys.end();
}

std::u16string hotkey_name(unsigned virtualKey) {
    if (virtualKey >= kVkF1 && virtualKey <= kVkF24) {
        const unsigned n = virtualKey - kFunctionKeyBase;
        std::u16string name = u"F";
        // The tens digit is left out below 10: 116 gives n = 5 and "F5", 123 gives n = 12 and
        // "F12".
        if (n >= 10) name += static_cast<char16_t>(u'0' + n / 10);
        name += static_cast<char16_t>(u'0' + n % 10);
        return name;
    }
    if ((virtualKey >= '0' && virtualKey <= '9') || (virtualKey >= 'A' && virtualKey <= 'Z'))
        return std::u16string(1, static_cast<char16_t>(virtualKey));
    for (const NamedKey& k : kNamedKeys) {
        if (k.key == virtualKey) return k.displayName;
    }
    return {};
}

unsigned parse_hotkey_name(std::u16string_view text) {
    std::u16string t = trim_wide_whitespace(text);
    // Upper case first, since the spellings are compared exactly: " esc " is trimmed, becomes
    // "ESC" and matches.
    for (char16_t& c : t) c = ascii_upper(c);
    if (t.empty()) return 0;
    for (const NamedKey& k : kNamedKeys) {
        for (const char16_t* spelling : k.spellings) {
            // Unused spellings are null, and a string must not be compared with a null pointer.
            if (spelling && t == spelling) return k.key;
        }
    }
    // A lone "F" is the letter key, so a function key needs more than one character. "F12" gives
    // 111 + 12 = 123; "F0" and "F25" are out of range and end in the 0 at the bottom.
    if (t.size() > 1 && t[0] == u'F') {
        const long long n = read_wide_decimal(std::u16string_view(t).substr(1));
        if (n >= 1 && n <= 24) return kFunctionKeyBase + static_cast<unsigned>(n);
    }
    // For digits and upper-case letters the virtual-key code equals the character code.
    if (t.size() == 1 && ((t[0] >= u'A' && t[0] <= u'Z') || is_digit(t[0]))) return t[0];
    return 0;
}

int clamp_int(int value, int low, int high) { return std::max(low, std::min(value, high)); }

// The characters the C library's wide white-space test accepts (Unicode separators included).
bool is_wide_space(char16_t c) {
    if ((c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680) return true;
    if (c >= 0x2000 && c <= 0x200A) return true;
    return c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

long long read_wide_decimal(std::u16string_view text) {
    std::size_t i = 0;
    while (i < text.size() && is_wide_space(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    long long value = 0;
    for (; i < text.size() && is_digit(text[i]); ++i) {
        // Capped after each digit, so the next step is at most ten times the limit plus 9, which
        // still fits in 64 bits however long the text is.
        value = std::min<long long>(value * 10 + (text[i] - u'0'), kWideDecimalLimit);
    }
    return negative ? -value : value;
}

std::u16string trim_wide_whitespace(std::u16string_view text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && is_wide_space(text[begin])) ++begin;
    while (end > begin && is_wide_space(text[end - 1])) --end;
    // Text made up of white space alone leaves begin equal to end and gives an empty string.
    return std::u16string(text.substr(begin, end - begin));
}
