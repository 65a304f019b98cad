/*
 * Turns captured key codes and a mouse code into the text shown to the user. describe_key_combo
 * sorts a copy of the keys, names them one by one through key_display_name and appends the mouse
 * input. Names built in here come first, then those of the KeyNameSource passed in, and last a
 * numbered fallback, so a key always gets some text. The system is reached only through that
 * source.
 */
#include "ui/dialogs/key_names.h"

#include <algorithm>
#include <array>

#include "app/shared/win_messages.h"

namespace {

constexpr int32_t kVkBack = 0x08, kVkTab = 0x09, kVkSpace = 0x20;
constexpr int32_t kVkPageUp = 0x21, kVkPageDown = 0x22, kVkEnd = 0x23, kVkHome = 0x24;
constexpr int32_t kVkLeft = 0x25, kVkUp = 0x26, kVkRight = 0x27, kVkDown = 0x28;
constexpr int32_t kVkInsert = 0x2D, kVkDelete = 0x2E;
constexpr int32_t kVkLWin = 0x5B, kVkRWin = 0x5C;
constexpr int32_t kVkF1 = 0x70, kVkF24 = 0x87;
constexpr int32_t kScanCodeShift = 16;
constexpr int32_t kExtendedKeyBit = 1 << 24;
// Larger than the modifier ranks 0 to 3, so ordinary keys sort after them.
constexpr int32_t kOtherKeyRank = 10;

struct FixedName {
    int32_t key;
    const char16_t* name;
};

constexpr std::array<FixedName, 20> kFixedNames{{
    {kVkBack, u"Backspace"},
    {kVkTab, u"Tab"},
    {static_cast<int32_t>(vk::kReturn), u"Enter"},
    {static_cast<int32_t>(vk::kShift), u"Shift"},
    {static_cast<int32_t>(vk::kControl), u"Ctrl"},
    {static_cast<int32_t>(vk::kMenu), u"Alt"},
    {static_cast<int32_t>(vk::kEscape), u"Esc"},
    {kVkSpace, u"Space"},
    {kVkLeft, u"Left"},
    {kVkUp, u"Up"},
    {kVkRight, u"Right"},
    {kVkDown, u"Down"},
    {kVkLWin, u"LWin"},
    {kVkRWin, u"RWin"},
    {static_cast<int32_t>(vk::kLShift), u"LShift"},
    {static_cast<int32_t>(vk::kRShift), u"RShift"},
    {static_cast<int32_t>(vk::kLControl), u"LCtrl"},
    {static_cast<int32_t>(vk::kRControl), u"RCtrl"},
    {static_cast<int32_t>(vk::kLMenu), u"LAlt"},
    {static_cast<int32_t>(vk::kRMenu), u"RAlt"},
}};

// Indexed by mouse code. The empty entry fills index 0 so that code 1 meets the first real name.
constexpr std::array<const char16_t*, 8> kMouseNames{u"",          u"鼠标左键",  u"鼠标右键",   u"鼠标中键",
                                                     u"鼠标侧键1", u"鼠标侧键2", u"鼠标滚轮上", u"鼠标滚轮下"};

// Its empty answers make key_display_name fall through to the "VK" form.
class NoKeyNames final : public KeyNameSource {
public:
    int32_t scan_code(int32_t) const override { return 0; }
    std::u16string key_name(int32_t) const override { return {}; }
};

// prefix followed by the decimal value ("F12", "VK255").
std::u16string numbered(const char16_t* prefix, int32_t value) {
    std::u16string text = prefix;
    for (char c : std::to_string(value)) text += static_cast<char16_t>(c);
    return text;
}

// Keys whose scan code alone names a numeric-pad key; the extended bit asks for the other one.
bool needs_extended_bit(int32_t key) {
    switch (key) {
        case kVkPageUp:
        case kVkPageDown:
        case kVkEnd:
        case kVkHome:
        case kVkLeft:
        case kVkUp:
        case kVkRight:
        case kVkDown:
        case kVkInsert:
        case kVkDelete: return true;
        default: return false;
    }
}

// The plain, left and right forms of a modifier share a rank, so only their codes order them
// within the group.
int32_t modifier_rank(int32_t key) {
    switch (key) {
        case vk::kControl:
        case vk::kLControl:
        case vk::kRControl: return 0;
        case vk::kShift:
        case vk::kLShift:
        case vk::kRShift: return 1;
        case vk::kMenu:
        case vk::kLMenu:
        case vk::kRMenu: return 2;
        case kVkLWin:
        case kVkRWin: return 3;
        default: return kOtherKeyRank;
    }
}

}  // namespace

const KeyNameSource& no_system_key_names() {
    static const NoKeyNames kNone;
    return kNone;
}

// The order of the attempts matters: a fixed name wins over whatever the source would return for
// the same key.
std::u16string key_display_name(int32_t virtualKey, const KeyNameSource& names) {
    for (const FixedName& f : kFixedNames) {
        if (f.key == virtualKey) return f.name;
    }
    // F1 is 0x70, so 0x6F is subtracted: 0x7B gives 12 and the text "F12".
    if (virtualKey >= kVkF1 && virtualKey <= kVkF24) return numbered(u"F", virtualKey - (kVkF1 - 1));
    // The virtual-key codes of letters and digits equal their character codes, so the code itself
    // is the text.
    if ((virtualKey >= 'A' && virtualKey <= 'Z') || (virtualKey >= '0' && virtualKey <= '9')) {
        return std::u16string(1, static_cast<char16_t>(virtualKey));
    }
    // The mask keeps the scan code within bits 16 to 23, so it cannot spill into the extended bit
    // at 24.
    int32_t request = (names.scan_code(virtualKey) & 0xFF) << kScanCodeShift;
    // Insert shares scan code 0x52 with the pad's 0 key. The bit turns the request 0x520000 into
    // 0x1520000, which names Insert.
    if (needs_extended_bit(virtualKey)) request |= kExtendedKeyBit;
    std::u16string name = names.key_name(request);
    if (name.size() > kMaxSystemKeyNameLength) name.resize(kMaxSystemKeyNameLength);
    if (!name.empty()) return name;
    return numbered(u"VK", virtualKey);
}

std::u16string mouse_code_name(int32_t mouseCode) {
    // The range is checked before the table is indexed, so 0, negative codes and 8 or more give an
    // empty text.
    if (mouseCode < 1 || static_cast<std::size_t>(mouseCode) >= kMouseNames.size()) return {};
    return kMouseNames[static_cast<std::size_t>(mouseCode)];
}

std::u16string describe_key_combo(const std::vector<int32_t>& keys, int32_t mouseCode, const KeyNameSource& names) {
    std::vector<int32_t> ordered = keys;
    // Sorts by rank, then by code, so the order in which keys were pressed does not show: A,
    // LShift, RCtrl becomes "RCtrl+LShift+A". Repeated keys are not merged.
    std::stable_sort(ordered.begin(), ordered.end(), [](int32_t a, int32_t b) {
        const int32_t ra = modifier_rank(a), rb = modifier_rank(b);
        return ra != rb ? ra < rb : a < b;
    });
    std::u16string text;
    for (int32_t key : ordered) {
        if (!text.empty()) text += u'+';
        text += key_display_name(key, names);
    }
    if (mouseCode > 0) {
        if (!text.empty()) text += u'+';
        text += mouse_code_name(mouseCode);
    }
    return text.empty() ? std::u16string(kNothingCapturedText) : text;
}
