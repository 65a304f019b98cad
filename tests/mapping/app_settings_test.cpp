/*
 * Fixes the default settings, what a restore resets or keeps, and the limits applied to values
 * after loading. The defaults come from a function that takes a core count, while the load rules
 * change an existing AppSettings in place. Limits on single integer fields are checked through a
 * table of member pointers, and the sync rule, which depends on several fields together, has a
 * table of its own. Changing a default or a limit in the settings code means changing the matching
 * number here.
 */
#include "mapping/profile/app_settings.h"

#include <cctype>
#include <string>

#include <gtest/gtest.h>

namespace {

// GoogleTest accepts only letters, digits and underscores in parameter names, so other characters
// are dropped and the next letter is raised: "cropSize 333" becomes "CropSize333". Names must stay
// unique within the suite. Since the minus sign is lost, "videoPosition -3" becomes
// "VideoPosition3" and would clash with a case called "videoPosition 3".
std::string test_name(const char* what) {
    std::string out;
    bool upper = true;
    for (const char* c = what; *c; ++c) {
        // The character functions are undefined for negative values other than EOF, so the char is
        // made unsigned first.
        if (std::isalnum(static_cast<unsigned char>(*c))) {
            out += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(*c))) : *c;
            upper = false;
        } else {
            upper = true;
        }
    }
    return out;
}

// The argument 9 shows up only in fullscreenCores; cropCores and centreCores have fixed defaults
// of 2 and 4.
TEST(AppSettingsDefaults, MatchTheDocumentedValuesWithCoresFromTheSplitCount) {
    const AppSettings s = make_default_app_settings(9);
    EXPECT_EQ(s.hotkeyHud, 114u);
    EXPECT_EQ(s.hotkeyFullscreen, 13u);
    EXPECT_EQ(s.hotkeyFullscreenAlt, 122u);
    EXPECT_EQ(s.hotkeySettings, 113u);
    EXPECT_EQ(s.hotkeyDiagnostics, 115u);
    EXPECT_EQ(s.hotkeyExit, 27u);
    EXPECT_EQ(s.hudRefreshMs, 200);
    EXPECT_EQ(s.volume, 30);
    EXPECT_EQ(s.chromaSampling, 420);
    EXPECT_EQ(s.jpegQuality, 100);
    EXPECT_TRUE(s.keepFrameRate);
    EXPECT_EQ(s.screenFps, 144);
    EXPECT_EQ(s.resolutionPreset, 2);
    EXPECT_EQ(s.fullscreenCores, 9);
    EXPECT_EQ(s.cropSize, 640);
    EXPECT_EQ(s.cropCores, 2);
    EXPECT_EQ(s.captureMode, 1);
    EXPECT_EQ(s.videoPreset, 2);
    EXPECT_EQ(s.reservedA, 1600);
    EXPECT_EQ(s.reservedB, 1024);
    EXPECT_EQ(s.videoMbps, 40);
    EXPECT_EQ(s.videoFps, 144);
    EXPECT_EQ(s.iframeMode, 1);
    EXPECT_FALSE(s.regionH264);
    EXPECT_EQ(s.videoPosition, 1);
    EXPECT_EQ(s.outerQualityDrop, 50);
    EXPECT_EQ(s.outerScale, 75);
    EXPECT_EQ(s.videoWidthPct, 63);
    EXPECT_EQ(s.videoHeightPct, 20);
    EXPECT_EQ(s.centreHeightPct, 50);
    EXPECT_EQ(s.centreWidthPct, 30);
    EXPECT_EQ(s.centreCores, 4);
    EXPECT_FALSE(s.mustSync);
    EXPECT_FALSE(s.compactMode);
    EXPECT_TRUE(s.debugMode);
    EXPECT_FALSE(s.spareFlag);
    EXPECT_FALSE(s.centeronly);
    EXPECT_EQ(s.bigcoreweight, 120);
    EXPECT_TRUE(s.stretchframe);
    // Every weight starts at 100 even though the count of weights is 0, so raising the count later
    // finds usable values.
    for (int w : s.splitweights) EXPECT_EQ(w, 100);
    EXPECT_EQ(s.splitWeightCount, 0);
}

// The count passed in is limited to 2 to 24, the same range the load rules apply to
// fullscreenCores.
TEST(AppSettingsDefaults, SplitCountIsHeldToTheCoreRange) {
    EXPECT_EQ(make_default_app_settings(1).fullscreenCores, 2);
    EXPECT_EQ(make_default_app_settings(30).fullscreenCores, 24);
}

// All fields set here differ from their defaults, so each check can tell a kept value from a reset
// one. Volume goes from 80 back to 30, while the weight of 333 survives.
TEST(AppSettingsDefaults, RestoreKeepsStretchSpareFlagAndSplitWeights) {
    AppSettings s = make_default_app_settings(7);
    s.stretchframe = false;
    s.spareFlag = true;
    s.splitweights[3] = 333;
    s.splitWeightCount = 5;
    s.volume = 80;
    s.hotkeyExit = 65;
    s.centeronly = true;
    restore_app_settings_defaults(s, 11);
    EXPECT_FALSE(s.stretchframe);
    EXPECT_TRUE(s.spareFlag);
    EXPECT_EQ(s.splitweights[3], 333);
    EXPECT_EQ(s.splitWeightCount, 5);
    EXPECT_EQ(s.volume, 30);
    EXPECT_EQ(s.hotkeyExit, 27u);
    EXPECT_FALSE(s.centeronly);
    // The core count comes from the restore call, not from the 7 the settings were created with.
    EXPECT_EQ(s.fullscreenCores, 11);
}

struct LoadRuleCase {
    const char* what;
    // A pointer to a member lets one test body serve many fields. It reaches only plain int32_t
    // members, which is why flags and the elements of splitweights are tested separately.
    int32_t AppSettings::*field;
    int32_t fileValue;
    int32_t loaded;
};

class AppSettingsLoadRule : public ::testing::TestWithParam<LoadRuleCase> {};

TEST_P(AppSettingsLoadRule, LimitsTheFieldAsDocumented) {
    const LoadRuleCase& c = GetParam();
    AppSettings s;
    // Only this field is changed, so the rest keep the initial values of AppSettings. The dot
    // binds tighter than the member-pointer operator, so c.field is read first and then applied to
    // s.
    s.*c.field = c.fileValue;
    apply_app_settings_load_rules(s);
    EXPECT_EQ(s.*c.field, c.loaded) << c.what << " read as " << c.fileValue;
}

// Most fields are clamped to the nearest limit, but some fall back to a fixed value: centreCores
// 25 becomes 4 rather than 24, and videoPosition 7 and -3 both become 1. The cropSize results fit
// rounding down in steps of 20 within 320 to 1080, so 333 gives 320 and 1075 gives 1060. The
// "untouched" rows guard fields that loading must pass through unchanged, even when the value
// looks out of range.
INSTANTIATE_TEST_SUITE_P(
    EveryLimitedField, AppSettingsLoadRule,
    ::testing::Values(LoadRuleCase{"hudRefreshMs low", &AppSettings::hudRefreshMs, 50, 100},
                      LoadRuleCase{"hudRefreshMs high", &AppSettings::hudRefreshMs, 5000, 1000},
                      LoadRuleCase{"volume low", &AppSettings::volume, -4, 0},
                      LoadRuleCase{"volume high", &AppSettings::volume, 101, 100},
                      LoadRuleCase{"chroma 422", &AppSettings::chromaSampling, 422, 420},
                      LoadRuleCase{"chroma 444 stays", &AppSettings::chromaSampling, 444, 444},
                      LoadRuleCase{"chroma 0", &AppSettings::chromaSampling, 0, 420},
                      LoadRuleCase{"jpegQuality low", &AppSettings::jpegQuality, 10, 60},
                      LoadRuleCase{"jpegQuality high", &AppSettings::jpegQuality, 120, 100},
                      LoadRuleCase{"screenFps low", &AppSettings::screenFps, 1, 30},
                      LoadRuleCase{"screenFps high", &AppSettings::screenFps, 999, 240},
                      LoadRuleCase{"resolutionPreset low", &AppSettings::resolutionPreset, 0, 1},
                      LoadRuleCase{"resolutionPreset high", &AppSettings::resolutionPreset, 6, 5},
                      LoadRuleCase{"fullscreenCores low", &AppSettings::fullscreenCores, 1, 2},
                      LoadRuleCase{"fullscreenCores high", &AppSettings::fullscreenCores, 25, 24},
                      LoadRuleCase{"cropSize 333", &AppSettings::cropSize, 333, 320},
                      LoadRuleCase{"cropSize 1075", &AppSettings::cropSize, 1075, 1060},
                      LoadRuleCase{"cropSize 5000", &AppSettings::cropSize, 5000, 1080},
                      LoadRuleCase{"cropSize 100", &AppSettings::cropSize, 100, 320},
                      LoadRuleCase{"cropCores low", &AppSettings::cropCores, 0, 1},
                      LoadRuleCase{"cropCores high", &AppSettings::cropCores, 9, 4},
                      LoadRuleCase{"captureMode high", &AppSettings::captureMode, 3, 1},
                      LoadRuleCase{"captureMode low", &AppSettings::captureMode, -1, 0},
                      LoadRuleCase{"videoPreset untouched", &AppSettings::videoPreset, 99, 99},
                      LoadRuleCase{"reservedA untouched", &AppSettings::reservedA, -77, -77},
                      LoadRuleCase{"reservedB untouched", &AppSettings::reservedB, 123456, 123456},
                      LoadRuleCase{"videoMbps low", &AppSettings::videoMbps, 9, 10},
                      LoadRuleCase{"videoMbps high", &AppSettings::videoMbps, 501, 500},
                      LoadRuleCase{"videoFps low", &AppSettings::videoFps, 29, 30},
                      LoadRuleCase{"videoFps high", &AppSettings::videoFps, 241, 240},
                      LoadRuleCase{"iframeMode 2 stays", &AppSettings::iframeMode, 2, 2},
                      LoadRuleCase{"iframeMode high", &AppSettings::iframeMode, 3, 2},
                      LoadRuleCase{"iframeMode low", &AppSettings::iframeMode, -1, 0},
                      LoadRuleCase{"videoPosition 7", &AppSettings::videoPosition, 7, 1},
                      LoadRuleCase{"videoPosition -3", &AppSettings::videoPosition, -3, 1},
                      LoadRuleCase{"videoPosition 0 stays", &AppSettings::videoPosition, 0, 0},
                      LoadRuleCase{"outerQualityDrop high", &AppSettings::outerQualityDrop, 91, 90},
                      LoadRuleCase{"outerQualityDrop low", &AppSettings::outerQualityDrop, -1, 0},
                      LoadRuleCase{"outerScale low", &AppSettings::outerScale, 5, 10},
                      LoadRuleCase{"outerScale high", &AppSettings::outerScale, 150, 100},
                      LoadRuleCase{"videoWidthPct low", &AppSettings::videoWidthPct, 19, 20},
                      LoadRuleCase{"videoWidthPct high", &AppSettings::videoWidthPct, 91, 90},
                      LoadRuleCase{"videoHeightPct low", &AppSettings::videoHeightPct, 0, 20},
                      LoadRuleCase{"videoHeightPct high", &AppSettings::videoHeightPct, 100, 90},
                      LoadRuleCase{"centreHeightPct low", &AppSettings::centreHeightPct, 9, 10},
                      LoadRuleCase{"centreHeightPct high", &AppSettings::centreHeightPct, 81, 80},
                      LoadRuleCase{"centreWidthPct low", &AppSettings::centreWidthPct, 1, 10},
                      LoadRuleCase{"centreWidthPct high", &AppSettings::centreWidthPct, 99, 80},
                      LoadRuleCase{"centreCores 25 becomes 4", &AppSettings::centreCores, 25, 4},
                      LoadRuleCase{"centreCores 0 becomes 1", &AppSettings::centreCores, 0, 1},
                      LoadRuleCase{"centreCores 24 stays", &AppSettings::centreCores, 24, 24},
                      LoadRuleCase{"bigcoreweight 10", &AppSettings::bigcoreweight, 10, 50},
                      LoadRuleCase{"bigcoreweight 999", &AppSettings::bigcoreweight, 999, 200},
                      LoadRuleCase{"splitWeightCount high", &AppSettings::splitWeightCount, 30, 24},
                      LoadRuleCase{"splitWeightCount low", &AppSettings::splitWeightCount, -2, 0}),
    [](const ::testing::TestParamInfo<LoadRuleCase>& param) { return test_name(param.param.what); });

// The first three fields are the conditions; mustSyncRead is the flag before the rules run and
// mustSyncLoaded the flag expected afterwards.
struct MustSyncCase {
    bool centeronly;
    bool regionH264;
    int32_t videoPosition;
    bool mustSyncRead;
    bool mustSyncLoaded;
};

class AppSettingsMustSyncRule : public ::testing::TestWithParam<MustSyncCase> {};

// Sync is cleared only when centeronly and regionH264 are both set and videoPosition is 0. Each of
// the other cases with sync on breaks one condition and must keep it on.
TEST_P(AppSettingsMustSyncRule, DropsSyncOnlyForCentreOnlyH264AtTheCentre) {
    const MustSyncCase& c = GetParam();
    AppSettings s;
    s.centeronly = c.centeronly;
    s.regionH264 = c.regionH264;
    s.videoPosition = c.videoPosition;
    s.mustSync = c.mustSyncRead;
    apply_app_settings_load_rules(s);
    EXPECT_EQ(s.mustSync, c.mustSyncLoaded);
}

// The last row starts with sync off and stays off, so the rule is not expected to switch it on.
INSTANTIATE_TEST_SUITE_P(
    Cases, AppSettingsMustSyncRule,
    ::testing::Values(MustSyncCase{true, true, 0, true, false}, MustSyncCase{true, true, 1, true, true},
                      MustSyncCase{true, true, 5, true, true}, MustSyncCase{false, true, 0, true, true},
                      MustSyncCase{true, false, 0, true, true}, MustSyncCase{true, true, 0, false, false}),
    [](const ::testing::TestParamInfo<MustSyncCase>& param) {
        // Builds names such as "CentreOnlyH264Position0Sync". All four inputs go into the name, so
        // different rows can't collide, but a negative position would add a minus sign, which
        // GoogleTest does not allow.
        const MustSyncCase& c = param.param;
        return std::string(c.centeronly ? "CentreOnly" : "Full") + (c.regionH264 ? "H264" : "Jpeg") + "Position" +
               std::to_string(c.videoPosition) + (c.mustSyncRead ? "Sync" : "NoSync");
    });

// Weights are limited to 25 to 400, so 1 becomes 25 and 1000 becomes 400. The test never sets
// splitWeightCount, and the third weight shows that an element left alone still holds 100.
TEST(AppSettingsLoadRules, SplitWeightsAreHeldToTheirRange) {
    AppSettings s;
    s.splitweights[0] = 1;
    s.splitweights[1] = 1000;
    apply_app_settings_load_rules(s);
    EXPECT_EQ(s.splitweights[0], 25);
    EXPECT_EQ(s.splitweights[1], 400);
    EXPECT_EQ(s.splitweights[2], 100);
}

}  // namespace
