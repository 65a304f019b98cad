#include "devicelink/stream_forward_keeper.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "devicelink/adb_target.h"
#include "devicelink/device_presence.h"
#include "tests/devicelink/scripted_runner.h"

namespace {

constexpr std::int64_t kSecond = 1'000'000'000;

class FixedLocator final : public AdbLocator {
public:
    AdbLocation locate() override { return {"C:\\Apps\\adb.exe", "local"}; }
};

const std::string kAudioListed = "R58M123\ttcp:27184 localabstract:zandrel_screen_audio\n";
const std::string kVideoListed = "R58M123 tcp:27185 localabstract:zandrel_center_roi_video\r\n";

class Keeper : public ::testing::Test {
protected:
    FixedLocator locator;
    ScriptedRunner runner;
    std::int64_t now = 1000 * kSecond;
    StreamForwardKeeper keeper{locator, runner, [this] { return now; }};

    void SetUp() override {
        set_adb_target_serial("R58M123");
        runner.on(" version", 0, "Android Debug Bridge version 1.0.41\n");
        runner.on(" get-state", 0, "device\n");
        list(kAudioListed + kVideoListed);
    }
    void TearDown() override { set_adb_target_serial(""); }
    void list(const std::string& output) {
        runner.rules.erase(std::remove_if(runner.rules.begin(), runner.rules.end(),
                                          [](const ScriptedRunner::Rule& r) {
                                              return r.contains == " forward --list";
                                          }),
                           runner.rules.end());
        runner.rules.insert(runner.rules.begin(), {" forward --list", CommandResult{0, output}});
    }
    std::size_t runs() { return runner.lines().size(); }
    std::size_t runs_containing(const std::string& text) {
        const auto lines = runner.lines();
        return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.find(text) != std::string::npos;
        }));
    }
    // One connection attempt of a stream whose service does not answer, then its wait.
    void refused_attempt(const StreamForwardConfig& stream, std::int64_t waitNs) {
        EXPECT_TRUE(keeper.prepare(stream).ok);
        keeper.service_missing(stream);
        now += waitNs;
    }
};

TEST_F(Keeper, AMissingServiceIsRetriedWithoutRemakingItsForward) {
    const StreamForwardResult first = keeper.prepare(kAudioForward);
    EXPECT_TRUE(first.ok);
    EXPECT_EQ(runs(), 5u);  // version, start-server, get-state, forward --remove, forward
    // Ten minutes of refused attempts, 5 s apart: only adb's forward list is read, once a minute.
    for (int i = 0; i < 120; ++i) refused_attempt(kAudioForward, 5 * kSecond);
    EXPECT_EQ(runs_containing(" forward tcp:27184"), 1u);
    EXPECT_LE(runs() - 5, 10u);
    EXPECT_GE(runs_containing(" forward --list"), 9u);
    // Every cached answer is the preparation's own message, so the status stays as it was.
    EXPECT_EQ(keeper.prepare(kAudioForward).message, first.message);
}

TEST_F(Keeper, TwoMissingServicesShareOneListCheck) {
    keeper.prepare(kAudioForward);
    keeper.prepare(kCenterVideoForward);
    const std::size_t afterPreparing = runs();
    for (int i = 0; i < 36; ++i) {  // three minutes
        refused_attempt(kAudioForward, 0);
        refused_attempt(kCenterVideoForward, 5 * kSecond);
    }
    EXPECT_EQ(runs() - afterPreparing, runs_containing(" forward --list"));
    EXPECT_LE(runs_containing(" forward --list"), 3u);
}

TEST_F(Keeper, AForwardGoneFromAdbsListIsMadeAgain) {
    keeper.prepare(kAudioForward);
    keeper.connection_lost(kAudioForward);  // the phone went away with the connection
    list(kVideoListed);                     // and adb forgot the audio forward
    keeper.service_missing(kAudioForward);  // checked at once after a loss
    EXPECT_EQ(runs_containing(" forward --list"), 1u);
    EXPECT_TRUE(keeper.prepare(kAudioForward).ok);
    EXPECT_EQ(runs_containing(" forward tcp:27184"), 2u);
}

TEST_F(Keeper, AForwardStillListedAfterALossIsKept) {
    keeper.prepare(kAudioForward);
    keeper.connection_lost(kAudioForward);
    keeper.service_missing(kAudioForward);
    keeper.service_missing(kAudioForward);  // one check per loss
    keeper.prepare(kAudioForward);
    EXPECT_EQ(runs_containing(" forward --list"), 1u);
    EXPECT_EQ(runs_containing(" forward tcp:27184"), 1u);
}

TEST_F(Keeper, AFailingListRemakesEveryKeptForward) {
    keeper.prepare(kAudioForward);
    keeper.prepare(kCenterVideoForward);
    runner.rules.insert(runner.rules.begin(),
                        {" forward --list", CommandResult{1, "error: no devices/emulators found\n"}});
    now += StreamForwardKeeper::kForwardCheckIntervalNs;
    keeper.service_missing(kAudioForward);
    keeper.prepare(kAudioForward);
    keeper.prepare(kCenterVideoForward);
    EXPECT_EQ(runs_containing(" forward tcp:27184"), 2u);
    EXPECT_EQ(runs_containing(" forward tcp:27185"), 2u);
}

TEST_F(Keeper, ADeviceSwitchRemakesTheForwardForTheNewDevice) {
    keeper.prepare(kAudioForward);
    set_adb_target_serial("192.168.1.23:5555");
    const StreamForwardResult result = keeper.prepare(kAudioForward);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(runs_containing("-s \"192.168.1.23:5555\" forward tcp:27184"), 1u);
    EXPECT_EQ(result.message, u"ADB音频已连接：端口 27184 | 设备 192.168.1.23:5555 | local");
    keeper.prepare(kAudioForward);
    EXPECT_EQ(runs_containing(" forward tcp:27184"), 2u);
}

TEST_F(Keeper, ASwitchWhilePreparingLeavesTheForwardRecordedForTheDeviceItWasMadeFor) {
    // The USB/Wi-Fi switch moves the target while get-state runs.
    runner.onRun = [](const std::string& line) {
        if (line.find(" get-state") != std::string::npos && get_adb_target_serial() == "R58M123")
            set_adb_target_serial("192.168.1.23:5555");
    };
    const StreamForwardResult first = keeper.prepare(kAudioForward);
    EXPECT_TRUE(first.ok);
    EXPECT_EQ(first.serial, "R58M123");
    EXPECT_EQ(first.message, u"ADB音频已连接：端口 27184 | 设备 R58M123 | local");
    EXPECT_EQ(runs_containing("-s \"R58M123\" forward tcp:27184"), 1u);
    EXPECT_EQ(runs_containing("192.168.1.23"), 0u);
    // That forward reaches the old device: the next attempt makes the new device's.
    const StreamForwardResult second = keeper.prepare(kAudioForward);
    EXPECT_TRUE(second.ok);
    EXPECT_EQ(second.serial, "192.168.1.23:5555");
    EXPECT_EQ(runs_containing("-s \"192.168.1.23:5555\" forward tcp:27184"), 1u);
    keeper.prepare(kAudioForward);
    EXPECT_EQ(runs_containing(" forward tcp:27184"), 2u);
}

TEST_F(Keeper, ADeviceOneStreamFoundMissingIsNotLookedForByTheOthers) {
    DevicePresence presence{runner, [this] { return now; }};
    StreamForwardKeeper shared{locator, runner, [this] { return now; }, &presence};
    runner.rules.insert(runner.rules.begin(), {" get-state", CommandResult{1, "error: device unauthorized.\n"}});
    EXPECT_FALSE(shared.prepare(kScreenForward).ok);
    const std::size_t afterFirst = runs();
    const StreamForwardResult audio = shared.prepare(kAudioForward);
    EXPECT_FALSE(audio.ok);
    EXPECT_EQ(runs(), afterFirst);
    EXPECT_EQ(audio.retryAfterMs, 1000);
    EXPECT_EQ(audio.message.rfind(u"ADB音频连接失败：设备未授权", 0), 0u);
    // Once the phone is authorized, the next due check finds it and every stream prepares.
    runner.rules.erase(runner.rules.begin());
    now += kSecond;
    EXPECT_TRUE(shared.prepare(kAudioForward).ok);
    EXPECT_TRUE(shared.prepare(kScreenForward).ok);
}

TEST_F(Keeper, AFailedPreparationIsRunAgainNextTime) {
    runner.rules.insert(runner.rules.begin(), {" get-state", CommandResult{1, "error: device offline\n"}});
    EXPECT_FALSE(keeper.prepare(kScreenForward).ok);
    keeper.service_missing(kScreenForward);  // nothing stands, nothing to check
    runner.rules.erase(runner.rules.begin());
    EXPECT_TRUE(keeper.prepare(kScreenForward).ok);
    EXPECT_EQ(runs_containing(" get-state"), 2u);
    EXPECT_EQ(runs_containing(" forward --list"), 0u);
}

TEST(ForwardList, FindsTheStreamsLineForItsDevice) {
    struct Case {
        const char* output;
        const char* serial;
        bool holds;
    };
    const Case cases[] = {
        {"R58M123 tcp:27184 localabstract:zandrel_screen_audio\n", "R58M123", true},
        {"R58M123 tcp:27184 localabstract:zandrel_screen_audio", "", true},
        {"X1 tcp:27183 localabstract:zandrel_screen_mirror\r\nR58M123\ttcp:27184  localabstract:zandrel_screen_audio\r\n",
         "R58M123", true},
        {"OTHER tcp:27184 localabstract:zandrel_screen_audio\n", "R58M123", false},
        {"R58M123 tcp:27185 localabstract:zandrel_screen_audio\n", "R58M123", false},
        {"R58M123 tcp:27184 localabstract:zandrel_screen_audio_x\n", "R58M123", false},
        {"R58M123 tcp:271840 localabstract:zandrel_screen_audio\n", "R58M123", false},
        {"", "R58M123", false},
    };
    for (const Case& c : cases) EXPECT_EQ(forward_list_holds(c.output, kAudioForward, c.serial), c.holds) << c.output;
}

}  // namespace
