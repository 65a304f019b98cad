/*
 * Checks how virtual keys, mouse codes and whole combinations are turned into the text shown to
 * the user. A key gets its fixed name if it has one, then the name from a KeyNameSource, and last
 * "VK" with its number. TableNames stands in for the system and records each request, so the tests
 * also see whether and how it was asked. Combinations are sorted for display whatever order they
 * come in.
 */
#include "ui/dialogs/key_names.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// The system's names as a table by request (scan code << 16, extended bit 24), with the scan
// code of a key one above its virtual key.
class TableNames final : public KeyNameSource {
public:
    std::map<int32_t, std::u16string> names;
    // Mutable because key_name is const in the interface but has to record the call.
    mutable std::vector<int32_t> requests;
    // The shift by one makes a mix-up visible: a request built from the virtual key instead of the
    // scan code would miss the table.
    int32_t scan_code(int32_t virtualKey) const override { return virtualKey + 1; }
    std::u16string key_name(int32_t request) const override {
        requests.push_back(request);
        const auto it = names.find(request);
        // An empty string is the answer for "no name", and it makes key_display_name fall back to
        // the code.
        return it == names.end() ? std::u16string() : it->second;
    }
};

TEST(KeyNames, FixedNamesComeBeforeTheSystemsNames) {
    const std::vector<std::pair<int32_t, std::u16string>> cases{
        {8, u"Backspace"}, {9, u"Tab"},     {13, u"Enter"},  {16, u"Shift"}, {17, u"Ctrl"},  {18, u"Alt"},
        {27, u"Esc"},      {32, u"Space"},  {37, u"Left"},   {38, u"Up"},    {39, u"Right"}, {40, u"Down"},
        {91, u"LWin"},     {92, u"RWin"},   {112, u"F1"},    {121, u"F10"},  {135, u"F24"},  {160, u"LShift"},
        {161, u"RShift"},  {162, u"LCtrl"}, {163, u"RCtrl"}, {164, u"LAlt"}, {165, u"RAlt"}, {'A', u"A"},
        {'Z', u"Z"},       {'0', u"0"},     {'9', u"9"},
    };
    TableNames system;
    // Fills scan codes 0 to 255 both with and without bit 24, 512 entries in all, so a key that
    // wrongly asked the system would come back as "system".
    for (int32_t request = 0; request < 0x2000000; request += 0x10000) system.names[request] = u"system";
    for (const auto& [key, name] : cases) EXPECT_EQ(key_display_name(key, system), name) << key;
    EXPECT_TRUE(system.requests.empty()) << "no fixed name asks the system";
}

TEST(KeyNames, OtherKeysAskTheSystemByScanCodeWithTheExtendedBitForTheNavigationBlock) {
    TableNames system;  // the scan code of a key is its virtual key + 1 here
    // Page Up is 0x21, so its scan code here is 0x22. On the same scan code, bit 24 separates it
    // from the number pad key below.
    system.names[(0x22 << 16) | (1 << 24)] = u"Page Up";
    system.names[0x22 << 16] = u"Num 9";  // the same scan code without the extended bit
    system.names[0xBC << 16] = u"=";
    EXPECT_EQ(key_display_name(0x21, system), u"Page Up") << "Page Up asks with the extended bit";
    EXPECT_EQ(key_display_name(0xBB, system), u"=") << "other keys ask without it";
    // Exactly one request per key: there is no second try without the extended bit.
    ASSERT_EQ(system.requests.size(), 2u);
    EXPECT_EQ(system.requests[0], (0x22 << 16) | (1 << 24));
    EXPECT_EQ(system.requests[1], 0xBC << 16);
}

TEST(KeyNames, AKeyWithoutANameIsItsCode) {
    // The number is decimal, so 0xBA appears as VK186.
    EXPECT_EQ(key_display_name(255, no_system_key_names()), u"VK255");
    EXPECT_EQ(key_display_name(0xBA, no_system_key_names()), u"VK186");
    TableNames system;
    EXPECT_EQ(key_display_name(7, system), u"VK7");
}

TEST(KeyNames, ALongSystemNameIsCut) {
    TableNames system;
    // The key is 0xBB, so the table entry sits at scan code 0xBC. Of its 200 characters only the
    // first kMaxSystemKeyNameLength remain.
    system.names[0xBC << 16] = std::u16string(200, u'x');
    EXPECT_EQ(key_display_name(0xBB, system), std::u16string(kMaxSystemKeyNameLength, u'x'));
}

TEST(KeyNames, MouseCodes) {
    // The index is the mouse code. Codes 1 to 7 have names; 0 and 8 lie just outside that range
    // and give an empty text, as does -1.
    const std::vector<std::u16string> names{u"",          u"鼠标左键",   u"鼠标右键",   u"鼠标中键", u"鼠标侧键1",
                                            u"鼠标侧键2", u"鼠标滚轮上", u"鼠标滚轮下", u""};
    for (int32_t code = 0; code < static_cast<int32_t>(names.size()); ++code) {
        EXPECT_EQ(mouse_code_name(code), names[static_cast<std::size_t>(code)]) << code;
    }
    EXPECT_EQ(mouse_code_name(-1), u"");
}

TEST(KeyNames, CombinationsAreOrderedCtrlShiftAltWindowsThenByCode) {
    struct Case {
        std::vector<int32_t> keys;
        int32_t mouseCode;
        std::u16string label;
    };
    // Within one modifier the generic code comes before the sided ones: 17, 162, 163 reads
    // Ctrl+LCtrl+RCtrl. Other keys follow by code, so B, A becomes A+B, and a mouse input comes
    // last.
    const std::vector<Case> cases{
        {{}, 0, u"未选择"},
        {{}, 3, u"鼠标中键"},
        {{'B', 'A'}, 0, u"A+B"},
        {{'A', 91, 164, 160, 162}, 0, u"LCtrl+LShift+LAlt+LWin+A"},
        {{165, 17, 163, 162}, 0, u"Ctrl+LCtrl+RCtrl+RAlt"},
        {{92, 91}, 0, u"LWin+RWin"},
        {{160}, 7, u"LShift+鼠标滚轮下"},
        {{'Q'}, 1, u"Q+鼠标左键"},
    };
    for (const Case& c : cases) EXPECT_EQ(describe_key_combo(c.keys, c.mouseCode, no_system_key_names()), c.label);
}

}  // namespace
