/*
 * Checks how the display size and rotation are read from the text output of Android shell tools.
 * The parsers are tested on bare strings first, then the detection that runs the tools through a
 * FakeShell. That fake returns an empty string for a command it has no entry for, which stands for
 * a silent tool, and records the commands in order. Detection tries one source after another and
 * stops at the first that yields a rotation from 0 to 3.
 */
#include "daemon/display_detect.h"

#include <gtest/gtest.h>

#include "tests/daemon/fake_shell.h"

TEST(DisplaySize, PairsTable) {
    struct Case {
        const char* text;
        bool found;
        // The last valid pair wins, so an override size replaces the physical one. Each side must
        // lie in 1..100000 with no blanks around the x. In "0x1080x2400" the text 0x1080 is taken
        // as one pair and refused for its zero, and the remaining "x2400" has no width.
        int w, h;
    } cases[] = {
        {"Physical size: 1080x2400\nOverride size: 720x1600\n", true, 720, 1600},
        {"Physical size: 1080X2400", true, 1080, 2400},
        {"0x2400", false, 0, 0},
        {"1080x100001", false, 0, 0},
        {"1080 x 2400", false, 0, 0},
        {"0x1080x2400", false, 0, 0},
        {"100000x100000", true, 100000, 100000},
        {"99999999999999999999999x2400", false, 0, 0},
        {"1080x99999999999999999999999 720x1600", true, 720, 1600},
        {"1080x2400x", true, 1080, 2400},
        {"x2400", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const Case& c : cases) {
        // Starting from 0 shows that a failed parse leaves both outputs alone.
        std::int32_t w = 0, h = 0;
        EXPECT_EQ(parse_display_size(c.text, w, h), c.found) << c.text;
        EXPECT_EQ(w, c.w) << c.text;
        EXPECT_EQ(h, c.h) << c.text;
    }
}

TEST(RotationValue, ParsesOneValueBehindSeparators) {
    struct Case {
        const char* text;
        bool ok;
        // Blanks, line ends, commas, colons and equals signs are skipped, but a minus sign is not,
        // so -1 fails. One digit is read, hence "12" gives 1. Behind ROTATION_ the degrees 90, 180
        // and 270 map to 1, 2 and 3, while 45 starts with a digit above 3 and fails.
        int value;
    } cases[] = {
        {": 1", true, 1},
        {"=ROTATION_270", true, 3},
        {"=ROTATION_180", true, 2},
        {" ROTATION_90", true, 1},
        {"ROTATION_0", true, 0},
        {"=Surface.ROTATION_90", true, 1},
        {"12", true, 1},
        {"-1", false, 0},
        {"5", false, 0},
        {" \t\r\n,:=", false, 0},
        {"", false, 0},
        {"ROTATION_45", false, 0},
        {"ROTATION_3", true, 3},
    };
    for (const Case& c : cases) {
        int v = -7;
        EXPECT_EQ(parse_rotation_value_at(c.text, 0, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    int v = 0;
    // A start at or past the end of the text is refused without reading.
    EXPECT_FALSE(parse_rotation_value_at("1", 1, v));
    EXPECT_FALSE(parse_rotation_value_at("1", 5, v));
}

TEST(RotationValue, KeysAndFallbackScanPerSource) {
    struct Case {
        const char* output;
        const char* label;
        bool ok;
        // Without a usable key, a short output such as "3" is scanned for a bare digit under a
        // dumpsys label, but a 40-character one is not, as a digit in a long dump may mean
        // anything. The settings and cmd labels are scanned at that length too.
        int value;
    } cases[] = {
        {"SurfaceOrientation: 1", "dumpsys-input", true, 1},
        {"mCurrentRotation=ROTATION_270", "dumpsys-window", true, 3},
        {"mRotation=Surface.ROTATION_90", "dumpsys-display", true, 1},
        // a bad value at the first key falls through to a later occurrence and later keys
        {"SurfaceOrientation: -1 SurfaceOrientation: 5 mRotation=2 and some more padding text", "dumpsys-input", true,
         2},
        {"SurfaceOrientation=-1 xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx orientation=3", "dumpsys-input", true, 3},
        {"0\n", "settings-user_rotation", true, 0},
        {"3", "dumpsys-window", true, 3},
        {"no keys here but forty characters long 1", "dumpsys-window", false, 0},
        {"no keys here but forty characters long 1", "settings-user_rotation", true, 1},
        {"no keys here but forty characters long 2", "cmd-display-user-rotation", true, 2},
        {"", "settings-user_rotation", false, 0},
    };
    for (const Case& c : cases) {
        int v = -1;
        EXPECT_EQ(find_rotation_in_output(c.output, c.label, v), c.ok) << c.output << " / " << c.label;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.output;
        }
    }
}

TEST(RotationDetection, TriesTheSixSourcesInOrderUntilOneAnswers) {
    FakeShell shell;
    int rotation = -1;
    std::string source = "before";
    // With every source silent, the caller's rotation and source must keep their old values.
    EXPECT_FALSE(detect_current_rotation_best_effort(shell, rotation, source));
    EXPECT_EQ(rotation, -1);
    EXPECT_EQ(source, "before");
    const std::vector<std::string> order{"dumpsys input 2>/dev/null",
                                         "dumpsys display 2>/dev/null",
                                         "dumpsys window displays 2>/dev/null",
                                         "dumpsys window 2>/dev/null",
                                         "cmd display get-user-rotation 2>/dev/null",
                                         "settings get system user_rotation 2>/dev/null"};
    EXPECT_EQ(shell.commands, order);

    const char* labels[] = {"dumpsys-input",  "dumpsys-display",           "dumpsys-window-displays",
                            "dumpsys-window", "cmd-display-user-rotation", "settings-user_rotation"};
    for (std::size_t i = 0; i < order.size(); ++i) {
        FakeShell one;
        // A bare "2" is short enough to be accepted from each of the sources.
        one.outputs[order[i]] = "2";
        ASSERT_TRUE(detect_current_rotation_best_effort(one, rotation, source)) << order[i];
        EXPECT_EQ(rotation, 2);
        EXPECT_EQ(source, labels[i]);
        // Exactly i + 1 commands means the sources before this one were asked and none after it.
        EXPECT_EQ(one.commands.size(), i + 1);
    }
}

TEST(RotationDetection, LongOutputWithoutKeysMovesOnToTheNextSource) {
    FakeShell shell;
    // This source comes fourth. Taking the 1 at the end of its 41 characters would give rotation 1
    // and hide the 0 that settings reports.
    shell.outputs["dumpsys window 2>/dev/null"] = std::string(40, 'z') + "1";
    shell.outputs["settings get system user_rotation 2>/dev/null"] = "0\n";
    int rotation = -1;
    std::string source;
    ASSERT_TRUE(detect_current_rotation_best_effort(shell, rotation, source));
    EXPECT_EQ(rotation, 0);
    EXPECT_EQ(source, "settings-user_rotation");
}

TEST(DisplaySize, ReadsWmSizeThroughTheShell) {
    FakeShell shell;
    shell.outputs["wm size 2>/dev/null"] = "Physical size: 1080x2400\n";
    std::int32_t w = 0, h = 0;
    EXPECT_TRUE(read_display_size(shell, w, h));
    EXPECT_EQ(w, 1080);
    EXPECT_EQ(h, 2400);
    FakeShell silent;
    EXPECT_FALSE(read_display_size(silent, w, h));
}
