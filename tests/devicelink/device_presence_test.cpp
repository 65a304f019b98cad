/*
 * Checks how a device that was found missing is asked about again: who may go on, who runs the
 * check, and how long the others wait. The cases hand DevicePresence a finding, move a clock kept
 * in the fixture, and then compare the answer with the command lines the scripted runner recorded.
 * No real time passes and no adb runs, so intervals are compared exactly. The adb target serial is
 * shared by the whole process, which is why the fixture clears it around each case.
 */
#include "devicelink/device_presence.h"

#include <gtest/gtest.h>

#include "devicelink/adb_target.h"
#include "devicelink/stream_forward.h"
#include "tests/devicelink/scripted_runner.h"

namespace {

// The clock counts nanoseconds; this is one millisecond.
constexpr std::int64_t kMs = 1'000'000;
const std::string kAdb = "\"C:\\Apps\\adb.exe\"";

class Presence : public ::testing::Test {
protected:
    // The clock and the runner are declared before presence because its construction uses both. A
    // case makes time pass by adding to this value.
    std::int64_t now = 500'000 * kMs;
    ScriptedRunner runner;
    DevicePresence presence{runner, [this] { return now; }};

    void SetUp() override {
        set_adb_target_serial("");
        runner.on(" get-state", 1, "error: device 'R58M123' not found\n");
        runner.on(" devices", 0, "List of devices attached\n\n");
    }
    void TearDown() override { set_adb_target_serial(""); }
    DevicePresence::Answer ask(const std::string& serial) { return presence.ask(kAdb, serial, nullptr); }
    // The old rules are cleared first so that none of the missing phone's answers can match any
    // more.
    void phone_back() {
        runner.rules.clear();
        runner.on(" get-state", 0, "device\n");
        runner.on(" devices", 0, "List of devices attached\nR58M123\tdevice\n");
    }
};

TEST_F(Presence, UnknownDevicesGoWithoutARun) {
    EXPECT_TRUE(ask("R58M123").go);
    EXPECT_TRUE(ask("").go);
    EXPECT_TRUE(runner.lines().empty());
}

TEST_F(Presence, AMissingDeviceIsCheckedAloneOnADoublingIntervalOfAtMostFourSeconds) {
    presence.report_missing("R58M123", {"error: device offline", false});
    // The first check is due 1000 ms after the report. Until then ask runs nothing and repeats the
    // reported words.
    const DevicePresence::Answer early = ask("R58M123");
    EXPECT_FALSE(early.go);
    EXPECT_EQ(early.retryAfterNs, 1000 * kMs);
    EXPECT_EQ(early.failure.text, "error: device offline");
    EXPECT_TRUE(runner.lines().empty());

    std::vector<std::int64_t> delays;
    for (int i = 0; i < 5; ++i) {
        // Moving the clock by exactly the announced wait makes the next ask due. Each round asks
        // twice but runs one command, which the count of 5 lines below confirms.
        now += ask("R58M123").retryAfterNs;
        const DevicePresence::Answer checked = ask("R58M123");  // due: one check
        EXPECT_FALSE(checked.go);
        delays.push_back(checked.retryAfterNs / kMs);
    }
    // The first wait of 1000 ms doubles to 2000 and 4000, then stays there.
    EXPECT_EQ(delays, (std::vector<std::int64_t>{2000, 4000, 4000, 4000, 4000}));
    const std::vector<std::string> lines = runner.lines();
    ASSERT_EQ(lines.size(), 5u);
    for (const std::string& line : lines) EXPECT_EQ(line, kAdb + " -s \"R58M123\" get-state 2>&1");
    for (const CommandWait wait : runner.waits()) EXPECT_EQ(wait, CommandWait::Quick);
    // The check's own words replace the preparation's.
    EXPECT_EQ(ask("R58M123").failure.text, "error: device 'R58M123' not found");
}

TEST_F(Presence, TheCheckThatFindsTheDeviceLetsEveryoneGo) {
    presence.report_missing("R58M123", {"no device", false});
    now += 1000 * kMs;
    phone_back();
    EXPECT_TRUE(ask("R58M123").go);
    EXPECT_TRUE(ask("R58M123").go);
    // The first ask runs the check and clears the finding; the second goes through without a
    // command.
    EXPECT_EQ(runner.lines().size(), 1u);
}

TEST_F(Presence, WithNoDeviceChosenTheCheckIsTheDeviceListAndItsPickBecomesTheTarget) {
    presence.report_missing("", {"error: no devices/emulators found", false});
    now += 1000 * kMs;
    EXPECT_FALSE(ask("").go);
    EXPECT_EQ(runner.lines(), std::vector<std::string>{kAdb + " devices 2>&1"});
    // The failed check doubled the interval, so the next one is due after 2000 ms.
    now += 2000 * kMs;
    phone_back();
    EXPECT_TRUE(ask("").go);
    EXPECT_EQ(get_adb_target_serial(), "R58M123");
}

TEST_F(Presence, WithNoDeviceChosenAPhoneWhoseSerialHoldsBlanksIsPicked) {
    presence.report_missing("", {"error: no devices/emulators found", false});
    now += 1000 * kMs;
    runner.rules.clear();
    // The serial runs up to the tab, so the blanks inside it belong to it.
    runner.on(" devices", 0, "List of devices attached\nMy Phone 2\tdevice\n10.0.0.2:5555\tdevice\n");
    EXPECT_TRUE(ask("").go);
    EXPECT_EQ(get_adb_target_serial(), "My Phone 2");
}

TEST_F(Presence, WithNoDeviceChosenEveryCheckNamesTheStateTheDeviceListShowsNow) {
    // The program started before the phone: a preparation found nothing, then the phone is plugged
    // in (unauthorized until the user allows it), taken away, and comes back offline.
    presence.report_missing("", {"error: no devices/emulators found", false});
    struct Step {
        const char* listed;  // the device lines after the header
        const char* text;
        std::u16string_view title;
    };
    const Step steps[] = {
        {"R58M123\tunauthorized\n", "R58M123 unauthorized", u"设备未授权"},
        {"", "no device", u"未检测到设备"},
        {"R58M123\toffline\n", "R58M123 offline", u"设备离线"},
        {"R58M123\tunauthorized usb:1-1 transport_id:3\n", "R58M123 unauthorized usb:1-1 transport_id:3",
         u"设备未授权"},
        {"\n  \n", "no device", u"未检测到设备"},
        {"My Phone 2\tunauthorized\n", "My Phone 2 unauthorized", u"设备未授权"},
    };
    for (const Step& step : steps) {
        runner.rules.clear();
        runner.on(" devices", 0, std::string("List of devices attached\n") + step.listed + "\n");
        // This ask comes early and only tells the remaining wait; the one after it is due and
        // reads the list.
        now += ask("").retryAfterNs;
        const DevicePresence::Answer checked = ask("");
        EXPECT_FALSE(checked.go) << step.listed;
        EXPECT_EQ(checked.failure.text, step.text);
        // And what every stream is told until the next check.
        const DevicePresence::Answer later = ask("");
        const std::u16string message = describe_device_failure(u"音频", later.failure, "");
        // Searching backwards from position 0 can only match at the start, so this tests how the
        // message begins.
        EXPECT_EQ(message.rfind(u"ADB音频连接失败：" + std::u16string(step.title), 0), 0u) << step.text;
    }
    // Listed devices that are not online must not become the target.
    EXPECT_EQ(get_adb_target_serial(), "");
}

TEST_F(Presence, SeveralDevicesNoneOnlineSayMoreThanOneFirstThenTheFirstListedState) {
    // Two phones, neither allowed yet, and none chosen: the first preparation's own get-state has
    // no serial to name and adb answers that there are several; the checks after it read the list.
    runner.rules.clear();
    runner.on(" get-state", 1, "error: more than one device/emulator\n");
    runner.on(" version", 0, "Android Debug Bridge version 1.0.41\n");
    runner.on(" devices", 0, "List of devices attached\nR1\tunauthorized\nR2\tunauthorized\n\n");
    class Local final : public AdbLocator {
        AdbLocation locate() override { return {"C:\\Apps\\adb.exe", "local"}; }
    } locator;
    ForwardPreparation preparation;
    // Sharing the fixture's presence lets the failed first preparation start the schedule that the
    // later ones follow.
    preparation.presence = &presence;
    const StreamForwardResult first = prepare_stream_forward(kScreenForward, locator, runner, preparation);
    EXPECT_FALSE(first.ok);
    EXPECT_EQ(first.message.rfind(u"ADB连接失败：检测到多个设备", 0), 0u);
    now += DevicePresence::kFirstCheckDelayNs;
    for (int tries = 0; tries < 3; ++tries) {
        const StreamForwardResult later = prepare_stream_forward(kScreenForward, locator, runner, preparation);
        EXPECT_FALSE(later.ok);
        EXPECT_EQ(later.message.rfind(u"ADB连接失败：设备未授权", 0), 0u) << tries;
        // Both phones are in the same state, so the serial shows that the first one listed is
        // named.
        EXPECT_NE(later.message.find(u"原始信息：R1 unauthorized"), std::u16string::npos);
        // The result gives milliseconds while the clock counts nanoseconds.
        now += later.retryAfterMs * kMs;
    }
    EXPECT_EQ(get_adb_target_serial(), "");
}

TEST_F(Presence, WithNoDeviceChosenAFailedDeviceListSaysWhatAdbSaid) {
    presence.report_missing("", {"R58M123 unauthorized", false});
    runner.rules.clear();
    runner.on(" devices", 1, "error: protocol fault (couldn't read status): connection reset\n");
    now += 1000 * kMs;
    // The list itself failed, so adb's words replace the earlier "unauthorized" finding, which may
    // no longer hold.
    EXPECT_EQ(ask("").failure.text, "error: protocol fault (couldn't read status): connection reset");
    runner.rules.clear();
    runner.times_out(" devices");
    now += 2000 * kMs;
    EXPECT_TRUE(ask("").failure.noAnswer);
}

TEST_F(Presence, AnotherTargetIsNotHeldUpByTheMissingOne) {
    presence.report_missing("R58M123", {"no device", false});
    // A finding holds back only callers that ask for the same serial.
    EXPECT_TRUE(ask("192.168.1.23:5555").go);
    EXPECT_TRUE(runner.lines().empty());
}

TEST_F(Presence, WhileOneCheckRunsTheOthersAskAgainSoonWithoutARun) {
    presence.report_missing("R58M123", {"no device", false});
    now += 1000 * kMs;
    DevicePresence::Answer during;
    // Called from inside the running check, this asks again on the same thread. A plain mutex held
    // across the run would block here for good.
    runner.onRun = [&](const std::string&) { during = ask("R58M123"); };
    ask("R58M123");
    EXPECT_FALSE(during.go);
    EXPECT_EQ(during.retryAfterNs, DevicePresence::kCheckRunningRetryNs);
    EXPECT_EQ(runner.lines().size(), 1u);
}

TEST_F(Presence, AStoppedCheckLeavesTheScheduleAsItWas) {
    presence.report_missing("R58M123", {"no device", false});
    now += 1000 * kMs;
    std::atomic<bool> stop{true};
    // Put in front so that it answers before the fixture's own rule for the same command.
    runner.rules.insert(runner.rules.begin(),
                        {" get-state", CommandResult{-1, std::string(kCommandCancelled), CommandEnd::Cancelled}});
    EXPECT_FALSE(presence.ask(kAdb, "R58M123", &stop).go);
    runner.rules.erase(runner.rules.begin());
    // Still due: the next caller checks at once, and the interval has not grown.
    const DevicePresence::Answer next = ask("R58M123");
    // 2000 ms is the wait after a first failed check. Had the stopped one counted, it would be
    // 4000.
    EXPECT_EQ(next.retryAfterNs, 2000 * kMs);
    EXPECT_EQ(next.failure.text, "error: device 'R58M123' not found");
    EXPECT_EQ(runner.lines().size(), 2u);
}

TEST_F(Presence, ALaterFindingOfTheSameDeviceKeepsTheSchedule) {
    presence.report_missing("R58M123", {"no device", false});
    now += 900 * kMs;
    presence.report_missing("R58M123", {"error: device offline", false});
    const DevicePresence::Answer answer = ask("R58M123");
    // The check stays due 1000 ms after the first report, and 900 have passed. The newer report
    // changes only the words.
    EXPECT_EQ(answer.retryAfterNs, 100 * kMs);
    EXPECT_EQ(answer.failure.text, "error: device offline");
    presence.report_online("R58M123");
    EXPECT_TRUE(ask("R58M123").go);
}

TEST(DeviceStateFailure, TheRunnersTimeLimitIsNoAnswerWhateverItSays) {
    // The end value decides, not the text: the next case also says "timed out", but those are
    // adb's own words from a command that exited.
    EXPECT_TRUE(device_state_failure({-1, command_timed_out_text(5000), CommandEnd::TimedOut}).noAnswer);
    const DeviceStateFailure words = device_state_failure({1, "error: connection timed out\n"});
    EXPECT_FALSE(words.noAnswer);
    EXPECT_EQ(words.text, "error: connection timed out");
    // Output of nothing but white space would leave the user an empty reason, so a fixed text
    // takes its place.
    EXPECT_EQ(device_state_failure({1, " \r\n"}).text, "no device");
}

}  // namespace
