/*
 * Checks the text helpers behind the adb command lines: trimming, lowering to plain ASCII, quoting
 * one argument, and reading the program from a command line. Quoting is checked both ways, against
 * the expected text and by splitting the result again.
 */
#include "devicelink/adb_text.h"

#include <gtest/gtest.h>

#include "tests/devicelink/windows_argv.h"

namespace {

TEST(TrimWhitespace, RemovesSpacesTabsAndLineBreaksAtBothEndsOnly) {
    EXPECT_EQ(trim_whitespace("  R58M123\r\n"), "R58M123");
    EXPECT_EQ(trim_whitespace("\t a b \t"), "a b");
    EXPECT_EQ(trim_whitespace(" \r\n\t "), "");
    EXPECT_EQ(trim_whitespace(""), "");
    // A vertical tab is not in the trimmed set of space, tab, carriage return and line feed.
    EXPECT_EQ(trim_whitespace("\vx\v"), "\vx\v");
}

TEST(ToLowerPrintableAscii, LowersLettersAndBlanksEverythingElse) {
    // Each unit outside the range from blank to ~ becomes one blank, so the length stays: 11 units
    // in, 11 characters out.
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
    // The words on both sides show that the argument neither splits nor swallows its neighbour.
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
    // Without a closing quote the rest of the line is taken.
    EXPECT_EQ(command_line_program("\"unclosed"), "unclosed");
    EXPECT_EQ(command_line_program(""), "");
}

}  // namespace
