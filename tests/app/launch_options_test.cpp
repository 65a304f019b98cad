/*
 * Feeds UTF-16 argument lists to parse_launch_arguments and checks the four fields of the
 * LaunchOptions it returns. A small helper supplies the program name, so each test lists just what
 * follows it. The cases fix the defaults, the letter-case rule, the number limits and the way an
 * option takes the next argument as its value.
 */
#include "app/launch_options.h"

#include <gtest/gtest.h>

namespace {

// The vector is taken by value, so inserting the program name at index 0 leaves the shared case
// table untouched.
LaunchOptions parse(std::vector<std::u16string> args) {
    args.insert(args.begin(), u"zandrel.exe");
    return parse_launch_arguments(args);
}

TEST(LaunchOptions, DefaultsWithoutArguments) {
    const LaunchOptions o = parse({});
    EXPECT_EQ(o.host, "");
    EXPECT_EQ(o.port, 27183);
    EXPECT_EQ(o.splitCount, 7);
    EXPECT_EQ(o.deviceSerial, u"");
}

TEST(LaunchOptions, ReadsEveryOptionInAnyLetterCase) {
    const LaunchOptions o =
        parse({u"--HOST", u"192.168.1.5", u"-Port", u"30000", u"--split", u"12", u"--Serial", u"R58M123"});
    EXPECT_EQ(o.host, "192.168.1.5");
    EXPECT_EQ(o.port, 30000);
    EXPECT_EQ(o.splitCount, 12);
    EXPECT_EQ(o.deviceSerial, u"R58M123");
}

TEST(LaunchOptions, OutOfRangeValuesAreConsumedAndIgnored) {
    struct Case {
        std::vector<std::u16string> args;
        int port, split;
    } const cases[] = {
        {{u"--port", u"80", u"--split", u"1"}, 27183, 7},
        {{u"--port", u"70000", u"--split", u"25"}, 27183, 7},
        {{u"--port", u"99999999999999999999"}, 27183, 7},  // saturates instead of wrapping
        {{u"--port", u"abc"}, 27183, 7},
        {{u"--port", u"4000x", u"--split", u"24"}, 4000, 24},
        // "--port" is the value of --split here, so it is not read as an option.
        {{u"--split", u"--port", u"5000"}, 27183, 7},
    };
    for (const Case& c : cases) {
        const LaunchOptions o = parse(c.args);
        EXPECT_EQ(o.port, c.port);
        EXPECT_EQ(o.splitCount, c.split);
    }
}

TEST(LaunchOptions, AnOptionWithoutValueAndUnknownArgumentsAreSkipped) {
    // Being last, --serial has no value to take, so the serial stays empty.
    const LaunchOptions o = parse({u"--verbose", u"--serial"});
    EXPECT_EQ(o.deviceSerial, u"");
}

}  // namespace
