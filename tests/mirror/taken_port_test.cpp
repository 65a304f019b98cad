// The three streams while adb lists the phone but refuses their forwards (the PC's ports held by
// another program or reserved by the system), on a simulated clock: a refusal that repeats is
// tried again alone on a growing interval, so it costs at most 30 adb runs a minute after the
// first minute, the message keeps naming the port, and a port set free is used within 10 s.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "devicelink/adb_target.h"
#include "tests/mirror/simulated_streams.h"

namespace {

using namespace simulated;

constexpr std::int64_t kPortFreedNs = 600 * kSecond;

class TakenPort : public ::testing::Test, protected Streams {
protected:
    void SetUp() override {
        set_adb_target_serial("R58M123");
        runner.on(" version", 0, "Android Debug Bridge version 1.0.41\n");
        runner.on(" get-state", 0, "device\n");
        runner.on(" devices", 0, "List of devices attached\nR58M123\tdevice\n");
        for (const Stream& s : streams) {
            const std::string port = std::to_string(s.config->port);
            runner.on(" forward tcp:" + port + " ", 1,
                      "adb: error: cannot bind listener: cannot bind to 127.0.0.1:" + port +
                          ": Only one usage of each socket address is normally permitted. (10048)\n");
        }
    }
    void TearDown() override { set_adb_target_serial(""); }
    void ports_freed() {
        runner.rules.erase(std::remove_if(runner.rules.begin(), runner.rules.end(),
                                          [](const ScriptedRunner::Rule& r) {
                                              return r.contains.rfind(" forward tcp:", 0) == 0;
                                          }),
                           runner.rules.end());
    }
};

TEST_F(TakenPort, ARepeatedRefusalBacksOffKeepsThePortInItsMessageAndThePortFreedIsUsedWithinTenSeconds) {
    run_until(kPortFreedNs);
    EXPECT_LE(most_runs_in_a_minute(60 * kSecond, kPortFreedNs), 30u);
    for (const Stream& s : streams) {
        EXPECT_EQ(s.readyNs, -1);
        EXPECT_FALSE(s.last.ok);
        const std::string number = std::to_string(s.config->port);
        const std::u16string port = u"\r\n端口：" + std::u16string(number.begin(), number.end());
        EXPECT_NE(s.last.message.find(u"连接失败：端口转发失败"), std::u16string::npos) << s.config->port;
        EXPECT_NE(s.last.message.find(port), std::u16string::npos) << s.config->port;
        EXPECT_NE(s.last.message.find(u"(10048)"), std::u16string::npos) << s.config->port;
    }

    ports_freed();
    run_until(kPortFreedNs + 60 * kSecond);
    for (const Stream& s : streams) {
        ASSERT_GE(s.readyNs, 0) << s.config->port << " never got its forward";
        EXPECT_LE(s.readyNs - kPortFreedNs, 10 * kSecond) << s.config->port;
    }
}

}  // namespace
