/*
 * Checks the text form of macros by handing strings to read_macro_section_text and PcMacro values
 * to write_macro_section_text, then comparing the results. Most tests run one of two ways:
 * hand-written lines go through the reader and the fields are checked, or built macros are
 * written, read back and written again, and the two texts must match. The reader works from top to
 * bottom, so a step line belongs to a macro line already read. Both directions limit values, and
 * the writer also shortens long names, key lists and labels so that a line fits the reader's
 * buffer.
 */
#include "mapping/profile/macro_section.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "mapping/profile/slot_lines.h"
#include "tests/mapping/colliding_names.h"

namespace {

// Builds a macro whose values the reader and writer must leave alone: positions sit on the ends 0
// and 1000000, and the steps are already ordered 1 and 2. Any order that renumbering would change,
// or any number outside its limits, would make the round-trip comparison fail. The doubled key 70
// and the negative -2 show that keys are kept as a plain ordered list.
PcMacro sample_macro(const std::string& name) {
    PcMacro m;
    m.name = name;
    m.enabled = false;
    m.keys = {70, 70, -2};
    m.mouseCode = PcMouseCode::X2;
    m.label = u"连招 1";
    m.triggerMode = 1;
    m.firstStepId = 5;
    m.slot = 15;
    m.x = 1000000;
    m.y = 0;
    m.size = 60000;
    m.macroFlag = true;
    PcMacroStep a;
    a.id = 5;
    a.order = 1;
    a.kind = PcMacroStepKind::Swipe;
    a.slot = 1;
    a.x1 = 1;
    a.y1 = 2;
    a.x2 = 999999;
    a.y2 = 1000000;
    a.duration = 5000;
    a.wait = 5000;
    a.repeat = 32;
    a.randomRadius = 200000;
    a.nextId = 6;
    a.keyCode = -9;
    a.wheelAmount = -3;
    PcMacroStep b;
    b.id = 6;
    b.order = 2;
    b.kind = PcMacroStepKind::Wheel;
    b.slot = 15;
    b.duration = 1;
    b.wait = 0;
    b.repeat = 1;
    b.wheelAmount = 4;
    m.steps = {a, b};
    return m;
}

// The second name holds blanks although blanks also separate the fields of a line, so the writer
// has to encode it and the reader has to undo that.
TEST(MacroSection, RoundTripsEveryFieldAndWritesAgainByteForByte) {
    const std::vector<PcMacro> macros{sample_macro("macro_1"), sample_macro("combo with blank")};
    const std::string text = write_macro_section_text(macros);
    const std::vector<PcMacro> back = read_macro_section_text(text);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0], macros[0]);
    EXPECT_EQ(back[1], macros[1]);
    EXPECT_EQ(write_macro_section_text(back), text);
}

// The writer limits values as well: x -5 becomes 0, size 5 becomes 20000, duration 0 becomes 1 and
// repeat 99 becomes 32. The label is written as four hex digits per UTF-16 unit, so "A" is 0041.
// With no macros the header line still appears.
TEST(MacroSection, WritesTheHeaderAndTheDocumentedLineForms) {
    PcMacro m;
    m.name = "m";
    m.keys = {87, 65};
    m.label = u"A";
    m.x = -5;
    m.size = 5;
    PcMacroStep st;
    st.id = 1;
    st.order = 1;
    st.duration = 0;
    st.repeat = 99;
    m.steps = {st};
    EXPECT_EQ(write_macro_section_text({m}),
              "# ZDMACRO1\n"
              "macro m 1 0 0 0 1 0 500000 20000 0 87,65 0041\n"
              "macrostep m 1 1 0 1 0 0 0 0 1 0 32 0 0 0 0\n");
    EXPECT_EQ(write_macro_section_text({}), "# ZDMACRO1\n");
}

// Step 1 comes before any macro line and step 2 names a macro that does not exist, so only step 3
// is left. The two "-" fields stand for no keys and no label.
TEST(MacroSection, AStepBeforeItsMacroAndAStepOfNoMacroAreDropped) {
    const auto macros = read_macro_section_text(
        "macrostep m 1 1 0 1 0 0 0 0 1 0 1 0 0 0 0\n"
        "macro m 1 0 0 0 1 0 0 30000 0 - -\n"
        "macrostep other 2 1 0 1 0 0 0 0 1 0 1 0 0 0 0\n"
        "macrostep m 3 1 0 1 0 0 0 0 1 0 1 0 0 0 0\n");
    ASSERT_EQ(macros.size(), 1u);
    ASSERT_EQ(macros[0].steps.size(), 1u);
    EXPECT_EQ(macros[0].steps[0].id, 3);
}

// Two macros of one name: each keeps the steps written behind it.
TEST(MacroSection, StepsJoinTheNearestMacroOfTheirNameAboveThem) {
    // Step 4 follows the macro "other" but still joins the first "m", because the search goes by
    // name and not by the last macro read. Steps 5 and 6 come after the second "m" and join that
    // one.
    const auto macros = read_macro_section_text(
        "macro m 1 0 0 0 1 0 0 30000 0 - -\n"
        "macrostep m 3 1 0 1 0 0 0 0 1 0 1 0 0 0 0\n"
        "macro other 1 0 0 0 1 0 0 30000 0 - -\n"
        "macrostep m 4 2 0 1 0 0 0 0 1 0 1 0 0 0 0\n"
        "macro m 1 0 0 0 2 0 0 30000 0 - -\n"
        "macrostep m 5 1 0 1 0 0 0 0 1 0 1 0 0 0 0\n"
        "macrostep m 6 2 0 1 0 0 0 0 1 0 1 0 0 0 0\n");
    ASSERT_EQ(macros.size(), 3u);
    ASSERT_EQ(macros[0].steps.size(), 2u);
    EXPECT_EQ(macros[0].steps[0].id, 3);
    EXPECT_EQ(macros[0].steps[1].id, 4);
    EXPECT_TRUE(macros[1].steps.empty());
    ASSERT_EQ(macros[2].steps.size(), 2u);
    EXPECT_EQ(macros[2].steps[0].id, 5);
    PcMacro a;
    a.name = "twin";
    a.firstStepId = 1;
    for (int i = 1; i <= 3; ++i) {
        PcMacroStep st;
        st.id = st.order = i;
        a.steps.push_back(st);
    }
    // The copy is taken before the first twin is cut to one step, so the two macros share a name
    // but hold one and three steps. Steps credited to the wrong twin would show up as wrong
    // counts.
    PcMacro b = a;
    a.steps.resize(1);
    const std::string text = write_macro_section_text({a, b});
    const auto back = read_macro_section_text(text);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].steps.size(), 1u);
    EXPECT_EQ(back[1].steps.size(), 3u);
    EXPECT_EQ(write_macro_section_text(back), text);
}

// Names that share one standard string hash, each macro's step written after all the macros and
// a second macro of the first name last: every step still finds the nearest macro of its name.
TEST(MacroSection, StepsFindTheirMacroAmongNamesOfOneHash) {
    const std::vector<std::string> names = colliding_names::names(512, 9);
    std::string text;
    for (const auto& name : names) text += "macro " + name + " 1 0 0 0 1 0 0 30000 0 - -\n";
    // Ids count from 1, so macro i must end up with exactly step i + 1. When names[0] is looked up
    // here its second macro has not been read yet, so step 1 goes to the first one and only step
    // 999 goes to the last.
    for (std::size_t i = 0; i < names.size(); ++i)
        text += "macrostep " + names[i] + " " + std::to_string(i + 1) + " 1 0 1 0 0 0 0 1 0 1 0 0 0 0\n";
    text += "macro " + names[0] + " 1 0 0 0 1 0 0 30000 0 - -\nmacrostep " + names[0] +
            " 999 1 0 1 0 0 0 0 1 0 1 0 0 0 0\n";
    const auto macros = read_macro_section_text(text);
    ASSERT_EQ(macros.size(), names.size() + 1);
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(macros[i].name, names[i]);
        ASSERT_EQ(macros[i].steps.size(), 1u) << "macro " << i;
        EXPECT_EQ(macros[i].steps[0].id, static_cast<int32_t>(i + 1)) << "macro " << i;
    }
    ASSERT_EQ(macros.back().steps.size(), 1u);
    EXPECT_EQ(macros.back().steps[0].id, 999);
}

// Reading sorts steps by their order value and numbers them again from 1: step 8 with order 10
// comes before step 7 with order 50. The first step -4 is not positive, so it is replaced by the
// id of the first sorted step, 8.
TEST(MacroSection, StepsAreSortedRenumberedAndGiveTheFirstStep) {
    const auto macros = read_macro_section_text(
        "macro m 1 0 0 -4 1 0 0 30000 0 - -\n"
        "macrostep m 7 50 0 1 0 0 0 0 1 0 1 0 0 0 0\n"
        "macrostep m 8 10 0 1 0 0 0 0 1 0 1 0 0 0 0\n");
    ASSERT_EQ(macros.size(), 1u);
    ASSERT_EQ(macros[0].steps.size(), 2u);
    EXPECT_EQ(macros[0].steps[0].id, 8);
    EXPECT_EQ(macros[0].steps[0].order, 1);
    EXPECT_EQ(macros[0].steps[1].order, 2);
    EXPECT_EQ(macros[0].firstStepId, 8);
}

// A line that lacks a field or holds a non-number in a number field is dropped whole: "short" has
// no label, "bad" has x as its flag and step 3 is one number short. A complete line is kept and
// each value out of range is moved to a limit or a default.
TEST(MacroSection, IncompleteLinesAreDroppedAndValuesLimited) {
    const auto macros = read_macro_section_text(
        "macro short 1 0 0 0 1 0 0 30000 0 -\n"
        "macro bad 1 0 0 0 1 0 0 30000 x - -\n"
        "macro m 5 9 7 3 0 -1 2000000 1 2 -,3,x 0041zz\n"
        "macrostep m 1 1 9 99 -1 2000000 -1 2000000 0 -1 0 -1 77 88 99\n"
        "macrostep m 2 2 4 0 0 0 0 0 6000 6000 33 300000 0 0 0\n"
        "macrostep m 3 3 0 1 0 0 0 0 1 0 1 0 0 0\n");
    ASSERT_EQ(macros.size(), 1u);
    const PcMacro& m = macros[0];
    EXPECT_TRUE(m.enabled);
    // The mouse code 9 is kept as read, while the trigger mode 7 in the next field falls back to
    // 0.
    EXPECT_EQ(m.mouseCode, static_cast<PcMouseCode>(9));
    EXPECT_EQ(m.triggerMode, 0);
    EXPECT_EQ(m.firstStepId, 3);
    EXPECT_EQ(m.slot, 1);
    EXPECT_EQ(m.x, 0);
    EXPECT_EQ(m.y, 1000000);
    EXPECT_EQ(m.size, 20000);
    EXPECT_TRUE(m.macroFlag);
    // Of the key list "-,3,x" only the entry that is a number remains, and the label stops at the
    // first group that is not hex.
    EXPECT_EQ(m.keys, (std::vector<int32_t>{3}));
    EXPECT_EQ(m.label, u"A");
    ASSERT_EQ(m.steps.size(), 2u);
    const PcMacroStep& a = m.steps[0];
    // The unknown kind 9 falls back to Tap. The next id, key code and wheel amount are taken
    // without a change here.
    EXPECT_EQ(a.kind, PcMacroStepKind::Tap);
    EXPECT_EQ(a.slot, 15);
    EXPECT_EQ(a.x1, 0);
    EXPECT_EQ(a.y1, 1000000);
    EXPECT_EQ(a.duration, 1);
    EXPECT_EQ(a.wait, 0);
    EXPECT_EQ(a.repeat, 1);
    EXPECT_EQ(a.randomRadius, 0);
    EXPECT_EQ(a.nextId, 77);
    EXPECT_EQ(a.keyCode, 88);
    EXPECT_EQ(a.wheelAmount, 99);
    const PcMacroStep& b = m.steps[1];
    EXPECT_EQ(b.kind, PcMacroStepKind::Wheel);
    EXPECT_EQ(b.slot, 1);
    EXPECT_EQ(b.duration, 5000);
    EXPECT_EQ(b.wait, 5000);
    EXPECT_EQ(b.repeat, 32);
    EXPECT_EQ(b.randomRadius, 200000);
}

TEST(MacroSection, AnOverlongLabelIsShortenedSoTheMacroSurvives) {
    PcMacro m;
    m.name = "m";
    m.label = std::u16string(800, u'A');  // 3200 hex digits
    const std::string text = write_macro_section_text({m});
    const auto back = read_macro_section_text(text);
    ASSERT_EQ(back.size(), 1u);
    // The exact cut depends on the room left in the line, so the test asks only for more than 400
    // units, all of them whole. The second write must not shorten the label any further.
    EXPECT_GT(back[0].label.size(), 400u);
    EXPECT_EQ(back[0].label, std::u16string(back[0].label.size(), u'A'));
    EXPECT_EQ(write_macro_section_text(back), text);
}

// Every written line reads back: an absurd name and key list are cut, and the steps still find
// their macro under the name as written.
TEST(MacroSection, AnOverlongNameAndKeyListAreCutSoEveryLineReadsBack) {
    struct Case {
        const char* what;
        std::size_t nameBytes;
        std::size_t keyCount;
    };
    const Case cases[] = {{"name", 3000, 2}, {"keys", 4, 700}, {"both", 2500, 900}, {"name at the limit", 1850, 0}};
    // The name appears in the macro line and again in each step line, so its cut has to suit the
    // longest of them and be the same in all. A name cut differently in a step line would no
    // longer match and the step would be lost.
    for (const Case& c : cases) {
        PcMacro m;
        std::string name;
        while (name.size() < c.nameBytes) name += "\xE5\xAE\x8F";  // a three-byte character
        m.name = name;
        for (std::size_t k = 0; k < c.keyCount; ++k) m.keys.push_back(static_cast<int32_t>(1000 + k));
        m.label = u"label";
        m.firstStepId = 1;
        for (int i = 1; i <= 3; ++i) {
            PcMacroStep st;
            st.id = i;
            st.order = i;
            // Eleven characters each, these numbers make the step lines long, which leaves less
            // room for the name.
            st.nextId = -2000000000;
            st.keyCode = -2000000000;
            st.wheelAmount = -2000000000;
            m.steps.push_back(st);
        }
        const std::string text = write_macro_section_text({m});
        std::size_t start = 0;
        while (start < text.size()) {
            const std::size_t end = text.find('\n', start);
            // One byte of the buffer is left over beyond the line's text, the newline not being
            // counted here.
            EXPECT_LE(end - start, kMacroLineBuffer - 1) << c.what;
            start = end + 1;
        }
        const auto back = read_macro_section_text(text);
        ASSERT_EQ(back.size(), 1u) << c.what;
        EXPECT_EQ(back[0].steps.size(), 3u) << c.what;
        EXPECT_FALSE(back[0].name.empty());
        // Searching backwards from position 0 can match only at the start, so a result of 0 means
        // that the kept name is a prefix. Its length must also divide by three, or a character was
        // split.
        EXPECT_EQ(name.rfind(back[0].name, 0), 0u) << c.what << ": the name is a whole-character prefix";
        EXPECT_EQ(back[0].name.size() % 3, 0u) << c.what;
        // This has to stop the test, because std::equal below reads as many elements from m.keys
        // as back[0].keys holds.
        ASSERT_LE(back[0].keys.size(), m.keys.size());
        EXPECT_TRUE(std::equal(back[0].keys.begin(), back[0].keys.end(), m.keys.begin())) << c.what;
        EXPECT_EQ(write_macro_section_text(back), text) << c.what;
    }
}

// An empty name would leave a gap between two blanks, so a dash is written instead. The name
// therefore comes back as "-" and not as empty, and the step line carries the same dash and still
// finds its macro.
TEST(MacroSection, AnEmptyNameIsWrittenAsADashAndSurvives) {
    PcMacro m;
    PcMacroStep st;
    st.id = 1;
    m.steps = {st};
    const auto back = read_macro_section_text(write_macro_section_text({m}));
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].name, "-");
    EXPECT_EQ(back[0].steps.size(), 1u);
}

}  // namespace
