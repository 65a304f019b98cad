/*
 * Checks the text form of a mapping profile in both directions. A file is a ZDMAP header with a
 * version, then one line for the name and one for each binding, lock, compass or menu; the reader
 * takes the lines in order, drops a bad one on its own and applies the version set by the latest
 * header. Most tests read a small text and look at the fields; the writer tests build a profile,
 * write it, read it back and often write again, because a second writing must give the same bytes.
 * Values out of range are limited, not refused.
 */
#include "mapping/profile/profile_file.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mapping/profile/slot_lines.h"
#include "mapping/profile/slot_text_codec.h"
#include "tests/mapping/colliding_names.h"
#include "tests/mapping/profile_samples.h"

namespace {

// EXPECT is used because ASSERT returns without a value and so does not compile in a function that
// returns one. The reader's error text is shown when the result is not the expected one.
PcMappingProfile read_text(const std::string& text, bool expectOk = true) {
    PcMappingProfile p;
    std::string error;
    EXPECT_EQ(read_profile_text(p, text, &error), expectOk) << error;
    return p;
}

PcKeyBinding one_binding(const std::string& line, const char* header = "ZDMAP16") {
    const PcMappingProfile p = read_text(std::string(header) + "\n" + line + "\n");
    EXPECT_EQ(p.bindings.size(), 1u) << line;
    // With no binding read the test has already failed; the default binding only avoids indexing
    // an empty list.
    return p.bindings.empty() ? PcKeyBinding{} : p.bindings[0];
}

TEST(ProfileFileRoundTrip, EveryElementKindReadsBackEqualAndWritesAgainByteForByte) {
    const PcMappingProfile original = sample_profile();
    const std::string first = write_profile_text(original);
    const PcMappingProfile back = read_text(first);
    EXPECT_EQ(back.name, original.name);
    // The sizes are asserted before the loop, since a shorter original list would be indexed past
    // its end.
    ASSERT_EQ(back.bindings.size(), original.bindings.size());
    for (std::size_t i = 0; i < back.bindings.size(); ++i)
        EXPECT_EQ(back.bindings[i], original.bindings[i]) << "binding " << i;
    ASSERT_EQ(back.locks.size(), original.locks.size());
    for (std::size_t i = 0; i < back.locks.size(); ++i) EXPECT_EQ(back.locks[i], original.locks[i]) << "lock " << i;
    ASSERT_EQ(back.compasses.size(), original.compasses.size());
    for (std::size_t i = 0; i < back.compasses.size(); ++i)
        EXPECT_EQ(back.compasses[i], original.compasses[i]) << "compass " << i;
    ASSERT_EQ(back.menus.size(), original.menus.size());
    for (std::size_t i = 0; i < back.menus.size(); ++i) EXPECT_EQ(back.menus[i], original.menus[i]) << "menu " << i;
    // Comparing the text as well catches a difference in form, such as another number of decimals,
    // that equal fields would not show.
    EXPECT_EQ(write_profile_text(back), first);
}

TEST(ProfileFileWriter, WritesTheSectionInItsFixedOrderAndForm) {
    PcMappingProfile p;
    p.name = "slot1";
    PcKeyBinding b;
    b.name = "key_1";
    b.primaryCode = 87;
    b.action = PcBindingAction::Tap;
    b.slot = 3;
    // Both coordinates lie outside 0..1000000 on purpose: the expected line holds 1000000 and 0.
    // The lock's sensitivity of 5.0 likewise comes out as 1.200.
    b.x = 1200000;
    b.y = -4;
    b.keys = {87};
    b.label = u"W";
    p.bindings = {b};
    PcViewLock l;
    l.name = "lock_1";
    l.sensitivityX = 5.0;
    p.locks = {l};
    // A compass left at its defaults shows how absence is written: "-" for the empty name, for
    // five key lists and for five labels, then -1 for the eight coordinates of the four diagonal
    // points.
    p.compasses = {PcCompass{}};
    PcMenu m;
    m.name = "menu1";
    p.menus = {m};
    EXPECT_EQ(write_profile_text(p),
              "ZDMAP16\n"
              "name slot1\n"
              "binding key_1 1 87 1 3 1000000 0 0 0 30000 1 0 3200 1800 16 87 W\n"
              "lock lock_1 3 500000 500000 0 0 1000000 1000000 1.200 0.500 5 2 9 0 - -\n"
              "compass - 240000 760000 100000 230000 15 15 1 2 0 240 55 60 50 50 50 50 50 33 66 2 0 "
              "33 25 4000 0 - - - - - - - - - - -1 -1 -1 -1 -1 -1 -1 -1\n"
              "menu menu1 2 1 1 1 500000 500000 50000 10 6 1 500000 500000 1600 - - 450000 450000 "
              "550000 550000 0.500 0.500 4 4 0 0 5 200 20 500000 500000 500000 500000\n");
}

TEST(ProfileFileWriter, LimitsValuesOnTheWayOut) {
    PcMappingProfile p;
    PcCompass c;
    c.innerRadius = 1;
    // The outer radius has a lower limit of its own: 1 becomes 90000, well above the inner radius
    // of 30000.
    c.outerRadius = 1;
    c.extraA = 5000;
    p.compasses = {c};
    PcMenu m;
    m.size = 1;
    m.slot = 99;
    m.passThroughA = 0;
    m.mouseFactorX = 9;
    p.menus = {m};
    const PcMappingProfile back = read_text(write_profile_text(p));
    ASSERT_EQ(back.compasses.size(), 1u);
    EXPECT_EQ(back.compasses[0].innerRadius, 30000);
    EXPECT_EQ(back.compasses[0].outerRadius, 90000);
    EXPECT_EQ(back.compasses[0].extraA, 960);
    ASSERT_EQ(back.menus.size(), 1u);
    EXPECT_EQ(back.menus[0].size, 20000);
    EXPECT_EQ(back.menus[0].slot, 15);
    EXPECT_EQ(back.menus[0].passThroughA, 4);
    EXPECT_DOUBLE_EQ(back.menus[0].mouseFactorX, 1.2);
}

TEST(ProfileBindingShapes, ShapeThreeIsTheWritersForm) {
    // After the name come trigger kind, code, action, slot, x, y, device key and consume flag.
    // Here six more numbers follow before the key list: size, hold effect, special action, both
    // ranges and move timing.
    const PcKeyBinding b = one_binding("binding k 1 87 2 3 100 200 0 1 30000 2 1 500 600 20 65 W");
    EXPECT_EQ(b.size, 30000);
    EXPECT_EQ(b.holdEffect, 2);
    EXPECT_EQ(b.specialAction, PcKeySpecialAction::GetIn);
    EXPECT_EQ(b.rangeA, 500);
    EXPECT_EQ(b.rangeB, 600);
    EXPECT_EQ(b.moveTiming, 20);
    EXPECT_EQ(b.keys, (PcKeyList{65}));
    EXPECT_EQ(b.label, u"W");
}

TEST(ProfileBindingShapes, ShapeTwoIsTheShortFormOfOldFiles) {
    // "65,66" is a list and not a number, so nothing after the consume flag can be a size or a
    // hold effect. The six values in between keep their defaults.
    const PcKeyBinding b = one_binding("binding k 1 87 2 3 100 200 0 1 65,66 AB");
    EXPECT_EQ(b.keys, (PcKeyList{65, 66}));
    EXPECT_EQ(b.label, u"AB");
    EXPECT_EQ(b.size, 30000);
    EXPECT_EQ(b.holdEffect, 1);
    EXPECT_EQ(b.rangeA, 3200);
    EXPECT_EQ(b.rangeB, 1800);
    EXPECT_EQ(b.moveTiming, 16);
}

TEST(ProfileBindingShapes, ShapeFourStartsAtHoldEffect) {
    // The first number after the consume flag decides: 2 is too small for a size, so it is the
    // hold effect and the size stays at 30000. The remaining four numbers and the key list follow
    // as in shape three.
    const PcKeyBinding b = one_binding("binding k 1 87 2 3 100 200 0 1 2 1 3200 1800 16 65 W");
    EXPECT_EQ(b.holdEffect, 2);
    EXPECT_EQ(b.specialAction, PcKeySpecialAction::GetIn);
    EXPECT_EQ(b.size, 30000);
    EXPECT_EQ(b.keys, (PcKeyList{65}));
    EXPECT_EQ(b.label, u"W");
}

// A number after the consume flag is not enough to choose a longer shape; the whole run of numbers
// must be there. In the last case 30000 looks like a size but only one number follows it, so it
// becomes the key code, "2" the label, and "W" is left unread.
TEST(ProfileBindingShapes, TooFewValuesForShapesThreeAndFourIsTheShortFormOfOneKey) {
    const struct {
        const char* line;
        PcKeyList keys;
        std::u16string label;
    } cases[] = {
        {"binding k 1 87 2 3 100 200 0 1 65 W", {65}, u"W"},          // the key code, then the label
        {"binding k 1 87 2 3 100 200 0 1 189 -", {189}, u""},         // "-" is still no label
        {"binding k 1 87 2 3 100 200 0 1 65", {65}, u""},             // no label at all
        {"binding k 1 87 2 3 100 200 0 1 30000 2 W", {30000}, u"2"},  // a size that stops early
    };
    for (const auto& c : cases) {
        const PcKeyBinding b = one_binding(c.line);
        EXPECT_EQ(b.keys, c.keys) << c.line;
        EXPECT_EQ(b.label, c.label) << c.line;
        EXPECT_EQ(b.holdEffect, 1) << c.line;
        EXPECT_EQ(b.size, 30000) << c.line;
    }
}

TEST(ProfileBindingShapes, ShapeOneKeepsEveryDefault) {
    // The line stops after the consume flag. The 65 is the device key, so the key list stays
    // empty.
    const PcKeyBinding b = one_binding("binding k 2 3 1 4 100 200 65 0");
    EXPECT_EQ(b.triggerKind, PcTriggerKind::Mouse);
    EXPECT_EQ(b.primaryCode, 3);
    EXPECT_EQ(b.action, PcBindingAction::Tap);
    EXPECT_EQ(b.slot, 4);
    EXPECT_EQ(b.deviceKey, 65);
    EXPECT_FALSE(b.consumeInput);
    EXPECT_EQ(b.size, 30000);
    EXPECT_TRUE(b.keys.empty());
    EXPECT_TRUE(b.label.empty());
}

TEST(ProfileBindingLimits, AreAppliedAfterEveryShape) {
    // The first and last case stand on either side of the border between shapes: 8000 is read as a
    // size and raised to 20000, while 7999 is read as a hold effect and the size keeps 30000. Hold
    // effects 3, 0 and 7999 fall back to 1, and special actions 3 and -1 to 0. The two ranges have
    // different upper limits, 60000 and 20000.
    const struct {
        const char* line;
        int size, holdEffect, special, rangeA, rangeB, moveTiming, x, y;
    } cases[] = {
        {"binding k 1 87 2 3 -5 2000000 0 7 8000 3 3 -1 70000 1", 20000, 1, 0, 0, 20000, 8, 0, 1000000},
        {"binding k 1 87 2 3 5 5 0 7 120000 0 -1 99999 5 999", 60000, 1, 0, 60000, 5, 200, 5, 5},
        {"binding k 1 87 2 3 5 5 0 7 7999 2 5 5 5", 30000, 1, 2, 5, 5, 8, 5, 5},
    };
    for (const auto& c : cases) {
        const PcKeyBinding b = one_binding(c.line);
        EXPECT_EQ(b.size, c.size) << c.line;
        EXPECT_EQ(b.holdEffect, c.holdEffect) << c.line;
        EXPECT_EQ(static_cast<int>(b.specialAction), c.special) << c.line;
        EXPECT_EQ(b.rangeA, c.rangeA) << c.line;
        EXPECT_EQ(b.rangeB, c.rangeB) << c.line;
        EXPECT_EQ(b.moveTiming, c.moveTiming) << c.line;
        EXPECT_EQ(b.x, c.x) << c.line;
        EXPECT_EQ(b.y, c.y) << c.line;
        // The flag is 7 in these lines: a value other than 0 or 1 still counts as set.
        EXPECT_TRUE(b.consumeInput) << c.line;
    }
}

TEST(ProfileBindingLimits, TriggerValuesAreTakenAsRead) {
    // Kind, code, action, slot and device key get no limits, unlike the position and the sizes.
    // Code that uses them must be ready for values outside the enums, such as kind 9 or action 77.
    const PcKeyBinding b = one_binding("binding k 9 -300 77 99 1 1 -4 0");
    EXPECT_EQ(static_cast<int>(b.triggerKind), 9);
    EXPECT_EQ(b.primaryCode, -300);
    EXPECT_EQ(static_cast<int>(b.action), 77);
    EXPECT_EQ(b.slot, 99);
    EXPECT_EQ(b.deviceKey, -4);
}

TEST(ProfileLines, LinesMissingRequiredValuesAreDroppedOnTheirOwn) {
    const char* dropped[] = {
        "binding k 1 87 2 3 100 200",             // seven numbers
        "binding k 1 87 2 3 100 200 0 x",         // ninth not a number
        "binding k 1 87 2 3 100 2147483648 0 1",  // overflow is not a number
        "binding",
        "lock l 1 500000 500000 0 0 1 1 0.5 0.5 5 2 9",    // reserved missing
        "lock l 1 500000 500000 0 0 1 1 nan 0.5 5 2 9 0",  // nan is not a number
        "lock l 1 500000 500000 0 0 1 1 0.5 inf 5 2 9 0",
        "compass c 1 2 3 4 5 6 7 8",
        "compass c 1 2 3 4 5 6 7 8 x",
        "menu m 2 1 1 1 500000 500000 50000 10 6 1 500000 500000",
        "menu m 2 1 1 1 500000 500000 50000 10 6 1 500000 500000 1.5",
    };
    for (const char* line : dropped) {
        // A good line follows the bad one, so the test also shows that the reader carries on after
        // a drop and that the file as a whole is still accepted.
        const PcMappingProfile p = read_text(std::string("ZDMAP16\n") + line + "\nbinding ok 1 65 1 3 1 1 0 0\n");
        EXPECT_EQ(p.bindings.size(), 1u) << line;
        EXPECT_TRUE(p.locks.empty()) << line;
        EXPECT_TRUE(p.compasses.empty()) << line;
        EXPECT_TRUE(p.menus.empty()) << line;
        if (!p.bindings.empty()) {
            EXPECT_EQ(p.bindings[0].name, "ok") << line;
        }
    }
}

TEST(ProfileLines, OtherKeywordsAndCaseVariantsAreIgnored) {
    // Keywords are compared with their case, so "Binding" is as unknown as "macro". The lower-case
    // header is skipped in the same way and does not disturb the version already set.
    const PcMappingProfile p = read_text("ZDMAP16\nBinding k 1 65 1 3 1 1 0 0\nmacro x 1\nzdmap16\n");
    EXPECT_TRUE(p.is_empty());
}

TEST(ProfileKeyLists, DropEmptyNonPositiveAndRepeatedCodes) {
    // The empty piece between the commas, 0 and -3 are skipped, and the second 65 is a repeat. The
    // order of first appearance is kept.
    const PcKeyBinding b = one_binding("binding k 1 87 2 3 1 1 0 1 30000 1 0 0 0 16 65,,0,-3,65,66 x");
    EXPECT_EQ(b.keys, (PcKeyList{65, 66}));
}

TEST(ProfileLock, SensitivityRuleDependsOnTheVersion) {
    // 15 is above the limit under either rule and 0.05 below it, so the first value shows which
    // rule applied while the second becomes 0.1 in each case.
    const std::string lock = "lock l 1 500000 500000 0 0 1000000 1000000 15 0.05 5 2 9 0 - -\n";
    const struct {
        std::string text;
        double x, y;
    } cases[] = {
        {"ZDMAP12\n" + lock, 0.5, 0.1},
        {"ZDMAP1\n" + lock, 0.5, 0.1},
        {"ZDMAP13\n" + lock, 1.2, 0.1},
        {lock + "ZDMAP12\n", 1.2, 0.1},  // before any header: version 0
    };
    for (const auto& c : cases) {
        const PcMappingProfile p = read_text(c.text);
        ASSERT_EQ(p.locks.size(), 1u) << c.text;
        EXPECT_DOUBLE_EQ(p.locks[0].sensitivityX, c.x) << c.text;
        EXPECT_DOUBLE_EQ(p.locks[0].sensitivityY, c.y) << c.text;
    }
}

TEST(ProfileLock, SwapsReversedEdgesAndLimitsSlotMode) {
    // The four edges stand as left, top, right, bottom. Here left 900000 is greater than right
    // 100000 and top 800000 greater than bottom 200000, so each pair is swapped and the region
    // never has a negative size.
    const PcMappingProfile p = read_text("ZDMAP16\nlock l 7 -1 2000000 900000 800000 100000 200000 0.5 0.5 1 2 3 0\n");
    ASSERT_EQ(p.locks.size(), 1u);
    const PcViewLock& l = p.locks[0];
    EXPECT_EQ(l.left, 100000);
    EXPECT_EQ(l.right, 900000);
    EXPECT_EQ(l.top, 200000);
    EXPECT_EQ(l.bottom, 800000);
    EXPECT_EQ(l.centreX, 0);
    EXPECT_EQ(l.centreY, 1000000);
    EXPECT_EQ(l.slotMode, PcLockSlotMode::DualSequence);
    EXPECT_TRUE(l.keys.empty());
    EXPECT_TRUE(l.label.empty());
}

PcCompass one_compass(const std::string& text) {
    const PcMappingProfile p = read_text(text);
    EXPECT_EQ(p.compasses.size(), 1u) << text;
    return p.compasses.empty() ? PcCompass{} : p.compasses[0];
}

TEST(ProfileCompass, VersionSixTakesTheSectorBlockAndCopiesTheDiagonalDefault) {
    // Version 6 has no forward sector, diagonal sectors or duration in its line: after 300 and 60
    // the next number, 30, is already the smallest sector. Read by the layout of version 16 the
    // same numbers would land in the wrong fields.
    const PcCompass c = one_compass(
        "ZDMAP6\ncompass c 250000 750000 100000 230000 15 15 1 2 0 300 60 30 70 4 1 40 30 0 "
        "87 65 83 68 16 W A S D Sh\n");
    EXPECT_EQ(c.extraA, 300);
    EXPECT_EQ(c.extraB, 60);
    EXPECT_EQ(c.minSector, 30);
    EXPECT_EQ(c.maxSector, 70);
    EXPECT_EQ(c.sectorSpeed, 4);
    EXPECT_TRUE(c.mouseSteady);
    EXPECT_EQ(c.mouseMax, 40);
    EXPECT_EQ(c.mouseSpeed, 30);
    // Not in the line, so it keeps its default, as do the four diagonal sectors and the points
    // below.
    EXPECT_EQ(c.duration, 4000);
    for (int s : c.diagonalSectors) EXPECT_EQ(s, 50);
    // The five key lists come first and the five labels after them, so the fifth of each, 16 and
    // "Sh", belong to the modifier.
    EXPECT_EQ(c.groups[PcCompass::Modifier].keys, (PcKeyList{16}));
    EXPECT_EQ(c.groups[PcCompass::Modifier].label, u"Sh");
    for (const auto& pt : c.diagonalPoints) EXPECT_EQ(pt, (PcPoint{-1, -1}));
}

TEST(ProfileCompass, OuterRadiusIsRaisedAboveTheInnerOne) {
    // 120000 is within the limits by itself but below the inner radius, so it becomes the inner
    // radius plus 10000.
    const PcCompass c = one_compass("ZDMAP16\ncompass c 1 1 140000 120000 15 15 1 2 0\n");
    EXPECT_EQ(c.outerRadius, 150000);
}

TEST(ProfileCompass, AWordAmongOptionalValuesKeepsTheDefaultAndStaysForTheKeyLists) {
    // Version 5 expects extraA and extraB: 300 is extraA; W is no number, so extraB keeps its
    // default and W becomes the (empty) up key list.
    const PcCompass c = one_compass("ZDMAP5\ncompass c 1 1 100000 230000 15 15 1 2 0 300 W A\n");
    EXPECT_EQ(c.extraA, 300);
    EXPECT_EQ(c.extraB, 55);
    EXPECT_TRUE(c.groups[PcCompass::Up].keys.empty());
    // A is taken as the second key list, not as a label. Neither word is a key code, so both lists
    // are empty, and the line ends before the labels.
    EXPECT_TRUE(c.groups[PcCompass::Left].keys.empty());
    EXPECT_TRUE(c.groups[PcCompass::Up].label.empty());
}

TEST(ProfileCompass, LimitsEveryField) {
    const PcCompass c = one_compass(
        "ZDMAP16\ncompass c -5 2000000 0 999999 0 99 0 5 9 9999 1 999 1 1 999 1 999 1 1 1 0 1 999 "
        "99999 0 - - - - - - - - - - 5 -7 x 2000000\n");
    EXPECT_EQ(c.centreX, 0);
    EXPECT_EQ(c.centreY, 1000000);
    EXPECT_EQ(c.innerRadius, 30000);
    EXPECT_EQ(c.outerRadius, 250000);
    EXPECT_EQ(c.speedX, 1);
    EXPECT_EQ(c.speedY, 30);
    EXPECT_EQ(c.slot, 1);
    // A mode out of range is replaced by 1 and not brought to the nearest allowed value, so 5 does
    // not become 2.
    EXPECT_EQ(c.mode, 1);
    EXPECT_TRUE(c.reverse);
    EXPECT_EQ(c.extraA, 960);
    EXPECT_EQ(c.extraB, 10);
    EXPECT_EQ(c.forwardSector, 140);
    EXPECT_EQ(c.diagonalSector, 15);
    EXPECT_EQ(c.diagonalSectors, (std::array<int32_t, 4>{15, 90, 15, 90}));
    EXPECT_EQ(c.minSector, 5);
    // The largest sector is kept at least one above the smallest after that one was limited: 1 and
    // 1 become 5 and 6.
    EXPECT_EQ(c.maxSector, 6);
    EXPECT_EQ(c.sectorSpeed, 1);
    EXPECT_EQ(c.mouseMax, 5);
    EXPECT_EQ(c.mouseSpeed, 50);
    EXPECT_EQ(c.duration, 8000);
    // Diagonal points are taken as read; a word leaves its coordinate unset.
    EXPECT_EQ(c.diagonalPoints[0], (PcPoint{5, -7}));
    EXPECT_EQ(c.diagonalPoints[1], (PcPoint{-1, 2000000}));
    EXPECT_EQ(c.diagonalPoints[2], (PcPoint{-1, -1}));
}

TEST(ProfileCompass, MaxSectorStaysAboveMinSector) {
    const PcCompass c = one_compass(
        "ZDMAP16\ncompass c 1 1 100000 230000 15 15 1 2 0 240 55 60 50 50 50 50 50 90 40 2 0 33 25 "
        "4000 0\n");
    // Both values are allowed alone; only their order is wrong. The smallest sector wins and the
    // largest is moved to 91.
    EXPECT_EQ(c.minSector, 90);
    EXPECT_EQ(c.maxSector, 91);
}

PcMenu one_menu(const std::string& text) {
    const PcMappingProfile p = read_text(text);
    EXPECT_EQ(p.menus.size(), 1u) << text;
    return p.menus.empty() ? PcMenu{} : p.menus[0];
}

TEST(ProfileMenu, ALineEndingAfterTheLabelGetsTheDefaultsAndCentredPoints) {
    // The line holds the thirteen required numbers, then the key list and the label, and ends
    // there. The second point is among the required numbers, so it is read; the tap point and the
    // third point are not, and take the menu's centre.
    const PcMenu m = one_menu("ZDMAP16\nmenu m 3 4 2 1 300000 400000 50000 11 6 1 425000 400000 1600 81 Q\n");
    EXPECT_DOUBLE_EQ(m.mouseFactorX, 0.5);
    EXPECT_DOUBLE_EQ(m.mouseFactorY, 0.5);
    EXPECT_EQ(m.passThroughA, 4);
    EXPECT_EQ(m.wheelSpeed, 5);
    EXPECT_EQ(m.wheelMaxDistance, 200);
    EXPECT_EQ(m.wheelStep, 20);
    EXPECT_EQ(m.tapPoint, (PcPoint{300000, 400000}));
    EXPECT_EQ(m.thirdPoint, (PcPoint{300000, 400000}));
    EXPECT_EQ(m.secondPoint, (PcPoint{425000, 400000}));
    // With no region in the line, this menu of category 3 gets the whole area, unlike the wheel
    // menu in the next test, whose region lies around its centre.
    EXPECT_EQ(m.left, 0);
    EXPECT_EQ(m.bottom, 1000000);
    EXPECT_EQ(m.keys, (PcKeyList{81}));
    EXPECT_EQ(m.label, u"Q");
}

TEST(ProfileMenu, RequiredValuesAreLimited) {
    // The four -1 after the two dashes stand for a region that is not given, so it is worked out
    // from the centre and size after those were limited.
    const PcMenu m = one_menu(
        "ZDMAP16\nmenu m 9 6 3 0 -1 2000000 1 99 1 0 -5 2000000 1 - - -1 -1 -1 -1 0.01 5 0 5 2 -1 "
        "0 9999 0 -5 -5 2000000 2000000\n");
    EXPECT_EQ(m.category, PcMenuCategory::Wheel);
    EXPECT_EQ(m.mode, 1);
    EXPECT_EQ(m.cursorMode, 1);
    EXPECT_FALSE(m.enabled);
    EXPECT_EQ(m.centreX, 0);
    EXPECT_EQ(m.centreY, 1000000);
    EXPECT_EQ(m.size, 20000);
    EXPECT_EQ(m.slot, 15);
    EXPECT_EQ(m.spokeCount, 2);
    EXPECT_FALSE(m.menuFlag);
    EXPECT_EQ(m.secondPoint, (PcPoint{0, 1000000}));
    EXPECT_EQ(m.holdDurationMs, 200);
    EXPECT_DOUBLE_EQ(m.mouseFactorX, 0.1);
    EXPECT_DOUBLE_EQ(m.mouseFactorY, 1.2);
    // 0 and 5 both become 4, the default, where other fields go to the limit they passed.
    EXPECT_EQ(m.passThroughA, 4);
    EXPECT_EQ(m.passThroughB, 4);
    EXPECT_TRUE(m.wheelScroll);
    EXPECT_TRUE(m.wheelReverse);
    EXPECT_EQ(m.wheelSpeed, 1);
    EXPECT_EQ(m.wheelMaxDistance, 800);
    EXPECT_EQ(m.wheelStep, 5);
    EXPECT_EQ(m.tapPoint, (PcPoint{0, 0}));
    EXPECT_EQ(m.thirdPoint, (PcPoint{1000000, 1000000}));
    // Region derived for a wheel at (0, 1000000) with size 20000, then widened to the centre.
    EXPECT_EQ(m.left, 0);
    // 1000000 - 20000 is 980000 and 0 + 20000 is 20000; the other two edges would leave the area
    // and stop at its border.
    EXPECT_EQ(m.top, 980000);
    EXPECT_EQ(m.right, 20000);
    EXPECT_EQ(m.bottom, 1000000);
}

TEST(ProfileMenu, MouseFactorsFollowTheSensitivityRule) {
    const std::string line = "menu m 2 1 1 1 500000 500000 50000 10 6 1 500000 500000 1600 - - -1 -1 -1 -1 20 0.8\n";
    // 20 is above 10, so up to version 12 it becomes 0.5 and from 13 on it is only limited to 1.2.
    // 0.8 is in range and passes unchanged.
    EXPECT_DOUBLE_EQ(one_menu("ZDMAP12\n" + line).mouseFactorX, 0.5);
    EXPECT_DOUBLE_EQ(one_menu("ZDMAP13\n" + line).mouseFactorX, 1.2);
    EXPECT_DOUBLE_EQ(one_menu("ZDMAP13\n" + line).mouseFactorY, 0.8);
}

TEST(ProfileMenu, DuplicateNamesGetTheSmallestFreeMenuNumber) {
    const std::string tail = " 2 1 1 1 500000 500000 50000 10 6 1 500000 500000 1600\n";
    PcMappingProfile p = read_text("ZDMAP16\nmenu menu1" + tail + "menu menu1" + tail + "menu menu1" + tail);
    ASSERT_EQ(p.menus.size(), 3u);
    EXPECT_EQ(p.menus[0].name, "menu1");
    EXPECT_EQ(p.menus[1].name, "menu2");
    EXPECT_EQ(p.menus[2].name, "menu3");
    p = read_text("ZDMAP16\nmenu -" + tail + "menu -" + tail);
    ASSERT_EQ(p.menus.size(), 2u);
    // "-" stands for the empty name, and that counts as a name: the first menu keeps it, the
    // second finds it taken.
    EXPECT_EQ(p.menus[0].name, "");
    EXPECT_EQ(p.menus[1].name, "menu1");
}

// The unique-name rule as it reads: a menu whose name is taken by a menu read before it gets
// "menu" + the smallest n >= 1 that no menu read so far has.
std::vector<std::string> names_by_the_rule(const std::vector<std::string>& names) {
    std::vector<std::string> given;
    const auto taken = [&](const std::string& name) {
        return std::find(given.begin(), given.end(), name) != given.end();
    };
    for (std::string name : names) {
        // The name is tested as given before a number is tried, and numbering starts at 1 for each
        // menu. The simple search is slow, but it serves as the plain reference the reader is
        // compared with.
        for (int n = 1; taken(name); ++n) name = "menu" + std::to_string(n);
        given.push_back(name);
    }
    return given;
}

// Names that share one standard string hash, then each of them again.
std::vector<std::string> names_of_one_hash_each_twice() {
    std::vector<std::string> names = colliding_names::names(256, 8);
    // A copy is needed because a vector must not insert a range of its own elements into itself.
    const std::vector<std::string> again = names;
    names.insert(names.end(), again.begin(), again.end());
    return names;
}

TEST(ProfileMenu, NamesAreMadeUniqueByTheRuleWhateverTheFileHolds) {
    const std::string tail = " 2 1 1 1 500000 500000 50000 10 6 1 500000 500000 1600\n";
    // In the first list the menus end up as m, menu2, menu1, menu3, menu4, menu5, menu6, menu7:
    // the fifth asks for "menu1", which the third was given, and moves on to menu4. A reader that
    // only counted upward for each name would miss such a name that was given before it was asked
    // for.
    const std::vector<std::vector<std::string>> files{
        {"m", "menu2", "m", "m", "menu1", "m", "menu3", "m"},
        {"menu1", "menu1", "menu3", "menu1", "menu1", "menu2", "menu4"},
        {"", "", "menu1", "", "m", "menu0", "menu00", "menu-1", "m"},
        std::vector<std::string>(300, "m"),
        names_of_one_hash_each_twice(),
    };
    for (const auto& names : files) {
        std::string text = "ZDMAP16\n";
        for (const auto& name : names) text += "menu " + (name.empty() ? std::string("-") : name) + tail;
        const PcMappingProfile p = read_text(text);
        std::vector<std::string> read;
        for (const auto& m : p.menus) read.push_back(m.name);
        EXPECT_EQ(read, names_by_the_rule(names)) << text.substr(0, 200);
    }
    // Names given earlier stay taken for the later ones, "menu7" included.
    std::vector<std::string> mixed;
    // The third name, "m", is given menu1, so the fourth, which asks for "menu1", becomes menu2.
    // Asked and given names keep crossing like this along the list.
    for (int i = 0; i < 200; ++i) mixed.push_back(i % 3 == 0 ? "menu" + std::to_string(i / 2) : "m");
    std::string text = "ZDMAP16\n";
    for (const auto& name : mixed) text += "menu " + name + tail;
    std::vector<std::string> read;
    // The loop's hidden reference to the menus keeps the temporary profile alive until the loop
    // ends.
    for (const auto& m : read_text(text).menus) read.push_back(m.name);
    EXPECT_EQ(read, names_by_the_rule(mixed));
}

// Names that only look like the ones the rule gives, or become them later, among lines the reader
// drops and further headers: drawn at random, the same every run.
TEST(ProfileMenu, NamesAreMadeUniqueByTheRuleAmongLookalikesAndDroppedLines) {
    const std::string tail = " 2 1 1 1 500000 500000 50000 10 6 1 500000 500000 1600\n";
    const std::vector<std::string> pool{
        "m",
        "menu",
        "menu0",
        "menu00",
        "menu01",
        "menu1",
        "menu2",
        "menu3",
        "menu10",
        "Menu1",
        "MENU2",
        "menu 1",
        "menu1 ",
        "menu-1",
        "menu+1",
        "menu1.0",
        "",
        "-",
        "%6D",
        "menu\xE8\x8F\x9C",
        "菜单",
        "menu2147483648",
        "menu\xFF\xFE",
        std::string(1500, 'x'),
    };
    // The standard fixes the sequence of mt19937 for a given seed, so a failing file number can be
    // reproduced on another platform.
    std::mt19937 random(45);
    for (int file = 0; file < 12; ++file) {
        std::string text = "ZDMAP16\n";
        std::vector<std::string> kept;
        for (int line = 0; line < 150; ++line) {
            const std::uint32_t pick = random();
            // One draw decides both the name and the kind of line. A quarter of the names are
            // menu0 to menu39, close enough together to collide often in 150 lines.
            std::string name = pick % 4 == 0 ? "menu" + std::to_string(pick / 4 % 40) : pool[pick / 4 % pool.size()];
            if (pick % 23 == 0) {
                // The name of a dropped line is not added to kept: it must not count as taken for
                // the menus after it.
                text += "menu " + name_to_token(name) + " 2 1 1\n";  // dropped: too few values
            } else if (pick % 29 == 0) {
                // A change of version in the middle must not make the reader forget the names read
                // so far.
                text += "ZDMAP" + std::to_string(pick % 16 + 1) + "\n";
            } else {
                // The name goes through name_to_token because several in the pool hold a space, a
                // "%" or nothing, and would otherwise be split or read as another name.
                text += "menu " + name_to_token(name) + tail;
                kept.push_back(name);
            }
        }
        std::vector<std::string> read;
        for (const auto& m : read_text(text).menus) read.push_back(m.name);
        EXPECT_EQ(read, names_by_the_rule(kept)) << "file " << file;
    }
}

TEST(ProfileFileReader, WithoutAHeaderSaysBadHeaderAndKeepsNoElements) {
    PcMappingProfile p;
    p.name = "before";
    p.bindings.emplace_back();
    std::string error;
    EXPECT_FALSE(read_profile_text(p,
                                   "# ZDMACRO1\nmacro m 1 0 0 0 1 1 1 30000 0 - -\n"
                                   "name other\nbinding k 1 65 1 3 1 1 0 0\nsettings2 1\n",
                                   &error));
    EXPECT_EQ(error, "bad header");
    // The binding put in beforehand and the one in the text are both gone. The name line still
    // took effect, and is_empty() does not look at the name.
    EXPECT_TRUE(p.is_empty());
    EXPECT_EQ(p.name, "other");
}

TEST(ProfileFileReader, HeadersAreExactAndTheLastOneSetsTheVersion) {
    // Versions run from 1 to 16, without leading zeros, a missing number, further characters or
    // small letters.
    for (const char* notHeader : {"ZDMAP0", "ZDMAP17", "ZDMAP01", "ZDMAP", "ZDMAP6x", "zdmap6"}) {
        PcMappingProfile p;
        EXPECT_FALSE(read_profile_text(p, std::string(notHeader) + "\n")) << notHeader;
    }
    const std::string lock = "lock l 1 1 1 0 0 1 1 15 15 5 2 9 0\n";
    // The same lock line is read twice under different versions. The first keeps the result of
    // version 16, since a later header does not reach back to lines already read.
    const PcMappingProfile p = read_text("ZDMAP16\n" + lock + "ZDMAP3\n" + lock);
    ASSERT_EQ(p.locks.size(), 2u);
    EXPECT_DOUBLE_EQ(p.locks[0].sensitivityX, 1.2);
    EXPECT_DOUBLE_EQ(p.locks[1].sensitivityX, 0.5);
}

TEST(ProfileFileReader, ReadingEmptiesTheListsButKeepsTheNameWithoutANameLine) {
    // Starting from a full profile shows that old elements are not mixed with those of the file.
    PcMappingProfile p = sample_profile();
    p.name = "kept";
    EXPECT_TRUE(read_profile_text(p, "ZDMAP16\n"));
    EXPECT_TRUE(p.is_empty());
    EXPECT_EQ(p.name, "kept");
}

TEST(ProfileFileReader, ALongLineIsDroppedWithoutReadingItsTail) {
    // The tail would be a valid binding line if it were read as a line of its own.
    const std::string filler(kProfileLineBuffer - 1, 'z');
    const PcMappingProfile p =
        read_text("ZDMAP16\n" + filler + "binding tail 1 65 1 3 1 1 0 0\nbinding ok 1 65 1 3 1 1 0 0\n");
    ASSERT_EQ(p.bindings.size(), 1u);
    EXPECT_EQ(p.bindings[0].name, "ok");
}

TEST(ProfileFileReader, CrLfFilesReadLikeLfFiles) {
    const std::string lf = write_profile_text(sample_profile());
    std::string crlf;
    for (char c : lf) {
        // The carriage return must go before the line feed; the last field of a line would
        // otherwise carry it, for example as part of a label.
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    EXPECT_EQ(read_text(crlf), read_text(lf));
}

// Names and labels that the plain token form cannot carry: the minus key's name "-", a profile
// named "-", a tab, a no-break space, a text that looks escaped.
TEST(ProfileFileRoundTrip, NamesAndLabelsComeBackAsTheyWere) {
    PcMappingProfile p;
    p.name = "-";
    PcKeyBinding minus;
    minus.name = "key_1";
    minus.keys = {189};
    minus.label = u"-";
    PcKeyBinding odd;
    odd.name = "a\tb";
    // "%41" looks like an escaped "A", so the percent sign itself has to be escaped on writing or
    // the label would come back as "A".
    odd.label = u"Num\u00A0+ %41";
    p.bindings = {minus, odd};
    PcViewLock lock;
    lock.name = "-";
    lock.label = u"Alt\tX";
    p.locks = {lock};
    PcCompass c;
    c.name = "compass_1";
    c.groups[PcCompass::Up].label = u"-";
    c.groups[PcCompass::Modifier].label = u"\u00A0";
    p.compasses = {c};
    PcMenu m;
    m.name = "menu1";
    m.label = u"%";
    p.menus = {m};
    const std::string text = write_profile_text(p);
    const PcMappingProfile back = read_text(text);
    EXPECT_EQ(back.name, "-");
    ASSERT_EQ(back.bindings.size(), 2u);
    EXPECT_EQ(back.bindings[0].label, u"-");
    EXPECT_EQ(back.bindings[0].keys, PcKeyList{189});
    EXPECT_EQ(back.bindings[1].name, "a\tb");
    EXPECT_EQ(back.bindings[1].label, u"Num\u00A0+ %41");
    ASSERT_EQ(back.locks.size(), 1u);
    EXPECT_EQ(back.locks[0].name, "-");
    EXPECT_EQ(back.locks[0].label, u"Alt\tX");
    ASSERT_EQ(back.compasses.size(), 1u);
    EXPECT_EQ(back.compasses[0].groups[PcCompass::Up].label, u"-");
    EXPECT_EQ(back.compasses[0].groups[PcCompass::Modifier].label, u"\u00A0");
    // A label that was never set still reads back empty, so it stays distinct from the label "-"
    // of the up group.
    EXPECT_EQ(back.compasses[0].groups[PcCompass::Left].label, u"");
    ASSERT_EQ(back.menus.size(), 1u);
    EXPECT_EQ(back.menus[0].label, u"%");
    EXPECT_EQ(write_profile_text(back), text);
}

TEST(ProfileFileReader, LabelsOfOlderFilesReadAsBefore) {
    // A bare "-" still means nothing, a no-break space inside a label becomes an ordinary space,
    // and a percent sign with no code after it stands for itself.
    const PcMappingProfile p = read_text(
        "ZDMAP16\nname -\n"
        "binding k 1 189 2 3 100 200 0 1 30000 1 0 3200 1800 16 189 -\n"
        "binding j 1 65 2 3 100 200 0 1 30000 1 0 3200 1800 16 65 Left\xC2\xA0Shift\n"
        "binding h 1 65 2 3 100 200 0 1 30000 1 0 3200 1800 16 65 100%\n");
    EXPECT_EQ(p.name, "");
    ASSERT_EQ(p.bindings.size(), 3u);
    EXPECT_EQ(p.bindings[0].label, u"");
    EXPECT_EQ(p.bindings[1].label, u"Left Shift");
    EXPECT_EQ(p.bindings[2].label, u"100%");
}

TEST(ProfileFileWriter, AnEscapedLabelIsShortenedBetweenWholeCharacters) {
    PcMappingProfile p;
    PcKeyBinding b;
    b.name = "key_1";
    b.label = u"-" + std::u16string(1500, u'\t');  // escaped: 3 bytes a character
    p.bindings = {b};
    const std::string text = write_profile_text(p);
    // The length is measured in bytes from the keyword up to the line feed, so the header and name
    // lines do not count.
    const std::size_t lineLength = text.find('\n', text.find("binding")) - text.find("binding");
    EXPECT_LE(lineLength, kProfileLineBuffer - 1);
    EXPECT_GT(lineLength, kProfileLineBuffer - 1 - 3) << "as many characters as fit, three bytes each";
    const PcMappingProfile back = read_text(text);
    ASSERT_EQ(back.bindings.size(), 1u);
    const std::u16string& label = back.bindings[0].label;
    ASSERT_GT(label.size(), 100u);
    // A cut inside an escape would leave a stray percent sign or digit at the end of the label.
    EXPECT_EQ(label, u"-" + std::u16string(label.size() - 1, u'\t'));
    EXPECT_EQ(write_profile_text(back), text);
}

TEST(ProfileFileWriter, AnOverlongLabelIsShortenedSoTheElementSurvivesTheNextRead) {
    PcMappingProfile p;
    PcKeyBinding b;
    b.name = "key_1";
    b.label = std::u16string(1500, u'宏');  // 4500 bytes of UTF-8
    p.bindings = {b};
    PcMenu m;
    m.name = "menu1";
    m.label = std::u16string(3000, u'x');
    p.menus = {m};
    const std::string text = write_profile_text(p);
    const PcMappingProfile back = read_text(text);
    ASSERT_EQ(back.bindings.size(), 1u);
    ASSERT_EQ(back.menus.size(), 1u);
    EXPECT_GT(back.bindings[0].label.size(), 600u);
    // A cut inside the three bytes of a character would leave a broken last character here.
    EXPECT_EQ(back.bindings[0].label, std::u16string(back.bindings[0].label.size(), u'宏'));
    EXPECT_GT(back.menus[0].label.size(), 1800u);
    // The shortened label fits, so writing it once more cuts nothing further.
    EXPECT_EQ(write_profile_text(back), text);
}

// Every line the writer produces must read back: an absurd name or key list is cut (labels first,
// then key lists, then the name), never left to make the reader drop the element.
TEST(ProfileFileWriter, OverlongNamesAndKeyListsAreCutSoEveryElementReadsBack) {
    std::string longName;
    while (longName.size() < 3000) longName += "\xE5\xAE\x8F";
    PcKeyList manyKeys;
    for (int k = 0; k < 600; ++k) manyKeys.push_back(100000 + k);  // 6-digit codes: 4200 bytes
    PcMappingProfile p;
    p.name = longName;
    PcKeyBinding b;
    b.name = longName;
    b.label = u"W";
    p.bindings.push_back(b);
    PcKeyBinding keys;
    keys.name = "key_2";
    keys.keys = manyKeys;
    p.bindings.push_back(keys);
    PcViewLock lock;
    lock.name = longName;
    lock.keys = manyKeys;
    p.locks.push_back(lock);
    PcCompass c;
    c.name = "stick";
    // The five groups share one line, so their key lists and labels compete for the same space and
    // have to be cut together.
    for (auto& g : c.groups) {
        g.keys = manyKeys;
        g.label = std::u16string(300, u'x');
    }
    p.compasses.push_back(c);
    PcMenu m;
    m.name = longName;
    m.keys = manyKeys;
    p.menus.push_back(m);
    const std::string text = write_profile_text(p);
    std::size_t start = 0;
    while (start < text.size()) {
        // The writer ends its last line with a line feed too, so the search finds one for as long
        // as start is inside the text.
        const std::size_t end = text.find('\n', start);
        EXPECT_LE(end - start, kProfileLineBuffer - 1) << text.substr(start, 40);
        start = end + 1;
    }
    const PcMappingProfile back = read_text(text);
    ASSERT_EQ(back.bindings.size(), 2u);
    ASSERT_EQ(back.locks.size(), 1u);
    ASSERT_EQ(back.compasses.size(), 1u);
    ASSERT_EQ(back.menus.size(), 1u);
    // Written for both strings and key lists: in a list the elements are whole codes, so a code
    // cut to fewer digits would not count as a prefix. The size is checked first because
    // std::equal reads as many elements of the whole as the part has.
    const auto prefix_of = [](const auto& part, const auto& whole) {
        return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
    };
    EXPECT_TRUE(prefix_of(back.name, longName));
    // The name consists of characters of three bytes each, so a size not divisible by 3 means a
    // split one.
    EXPECT_EQ(back.name.size() % 3, 0u) << "cut between whole characters";
    EXPECT_GT(back.bindings[0].name.size(), 1500u) << "the name is cut only as far as needed";
    EXPECT_TRUE(prefix_of(back.bindings[0].name, longName));
    EXPECT_EQ(back.bindings[0].label, u"W");
    // At seven bytes a code with its comma, more than 200 codes fill over 1400 bytes: the list is
    // shortened, not thrown away.
    EXPECT_GT(back.bindings[1].keys.size(), 200u);
    EXPECT_TRUE(prefix_of(back.bindings[1].keys, manyKeys)) << "only whole codes, in order";
    EXPECT_TRUE(prefix_of(back.locks[0].name, longName));
    EXPECT_TRUE(prefix_of(back.menus[0].name, longName));
    for (const auto& g : back.compasses[0].groups) EXPECT_TRUE(prefix_of(g.keys, manyKeys));
    EXPECT_EQ(write_profile_text(back), text);
}

TEST(SensitivityForVersion, OldLargeValuesBecomeAHalfOthersAreLimited) {
    // The border lies between 10 and 11 and applies to versions 1 to 12. Version 0, used for lines
    // before a header, is limited like the new ones.
    EXPECT_DOUBLE_EQ(sensitivity_for_version(11, 1), 0.5);
    EXPECT_DOUBLE_EQ(sensitivity_for_version(10, 12), 1.2);
    EXPECT_DOUBLE_EQ(sensitivity_for_version(11, 13), 1.2);
    EXPECT_DOUBLE_EQ(sensitivity_for_version(11, 0), 1.2);
    EXPECT_DOUBLE_EQ(sensitivity_for_version(0.01, 5), 0.1);
    EXPECT_DOUBLE_EQ(sensitivity_for_version(0.7, 16), 0.7);
}

}  // namespace
