#include "devicelink/adb_text.h"

#include <gtest/gtest.h>

#include "tests/devicelink/windows_argv.h"

namespace {

TEST(TrimWhitespace, RemovesSpacesTabsAndLineBreaksAtBothEndsOnly) {
    EXPECT_EQ(trim_whitespace("  R58M123\r\n"), "R58M123");
    EXPECT_EQ(trim_whitespace("\t a b \t"), "a b");
    EXPECT_EQ(trim_whitespace(" \r\n\t "), "");
    EXPECT_EQ(trim_whitespace(""), "");
    EXPECT_EQ(trim_whitespace("\vx\v"), "\vx\v");
}

TEST(Utf8ToWide, NullInputGivesEmptyText) { EXPECT_EQ(utf8_to_wide(static_cast<const char*>(nullptr)), u""); }

TEST(Utf8ToWide, DecodesChineseAndAstralCharacters) {
    EXPECT_EQ(utf8_to_wide("设备 ok"), u"设备 ok");
    EXPECT_EQ(utf8_to_wide("\xF0\x9F\x98\x80"), u"\U0001F600");
}

TEST(Utf8ToWide, EachInvalidByteBecomesOneReplacementCharacter) {
    EXPECT_EQ(utf8_to_wide("a\xFF" "b"), u"a\uFFFDb");
    EXPECT_EQ(utf8_to_wide("\xE8\xAE"), u"\uFFFD\uFFFD");       // truncated sequence
    EXPECT_EQ(utf8_to_wide("\xC0\xAF"), u"\uFFFD\uFFFD");       // overlong slash
    EXPECT_EQ(utf8_to_wide("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");  // surrogate
}

TEST(WideToUtf8, EncodesChineseAndAstralAndRoundTrips) {
    const std::u16string text = u"WiFi：已连接 192.168.1.23:5555 \U0001F600";
    EXPECT_EQ(wide_to_utf8(text), "WiFi：已连接 192.168.1.23:5555 \xF0\x9F\x98\x80");
    EXPECT_EQ(utf8_to_wide(wide_to_utf8(text)), text);
}

TEST(WideToUtf8, UnpairedSurrogatesBecomeReplacementCharacters) {
    const std::u16string text{u'a', static_cast<char16_t>(0xD800), u'b', static_cast<char16_t>(0xDC00)};
    EXPECT_EQ(wide_to_utf8(text), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
}

TEST(ToLowerPrintableAscii, LowersLettersAndBlanksEverythingElse) {
    EXPECT_EQ(to_lower_printable_ascii(u"Connected\r\n"), "connected  ");
    EXPECT_EQ(to_lower_printable_ascii(u"设"), " ");
    EXPECT_EQ(to_lower_printable_ascii(u"A~\x7f"), "a~ ");
}

struct QuoteCase {
    std::string argument;
    std::string quoted;
};

void PrintTo(const QuoteCase& c, std::ostream* os) { *os << c.quoted; }

class QuoteCommandArg : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(QuoteCommandArg, QuotesAndSplitsBackToTheSameSingleArgument) {
    const QuoteCase& c = GetParam();
    const std::string quoted = quote_command_arg(c.argument);
    EXPECT_EQ(quoted, c.quoted);
    const std::vector<std::string> split = split_windows_arguments("x " + quoted + " tail");
    ASSERT_EQ(split.size(), 3u) << quoted;
    EXPECT_EQ(split[1], c.argument);
    EXPECT_EQ(split[2], "tail");
}

INSTANTIATE_TEST_SUITE_P(Cases, QuoteCommandArg,
                         ::testing::Values(QuoteCase{"", "\"\""}, QuoteCase{"R58M123", "\"R58M123\""},
                                           QuoteCase{"a\"b", "\"a\\\"b\""}, QuoteCase{"end\\", "\"end\\\\\""},
                                           QuoteCase{"a\\b", "\"a\\b\""}, QuoteCase{"a\\\\\"b", "\"a\\\\\\\\\\\"b\""},
                                           QuoteCase{"two words", "\"two words\""},
                                           QuoteCase{"\" -s evil \"", "\"\\\" -s evil \\\"\""},
                                           QuoteCase{"x\\\\", "\"x\\\\\\\\\""},
                                           QuoteCase{"192.168.1.23:5555", "\"192.168.1.23:5555\""}));

TEST(CommandLineProgram, TakesTheQuotedOrBareFirstToken) {
    EXPECT_EQ(command_line_program("\"C:\\Program Files\\adb.exe\" devices"), "C:\\Program Files\\adb.exe");
    EXPECT_EQ(command_line_program("adb devices"), "adb");
    EXPECT_EQ(command_line_program("\"unclosed"), "unclosed");
    EXPECT_EQ(command_line_program(""), "");
}

}  // namespace
