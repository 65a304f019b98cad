#include "app/startup_device.h"

#include <gtest/gtest.h>

#include "devicelink/adb_locator.h"
#include "tests/devicelink/scripted_runner.h"

namespace {

class FixedLocator : public AdbLocator {
public:
    explicit FixedLocator(std::string path) : path_(std::move(path)) {}
    AdbLocation locate() override { return {path_, "local"}; }

private:
    std::string path_;
};

TEST(StartupDevice, StartsTheServerThenPicksFromTheDeviceList) {
    FixedLocator adb("C:\\zandrel\\adb.exe");
    ScriptedRunner runner;
    runner.on(" devices", 0, "List of devices attached\r\nemulator-5554\tdevice\r\nR58M123\tdevice\r\n");
    EXPECT_EQ(auto_pick_adb_device(adb, runner), "R58M123");
    EXPECT_EQ(runner.lines(), (std::vector<std::string>{"\"C:\\zandrel\\adb.exe\" start-server 2>&1",
                                                        "\"C:\\zandrel\\adb.exe\" devices 2>&1"}));
}

TEST(StartupDevice, FailedListOrUnusableAdbPicksNothing) {
    ScriptedRunner failing;
    failing.on(" devices", 1, "R58M123\tdevice\n");
    FixedLocator adb("adb");
    EXPECT_EQ(auto_pick_adb_device(adb, failing), "");

    ScriptedRunner untouched;
    FixedLocator quoted("C:\\a\"b\\adb.exe");  // cannot be quoted safely: never run
    EXPECT_EQ(auto_pick_adb_device(quoted, untouched), "");
    EXPECT_TRUE(untouched.lines().empty());
}

}  // namespace
