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
