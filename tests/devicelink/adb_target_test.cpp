/*
 * Checks how one device serial is picked from the text of adb's device list, stored, and turned
 * into the start of a command line. Scripted runners take adb's place: they give a prepared answer
 * and record the lines they were asked to run, so a test can check the result and also how many
 * commands it took. The stored serial is shared by the whole process. A prefix uses it when it is
 * set; otherwise the device list runs and the pick is stored for later prefixes.
 */
#include "devicelink/adb_target.h"

#include <gtest/gtest.h>

#include <thread>

#include "tests/devicelink/scripted_runner.h"

namespace {

// Holds its own quotes, because this text goes unchanged to the front of every expected command
// line.
const std::string kQuotedAdb = "\"C:\\Tools\\adb.exe\"";

// The prefix of a command for the remembered device, or the one picked when none is remembered.
std::string picked_prefix(CommandRunner& runner) {
    // The serial is settled first, which may run the device list; an empty one gives the bare adb
    // path without -s.
    return device_command_prefix(kQuotedAdb, remembered_or_picked_serial(runner, kQuotedAdb));
}

// Clears the stored serial before and after each test. A serial left behind would make the next
// test skip its device list, and both its prefix and its count of commands would be wrong.
class TargetSerial : public ::testing::Test {
protected:
    void SetUp() override { set_adb_target_serial(""); }
    void TearDown() override { set_adb_target_serial(""); }
};

struct PickCase {
    const char* name;
    std::string list;
    // An empty string means that no device may be picked.
    std::string expected;
};

// GoogleTest finds this overload by argument type and shows the case name in place of a dump of
// the struct's bytes.
void PrintTo(const PickCase& c, std::ostream* os) { *os << c.name; }

class PickDevice : public ::testing::TestWithParam<PickCase> {};

TEST_P(PickDevice, ChoosesFromTheOnlineDevices) {
    ScriptedRunner runner;
    runner.on(" devices", 0, GetParam().list);
    EXPECT_EQ(pick_adb_device_serial(runner, kQuotedAdb), GetParam().expected);
    // One pick costs exactly one command. The redirect brings adb's error output into the same
    // text, so the parser must cope with messages among the device lines.
    ASSERT_EQ(runner.lines().size(), 1u);
    EXPECT_EQ(runner.lines()[0], kQuotedAdb + " devices 2>&1");
}

INSTANTIATE_TEST_SUITE_P(
    Lists, PickDevice,
    ::testing::Values(
        PickCase{"UsbPhoneBeatsEmulatorListedFirst",
                 "List of devices attached\nemulator-5554\tdevice\nR58M123\tdevice\n", "R58M123"},
        PickCase{"OnlyNetworkDevice", "List of devices attached\n192.168.1.23:5555\tdevice\n", "192.168.1.23:5555"},
        PickCase{"UnauthorizedNeverCounts", "List of devices attached\nR58M123\tunauthorized\n", ""},
        PickCase{"OfflineNeverCounts", "List of devices attached\nR58M123 offline\n", ""},
        PickCase{"EmulatorBeatsNetworkDevice", "192.168.1.23:5555 device\nemulator-5556 device\n", "emulator-5556"},
        PickCase{"UsbBeatsNetworkListedFirst", "10.0.0.2:5555 device\nR58M123 device\n", "R58M123"},
        PickCase{"FirstOfTwoUsbPhones", "AAA device\nBBB device\n", "AAA"},
        // Where the start-up choice takes none (two phones on Wi-Fi), the streams take the first.
        PickCase{"FirstOfTwoNetworkDevices", "List of devices attached\n10.0.0.2:5555\tdevice\n10.0.0.3:5555\tdevice\n",
                 "10.0.0.2:5555"},
        PickCase{"CrLfLinesAndSpaces", "List of devices attached\r\n  R58M123   device  \r\n\r\n", "R58M123"},
        PickCase{"StateMustBeExactlyDevice", "R58M123 devices\nX1 Device\n", ""},
        PickCase{"DaemonChatterIgnored",
                 "* daemon not running; starting now at tcp:5037\n* daemon started successfully\n"
                 "List of devices attached\nR58M123\tdevice usb:1-1 product:x\n",
                 "R58M123"},
        PickCase{"EmptyList", "List of devices attached\n\n", ""},
        PickCase{"ControlCharacterSerialDropped", std::string("R58\x01M device\nR2 device\n"), "R2"},
        // adb parts a serial from its state with a tab: blanks inside a serial are the serial's.
        PickCase{"SerialWithABlank", "List of devices attached\nR58M 123\tdevice\n", "R58M 123"},
        PickCase{"SerialWithBlanksBesideASecondDevice",
                 "List of devices attached\nMy  Phone 2\tdevice\nemulator-5554\tdevice\n", "My  Phone 2"},
        PickCase{"SerialWithABlankThatIsNotOnline", "List of devices attached\nMy Phone\tunauthorized\nR2\tdevice\n",
                 "R2"},
        PickCase{"WifiSerialBesideABlankOne", "List of devices attached\n10.0.0.2:5555\tdevice\nA B\tdevice\n", "A B"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(PickDeviceRun, FailedDeviceListGivesNothing) {
    ScriptedRunner runner;
    // The text lists an online phone, so the exit code 1 is the one thing that can make the pick
    // empty.
    runner.on(" devices", 1, "R58M123\tdevice\n");
    EXPECT_EQ(pick_adb_device_serial(runner, kQuotedAdb), "");
}

TEST(ParseDeviceList, KeepsSerialAndStateInOutputOrder) {
    // The header gives no entry. None of these lines has a tab, so they are split at the blank,
    // and C, which has no second column, is kept with an empty state.
    const auto devices = parse_adb_device_list("List of devices attached\nA device\nB offline\nC\n");
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_EQ(devices[0].serial, "A");
    EXPECT_EQ(devices[1].state, "offline");
    EXPECT_EQ(devices[2].state, "");
}

TEST(ParseDeviceList, SplitsTheColumnsAtTheTabAdbWrites) {
    // When a line has a tab, everything before it is the serial, with double blanks kept, and the
    // state is just the first word after it. So "no permissions (user in plugdev group)" is stored
    // as "no", and the usb and transport_id details are dropped.
    const auto devices = parse_adb_device_list(
        "List of devices attached\nMy Phone 2\tdevice\nA  B\tno permissions (user in plugdev group)\r\n"
        "C D\tunauthorized usb:1-1 transport_id:3\n");
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_EQ(devices[0].serial, "My Phone 2");
    EXPECT_EQ(devices[0].state, "device");
    EXPECT_EQ(devices[1].serial, "A  B");
    EXPECT_EQ(devices[1].state, "no");
    EXPECT_EQ(devices[2].serial, "C D");
    EXPECT_EQ(devices[2].state, "unauthorized");
}

// This text is for a person, so it keeps all that follows the serial, where the parser above keeps
// one word. The tab turns into a blank, and with several devices the first one is named, whatever
// comes after it.
TEST(DeviceListFailure, NamesTheFirstListedDeviceAsAdbWroteItOrNoDevice) {
    struct Case {
        const char* output;
        const char* text;
    };
    const Case cases[] = {
        {"List of devices attached\nR58M123\tunauthorized\n\n", "R58M123 unauthorized"},
        {"List of devices attached\r\nemulator-5554\toffline\r\nR58M123\tunauthorized\r\n", "emulator-5554 offline"},
        {"List of devices attached\nR58M123\tno permissions (user in plugdev group)\n",
         "R58M123 no permissions (user in plugdev group)"},
        // adb's notes about its own server are no device.
        {"* daemon not running; starting now at tcp:5037\n* daemon started successfully\nList of devices attached\n\n",
         "no device"},
        {"* daemon started successfully\nList of devices attached\nR58M123\toffline\n", "R58M123 offline"},
        // What adb says of its server before the list (another adb's server replaced) is no device either.
        {"adb server version (40) doesn't match this client (41); killing...\n* daemon started successfully\n"
         "List of devices attached\nR58M123\tunauthorized\n\n",
         "R58M123 unauthorized"},
        {"adb server version (40) doesn't match this client (41); killing...\n* daemon started successfully\n"
         "List of devices attached\n\n",
         "no device"},
        {"List of devices attached\n\n", "no device"},
        {"List of devices attached\nMy Phone\tunauthorized\n", "My Phone unauthorized"},
        {" \r\n", "no device"},
        {"", "no device"},
    };
    // The rows have no names, so the raw output is printed to tell which one failed.
    for (const Case& c : cases) EXPECT_EQ(device_list_failure_text(c.output), c.text) << c.output;
}

TEST_F(TargetSerial, StoredTrimmedAndBlankClearsTheChoice) {
    set_adb_target_serial("  R58M123\r\n");
    EXPECT_EQ(get_adb_target_serial(), "R58M123");
    // Trimming leaves nothing here, and an empty serial is the same as no choice: the next prefix
    // would run the device list again.
    set_adb_target_serial("   ");
    EXPECT_EQ(get_adb_target_serial(), "");
}

TEST_F(TargetSerial, RememberedSerialIsQuotedAndNoDeviceListRuns) {
    set_adb_target_serial("R58M123");
    ScriptedRunner runner;
    EXPECT_EQ(picked_prefix(runner), kQuotedAdb + " -s \"R58M123\"");
    // No answer was scripted; the empty record shows that a stored serial is used without asking
    // adb whether that device is online.
    EXPECT_TRUE(runner.lines().empty());
}

TEST_F(TargetSerial, FirstPrefixPicksAndRemembersTheDevice) {
    ScriptedRunner runner;
    runner.on(" devices", 0, "List of devices attached\nR58M123\tdevice\n");
    EXPECT_EQ(picked_prefix(runner), kQuotedAdb + " -s \"R58M123\"");
    EXPECT_EQ(get_adb_target_serial(), "R58M123");
    // The second prefix comes from the stored serial, so two prefixes leave one recorded command.
    EXPECT_EQ(picked_prefix(runner), kQuotedAdb + " -s \"R58M123\"");
    EXPECT_EQ(runner.lines().size(), 1u);
}

TEST_F(TargetSerial, NoPickGivesTheBareAdbPathAndPicksAgainNextTime) {
    ScriptedRunner runner;
    runner.on(" devices", 0, "List of devices attached\nR58M123\tunauthorized\n");
    EXPECT_EQ(picked_prefix(runner), kQuotedAdb);
    EXPECT_EQ(picked_prefix(runner), kQuotedAdb);
    // A failed pick is not stored, so each of the two calls ran the list. A phone that is
    // authorized later can therefore still be found.
    EXPECT_EQ(runner.lines().size(), 2u);
    EXPECT_EQ(get_adb_target_serial(), "");
}

TEST_F(TargetSerial, APickedSerialWithBlanksIsRememberedAndQuotedAsOneArgument) {
    ScriptedRunner runner;
    runner.on(" devices", 0, "List of devices attached\nMy Phone 2\tdevice\nR2\toffline\n");
    EXPECT_EQ(picked_prefix(runner), kQuotedAdb + " -s \"My Phone 2\"");
    EXPECT_EQ(get_adb_target_serial(), "My Phone 2");
}

TEST_F(TargetSerial, HostileSerialStaysOneArgument) {
    // From the command line: quotes and spaces must not add arguments to adb's command line.
    set_adb_target_serial("x\" shell rm -rf /sdcard \"");
    ScriptedRunner runner;
    // Both quotes inside the serial come out as \" and the outer pair closes only after the last
    // character, so the words between them stay part of the -s value.
    EXPECT_EQ(picked_prefix(runner), kQuotedAdb + " -s \"x\\\" shell rm -rf /sdcard \\\"\"");
}

// A device list that answers with another serial when it finds one stored already: the first
// stored pick wins for everyone.
class RacingRunner final : public CommandRunner {
    CommandResult execute(const std::string&, const CommandRequest&) override {
        // The store happens inside the list command, after the caller found no serial and before
        // it sees the answer. That gives the race in one thread, with the same order on every run.
        set_adb_target_serial("WINNER");
        return {0, "LATE device\n"};
    }
};

TEST_F(TargetSerial, AStoreMadeWhileTheListRanWins) {
    RacingRunner runner;
    // The list offered LATE, but the value already stored is returned, so the prefix and the
    // stored serial cannot name different devices.
    EXPECT_EQ(picked_prefix(runner), kQuotedAdb + " -s \"WINNER\"");
    EXPECT_EQ(get_adb_target_serial(), "WINNER");
}

TEST_F(TargetSerial, ConcurrentFirstPrefixesAgreeOnOneSerial) {
    ScriptedRunner runner;
    runner.on(" devices", 0, "R58M123 device\n");
    std::vector<std::string> prefixes(3);
    std::vector<std::thread> threads;
    // The vector has its full size before the threads start, so the references stay valid and each
    // thread writes only its own element.
    for (auto& prefix : prefixes) threads.emplace_back([&] { prefix = picked_prefix(runner); });
    // Joining comes before the prefixes are read, and a std::thread destroyed while still joinable
    // would end the program.
    for (auto& thread : threads) thread.join();
    for (const auto& prefix : prefixes) EXPECT_EQ(prefix, kQuotedAdb + " -s \"R58M123\"");
}

}  // namespace
