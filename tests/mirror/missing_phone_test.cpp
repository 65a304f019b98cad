// The three streams while no phone is online, on a simulated clock: they share one device check
// and wait as the device link paces them, so a missing phone costs at most 15 adb runs a minute
// after the first minute, and a phone that appears is in use within five seconds.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "devicelink/adb_target.h"
#include "devicelink/device_presence.h"
#include "devicelink/stream_forward_keeper.h"
#include "mirror/stream_reconnect.h"
#include "tests/devicelink/scripted_runner.h"

namespace {

constexpr std::int64_t kMs = 1'000'000;
constexpr std::int64_t kSecond = 1000 * kMs;
constexpr std::int64_t kRunNs = 60 * kMs;  // what one adb process costs under Wine, about
constexpr std::int64_t kPhoneAppearsNs = 150 * kSecond;

class FixedLocator final : public AdbLocator {
public:
    AdbLocation locate() override { return {"C:\\Apps\\adb.exe", "local"}; }
};

struct SimulatedStream {
    const StreamForwardConfig* config;
    std::chrono::milliseconds firstDelay;  // the receiver's wait after a failed preparation
    ReconnectBackoff backoff;
    std::int64_t nextNs = 0;
    std::int64_t readyNs = -1;  // when its forward first stood
};

class MissingPhone : public ::testing::TestWithParam<const char*> {
protected:
    std::int64_t now = 0;
    FixedLocator locator;
    ScriptedRunner runner;
    std::vector<std::int64_t> runTimes;
    std::vector<std::string> runLines;
    DevicePresence presence{runner, [this] { return now; }};
    StreamForwardKeeper keeper{locator, runner, [this] { return now; }, &presence};
    // Screen, audio and centre region, with their receivers' first waits.
    std::array<SimulatedStream, 3> streams{{{&kScreenForward, std::chrono::milliseconds(1000), {}},
                                            {&kAudioForward, std::chrono::milliseconds(1000), {}},
                                            {&kCenterVideoForward, std::chrono::milliseconds(1000), {}}}};

    void SetUp() override {
        set_adb_target_serial(GetParam());
        runner.onRun = [this](const std::string& line) {
            runTimes.push_back(now);
            runLines.push_back(line);
            now += kRunNs;
        };
        runner.on(" version", 0, "Android Debug Bridge version 1.0.41\n");
        list_no_phone();
    }
    void TearDown() override { set_adb_target_serial(""); }

    void list_no_phone() {
        runner.rules.insert(runner.rules.begin(), {" devices", CommandResult{0, "List of devices attached\n\n"}});
        runner.rules.insert(runner.rules.begin(),
                            {" get-state", CommandResult{1, "error: no devices/emulators found\n"}});
    }
    void phone_appears() {
        runner.rules.erase(runner.rules.begin(), runner.rules.begin() + 2);
        runner.on(" devices", 0, "List of devices attached\nR58M123\tdevice\n");
        runner.on(" get-state", 0, "device\n");
    }
    // Each stream's next attempt in turn, as its thread would make it, until the clock passes endNs.
    void run_streams_until(std::int64_t endNs) {
        for (;;) {
            SimulatedStream& s = *std::min_element(streams.begin(), streams.end(),
                                                   [](const auto& a, const auto& b) { return a.nextNs < b.nextNs; });
            if (s.nextNs >= endNs) return;
            now = std::max(now, s.nextNs);
            const StreamForwardResult forward = keeper.prepare(*s.config);
            if (forward.ok) {
                if (s.readyNs < 0) s.readyNs = now;
                s.nextNs = endNs;  // connected: no more preparations
                continue;
            }
            s.nextNs =
                now + std::chrono::nanoseconds(wait_after_failed_forward(forward, s.backoff, s.firstDelay)).count();
        }
    }
    std::size_t runs_between(std::int64_t from, std::int64_t to) const {
        return static_cast<std::size_t>(std::count_if(runTimes.begin(), runTimes.end(),
                                                      [&](std::int64_t t) { return t >= from && t < to; }));
    }
};

TEST_P(MissingPhone, AtMostFifteenRunsAMinuteAfterTheFirstAndThePhoneIsUsedWithinFiveSeconds) {
    run_streams_until(kPhoneAppearsNs);
    // Every sliding minute after the first one.
    for (std::int64_t from = 60 * kSecond; from + 60 * kSecond <= kPhoneAppearsNs; from += 500 * kMs) {
        EXPECT_LE(runs_between(from, from + 60 * kSecond), 15u) << "minute from " << from / kMs << " ms";
    }
    // Only one device check at a time runs then, never a stream's whole preparation.
    for (std::size_t i = 0; i < runTimes.size(); ++i) {
        if (runTimes[i] < 60 * kSecond) continue;
        EXPECT_TRUE(runLines[i].find(" devices") != std::string::npos ||
                    runLines[i].find(" get-state") != std::string::npos)
            << runLines[i];
    }

    phone_appears();
    run_streams_until(kPhoneAppearsNs + 60 * kSecond);
    for (const SimulatedStream& s : streams) {
        ASSERT_GE(s.readyNs, 0) << s.config->port << " never got its forward";
        EXPECT_LE(s.readyNs - kPhoneAppearsNs, 5 * kSecond) << s.config->port;
    }
    EXPECT_EQ(get_adb_target_serial(), "R58M123");
}

// No device chosen yet (the program started before the phone), and the phone that was the
// target went away.
INSTANTIATE_TEST_SUITE_P(Target, MissingPhone, ::testing::Values("", "R58M123"),
                         [](const auto& param) { return std::string(*param.param ? "Remembered" : "NoneChosen"); });

}  // namespace
