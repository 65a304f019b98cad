/*
 * Checks how one adb devices listing is turned into the serial of a USB device and a message about
 * the outcome, and which serials may be put on a command line. Each table row supplies adb's exit
 * code and output, and the same test body compares the serial, the message and the single quick
 * command that was run. The serial filter is then tested by itself with accepted and rejected
 * strings.
 */
#include "devicelink/usb_device_search.h"

#include <gtest/gtest.h>

#include "tests/devicelink/scripted_runner.h"

namespace {

// The search takes the program already quoted and puts its arguments straight after it.
const std::string kQuotedAdb = "\"C:\\Tools\\adb.exe\"";

struct SearchCase {
    const char* name;
    int exitCode;
    std::string output;
    std::string serial;
    std::u16string message;
};

void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.name; }

class UsbSearch : public ::testing::TestWithParam<SearchCase> {};

TEST_P(UsbSearch, FindsTheFirstOnlineUsbDeviceAndSaysWhatItFound) {
    ScriptedRunner runner;
    runner.on(" devices", GetParam().exitCode, GetParam().output);
    // A starting value that no row expects, so a search that forgets to write the message fails.
    std::u16string message = u"untouched";
    EXPECT_EQ(find_usb_device_serial(runner, kQuotedAdb, &message), GetParam().serial);
    EXPECT_EQ(message, GetParam().message);
    EXPECT_EQ(runner.lines(), std::vector<std::string>{kQuotedAdb + " devices 2>&1"});
    EXPECT_EQ(runner.waits(), std::vector<CommandWait>{CommandWait::Quick});
}

INSTANTIATE_TEST_SUITE_P(
    Lists, UsbSearch,
    ::testing::Values(
        SearchCase{"UsbPhoneAfterAWifiDevice", 0,
                   "List of devices attached\n192.168.1.23:5555\tdevice\nR58M123\tdevice\n", "R58M123",
                   u"USB设备 R58M123"},
        SearchCase{"PhoneBeforeAnEmulatorListedFirst", 0,
                   "List of devices attached\nemulator-5554\tdevice\nR58M123\tdevice\n", "R58M123", u"USB设备 R58M123"},
        SearchCase{
            "EmulatorWhenNoPhoneIsOnUsb", 0,
            "List of devices attached\n192.168.1.23:5555\tdevice\nemulator-5554\tdevice\nemulator-5556\tdevice\n",
            "emulator-5554", u"USB设备 emulator-5554"},
        SearchCase{"OnlyTheWifiDeviceIsOnline", 0,
                   "List of devices attached\r\n192.168.1.23:5555\tdevice\r\nR58M123\tunauthorized\r\n", "",
                   u"未发现USB设备，仅发现 192.168.1.23:5555"},
        SearchCase{"FirstOfSeveralNetworkDevicesIsNamed", 0,
                   "List of devices attached\n10.0.0.2:5555\tdevice\n10.0.0.3:5555\tdevice\n", "",
                   u"未发现USB设备，仅发现 10.0.0.2:5555"},
        SearchCase{"OfflineAndUnauthorizedNeverCount", 0, "List of devices attached\nA\toffline\nB\tunauthorized\n", "",
                   u"未发现在线ADB设备"},
        SearchCase{"StateMustBeExactlyDevice", 0, "List of devices attached\nA\tdevices\nB\tDevice\nC\n", "",
                   u"未发现在线ADB设备"},
        SearchCase{"EmptyList", 0, "List of devices attached\n\n", "", u"未发现在线ADB设备"},
        SearchCase{"LongListingKeepsSerialAndState", 0,
                   "List of devices attached\nR58M123              device usb:1-1 product:x model:y\n", "R58M123",
                   u"USB设备 R58M123"},
        SearchCase{"DevicesFailedShowsTheTrimmedOutput", 1, "  * daemon not running\nerror: cannot connect\n\n", "",
                   u"adb devices失败：* daemon not running\nerror: cannot connect"},
        SearchCase{"AdbThatCannotStart", -1, "CreateProcess failed: 2", "",
                   u"adb devices失败：CreateProcess failed: 2"},
        SearchCase{"SerialWithAQuoteIsSkipped", 0, "List of devices attached\nR5\"&calc&\"\tdevice\nGOOD1\tdevice\n",
                   "GOOD1", u"USB设备 GOOD1"},
        SearchCase{"SerialWithBlanks", 0, "List of devices attached\n192.168.1.23:5555\tdevice\nMy Phone 2\tdevice\n",
                   "My Phone 2", u"USB设备 My Phone 2"},
        SearchCase{"OnlyHostileSerialsMeanNoDevice", 0, "List of devices attached\nR5\\x\tdevice\n`id`\tdevice\n", "",
                   u"未发现在线ADB设备"}));

// Covers a null message on both the success and the failure path, as each has a text to report.
TEST(UsbSearch, MessageMayBeAbsent) {
    ScriptedRunner runner;
    runner.on(" devices", 0, "List of devices attached\nR58M123\tdevice\n");
    EXPECT_EQ(find_usb_device_serial(runner, kQuotedAdb, nullptr), "R58M123");
    // Removes the successful answer, which matches the same command as the failing one added next.
    runner.rules.clear();
    runner.on(" devices", 1, "boom");
    EXPECT_EQ(find_usb_device_serial(runner, kQuotedAdb, nullptr), "");
}

TEST(SafeAdbSerial, PassesAdbsOwnSerialsAndNothingThatCouldChangeTheCommandLine) {
    // Blanks inside a serial stay inside its quotes.
    for (const char* good : {"R58M123", "emulator-5554", "192.168.1.23:5555", "adb-R58M123-AbCd._adb-tls-connect._tcp",
                             "0123456789ABCDEF", "[fe80::1%wlan0]:5555", "a b", "My  Phone 2"}) {
        EXPECT_TRUE(is_safe_adb_serial(good)) << good;
    }
    // Blanks are refused only at the ends. Quotes, backslash, backtick, control characters and
    // bytes outside ASCII are refused wherever they stand, because a double quote, for one, would
    // close the serial's own quotes.
    for (const char* bad : {"", " ab", "ab ", "a\"b", "a'b", "a\\b", "a`b", "a\tb", "\x7F", "\xE8\xAE\xBE"}) {
        EXPECT_FALSE(is_safe_adb_serial(bad)) << bad;
    }
    // The longest accepted serial has 255 characters; 256 is already too long.
    EXPECT_TRUE(is_safe_adb_serial(std::string(255, 'A')));
    EXPECT_FALSE(is_safe_adb_serial(std::string(256, 'A')));
}

}  // namespace
