// The USB/Wi-Fi switch with the real command runner under Wine, against the fake adb and its
// scenario files.
#include <windows.h>

#include <gtest/gtest.h>

#include "devicelink/adb_target.h"
#include "devicelink/adb_wifi_switch.h"
#include "devicelink/command_runner.h"
#include "tests/devicelink/fake_switch_host.h"
#include "tests/devicelink/win_test_support.h"

namespace {

// The location is read again on each call, so a test can point an already built switch at another
// path.
class FixedLocator final : public AdbLocator {
public:
    AdbLocation location;
    AdbLocation locate() override { return location; }
};

// The doubled backslashes put a backslash and an n into the scenario file, which keeps adb's
// two-line answer on one "out" line. The single \n ends a scenario line.
const char* const kInetScenario =
    "match -s R58M123 shell ip -f inet addr show wlan0\n"
    "out 3: wlan0: <BROADCAST,MULTICAST,UP,LOWER_UP> mtu 1500\\n    inet 192.168.1.23/24 brd 192.168.1.255 scope global "
    "wlan0\\n\n";

// The log and scenario paths, the environment variables and the target serial are process-wide or
// per folder, so SetUp sets them for each test and TearDown clears them for the next one.
class WifiSwitchWin : public ::testing::Test {
protected:
    wintest::WorkFolder work{"wifi"};
    std::string adb;
    std::string log;
    std::string scenario;
    FixedLocator locator;
    FakeSwitchHost host;
    // Members are built in declaration order, so host and locator must stay above the switch that
    // is constructed from them.
    AdbWifiSwitch adbSwitch{host, locator, platform_command_runner(), host.state()};

    void SetUp() override {
        adb = work / "adb.exe";
        ASSERT_TRUE(wintest::copy_file(wintest::fake_adb_path(), adb));
        locator.location = AdbLocation{adb, "local"};
        log = work / "adb.log";
        scenario = work / "scenario.txt";
        wintest::set_env("ZANDREL_FAKE_ADB_LOG", log);
        wintest::set_env("ZANDREL_FAKE_ADB_SCENARIO", "");
        // The target and the host's startup serial begin as the same USB phone; the failure tests
        // check that the target is still this one.
        set_adb_target_serial("R58M123");
        host.startupSerial = "R58M123";
    }
    void TearDown() override {
        wintest::set_env("ZANDREL_FAKE_ADB_LOG", "");
        wintest::set_env("ZANDREL_FAKE_ADB_SCENARIO", "");
        set_adb_target_serial("");
    }
    // A failed write leaves only this helper, before the variable is set; the test is marked
    // failed but its body goes on.
    void use_scenario(const std::string& text) {
        ASSERT_TRUE(wintest::write_text(scenario, text));
        wintest::set_env("ZANDREL_FAKE_ADB_SCENARIO", scenario);
    }
    // Each call's arguments as adb got them, joined by single spaces.
    std::vector<std::string> calls() {
        std::vector<std::string> joined;
        for (const wintest::FakeAdbCall& call : wintest::read_fake_adb_log(log)) {
            std::string line;
            // The arguments -s, R58M123 and get-state become "-s R58M123 get-state". Quotes are
            // lost here, so a check on quoting has to use the raw command line.
            for (const std::string& arg : call.args) line += (line.empty() ? "" : " ") + arg;
            joined.push_back(line);
        }
        return joined;
    }
};

TEST_F(WifiSwitchWin, UsbToWirelessReadsTheAddressAndConnectsThroughTheRealRunner) {
    use_scenario(kInetScenario);
    EXPECT_TRUE(adbSwitch.connect_wifi(true));
    // The first four calls find the phone and its address, the last four list the devices again,
    // put the phone into TCP mode and connect. The tcpip call must precede the connect to the same
    // port.
    const std::vector<std::string> expected{
        "start-server", "devices", "-s R58M123 get-state",  "-s R58M123 shell ip -f inet addr show wlan0",
        "start-server", "devices", "-s R58M123 tcpip 5555", "connect 192.168.1.23:5555",
    };
    EXPECT_EQ(calls(), expected);
    const auto logged = wintest::read_fake_adb_log(log);
    ASSERT_EQ(logged.size(), expected.size());
    // The path and the serial must reach the command line in quotes. Index 6 is the tcpip call,
    // and the size check above keeps the access in range.
    EXPECT_EQ(logged[6].raw, "\"" + adb + "\" -s \"R58M123\" tcpip 5555");
    EXPECT_EQ(host.waits, std::vector<int>{800});
    // Success has to move the target, the network flag, the remembered address and the texts
    // together; one left behind would describe the old link.
    EXPECT_EQ(get_adb_target_serial(), "192.168.1.23:5555");
    EXPECT_TRUE(host.serialIsNetwork);
    EXPECT_EQ(host.wifiAddress, u"192.168.1.23:5555");
    EXPECT_EQ(host.status, u"WiFi：已连接 192.168.1.23:5555，已切到无线");
    EXPECT_EQ(host.item(kAdbStatusLabel), host.status);
    EXPECT_EQ(host.item(kWiredWirelessButton), u"切到有线");
}

TEST_F(WifiSwitchWin, BackToUsbPicksTheUsbPhoneBesideTheWifiDevice) {
    // The Wi-Fi device is listed first, so taking the first online entry would fail here. The CRLF
    // endings and the blank last line must not end up in a serial.
    use_scenario(
        "match devices\nout List of devices attached\\r\\n192.168.1.23:5555\\tdevice\\r\\nR58M123\\tdevice\\r\\n\\r\\n\n");
    host.serialIsNetwork = true;
    host.startupSerial = "192.168.1.23:5555";
    set_adb_target_serial("192.168.1.23:5555");
    EXPECT_TRUE(adbSwitch.switch_to_wired());
    // Going back to USB only changes which listed device is the target, so no command follows the
    // listing.
    EXPECT_EQ(calls(), (std::vector<std::string>{"start-server", "devices"}));
    EXPECT_EQ(get_adb_target_serial(), "R58M123");
    EXPECT_EQ(host.startupSerial, "R58M123");
    EXPECT_FALSE(host.serialIsNetwork);
    EXPECT_EQ(host.status, u"ADB：已切到有线 R58M123");
    EXPECT_EQ(host.item(kWiredWirelessButton), u"切到无线");
}

// The scenario decides where adb fails, withUsbStep goes straight to connect_wifi, and text must
// appear both on the label and in the warning.
struct FailureCase {
    const char* name;
    std::string scenario;
    bool withUsbStep;
    std::u16string text;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of a byte
// dump of the struct.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class WifiSwitchWinFailure : public WifiSwitchWin, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(WifiSwitchWinFailure, ShowsAdbsOwnWordsAndKeepsTheTarget) {
    use_scenario(GetParam().scenario);
    host.set_fields(u"168", u"1", u"23");
    EXPECT_FALSE(adbSwitch.connect_wifi(GetParam().withUsbStep));
    EXPECT_EQ(host.item(kAdbStatusLabel), GetParam().text);
    ASSERT_EQ(host.warnings.size(), 1u);
    EXPECT_EQ(host.warnings[0].text, GetParam().text);
    EXPECT_EQ(host.warnings[0].caption, u"WiFi模式");
    // A failed action must leave the old link in place: same target, no network flag, no
    // remembered address and no host event.
    EXPECT_EQ(get_adb_target_serial(), "R58M123");
    EXPECT_FALSE(host.serialIsNetwork);
    EXPECT_TRUE(host.wifiAddress.empty());
    EXPECT_TRUE(host.events.empty());
}

// ConnectFailedWithExitZero gives no exit line, so the failure has to be recognised from adb's
// words. The line end after each adb message is absent from the expected text.
INSTANTIATE_TEST_SUITE_P(
    Adb, WifiSwitchWinFailure,
    ::testing::Values(
        FailureCase{
            "ConnectRefused",
            "match connect 192.168.1.23:5555\nerr failed to connect to '192.168.1.23:5555': Connection refused\\n\nexit 1\n",
            false, u"WiFi：连接失败 failed to connect to '192.168.1.23:5555': Connection refused"},
        FailureCase{"ConnectFailedWithExitZero",
                    "match connect *\nout failed to authenticate to 192.168.1.23:5555\\n\n", false,
                    u"WiFi：连接失败 failed to authenticate to 192.168.1.23:5555"},
        FailureCase{"TcpipFails", "match -s R58M123 tcpip 5555\nerr error: closed\\n\nexit 1\n", true,
                    u"WiFi：USB转无线失败 error: closed"},
        FailureCase{"OnlyTheWifiDeviceIsListed",
                    "match devices\nout List of devices attached\\n192.168.1.23:5555\\tdevice\\n\n", true,
                    u"WiFi：USB转无线失败，未发现USB设备，仅发现 192.168.1.23:5555"},
        FailureCase{"DevicesFails", "match devices\nerr * cannot start server\\n\nexit 1\n", true,
                    u"WiFi：USB转无线失败，adb devices失败：* cannot start server"}));

TEST_F(WifiSwitchWin, AddressProbesFallBackInOrderAndStopAtTheFirstAddress) {
    use_scenario(
        "match -s R58M123 shell ip -f inet addr show wlan0\nerr Device \"wlan0\" does not exist.\\n\nexit 1\n"
        "match -s R58M123 shell ip route\nout 192.168.1.0/24 dev wlan0 proto kernel scope link src 192.168.1.23\\n\n");
    std::string address;
    std::u16string message;
    EXPECT_TRUE(adbSwitch.read_device_wlan_ip(address, message));
    EXPECT_EQ(address, "192.168.1.23");
    EXPECT_EQ(message, u"USB设备 R58M123");
    EXPECT_EQ(calls(),
              (std::vector<std::string>{"start-server", "devices", "-s R58M123 get-state",
                                        "-s R58M123 shell ip -f inet addr show wlan0", "-s R58M123 shell ip route"}));
}

TEST_F(WifiSwitchWin, NoProbeAddressRunsAllFourProbes) {
    std::string address;
    std::u16string message;
    EXPECT_FALSE(adbSwitch.read_device_wlan_ip(address, message));
    EXPECT_EQ(message, u"已连接USB，但未读到 wlan0 IPv4");
    const std::vector<std::string> logged = calls();
    // Seven calls are start-server, devices and get-state followed by four probes, so index 6 is
    // the last probe.
    ASSERT_EQ(logged.size(), 7u);
    EXPECT_EQ(logged[6], "-s R58M123 shell getprop dhcp.wlan0.ipaddress");
}

TEST_F(WifiSwitchWin, AHostileSerialInTheDeviceListStartsNothing) {
    // A quote inside a serial would end the quoted part of a command line. Such an entry is
    // treated as no device at all, hence the "no online device" text and no call after the
    // listing.
    use_scenario("match devices\nout List of devices attached\\nR5\"&calc&\"\\tdevice\\n\n");
    EXPECT_FALSE(adbSwitch.switch_to_wired());
    EXPECT_EQ(calls(), (std::vector<std::string>{"start-server", "devices"}));
    EXPECT_EQ(host.item(kAdbStatusLabel), u"ADB：切换有线失败，未发现在线ADB设备");
}

TEST_F(WifiSwitchWin, MissingAdbIsNamedInTheFailure) {
    // The folder exists but the file does not, so CreateProcess fails with 2, file not found. The
    // switch asks the locator when it acts, so changing the path after construction is enough.
    locator.location.path = work / "missing.exe";
    EXPECT_FALSE(adbSwitch.switch_to_wired());
    EXPECT_EQ(host.item(kAdbStatusLabel), u"ADB：切换有线失败，adb devices失败：CreateProcess failed: 2");
    // The fake adb writes this log, so its absence shows that no adb ran.
    EXPECT_FALSE(wintest::exists(log));
}

}  // namespace
