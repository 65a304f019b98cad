/*
 * Checks the conversion between hotkey text and Windows virtual key codes, and the small text and
 * number helpers beside it. The table of allowed keys is the common reference: each key in it must
 * have a name that parses back to the same code, and the sampled keys outside it have none. A code
 * of 0 stands for text that names no key.
 */
#include "ui/settings/hotkey_names.h"

#include <gtest/gtest.h>

#include <set>

namespace {

struct ParseCase {
    const char16_t* text;
    unsigned key;
};

class ParseHotkeyName : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseHotkeyName, ReadsTheKeyTheTextNames) { EXPECT_EQ(parse_hotkey_name(GetParam().text), GetParam().key); }

// F followed by a number n from 1 to 24 gives 111 + n, so F24 is 135 and F25 is refused. The
// number is read as a leading signed decimal: "F1X" counts as F1 and "F+3" as F3. A lone "F" is
// the letter, 70. Case and outer spaces, including the wide U+3000, don't matter.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseHotkeyName,
    ::testing::Values(ParseCase{u" f5 ", 116}, ParseCase{u"F25", 0}, ParseCase{u"F0", 0}, ParseCase{u"F", 70},
                      ParseCase{u"F1X", 112}, ParseCase{u"a", 65}, ParseCase{u"ab", 0}, ParseCase{u"", 0},
                      ParseCase{u"   ", 0}, ParseCase{u"F24", 135}, ParseCase{u"F+3", 114}, ParseCase{u"F-3", 0},
                      ParseCase{u"F99999999999999999999", 0}, ParseCase{u"7", 55}, ParseCase{u"enter", 13},
                      ParseCase{u"Return", 13}, ParseCase{u"esc", 27}, ParseCase{u"escape", 27},
                      ParseCase{u"space", 32}, ParseCase{u"tab", 9}, ParseCase{u"backspace", 8}, ParseCase{u"del", 46},
                      ParseCase{u"left", 37}, ParseCase{u"right", 39}, ParseCase{u"up", 38}, ParseCase{u"down", 40},
                      ParseCase{u"\u3000F2\u3000", 113}, ParseCase{u"ctrl", 0}, ParseCase{u"+", 0}));

TEST(HotkeyNames, EveryAllowedKeyHasANameThatParsesBackToIt) {
    std::set<unsigned> seen;
    for (unsigned key : kHotkeyKeys) {
        const std::u16string name = hotkey_name(key);
        ASSERT_FALSE(name.empty()) << key;
        EXPECT_EQ(parse_hotkey_name(name), key) << key;
        seen.insert(key);
    }
    EXPECT_EQ(seen.size(), kHotkeyKeys.size()) << "a key is listed twice";
}

TEST(HotkeyNames, TableStartsWithTheFunctionKeysAndEndsWithTheDigits) {
    EXPECT_EQ(kHotkeyKeys.front(), 112u);
    // Indexes 0 to 23 hold F1 to F24, and Enter follows at 24.
    EXPECT_EQ(kHotkeyKeys[23], 135u);
    EXPECT_EQ(kHotkeyKeys[24], 13u);
    EXPECT_EQ(kHotkeyKeys.back(), 57u);
}

TEST(HotkeyNames, KeysOutsideTheTableHaveNoName) {
    // 111 and 136 sit just outside F1 to F24, and 16 to 18 are Shift, Ctrl and Alt.
    for (unsigned key : {0u, 17u, 16u, 18u, 96u, 186u, 136u, 111u}) {
        EXPECT_TRUE(hotkey_name(key).empty()) << key;
        EXPECT_FALSE(is_hotkey_key(key)) << key;
    }
}

TEST(HotkeyNames, FunctionKeysAreNamedByTheirNumber) {
    EXPECT_EQ(hotkey_name(112), u"F1");
    EXPECT_EQ(hotkey_name(121), u"F10");
    EXPECT_EQ(hotkey_name(135), u"F24");
    EXPECT_EQ(hotkey_name('K'), u"K");
    EXPECT_EQ(hotkey_name('0'), u"0");
}

// With low 10 and high 3, no value fits and the low bound is returned.
TEST(ClampInt, TakesTheLowBoundWhenTheBoundsAreCrossed) {
    EXPECT_EQ(clamp_int(5, 10, 3), 10);
    EXPECT_EQ(clamp_int(5, 1, 3), 3);
    EXPECT_EQ(clamp_int(-5, 1, 3), 1);
    EXPECT_EQ(clamp_int(2, 1, 3), 2);
}

struct DecimalCase {
    const char16_t* text;
    long long value;
};

class ReadWideDecimal : public ::testing::TestWithParam<DecimalCase> {};

TEST_P(ReadWideDecimal, ReadsTheLeadingSignedNumberAndSaturates) {
    EXPECT_EQ(read_wide_decimal(GetParam().text), GetParam().value);
}

// Reading stops at the first non-digit, so "+42x" is 42, while "- 5" has no digit right after its
// sign and gives 0. Numbers too long for the range stop at the limit, with their sign kept.
INSTANTIATE_TEST_SUITE_P(Texts, ReadWideDecimal,
                         ::testing::Values(DecimalCase{u"42", 42}, DecimalCase{u" \t+42x", 42}, DecimalCase{u"-7", -7},
                                           DecimalCase{u"\u30005", 5}, DecimalCase{u"", 0}, DecimalCase{u"abc", 0},
                                           DecimalCase{u"- 5", 0}, DecimalCase{u"007", 7},
                                           DecimalCase{u"99999999999999999999", kWideDecimalLimit},
                                           DecimalCase{u"-99999999999999999999", -kWideDecimalLimit}));

TEST(TrimWideWhitespace, RemovesAsciiAndUnicodeSpacesAtBothEndsOnly) {
    // The space between a and b must survive.
    EXPECT_EQ(trim_wide_whitespace(u" \t\r\n a b \u00A0\u3000"), u"a b");
    EXPECT_EQ(trim_wide_whitespace(u"   "), u"");
    EXPECT_EQ(trim_wide_whitespace(u""), u"");
    EXPECT_EQ(trim_wide_whitespace(u"x"), u"x");
}

}  // namespace
