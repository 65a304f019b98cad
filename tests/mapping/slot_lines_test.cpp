#include "mapping/profile/slot_lines.h"

#include <string>

#include <gtest/gtest.h>

namespace {

std::vector<std::vector<std::string>> lines_of(std::string_view text, std::size_t buffer = kProfileLineBuffer) {
    std::vector<std::vector<std::string>> out;
    for_each_slot_line(text, buffer, [&](const std::vector<std::string_view>& tokens) {
        out.emplace_back(tokens.begin(), tokens.end());
        return true;
    });
    return out;
}

using Lines = std::vector<std::vector<std::string>>;

TEST(SlotLines, SkipCommentsAndBlankLinesAndCutLineEnds) {
    EXPECT_EQ(lines_of("# ZDMACRO1\n\n  \t\r\nname a\r\n#x y\nbinding  1\t2 \t\r\n"),
              (Lines{{"name", "a"}, {"binding", "1", "2"}}));
}

TEST(SlotLines, ReadTheLastLineWithoutALineFeed) { EXPECT_EQ(lines_of("a 1\nb 2"), (Lines{{"a", "1"}, {"b", "2"}})); }

TEST(SlotLines, SplitAtEveryKindOfAsciiWhiteSpace) {
    EXPECT_EQ(lines_of("a\vb\fc d\te\rf\n"), (Lines{{"a", "b", "c", "d", "e", "f"}}));
}

TEST(SlotLines, DropALineLongerThanTheBufferWholeTailIncluded) {
    const std::string longest(kProfileLineBuffer - 1, 'x');
    const std::string tooLong = "name " + std::string(kProfileLineBuffer, 'y');
    const auto lines = lines_of(longest + "\n" + tooLong + "\nname ok\n");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0][0], longest);
    EXPECT_EQ(lines[1], (std::vector<std::string>{"name", "ok"}));
}

TEST(SlotLines, TheSettingsBufferTakesLongerLines) {
    const std::string line = "splitweights " + std::string(3000, '1');
    EXPECT_EQ(lines_of(line, kProfileLineBuffer).size(), 0u);
    EXPECT_EQ(lines_of(line, kSettingsLineBuffer).size(), 1u);
}

TEST(SlotLines, SkipALeadingByteOrderMarkOnly) {
    EXPECT_EQ(lines_of("\xEF\xBB\xBFZDMAP16\n\xEF\xBB\xBFname x\n"), (Lines{{"ZDMAP16"}, {"\xEF\xBB\xBFname", "x"}}));
}

TEST(SlotLines, CutALineAtANulByte) {
    EXPECT_EQ(lines_of(std::string("name a\0b c\nx\n", 13)), (Lines{{"name", "a"}, {"x"}}));
}

// What a reader was handed of each line, and what the tally made of the lines.
struct Tallied {
    Lines tokens;
    std::size_t contentLines;
    std::size_t unreadable;
};

Tallied tally_of(std::string_view text) {
    SlotLineTally tally;
    Tallied out;
    for_each_slot_line(
        text, kProfileLineBuffer,
        [&](const std::vector<std::string_view>& tokens) {
            out.tokens.emplace_back(tokens.begin(), tokens.end());
            return true;  // a reader that takes every line whole
        },
        &tally);
    out.contentLines = tally.lines_with_content();
    out.unreadable = tally.unreadable_count();
    return out;
}

// What comes after a NUL is lost: the reader gets the line up to it, and the line is never read
// whole, so a load names it and a save keeps the old file.
TEST(SlotLines, ALineCutAtANulIsReadUpToItButNeverWhole) {
    const struct {
        const char* what;
        std::string text;
        Lines tokens;
        std::size_t unreadable;
    } cases[] = {
        {"a NUL inside the last token", std::string("name G\0HIDDEN\n", 14), {{"name", "G"}}, 1},
        {"a NUL and a carriage return", std::string("name G\0HIDDEN \r\n", 16), {{"name", "G"}}, 1},
        {"a NUL after the last token", std::string("name x\0\n", 8), {{"name", "x"}}, 1},
        {"a NUL before every token", std::string("\0name x\n", 8), {}, 1},
        {"NULs alone", std::string("\0\0\0", 3), {}, 1},
        {"no NUL", "name x\n", {{"name", "x"}}, 0},
    };
    for (const auto& c : cases) {
        const Tallied t = tally_of(c.text);
        EXPECT_EQ(t.tokens, c.tokens) << c.what;
        EXPECT_EQ(t.unreadable, c.unreadable) << c.what;
        EXPECT_EQ(t.contentLines, 1u) << c.what;
    }
    // A comment loses nothing a save would write, with or without a NUL.
    const Tallied comment = tally_of(std::string("# note\0 more\n", 13));
    EXPECT_EQ(comment.contentLines, 0u);
    EXPECT_TRUE(comment.tokens.empty());
}

// The writer's longest line holds lineBuffer - 1 bytes; an editor that ends it with CRLF, or
// leaves blanks after it, does not make it too long for the reader.
TEST(SlotLines, TheLongestLineReadsWholeWithACarriageReturnOrTrailingBlanks) {
    const std::string longest = "name " + std::string(kProfileLineBuffer - 1 - 5, 'x');
    ASSERT_EQ(longest.size(), kProfileLineBuffer - 1);
    for (const char* end : {"\n", "\r\n", " \t\r\n", "   \n"}) {
        const Tallied t = tally_of(longest + end + "name y\n");
        EXPECT_EQ(t.tokens, (Lines{{"name", longest.substr(5)}, {"name", "y"}}))
            << "ending " << testing::PrintToString(end);
        EXPECT_EQ(t.unreadable, 0u) << "ending " << testing::PrintToString(end);
    }
    // The last line of a file, without its line feed.
    EXPECT_EQ(tally_of(longest + "\r").unreadable, 0u);
    EXPECT_EQ(tally_of(longest + "\r").tokens, (Lines{{"name", longest.substr(5)}}));
    // One byte of content more is too long, whatever follows it.
    const Tallied tooLong = tally_of(longest + "x\r\nname y\n");
    EXPECT_EQ(tooLong.tokens, (Lines{{"name", "y"}}));
    EXPECT_EQ(tooLong.unreadable, 1u);
}

TEST(SlotTokenStream, FailsForGoodOnceAReadFails) {
    const std::vector<std::string_view> tokens{"k", "1", "x", "3"};
    SlotTokenStream s(tokens, 1);
    int32_t v = 0;
    EXPECT_TRUE(s.read_int(v));
    EXPECT_EQ(v, 1);
    EXPECT_FALSE(s.read_int(v));
    EXPECT_EQ(v, 1);
    std::string_view t;
    EXPECT_FALSE(s.read_token(t));
    EXPECT_FALSE(s.ok());
}

}  // namespace

namespace {

TEST(JoinSlotLine, JoinsTokensWithBlanksAndALineFeed) {
    EXPECT_EQ(join_slot_line("k", {{"1", SlotTokenFit::Fixed}, {"W", SlotTokenFit::Utf8}}, 2048), "k 1 W\n");
}

TEST(JoinSlotLine, ShortensLabelsLastFirstSoTheLineFitsTheBuffer) {
    const std::string wide = "\xE5\xAE\x8F";  // one three-byte character
    std::string label;
    for (int i = 0; i < 10; ++i) label += wide;
    const std::string line =
        join_slot_line("k", {{"123", SlotTokenFit::Fixed}, {"AAAA", SlotTokenFit::Utf8}, {label, SlotTokenFit::Utf8}},
                       20);
    // "k 123 AAAA " is 11 bytes; 8 are left for the label, so two whole characters remain.
    EXPECT_EQ(line, "k 123 AAAA " + wide + wide + "\n");
    EXPECT_LE(line.size() - 1, 19u);
}

TEST(JoinSlotLine, CutsHexAtWholeCodeUnitsAndWritesADashWhenNothingIsLeft) {
    EXPECT_EQ(join_slot_line("m", {{"x", SlotTokenFit::Fixed}, {"00410042", SlotTokenFit::Hex}}, 11), "m x 0041\n");
    EXPECT_EQ(join_slot_line("m", {{"xxxxxx", SlotTokenFit::Fixed}, {"00410042", SlotTokenFit::Hex}}, 11),
              "m xxxxxx -\n");
}

TEST(JoinSlotLine, KeyListsKeepWholeCodesAndNamesWholeCharacters) {
    EXPECT_EQ(join_slot_line("k", {{"100,200,300", SlotTokenFit::KeyList}}, 11), "k 100,200\n");
    EXPECT_EQ(join_slot_line("k", {{"100,200,300", SlotTokenFit::KeyList}}, 9), "k 100\n");
    EXPECT_EQ(join_slot_line("k", {{"100,200,300", SlotTokenFit::KeyList}}, 5), "k -\n");
    const std::string wide = "\xE5\xAE\x8F";
    EXPECT_EQ(join_slot_line("k", {{wide + wide + wide, SlotTokenFit::Name}}, 10), "k " + wide + wide + "\n");
    EXPECT_EQ(join_slot_line("k", {{wide + wide, SlotTokenFit::Name}}, 4), "k " + wide + "\n")
        << "a name keeps its first character";
    // The longest gives way first, down to the next longest; of equals the later one.
    EXPECT_EQ(join_slot_line("k",
                             {{std::string(40, 'n'), SlotTokenFit::Name},
                              {"1,2", SlotTokenFit::KeyList},
                              {"LLLL", SlotTokenFit::Utf8}},
                             20),
              "k nnnnnnnn 1,2 LLLL\n");
    EXPECT_EQ(join_slot_line(
                  "k", {{"nnnn", SlotTokenFit::Name}, {"1,2", SlotTokenFit::KeyList}, {"LLLL", SlotTokenFit::Utf8}},
                  12),
              "k nnn 1 LL\n");
}

TEST(JoinSlotLine, LeavesFixedTokensWholeEvenWhenTooLong) {
    const std::string name(30, 'n');
    EXPECT_EQ(join_slot_line("k", {{name, SlotTokenFit::Fixed}}, 10), "k " + name + "\n");
}

}  // namespace
