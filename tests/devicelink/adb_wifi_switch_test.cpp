/*
 * Runs the change between a USB and a Wi-Fi link against a fake host, a fixed adb path and
 * scripted adb answers, then checks the commands, the texts shown and the link left behind. Going
 * wireless takes the address from the typed fields or reads it from the phone, can send tcpip over
 * USB first, connects, and only then retargets. Going wired needs just the device list. The link
 * is held in the host's serial, network flag and remembered address and in the process-wide adb
 * target; a failed switch must leave all of them alone.
 */
#include "devicelink/adb_wifi_switch.h"

#include <gtest/gtest.h>

#include "devicelink/adb_target.h"
#include "tests/devicelink/fake_switch_host.h"
#include "tests/devicelink/scripted_runner.h"

namespace {

class FixedLocator final : public AdbLocator {
public:
    // Public, so that a test can change the path after the switch has been built and have the next
    // command use it.
    AdbLocation location{"C:\\Apps\\adb.exe", "local"};
    AdbLocation locate() override { return location; }
};

// The locator hands out the path without quotes; they are added when a command line is built.
const std::string kAdb = "\"C:\\Apps\\adb.exe\"";
const std::string kUsb = kAdb + " -s \"R58M123\"";
const std::string kWifiList = "List of devices attached\n192.168.1.23:5555\tdevice\n";
// The network entry comes first on purpose: picking the USB phone from this list cannot be a
// result of list order.
const std::string kBothList = "List of devices attached\n192.168.1.23:5555\tdevice\nR58M123\tdevice\n";
const std::string kInetLine = "3: wlan0: <UP>\n    inet 192.168.1.23/24 brd 192.168.1.255 scope global wlan0\n";

class WifiSwitch : public ::testing::Test {
protected:
    FixedLocator locator;
    ScriptedRunner runner;
    FakeSwitchHost host;
    // Must stay below the three members it is built from: members are initialized in the order of
    // declaration, and host.state() is already called here.
    AdbWifiSwitch adbSwitch{host, locator, runner, host.state()};

    // Starts from a wired link to a phone that answers every step well, so a test only scripts the
    // answer it wants to differ. The adb target and the host's serial begin equal, as
    // expect_link_unchanged compares both with one value.
    void SetUp() override {
        set_adb_target_serial("R58M123");
        host.startupSerial = "R58M123";
        runner.on(" devices", 0, "List of devices attached\nR58M123\tdevice\n");
        runner.on(" get-state", 0, "device\n");
        runner.on(" shell ip -f inet addr show wlan0", 0, kInetLine);
        runner.on(" tcpip 5555", 0, "restarting in TCP mode port: 5555\n");
        runner.on(" connect ", 0, "connected to 192.168.1.23:5555\n");
    }
    void TearDown() override { set_adb_target_serial(""); }

    // Takes precedence over the answers of SetUp.
    void answer(std::string contains, int exitCode, std::string output) {
        // Goes in at the front, so of several answers for the same command the one added last is
        // used.
        runner.rules.insert(runner.rules.begin(), {std::move(contains), CommandResult{exitCode, std::move(output)}});
    }

    // The empty event list matters as much as the values: nothing was closed, no daemon was
    // started and no status was sent, so a running link was not disturbed on the way to the
    // failure.
    void expect_link_unchanged(const std::string& serial, bool network, const std::u16string& wifiAddress) {
        EXPECT_EQ(host.startupSerial, serial);
        EXPECT_EQ(host.serialIsNetwork, network);
        EXPECT_EQ(host.wifiAddress, wifiAddress);
        EXPECT_EQ(get_adb_target_serial(), serial);
        EXPECT_TRUE(host.events.empty());
    }
};

TEST_F(WifiSwitch, UsbToWirelessReadsTheAddressSwitchesTcpipConnectsAndRetargets) {
    EXPECT_TRUE(adbSwitch.connect_wifi(true));

    // The first four commands find the address and the last four do the switch; each half starts
    // the server and lists the devices for itself. Commands meant for the phone carry -s with the
    // USB serial, while connect has none, since it is adb's own server that opens the connection.
    const std::vector<std::string> expected{
        kAdb + " start-server 2>&1", kAdb + " devices 2>&1",
        kUsb + " get-state 2>&1",    kUsb + " shell ip -f inet addr show wlan0 2>&1",
        kAdb + " start-server 2>&1", kAdb + " devices 2>&1",
        kUsb + " tcpip 5555 2>&1",   kAdb + " connect 192.168.1.23:5555 2>&1",
    };
    EXPECT_EQ(runner.lines(), expected);
    // Only the device queries have the short limit.
    const auto N = CommandWait::Normal;
    const auto Q = CommandWait::Quick;
    // In step with the lines above: devices, get-state and the second devices are the Quick ones,
    // in places 2, 3 and 6. The shell probe, tcpip and connect keep the normal limit.
    EXPECT_EQ(runner.waits(), (std::vector<CommandWait>{N, Q, Q, N, N, Q, N, N}));
    // The single wait belongs to a tcpip command that worked. The phone restarts its adb service
    // then, and a connect sent at once could find nothing listening. Without the USB step, or when
    // it fails, there is no wait.
    EXPECT_EQ(host.waits, std::vector<int>{800});
    // The address that was read is shown in four parts. The first is a label and not an input
    // field, which is why a user types only the last three.
    EXPECT_EQ(host.item(kWifiFirstOctetLabel), u"192.");
    EXPECT_EQ(host.item(kWifiOctet2Field), u"168");
    EXPECT_EQ(host.item(kWifiOctet3Field), u"1");
    EXPECT_EQ(host.item(kWifiOctet4Field), u"23");

    const std::u16string message = u"WiFi：已连接 192.168.1.23:5555，已切到无线";
    EXPECT_EQ(host.wifiAddress, u"192.168.1.23:5555");
    EXPECT_EQ(host.startupSerial, "192.168.1.23:5555");
    EXPECT_TRUE(host.serialIsNetwork);
    EXPECT_EQ(get_adb_target_serial(), "192.168.1.23:5555");
    // The order counts: the old link is closed before the daemon is started for the new serial,
    // and the status comes last, when the switch is through.
    EXPECT_EQ(host.events,
              (std::vector<std::string>{"close", "daemon 192.168.1.23:5555 192.168.1.23:5555", "resend", "status"}));
    EXPECT_EQ(host.status, message);
    EXPECT_EQ(host.item(kAdbStatusLabel), message);
    EXPECT_EQ(host.item(kWiredWirelessButton), u"切到有线");
    EXPECT_TRUE(host.warnings.empty());
}

TEST_F(WifiSwitch, ConnectWithoutTheUsbStepUsesTheTypedFieldsOnly) {
    host.set_fields(u"10", u"0", u"5");
    host.wifiFirstOctet = 172;
    answer(" connect ", 0, "connected to 172.10.0.5:5555\n");
    EXPECT_TRUE(adbSwitch.connect_wifi(false));
    EXPECT_EQ(runner.lines(),
              (std::vector<std::string>{kAdb + " start-server 2>&1", kAdb + " connect 172.10.0.5:5555 2>&1"}));
    EXPECT_TRUE(host.waits.empty());
    EXPECT_EQ(host.startupSerial, "172.10.0.5:5555");
    EXPECT_EQ(host.wifiAddress, u"172.10.0.5:5555");
}

TEST_F(WifiSwitch, UsbStepWithTypedFieldsGoesStraightToTcpipWithoutProbing) {
    host.set_fields(u"168", u"1", u"50");
    answer(" connect ", 0, "connected to 192.168.1.50:5555\n");
    EXPECT_TRUE(adbSwitch.connect_wifi(true));
    // Typed fields save the get-state and the address probe, but the device list still runs,
    // because tcpip has to be sent to a particular USB phone.
    const std::vector<std::string> expected{
        kAdb + " start-server 2>&1",
        kAdb + " devices 2>&1",
        kUsb + " tcpip 5555 2>&1",
        kAdb + " connect 192.168.1.50:5555 2>&1",
    };
    EXPECT_EQ(runner.lines(), expected);
    EXPECT_EQ(host.startupSerial, "192.168.1.50:5555");
}

struct ConnectCase {
    const char* name;
    int exitCode;
    std::string output;
    bool success;
    // The whole text shown to the user; not looked at when success is true.
    std::u16string failure;
};

void PrintTo(const ConnectCase& c, std::ostream* os) { *os << c.name; }

// WifiSwitch already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class ConnectOutcome : public WifiSwitch, public ::testing::WithParamInterface<ConnectCase> {};

TEST_P(ConnectOutcome, CountsOnlyAdbsSuccessFormsForTheAddressAskedWithExitCodeZero) {
    const ConnectCase& c = GetParam();
    host.set_fields(u"168", u"1", u"23");
    host.serialIsNetwork = false;
    answer(" connect ", c.exitCode, c.output);
    EXPECT_EQ(adbSwitch.connect_wifi(false), c.success);
    if (c.success) {
        EXPECT_EQ(host.startupSerial, "192.168.1.23:5555");
        EXPECT_TRUE(host.warnings.empty());
        return;
    }
    // The address that was tried is not remembered either: only a connect that worked may fill it.
    expect_link_unchanged("R58M123", false, u"");
    EXPECT_EQ(host.item(kAdbStatusLabel), c.failure);
    ASSERT_EQ(host.warnings.size(), 1u);
    EXPECT_EQ(host.warnings[0].text, c.failure);
    EXPECT_EQ(host.warnings[0].caption, u"WiFi模式");
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, ConnectOutcome,
    ::testing::Values(
        ConnectCase{"Connected", 0, "connected to 192.168.1.23:5555\n", true, u""},
        ConnectCase{"AlreadyConnected", 0, "already connected to 192.168.1.23:5555\n", true, u""},
        ConnectCase{"UpperCaseStillCounts", 0, "CONNECTED TO 192.168.1.23:5555", true, u""},
        ConnectCase{"AfterTheServerStartLines", 0,
                    "* daemon not running; starting now at tcp:5037\r\n* daemon started successfully\r\n"
                    "connected to 192.168.1.23:5555\r\n",
                    true, u""},
        ConnectCase{"TimedOutWithExitZero", 0,
                    "cannot connect to 192.168.1.23:5555: A connection attempt failed because the connected party did "
                    "not properly respond after a period of time (10060)\n",
                    false,
                    u"WiFi：连接失败 cannot connect to 192.168.1.23:5555: A connection attempt failed because the "
                    u"connected party did not properly respond after a period of time (10060)"},
        ConnectCase{"AlreadyWordAlone", 0, "already\n", false, u"WiFi：连接失败 already"},
        ConnectCase{"ConnectedToAnotherAddress", 0, "connected to 192.168.1.24:5555\n", false,
                    u"WiFi：连接失败 connected to 192.168.1.24:5555"},
        ConnectCase{"ConnectedToALongerAddress", 0, "already connected to 192.168.1.23:55550\n", false,
                    u"WiFi：连接失败 already connected to 192.168.1.23:55550"},
        ConnectCase{"FailedWithExitZero", 0, "failed to connect to 192.168.1.23:5555\n", false,
                    u"WiFi：连接失败 failed to connect to 192.168.1.23:5555"},
        ConnectCase{"FailedWithExitOne", 1, "failed to connect to 192.168.1.23:5555\n", false,
                    u"WiFi：连接失败 failed to connect to 192.168.1.23:5555"},
        ConnectCase{"ConnectedWordButExitOne", 1, "connected to 192.168.1.23:5555", false,
                    u"WiFi：连接失败 connected to 192.168.1.23:5555"},
        ConnectCase{"NoRouteToHost", 1, "cannot connect to 192.168.1.23:5555: No route to host (113)\r\n", false,
                    u"WiFi：连接失败 cannot connect to 192.168.1.23:5555: No route to host (113)"},
        ConnectCase{"SilentFailure", 1, "\r\n", false, u"WiFi：连接失败 adb connect failed"},
        ConnectCase{"AdbCannotStart", -1, "CreateProcess failed: 2", false,
                    u"WiFi：连接失败 CreateProcess failed: 2"}));

// The two tcpip values matter only when the list has a USB phone; without one the step ends before
// that command.
struct UsbStepCase {
    const char* name;
    std::string devices;
    int tcpipExit;
    std::string tcpipOutput;
    std::u16string failure;
};

void PrintTo(const UsbStepCase& c, std::ostream* os) { *os << c.name; }

class UsbStepFailure : public WifiSwitch, public ::testing::WithParamInterface<UsbStepCase> {};

TEST_P(UsbStepFailure, ShowsTheReasonAndLeavesTheLinkAsItWas) {
    const UsbStepCase& c = GetParam();
    host.set_fields(u"168", u"1", u"23");
    answer(" devices", 0, c.devices);
    answer(" tcpip 5555", c.tcpipExit, c.tcpipOutput);
    EXPECT_FALSE(adbSwitch.connect_wifi(true));
    expect_link_unchanged("R58M123", false, u"");
    EXPECT_EQ(host.item(kAdbStatusLabel), c.failure);
    ASSERT_EQ(host.warnings.size(), 1u);
    EXPECT_EQ(host.warnings[0].text, c.failure);
    EXPECT_EQ(host.warnings[0].caption, u"WiFi模式");
    // A failed USB step ends the whole switch. The fields hold a complete address, yet no connect
    // is tried with it.
    for (const std::string& line : runner.lines()) EXPECT_EQ(line.find(" connect "), std::string::npos) << line;
    EXPECT_TRUE(host.waits.empty());
}

// A network device that is online does not help here, since this step has to reach the phone over
// USB; it is only named in the text. When tcpip fails without output, the prefix stands alone with
// its trailing blank.
INSTANTIATE_TEST_SUITE_P(Failures, UsbStepFailure,
                         ::testing::Values(UsbStepCase{"OnlyTheWifiDeviceIsListed", kWifiList, 0, "",
                                                       u"WiFi：USB转无线失败，未发现USB设备，仅发现 192.168.1.23:5555"},
                                           UsbStepCase{"NoDeviceAtAll", "List of devices attached\n\n", 0, "",
                                                       u"WiFi：USB转无线失败，未发现在线ADB设备"},
                                           UsbStepCase{"TcpipFails", "List of devices attached\nR58M123\tdevice\n", 1,
                                                       "error: closed\n", u"WiFi：USB转无线失败 error: closed"},
                                           UsbStepCase{"TcpipFailsSilently",
                                                       "List of devices attached\nR58M123\tdevice\n", 255, "",
                                                       u"WiFi：USB转无线失败 "}));

TEST_F(WifiSwitch, DevicesListThatFailsIsNamedInTheUsbStepFailure) {
    host.set_fields(u"168", u"1", u"23");
    // A list command that fails must not look like an empty list, so the text names adb devices
    // and adds its output.
    answer(" devices", 1, "error: protocol fault\n");
    EXPECT_FALSE(adbSwitch.connect_wifi(true));
    EXPECT_EQ(host.item(kAdbStatusLabel), u"WiFi：USB转无线失败，adb devices失败：error: protocol fault");
}

TEST_F(WifiSwitch, NoAddressTypedOrDetectedAsksForTheLastThreeOctets) {
    // With empty fields the address could only come from a USB phone, and this list has none, so
    // both sources are exhausted.
    answer(" devices", 0, kWifiList);
    EXPECT_FALSE(adbSwitch.connect_wifi(false));
    ASSERT_EQ(host.warnings.size(), 1u);
    EXPECT_EQ(host.warnings[0].text, u"请输入手机局域网 IP 后三段，例如 168 / 1 / 4；USB连接时会自动读取当前设备IP。");
    EXPECT_EQ(host.warnings[0].caption, u"WiFi模式");
    // The forced detection ran and said so; no connect was tried.
    EXPECT_EQ(host.item(kAdbStatusLabel), u"WiFi：可USB连接后自动获取，或手动填写后三段");
    for (const std::string& line : runner.lines()) EXPECT_EQ(line.find(" connect "), std::string::npos) << line;
    expect_link_unchanged("R58M123", false, u"");
}

TEST_F(WifiSwitch, EmptyFieldsTriggerAForcedDetectionEvenWithARememberedAddress) {
    // A remembered address would stop an unforced detection. Connecting with empty fields forces
    // one, so the phone's present address is used and replaces the old one.
    host.wifiAddress = u"10.0.0.9:5555";
    EXPECT_TRUE(adbSwitch.connect_wifi(false));
    EXPECT_EQ(host.startupSerial, "192.168.1.23:5555");
    EXPECT_EQ(host.wifiAddress, u"192.168.1.23:5555");
}

TEST_F(WifiSwitch, WithoutTheSettingsWindowNothingConnects) {
    // The address fields live in that window, so connecting and detecting give up before the first
    // adb command, and without a warning. Going back to USB does not need it.
    host.windowExists = false;
    EXPECT_FALSE(adbSwitch.connect_wifi(true));
    EXPECT_FALSE(adbSwitch.connect_wifi(false));
    EXPECT_FALSE(adbSwitch.auto_detect_wifi_ip(true));
    EXPECT_TRUE(runner.lines().empty());
    EXPECT_TRUE(host.warnings.empty());
}

TEST_F(WifiSwitch, BackToUsbMakesTheUsbSerialTheTargetAgain) {
    host.startupSerial = "192.168.1.23:5555";
    host.serialIsNetwork = true;
    host.wifiAddress = u"192.168.1.23:5555";
    set_adb_target_serial("192.168.1.23:5555");
    // Both links are listed, and the network one is first and also the present target. The choice
    // must therefore go by the kind of serial, not by order or by what is stored.
    answer(" devices", 0, kBothList);
    EXPECT_TRUE(adbSwitch.switch_to_wired());
    // Nothing but the server start and the list is run; no disconnect is sent.
    EXPECT_EQ(runner.lines(), (std::vector<std::string>{kAdb + " start-server 2>&1", kAdb + " devices 2>&1"}));
    EXPECT_EQ(host.startupSerial, "R58M123");
    EXPECT_FALSE(host.serialIsNetwork);
    EXPECT_EQ(get_adb_target_serial(), "R58M123");
    EXPECT_EQ(host.wifiAddress, u"192.168.1.23:5555");  // remembered for the next connect
    EXPECT_EQ(host.events, (std::vector<std::string>{"close", "daemon R58M123 R58M123", "resend", "status"}));
    EXPECT_EQ(host.status, u"ADB：已切到有线 R58M123");
    EXPECT_EQ(host.item(kAdbStatusLabel), u"ADB：已切到有线 R58M123");
    EXPECT_EQ(host.item(kWiredWirelessButton), u"切到无线");
}

TEST_F(WifiSwitch, BackToUsbWithOnlyTheWifiDeviceListedFailsAndNamesIt) {
    host.startupSerial = "192.168.1.23:5555";
    host.serialIsNetwork = true;
    set_adb_target_serial("192.168.1.23:5555");
    answer(" devices", 0, kWifiList);
    EXPECT_FALSE(adbSwitch.switch_to_wired());
    const std::u16string text = u"ADB：切换有线失败，未发现USB设备，仅发现 192.168.1.23:5555";
    EXPECT_EQ(host.item(kAdbStatusLabel), text);
    ASSERT_EQ(host.warnings.size(), 1u);
    EXPECT_EQ(host.warnings[0].text, text);
    EXPECT_EQ(host.warnings[0].caption, u"ADB连接模式");
    // The wireless link stays the target, because giving it up without a USB phone to replace it
    // would leave no device to talk to.
    expect_link_unchanged("192.168.1.23:5555", true, u"");
}

TEST_F(WifiSwitch, BackToUsbWorksWithoutTheSettingsWindow) {
    host.windowExists = false;
    host.serialIsNetwork = true;
    EXPECT_TRUE(adbSwitch.switch_to_wired());
    EXPECT_FALSE(host.serialIsNetwork);
    EXPECT_EQ(host.status, u"ADB：已切到有线 R58M123");
    // The status still goes out, but no label or button text is written when there is no window to
    // hold it.
    EXPECT_TRUE(host.items.empty());
}

TEST_F(WifiSwitch, ToggleGoesToUsbWhenWirelessAndToWifiWithoutTheUsbStepWhenWired) {
    host.set_fields(u"168", u"1", u"23");
    adbSwitch.toggle_wired_wireless();
    EXPECT_TRUE(host.serialIsNetwork);
    // The toggle leaves out tcpip, so it depends on the phone already listening on port 5555;
    // connect_wifi(true) is the call that prepares it.
    for (const std::string& line : runner.lines()) EXPECT_EQ(line.find(" tcpip "), std::string::npos) << line;
    EXPECT_EQ(host.item(kWiredWirelessButton), u"切到有线");
    // The same call now goes the other way, as it decides by the network flag that the first one
    // set.
    adbSwitch.toggle_wired_wireless();
    EXPECT_FALSE(host.serialIsNetwork);
    EXPECT_EQ(host.startupSerial, "R58M123");
    EXPECT_EQ(host.item(kWiredWirelessButton), u"切到无线");
}

TEST_F(WifiSwitch, AdbPathWithAQuoteRunsNothingAndSaysWhy) {
    // A quote inside the path would close the one placed before it, and what follows would be read
    // as further parts of the command line. Windows file names cannot contain this character, so
    // refusing it shuts out no real path.
    locator.location.path = "C:\\a\" & calc & \"\\adb.exe";
    EXPECT_FALSE(adbSwitch.switch_to_wired());
    EXPECT_TRUE(runner.lines().empty());
    EXPECT_EQ(host.item(kAdbStatusLabel), u"ADB：切换有线失败，adb devices失败：adb path contains a double quote");
    // Filled in so that the connect gets as far as building its command; with empty fields it
    // would stop earlier, for want of an address. The refusal then appears where adb's own output
    // would.
    host.set_fields(u"168", u"1", u"23");
    EXPECT_FALSE(adbSwitch.connect_wifi(false));
    EXPECT_TRUE(runner.lines().empty());
    EXPECT_EQ(host.item(kAdbStatusLabel), u"WiFi：连接失败 adb path contains a double quote");
}

TEST_F(WifiSwitch, APhoneWhoseSerialHoldsBlanksIsFoundOnUsbAndAddressedAsOneArgument) {
    const std::string listed = "List of devices attached\n192.168.1.23:5555\tdevice\nMy Phone 2\tdevice\n";
    const std::string phone = kAdb + " -s \"My Phone 2\"";
    // The stored serial R58M123 is not in this list, so the expected commands show that the phone
    // is chosen from the list and not from what was stored.
    answer(" devices", 0, listed);
    EXPECT_TRUE(adbSwitch.connect_wifi(true));
    const std::vector<std::string> expected{
        kAdb + " start-server 2>&1", kAdb + " devices 2>&1",
        phone + " get-state 2>&1",   phone + " shell ip -f inet addr show wlan0 2>&1",
        kAdb + " start-server 2>&1", kAdb + " devices 2>&1",
        phone + " tcpip 5555 2>&1",  kAdb + " connect 192.168.1.23:5555 2>&1",
    };
    EXPECT_EQ(runner.lines(), expected);
    // And back to it.
    EXPECT_TRUE(adbSwitch.switch_to_wired());
    EXPECT_EQ(host.startupSerial, "My Phone 2");
    EXPECT_EQ(get_adb_target_serial(), "My Phone 2");
    EXPECT_EQ(host.status, u"ADB：已切到有线 My Phone 2");
}

TEST_F(WifiSwitch, AHostileSerialFromTheDeviceListNeverReachesACommandLine) {
    answer(" devices", 0, "List of devices attached\nR5\"&calc&\"\tdevice\n");
    EXPECT_FALSE(adbSwitch.switch_to_wired());
    // The entry is dropped while the list is read, so the text is the same as for a list without
    // devices. This differs from a serial given through set_adb_target_serial, which is kept and
    // escaped.
    EXPECT_EQ(host.item(kAdbStatusLabel), u"ADB：切换有线失败，未发现在线ADB设备");
    EXPECT_EQ(runner.lines(), (std::vector<std::string>{kAdb + " start-server 2>&1", kAdb + " devices 2>&1"}));
}

// The answers go before those of SetUp, so a case lists only what differs from a phone that works.
// The address is compared only when ok is true.
struct WlanCase {
    const char* name;
    std::vector<ScriptedRunner::Rule> answers;
    bool ok;
    std::string address;
    std::u16string message;
    std::size_t commands;  // how many adb commands ran
};

void PrintTo(const WlanCase& c, std::ostream* os) { *os << c.name; }

class WlanAddress : public WifiSwitch, public ::testing::WithParamInterface<WlanCase> {};

TEST_P(WlanAddress, ProbesInOrderUntilOneGivesAnAddress) {
    const WlanCase& c = GetParam();
    // Each answer is inserted at the front, so adding them backwards leaves the rules in the order
    // the case wrote them.
    for (auto it = c.answers.rbegin(); it != c.answers.rend(); ++it)
        answer(it->contains, it->result.exitCode, it->result.output);
    // A failed read must leave the caller's address as it was; the message is written in both
    // outcomes.
    std::string address = "untouched";
    std::u16string message;
    EXPECT_EQ(adbSwitch.read_device_wlan_ip(address, message), c.ok);
    EXPECT_EQ(address, c.ok ? c.address : std::string("untouched"));
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(runner.lines().size(), c.commands);
}

// These answers hold no address, and three of the four still exit with zero, so a probe has to be
// judged by its text and not by its exit code.
const ScriptedRunner::Rule kNoInet{" shell ip -f inet addr show wlan0", {0, "Device \"wlan0\" does not exist.\n"}};
const ScriptedRunner::Rule kNoRoute{" shell ip route", {0, ""}};
const ScriptedRunner::Rule kNoIfconfig{" shell ifconfig wlan0", {1, "ifconfig: wlan0: No such device\n"}};
const ScriptedRunner::Rule kNoProp{" shell getprop dhcp.wlan0.ipaddress", {0, "\n"}};

// Server start, device list and get-state make three commands, and each probe adds one: 4 when the
// first answers, then 5, 6 and 7. Without a USB phone it ends after the list, at 2, and a state
// other than "device" ends it at 3, even "devic" with exit code zero. The address must be the
// phone's own: src in the route line, not the network before it, and in the ifconfig line not the
// broadcast address.
INSTANTIATE_TEST_SUITE_P(
    Probes, WlanAddress,
    ::testing::Values(
        WlanCase{"FirstProbeAnswers", {}, true, "192.168.1.23", u"USB设备 R58M123", 4},
        WlanCase{"RouteTableWhenTheFirstProbeHasNone",
                 {kNoInet,
                  {" shell ip route", {0, "192.168.1.0/24 dev wlan0 proto kernel scope link src 192.168.1.23\n"}}},
                 true,
                 "192.168.1.23",
                 u"USB设备 R58M123",
                 5},
        WlanCase{"IfconfigEvenWithAFailingExitCode",
                 {kNoInet, kNoRoute, {" shell ifconfig wlan0", {1, "inet addr:10.1.2.3  Bcast:10.1.2.255\n"}}},
                 true,
                 "10.1.2.3",
                 u"USB设备 R58M123",
                 6},
        WlanCase{"GetpropLast",
                 {kNoInet, kNoRoute, kNoIfconfig, {" shell getprop dhcp.wlan0.ipaddress", {0, "172.16.5.4\n"}}},
                 true,
                 "172.16.5.4",
                 u"USB设备 R58M123",
                 7},
        WlanCase{"NoProbeGivesAnAddress",
                 {kNoInet, kNoRoute, kNoIfconfig, kNoProp},
                 false,
                 "",
                 u"已连接USB，但未读到 wlan0 IPv4",
                 7},
        WlanCase{"UsbDeviceNotReady",
                 {{" get-state", {1, "error: device unauthorized.\n"}}},
                 false,
                 "",
                 u"未发现USB设备",
                 3},
        WlanCase{"StateTooShortToBeDevice", {{" get-state", {0, "devic\n"}}}, false, "", u"未发现USB设备", 3},
        WlanCase{"NoUsbDeviceNamesTheWifiOne",
                 {{" devices", {0, kWifiList}}},
                 false,
                 "",
                 u"未发现USB设备，仅发现 192.168.1.23:5555",
                 2}));

TEST_F(WifiSwitch, DetectionFillsTheFieldsAndShowsWhereTheAddressCameFrom) {
    // Starts with another number than the phone's, to show that detection replaces the first octet
    // as well as the three fields.
    host.wifiFirstOctet = 10;
    EXPECT_TRUE(adbSwitch.auto_detect_wifi_ip(false));
    EXPECT_EQ(host.item(kAdbStatusLabel), u"WiFi：自动获取到 192.168.1.23（USB设备 R58M123）");
    EXPECT_EQ(host.wifiFirstOctet, 192);
    EXPECT_EQ(host.item(kWifiFirstOctetLabel), u"192.");
    EXPECT_EQ(host.wifiAddress, u"");  // only a connect remembers an address
}

TEST_F(WifiSwitch, DetectionFailureShowsOnlyTheHint) {
    // The reason that read_device_wlan_ip gives is not shown here. The label gets the general hint
    // and no warning opens, unlike a failed connect.
    answer(" get-state", 1, "error: device offline");
    EXPECT_FALSE(adbSwitch.auto_detect_wifi_ip(true));
    EXPECT_EQ(host.item(kAdbStatusLabel), u"WiFi：可USB连接后自动获取，或手动填写后三段");
    EXPECT_TRUE(host.warnings.empty());
}

TEST_F(WifiSwitch, UnforcedDetectionLeavesARememberedAddressOrTypedFieldsAlone) {
    host.wifiAddress = u"10.0.0.9:5555";
    EXPECT_FALSE(adbSwitch.auto_detect_wifi_ip(false));
    // Cleared so that the typed fields alone have to hold back the next detection; either of the
    // two is enough.
    host.wifiAddress.clear();
    host.set_fields(u"1", u"2", u"3");
    EXPECT_FALSE(adbSwitch.auto_detect_wifi_ip(false));
    EXPECT_TRUE(runner.lines().empty());
    // Forcing overrides the typed numbers: the last field changes from 3 to 23.
    EXPECT_TRUE(adbSwitch.auto_detect_wifi_ip(true));
    EXPECT_EQ(host.item(kWifiOctet4Field), u"23");
}

TEST_F(WifiSwitch, OctetFieldsReadDigitsOnlyAndOnlyWithTheWindow) {
    int value = -1;
    // Leading zeros are read as decimal, so 007 is 7. The accepted values end at 255, and one
    // character that is not a digit refuses the whole field.
    host.items[kWifiOctet2Field] = u"007";
    EXPECT_TRUE(adbSwitch.read_ip_octet_field(kWifiOctet2Field, value));
    EXPECT_EQ(value, 7);
    host.items[kWifiOctet2Field] = u"255";
    EXPECT_TRUE(adbSwitch.read_ip_octet_field(kWifiOctet2Field, value));
    EXPECT_EQ(value, 255);
    for (const std::u16string& bad : {std::u16string(u""), std::u16string(u"256"), std::u16string(u"2a")}) {
        host.items[kWifiOctet2Field] = bad;
        EXPECT_FALSE(adbSwitch.read_ip_octet_field(kWifiOctet2Field, value));
    }
    // A valid number, so that only the absent window can be the cause of the refusal.
    host.items[kWifiOctet2Field] = u"12";
    host.windowExists = false;
    EXPECT_FALSE(adbSwitch.read_ip_octet_field(kWifiOctet2Field, value));
}

// The first octet is held between 1 and 223: 0 becomes 1 and 250 becomes 223. One empty field
// gives an empty target, never an address with a part left out.
TEST_F(WifiSwitch, TargetClampsTheFirstOctetAndNeedsAllThreeFields) {
    host.set_fields(u"168", u"1", u"23");
    host.wifiFirstOctet = 0;
    EXPECT_EQ(adbSwitch.build_wifi_target(), "1.168.1.23:5555");
    host.wifiFirstOctet = 250;
    EXPECT_EQ(adbSwitch.build_wifi_target(), "223.168.1.23:5555");
    host.items[kWifiOctet4Field] = u"";
    EXPECT_EQ(adbSwitch.build_wifi_target(), "");
}

TEST_F(WifiSwitch, SavedAddressFillsTheLabelAndTheThreeFields) {
    // The port is dropped here, and build_wifi_target adds it again when an address is put
    // together.
    adbSwitch.fill_wifi_ip_fields(u"172.20.1.9:5555");
    EXPECT_EQ(host.wifiFirstOctet, 172);
    EXPECT_EQ(host.item(kWifiFirstOctetLabel), u"172.");
    EXPECT_EQ(host.item(kWifiOctet2Field), u"20");
    EXPECT_EQ(host.item(kWifiOctet3Field), u"1");
    EXPECT_EQ(host.item(kWifiOctet4Field), u"9");
}

TEST_F(WifiSwitch, UnparsableSavedAddressKeepsTheStoredOctetAndDefaultsEmptyFields) {
    // With no address to read, the label falls back to this stored octet. Empty second and third
    // fields get 168 and 1, while the 7 already in the last one stays.
    host.wifiFirstOctet = 10;
    host.items[kWifiOctet4Field] = u"7";
    adbSwitch.fill_wifi_ip_fields(u"not an address");
    EXPECT_EQ(host.item(kWifiFirstOctetLabel), u"10.");
    EXPECT_EQ(host.item(kWifiOctet2Field), u"168");
    EXPECT_EQ(host.item(kWifiOctet3Field), u"1");
    EXPECT_EQ(host.item(kWifiOctet4Field), u"7");
    // A typed 0 counts as filled and is kept. The last field has no default, so it stays empty
    // until someone enters the phone's own number.
    host.set_fields(u"0", u"2", u"");
    adbSwitch.fill_wifi_ip_fields(u"");
    EXPECT_EQ(host.item(kWifiOctet2Field), u"0");
    EXPECT_EQ(host.item(kWifiOctet3Field), u"2");
    EXPECT_EQ(host.item(kWifiOctet4Field), u"");
}

TEST_F(WifiSwitch, SavedAddressWithoutTheWindowOnlyTakesTheFirstOctet) {
    host.windowExists = false;
    // The limit of 223 applies to saved addresses too. The second text has only three parts, so it
    // is refused and the octet set by the first stays.
    EXPECT_TRUE(adbSwitch.apply_saved_wifi_address("250.1.2.3:5555"));
    EXPECT_EQ(host.wifiFirstOctet, 223);
    EXPECT_TRUE(host.items.empty());
    EXPECT_FALSE(adbSwitch.apply_saved_wifi_address("250.1.2"));
    EXPECT_EQ(host.wifiFirstOctet, 223);
}

TEST_F(WifiSwitch, CaptionFollowsTheLinkKind) {
    // The button names the way it would switch to, not the present link, so a wired link shows the
    // wireless caption.
    adbSwitch.update_wired_wireless_caption();
    EXPECT_EQ(host.item(kWiredWirelessButton), u"切到无线");
    host.serialIsNetwork = true;
    adbSwitch.update_wired_wireless_caption();
    EXPECT_EQ(host.item(kWiredWirelessButton), u"切到有线");
}

}  // namespace
