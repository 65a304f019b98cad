/*
 * Checks how comments and blank lines typed into a slot file by hand survive when the program
 * writes that file again. One test settles which single lines count as hand-written. The other
 * merges two texts: the replaced file supplies only its hand-written lines, the newly composed one
 * supplies everything else, and the merged result must match byte for byte. That result is then
 * merged with the same composed text again and must come out unchanged. The sample texts are built
 * once, before the tests run, and stay constant.
 */
#include "mapping/profile/slot_hand_lines.h"

#include <string>

#include <gtest/gtest.h>

#include "mapping/profile/slot_lines.h"

namespace {

// A line counts when it is blank or has '#' as its very first byte, so an indented comment is
// refused although a line of white space alone passes. The writers' marker lines are the
// exception, and they are matched whole: a trailing carriage return still leaves a marker, while
// "# ZDMACRO1 and more" is an ordinary comment.
TEST(SlotHandLines, OnlyLinesEveryReaderPassesOverAreHandWritten) {
    const struct {
        // Holds a std::string because some cases contain a NUL, and those need an explicit length:
        // "# a NUL" is 7 bytes, the NUL 1 and " in a comment" 13, which gives 21. Built from the
        // bare literal, the string would end at the NUL and the case would test nothing new.
        std::string line;
        bool handWritten;
    } cases[] = {
        {"# my layout for the shooter", true},
        {"#", true},
        {"", true},
        {" \t\v\f\r", true},
        {"#F4 is the fifth number of settings2\r", true},
        {std::string("# a NUL\0 in a comment", 21), true},
        {std::string(kProfileLineBuffer - 1, '#'), true},
        // The markers are the writers' own lines.
        {"# ZDMACRO1", false},
        {"# ZDSETTINGS2\r", false},
        {"# ZDMACRO1 and more", true},
        // A comment longer than a line may be is a line no reader takes: the save keeps it in the
        // backup instead.
        {std::string(kProfileLineBuffer, '#'), false},
        {" # indented", false},
        {std::string("  \0 x", 5), false},
        {"binding key_1 1 65 2 3 5 5 0 1", false},
        {"ZDMAP16", false},
    };
    // The message shows at most 40 bytes, since two of the cases are about as long as the whole
    // line buffer.
    for (const auto& c : cases)
        EXPECT_EQ(is_hand_written_slot_line(c.line), c.handWritten) << '"' << c.line.substr(0, 40) << '"';
}

// A short file as the writers write it, and the same after the editor changed it.
const std::string kComposed =
    "ZDMAP16\nname slot1\nbinding jump 1 32 2 3 5 5 0 1\nbinding fire 1 70 2 3 5 5 0 1\n"
    "menu m 2 1\nmenu m 3 1\n# ZDMACRO1\nmacro reload 1 0\nmacrostep reload 1 1\n# ZDSETTINGS2\n"
    "settings2 114 13 122 113 117 27\nwifi -\n";

// The same as the load makes it of a file whose two menus are both named "m".
const std::string kRenamedMenu = [] {
    // Works on a copy, because most merge cases compare against the unchanged text. That text must
    // stay defined above this one: constants in one source file are initialised in order of
    // definition.
    std::string text = kComposed;
    // The search includes "3 1" because both menu lines begin with "menu m". Only the 6 bytes
    // "menu m" are replaced, so the line becomes "menu menu1 3 1". If the sample text changes and
    // the search finds nothing, replace throws before any test starts.
    text.replace(text.find("menu m 3 1"), 6, "menu menu1");
    return text;
}();

// Lines are paired by keyword and name, not by their numbers: "binding jump 1" stands for "binding
// jump 1 32 2 3 5 5 0 1". The place of a renamed element is taken only directly after the last
// paired line. So the run above "macro old" moves to "macro reload" when the macro marker was
// paired just before, but goes on to the settings marker when "binding fire" was.
TEST(SlotHandLines, EachRunGoesBeforeTheLineItStoodBefore) {
    // The replaced text may be a mere fragment without a header, as the merge needs only the lines
    // around a run.
    const struct {
        const char* what;
        std::string replaced;
        std::string composed;
        std::string expected;
    } cases[] = {
        {"at the top, before another header", "# my layout\n\nZDMAP12\nname x\n", kComposed,
         "# my layout\n\n" + kComposed},
        {"before an element, found by its name whatever came before it",
         "ZDMAP16\nbinding fire 1 70 2 3 9 9 0 1\n# jump: space\nbinding jump 1 32 2 3 1 1 0 1\n", kComposed,
         "ZDMAP16\nname slot1\n# jump: space\nbinding jump 1 32 2 3 5 5 0 1\nbinding fire 1 70 2 3 5 5 0 1\n"
         "menu m 2 1\nmenu m 3 1\n# ZDMACRO1\nmacro reload 1 0\nmacrostep reload 1 1\n# ZDSETTINGS2\n"
         "settings2 114 13 122 113 117 27\nwifi -\n"},
        {"before the second of two elements of one name", "menu m 2 1\n# the second m\nmenu m 3 1\n", kComposed,
         "ZDMAP16\nname slot1\nbinding jump 1 32 2 3 5 5 0 1\nbinding fire 1 70 2 3 5 5 0 1\n"
         "menu m 2 1\n# the second m\nmenu m 3 1\n# ZDMACRO1\nmacro reload 1 0\nmacrostep reload 1 1\n"
         "# ZDSETTINGS2\nsettings2 114 13 122 113 117 27\nwifi -\n"},
        {"before the next line still there when its own is gone",
         "binding jump 1\n# was above a deleted key\nbinding gone 1\nbinding fire 1\n#  and a second run\nmacro old 1\n"
         "# ZDSETTINGS2\n# F4 became F6 (117)\nsettings2 1\n",
         kComposed,
         "ZDMAP16\nname slot1\nbinding jump 1 32 2 3 5 5 0 1\n# was above a deleted key\n"
         "binding fire 1 70 2 3 5 5 0 1\nmenu m 2 1\nmenu m 3 1\n# ZDMACRO1\nmacro reload 1 0\nmacrostep reload 1 1\n"
         "#  and a second run\n# ZDSETTINGS2\n# F4 became F6 (117)\n"
         "settings2 114 13 122 113 117 27\nwifi -\n"},
        // The line after the one answered last, of the keyword of the line that is gone and
        // answering for no line of the replaced file, took its place: renamed by the editor or,
        // for a second menu of one name, by the load.
        {"before the element renamed since, in the place of its old name",
         "ZDMAP16\n# jump: space\nbinding hop 1 32 2 3 5 5 0 1\n# fire: F\nbinding fire 1 70 2 3 5 5 0 1\n", kComposed,
         "ZDMAP16\nname slot1\n# jump: space\nbinding jump 1 32 2 3 5 5 0 1\n# fire: F\nbinding fire 1 70 2 3 5 5 0 1\n"
         "menu m 2 1\nmenu m 3 1\n# ZDMACRO1\nmacro reload 1 0\nmacrostep reload 1 1\n# ZDSETTINGS2\n"
         "settings2 114 13 122 113 117 27\nwifi -\n"},
        {"before a renamed macro and its steps",
         "# ZDMACRO1\n# reloads\nmacro old 1 0\n# its step\nmacrostep old 1 1\n", kComposed,
         "ZDMAP16\nname slot1\nbinding jump 1 32 2 3 5 5 0 1\nbinding fire 1 70 2 3 5 5 0 1\n"
         "menu m 2 1\nmenu m 3 1\n# ZDMACRO1\n# reloads\nmacro reload 1 0\n# its step\nmacrostep reload 1 1\n"
         "# ZDSETTINGS2\nsettings2 114 13 122 113 117 27\nwifi -\n"},
        {"before the second of two menus of one name, renamed by the load",
         "menu m 2 1\n# the second m\nmenu m 3 1\n# ZDMACRO1\n", kRenamedMenu,
         "ZDMAP16\nname slot1\nbinding jump 1 32 2 3 5 5 0 1\nbinding fire 1 70 2 3 5 5 0 1\n"
         "menu m 2 1\n# the second m\nmenu menu1 3 1\n# ZDMACRO1\nmacro reload 1 0\nmacrostep reload 1 1\n"
         "# ZDSETTINGS2\nsettings2 114 13 122 113 117 27\nwifi -\n"},
        {"not before a line another line of the replaced file answers for",
         "binding jump 1\n# above a deleted key\nbinding gone 1\nmenu m 2 1\nbinding fire 1\n", kComposed,
         "ZDMAP16\nname slot1\nbinding jump 1 32 2 3 5 5 0 1\nbinding fire 1 70 2 3 5 5 0 1\n"
         "# above a deleted key\nmenu m 2 1\nmenu m 3 1\n# ZDMACRO1\nmacro reload 1 0\nmacrostep reload 1 1\n"
         "# ZDSETTINGS2\nsettings2 114 13 122 113 117 27\nwifi -\n"},
        {"at the end, after the last line", "wifi -\n# the end\n\n", kComposed, kComposed + "# the end\n\n"},
        {"a marker written twice is written once, and a run before the second goes on",
         "# ZDMACRO1\n# ZDSETTINGS2\n# settings below\n# ZDSETTINGS2\n", kComposed,
         "ZDMAP16\nname slot1\nbinding jump 1 32 2 3 5 5 0 1\nbinding fire 1 70 2 3 5 5 0 1\n"
         "menu m 2 1\nmenu m 3 1\n# ZDMACRO1\nmacro reload 1 0\nmacrostep reload 1 1\n# ZDSETTINGS2\n"
         "settings2 114 13 122 113 117 27\nwifi -\n# settings below\n"},
        {"an editor's CRLF and byte order mark go, the lines stay",
         "\xEF\xBB\xBF# top\r\n\r\nZDMAP16\r\nname x\r\n# a step\r\nmacrostep reload 1 1\r\n", kComposed,
         "# top\n\nZDMAP16\nname slot1\nbinding jump 1 32 2 3 5 5 0 1\nbinding fire 1 70 2 3 5 5 0 1\n"
         "menu m 2 1\nmenu m 3 1\n# ZDMACRO1\nmacro reload 1 0\n# a step\nmacrostep reload 1 1\n"
         "# ZDSETTINGS2\nsettings2 114 13 122 113 117 27\nwifi -\n"},
        {"a line no reader takes is not carried", " # indented\n" + std::string(kProfileLineBuffer, '#') + "\n",
         kComposed, kComposed},
        {"a comment after a last line without a line end", "ZDMAP16\n# after", "ZDMAP16", "ZDMAP16\n# after\n"},
    };
    for (const auto& c : cases) {
        // Names the case in a failure of either comparison below, as the merged texts alone look
        // much alike.
        SCOPED_TRACE(c.what);
        // The old file goes first and the new text second. Both are strings, so swapping them
        // still compiles but would bring back old values.
        const std::string saved = keep_hand_written_lines(c.replaced, c.composed);
        // Comparing the full text also proves that values come from the composed side: the
        // replaced "binding jump 1 32 2 3 1 1 0 1" must come out with 5 5 in place of 1 1.
        EXPECT_EQ(saved, c.expected);
        // A second save over the saved file writes it again byte for byte.
        EXPECT_EQ(keep_hand_written_lines(saved, c.composed), saved);
    }
}

}  // namespace
