/*
 * Checks the number parser and the command line parser that relies on the same lenient rules. Bad
 * input never stops parsing: it yields a default, a saturated value or is skipped.
 */
#include "daemon/daemon_options.h"

#include <gtest/gtest.h>

#include <limits>

TEST(DaemonOptions, AtoiLikeNumbersSaturateInsteadOfOverflowing) {
    struct Case {
        const char* text;
        // Leading blanks and a sign are accepted, reading stops at the first non-digit, and no
        // digits at all give 0. 2147483648 is one too many and saturates, while -2147483648 is
        // still exactly representable.
        std::int32_t value;
    } cases[] = {{"2", 2},
                 {"  -1", -1},
                 {"+3x", 3},
                 {"x", 0},
                 {"", 0},
                 {"12abc", 12},
                 {"99999999999999999999", std::numeric_limits<std::int32_t>::max()},
                 {"-99999999999999999999", std::numeric_limits<std::int32_t>::min()},
                 {"2147483648", std::numeric_limits<std::int32_t>::max()},
                 {"-2147483648", std::numeric_limits<std::int32_t>::min()}};
    for (const Case& c : cases) EXPECT_EQ(parse_int_like_atoi(c.text), c.value) << c.text;
}

TEST(DaemonOptions, CommandLineTable) {
    struct Case {
        std::vector<std::string> words;
        std::string socket;
        std::int32_t rotation;
        // The last occurrence of an option wins, and an option at the end without its value
        // changes nothing. Rotation 7 is out of range and gives -1, but "x" reads as 0, a valid
        // rotation. 4294967298 is 2^32 + 2: wrapping would turn it into 2, saturating keeps it out
        // of range.
        bool mirror;
    } cases[] = {
        {{}, "zandrel_tessil", -1, false},
        {{"--socket", "abc"}, "abc", -1, false},
        {{"-s", "a", "-s", "b"}, "b", -1, false},
        {{"-s"}, "zandrel_tessil", -1, false},
        {{"-r", "7"}, "zandrel_tessil", -1, false},
        {{"--rotation", "2"}, "zandrel_tessil", 2, false},
        {{"--rotation", "x"}, "zandrel_tessil", 0, false},
        {{"--rotation", "4294967298"}, "zandrel_tessil", -1, false},
        {{"-r", "3", "-r", "-1"}, "zandrel_tessil", -1, false},
        {{"--mirror", "1"}, "zandrel_tessil", -1, true},
        {{"--mirror", "1", "junk", "--no-mirror"}, "zandrel_tessil", -1, false},
        {{"--mirror", "x"}, "zandrel_tessil", -1, false},
        {{"--mirror"}, "zandrel_tessil", -1, false},
        {{"--no-mirror", "--mirror", "5", "--rotation"}, "zandrel_tessil", -1, true},
    };
    for (const Case& c : cases) {
        const DaemonOptions o = parse_daemon_options(c.words);
        std::string joined;
        for (const auto& w : c.words) joined += w + " ";
        EXPECT_EQ(o.socketName, c.socket) << joined;
        EXPECT_EQ(o.rotation, c.rotation) << joined;
        EXPECT_EQ(o.mirror, c.mirror) << joined;
    }
}
