/*
 * Runs the settings window's controller against a fake window, a fake program and a send function
 * that collects the bytes in a string. A test changes the fake controls as a user would and then
 * calls the controller, which pulls the controls into its form, updates the settings, pushes the
 * form back and sends lines through the parameter channel. The same AppSettings object is shared
 * by the fixture, the controller and the fake program, so a test sees at once what was stored.
 * Time comes from a variable that the tests move by hand.
 */
#include "ui/settings/settings_window_controller.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

#include "ui/settings/capture_params.h"
#include "ui/settings/settings_ids.h"

namespace {

// Just a number to mark the control connection as present; the send function of the fixture
// ignores the handle.
constexpr SocketHandle kControl = 21;

// The window as a user sees it: `controls` holds what the controls show; a test changes them
// as a user would and the controller reads them on pull.
struct FakeView : SettingsWindowView {
    bool created = false;
    bool shown = false;
    int creations = 0;
    std::map<int, SettingsControlState> controls;
    SettingsWindowSize size{};
    int focus = 0;
    std::set<int> timers;
    std::set<unsigned> keysDown;
    struct Box {
        std::u16string caption, text;
        bool warning;
    };
    std::vector<Box> boxes;

    bool exists() override { return created; }
    // Creating the window also shows it and fills the controls, but the size is recorded only by
    // push.
    bool create(const SettingsForm& form) override {
        created = shown = true;
        ++creations;
        controls = form.states();
        return true;
    }
    bool visible() override { return created && shown; }
    // Without a window this does nothing, as does pull, so controls a test reads come from a
    // window that was created.
    void push(const SettingsForm& form) override {
        if (!created) return;
        controls = form.states();
        size = form.window_size();
    }
    // Copies back what a user can change: text, check mark and slider position. Visibility and
    // slider range are left out because the form decides them. Values are copied one by one and no
    // radio group is cleared here.
    void pull(SettingsForm& form) override {
        if (!created) return;
        for (const auto& [id, st] : controls) {
            form.set_text(id, st.text);
            form.set_checked(id, st.checked);
            form.state(id).pos = st.pos;
        }
    }
    void show_and_activate() override { shown = true; }
    void hide() override { shown = false; }
    void focus_control(int id) override { focus = id; }
    int focused_control() override { return focus; }
    void start_timer(int id, int) override { timers.insert(id); }
    void kill_timer(int id) override { timers.erase(id); }
    void message_box(const std::u16string& caption, const std::u16string& text, bool warning) override {
        boxes.push_back({caption, text, warning});
    }
    bool key_down(unsigned vk) override { return keysDown.count(vk) != 0; }

    // A click on a radio button checks it and clears the rest of its group, as Windows does.
    void click_radio(int id, std::initializer_list<int> group) {
        // The whole group has to be passed in: a button left out would stay checked, and the form
        // would then see two choices.
        for (int g : group) controls[g].checked = g == id;
    }
};

struct FakeApp : SettingsAppHost {
    int splitCount = 7;
    std::u16string wifi = u"192.168.1.23:5555";
    bool mustSync = false;
    int roiClears = 0, queueClears = 0, dirty = 0;
    bool stretch = true;
    int volume = -1;
    int default_split_count() override { return splitCount; }
    std::u16string wifi_address() override { return wifi; }
    void set_must_sync_active(bool a) override { mustSync = a; }
    void clear_roi_frame() override { ++roiClears; }
    void clear_pairing_queues() override { ++queueClears; }
    void set_stretch_to_fill(bool s) override { stretch = s; }
    void set_audio_volume(int32_t v) override { volume = v; }
    void mark_dirty() override { ++dirty; }
    // What the settings held each time the program was told they changed.
    std::vector<AppSettings> changes;
    // Must point at the settings before the controller reports a change; the fixture's constructor
    // sets it.
    const AppSettings* live = nullptr;
    // Stores a copy made at the moment of the call. Were the program told before the new value was
    // in place, the copy would show the old one.
    void settings_changed() override { changes.push_back(*live); }
};

class SettingsWindowControllerTest : public ::testing::Test {
protected:
    SettingsWindowControllerTest() {
        app.live = &settings;
        SettingsAdbActions adb;
        adb.connectWifi = [this](bool usb) {
            adbCalls.push_back(usb ? "connect_wifi(usb)" : "connect_wifi");
            return true;
        };
        adb.toggleWiredWireless = [this] { adbCalls.push_back("toggle_wired_wireless"); };
        adb.autoDetectWifiIp = [this](bool forced) {
            adbCalls.push_back(forced ? "auto_detect(forced)" : "auto_detect");
            // Reports that no address was found, so the tests go on with the address of the fake
            // program.
            return false;
        };
        adb.fillWifiIpFields = [this](const std::u16string& a) {
            adbCalls.push_back("fill_wifi_ip_fields");
            filledAddress = a;
        };
        adb.updateWiredWirelessCaption = [this] { adbCalls.push_back("update_caption"); };
        ctl.set_adb_actions(std::move(adb));
    }

    void connect() {
        // The socket is shared state guarded by this mutex, so it is set under the lock even in a
        // test.
        std::lock_guard<std::mutex> lock(shared.socketMutex);
        shared.controlSocket = kControl;
    }
    // Returns the complete lines sent so far, without their line ends. Bytes after the last line
    // end are left out, so a line that was not finished is missing from the result.
    std::vector<std::string> lines() {
        std::vector<std::string> out;
        std::size_t start = 0;
        for (std::size_t i = 0; i < sent.size(); ++i) {
            if (sent[i] == '\n') {
                out.push_back(sent.substr(start, i - start));
                start = i + 1;
            }
        }
        return out;
    }

    // Nanoseconds, starting at 50 seconds.
    std::int64_t now = 50'000'000'000;
    AppSettings settings = make_default_app_settings(7);
    SharedViewState shared;
    std::string sent;
    CaptureParamChannel channel{shared,
                                [this](SocketHandle, const char* d, std::size_t n) -> std::int64_t {
                                    // Takes all bytes and reports them as sent, so partial sends
                                    // do not occur in these tests.
                                    sent.append(d, n);
                                    return static_cast<std::int64_t>(n);
                                },
                                [](SocketHandle) {}};
    FakeView view;
    FakeApp app;
    // Declared after the settings, the view, the program and the channel it refers to, so they are
    // built before it and outlive it.
    SettingsWindowController ctl{settings, view, app, channel, [this] { return now; }};
    std::vector<std::string> adbCalls;
    std::u16string filledAddress;
};

// Closing hides the window and keeps it, so the second open must not create another one. It does
// have to start the poll timer again, because hiding stopped it.
TEST_F(SettingsWindowControllerTest, OpeningBuildsTheWindowOnceThenOnlyShowsItAgain) {
    ctl.open();
    EXPECT_EQ(view.creations, 1);
    EXPECT_EQ(view.focus, sid::kHotkeyHud);
    EXPECT_TRUE(view.timers.count(kHotkeyPollTimerId));
    EXPECT_EQ(view.controls[sid::kHotkeySettings].text, u"F2");
    EXPECT_EQ(view.size, kSettingsFullSize);
    ctl.on_command(sid::kClose);
    EXPECT_FALSE(view.shown);
    EXPECT_FALSE(view.timers.count(kHotkeyPollTimerId)) << "the poll stops while hidden";
    ctl.open();
    EXPECT_EQ(view.creations, 1);
    EXPECT_TRUE(view.shown);
    EXPECT_TRUE(view.timers.count(kHotkeyPollTimerId));
}

TEST_F(SettingsWindowControllerTest, OpeningFillsTheWifiFieldsAndDetectsTheAddressUnforced) {
    ctl.open();
    EXPECT_EQ(filledAddress, u"192.168.1.23:5555");
    // The order is part of the check: the known address fills the fields before the detection
    // starts.
    EXPECT_EQ(adbCalls, (std::vector<std::string>{"fill_wifi_ip_fields", "update_caption", "auto_detect"}));
}

TEST_F(SettingsWindowControllerTest, TheAdbButtonsCallTheSwitch) {
    ctl.open();
    // Opening has already made three calls, which would otherwise be mixed with those of the
    // buttons.
    adbCalls.clear();
    ctl.on_command(sid::kWifiConnect);
    ctl.on_command(sid::kUsbToWifi);
    ctl.on_command(sid::kWiredWireless);
    EXPECT_EQ(adbCalls, (std::vector<std::string>{"connect_wifi", "connect_wifi(usb)", "toggle_wired_wireless"}));
}

TEST_F(SettingsWindowControllerTest, TheSwitchWritesItsTextsThroughTheItemSetters) {
    EXPECT_EQ(ctl.item_text(sid::kAdbStatus, 127), u"") << "no window yet";
    // Setting a text before the window exists must be harmless.
    ctl.set_item_text(sid::kAdbStatus, u"WiFi：已连接");
    ctl.open();
    ctl.set_item_text(sid::kAdbStatus, u"WiFi：已连接 192.168.1.23:5555，已切到无线");
    ctl.set_item_number(sid::kWifiOctet2, 168);
    EXPECT_EQ(view.controls[sid::kAdbStatus].text, u"WiFi：已连接 192.168.1.23:5555，已切到无线");
    view.controls[sid::kWifiOctet3].text = u"7";
    // The text is read from the window and not from an older copy in the form, so what the user
    // typed is found. The number set in the other field survives this read.
    EXPECT_EQ(ctl.item_text(sid::kWifiOctet3, 127), u"7");
    EXPECT_EQ(ctl.item_text(sid::kWifiOctet2, 127), u"168");
}

TEST_F(SettingsWindowControllerTest, ApplyScreenReadsTheControlsAndSendsTheLines) {
    connect();
    ctl.open();
    view.controls[sid::kQuality].pos = 80;
    view.click_radio(sid::kRes900, {sid::kRes900, sid::kRes1080, sid::kRes2k, sid::kRes3k, sid::kResMax});
    view.controls[sid::kStretch].checked = false;
    ctl.on_command(sid::kApplyScreen);
    // Asserted first because the next line indexes the result.
    ASSERT_EQ(lines().size(), 3u);
    // Against the line for the defaults, "1 2 640 100 1 144 7 2 420", two numbers differ: 900
    // lines of resolution turn the 2 into a 1, and the slider turns the quality of 100 into 80.
    EXPECT_EQ(lines()[0], "ZDAPPLY 1 1 640 80 1 144 7 2 420");
    EXPECT_EQ(settings.jpegQuality, 80);
    EXPECT_FALSE(app.stretch) << "ticking off 拉伸填满 and applying switches the picture mode";
    EXPECT_EQ(view.controls[sid::kScreenStatus].text,
              u"画面参数：1600x900 | Q80 | 144FPS | 全屏7核心/裁剪2核心 | 已发送");
    EXPECT_TRUE(view.boxes.empty());
}

// A missing connection is shown as plain information, not as a warning. The parameters are not
// lost: the first automatic sync after connecting sends all three lines and updates the status
// text.
TEST_F(SettingsWindowControllerTest, ApplyScreenWithoutConnectionShowsTheInformationBox) {
    ctl.open();
    ctl.on_command(sid::kApplyScreen);
    ASSERT_EQ(view.boxes.size(), 1u);
    EXPECT_EQ(view.boxes[0].caption, u"Zandrel投屏设置");
    EXPECT_FALSE(view.boxes[0].warning);
    connect();
    ctl.auto_sync_screen_params();
    EXPECT_EQ(lines().size(), 3u);
    EXPECT_EQ(view.controls[sid::kScreenStatus].text, kScreenParamsAutoSynced);
}

TEST_F(SettingsWindowControllerTest, AMovedSliderThatIsNotAppliedStoresNothing) {
    ctl.open();
    view.controls[sid::kQuality].pos = 65;
    // Scrolling refreshes the text next to the slider and leaves the settings alone, which is why
    // closing and opening again brings back 100.
    ctl.on_hscroll();
    EXPECT_EQ(view.controls[sid::kQualityValue].text, u"Q65");
    ctl.on_command(sid::kClose);
    EXPECT_EQ(settings.jpegQuality, 100);
    ctl.open();
    EXPECT_EQ(view.controls[sid::kQuality].pos, 100);
}

TEST_F(SettingsWindowControllerTest, SwitchingToJpegDropsTheCentrePictureWithoutSending) {
    // Set before opening, so that the window starts with the H.264 button checked and the click is
    // a real change.
    settings.regionH264 = true;
    connect();
    ctl.open();
    view.click_radio(sid::kRegionJpeg, {sid::kRegionH264, sid::kRegionJpeg});
    ctl.on_command(sid::kRegionJpeg);
    EXPECT_FALSE(settings.regionH264);
    EXPECT_EQ(app.roiClears, 1);
    // The connection is up, so an empty string shows that the click itself sends nothing.
    EXPECT_TRUE(sent.empty());
    EXPECT_FALSE(view.controls[sid::kApplyVideo].visible);
}

// The must-sync state the program works with is separate from the stored switch. Both have to go
// off, and pictures still waiting for a partner are dropped.
TEST_F(SettingsWindowControllerTest, ClearingMustSyncEmptiesThePairingQueues) {
    settings.regionH264 = true;
    settings.videoPosition = 0;
    settings.mustSync = true;
    ctl.open();
    view.controls[sid::kMustSync].checked = false;
    ctl.on_command(sid::kMustSync);
    EXPECT_FALSE(settings.mustSync);
    EXPECT_FALSE(app.mustSync);
    EXPECT_EQ(app.queueClears, 1);
}

// Whatever the window stores reaches the rest of the program: every way a setting is stored tells
// the program afterwards, with the new value already in place.
TEST_F(SettingsWindowControllerTest, EveryStoredChangeIsHandedOnWithTheNewValue) {
    ctl.open();
    view.click_radio(sid::kRegionH264, {sid::kRegionH264, sid::kRegionJpeg});
    ctl.on_command(sid::kRegionH264);
    // Asserted because back() on an empty vector is undefined.
    ASSERT_FALSE(app.changes.empty());
    EXPECT_TRUE(app.changes.back().regionH264) << "a radio button";

    view.controls[sid::kMustSync].checked = true;
    ctl.on_command(sid::kMustSync);
    EXPECT_TRUE(app.changes.back().mustSync) << "a switch";

    view.click_radio(sid::kPosCentre, {sid::kPosCentre, sid::kPosBottom});
    ctl.on_command(sid::kPosCentre);
    EXPECT_EQ(app.changes.back().videoPosition, 0);

    // Cleared before each of the next steps, so that an earlier report cannot satisfy the check.
    app.changes.clear();
    view.controls[sid::kStretch].checked = false;
    ctl.on_command(sid::kApplyScreen);
    ASSERT_FALSE(app.changes.empty());
    EXPECT_FALSE(app.changes.back().stretchframe) << "the screen parameters' apply";

    app.changes.clear();
    view.controls[sid::kHudRefresh].pos = 700;
    // There is no connection in this test: apply_all still stores the values and reports success.
    EXPECT_TRUE(ctl.apply_all());
    ASSERT_FALSE(app.changes.empty());
    EXPECT_EQ(app.changes.back().hudRefreshMs, 700) << "apply all";

    app.changes.clear();
    ctl.on_command(sid::kRestoreDefaults);
    ASSERT_FALSE(app.changes.empty());
    EXPECT_FALSE(app.changes.back().regionH264) << "restore defaults";
    EXPECT_EQ(app.changes.back().hudRefreshMs, 200);
}

// Compact mode is stored by the click and marks the program as dirty, and both directions take
// effect without an apply.
TEST_F(SettingsWindowControllerTest, CompactModeResizesTheWindowAtOnce) {
    ctl.open();
    view.controls[sid::kCompact].checked = true;
    ctl.on_command(sid::kCompact);
    EXPECT_TRUE(settings.compactMode);
    EXPECT_EQ(view.size, kSettingsCompactSize);
    EXPECT_GE(app.dirty, 1);
    view.controls[sid::kCompact].checked = false;
    ctl.on_command(sid::kCompact);
    EXPECT_EQ(view.size, kSettingsFullSize);
}

TEST_F(SettingsWindowControllerTest, ApplyAllStoresHotkeysVolumeAndSendsEverything) {
    connect();
    settings.regionH264 = true;
    ctl.open();
    view.controls[sid::kHotkeyExit].text = u"F10";
    view.controls[sid::kVolume].pos = 55;
    EXPECT_TRUE(ctl.apply_all());
    // F10 is key code 121, nine after F1 at 112.
    EXPECT_EQ(settings.hotkeyExit, 121u);
    EXPECT_EQ(settings.volume, 55);
    EXPECT_EQ(app.volume, 55);
    const auto l = lines();
    ASSERT_EQ(l.size(), 6u);  // apply + roi x2, video preset, roi x2
    EXPECT_EQ(l[0].rfind("ZDAPPLY ", 0), 0u);
    EXPECT_EQ(l[3].rfind("ZDVIDPRESET ", 0), 0u);
    EXPECT_EQ(l[5].rfind("ZDROI ", 0), 0u);
    EXPECT_TRUE(view.boxes.empty()) << "apply all shows no connection boxes";
}

// The hotkeys are checked before anything else happens, so a bad one stops the volume and, in
// spite of the connection, the sending too.
TEST_F(SettingsWindowControllerTest, ApplyAllRefusesAnInvalidHotkeyWithAWarningAndStoresNothing) {
    settings.hotkeyHud = 17;  // loaded from a slot: no display name
    connect();
    ctl.open();
    view.controls[sid::kVolume].pos = 90;
    // Copied after opening, so the comparison covers apply_all alone.
    const AppSettings before = settings;
    EXPECT_FALSE(ctl.apply_all());
    ASSERT_EQ(view.boxes.size(), 1u);
    EXPECT_TRUE(view.boxes[0].warning);
    EXPECT_EQ(view.boxes[0].text, kInvalidHotkeyWarning);
    EXPECT_EQ(settings, before);
    EXPECT_TRUE(sent.empty());
}

// The stretch choice is the exception: it stays off while quality and volume go back to their
// defaults. The restored volume must also reach the audio side, and the sliders must show the new
// values.
TEST_F(SettingsWindowControllerTest, RestoreDefaultsSendsTheThreeLinesAndKeepsStretch) {
    connect();
    settings.stretchframe = false;
    settings.jpegQuality = 70;
    settings.volume = 80;
    ctl.open();
    ctl.on_command(sid::kRestoreDefaults);
    EXPECT_EQ(settings.jpegQuality, 100);
    EXPECT_FALSE(settings.stretchframe);
    EXPECT_EQ(app.volume, 30);
    EXPECT_EQ(view.controls[sid::kQuality].pos, 100);
    const auto l = lines();
    ASSERT_GE(l.size(), 5u);
    EXPECT_EQ(l[0], "ZDAPPLY 1 2 640 100 1 144 7 2 420");
    EXPECT_EQ(l[1], "ZDROI jpeg 50 75 63 20 bottom 50 30 4 0 120");
}

// A key that is already down when the polling starts must not be taken, or the key that opened the
// window would land in the first field. The field keeps its F3 until one poll has seen no key
// down; after that F9, code 120, is accepted.
TEST_F(SettingsWindowControllerTest, ThePollWritesAKeyIntoTheFieldAfterARelease) {
    ctl.open();
    view.keysDown = {113};  // F2 of the settings hotkey still held
    ctl.on_timer(kHotkeyPollTimerId);
    ctl.on_timer(kHotkeyPollTimerId);
    EXPECT_EQ(view.controls[sid::kHotkeyHud].text, u"F3");
    view.keysDown.clear();
    ctl.on_timer(kHotkeyPollTimerId);
    view.keysDown = {120};
    ctl.on_timer(kHotkeyPollTimerId);
    EXPECT_EQ(view.controls[sid::kHotkeyHud].text, u"F9") << "the focused field takes the key";
}

TEST_F(SettingsWindowControllerTest, AKeyDownInAFieldIsSwallowedOnlyForAllowedKeys) {
    ctl.open();
    // Ctrl is not an allowed hotkey, so the key is not swallowed and the field keeps its text.
    EXPECT_FALSE(ctl.on_field_key(sid::kHotkeyExit, 17));
    // For letters the Windows key code is the same as the capital letter's character code. The
    // accepted key also moves the focus to its field.
    EXPECT_TRUE(ctl.on_field_key(sid::kHotkeyExit, 'K'));
    EXPECT_EQ(view.controls[sid::kHotkeyExit].text, u"K");
    EXPECT_EQ(view.focus, sid::kHotkeyExit);
}

TEST_F(SettingsWindowControllerTest, AReportedCoreLimitLowersTheSentFullScreenCoresAndResends) {
    settings.fullscreenCores = 10;
    connect();
    ctl.open();
    ctl.on_reported_cores(12);
    ctl.auto_sync_screen_params();
    // Drops the lines of the first sync, so that lines()[0] below belongs to the resend.
    sent.clear();
    ctl.on_reported_cores(6);
    EXPECT_EQ(settings.fullscreenCores, 10) << "the stored count stays as the user set it";
    EXPECT_TRUE(ctl.params().resend_pending());
    EXPECT_EQ(view.controls[sid::kFullscreenCores].rangeMax, 6);
    // Moves the controller's clock on by 0.6 seconds before the sync that sends the pending lines.
    now += 600'000'000;
    ctl.auto_sync_screen_params();
    ASSERT_FALSE(lines().empty());
    // The third number from the end is the full-screen count: 6, the phone's limit, and not the
    // stored 10.
    EXPECT_EQ(lines()[0], "ZDAPPLY 1 2 640 100 1 144 6 2 420");
}

// A saved 8 goes out as 7 while the phone has not reported its cores (and whenever it reports 0),
// and is never stored lower: once the phone reports 12 it goes out as 8 again. Applying with the
// slider left where the refresh put it keeps the 8; moving it stores the new count.
TEST_F(SettingsWindowControllerTest, ASavedFullScreenCountAboveTheUnreportedLimitIsKept) {
    settings.fullscreenCores = 8;
    ctl.open();
    connect();
    ctl.auto_sync_screen_params();
    EXPECT_EQ(lines().at(0), "ZDAPPLY 1 2 640 100 1 144 7 2 420");
    // A report of 0 cores, even a repeated one, keeps the limit of 7 and leaves the stored 8
    // alone.
    ctl.on_reported_cores(0);
    ctl.on_reported_cores(0);
    EXPECT_EQ(settings.fullscreenCores, 8);
    EXPECT_EQ(view.controls[sid::kFullscreenCores].pos, 7);
    EXPECT_TRUE(ctl.apply_screen_params(true));
    EXPECT_EQ(settings.fullscreenCores, 8) << "the slider was not moved";
    sent.clear();
    ctl.on_reported_cores(12);
    EXPECT_TRUE(ctl.params().resend_pending());
    now += 600'000'000;
    ctl.auto_sync_screen_params();
    EXPECT_EQ(lines().at(0), "ZDAPPLY 1 2 640 100 1 144 8 2 420");
    EXPECT_EQ(view.controls[sid::kFullscreenCores].pos, 8);
    // 11 lies within the 12 reported cores and differs from the 8 shown, so it counts as the
    // user's choice.
    view.controls[sid::kFullscreenCores].pos = 11;
    EXPECT_TRUE(ctl.apply_screen_params(true));
    EXPECT_EQ(settings.fullscreenCores, 11);
}

// A refresh after a slot load raised the full-screen cores: the centre-cores slider takes its new
// range before its position, the stored count stays, and the next region line carries it.
TEST_F(SettingsWindowControllerTest, ARefreshKeepsTheCentreCoresTheNewRangeAllows) {
    settings.fullscreenCores = 6;
    settings.centreCores = 4;
    ctl.on_reported_cores(12);
    ctl.open();
    EXPECT_EQ(view.controls[sid::kCentreCores].rangeMax, 4);
    settings.fullscreenCores = 12;  // a slot load
    settings.centreCores = 8;
    ctl.refresh_controls();
    EXPECT_EQ(settings.centreCores, 8);
    // The range grows from 6 - 2 = 4 to 12 - 2 = 10. If the position were set while the old range
    // was still in force, the 8 would be cut to 4.
    EXPECT_EQ(view.controls[sid::kCentreCores].rangeMax, 10);
    EXPECT_EQ(view.controls[sid::kCentreCores].pos, 8);
    EXPECT_EQ(view.controls[sid::kCentreCoresValue].text, u"8核");
    connect();
    ctl.auto_sync_screen_params();
    // The 8 after "50 30" is the centre core count; the defaults send 4 there.
    EXPECT_EQ(lines().at(1), "ZDROI jpeg 50 75 63 20 bottom 50 30 8 0 120");
}

// Refreshing the window never changes what is stored, even where a slider cannot show it.
TEST_F(SettingsWindowControllerTest, ARefreshStoresNothing) {
    ctl.open();
    settings.fullscreenCores = 6;
    settings.centreCores = 9;  // above what 6 full-screen cores allow
    const AppSettings before = settings;
    ctl.refresh_controls();
    ctl.on_hscroll();
    ctl.apply_compact_layout();
    EXPECT_EQ(settings, before);
    EXPECT_EQ(view.controls[sid::kCentreCores].pos, 4);
}

// Nothing was opened, so there are no controls to read. Reading the form's empty states instead
// would overwrite good settings, which is why these calls must leave everything as it is and
// apply_all must report failure.
TEST_F(SettingsWindowControllerTest, WithoutTheWindowReadsAndRefreshesDoNothing) {
    const AppSettings before = settings;
    ctl.read_screen_controls();
    ctl.read_roi_controls();
    ctl.refresh_controls();
    ctl.apply_compact_layout();
    EXPECT_FALSE(ctl.apply_all());
    EXPECT_EQ(settings, before);
    EXPECT_FALSE(view.created);
}

}  // namespace
