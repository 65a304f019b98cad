/*
 * Checks the form that stands between the stored settings and the settings window, without opening
 * a window. A refresh turns AppSettings into control states, the read methods turn control states
 * back into settings, and on_command handles a click and returns the effects the caller has to
 * carry out. The core-count tests also compare the form with the lines sent to the phone, because
 * a slider may show less than what is stored. What a refresh or a slider move leaves untouched is
 * tested as closely as what a read stores.
 */
#include "ui/settings/settings_form.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "ui/settings/capture_params.h"
#include "ui/settings/settings_ids.h"

namespace {

TEST(SettingsControls, EveryControlHasItsOwnId) {
    std::set<int> ids;
    // insert reports false in second for an id that is already in the set, which is how a
    // duplicate shows up.
    for (const SettingsControlEntry& s : settings_control_table()) EXPECT_TRUE(ids.insert(s.id).second) << s.id;
    // These two lookups also fail if the table is empty, a case the loop above would pass.
    EXPECT_TRUE(ids.count(sid::kApplyAll));
    EXPECT_TRUE(ids.count(sid::kBigCoreValue));
}

// current is the value that is kept when the text holds no number.
struct NumberCase {
    const char16_t* text;
    int current;
    int expected;
};

class ReadSettingsNumber : public ::testing::TestWithParam<NumberCase> {};

// Leading blanks and a plus sign are accepted and reading stops at the first character that is not
// a digit, so "  +90x" gives 90. A number outside 10 to 500 is moved to the nearer limit and not
// refused: 0 and -5 give 10, and a number too long for an int gives 500. Text without a number
// keeps the current 40.
TEST_P(ReadSettingsNumber, TakesTheTypedNumberOrKeepsTheCurrentOne) {
    EXPECT_EQ(read_settings_number(GetParam().text, GetParam().current, 10, 500), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Texts, ReadSettingsNumber,
                         ::testing::Values(NumberCase{u"80", 40, 80}, NumberCase{u"  +90x", 40, 90},
                                           NumberCase{u"", 40, 40}, NumberCase{u"abc", 40, 40},
                                           NumberCase{u"0", 40, 10}, NumberCase{u"-5", 40, 10},
                                           NumberCase{u"9999999999999999999999", 40, 500}, NumberCase{u"5", 40, 10}));

class SettingsFormTest : public ::testing::Test {
protected:
    AppSettings s = make_default_app_settings(7);
    SettingsForm form;
};

// Some controls do not show the stored number itself. The frame rate slider holds a place in a
// list, where 90 FPS is position 2, and a crop size of 333 is shown as 320. Hotkeys are stored as
// Windows key codes and shown by name, 113 as F2.
TEST_F(SettingsFormTest, RefreshShowsTheStoredValues) {
    s.hotkeySettings = 113;
    s.jpegQuality = 85;
    s.screenFps = 90;
    s.cropSize = 333;
    form.refresh(s, 8);
    EXPECT_EQ(form.text(sid::kHotkeySettings), u"F2");
    EXPECT_EQ(form.text(sid::kHotkeyFullscreen), u"Enter");
    EXPECT_EQ(form.pos(sid::kQuality), 85);
    EXPECT_EQ(form.text(sid::kQualityValue), u"Q85");
    EXPECT_EQ(form.pos(sid::kFps), 2);
    EXPECT_EQ(form.text(sid::kFpsValue), u"90 FPS");
    EXPECT_EQ(form.text(sid::kCropSizeValue), u"320 x 320");
    EXPECT_TRUE(form.checked(sid::kRes1080));
    EXPECT_FALSE(form.checked(sid::kRes900));
    EXPECT_TRUE(form.checked(sid::kCaptureFull));
    EXPECT_TRUE(form.checked(sid::kSamplingHigh));
    EXPECT_EQ(form.text(sid::kScreenStatus), u"采样：高质量（推荐默认，2K高刷更稳）");
    EXPECT_EQ(form.text(sid::kVideoMbps), u"40");
    EXPECT_EQ(form.text(sid::kHudRefreshValue), u"200 ms");
    EXPECT_EQ(form.text(sid::kVolumeValue), u"30%");
}

// The slider does not go below 4, so a stored 2 is shown as 4. Unlike a count above the phone's
// limit, it is replaced by the read even though nobody moved the slider.
TEST_F(SettingsFormTest, FullScreenCoresBelowFourShowAsFourAndApplyStoresFour) {
    s.fullscreenCores = 2;
    form.refresh(s, 8);
    EXPECT_EQ(form.pos(sid::kFullscreenCores), 4);
    EXPECT_EQ(form.state(sid::kFullscreenCores).rangeMax, 8);
    form.read_screen_controls(s, 8);
    EXPECT_EQ(s.fullscreenCores, 4);
}

// The upper end of the centre slider is the full-screen count that goes out minus two, here 6 - 2
// = 4. The stored 10 is more than its own full-screen count of 6 allows on any phone, so the read
// replaces it by 4.
TEST_F(SettingsFormTest, CentreCoresAreRangedByTheFullScreenCoresAndStoredOnlyByARead) {
    s.fullscreenCores = 6;
    s.centreCores = 10;
    form.refresh(s, 8);
    EXPECT_EQ(form.state(sid::kCentreCores).rangeMax, 4);
    EXPECT_EQ(form.pos(sid::kCentreCores), 4);
    EXPECT_EQ(s.centreCores, 10) << "a refresh stores nothing";
    EXPECT_EQ(form.text(sid::kCentreCoresValue), u"4核");
    form.read_roi_controls(s);
    EXPECT_EQ(s.centreCores, 4);
}

// 10 full-screen cores stored on a phone that takes 6: the centre slider follows the 6 that go
// out, and an untouched slider leaves the stored 8 for a phone that takes more.
TEST_F(SettingsFormTest, CentreCoresFollowTheFullScreenCoresThatGoOutAndKeepTheStoredCount) {
    s.fullscreenCores = 10;
    s.centreCores = 8;
    form.refresh(s, 6);
    // The phone takes 6 of the 10 cores, which leaves 6 - 2 = 4 for the centre. The stored 8 still
    // fits the stored 10, so it is kept, and the refresh for 12 cores shows it again.
    EXPECT_EQ(form.state(sid::kCentreCores).rangeMax, 4);
    EXPECT_EQ(form.pos(sid::kCentreCores), 4);
    EXPECT_EQ(form.text(sid::kCentreCoresValue), u"4核");
    form.read_screen_controls(s, 6);
    form.read_roi_controls(s);
    EXPECT_EQ(s.fullscreenCores, 10);
    EXPECT_EQ(s.centreCores, 8);
    form.refresh(s, 12);
    EXPECT_EQ(form.state(sid::kCentreCores).rangeMax, 8);
    EXPECT_EQ(form.pos(sid::kCentreCores), 8);
    // A count the user picks below the bound is stored.
    form.refresh(s, 6);
    form.set_pos(sid::kCentreCores, 3);
    form.read_roi_controls(s);
    EXPECT_EQ(s.centreCores, 3);
}

// 2 full-screen cores stored on an 8-core phone go out as 4: the centre slider reaches 2, and a
// read of the region controls alone (the ROI strategy's apply) keeps the stored 2.
TEST_F(SettingsFormTest, ASmallFullScreenCountDoesNotLowerTheCentreCoresBelowWhatGoesOut) {
    s.fullscreenCores = 2;
    s.centreCores = 2;
    form.refresh(s, 8);
    // The bound comes from the 4 that go out and not from the stored 2, which would leave nothing
    // for the centre.
    EXPECT_EQ(form.state(sid::kCentreCores).rangeMax, 2);
    EXPECT_EQ(form.pos(sid::kCentreCores), 2);
    form.read_roi_controls(s);
    EXPECT_EQ(s.centreCores, 2);
    EXPECT_EQ(s.fullscreenCores, 2);
}

// Every stored pair of core counts, on phones of every size, with and without the centre alone:
// the centre line carries what the stored counts gave before it was sent, a second send carries
// the same, and an apply of the untouched settings window changes neither line.
TEST(CentreCoresEverywhere, TheSyncAndTheUntouchedSettingsWindowSendTheSameCores) {
    // The ranges go past the usable values on purpose: -1 and 0 stand in for broken stored counts,
    // and the counts run above what the smaller phones take.
    for (const bool centreOnly : {false, true})
        for (int phone = 0; phone <= 26; ++phone)
            for (int32_t full = -1; full <= 26; ++full)
                for (int32_t centre = -1; centre <= 26; ++centre) {
                    AppSettings s = make_default_app_settings(7);
                    s.fullscreenCores = full;
                    s.centreCores = centre;
                    s.centeronly = centreOnly;
                    const int cores = max_encoder_cores(phone);
                    // Names the failing combination. ASSERT ends the test at the first mismatch,
                    // so a broken rule does not print thousands of failures.
                    const std::string trace =
                        testing::PrintToString(std::vector<int>{centreOnly ? 1 : 0, phone, full,
                                                                centre});  // centre only, phone, full screen, centre
                    // Taken before the two lines are built, so that the check after them shows
                    // that building a line does not change the count that goes out.
                    const int32_t before = sent_centre_cores(s, cores);
                    const std::string apply = make_apply_line(s, cores);
                    const std::string roi = make_roi_line(s, cores);
                    ASSERT_EQ(sent_centre_cores(s, cores), before) << trace;
                    ASSERT_EQ(s.fullscreenCores, full) << trace;
                    // The second send works on a copy, which leaves s as the reference for the
                    // comparison with the form below.
                    AppSettings again = s;
                    ASSERT_EQ(make_apply_line(again, cores), apply) << trace;
                    ASSERT_EQ(make_roi_line(again, cores), roi) << trace;
                    ASSERT_EQ(again.centreCores, s.centreCores) << trace;

                    // A new form for each combination keeps slider positions of the previous one
                    // from leaking in.
                    SettingsForm form;
                    AppSettings shown = s;
                    form.refresh(shown, cores);
                    ASSERT_EQ(form.state(sid::kCentreCores).rangeMax, sent_centre_cores_limit(s, cores)) << trace;
                    ASSERT_EQ(form.pos(sid::kCentreCores), before) << trace;
                    // This is a full apply with no control touched. Both lines must come out as
                    // before, although the sliders may show lower counts than the stored ones.
                    form.read_screen_controls(shown, cores);
                    form.read_roi_controls(shown);
                    ASSERT_EQ(make_apply_line(shown, cores), apply) << trace;
                    ASSERT_EQ(make_roi_line(shown, cores), roi) << trace;
                }
}

// A slider that stands at the phone's limit while the stored count is higher counts as untouched,
// so 8 survives a limit of 7. Without this rule, applying on a smaller phone would lose the count
// for a larger one. A position below the limit is a real choice and is stored.
TEST_F(SettingsFormTest, AFullScreenCountAboveThePhonesLimitSurvivesAReadOfTheUntouchedSlider) {
    s.fullscreenCores = 8;
    form.refresh(s, 7);
    EXPECT_EQ(form.pos(sid::kFullscreenCores), 7);
    form.read_screen_controls(s, 7);
    EXPECT_EQ(s.fullscreenCores, 8);
    form.set_pos(sid::kFullscreenCores, 6);
    form.read_screen_controls(s, 7);
    EXPECT_EQ(s.fullscreenCores, 6);
}

TEST_F(SettingsFormTest, MovingASliderChangesNothingStoredUntilARead) {
    form.refresh(s, 8);
    form.set_pos(sid::kQuality, 70);
    // The value texts are taken from the slider positions, not from the settings, so the text
    // shows Q70 while 100 is still stored.
    form.refresh_screen_value_texts(s);
    EXPECT_EQ(form.text(sid::kQualityValue), u"Q70");
    EXPECT_EQ(s.jpegQuality, 100);
    form.refresh(s, 8);  // reopening writes the stored value again
    EXPECT_EQ(form.pos(sid::kQuality), 100);
}

// The region type is stored by the click itself, without a later apply. The effects tell the
// caller to drop the centre picture and to work out the must-sync state again, but no line is
// sent.
TEST_F(SettingsFormTest, SwitchingToJpegHidesTheVideoColumnAndAsksToDropTheCentrePicture) {
    s.regionH264 = true;
    form.refresh(s, 8);
    EXPECT_TRUE(form.state(sid::kApplyVideo).visible);
    // The radio button is set before on_command runs, so the form already holds the new choice
    // when it handles the click.
    form.check_radio(sid::kRegionJpeg);
    const SettingsCommandEffect e = form.on_command(sid::kRegionJpeg, s);
    EXPECT_FALSE(s.regionH264);
    EXPECT_TRUE(e.clearRoiFrame);
    EXPECT_TRUE(e.mustSyncChanged);
    EXPECT_EQ(e.action, SettingsCommandEffect::Action::None) << "nothing is sent";
    for (int id : {sid::kVideoMbps, sid::kApplyVideo, sid::kVideoStatus, sid::kPosBottom})
        EXPECT_FALSE(form.state(id).visible) << id;
    // The centre cores are not part of the video column and stay in view for a JPEG region.
    EXPECT_TRUE(form.state(sid::kCentreCores).visible);
}

TEST_F(SettingsFormTest, CompactModeShowsOnlyTheLeftColumnAndTurningItOffRestoresTheRules) {
    form.refresh(s, 8);
    form.set_checked(sid::kCompact, true);
    const SettingsCommandEffect on = form.on_command(sid::kCompact, s);
    EXPECT_TRUE(on.redraw);
    EXPECT_EQ(form.window_size(), kSettingsCompactSize);
    for (const SettingsControlEntry& entry : settings_control_table()) {
        // The cut is made by the left edge of a control, so a control added to the table at or
        // right of the cut is hidden without further code.
        if (entry.x >= kSettingsCompactCutX) {
            EXPECT_FALSE(form.state(entry.id).visible) << entry.id;
        }
    }
    EXPECT_TRUE(form.state(sid::kApplyScreen).visible);
    form.set_checked(sid::kCompact, false);
    // Turning compact mode off must not simply show everything: the rules for the region type
    // apply again, which the checks below tell apart.
    form.on_command(sid::kCompact, s);
    EXPECT_EQ(form.window_size(), kSettingsFullSize);
    EXPECT_TRUE(form.state(sid::kApplyRoi).visible);
    EXPECT_FALSE(form.state(sid::kApplyVideo).visible) << "JPEG region keeps the video column hidden";
    EXPECT_TRUE(form.state(sid::kFirstUnnamed + 0).visible);
}

// Three settings decide the column together. Centre-only hides the must-sync switch and the outer
// scale, since no outer picture is left to pair with or to scale, and asks for the pairing queues
// to be emptied. The bottom position then swaps the width slider for the centre height and renames
// the height label.
TEST_F(SettingsFormTest, RegionColumnVisibilityFollowsTypePositionAndCentreOnly) {
    s.regionH264 = true;
    s.videoPosition = 0;
    s.centeronly = false;
    form.refresh(s, 8);
    EXPECT_TRUE(form.state(sid::kVideoWidth).visible);
    EXPECT_TRUE(form.state(sid::kMustSync).visible);
    EXPECT_FALSE(form.state(sid::kCentreHeight).visible);
    EXPECT_EQ(form.text(sid::kVideoHeightLabel), u"视频流高度");
    EXPECT_EQ(form.text(sid::kRoiStatus), u"ROI：中心H.264 63%x20% 异步；外围JPEG Q-50 缩放75%");
    form.set_checked(sid::kCentreOnly, true);
    const SettingsCommandEffect e = form.on_command(sid::kCentreOnly, s);
    EXPECT_TRUE(e.clearPairingQueues);
    EXPECT_FALSE(form.state(sid::kMustSync).visible);
    EXPECT_FALSE(form.state(sid::kOuterScale).visible);
    form.check_radio(sid::kPosBottom);
    form.on_command(sid::kPosBottom, s);
    EXPECT_EQ(s.videoPosition, 1);
    EXPECT_FALSE(form.state(sid::kVideoWidth).visible);
    EXPECT_TRUE(form.state(sid::kCentreHeight).visible);
    EXPECT_EQ(form.text(sid::kVideoHeightLabel), u"视频流底部高度");
}

TEST_F(SettingsFormTest, IframeModeTwoChecksNeitherRadioAndTheNextReadStoresOne) {
    s.regionH264 = true;
    s.iframeMode = 2;
    form.refresh(s, 8);
    EXPECT_FALSE(form.checked(sid::kIframeLow));
    EXPECT_FALSE(form.checked(sid::kIframeHigh));
    // With neither radio button checked the read falls back to 1, so the 2 is lost at the first
    // read and the preset line ends in 1.
    form.read_video_fields(s);
    EXPECT_EQ(s.iframeMode, 1);
    EXPECT_EQ(make_video_preset_line(s), "ZDVIDPRESET 2 40 144 1\n");
}

TEST_F(SettingsFormTest, ReadBackTakesRadiosChecksAndSliders) {
    form.refresh(s, 8);
    form.check_radio(sid::kCaptureCrop);
    form.check_radio(sid::kRes3k);
    form.check_radio(sid::kSamplingExtreme);
    form.set_checked(sid::kKeepFrameRate, false);
    form.set_checked(sid::kStretch, false);
    // 777 lies between two steps of the crop slider and is stored as 760.
    form.set_pos(sid::kCropSize, 777);
    // Position 9 is again a place in the list of frame rates and is stored as 165 FPS.
    form.set_pos(sid::kFps, 9);
    form.read_screen_controls(s, 8);
    EXPECT_EQ(s.captureMode, 0);
    EXPECT_EQ(s.resolutionPreset, 4);
    EXPECT_EQ(s.chromaSampling, 444);
    EXPECT_FALSE(s.keepFrameRate);
    EXPECT_FALSE(s.stretchframe);
    EXPECT_EQ(s.cropSize, 760);
    EXPECT_EQ(s.screenFps, 165);

    form.check_radio(sid::kRegionH264);
    form.check_radio(sid::kPosCentre);
    form.set_checked(sid::kMustSync, true);
    form.set_pos(sid::kVideoWidth, 55);
    form.read_roi_controls(s);
    EXPECT_TRUE(s.regionH264);
    EXPECT_EQ(s.videoPosition, 0);
    EXPECT_TRUE(s.mustSync);
    EXPECT_EQ(s.videoWidthPct, 55);
    // must_sync_active depends on more than the switch: the region is H.264 and the position is
    // the centre here as well.
    EXPECT_TRUE(must_sync_active(s));
}

// The read is all or nothing. The hotkey fields are checked before a value is stored, so one empty
// field also holds back the volume of 80.
TEST_F(SettingsFormTest, ApplyAllRefusesAFieldWithoutAKeyAndStoresNothing) {
    s.hotkeyHud = 17;  // Ctrl: no display name
    form.refresh(s, 8);
    EXPECT_EQ(form.text(sid::kHotkeyHud), u"");
    form.set_pos(sid::kVolume, 80);
    const AppSettings before = s;
    EXPECT_FALSE(form.read_apply_all(s));
    EXPECT_EQ(s, before);
    form.set_text(sid::kHotkeyHud, u"F7");
    EXPECT_TRUE(form.read_apply_all(s));
    // F1 is key code 112, so F7 is 118.
    EXPECT_EQ(s.hotkeyHud, 118u);
    EXPECT_EQ(s.volume, 80);
}

// Covers the ends of the allowed ranges, such as F1 and F24, A and Z, 0 and 9, and the single keys
// between them. A key goes out as its name and is read back from it, so a name that does not turn
// back into its code fails here.
TEST_F(SettingsFormTest, CapturedKeysApplyUnchangedForEveryAllowedKey) {
    for (unsigned key : {112u, 135u, 13u, 27u, 32u, 9u, 8u, 46u, 37u, 39u, 38u, 40u, 65u, 90u, 48u, 57u}) {
        s.hotkeyExit = key;
        form.refresh(s, 8);
        AppSettings out = s;
        ASSERT_TRUE(form.read_apply_all(out)) << key;
        EXPECT_EQ(out.hotkeyExit, key);
    }
}

TEST_F(SettingsFormTest, CommandsOfTheButtonsAskForTheirActions) {
    using A = SettingsCommandEffect::Action;
    EXPECT_EQ(form.on_command(sid::kApplyScreen, s).action, A::ApplyScreen);
    EXPECT_EQ(form.on_command(sid::kApplyVideo, s).action, A::ApplyVideo);
    EXPECT_EQ(form.on_command(sid::kApplyRoi, s).action, A::ApplyRoi);
    EXPECT_EQ(form.on_command(sid::kApplyAll, s).action, A::ApplyAll);
    EXPECT_EQ(form.on_command(sid::kRestoreDefaults, s).action, A::RestoreDefaults);
    EXPECT_EQ(form.on_command(sid::kClose, s).action, A::Hide);
    EXPECT_EQ(form.on_command(sid::kWifiConnect, s).action, A::ConnectWifi);
    EXPECT_EQ(form.on_command(sid::kUsbToWifi, s).action, A::UsbToWifi);
    EXPECT_EQ(form.on_command(sid::kWiredWireless, s).action, A::ToggleWiredWireless);
    // An id the form does not know is reported as not handled.
    EXPECT_FALSE(form.on_command(4242, s).handled);
}

// on_command stores the sampling, so no read of the screen controls is needed here.
TEST_F(SettingsFormTest, SamplingIsStoredAtOnce) {
    form.refresh(s, 8);
    form.check_radio(sid::kSamplingExtreme);
    form.on_command(sid::kSamplingExtreme, s);
    EXPECT_EQ(s.chromaSampling, 444);
    EXPECT_EQ(form.text(sid::kScreenStatus), u"采样：极限保真（测试用，码率/编码/解码压力更高）");
}

// Checking a button clears the others of its own group: the capture mode stays while the
// resolution changes.
TEST_F(SettingsFormTest, RadioGroupsAreIndependent) {
    form.check_radio(sid::kRes2k);
    form.check_radio(sid::kCaptureCrop);
    EXPECT_TRUE(form.checked(sid::kRes2k));
    form.check_radio(sid::kResMax);
    EXPECT_FALSE(form.checked(sid::kRes2k));
    EXPECT_TRUE(form.checked(sid::kCaptureCrop));
}

}  // namespace
