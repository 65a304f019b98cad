/*
 * Checks how an adb port forward for a stream is prepared: which commands run, in what order and
 * under which time limit, and what message, serial and refusal flag come back. The fixture gives
 * prepare_stream_forward a fixed adb location and a runner that answers by a piece of the command
 * line, so adb's replies are set by each test. The target serial lives outside the fixture and
 * decides the shape of a run: while it is empty a devices query comes first, which shifts the
 * index of later commands by one. The tests at the end call the message builders directly, without
 * a runner.
 */
#include "devicelink/stream_forward.h"

#include <gtest/gtest.h>

#include "devicelink/adb_target.h"
#include "tests/devicelink/scripted_runner.h"

namespace {

class FixedLocator final : public AdbLocator {
public:
    // Path first, then the label that messages show as the source. It is public and mutable so
    // that a test can replace it before calling prepare.
    AdbLocation location{"C:\\Apps\\adb.exe", "local"};
    AdbLocation locate() override { return location; }
};

// Must stay the quoted form of the path in FixedLocator, because whole command lines are compared
// with it.
const std::string kAdb = "\"C:\\Apps\\adb.exe\"";
const std::string kPrefix = kAdb + " -s \"R58M123\"";
// Starts with its own line break, so it can be joined straight onto a title.
const std::u16string kMissingAdvice = u"\r\n操作：请安装 Android Platform Tools，或把 adb.exe 放到程序目录/加入 PATH。";

class Forward : public ::testing::Test {
protected:
    FixedLocator locator;
    ScriptedRunner runner;
    // An empty serial makes the run look for a device itself; a test that wants to skip that query
    // sets the serial in its body.
    void SetUp() override {
        set_adb_target_serial("");
        // The emulator is listed before the phone on purpose: code that simply took the first
        // online row would pick emulator-5554 and fail the tests that expect R58M123.
        runner.on(" devices", 0, "List of devices attached\nemulator-5554\tdevice\nR58M123\tdevice\n");
        runner.on(" version", 0, "Android Debug Bridge version 1.0.41\n");
        runner.on(" get-state", 0, "device\n");
    }
    // A successful run stores the serial it picked, so without this reset the choice would leak
    // into tests that run later.
    void TearDown() override { set_adb_target_serial(""); }
    StreamForwardResult prepare(const StreamForwardConfig& stream) {
        return prepare_stream_forward(stream, locator, runner);
    }
};

TEST_F(Forward, ScreenForwardRunsTheWholeSequenceAndNamesPortDeviceAndSource) {
    const StreamForwardResult result = prepare(kScreenForward);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.message, u"ADB已连接：端口 27183 | 设备 R58M123 | local");
    // The old forward on the port is removed before the new one is made, and both come after
    // get-state has confirmed the device. The devices, version and start-server commands carry no
    // -s, since they are not aimed at one device.
    const std::vector<std::string> expected{
        kAdb + " devices 2>&1",
        kAdb + " version 2>&1",
        kAdb + " start-server 2>&1",
        kPrefix + " get-state 2>&1",
        kPrefix + " forward --remove tcp:27183 2>&1",
        kPrefix + " forward tcp:27183 localabstract:zandrel_screen_mirror 2>&1",
    };
    EXPECT_EQ(runner.lines(), expected);
    EXPECT_EQ(result.serial, "R58M123");
    EXPECT_EQ(get_adb_target_serial(), "R58M123");
}

TEST_F(Forward, TheDeviceQueriesAskForTheShortLimitWhateverTheSerialLooksLike) {
    const auto N = CommandWait::Normal;
    const auto Q = CommandWait::Quick;
    prepare(kScreenForward);
    // In order: devices quick, version and start-server normal, get-state quick, forward --remove
    // and forward normal.
    EXPECT_EQ(runner.waits(), (std::vector<CommandWait>{Q, N, N, Q, N, N}));
    // A serial whose quoting ends in an escaped backslash and quote: nothing is read back from
    // the command line, so get-state keeps the short limit.
    for (const char* serial : {"R58\\", "a\"b get-state", "x\\\" -s y"}) {
        // A fresh runner for each serial, so that the recorded waits and lines belong to one run
        // alone.
        ScriptedRunner other;
        other.on(" version", 0, "Android Debug Bridge version 1.0.41\n");
        other.on(" get-state", 0, "device\n");
        set_adb_target_serial(serial);
        prepare_stream_forward(kScreenForward, locator, other);
        // The serial is already set, so there is no devices query: five commands remain and
        // get-state sits at index 2.
        EXPECT_EQ(other.waits(), (std::vector<CommandWait>{N, N, Q, N, N})) << serial;
        EXPECT_NE(other.lines()[2].find(" get-state 2>&1"), std::string::npos) << serial;
    }
}

TEST_F(Forward, AGetStateEndedByTheTimeLimitIsADeviceThatDoesNotAnswerNotAWifiFault) {
    set_adb_target_serial("R58M123");
    // Drops the get-state rule from SetUp, which would otherwise report a ready device.
    runner.rules.clear();
    runner.on(" version", 0, "Android Debug Bridge version 1.0.41\n");
    runner.times_out(" get-state");
    const StreamForwardResult result = prepare(kScreenForward);
    EXPECT_FALSE(result.ok);
    // The raw text contains "timed out", words that lead to the Wi-Fi title when adb itself prints
    // them. How the command ended therefore has to be looked at before its text.
    EXPECT_EQ(result.message,
              u"ADB连接失败：设备无响应"
              u"\r\n操作：解锁手机并拔插数据线；仍无响应时执行 adb kill-server 后重新连接，或重启手机。"
              u"\r\n原始信息：adb command timed out after 5000 ms; it and every process it started were ended"
              u"\r\n目标设备：R58M123");
    // adb's own words about a network that timed out still point at the Wi-Fi link.
    runner.rules.clear();
    runner.on(" version", 0, "Android Debug Bridge version 1.0.41\n");
    runner.on(" get-state", 1, "error: failed to connect to '192.168.1.23:5555': Connection timed out\n");
    // rfind with position 0 can match only at the start of the string, so comparing it with 0 is a
    // prefix test. The same idiom is used further down.
    EXPECT_EQ(prepare(kScreenForward).message.rfind(u"ADB连接失败：WiFi ADB 连接失败", 0), 0u);
}

TEST_F(Forward, EachStreamUsesItsOwnPortSocketAndLabel) {
    set_adb_target_serial("R58M123");
    StreamForwardResult audio = prepare(kAudioForward);
    EXPECT_EQ(audio.message, u"ADB音频已连接：端口 27184 | 设备 R58M123 | local");
    StreamForwardResult video = prepare(kCenterVideoForward);
    EXPECT_EQ(video.message, u"ADB中心视频已连接：端口 27185 | 设备 R58M123 | local");
    // Each run with a preset serial takes five commands. Audio fills indexes 0 to 4 and video 5 to
    // 9, so 8 is the video's remove and 9 its forward.
    const auto lines = runner.lines();
    EXPECT_EQ(lines[4], kPrefix + " forward tcp:27184 localabstract:zandrel_screen_audio 2>&1");
    EXPECT_EQ(lines[9], kPrefix + " forward tcp:27185 localabstract:zandrel_center_roi_video 2>&1");
    EXPECT_EQ(lines[8], kPrefix + " forward --remove tcp:27185 2>&1");
}

TEST_F(Forward, AdbFoundNowhereNamesTheBundleError) {
    // When no adb was found, the label carries the reason, and the message prints it on its last
    // line.
    locator.location = {"adb", "bundle magic missing"};
    runner.rules.clear();
    // With the rules gone, every command gets this answer, as if the process could not be created.
    runner.fallback = {-1, "CreateProcess failed: 2"};
    const StreamForwardResult result = prepare(kScreenForward);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, u"ADB连接失败：未找到 adb.exe" + kMissingAdvice +
                                  u"\r\n原始信息：CreateProcess failed: 2\r\nADB路径：bundle magic missing");
}

// A quote inside the path would end the quoted program name early. The refusal comes even before
// the devices query, which would otherwise run because no serial is set.
TEST_F(Forward, AdbPathWithAQuoteIsRefusedBeforeAnythingRuns) {
    locator.location = {"C:\\x\"y\\adb.exe", "local"};
    const StreamForwardResult result = prepare(kScreenForward);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, u"ADB连接失败：未找到 adb.exe" + kMissingAdvice +
                                  u"\r\n原始信息：adb path contains a double quote\r\nADB路径：local");
    EXPECT_TRUE(runner.lines().empty());
}

TEST_F(Forward, UnauthorizedDeviceKeepsAdbsWordsUnchanged) {
    set_adb_target_serial("R58M123");
    // Placed in front so that it wins over SetUp's get-state rule, which matches the same command.
    runner.rules.insert(runner.rules.begin(), {" get-state", {1, "error: device unauthorized.\r\n"}});
    const StreamForwardResult result = prepare(kAudioForward);
    EXPECT_FALSE(result.ok);
    // The line break at the end of adb's text is trimmed and one is put back before the target
    // line, so no blank line appears between them.
    EXPECT_EQ(result.message,
              u"ADB音频连接失败：设备未授权"
              u"\r\n操作：解锁手机，在“允许 USB 调试”弹窗中点允许；没有弹窗时，先撤销 USB 调试授权再拔插数据线。"
              u"\r\n原始信息：error: device unauthorized.\r\n目标设备：R58M123");
    EXPECT_EQ(runner.lines().size(), 3u);  // version, start-server, get-state: no forward
}

// Readiness needs both the word "device" and exit code 0. The text matches none of the specific
// failures, so the general "not ready" title is used.
TEST_F(Forward, DeviceWordWithAFailingExitIsNotReady) {
    runner.rules.insert(runner.rules.begin(), {" get-state", {1, "device"}});
    const StreamForwardResult result = prepare(kScreenForward);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message,
              u"ADB连接失败：设备未就绪\r\n操作：请先确认命令行执行 adb devices 时，目标设备状态显示为 device。"
              u"\r\n原始信息：device\r\n目标设备：R58M123");
}

// With no output to show, the raw text falls back to "no device", and the target line is left out
// because the serial is empty.
TEST_F(Forward, SilentGetStateFailureIsNoDevice) {
    runner.rules.clear();
    runner.on(" get-state", 1, "");
    runner.on(" devices", 0, "List of devices attached\n");
    const StreamForwardResult result = prepare(kScreenForward);
    EXPECT_EQ(result.message,
              u"ADB连接失败：未检测到设备"
              u"\r\n操作：确认 USB 数据线可传输数据，手机已开启开发者选项和 USB 调试，然后重新连接。"
              u"\r\n原始信息：no device");
    EXPECT_EQ(runner.lines()[3], kAdb + " get-state 2>&1");  // no serial could be picked
}

TEST_F(Forward, SilentForwardFailureShowsTheStreamsFallbackAndPort) {
    // This piece does not match the remove command, where --remove stands between "forward" and
    // "tcp:", so only the creation of the forward fails.
    runner.on(" forward tcp:", 1, "  \r\n");
    const StreamForwardResult result = prepare(kAudioForward);
    EXPECT_FALSE(result.ok);
    // Output made of blanks counts as silence and is replaced by the stream's own fallback text. A
    // forward failure names the port where a get-state failure names the device.
    EXPECT_EQ(result.message,
              u"ADB音频连接失败：端口转发失败"
              u"\r\n操作：关闭其它占用端口的程序，或执行 adb kill-server 后重新连接；仍失败时请重启手机端投屏服务。"
              u"\r\n端口：27184\r\n原始信息：audio forward failed");
}

TEST_F(Forward, ForwardFailureShowsAdbsText) {
    runner.on(" forward tcp:", 1, "error: cannot bind listener: Address already in use\n");
    const StreamForwardResult result = prepare(kCenterVideoForward);
    EXPECT_NE(result.message.find(u"\r\n端口：27185\r\n原始信息：error: cannot bind listener: Address already in use"),
              std::u16string::npos);
    EXPECT_EQ(result.message.rfind(u"ADB中心视频连接失败：端口转发失败", 0), 0u);
}

// forwardRefused separates a port that could not be bound from a device or connection that is gone
// and from a command that was cut short. Unknown words and silence count as a refusal; "Connection
// refused" does not, since it speaks of reaching the device.
TEST_F(Forward, AFailedForwardIsARefusalInAnyWordsButThoseThatSpeakOfTheDevice) {
    struct Case {
        const char* name;
        CommandResult forward;
        bool refused;
    };
    const Case cases[] = {
        {"port taken", {1, "adb: error: cannot bind listener: Address already in use\n"}, true},
        {"port in a range the system keeps",
         {1,
          "adb: error: cannot bind listener: An attempt was made to access a socket in a way forbidden by its "
          "access permissions. (10013)\n"},
         true},
        {"silent", {1, ""}, true},
        {"the device gone", {1, "adb: error: device 'R58M123' not found\n"}, false},
        {"the device offline", {1, "error: device offline\n"}, false},
        {"no device", {1, "error: no devices/emulators found\n"}, false},
        {"the Wi-Fi device unreachable",
         {1, "error: cannot connect to 192.168.1.23:5555: Connection refused\n"},
         false},
        {"the time limit", {-1, command_timed_out_text(30000), CommandEnd::TimedOut}, false},
        {"a stop", {-1, std::string(kCommandCancelled), CommandEnd::Cancelled}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        runner.rules.insert(runner.rules.begin(), {" forward tcp:", c.forward});
        const StreamForwardResult result = prepare(kAudioForward);
        // Takes out this case's rule before the checks, so the next case starts from SetUp's rules
        // again.
        runner.rules.erase(runner.rules.begin());
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.forwardRefused, c.refused);
        // The title is the same whether or not the flag is set, so a caller cannot tell the two
        // apart by the title.
        EXPECT_EQ(result.message.rfind(u"ADB音频连接失败：端口转发失败", 0), 0u);
    }
}

struct CategoryCase {
    // Also becomes the test's name suffix, so it has to be unique and free of blanks and
    // punctuation.
    const char* name;
    std::string adbText;
    std::u16string title;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// CategoryCase.
void PrintTo(const CategoryCase& c, std::ostream* os) { *os << c.name; }

class StateCategory : public ::testing::TestWithParam<CategoryCase> {};

TEST_P(StateCategory, FirstMatchingRowGivesTheTitle) {
    const std::u16string message = describe_device_state_failure(u"", GetParam().adbText, "");
    // The line break and advice heading after the title make the whole title count, not just its
    // beginning.
    EXPECT_EQ(message.rfind(u"ADB连接失败：" + GetParam().title + u"\r\n操作：", 0), 0u);
}

// Row order matters when a text fits several: "device offline; device 'x' not found" gives the
// offline title because that row is tried first. Letter case is ignored, as UNAUTHORIZED shows.
// Empty text means no device, while text that fits no row, such as "bootloader", means not ready.
INSTANTIATE_TEST_SUITE_P(
    Texts, StateCategory,
    ::testing::Values(CategoryCase{"Offline", "error: device offline", u"设备离线"},
                      CategoryCase{"OfflineBeatsNotFound", "device offline; device 'x' not found", u"设备离线"},
                      CategoryCase{"Unauthorized", "error: device UNAUTHORIZED", u"设备未授权"},
                      CategoryCase{"MoreThanOne", "error: more than one device/emulator", u"检测到多个设备"},
                      CategoryCase{"Multiple", "Multiple devices", u"检测到多个设备"},
                      CategoryCase{"UnableToConnect", "unable to connect to 10.0.0.2:5555", u"WiFi ADB 连接失败"},
                      CategoryCase{"CannotConnect", "cannot connect to daemon", u"WiFi ADB 连接失败"},
                      CategoryCase{"Refused", "Connection refused", u"WiFi ADB 连接失败"},
                      CategoryCase{"TimedOut", "operation timed out", u"WiFi ADB 连接失败"},
                      CategoryCase{"NotFound", "error: device '192.168.1.23:5555' not found", u"未检测到设备"},
                      CategoryCase{"NoDevices", "error: no devices/emulators found", u"未检测到设备"},
                      CategoryCase{"Empty", "", u"未检测到设备"}, CategoryCase{"Other", "bootloader", u"设备未就绪"}),
    [](const auto& param) { return std::string(param.param.name); });

// The arguments take the source label before the serial, but the message prints them the other way
// round. "bundled" appears without the device word, which shows that the third argument is the
// label.
TEST(ForwardMessages, ConnectedLeavesOutEmptySerialAndLabel) {
    EXPECT_EQ(describe_adb_connected(u"音频", 27184, "", ""), u"ADB音频已连接：端口 27184");
    EXPECT_EQ(describe_adb_connected(u"", 27183, "bundled", ""), u"ADB已连接：端口 27183 | bundled");
}

// Blank raw text drops its line altogether here, whereas a forward failure fills in a fallback.
TEST(ForwardMessages, MissingAdbLeavesOutEmptyRawTextAndLabel) {
    EXPECT_EQ(describe_adb_missing(u"", " \r\n", ""), u"ADB连接失败：未找到 adb.exe" + kMissingAdvice);
}

TEST(ForwardMessages, ForwardFailureWithNegativePortAndEmptyText) {
    const std::u16string message = describe_forward_failure(u"", -5, "");
    EXPECT_NE(message.find(u"\r\n端口：-5\r\n原始信息：forward failed"), std::u16string::npos);
}

// The byte 0xFF cannot occur in UTF-8, so it becomes U+FFFD while the text around it survives. The
// narrow literals must themselves be compiled as UTF-8 for this to hold.
TEST(ForwardMessages, AdbOutputIsDecodedAsUtf8) {
    const std::u16string message = describe_device_state_failure(u"", "错误 \xFF", "设备一");
    EXPECT_NE(message.find(u"\r\n原始信息：错误 \uFFFD\r\n目标设备：设备一"), std::u16string::npos);
}

}  // namespace
