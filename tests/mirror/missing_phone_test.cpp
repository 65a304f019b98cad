// The three streams while no phone is online, on a simulated clock: they share one device check
// and wait as the device link paces them, so a missing phone costs at most 15 adb runs a minute
// after the first minute, and a phone that appears is in use within five seconds.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "devicelink/adb_target.h"
#include "tests/mirror/simulated_streams.h"

namespace {

using namespace simulated;

constexpr std::int64_t kPhoneAppearsNs = 150 * kSecond;

class MissingPhone : public ::testing::TestWithParam<const char*>, protected Streams {
protected:
    void SetUp() override {
        set_adb_target_serial(GetParam());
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
};

TEST_P(MissingPhone, AtMostFifteenRunsAMinuteAfterTheFirstAndThePhoneIsUsedWithinFiveSeconds) {
    run_until(kPhoneAppearsNs);
    // Every sliding minute after the first one.
    EXPECT_LE(most_runs_in_a_minute(60 * kSecond, kPhoneAppearsNs), 15u);
    // Only one device check at a time runs then, never a stream's whole preparation.
    for (std::size_t i = 0; i < runTimes.size(); ++i) {
        if (runTimes[i] < 60 * kSecond) continue;
        EXPECT_TRUE(runLines[i].find(" devices") != std::string::npos ||
                    runLines[i].find(" get-state") != std::string::npos)
            << runLines[i];
    }

    phone_appears();
    run_until(kPhoneAppearsNs + 60 * kSecond);
    for (const Stream& s : streams) {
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
