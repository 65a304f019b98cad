// The switch's actions off the main thread: the caller goes on while adb hangs, the window takes no
// second action meanwhile, the outcome is applied only for the ticket of the action that is
// current, and a stop ends the hanging adb run at once and drops what it would have shown.
#include "devicelink/adb_wifi_switch_worker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "devicelink/adb_target.h"
#include "tests/devicelink/fake_switch_host.h"
#include "tests/devicelink/hanging_runner.h"
#include "tests/devicelink/switch_tickets.h"
#include "tests/devicelink/scripted_runner.h"

namespace {

using namespace std::chrono_literals;

// The upper limit for how long a stop may take, shared with the hanging runner.
constexpr auto kGenerous = HangingRunner::kGenerous;

// No file has to exist at this path, because the commands go to the runner's prepared answers.
class FixedLocator final : public AdbLocator {
public:
    AdbLocation locate() override { return {"C:\\Apps\\adb.exe", "local"}; }
};

// The test thread plays the main thread: begin starts an action, the runner holds it inside adb,
// let_go releases it, and the ticket that arrives through tickets is given to finish, which
// applies the outcome.
class SwitchWorker : public ::testing::Test {
protected:
    FixedLocator locator;
    HangingRunner runner;
    FakeSwitchHost host;
    SwitchTickets tickets;
    // Declared last so that it is destroyed first, while the host, locator, runner and tickets it
    // was given still exist.
    AdbSwitchDriver driver{host, locator, runner, host.state(), tickets.done()};

    void SetUp() override {
        set_adb_target_serial("R58M123");
        host.startupSerial = "R58M123";
        host.set_fields(u"168", u"1", u"23");
        // Starting from the initial text makes it visible whether an action wrote to the label.
        host.items[kAdbStatusLabel] = std::u16string(kAdbStatusInitial);
        // Each answer is keyed on a piece of the command line. A test that needs another answer
        // inserts its rule at the front, ahead of these.
        runner.answers.on(" devices", 0, "List of devices attached\nR58M123\tdevice\n");
        runner.answers.on(" get-state", 0, "device\n");
        runner.answers.on(" shell ip -f inet addr show wlan0", 0,
                          "    inet 192.168.1.23/24 brd 192.168.1.255 scope global wlan0\n");
        runner.answers.on(" connect ", 0, "connected to 192.168.1.23:5555\n");
    }
    void TearDown() override {
        // The stop comes first so that no action is still under way when the process-wide serial
        // is cleared.
        driver.stop();
        set_adb_target_serial("");
    }
    // The next ticket the worker hands on, taken as the main thread takes it.
    ::testing::AssertionResult finish_next() {
        // An AssertionResult lets the caller's ASSERT_TRUE say which half failed: no ticket
        // arrived, or finish did not recognise it.
        const std::optional<std::uint64_t> ticket = tickets.next();
        if (!ticket) return ::testing::AssertionFailure() << "no action was done";
        if (!driver.finish(*ticket)) return ::testing::AssertionFailure() << "ticket " << *ticket << " found nothing";
        return ::testing::AssertionSuccess();
    }
    std::size_t connects() { return runner.answers.runs_containing(" connect "); }
};

TEST_F(SwitchWorker, AHangingConnectLeavesTheCallerFreeAndTheOutcomeComesWithItsTicket) {
    ASSERT_TRUE(driver.begin(AdbSwitchAction::ConnectWifi));
    // From here the worker is inside the adb run, so the checks that follow see the action half
    // done.
    ASSERT_TRUE(runner.wait_until_hanging());
    EXPECT_NE(runner.last_thread(), std::this_thread::get_id());
    // Under way: said on the label, nothing else changed yet.
    EXPECT_EQ(host.item(kAdbStatusLabel), u"WiFi：正在连接…");
    EXPECT_TRUE(host.events.empty());
    // The target still names the USB phone because it changes when the outcome is applied, not
    // when the action starts.
    EXPECT_EQ(get_adb_target_serial(), "R58M123");
    EXPECT_TRUE(driver.busy());

    runner.let_go();
    const std::optional<std::uint64_t> ticket = tickets.next();
    ASSERT_TRUE(ticket);
    EXPECT_TRUE(host.events.empty()) << "applied before the main thread took it";
    // A number that is not the current ticket is refused and must not use up the waiting outcome;
    // the finish with the right ticket still succeeds.
    EXPECT_FALSE(driver.finish(*ticket + 1));
    ASSERT_TRUE(driver.finish(*ticket));
    EXPECT_FALSE(driver.busy());
    EXPECT_EQ(host.item(kAdbStatusLabel), u"WiFi：已连接 192.168.1.23:5555，已切到无线");
    EXPECT_EQ(host.status, u"WiFi：已连接 192.168.1.23:5555，已切到无线");
    // Order matters: the old connection is closed before the daemon is started for the new serial,
    // and the resend and status come after it.
    EXPECT_EQ(host.events,
              (std::vector<std::string>{"close", "daemon 192.168.1.23:5555 192.168.1.23:5555", "resend", "status"}));
    EXPECT_EQ(host.wifiAddress, u"192.168.1.23:5555");
    EXPECT_TRUE(host.serialIsNetwork);
    // The first finish consumed the outcome. A repeated ticket must not close and restart the
    // connection a second time.
    EXPECT_FALSE(driver.finish(*ticket)) << "an outcome is applied once";
}

TEST_F(SwitchWorker, NoSecondActionIsTakenWhileOneRunsAndEachRefusalSaysTheOneUnderWay) {
    ASSERT_TRUE(driver.begin(AdbSwitchAction::UsbToWifi));
    ASSERT_TRUE(runner.wait_until_hanging());
    // The list includes the running action itself, so pressing the same button twice is refused
    // like any other.
    for (const AdbSwitchAction action : {AdbSwitchAction::ConnectWifi, AdbSwitchAction::UsbToWifi,
                                         AdbSwitchAction::ToggleWiredWireless, AdbSwitchAction::DetectAddress}) {
        // Without this reset the label would still hold the text from begin, and the check could
        // not tell whether the refusal wrote it.
        host.items[kAdbStatusLabel] = std::u16string(kAdbStatusInitial);  // a window built anew
        EXPECT_FALSE(driver.begin(action));
        EXPECT_EQ(host.item(kAdbStatusLabel), u"WiFi：正在USB转无线…");
    }
    runner.let_go();
    ASSERT_TRUE(finish_next());
    // A refused action is dropped, not queued: one connect ran in all, and no further ticket is
    // waiting.
    EXPECT_EQ(connects(), 1u);
    EXPECT_EQ(tickets.count(), 0u);
    // Free again: the next press is taken.
    EXPECT_TRUE(driver.begin(AdbSwitchAction::ToggleWiredWireless));
    ASSERT_TRUE(finish_next());
    // The finished action had left the link on Wi-Fi, so the toggle leads back to the USB phone.
    EXPECT_EQ(get_adb_target_serial(), "R58M123");
}

TEST_F(SwitchWorker, AStopEndsTheHangingRunAndNothingOfTheActionIsApplied) {
    ASSERT_TRUE(driver.begin(AdbSwitchAction::ConnectWifi));
    ASSERT_TRUE(runner.wait_until_hanging());
    const auto before = std::chrono::steady_clock::now();
    driver.stop();
    // The run would otherwise hang until let_go, which this test does not call, so a short stop
    // shows that the run was cancelled, not waited out.
    EXPECT_LT(std::chrono::steady_clock::now() - before, kGenerous);
    EXPECT_EQ(runner.cancelled(), 1);
    // stop leaves the driver idle as soon as it returns; no finish is needed to clear the busy
    // state.
    EXPECT_FALSE(driver.busy());
    EXPECT_EQ(tickets.count(), 0u) << "a stopped action hands out no ticket";
    // Its ticket, had it been posted before, finds nothing.
    for (std::uint64_t ticket = 0; ticket < 4; ++ticket) EXPECT_FALSE(driver.finish(ticket));
    EXPECT_TRUE(host.events.empty());
    EXPECT_TRUE(host.warnings.empty());
    // The target, the remembered address, the events and the warnings are all as before begin, so
    // a stopped action leaves no half-made switch.
    EXPECT_EQ(get_adb_target_serial(), "R58M123");
    EXPECT_EQ(host.wifiAddress, u"");
}

TEST_F(SwitchWorker, TheWindowsOwnDetectionGivesWayToAButton) {
    // Empty fields are needed for the detection to start, since begin refuses it when three octets
    // are typed.
    host.set_fields(u"", u"", u"");
    // Holding the address probe instead of the connect keeps the detection itself under way while
    // the next actions are tried.
    runner.hanging = " shell ip -f inet addr show wlan0";
    ASSERT_TRUE(driver.begin(AdbSwitchAction::DetectAddress));
    ASSERT_TRUE(runner.wait_until_hanging());
    EXPECT_EQ(host.item(kAdbStatusLabel), u"WiFi：正在读取手机IP…");
    // Only a button displaces a running detection; a second detection is refused and leaves the
    // first one going.
    EXPECT_FALSE(driver.begin(AdbSwitchAction::DetectAddress));
    // No command contains this text, so the connect that follows runs through without let_go.
    runner.hanging = "never hangs";
    ASSERT_TRUE(driver.begin(AdbSwitchAction::ConnectWifi));
    // The count is already 1 when begin returns, so the detection's adb run was cancelled as part
    // of taking the button's action.
    EXPECT_EQ(runner.cancelled(), 1);
    ASSERT_TRUE(finish_next());
    EXPECT_EQ(tickets.count(), 0u) << "the detection given up handed out no ticket";
    // The detection was given up before it could fill anything, so this octet comes from the
    // connect, which found the empty fields and read the address itself.
    EXPECT_EQ(host.item(kWifiOctet4Field), u"23");
    EXPECT_EQ(get_adb_target_serial(), "192.168.1.23:5555");
}

TEST_F(SwitchWorker, AFailedDetectionLeavesWhatWasTypedMeanwhile) {
    host.set_fields(u"", u"", u"");
    runner.hanging = " get-state";
    // Placed before the "device" answer from SetUp, so the phone counts as offline and the
    // detection fails.
    runner.answers.rules.insert(runner.answers.rules.begin(),
                                {" get-state", CommandResult{1, "error: device offline\n"}});
    ASSERT_TRUE(driver.begin(AdbSwitchAction::DetectAddress));
    ASSERT_TRUE(runner.wait_until_hanging());
    host.set_fields(u"20", u"1", u"9");  // typed while adb ran
    runner.let_go();
    ASSERT_TRUE(finish_next());
    // A detection the window started by itself fails quietly: a hint on the label, no warning, and
    // the fields keep 20, 1 and 9 instead of being emptied.
    EXPECT_EQ(host.item(kAdbStatusLabel), u"WiFi：可USB连接后自动获取，或手动填写后三段");
    EXPECT_EQ(host.item(kWifiOctet2Field), u"20");
    EXPECT_EQ(host.item(kWifiOctet3Field), u"1");
    EXPECT_EQ(host.item(kWifiOctet4Field), u"9");
    EXPECT_TRUE(host.warnings.empty());
}

TEST_F(SwitchWorker, ADetectionFillsTheFieldsWhenItIsDone) {
    host.set_fields(u"", u"", u"");
    runner.hanging = " shell ip -f inet addr show wlan0";
    ASSERT_TRUE(driver.begin(AdbSwitchAction::DetectAddress));
    ASSERT_TRUE(runner.wait_until_hanging());
    // The worker has not delivered the address yet, and the fields must not change before finish.
    EXPECT_EQ(host.item(kWifiOctet4Field), u"");
    runner.let_go();
    ASSERT_TRUE(finish_next());
    EXPECT_EQ(host.item(kWifiFirstOctetLabel), u"192.");
    EXPECT_EQ(host.item(kWifiOctet2Field), u"168");
    EXPECT_EQ(host.item(kWifiOctet4Field), u"23");
    EXPECT_EQ(host.item(kAdbStatusLabel), u"WiFi：自动获取到 192.168.1.23（USB设备 R58M123）");
    EXPECT_TRUE(host.events.empty());
}

TEST_F(SwitchWorker, ADetectionWithNothingToDoStartsNothing) {
    // Three reasons to refuse are tried in turn, each with the earlier one removed, so that every
    // refusal has a single cause.
    EXPECT_FALSE(driver.begin(AdbSwitchAction::DetectAddress));  // three octets typed
    host.set_fields(u"", u"", u"");
    host.wifiAddress = u"10.0.0.9:5555";  // a remembered address takes precedence
    EXPECT_FALSE(driver.begin(AdbSwitchAction::DetectAddress));
    host.wifiAddress.clear();
    // The fields and the remembered address are empty by now, so the missing window alone has to
    // stop the detection.
    host.windowExists = false;
    EXPECT_FALSE(driver.begin(AdbSwitchAction::DetectAddress));
    // A refusal here is silent too: no adb command ran and the label keeps its initial text,
    // unlike a refusal while another action is under way.
    EXPECT_TRUE(runner.answers.lines().empty());
    EXPECT_EQ(host.item(kAdbStatusLabel), std::u16string(kAdbStatusInitial));
}

TEST_F(SwitchWorker, AFailureWarnsOnTheMainThreadAfterTheLabel) {
    // Nothing hangs in this test, so the ticket arrives without let_go.
    runner.hanging = "never hangs";
    runner.answers.rules.insert(runner.answers.rules.begin(),
                                {" connect ", CommandResult{1, "failed to connect to 192.168.1.23:5555\n"}});
    ASSERT_TRUE(driver.begin(AdbSwitchAction::ConnectWifi));
    const std::optional<std::uint64_t> ticket = tickets.next();
    ASSERT_TRUE(ticket);
    // The worker already knows the connect failed, but the warning must wait for finish, because
    // it belongs on the main thread.
    EXPECT_TRUE(host.warnings.empty());
    ASSERT_TRUE(driver.finish(*ticket));
    const std::u16string text = u"WiFi：连接失败 failed to connect to 192.168.1.23:5555";
    EXPECT_EQ(host.item(kAdbStatusLabel), text);
    ASSERT_EQ(host.warnings.size(), 1u);
    EXPECT_EQ(host.warnings[0].text, text);
    EXPECT_EQ(host.warnings[0].caption, u"WiFi模式");
    EXPECT_TRUE(host.events.empty());
}

// Every outcome of every action, through the worker and back, leaves the window, the warnings and
// the link exactly as the same action run in one piece on the calling thread: the under-way text
// is gone again, and nothing is shown twice or lost.
struct SameOutcomeCase {
    const char* name;
    AdbSwitchAction action;
    // The second, third and fourth octets as typed; the first is not entered here.
    std::u16string fields[3];
    bool wireless;  // the link starts on Wi-Fi
    // Answers that differ from the standard ones. SwitchSide puts them first, so an empty list
    // means that every adb command succeeds.
    std::vector<ScriptedRunner::Rule> rules;
    // The default lets a case leave the path out; only the case with a quote in the path gives its
    // own.
    std::string adbPath = "C:\\Apps\\adb.exe";
};

void PrintTo(const SameOutcomeCase& c, std::ostream* os) { *os << c.name; }

class SettableLocator final : public AdbLocator {
public:
    std::string path;
    AdbLocation locate() override { return {path, "local"}; }
};

// One program around the switch: its window, its adb and the link state it starts with.
struct SwitchSide {
    SettableLocator locator;
    ScriptedRunner runner;
    FakeSwitchHost host;

    // Building a side also sets the process-wide target serial, so two sides cannot be compared
    // live: the first must have run and its target been read before the second is built.
    explicit SwitchSide(const SameOutcomeCase& c) {
        locator.path = c.adbPath;
        host.set_fields(c.fields[0], c.fields[1], c.fields[2]);
        host.items[kAdbStatusLabel] = std::u16string(kAdbStatusInitial);
        host.serialIsNetwork = c.wireless;
        // The serial and the network flag must agree, or the link would start in a state that is
        // neither USB nor Wi-Fi.
        host.startupSerial = c.wireless ? "192.168.1.23:5555" : "R58M123";
        set_adb_target_serial(host.startupSerial);
        // The assignment replaces the whole list, so it has to come before the standard answers
        // are appended.
        runner.rules = c.rules;
        // Both devices are listed with the Wi-Fi one first, so the USB phone has to be picked by
        // its kind and not by its position.
        runner.on(" devices", 0, "List of devices attached\n192.168.1.23:5555\tdevice\nR58M123\tdevice\n");
        runner.on(" get-state", 0, "device\n");
        runner.on(" shell ip -f inet addr show wlan0", 0,
                  "    inet 192.168.1.23/24 brd 192.168.1.255 scope global wlan0\n");
        runner.on(" tcpip 5555", 0, "restarting in TCP mode port: 5555\n");
        runner.on(" connect ", 0, "connected to 192.168.1.23:5555\n");
    }
};

// The flags carry the difference between paired actions: true forces a detection even with octets
// typed, and true adds the USB step to a connect.
bool run_in_one_piece(AdbWifiSwitch& adbSwitch, AdbSwitchAction action) {
    switch (action) {
        case AdbSwitchAction::DetectAddress: return adbSwitch.auto_detect_wifi_ip(false);
        case AdbSwitchAction::ForcedDetectAddress: return adbSwitch.auto_detect_wifi_ip(true);
        case AdbSwitchAction::ConnectWifi: return adbSwitch.connect_wifi(false);
        case AdbSwitchAction::UsbToWifi: return adbSwitch.connect_wifi(true);
        case AdbSwitchAction::SwitchToWired: return adbSwitch.switch_to_wired();
        // The toggle reports no result of its own, so true only means that it was called.
        case AdbSwitchAction::ToggleWiredWireless: adbSwitch.toggle_wired_wireless(); return true;
    }
    // Reached only for a value that none of the cases names.
    return false;
}

class SameOutcome : public ::testing::TestWithParam<SameOutcomeCase> {
protected:
    void TearDown() override { set_adb_target_serial(""); }
};

TEST_P(SameOutcome, TheWorkersOutcomeLeavesWhatTheActionInOnePieceLeaves) {
    const SameOutcomeCase& c = GetParam();
    SwitchSide inOnePiece(c);
    AdbWifiSwitch adbSwitch(inOnePiece.host, inOnePiece.locator, inOnePiece.runner, inOnePiece.host.state());
    run_in_one_piece(adbSwitch, c.action);
    // Read now, because building the second side sets the serial back to its starting value.
    const std::string targetInOnePiece = get_adb_target_serial();

    SwitchSide throughWorker(c);
    SwitchTickets tickets;
    AdbSwitchDriver driver(throughWorker.host, throughWorker.locator, throughWorker.runner, throughWorker.host.state(),
                           tickets.done());
    // A case must be one that begin accepts. That is why the plain detections leave the fields
    // empty, while the forced one can have all three octets typed.
    ASSERT_TRUE(driver.begin(c.action));
    const std::optional<std::uint64_t> ticket = tickets.next();
    ASSERT_TRUE(ticket);
    ASSERT_TRUE(driver.finish(*ticket));

    const FakeSwitchHost& a = inOnePiece.host;
    const FakeSwitchHost& b = throughWorker.host;
    // All window items are compared at once, so an under-way text left on the label or a button
    // with the wrong caption shows up here.
    EXPECT_EQ(b.items, a.items);
    // A fatal check, because the loop indexes both lists by the length of one.
    ASSERT_EQ(b.warnings.size(), a.warnings.size());
    for (std::size_t i = 0; i < a.warnings.size(); ++i) {
        EXPECT_EQ(b.warnings[i].text, a.warnings[i].text);
        EXPECT_EQ(b.warnings[i].caption, a.warnings[i].caption);
    }
    EXPECT_EQ(b.events, a.events);
    EXPECT_EQ(b.status, a.status);
    EXPECT_EQ(b.wifiAddress, a.wifiAddress);
    EXPECT_EQ(b.wifiFirstOctet, a.wifiFirstOctet);
    EXPECT_EQ(b.startupSerial, a.startupSerial);
    EXPECT_EQ(b.serialIsNetwork, a.serialIsNetwork);
    EXPECT_EQ(get_adb_target_serial(), targetInOnePiece);
    // The adb commands must match as well; a repeated or missing run could otherwise go unnoticed
    // when the window ends up the same.
    EXPECT_EQ(throughWorker.runner.lines(), inOnePiece.runner.lines());
}

INSTANTIATE_TEST_SUITE_P(
    EveryOutcome, SameOutcome,
    ::testing::Values(
        SameOutcomeCase{"Connected", AdbSwitchAction::ConnectWifi, {u"168", u"1", u"23"}, false, {}},
        SameOutcomeCase{"ConnectRefused",
                        AdbSwitchAction::ConnectWifi,
                        {u"168", u"1", u"23"},
                        false,
                        {{" connect ", CommandResult{1, "failed to connect to 192.168.1.23:5555\n"}}}},
        SameOutcomeCase{"ConnectSaysNothing",
                        AdbSwitchAction::ConnectWifi,
                        {u"168", u"1", u"23"},
                        false,
                        {{" connect ", {1, "\r\n"}}}},
        SameOutcomeCase{"AdbMissing",
                        AdbSwitchAction::ConnectWifi,
                        {u"168", u"1", u"23"},
                        false,
                        {{"adb", CommandResult{-1, "CreateProcess failed: 2", CommandEnd::NotStarted}}}},
        SameOutcomeCase{
            "AdbPathWithAQuote", AdbSwitchAction::ConnectWifi, {u"168", u"1", u"23"}, false, {}, "C:\\A\"b\\adb.exe"},
        SameOutcomeCase{"NoAddressTypedOrFound",
                        AdbSwitchAction::ConnectWifi,
                        {u"", u"", u""},
                        false,
                        {{" devices", {0, "List of devices attached\n192.168.1.23:5555\tdevice\n"}}}},
        SameOutcomeCase{"ATypedOctetThatIsNoNumber",
                        AdbSwitchAction::ConnectWifi,
                        {u"x", u"1", u"2"},
                        false,
                        {{" devices", {0, "List of devices attached\n192.168.1.23:5555\tdevice\n"}}}},
        SameOutcomeCase{"UsbToWifiWhenTheDeviceListFails",
                        AdbSwitchAction::UsbToWifi,
                        {u"168", u"1", u"23"},
                        false,
                        {{" devices", {1, "error: protocol fault\n"}}}},
        SameOutcomeCase{"BackToUsbWithNoDeviceAtAll",
                        AdbSwitchAction::SwitchToWired,
                        {u"168", u"1", u"23"},
                        true,
                        {{" devices", {0, "List of devices attached\n\n"}}}},
        SameOutcomeCase{"ConnectWithTheAddressDetected", AdbSwitchAction::ConnectWifi, {u"168", u"", u""}, false, {}},
        SameOutcomeCase{"UsbToWifi", AdbSwitchAction::UsbToWifi, {u"", u"", u""}, false, {}},
        SameOutcomeCase{"UsbToWifiWithoutAUsbDevice",
                        AdbSwitchAction::UsbToWifi,
                        {u"168", u"1", u"23"},
                        false,
                        {{" devices", {0, "List of devices attached\n192.168.1.23:5555\tdevice\n"}}}},
        SameOutcomeCase{"TcpipFails",
                        AdbSwitchAction::UsbToWifi,
                        {u"168", u"1", u"23"},
                        false,
                        {{" tcpip 5555", {1, "error: closed\n"}}}},
        SameOutcomeCase{"Detected", AdbSwitchAction::DetectAddress, {u"", u"", u""}, false, {}},
        SameOutcomeCase{
            "DetectionFindsNothing", AdbSwitchAction::DetectAddress, {u"", u"", u""}, false, {{" shell ", {0, "\n"}}}},
        SameOutcomeCase{"DetectionWithThePhoneOffline",
                        AdbSwitchAction::ForcedDetectAddress,
                        {u"168", u"1", u"23"},
                        false,
                        {{" get-state", {1, "error: device offline\n"}}}},
        SameOutcomeCase{"BackToUsb", AdbSwitchAction::SwitchToWired, {u"168", u"1", u"23"}, true, {}},
        SameOutcomeCase{"BackToUsbWithoutAUsbDevice",
                        AdbSwitchAction::SwitchToWired,
                        {u"168", u"1", u"23"},
                        true,
                        {{" devices", {0, "List of devices attached\n192.168.1.23:5555\tdevice\n"}}}},
        SameOutcomeCase{"ToggleFromUsb", AdbSwitchAction::ToggleWiredWireless, {u"168", u"1", u"23"}, false, {}},
        SameOutcomeCase{"ToggleFromWifi", AdbSwitchAction::ToggleWiredWireless, {u"168", u"1", u"23"}, true, {}}),
    [](const ::testing::TestParamInfo<SameOutcomeCase>& c) { return std::string(c.param.name); });

}  // namespace
