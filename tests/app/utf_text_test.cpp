/*
 * Checks conversion between UTF-8 and UTF-16 in both directions, and the UTF-8 validity test
 * beside it. Broken input is never refused by the converters: they put U+FFFD in its place and
 * carry on, while is_valid_utf8 reports false for the same bytes. Text with embedded NULs must
 * come through at full length.
 */
#include "app/shared/utf_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

TEST(Utf8ToUtf16, DecodesChineseAstralAndNul) {
    EXPECT_EQ(utf8_to_utf16("W 未绑定"), u"W 未绑定");
    EXPECT_EQ(utf8_to_utf16("\xF0\x9F\x98\x80"), u"\U0001F600");
    // The s suffix keeps the literal's full length of three; as a plain char pointer the text
    // would end at the NUL.
    EXPECT_EQ(utf8_to_utf16("a\0b"s), u"a\0b"s);
    EXPECT_EQ(utf8_to_utf16(static_cast<const char*>(nullptr)), u"");
    EXPECT_EQ(utf8_to_utf16(""), u"");
}

// Each maximal ill-formed part becomes one U+FFFD, and what follows it is still decoded.
struct IllFormed {
    const char* name;
    std::string in;
    std::u16string out;
};

class Utf8ToUtf16IllFormed : public testing::TestWithParam<IllFormed> {};

// Runs both functions on each row, so the decoder and the validator cannot drift apart on what
// counts as ill-formed.
TEST_P(Utf8ToUtf16IllFormed, BecomesOneReplacementPerMaximalPart) {
    EXPECT_EQ(utf8_to_utf16(GetParam().in), GetParam().out);
    EXPECT_FALSE(is_valid_utf8(GetParam().in));
}

// The number of U+FFFD depends on how far a sequence could still have been valid. F0 9F 98 is a
// proper start of a four-byte character, so its three bytes give one. In E0 80 AF, 80 may not
// follow E0, so each byte gives its own, three in all. The literal after \xFF is split because the
// b would otherwise be read as another hex digit.
INSTANTIATE_TEST_SUITE_P(Table, Utf8ToUtf16IllFormed,
                         testing::Values(IllFormed{"stray_byte",
                                                   "a\xFF"
                                                   "b",
                                                   u"a\uFFFDb"},
                                         IllFormed{"lone_continuation", "\x80x", u"\uFFFDx"},
                                         IllFormed{"truncated_at_end", "\xE8\xAE", u"\uFFFD"},
                                         IllFormed{"truncated_before_ascii",
                                                   "\xE6\x9C"
                                                   "z",
                                                   u"\uFFFDz"},
                                         IllFormed{"truncated_four_byte",
                                                   "\xF0\x9F\x98"
                                                   "!",
                                                   u"\uFFFD!"},
                                         IllFormed{"overlong_two_byte", "\xC0\xAF", u"\uFFFD\uFFFD"},
                                         IllFormed{"overlong_three_byte", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
                                         IllFormed{"encoded_surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
                                         IllFormed{"above_10ffff", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
                                         IllFormed{"lead_f5", "\xF5\x80", u"\uFFFD\uFFFD"},
                                         IllFormed{"valid_after_invalid", "\xFF\xE8\xAE\xBE", u"\uFFFD设"}),
                         [](const testing::TestParamInfo<IllFormed>& p) { return std::string(p.param.name); });

TEST(IsValidUtf8, AcceptsWellFormedTextOnly) {
    EXPECT_TRUE(is_valid_utf8(""));
    EXPECT_TRUE(is_valid_utf8("设备 ok \xF0\x9F\x98\x80"));
    // The last code point there is; F4 90 80 80 in the table above is the first value past it.
    EXPECT_TRUE(is_valid_utf8("\xF4\x8F\xBF\xBF"));  // U+10FFFF
    EXPECT_TRUE(is_valid_utf8("a\0b"s));
}

TEST(Utf16ToUtf8, EncodesSurrogatePairsAndRoundTrips) {
    const std::u16string text = u"WiFi：已连接 192.168.1.23:5555 \U0001F600";
    EXPECT_EQ(utf16_to_utf8(text), "WiFi：已连接 192.168.1.23:5555 \xF0\x9F\x98\x80");
    EXPECT_EQ(utf8_to_utf16(utf16_to_utf8(text)), text);
    EXPECT_EQ(utf16_to_utf8(u"x\0y"s), "x\0y"s);
}

TEST(Utf16ToUtf8, UnpairedSurrogatesBecomeReplacementCharacters) {
    // Built from numbers because a literal may not name a lone surrogate. The b after the high
    // surrogate must survive, not be swallowed as its missing half.
    const std::u16string text{u'a', static_cast<char16_t>(0xD800), u'b', static_cast<char16_t>(0xDC00)};
    EXPECT_EQ(utf16_to_utf8(text),
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD");
    // A high surrogate as the last unit, with nothing after it to pair with.
    EXPECT_EQ(utf16_to_utf8(std::u16string(1, static_cast<char16_t>(0xDBFF))), "\xEF\xBF\xBD");
}

}  // namespace
