// Hand-made files of older versions read to the values their versions imply.
#include <gtest/gtest.h>

#include "mapping/profile/profile_file.h"
#include "mapping/profile/slot_file_system.h"
#include "mapping/profile/slot_files.h"

namespace {

// Each version test starts here: the fixture goes through the real file system and
// read_profile_file, and the filled profile comes back for field checks. The path is relative, so
// the tests must run from the directory that holds fixtures. A failed read is reported but p is
// still returned, which is why callers assert a list's size before they index into it.
PcMappingProfile read_fixture(const char16_t* name) {
    auto fs = make_std_slot_file_system();
    PcMappingProfile p;
    std::string error;
    // EXPECT and not ASSERT: a fatal gtest assertion returns without a value, which does not
    // compile in a function that returns a profile.
    EXPECT_TRUE(read_profile_file(*fs, p, std::u16string(u"fixtures/") + name, &error)) << error;
    return p;
}

// The codes are the ASCII capitals, 87 for W, 65 for A, 83 for S and 68 for D, so one helper
// serves the fixtures of different versions. The Modifier group is left to the tests that expect a
// label there.
void expect_wasd_groups(const PcCompass& c) {
    EXPECT_EQ(c.groups[PcCompass::Up].keys, (PcKeyList{87}));
    EXPECT_EQ(c.groups[PcCompass::Left].keys, (PcKeyList{65}));
    EXPECT_EQ(c.groups[PcCompass::Down].keys, (PcKeyList{83}));
    EXPECT_EQ(c.groups[PcCompass::Right].keys, (PcKeyList{68}));
    EXPECT_EQ(c.groups[PcCompass::Up].label, u"W");
    EXPECT_EQ(c.groups[PcCompass::Right].label, u"D");
}

TEST(ProfileFixtures, Version1ShortBindingsOldSensitivitiesAndBareCompass) {
    const PcMappingProfile p = read_fixture(u"zdmap1.zdmap");
    EXPECT_EQ(p.name, "old_one");
    // Fatal on purpose: with fewer than two bindings the indexing below would run past the end of
    // the list.
    ASSERT_EQ(p.bindings.size(), 2u);
    // A single key code in the short form is too few values for a hold effect: the code is the
    // key list and the label follows it.
    EXPECT_EQ(p.bindings[0].keys, (PcKeyList{87}));
    EXPECT_EQ(p.bindings[0].label, u"W");
    EXPECT_EQ(p.bindings[0].holdEffect, 1);
    EXPECT_EQ(p.bindings[0].size, 30000);
    EXPECT_EQ(p.bindings[0].action, PcBindingAction::Hold);
    EXPECT_TRUE(p.bindings[0].consumeInput);
    // Two codes in the short form are still both keys: 65 must not be taken for a hold effect with
    // 68 as the only key.
    EXPECT_EQ(p.bindings[1].keys, (PcKeyList{65, 68}));
    EXPECT_EQ(p.bindings[1].label, u"AD");
    ASSERT_EQ(p.locks.size(), 1u);
    EXPECT_DOUBLE_EQ(p.locks[0].sensitivityX, 0.5);
    EXPECT_DOUBLE_EQ(p.locks[0].sensitivityY, 0.5);
    EXPECT_EQ(p.locks[0].slotMode, PcLockSlotMode::DualTogether);
    EXPECT_EQ(p.locks[0].keys, (PcKeyList{192}));
    EXPECT_EQ(p.locks[0].label, u"视角");
    ASSERT_EQ(p.compasses.size(), 1u);
    const PcCompass& c = p.compasses[0];
    expect_wasd_groups(c);
    EXPECT_EQ(c.groups[PcCompass::Modifier].label, u"Shift");
    EXPECT_EQ(c.extraA, 240);
    EXPECT_EQ(c.minSector, 33);
    // Version 1 must end with 50 in all four places, the same result version 6 gives; files that
    // carry their own sectors are covered by the version 8 and 9 tests.
    EXPECT_EQ(c.diagonalSectors, (std::array<int32_t, 4>{50, 50, 50, 50}));
    EXPECT_EQ(c.diagonalPoints[3], (PcPoint{-1, -1}));
    ASSERT_EQ(p.menus.size(), 1u);
    EXPECT_EQ(p.menus[0].label, u"轮盘");
    EXPECT_EQ(p.menus[0].left, 450000);
    EXPECT_EQ(p.menus[0].bottom, 550000);
    EXPECT_DOUBLE_EQ(p.menus[0].mouseFactorX, 0.5);
    EXPECT_EQ(p.menus[0].tapPoint, (PcPoint{500000, 500000}));
}

TEST(ProfileFixtures, Version5BindingStartsAtHoldEffectAndCompassCarriesExtras) {
    const PcMappingProfile p = read_fixture(u"zdmap5.zdmap");
    ASSERT_EQ(p.bindings.size(), 1u);
    const PcKeyBinding& b = p.bindings[0];
    // The leading 2 belongs to the hold effect and must not slip into the key list, which stays 87
    // alone.
    EXPECT_EQ(b.holdEffect, 2);
    EXPECT_EQ(b.specialAction, PcKeySpecialAction::GetIn);
    EXPECT_EQ(b.rangeA, 3000);
    EXPECT_EQ(b.rangeB, 1500);
    EXPECT_EQ(b.moveTiming, 20);
    EXPECT_EQ(b.size, 30000);
    EXPECT_EQ(b.keys, (PcKeyList{87}));
    ASSERT_EQ(p.compasses.size(), 1u);
    const PcCompass& c = p.compasses[0];
    // Nearly all these numbers differ from one another, so a reader that shifts or swaps two
    // neighbouring fields fails on the field concerned.
    EXPECT_EQ(c.extraA, 300);
    EXPECT_EQ(c.extraB, 60);
    EXPECT_EQ(c.speedX, 12);
    EXPECT_EQ(c.speedY, 14);
    EXPECT_EQ(c.slot, 3);
    EXPECT_EQ(c.mode, 1);
    EXPECT_TRUE(c.reverse);
    // Still 33, as for version 1; the version 6 fixture, with its sector block, gives 30.
    EXPECT_EQ(c.minSector, 33);
    expect_wasd_groups(c);
}

TEST(ProfileFixtures, Version6ReadsTheSectorBlockAndSetsDiagonalsFromTheDefault) {
    const PcMappingProfile p = read_fixture(u"zdmap6.zdmap");
    ASSERT_EQ(p.locks.size(), 1u);
    EXPECT_DOUBLE_EQ(p.locks[0].sensitivityX, 0.7);
    EXPECT_DOUBLE_EQ(p.locks[0].sensitivityY, 0.6);
    ASSERT_EQ(p.compasses.size(), 1u);
    const PcCompass& c = p.compasses[0];
    EXPECT_EQ(c.forwardSector, 60);
    EXPECT_EQ(c.minSector, 30);
    EXPECT_EQ(c.maxSector, 70);
    EXPECT_EQ(c.sectorSpeed, 4);
    EXPECT_TRUE(c.mouseSteady);
    EXPECT_EQ(c.mouseMax, 40);
    EXPECT_EQ(c.mouseSpeed, 30);
    EXPECT_EQ(c.duration, 4000);
    // The four diagonals come from the default of 50 and are not derived from forwardSector, which
    // is 60 here.
    EXPECT_EQ(c.diagonalSectors, (std::array<int32_t, 4>{50, 50, 50, 50}));
    expect_wasd_groups(c);
}

TEST(ProfileFixtures, Version8CopiesItsDiagonalSectorIntoAllFour) {
    const PcMappingProfile p = read_fixture(u"zdmap8.zdmap");
    ASSERT_EQ(p.compasses.size(), 1u);
    const PcCompass& c = p.compasses[0];
    EXPECT_EQ(c.forwardSector, 80);
    EXPECT_EQ(c.diagonalSector, 70);
    // The single value 70 fills all four entries, so neither the default 50 nor the forward sector
    // 80 may show up in them.
    EXPECT_EQ(c.diagonalSectors, (std::array<int32_t, 4>{70, 70, 70, 70}));
    EXPECT_EQ(c.minSector, 30);
    expect_wasd_groups(c);
}

TEST(ProfileFixtures, Version9ReadsFourDiagonalSectorsAndTheDiagonalPoints) {
    const PcMappingProfile p = read_fixture(u"zdmap9.zdmap");
    ASSERT_EQ(p.compasses.size(), 1u);
    const PcCompass& c = p.compasses[0];
    EXPECT_EQ(c.diagonalSector, 70);
    // The single diagonalSector is still read as 70 but no longer spreads: the four entries keep
    // their own values, and 31 to 34 in sequence also pin their order.
    EXPECT_EQ(c.diagonalSectors, (std::array<int32_t, 4>{31, 32, 33, 34}));
    EXPECT_EQ(c.duration, 4000);
    EXPECT_EQ(c.diagonalPoints[0], (PcPoint{100000, 200000}));
    EXPECT_EQ(c.diagonalPoints[3], (PcPoint{700000, 800000}));
    expect_wasd_groups(c);
}

TEST(ProfileFixtures, Version12TurnsLargeSensitivitiesIntoAHalf) {
    const PcMappingProfile p = read_fixture(u"zdmap12.zdmap");
    ASSERT_EQ(p.bindings.size(), 1u);
    EXPECT_EQ(p.bindings[0].size, 40000);
    EXPECT_EQ(p.bindings[0].specialAction, PcKeySpecialAction::GetOut);
    EXPECT_EQ(p.bindings[0].keys, (PcKeyList{87, 16}));
    EXPECT_EQ(p.bindings[0].label, u"W+Shift");
    ASSERT_EQ(p.locks.size(), 1u);
    // The two axes are judged separately: X comes out as the half while Y keeps 0.8. The menu's
    // mouse factors below follow the same rule.
    EXPECT_DOUBLE_EQ(p.locks[0].sensitivityX, 0.5);
    EXPECT_DOUBLE_EQ(p.locks[0].sensitivityY, 0.8);
    ASSERT_EQ(p.compasses.size(), 1u);
    EXPECT_EQ(p.compasses[0].duration, 5000);
    ASSERT_EQ(p.menus.size(), 1u);
    const PcMenu& m = p.menus[0];
    EXPECT_DOUBLE_EQ(m.mouseFactorX, 0.5);
    EXPECT_DOUBLE_EQ(m.mouseFactorY, 0.8);
    EXPECT_EQ(m.passThroughA, 2);
    EXPECT_EQ(m.passThroughB, 3);
    EXPECT_TRUE(m.wheelScroll);
    EXPECT_FALSE(m.wheelReverse);
    EXPECT_EQ(m.wheelSpeed, 7);
    EXPECT_EQ(m.wheelMaxDistance, 300);
    EXPECT_EQ(m.wheelStep, 30);
    EXPECT_EQ(m.tapPoint, (PcPoint{300000, 400000}));
    EXPECT_EQ(m.thirdPoint, (PcPoint{300000, 400000}));
}

TEST(ProfileFixtures, Version13LimitsLargeSensitivitiesInstead) {
    const PcMappingProfile p = read_fixture(u"zdmap13.zdmap");
    ASSERT_EQ(p.locks.size(), 1u);
    // From this version a large value ends at 1.2 where version 12 gives 0.5, so the version
    // number has to reach the code that reads locks and menus.
    EXPECT_DOUBLE_EQ(p.locks[0].sensitivityX, 1.2);
    ASSERT_EQ(p.menus.size(), 1u);
    EXPECT_DOUBLE_EQ(p.menus[0].mouseFactorX, 1.2);
    EXPECT_EQ(p.menus[0].wheelSpeed, 7);
}

TEST(ProfileFixtures, Version16SlotFileReadsItsProfileAndIgnoresTheOtherSections) {
    const PcMappingProfile p = read_fixture(u"zdmap16_slot.zdmap");
    EXPECT_EQ(p.name, "slot3");
    // Exact counts here and below also show that lines of the other sections were not taken for
    // bindings, locks, compasses or menus.
    ASSERT_EQ(p.bindings.size(), 2u);
    // The label holds a space, a plus sign and non-ASCII text, and all of it must arrive as one
    // label.
    EXPECT_EQ(p.bindings[1].label, u"左 Ctrl+右键");
    EXPECT_EQ(p.bindings[1].triggerKind, PcTriggerKind::Mouse);
    EXPECT_EQ(p.bindings[1].size, 25000);
    ASSERT_EQ(p.locks.size(), 1u);
    EXPECT_DOUBLE_EQ(p.locks[0].sensitivityY, 0.75);
    ASSERT_EQ(p.compasses.size(), 1u);
    EXPECT_EQ(p.compasses[0].diagonalSectors, (std::array<int32_t, 4>{45, 46, 47, 48}));
    EXPECT_EQ(p.compasses[0].groups[PcCompass::Modifier].label, u"左 Shift");
    ASSERT_EQ(p.menus.size(), 2u);
    EXPECT_EQ(p.menus[0].name, "menu1");
    EXPECT_EQ(p.menus[0].category, PcMenuCategory::Backpack);
    EXPECT_EQ(p.menus[0].keys, (PcKeyList{66, 17}));
    EXPECT_EQ(p.menus[0].tapPoint, (PcPoint{1, 2}));
    EXPECT_EQ(p.menus[1].name, "menu2");
    EXPECT_EQ(p.menus[1].label, u"轮盘菜单");
}

}  // namespace

namespace {

// The hand-made files of every version hold no line the readers cannot take: a load of any of
// them says nothing was skipped, and a save over one keeps no backup.
TEST(ProfileFixtures, EveryFixtureSlotFileIsReadWhole) {
    // Works on the raw text instead of read_fixture, because the count of skipped lines comes from
    // read_slot_file_lines and not from the profile.
    auto fs = make_std_slot_file_system();
    for (const char16_t* name :
         {u"zdmap1.zdmap", u"zdmap5.zdmap", u"zdmap6.zdmap", u"zdmap8.zdmap", u"zdmap9.zdmap", u"zdmap12.zdmap",
          u"zdmap13.zdmap", u"empty_default_slot1.zdmap", u"wine_input_slot1.zdmap", u"wine_dialogs_slot1.zdmap",
          u"wine_letterbox_slot1.zdmap", u"wine_blockunbound_slot1.zdmap", u"wine_wheel_swipe_slot1.zdmap"}) {
        std::string text;
        // A file that cannot be opened ends the whole test, so the names after it are not checked.
        ASSERT_TRUE(fs->read_file(std::u16string(u"fixtures/") + name, text));
        const SlotFileReading reading = read_slot_file_lines(text);
        // gtest messages need a narrow string; copying unit by unit loses nothing because these
        // file names are plain ASCII.
        const std::u16string n(name);
        // Not fatal, so the loop goes on and one run reports every fixture with a problem.
        EXPECT_TRUE(reading.profileReadable) << std::string(n.begin(), n.end());
        EXPECT_EQ(reading.unreadableLines, 0u)
            << std::string(n.begin(), n.end()) << " from line " << reading.firstUnreadable;
    }
    // Except the step this file holds on purpose for a macro it does not have.
    std::string text;
    ASSERT_TRUE(fs->read_file(u"fixtures/zdmap16_slot.zdmap", text));
    const SlotFileReading orphan = read_slot_file_lines(text);
    // The version 16 test loads this same file and expects success, so an orphan step is counted
    // without failing the profile read.
    EXPECT_EQ(orphan.unreadableLines, 1u);
    // Tied to the layout of the fixture: adding or removing a line above the orphan step changes
    // this number.
    EXPECT_EQ(orphan.firstUnreadable, 13u);
}

}  // namespace
