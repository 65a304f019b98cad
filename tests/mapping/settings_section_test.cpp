/*
 * Checks the settings text in both directions: what the writer produces, and what the reader makes
 * of whole, cut short or odd input. The reader works on top of existing settings, so the tests can
 * tell a value that was set from one left alone. The long settings2 line has to be complete before
 * its limits, flags and hotkeys count, while the keyword lines apply by themselves. A few results,
 * such as mustSync and a zero weight count, depend on both kinds of line together.
 */
#include "mapping/profile/settings_section.h"

#include <gtest/gtest.h>

namespace {

std::string settings2_line(const std::vector<std::string>& values) {
    std::string line = "settings2";
    for (const auto& v : values) line += " " + v;
    return line + "\n";
}

// The 36 values of a default block, as the writer puts them.
std::vector<std::string> default_values() {
    // Tests replace entries by index, such as 6 for hudRefreshMs or 14 for cropSize, so the order
    // must stay that of the line. Strings let a test put in "x" as well.
    return {"114", "13", "122", "113", "115", "27", "200",  "30",   "420", "100", "1", "144",
            "2",   "7",  "640", "2",   "1",   "2",  "1600", "1024", "40",  "144", "1", "0",
            "1",   "50", "75",  "63",  "20",  "50", "30",   "4",    "0",   "0",   "1", "0"};
}

// start is passed by value and returned changed, so the caller's copy is untouched and fields the
// text does not set keep their starting values.
SlotSettings read(const std::string& text, SettingsSectionResult* result = nullptr, SlotSettings start = {}) {
    const SettingsSectionResult r = read_settings_section_text(start, text);
    if (result) *result = r;
    return start;
}

TEST(SettingsSection, RoundTripsEveryFieldIncludingTheCarriedOnes) {
    SlotSettings s;
    AppSettings& a = s.app;
    a.hotkeyHud = 4294967295u;
    a.hotkeyExit = 65;
    a.hudRefreshMs = 1000;
    a.volume = 0;
    a.chromaSampling = 444;
    a.keepFrameRate = false;
    a.fullscreenCores = 24;
    a.cropSize = 1080;
    a.captureMode = 0;
    a.videoPreset = -12;
    // The smallest 32-bit int, written as a subtraction because 2147483648 does not fit in an int
    // before the minus sign applies.
    a.reservedA = -2147483647 - 1;
    a.reservedB = 2147483647;
    a.iframeMode = 2;
    a.regionH264 = true;
    a.videoPosition = 0;
    a.centreCores = 24;
    // With regionH264 on and videoPosition 0, this flag survives the load only because centeronly
    // is still off.
    a.mustSync = true;
    a.compactMode = true;
    a.debugMode = false;
    a.spareFlag = true;
    a.bigcoreweight = 200;
    a.stretchframe = false;
    // Gives each slot its own weight, from 25 in slot 0 to 370 in slot 23, all inside the limits
    // of 25 and 400, so loading changes none.
    for (int i = 0; i < kSplitWeightSlots; ++i) a.splitweights[static_cast<size_t>(i)] = 25 + i * 15;
    a.splitWeightCount = 24;
    s.wheelswitch = true;
    s.blockunbound = true;
    s.wifiAddress = u"192.168.1.5:5555";
    PetSnapshot pet{2, -40, 1200, 0.75f};

    const std::string text = write_settings_section_text(s, pet);
    SettingsSectionResult r;
    const SlotSettings back = read(text, &r);
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(back, s);
    EXPECT_EQ(r.petMode, 1);  // the file keeps the pet on or off only
    EXPECT_EQ(r.petX, -40);
    EXPECT_EQ(r.petY, 1200);
    ASSERT_TRUE(r.petScale.has_value());
    EXPECT_FLOAT_EQ(*r.petScale, 0.75f);
}

TEST(SettingsSection, DefaultsWriteTheDocumentedSection) {
    std::string weights;
    for (int i = 0; i < 24; ++i) weights += " 100";
    EXPECT_EQ(write_settings_section_text(SlotSettings{}, PetSnapshot{}),
              "# ZDSETTINGS2\n" + settings2_line(default_values()) +
                  "centeronly 0\nbigcoreweight 120\nstretchframe 1\nsplitweights 24" + weights +
                  "\nwifi -\nwheelswitch 0\nblockunbound 0\npetmode 0\npetpos 0 0\npetscale 300\n");
}

TEST(SettingsSection, ALineStoppingAfterTenValuesKeepsThePlainNumbersOnly) {
    std::vector<std::string> v = default_values();
    v[0] = "65";    // hotkey: only stored with a whole line
    v[6] = "5000";  // hudRefreshMs
    v[7] = "77";    // volume
    // Leaves indexes 0 to 9. The hotkey at 0 is then dropped, while the numbers at 6 and 7 are
    // stored just as read.
    v.resize(10);
    SettingsSectionResult r;
    const SlotSettings s = read(settings2_line(v), &r);
    EXPECT_FALSE(r.complete);
    EXPECT_EQ(s.app.hotkeyHud, 114u);
    EXPECT_EQ(s.app.hudRefreshMs, 5000);  // no limits without a whole line
    EXPECT_EQ(s.app.volume, 77);
}

TEST(SettingsSection, AValueThatIsNoNumberStopsTheLineThere) {
    std::vector<std::string> v = default_values();
    v[7] = "55";
    // Reading ends here: the 55 before it is kept, but the 61 and 0 after it are not reached, so
    // jpegQuality stays 100 and keepFrameRate stays true.
    v[8] = "x";
    v[9] = "61";
    v[10] = "0";
    SettingsSectionResult r;
    const SlotSettings s = read(settings2_line(v), &r);
    EXPECT_FALSE(r.complete);
    EXPECT_EQ(s.app.volume, 55);
    EXPECT_EQ(s.app.jpegQuality, 100);
    EXPECT_TRUE(s.app.keepFrameRate);
}

TEST(SettingsSection, AWholeLineAppliesTheLoadRulesAndFlags) {
    std::vector<std::string> v = default_values();
    v[14] = "1075";  // cropSize
    v[31] = "25";    // centreCores
    v[8] = "422";    // chroma
    v[24] = "7";     // videoPosition
    v[10] = "0";     // keepFrameRate
    v[34] = "5";     // debugMode, non-zero is true
    v[0] = "65";
    SettingsSectionResult r;
    const SlotSettings s = read(settings2_line(v), &r);
    EXPECT_TRUE(r.complete);
    // 1075 goes down to 1060, the multiple of 20 below it.
    EXPECT_EQ(s.app.cropSize, 1060);
    // 25 falls back to the default 4 and is not clamped to 24, the highest value seen to survive a
    // round trip. Chroma 422 and position 7 also end at their defaults, 420 and 1.
    EXPECT_EQ(s.app.centreCores, 4);
    EXPECT_EQ(s.app.chromaSampling, 420);
    EXPECT_EQ(s.app.videoPosition, 1);
    EXPECT_FALSE(s.app.keepFrameRate);
    EXPECT_TRUE(s.app.debugMode);
    EXPECT_EQ(s.app.hotkeyHud, 65u);
}

TEST(SettingsSection, MustSyncFollowsTheCentreOnlyRule) {
    std::vector<std::string> v = default_values();
    v[23] = "1";  // regionH264
    v[24] = "0";  // videoPosition centre
    v[32] = "1";  // mustSync
    const std::string line = settings2_line(v);
    // mustSync is cleared, though the line says 1, when regionH264 is on, the position is 0 and
    // centeronly is set. centeronly comes on a later line, so the settings2 line alone cannot
    // decide it.
    EXPECT_FALSE(read(line + "centeronly 1\n").app.mustSync);
    EXPECT_TRUE(read(line + "centeronly 0\n").app.mustSync);
    v[24] = "1";
    EXPECT_TRUE(read(settings2_line(v) + "centeronly 1\n").app.mustSync);
}

TEST(SettingsSection, NegativeHotkeysAreNotNumbers) {
    std::vector<std::string> v = default_values();
    // Hotkeys are unsigned, so the minus sign ends the line at index 2 just as a word would.
    v[2] = "-1";
    SettingsSectionResult r;
    read(settings2_line(v), &r);
    EXPECT_FALSE(r.complete);
}

TEST(SettingsSection, SplitWeightsFillMissingValuesWithAHundred) {
    SettingsSectionResult r;
    SlotSettings s = read(settings2_line(default_values()) + "splitweights 3 50 60 70\n", &r);
    EXPECT_EQ(s.app.splitweights[0], 50);
    EXPECT_EQ(s.app.splitweights[1], 60);
    EXPECT_EQ(s.app.splitweights[2], 70);
    for (int i = 3; i < 24; ++i) EXPECT_EQ(s.app.splitweights[static_cast<size_t>(i)], 100);
    EXPECT_EQ(s.app.splitWeightCount, 3);

    // The count 30 is cut to 24, 1 is raised to 25 and 1000 is lowered to 400. The 5 after "x" is
    // never read, and the remaining slots get 100.
    s = read("splitweights 30 1 1000 x 5\n");
    EXPECT_EQ(s.app.splitweights[0], 25);
    EXPECT_EQ(s.app.splitweights[1], 400);
    EXPECT_EQ(s.app.splitweights[2], 100);
    EXPECT_EQ(s.app.splitweights[3], 100);  // the line stopped at "x"
    EXPECT_EQ(s.app.splitWeightCount, 24);
}

TEST(SettingsSection, ACountOfZeroChangesNothingAndAGoodLoadThenZeroesTheCount) {
    SlotSettings start;
    start.app.splitweights[0] = 300;
    start.app.splitWeightCount = 9;
    SlotSettings s = read("splitweights 0 50\n", nullptr, start);
    EXPECT_EQ(s.app.splitweights[0], 300);
    EXPECT_EQ(s.app.splitWeightCount, 9);
    // The same zero count now reaches splitWeightCount because the settings2 line is whole. The
    // weights still keep their old values, and the 50 is ignored both times.
    s = read(settings2_line(default_values()) + "splitweights 0 50\n", nullptr, start);
    EXPECT_EQ(s.app.splitweights[0], 300);
    EXPECT_EQ(s.app.splitWeightCount, 0);
}

TEST(SettingsSection, KeywordLinesApplyEvenWithoutASettings2Line) {
    SettingsSectionResult r;
    const SlotSettings s = read(
        "centeronly 3\nstretchframe 0\nwheelswitch 1\nblockunbound 2\nbigcoreweight 10\n"
        "wifi 0041\npetmode 2\npetpos 10 20\npetscale 250\n",
        &r);
    EXPECT_FALSE(r.complete);
    EXPECT_TRUE(s.app.centeronly);
    EXPECT_FALSE(s.app.stretchframe);
    EXPECT_TRUE(s.wheelswitch);
    EXPECT_TRUE(s.blockunbound);
    EXPECT_EQ(s.app.bigcoreweight, 50);
    // The address is read as hexadecimal: 0041 is the UTF-16 code of 'A'.
    EXPECT_EQ(s.wifiAddress, u"A");
    // The reader passes a 2 through, although the writer turns mode 2 into 1.
    EXPECT_EQ(r.petMode, 2);
    EXPECT_EQ(r.petX, 10);
    EXPECT_EQ(r.petY, 20);
    EXPECT_FLOAT_EQ(*r.petScale, 0.25f);
    EXPECT_EQ(read("bigcoreweight 999\n").app.bigcoreweight, 200);
}

TEST(SettingsSection, OddKeywordValuesAreIgnoredOrMapped) {
    SlotSettings start;
    start.wifiAddress = u"kept";
    start.app.centeronly = true;
    SettingsSectionResult r;
    SlotSettings s = read("centeronly x\npetmode 7\npetpos 5\nwifi\n", &r, start);
    EXPECT_TRUE(s.app.centeronly);
    // An unknown mode becomes 0 instead of being skipped, whereas a petpos with one number leaves
    // petX unset.
    EXPECT_EQ(r.petMode, 0);
    EXPECT_FALSE(r.petX.has_value());
    EXPECT_EQ(s.wifiAddress, u"kept");
    // A dash stands for an empty address and clears the old one, unlike the bare keyword above,
    // which changes nothing.
    s = read("wifi -\n", nullptr, start);
    EXPECT_EQ(s.wifiAddress, u"");
}

TEST(SettingsSection, ReservedValuesAndTheSpareFlagSurviveWhateverTheyHold) {
    SlotSettings s;
    s.app.reservedA = -99;
    s.app.reservedB = 123456789;
    s.app.spareFlag = true;
    const SlotSettings back = read(write_settings_section_text(s, PetSnapshot{}));
    EXPECT_EQ(back.app.reservedA, -99);
    EXPECT_EQ(back.app.reservedB, 123456789);
    EXPECT_TRUE(back.app.spareFlag);
}

TEST(SettingsSection, PetScaleIsWrittenInThousandthsRounded) {
    const auto scale_line = [](float scale) {
        const std::string text = write_settings_section_text(SlotSettings{}, PetSnapshot{0, 0, 0, scale});
        const auto at = text.find("petscale ");
        return text.substr(at, text.find('\n', at) - at);
    };
    EXPECT_EQ(scale_line(0.3f), "petscale 300");
    EXPECT_EQ(scale_line(0.1234f), "petscale 123");
    // 123.6 thousandths must go up to 124; cutting off the fraction would give 123 and still pass
    // the case before.
    EXPECT_EQ(scale_line(0.1236f), "petscale 124");
    EXPECT_EQ(scale_line(1.0f), "petscale 1000");
}

}  // namespace
