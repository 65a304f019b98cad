// The settings window's "ADB / WiFi 连接" group with the switch's worker busy, wired as the main
// window wires them: the window closed and opened again (hidden and shown, or built anew) says the
// action under way, a press meanwhile is answered with it and starts nothing, and the action's
// outcome reaches the window that is open when it ends.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/shared/shared_view_state.h"
#include "devicelink/adb_target.h"
#include "devicelink/adb_wifi_switch.h"
#include "devicelink/adb_wifi_switch_worker.h"
#include "tests/devicelink/hanging_runner.h"
#include "tests/devicelink/switch_tickets.h"
#include "ui/settings/settings_ids.h"
#include "ui/settings/settings_window_controller.h"

namespace {

class FixedLocator final : public AdbLocator {
public:
    AdbLocation locate() override { return {"C:\\Apps\\adb.exe", "local"}; }
};

bool is_edit(SettingsControlKind kind) {
    return kind == SettingsControlKind::NumberEdit || kind == SettingsControlKind::HotkeyField;
}

bool same(const SettingsControlState& a, const SettingsControlState& b) {
    return a.text == b.text && a.pos == b.pos && a.rangeMin == b.rangeMin && a.rangeMax == b.rangeMax &&
           a.checked == b.checked && a.visible == b.visible;
}

// The window as the Win32 edge keeps it: `controls` is what the controls show. A push writes only
// the states that differ from what the window last wrote or read; a pull reads back what the user
// can change (edit fields, check states, sliders), never a label. The switch writes its texts
// straight into the controls, past the form, as the main window does.
class WindowControls final : public SettingsWindowView {
public:
    std::map<int, SettingsControlState> controls;

    // The window goes away (a new one is built on the next open).
    void destroy() {
        created_ = shown_ = false;
        controls.clear();
        written_.clear();
    }

    bool exists() override { return created_; }
    bool create(const SettingsForm& form) override {
        created_ = shown_ = true;
        controls = written_ = form.states();
        return true;
    }
    bool visible() override { return created_ && shown_; }
    void push(const SettingsForm& form) override {
        if (!created_) return;
        for (const auto& [id, state] : form.states()) {
            if (written_.count(id) != 0 && same(written_[id], state)) continue;
            controls[id] = written_[id] = state;
        }
    }
    void pull(SettingsForm& form) override {
        if (!created_) return;
        for (const SettingsControlEntry& entry : settings_control_table()) {
            SettingsControlState& have = written_[entry.id];
            const SettingsControlState& shown = controls[entry.id];
            if (is_edit(entry.kind)) {
                have.text = shown.text;
                form.set_text(entry.id, shown.text);
            } else if (entry.kind == SettingsControlKind::Radio || entry.kind == SettingsControlKind::CheckBox) {
                have.checked = shown.checked;
                form.set_checked(entry.id, shown.checked);
            } else if (entry.kind == SettingsControlKind::Trackbar) {
                have.pos = shown.pos;
                form.state(entry.id).pos = shown.pos;
            }
        }
    }
    void show_and_activate() override { shown_ = created_; }
    void hide() override { shown_ = false; }
    void focus_control(int) override {}
    int focused_control() override { return 0; }
    void start_timer(int, int) override {}
    void kill_timer(int) override {}
    void message_box(const std::u16string&, const std::u16string&, bool) override {}
    bool key_down(unsigned) override { return false; }

private:
    bool created_ = false;
    bool shown_ = false;
    std::map<int, SettingsControlState> written_;
};

// What the switch asks of the main window, over those controls.
class SwitchHost final : public AdbSwitchHost {
public:
    explicit SwitchHost(WindowControls& window) : window_(window) {}
    std::vector<std::u16string> warnings;
    std::u16string status;

    bool settings_window_exists() override { return window_.exists(); }
    std::u16string read_settings_item_text(int id) override {
        return window_.exists() ? window_.controls[id].text : std::u16string();
    }
    void set_settings_item_text(int id, const std::u16string& text) override {
        if (window_.exists()) window_.controls[id].text = text;
    }
    void show_warning(const std::u16string& text, std::u16string_view) override { warnings.push_back(text); }
    void wait_ms(int) override {}
    void close_capture_connections() override {}
    void connect_input_daemon() override {}
    void request_param_resend() override {}
    void set_status_text(const std::u16string& text) override { status = text; }

private:
    WindowControls& window_;
};

struct NoApp final : SettingsAppHost {
    std::u16string wifiAddress;
    int default_split_count() override { return 6; }
    std::u16string wifi_address() override { return wifiAddress; }
    void set_must_sync_active(bool) override {}
    void clear_roi_frame() override {}
    void clear_pairing_queues() override {}
    void set_stretch_to_fill(bool) override {}
    void set_audio_volume(int32_t) override {}
    void mark_dirty() override {}
    void settings_changed() override {}
};

enum class Closing { Hidden, BuiltAnew };

class SettingsWithTheSwitchBusy : public ::testing::TestWithParam<Closing> {
protected:
    // A remembered address: opening the window has nothing to detect.
    std::u16string wifiAddress = u"192.168.1.23:5555";
    int wifiFirstOctet = 192;
    std::string startupSerial = "R58M123";
    bool serialIsNetwork = false;

    FixedLocator locator;
    HangingRunner runner;
    WindowControls window;
    SwitchHost host{window};
    SwitchTickets tickets;
    AdbSwitchDriver driver{host, locator, runner,
                           AdbLinkState{wifiAddress, wifiFirstOctet, startupSerial, serialIsNetwork}, tickets.done()};

    AppSettings settings = make_default_app_settings(6);
    SharedViewState shared;
    CaptureParamChannel channel{shared,
                                [](SocketHandle, const char*, std::size_t n) -> std::int64_t {
                                    return static_cast<std::int64_t>(n);
                                },
                                [](SocketHandle) {}};
    NoApp app;
    SettingsWindowController controller{settings, window, app, channel, [] { return std::int64_t{0}; }};

    void SetUp() override {
        app.wifiAddress = wifiAddress;
        set_adb_target_serial("R58M123");
        runner.answers.on(" devices", 0, "List of devices attached\nR58M123\tdevice\n");
        runner.answers.on(" get-state", 0, "device\n");
        runner.answers.on(" connect ", 0, "connected to 192.168.1.23:5555\n");
        // As the main window hands the switch to the settings window.
        SettingsAdbActions actions;
        actions.connectWifi = [this](bool withUsbStep) {
            return driver.begin(withUsbStep ? AdbSwitchAction::UsbToWifi : AdbSwitchAction::ConnectWifi);
        };
        actions.toggleWiredWireless = [this] { driver.begin(AdbSwitchAction::ToggleWiredWireless); };
        actions.autoDetectWifiIp = [this](bool forced) {
            return driver.begin(forced ? AdbSwitchAction::ForcedDetectAddress : AdbSwitchAction::DetectAddress);
        };
        actions.fillWifiIpFields = [this](const std::u16string& a) { driver.operations().fill_wifi_ip_fields(a); };
        actions.updateWiredWirelessCaption = [this] { driver.operations().update_wired_wireless_caption(); };
        controller.set_adb_actions(std::move(actions));
    }
    void TearDown() override {
        driver.stop();
        set_adb_target_serial("");
    }

    std::u16string label() { return window.controls[sid::kAdbStatus].text; }
    std::size_t connects() { return runner.answers.runs_containing(" connect "); }
    std::vector<std::u16string> octets() {
        return {window.controls[sid::kWifiOctet1].text, window.controls[sid::kWifiOctet2].text,
                window.controls[sid::kWifiOctet3].text, window.controls[sid::kWifiOctet4].text};
    }
    void detect_while(const std::function<void()>& meanwhile);
    void close_and_open_again() {
        if (GetParam() == Closing::Hidden) {
            controller.on_close();
        } else {
            window.destroy();
            controller.on_destroyed();
        }
        controller.open();
        ASSERT_TRUE(window.visible());
    }
};

TEST_P(SettingsWithTheSwitchBusy, TheWindowOpenedAgainSaysTheConnectUnderWayAndGetsItsOutcome) {
    controller.open();
    EXPECT_EQ(window.controls[sid::kWifiOctet4].text, u"23");
    controller.on_command(sid::kWifiConnect);
    ASSERT_TRUE(runner.wait_until_hanging());
    EXPECT_EQ(label(), u"WiFi：正在连接…");

    close_and_open_again();
    EXPECT_EQ(label(), u"WiFi：正在连接…") << "the window opened again does not say that adb is connecting";

    // A press meanwhile starts nothing and is answered with the action under way.
    controller.on_command(sid::kWifiConnect);
    controller.on_command(sid::kUsbToWifi);
    EXPECT_EQ(label(), u"WiFi：正在连接…");
    EXPECT_EQ(runner.hanging_now(), 1);

    close_and_open_again();
    runner.let_go();
    const std::optional<std::uint64_t> ticket = tickets.next();
    ASSERT_TRUE(ticket);
    ASSERT_TRUE(driver.finish(*ticket));
    EXPECT_EQ(label(), u"WiFi：已连接 192.168.1.23:5555，已切到无线");
    EXPECT_EQ(host.status, u"WiFi：已连接 192.168.1.23:5555，已切到无线");
    EXPECT_EQ(connects(), 1u);
    EXPECT_EQ(get_adb_target_serial(), "192.168.1.23:5555");
    EXPECT_TRUE(host.warnings.empty());
}

TEST_P(SettingsWithTheSwitchBusy, AFailedConnectReachesTheWindowOpenedMeanwhile) {
    runner.answers.rules.insert(runner.answers.rules.begin(),
                                {" connect ", CommandResult{1, "failed to connect to 192.168.1.23:5555\n"}});
    controller.open();
    controller.on_command(sid::kWifiConnect);
    ASSERT_TRUE(runner.wait_until_hanging());
    close_and_open_again();
    runner.let_go();
    const std::optional<std::uint64_t> ticket = tickets.next();
    ASSERT_TRUE(ticket);
    ASSERT_TRUE(driver.finish(*ticket));
    const std::u16string failed = u"WiFi：连接失败 failed to connect to 192.168.1.23:5555";
    EXPECT_EQ(label(), failed);
    EXPECT_EQ(host.warnings, std::vector<std::u16string>{failed});
    EXPECT_EQ(get_adb_target_serial(), "R58M123");
}

// The window's own detection of the phone's address (no address remembered, the fields not filled)
// runs while the window is closed and opened again, and meanwhile an address comes another way.
// Its outcome is then moot: the address there stays, as it would have kept the detection from
// starting, and the label does not name another.
void SettingsWithTheSwitchBusy::detect_while(const std::function<void()>& meanwhile) {
    wifiAddress.clear();
    app.wifiAddress.clear();
    runner.hanging = " shell ip -f inet addr show wlan0";
    runner.answers.on(" shell ip -f inet addr show wlan0", 0,
                      "inet 192.168.1.23/24 brd 192.168.1.255 scope global wlan0\n");
    controller.open();
    ASSERT_TRUE(runner.wait_until_hanging());
    EXPECT_EQ(label(), u"WiFi：正在读取手机IP…");
    close_and_open_again();
    EXPECT_EQ(label(), u"WiFi：正在读取手机IP…");
    meanwhile();
    runner.let_go();
    const std::optional<std::uint64_t> ticket = tickets.next();
    ASSERT_TRUE(ticket);
    ASSERT_TRUE(driver.finish(*ticket));
    EXPECT_EQ(label().find(u"WiFi：自动获取到"), std::u16string::npos)
        << "the label names an address the fields do not hold";
}

TEST_P(SettingsWithTheSwitchBusy, OctetsTypedWhileTheWindowsDetectionRanStay) {
    detect_while([&] {
        window.controls[sid::kWifiOctet2].text = u"10";
        window.controls[sid::kWifiOctet3].text = u"0";
        window.controls[sid::kWifiOctet4].text = u"5";
    });
    EXPECT_EQ(octets(), (std::vector<std::u16string>{u"192.", u"10", u"0", u"5"}));
}

TEST_P(SettingsWithTheSwitchBusy, AnAddressLoadedWhileTheWindowsDetectionRanStays) {
    detect_while([&] {
        // A slot load remembers its address and refreshes the window.
        wifiAddress = app.wifiAddress = u"172.20.1.9:5555";
        controller.refresh_controls();
    });
    EXPECT_EQ(octets(), (std::vector<std::u16string>{u"172.", u"20", u"1", u"9"}));
    EXPECT_EQ(wifiFirstOctet, 172);
}

INSTANTIATE_TEST_SUITE_P(Closings, SettingsWithTheSwitchBusy, ::testing::Values(Closing::Hidden, Closing::BuiltAnew),
                         [](const ::testing::TestParamInfo<Closing>& c) {
                             return c.param == Closing::Hidden ? std::string("Hidden") : std::string("BuiltAnew");
                         });

}  // namespace
