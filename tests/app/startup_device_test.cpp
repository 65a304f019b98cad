/*
 * Checks how a device is chosen at startup from the output of adb. The locator supplies the path,
 * a scripted runner answers the commands and records them, and the resulting list is reduced to
 * one serial or to an empty string when there is no clear choice. No real adb or phone is
 * involved.
 */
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
    // The server is started first because adb otherwise starts it on demand and prints notices
    // about it, which 2>&1 would mix into the device list. The quotes keep a path with blanks in
    // one piece.
    EXPECT_EQ(runner.lines(), (std::vector<std::string>{"\"C:\\zandrel\\adb.exe\" start-server 2>&1",
                                                        "\"C:\\zandrel\\adb.exe\" devices 2>&1"}));
}

TEST(StartupDevice, FailedListOrUnusableAdbPicksNothing) {
    ScriptedRunner failing;
    // The output names an online device on purpose: the empty result can then only come from the
    // exit code of 1.
    failing.on(" devices", 1, "R58M123\tdevice\n");
    FixedLocator adb("adb");
    EXPECT_EQ(auto_pick_adb_device(adb, failing), "");

    ScriptedRunner untouched;
    FixedLocator quoted("C:\\a\"b\\adb.exe");  // cannot be quoted safely: never run
    EXPECT_EQ(auto_pick_adb_device(quoted, untouched), "");
    // An empty record shows that not even start-server was tried.
    EXPECT_TRUE(untouched.lines().empty());
}

// The first online device that is neither an emulator nor on the network wins. Without one, a
// device is taken only if it is the sole one online, so two Wi-Fi devices give an empty string.
// The state is the last word of a line and the serial is all that precedes it, trimmed, which is
// how "My Phone 2" survives its blanks.
TEST(StartupDeviceChoice, FollowsTheUsbThenOnlyDeviceRule) {
    struct Case {
        const char* what;
        const char* output;
        const char* serial;
    } const cases[] = {
        {"emulator and USB phone", "List of devices attached\nemulator-5554\tdevice\nR58M123\tdevice\n", "R58M123"},
        {"only a Wi-Fi device", "List of devices attached\r\n192.168.1.23:5555\tdevice\r\n", "192.168.1.23:5555"},
        {"two Wi-Fi devices", "List of devices attached\n10.0.0.2:5555\tdevice\n10.0.0.3:5555\tdevice\n", ""},
        {"only an emulator", "List of devices attached\nemulator-5554\tdevice\n", "emulator-5554"},
        {"unauthorized and offline never count", "R1\tunauthorized\nR2\toffline\nemulator-5554 device\n",
         "emulator-5554"},
        {"first of two USB phones", "  AAA\tdevice  \nBBB\tdevice\n", "AAA"},
        {"nothing online", "List of devices attached\n\n", ""},
        {"state must be exactly device", "R1\tdevices\n", ""},
        {"a serial with blanks", "List of devices attached\r\nMy Phone 2\tdevice\r\n", "My Phone 2"},
        {"a serial with a blank beside an emulator",
         "List of devices attached\nemulator-5554\tdevice\nR58M 123\tdevice\n", "R58M 123"},
    };
    for (const Case& c : cases) EXPECT_EQ(choose_startup_serial(c.output), c.serial) << c.what;
}

TEST(StartupDeviceChoice, NetworkSerialsHaveAPort) {
    EXPECT_TRUE(is_network_serial("192.168.1.23:5555"));
    EXPECT_FALSE(is_network_serial("R58M123"));
}

}  // namespace
