// Every setting the presenter and its overlays read comes from the settings block through one
// function each; a field left at its default there would never reach the running program.
#include "app/presenter_configuration.h"

#include <gtest/gtest.h>

namespace {

// Settings far from every default, so a field that is not copied shows.
AppSettings unusual_settings() {
    // Starting from the defaults keeps every field not set below valid, so both mapping tests can
    // share this block.
    AppSettings a = make_default_app_settings(7);
    a.regionH264 = true;
    a.mustSync = true;
    a.centeronly = true;
    a.videoPosition = 0;
    a.screenFps = 60;
    a.stretchframe = false;
    // The four percentages differ from one another, so two swapped fields fail as surely as a
    // missing one.
    a.videoWidthPct = 41;
    a.videoHeightPct = 42;
    a.centreWidthPct = 43;
    a.centreHeightPct = 44;
    a.jpegQuality = 61;
    a.outerQualityDrop = 12;
    a.videoMbps = 77;
    a.hudRefreshMs = 900;
    a.compactMode = true;
    a.debugMode = false;
    a.captureMode = 0;
    a.fullscreenCores = 11;
    a.cropCores = 3;
    a.chromaSampling = 444;
    // Five distinct key values let the overlay test check their order in the array as well.
    a.hotkeyHud = 1;
    a.hotkeyFullscreen = 2;
    a.hotkeyFullscreenAlt = 3;
    a.hotkeySettings = 4;
    a.hotkeyExit = 5;
    return a;
}

TEST(PresenterConfiguration, EveryPresenterSettingComesFromTheSettingsBlock) {
    const AppSettings a = unusual_settings();
    // Full screen is not part of the settings block; it arrives as the second argument and is
    // expected back unchanged.
    const PresenterSettings s = presenter_settings_for(a, true);
    EXPECT_TRUE(s.regionH264);
    EXPECT_TRUE(s.mustSync);
    // Some names change on the way: centeronly becomes centreOnly, and stretchframe becomes
    // stretchToFill.
    EXPECT_TRUE(s.centreOnly);
    EXPECT_EQ(s.videoPosition, 0);
    EXPECT_EQ(s.screenFps, 60);
    EXPECT_FALSE(s.stretchToFill);
    EXPECT_TRUE(s.fullScreen);
    EXPECT_TRUE(s.centre_only_layout());
    // Both regionH264 and mustSync are on here, yet that is not enough for the synchronised mode.
    EXPECT_FALSE(s.synchronised()) << "the centre-only layout cannot stay in step";

    // The fields checked below expect values other than those above, such as 144 instead of 60 for
    // screenFps, so a constant in the mapping cannot satisfy both halves.
    const PresenterSettings defaults = presenter_settings_for(make_default_app_settings(7), false);
    EXPECT_FALSE(defaults.regionH264);
    EXPECT_FALSE(defaults.mustSync);
    EXPECT_EQ(defaults.videoPosition, 1);
    EXPECT_EQ(defaults.screenFps, 144);
    EXPECT_TRUE(defaults.stretchToFill);
    EXPECT_FALSE(defaults.fullScreen);
}

TEST(PresenterConfiguration, RegionH264WithMustSyncAtTheBottomIsTheSynchronisedMode) {
    AppSettings a = make_default_app_settings(7);
    // The video position keeps its default of 1, which is the bottom placement the test name
    // refers to.
    a.regionH264 = true;
    a.mustSync = true;
    EXPECT_TRUE(presenter_settings_for(a, false).synchronised());
    // mustSync stays on, which shows that it has no effect on the mode without regionH264.
    a.regionH264 = false;
    EXPECT_FALSE(presenter_settings_for(a, false).synchronised());
}

TEST(PresenterConfiguration, EveryOverlaySettingComesFromTheSettingsBlock) {
    // The overlays take their settings from the block alone, with no full-screen argument.
    const OverlaySettings s = overlay_settings_for(unusual_settings());
    EXPECT_TRUE(s.regionH264);
    EXPECT_EQ(s.videoPosition, 0);
    EXPECT_EQ(s.videoWidthPct, 41);
    EXPECT_EQ(s.videoHeightPct, 42);
    EXPECT_EQ(s.centreWidthPct, 43);
    EXPECT_EQ(s.centreHeightPct, 44);
    EXPECT_TRUE(s.centreOnly);
    EXPECT_EQ(s.jpegQuality, 61);
    EXPECT_EQ(s.outerQualityDrop, 12);
    EXPECT_EQ(s.videoMbps, 77);
    EXPECT_EQ(s.hudRefreshMs, 900);
    EXPECT_TRUE(s.compactMode);
    EXPECT_FALSE(s.debugMode);
    EXPECT_EQ(s.captureMode, 0);
    EXPECT_EQ(s.fullscreenCores, 11);
    EXPECT_EQ(s.cropCores, 3);
    EXPECT_EQ(s.chromaSampling, 444);
    EXPECT_EQ(s.screenFps, 60);
    // The array order is fixed: panel, full screen, alternative full screen, settings, exit. A
    // reader that indexes it depends on this order.
    EXPECT_EQ(s.panelHotkeys, (std::array<std::uint32_t, 5>{1, 2, 3, 4, 5}));
}

}  // namespace
