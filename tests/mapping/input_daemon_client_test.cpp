/*
 * Runs the daemon client against scripted adb answers, a fake socket transport and a fake host,
 * then checks what it left behind: command lines, sleeps, packets, socket events and status text.
 * A connect runs adb steps in a fixed order, then opens the socket, then sends its first packets,
 * so a test makes one stage fail and checks that later stages left no trace. The link tests also
 * race the client's watch thread against sends and disconnects, using hooks in the transport to
 * hold a call at a chosen moment. The adb target serial is process-wide, so the fixture clears it
 * around each of its tests.
 */
#include "mapping/daemonlink/input_daemon_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "devicelink/adb_target.h"
#include "tests/devicelink/scripted_runner.h"
#include "tests/mapping/daemon_link_fakes.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Only stops a test whose awaited event never comes.
constexpr int kWaitMs = 10000;
// How long a test gives a close that must not come while a send runs.
constexpr int kCloseGraceMs = 500;
// The quotes are part of the value, since command lines are compared as whole strings.
const std::string kAdb = "\"C:\\Games\\zandrel\\adb.exe\"";
const std::string kAdbWithSerial = kAdb + " -s \"R58M123\"";

// Starts from a deployment that succeeds: adb is found, the phone answers get-state with device,
// and the serial is configured. A test then changes the one thing it is about, before its connect.
class DaemonClientTest : public ::testing::Test {
protected:
    // Commands without a rule count as succeeding with no output, so get-state is the one that
    // needs an answer here: its text has to be the word device, and an exit code of 0 is not
    // enough.
    DaemonClientTest() {
        host.files.insert("C:\\Games\\zandrel\\adb.exe");
        runner.on(" get-state", 0, "device\n");
        config.serial = "R58M123";
        set_adb_target_serial("");
    }
    // A connect that picks a phone by itself stores it as the process-wide target. Left set, it
    // would put a serial into the commands of a later test that expects none.
    ~DaemonClientTest() override { set_adb_target_serial(""); }

    // Drops exactly one line. If a devices query ran first, the removal would remain at the front
    // and the comparison with a deployment would fail, so these comparisons also prove that no
    // query was made.
    std::vector<std::string> lines_after_first() {
        std::vector<std::string> lines = runner.lines();
        // The first line is the forward removal of the disconnect every connect starts with.
        if (!lines.empty()) lines.erase(lines.begin());
        return lines;
    }

    // The order of these members matters: the client is built from the three fakes and works
    // through them, so it is declared last and destroyed first, while they still exist.
    ScriptedRunner runner;
    FakeDaemonTransport transport;
    FakeDaemonHost host;
    InputDaemonConfig config;
    InputDaemonClient client{runner, transport, host};
};

// The five commands that check adb and the phone and set the forward up. The old forward is
// removed before the new one is set, and a deployment runs the whole group twice.
std::vector<std::string> prepare_forward_lines(const std::string& prefix) {
    return {prefix + " version 2>&1", prefix + " start-server 2>&1", prefix + " get-state 2>&1",
            prefix + " forward --remove tcp:18889 2>&1",
            prefix + " forward tcp:18889 localabstract:zandrel_tessil 2>&1"};
}

// A deployment is 5 preparing lines, 9 that push, stop the old daemon and start the new one, and
// the same 5 again: 19 lines. With the removal of the opening disconnect, a whole connect makes
// 20.
std::vector<std::string> full_deployment(const std::string& prefix, const std::string& startCommand) {
    std::vector<std::string> lines = prepare_forward_lines(prefix);
    const std::vector<std::string> middle = {
        prefix + " push \"C:\\Games\\zandrel\\tessild\" /data/local/tmp/tessild 2>&1",
        prefix + " shell chmod 755 /data/local/tmp/tessild 2>&1",
        prefix + " forward --remove tcp:18889 2>&1",
        prefix + " shell \"for p in $(pidof tessild 2>/dev/null); do kill -9 $p; done\" 2>&1",
        prefix + " shell \"killall -9 tessild 2>/dev/null || true\" 2>&1",
        prefix + " shell \"pkill -9 -f /data/local/tmp/tessild 2>/dev/null || true\" 2>&1",
        prefix + " shell \"pkill -9 -f tessild 2>/dev/null || true\" 2>&1",
        prefix + " shell rm -f /data/local/tmp/tessild.log 2>/dev/null 2>&1",
        prefix + " shell \"" + startCommand + "\" 2>&1",
    };
    lines.insert(lines.end(), middle.begin(), middle.end());
    // The preparation is repeated after the daemon's start, so the forward that the socket connect
    // uses is one set up after the old daemon was killed.
    const std::vector<std::string> again = prepare_forward_lines(prefix);
    lines.insert(lines.end(), again.begin(), again.end());
    return lines;
}

// The trailing ampersand and the three redirected streams let the shell command return while the
// daemon runs on. Without them adb shell could stay attached to the daemon and the connect would
// not get past this step.
const std::string kPlainStart =
    "nohup /data/local/tmp/tessild --socket zandrel_tessil >/data/local/tmp/tessild.log 2>&1 </dev/null &";

TEST_F(DaemonClientTest, DeploysTheDaemonWithTheExactCommandLinesInOrder) {
    ASSERT_TRUE(client.connect(config));
    // The opening disconnect's removal already goes to the deployment's phone.
    EXPECT_EQ(runner.lines().front(), kAdbWithSerial + " forward --remove tcp:18889 2>&1");
    EXPECT_EQ(lines_after_first(), full_deployment(kAdbWithSerial, kPlainStart));
    EXPECT_EQ(runner.lines().size(), 20u);
    // The deployment's own waits, 690 ms in total. No 100 ms retry wait follows them, because the
    // first socket attempt succeeds.
    EXPECT_THAT(host.sleeps, ElementsAre(80, 80, 80, 80, 120, 250));
    EXPECT_TRUE(client.is_connected());
    EXPECT_EQ(client.status_text(), u"tessil：已连接");
    EXPECT_THAT(transport.connectPorts, ElementsAre(18889));
    EXPECT_EQ(transport.noDelayCalls, 1);
    // With no rotation forced, the release is the only packet a connect sends, so touches left
    // from an earlier link do not stay down.
    ASSERT_EQ(transport.packets().size(), 1u);
    EXPECT_TRUE(same_packet(transport.packets()[0], packet_of(InputDaemonCommand::ReleasePcTouches)));
}

// The devices query gets no scripted list, so nothing can be picked. The connect still goes on,
// with no -s in its commands, and leaves the choice of device to adb.
TEST_F(DaemonClientTest, LeavesTheSerialOutWhenNoDeviceCanBePicked) {
    config.serial.clear();
    ASSERT_TRUE(client.connect(config));
    std::vector<std::string> expected{kAdb + " devices 2>&1", kAdb + " forward --remove tcp:18889 2>&1"};
    const auto deployment = full_deployment(kAdb, kPlainStart);
    expected.insert(expected.end(), deployment.begin(), deployment.end());
    EXPECT_EQ(runner.lines(), expected);
}

// The serial already chosen for the streams is used as it is, without a devices query, so the
// daemon and the streams end up on the same phone.
TEST_F(DaemonClientTest, WithoutASerialTakesTheDeviceTheStreamsAddress) {
    config.serial.clear();
    set_adb_target_serial("X9");  // chosen by a stream forward
    ASSERT_TRUE(client.connect(config));
    EXPECT_EQ(lines_after_first(), full_deployment(kAdb + " -s \"X9\"", kPlainStart));
}

TEST_F(DaemonClientTest, WithoutASerialAndTwoDevicesPicksOneAndEveryCommandCarriesIt) {
    config.serial.clear();
    // The emulator is listed first, yet the phone is expected: the pick is not simply the first
    // line in the device state.
    runner.on(" devices", 0, "List of devices attached\nemulator-5554\tdevice\nR58M123\tdevice\n");
    ASSERT_TRUE(client.connect(config));
    // The pick comes first: adb refuses a forward removal without a serial while two are listed.
    std::vector<std::string> expected{kAdb + " devices 2>&1", kAdbWithSerial + " forward --remove tcp:18889 2>&1"};
    const auto deployment = full_deployment(kAdbWithSerial, kPlainStart);
    expected.insert(expected.end(), deployment.begin(), deployment.end());
    EXPECT_EQ(runner.lines(), expected);
    // The streams' later forwards address the same phone.
    EXPECT_EQ(get_adb_target_serial(), "R58M123");
    // The disconnect has to use the serial picked at connect time, because the configuration still
    // holds an empty one.
    client.disconnect();
    EXPECT_EQ(runner.lines().back(), kAdbWithSerial + " forward --remove tcp:18889 2>&1");
}

// The inner quote is escaped with a backslash, so R58"M & calc becomes "R58\"M & calc" and the
// ampersand stays inside the quoted argument instead of separating two commands.
TEST_F(DaemonClientTest, QuotesASerialSoItStaysOneArgument) {
    config.serial = "R58\"M & calc";
    ASSERT_TRUE(client.connect(config));
    EXPECT_EQ(lines_after_first().front(), kAdb + " -s \"R58\\\"M & calc\" version 2>&1");
}

TEST_F(DaemonClientTest, UsesTheConfiguredAdbPath) {
    config.adbPath = "D:\\sdk\\platform-tools\\adb.exe";
    config.serial.clear();
    ASSERT_TRUE(client.connect(config));
    // The configured adb lists the devices too, when it has to pick one.
    const std::vector<std::string> lines = runner.lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "\"D:\\sdk\\platform-tools\\adb.exe\" devices 2>&1");
    EXPECT_EQ(lines[1], "\"D:\\sdk\\platform-tools\\adb.exe\" forward --remove tcp:18889 2>&1");
    EXPECT_EQ(lines[2], "\"D:\\sdk\\platform-tools\\adb.exe\" version 2>&1");
}

// The one-file build: no adb beside the program, the bundle's copy extracted to the temporary folder.
TEST_F(DaemonClientTest, EveryCommandRunsTheAdbItsOwnRuleFindsElseTheFrontEnds) {
    // One row per source of the adb path: the configured one, one found beside the program, and
    // the front end's as the last resort.
    struct Case {
        std::string configured;
        std::string beside;  // relative to the program's folder, empty for none
        std::string expected;
    };
    const std::string dir = "C:\\Games\\zandrel\\";
    const std::string bundled = "C:\\Temp\\zandrel_adb_bundle\\97f733ac5459099b\\adb.exe";
    // The third row has both a configured path and an adb beside the program. The configured one
    // wins, even though the fake host lists no such file.
    const Case cases[] = {
        {"", "", bundled},
        {"", "tools\\adb.exe", dir + "tools\\adb.exe"},
        {"D:\\sdk\\adb.exe", "adb.exe", "D:\\sdk\\adb.exe"},
    };
    for (const Case& c : cases) {
        // The runner and host are new in each round, so an adb placed beside the program for one
        // row is not found in the next. The transport is shared, which is why each round ends with
        // a disconnect.
        ScriptedRunner caseRunner;
        caseRunner.on(" get-state", 0, "device\n");
        FakeDaemonHost caseHost;
        caseHost.frontEndAdb = bundled;
        if (!c.beside.empty()) caseHost.files.insert(dir + c.beside);
        InputDaemonClient caseClient{caseRunner, transport, caseHost};
        config.adbPath = c.configured;
        ASSERT_TRUE(caseClient.connect(config)) << c.expected;
        const std::string prefix = "\"" + c.expected + "\" -s \"R58M123\" ";
        const std::vector<std::string> lines = caseRunner.lines();
        EXPECT_EQ(lines.size(), 20u) << c.expected;
        // Searching backwards from position 0 can match only at the start of the line, so this is
        // a starts-with check.
        for (const std::string& line : lines) EXPECT_EQ(line.rfind(prefix, 0), 0u) << line;
        caseClient.disconnect();
        EXPECT_EQ(caseRunner.lines().back().rfind(prefix, 0), 0u) << caseRunner.lines().back();
    }
}

// The path is put between double quotes in each command line, so a quote inside it would end the
// quoting early and split the line. The connect is refused before a single command is built from
// it.
TEST_F(DaemonClientTest, RefusesAnAdbPathHoldingAQuote) {
    config.adbPath = "C:\\x\" & calc & \"\\adb.exe";
    EXPECT_FALSE(client.connect(config));
    EXPECT_EQ(client.status_text(), u"tessil：adb不可用 adb path contains a double quote");
    // Not even the opening disconnect's removal: it would run the deployment's adb.
    EXPECT_TRUE(runner.lines().empty()) << runner.lines().front();
}

// The rotation travels twice: as a start option for the new daemon, and as a Config packet once
// the link is up.
TEST_F(DaemonClientTest, ForcedRotationJoinsTheStartLineAndIsSentBeforeTheRelease) {
    config.rotation = 2;
    ASSERT_TRUE(client.connect(config));
    EXPECT_EQ(lines_after_first(), full_deployment(kAdbWithSerial,
                                                   "nohup /data/local/tmp/tessild --socket zandrel_tessil --rotation 2 "
                                                   ">/data/local/tmp/tessild.log 2>&1 </dev/null &"));
    const auto packets = transport.packets();
    ASSERT_EQ(packets.size(), 2u);
    // The Config packet carries only the rotation here; its four size fields are zero because no
    // picture has been announced yet. It has to come before the release.
    EXPECT_TRUE(same_packet(packets[0], packet_of(InputDaemonCommand::Config, 2, 0, 0, 0, 0)));
    EXPECT_TRUE(same_packet(packets[1], packet_of(InputDaemonCommand::ReleasePcTouches)));
}

// With 7, both places drop the rotation: the start line has no --rotation option and no Config
// packet is sent, exactly as if none had been set.
TEST_F(DaemonClientTest, RotationOutsideZeroToThreeCountsAsNone) {
    config.rotation = 7;
    ASSERT_TRUE(client.connect(config));
    EXPECT_EQ(lines_after_first(), full_deployment(kAdbWithSerial, kPlainStart));
    ASSERT_EQ(transport.packets().size(), 1u);
    EXPECT_EQ(transport.packets()[0].command, static_cast<std::uint8_t>(InputDaemonCommand::ReleasePcTouches));
}

// Both preparing rounds still run, 10 lines in all. The kill commands and the removal of the old
// log go away together with the push and the start, and so do the waits.
TEST_F(DaemonClientTest, SkipsPushAndStartWhenSwitchedOff) {
    config.pushDaemon = false;
    config.startDaemon = false;
    ASSERT_TRUE(client.connect(config));
    std::vector<std::string> expected = prepare_forward_lines(kAdbWithSerial);
    const auto again = prepare_forward_lines(kAdbWithSerial);
    expected.insert(expected.end(), again.begin(), again.end());
    EXPECT_EQ(lines_after_first(), expected);
    EXPECT_TRUE(host.sleeps.empty());
}

// One failing step. The match picks the command, and the exit code and output are what adb is made
// to answer for it.
struct StepFailure {
    const char* name;
    std::string match;
    int exitCode;
    std::string output;
    std::u16string status;
    std::string lastLine;  // the command the connect stopped after
};

// Combines the fixture with the table of failures, so each step runs as its own test with a new
// client and new fakes.
class DaemonClientStepFailure : public DaemonClientTest, public ::testing::WithParamInterface<StepFailure> {};

TEST_P(DaemonClientStepFailure, EndsTheConnectWithItsStatusText) {
    const StepFailure& step = GetParam();
    // The rule goes to the front because the first match wins. Added at the end, a get-state rule
    // would lose to the fixture's answer and the step would succeed.
    runner.rules.insert(runner.rules.begin(), {step.match, CommandResult{step.exitCode, step.output}});
    EXPECT_FALSE(client.connect(config));
    EXPECT_FALSE(client.is_connected());
    EXPECT_EQ(client.status_text(), step.status);
    // The failing command is the last one run: no later step, and no cleanup through adb, follows
    // it.
    EXPECT_EQ(runner.lines().back(), kAdbWithSerial + step.lastLine + " 2>&1");
    EXPECT_TRUE(transport.sent.empty());
    // Zero sockets created shows that the connect gave up before it reached the transport at all.
    EXPECT_EQ(transport.creates, 0);
}

// The outputs carry stray spaces and line ends to show that the status holds trimmed text, and
// blank get-state output is replaced by "no device". The forward row matches " forward tcp:",
// which leaves the removals, " forward --remove tcp:", untouched. The row names become test names,
// so they hold letters only.
INSTANTIATE_TEST_SUITE_P(
    EveryAdbStep, DaemonClientStepFailure,
    ::testing::Values(StepFailure{"version", " version", 1, "  adb: not runnable\r\n",
                                  u"tessil：adb不可用 adb: not runnable", " version"},
                      StepFailure{"unauthorized", " get-state", 1, "error: device unauthorized.\n",
                                  u"tessil：未连接手机 error: device unauthorized.", " get-state"},
                      StepFailure{"emptyState", " get-state", 0, " \n", u"tessil：未连接手机 no device", " get-state"},
                      StepFailure{"offline", " get-state", 0, "offline", u"tessil：未连接手机 offline", " get-state"},
                      StepFailure{"forward", " forward tcp:", 1, "error: cannot bind\n",
                                  u"tessil：adb forward失败 error: cannot bind",
                                  " forward tcp:18889 localabstract:zandrel_tessil"},
                      StepFailure{"push", " push ", 1, "remote couldn't create file",
                                  u"tessil：adb push失败 remote couldn't create file",
                                  " push \"C:\\Games\\zandrel\\tessild\" /data/local/tmp/tessild"},
                      StepFailure{"chmod", " chmod ", 1, "Operation not permitted",
                                  u"tessil：chmod失败 Operation not permitted",
                                  " shell chmod 755 /data/local/tmp/tessild"},
                      StepFailure{"start", "nohup", 255, "sh: nohup: denied",
                                  u"tessil：启动daemon失败 sh: nohup: denied", " shell \"" + kPlainStart + "\""}),
    [](const ::testing::TestParamInfo<StepFailure>& param) { return std::string(param.param.name); });

// Get-state is the query that a phone which does not answer would hang, so it gets the short
// limit. A push or a start may rightly take longer and keeps the normal one.
TEST_F(DaemonClientTest, OnlyTheDeviceQueryHasTheShortLimit) {
    ASSERT_TRUE(client.connect(config));
    const std::vector<std::string> lines = runner.lines();
    const std::vector<CommandWait> waits = runner.waits();
    // Lines and waits are parallel lists, one entry per command. The loop indexes both, so their
    // sizes have to agree first.
    ASSERT_EQ(lines.size(), waits.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const bool query = lines[i].find(" get-state") != std::string::npos;
        EXPECT_EQ(waits[i], query ? CommandWait::Quick : CommandWait::Normal) << lines[i];
    }
}

// The phone's absence as the streams' device watch knows it.
class DaemonClientWithWatch : public DaemonClientTest {
protected:
    // The clock given to the presence. These tests leave it at 0, so a reported absence cannot
    // grow old during a test.
    std::int64_t now = 0;
    // Declared before the watched client, which takes its address and therefore has to be
    // destroyed first.
    DevicePresence presence{runner, [this] { return now; }};
    InputDaemonClient watched{runner, transport, host, &presence};
};

TEST_F(DaemonClientWithWatch, WhileThePhoneIsKnownMissingAConnectLooksForItNoFurther) {
    // The reported text becomes the detail of the status, so the user reads the same reason as if
    // get-state had just been run.
    presence.report_missing("R58M123", {"error: device unauthorized.", false});
    EXPECT_FALSE(watched.connect(config));
    EXPECT_EQ(watched.status_text(), u"tessil：未连接手机 error: device unauthorized.");
    // No adb at all: no forward removal, version, get-state, push or size query.
    EXPECT_TRUE(runner.lines().empty()) << runner.lines().front();
    std::int32_t width = 0;
    std::int32_t height = 0;
    // The size query asks the same presence, so it too fails at once instead of waiting for a
    // phone that is known to be missing.
    EXPECT_FALSE(watched.query_phone_screen_size(config, width, height));
    EXPECT_TRUE(runner.lines().empty()) << runner.lines().front();
}

TEST_F(DaemonClientWithWatch, AConnectThatFindsThePhoneMissingTellsTheWatch) {
    runner.rules.insert(runner.rules.begin(), {" get-state", CommandResult{1, "error: device offline\n"}});
    EXPECT_FALSE(watched.connect(config));
    // The other direction: the connect's own failed get-state is stored, trimmed, under this adb
    // and serial, and holds back whoever asks next.
    const DevicePresence::Answer answer = presence.ask(kAdb, "R58M123", nullptr);
    EXPECT_FALSE(answer.go);
    EXPECT_EQ(answer.failure.text, "error: device offline");
    // A get-state ended by the time limit tells it too, as a device that does not answer.
    runner.rules.insert(runner.rules.begin(),
                        {" get-state", CommandResult{-1, command_timed_out_text(5000), CommandEnd::TimedOut}});
    // The first failure has to be cleared, or the next connect would stop at the known absence and
    // never run the get-state that times out.
    presence.report_online("R58M123");
    EXPECT_FALSE(watched.connect(config));
    EXPECT_TRUE(presence.ask(kAdb, "R58M123", nullptr).failure.noAnswer);
}

// The comparison is case-sensitive. An exit code of 0 does not help, and the text adb gave is
// shown in the status.
TEST_F(DaemonClientTest, GetStateNeedsTheLowerCaseWordDevice) {
    runner.rules.insert(runner.rules.begin(), {" get-state", CommandResult{0, "DEVICE"}});
    EXPECT_FALSE(client.connect(config));
    EXPECT_EQ(client.status_text(), u"tessil：未连接手机 DEVICE");
}

// The forward is set once before the push and once after the daemon's start. This runner lets the
// first succeed and fails the second, which one fixed answer per command could not do.
TEST_F(DaemonClientTest, SecondForwardFailureAlsoEndsTheConnect) {
    int forwards = 0;
    class SecondForwardFails final : public CommandRunner {
    public:
        explicit SecondForwardFails(int& count) : count_(count) {}

    private:
        CommandResult execute(const std::string& line, const CommandRequest&) override {
            if (line.find(" get-state") != std::string::npos) return {0, "device"};
            // The count moves only on lines that set a forward, because the search is tested
            // first. Removals have --remove between the two words and do not match.
            if (line.find(" forward tcp:") != std::string::npos && ++count_ == 2) return {1, "busy"};
            return {0, ""};
        }
        int& count_;
    } runner2(forwards);
    InputDaemonClient other(runner2, transport, host);
    EXPECT_FALSE(other.connect(config));
    EXPECT_EQ(other.status_text(), u"tessil：adb forward失败 busy");
    EXPECT_EQ(transport.creates, 0);
}

TEST_F(DaemonClientTest, MissingDaemonFileStopsBeforeAnyPush) {
    host.files.erase("C:\\Games\\zandrel\\tessild");
    EXPECT_FALSE(client.connect(config));
    EXPECT_EQ(client.status_text(), u"tessil：找不到tessild，请放到EXE同目录或设置路径");
    // The daemon file is looked for only after the first forward has been set, so that forward is
    // the last command before the connect ends.
    EXPECT_EQ(runner.lines().back(), kAdbWithSerial + " forward tcp:18889 localabstract:zandrel_tessil 2>&1");
}

TEST_F(DaemonClientTest, NeverPushesADaemonFoundOnlyInTheCurrentDirectory) {
    // Replaces the whole set: adb stays beside the program, while the daemon exists only under its
    // bare name, which stands for the current directory.
    host.files = {"C:\\Games\\zandrel\\adb.exe", "tessild"};
    EXPECT_FALSE(client.connect(config));
    EXPECT_EQ(client.status_text(), u"tessil：找不到tessild，请放到EXE同目录或设置路径");
    for (const std::string& line : runner.lines()) EXPECT_THAT(line, ::testing::Not(HasSubstr(" push ")));
}

// The folder has a space in its name. Without the quotes, adb would take the path as two
// arguments.
TEST_F(DaemonClientTest, PushesAConfiguredAbsoluteDaemonPathQuoted) {
    config.daemonFile = "D:\\build\\my daemon\\tessild";
    host.files.insert(config.daemonFile);
    ASSERT_TRUE(client.connect(config));
    EXPECT_THAT(runner.lines(),
                ::testing::Contains(kAdbWithSerial +
                                    " push \"D:\\build\\my daemon\\tessild\" /data/local/tmp/tessild 2>&1"));
}

// A failed start of Winsock must not be remembered as done. The second connect tries it again and
// reports the same failure rather than going on to create a socket.
TEST_F(DaemonClientTest, WinsockFailureIsReportedOnEveryConnect) {
    transport.startupResult = false;
    EXPECT_FALSE(client.connect(config));
    EXPECT_EQ(client.status_text(), u"tessil：WSAStartup失败");
    EXPECT_FALSE(client.connect(config));
    EXPECT_EQ(client.status_text(), u"tessil：WSAStartup失败");
}

// Only connect attempts are retried. When no socket can be created the client stops at once, so
// the sleeps are those of the deployment alone.
TEST_F(DaemonClientTest, SocketCreationFailureEndsWithoutRetries) {
    transport.createFails = true;
    EXPECT_FALSE(client.connect(config));
    EXPECT_EQ(client.status_text(), u"tessil：socket创建失败");
    EXPECT_TRUE(transport.connectPorts.empty());
    EXPECT_THAT(host.sleeps, ElementsAre(80, 80, 80, 80, 120, 250));
}

// Three refused attempts are each followed by a 100 ms wait, and the fourth succeeds. Each attempt
// uses a new socket and closes it on failure, hence 3 closed and 1 open.
TEST_F(DaemonClientTest, RetriesTheConnectEveryHundredMilliseconds) {
    transport.connectResults = {false, false, false};
    ASSERT_TRUE(client.connect(config));
    EXPECT_EQ(transport.connectPorts.size(), 4u);
    EXPECT_THAT(host.sleeps, ElementsAre(80, 80, 80, 80, 120, 250, 100, 100, 100));
    EXPECT_EQ(transport.closed.size(), 3u);  // each failed attempt's socket
    EXPECT_EQ(transport.open.size(), 1u);
}

TEST_F(DaemonClientTest, GivesUpAfterThirtyAttempts) {
    transport.connectResults = std::deque<bool>(30, false);
    EXPECT_FALSE(client.connect(config));
    EXPECT_EQ(transport.connectPorts.size(), 30u);
    EXPECT_EQ(client.status_text(), u"tessil：连接daemon失败，请看 /data/local/tmp/tessild.log");
    // 320 + 120 + 250 + 3000 = 3690 ms. The thirtieth failure is followed by a wait as well, so
    // there are 30 retry waits and not 29.
    EXPECT_EQ(host.total_sleep_ms(), 4 * 80 + 120 + 250 + 30 * 100);
    EXPECT_TRUE(transport.open.empty());
}

// A TCP connect that succeeds is not enough: the link has to be confirmed too. Two unconfirmed
// sockets are closed and retried like refused ones, and the third attempt is kept.
TEST_F(DaemonClientTest, AConnectClosedAtOnceByTheForwardIsAFailedAttempt) {
    // adb accepts the TCP connect even when no daemon listens, then closes it.
    transport.confirmResults = {false, false};
    ASSERT_TRUE(client.connect(config));
    EXPECT_EQ(transport.connectPorts.size(), 3u);
    EXPECT_EQ(transport.closed.size(), 2u);
    EXPECT_EQ(client.status_text(), u"tessil：已连接");
}

TEST_F(DaemonClientTest, ForwardWithoutADaemonNeverCountsAsConnected) {
    transport.confirmResults = std::deque<bool>(30, false);
    EXPECT_FALSE(client.connect(config));
    EXPECT_FALSE(client.is_connected());
    EXPECT_EQ(client.status_text(), u"tessil：连接daemon失败，请看 /data/local/tmp/tessild.log");
    // Not even the release is sent on a socket that was not confirmed.
    EXPECT_TRUE(transport.sent.empty());
}

// The socket name and remote path become part of shell commands on the phone, so they are checked
// before the deployment starts. The rows cover shell separators, an empty name, a path with parent
// folders, a relative path, and ports outside 1 to 65535.
TEST_F(DaemonClientTest, RefusesSettingsThatWouldReachThePhoneShell) {
    struct Case {
        std::string socketName;
        std::string remotePath;
        std::int32_t port;
    };
    const Case cases[] = {{"zandrel_tessil; reboot", "/data/local/tmp/tessild", 18889},
                          {"", "/data/local/tmp/tessild", 18889},
                          {"zandrel_tessil", "/data/local/tmp/tessild && reboot", 18889},
                          {"zandrel_tessil", "/data/local/tmp/../../system/bin/sh", 18889},
                          {"zandrel_tessil", "relative/tessild", 18889},
                          {"zandrel_tessil", "/data/local/tmp/tessild", 0},
                          {"zandrel_tessil", "/data/local/tmp/tessild", 70000}};
    for (const Case& c : cases) {
        ScriptedRunner quiet;
        InputDaemonClient other(quiet, transport, host);
        InputDaemonConfig bad = config;
        bad.socketName = c.socketName;
        bad.remotePath = c.remotePath;
        bad.localPort = c.port;
        EXPECT_FALSE(other.connect(bad)) << c.socketName << " " << c.remotePath;
        // Only the start of the status is fixed here; the reason after it depends on the row.
        EXPECT_EQ(other.status_text().rfind(u"tessil：连接参数无效 ", 0), 0u);
        EXPECT_EQ(quiet.lines().size(), 1u);  // the opening disconnect only
        other.disconnect();
        // A refused configuration is not kept: even after port 0 or 70000, the disconnect removes
        // the forward of the default port, 18889.
        EXPECT_THAT(quiet.lines().back(), ::testing::EndsWith(" forward --remove tcp:18889 2>&1"));
    }
}

TEST_F(DaemonClientTest, DisconnectReleasesTouchesClosesAndRemovesTheForward) {
    ASSERT_TRUE(client.connect(config));
    // Forgets the release sent by the connect, so the one packet counted below can only come from
    // the disconnect.
    transport.sent.clear();
    const std::size_t before = runner.lines().size();
    client.disconnect();
    ASSERT_EQ(transport.packets().size(), 1u);
    EXPECT_EQ(transport.packets()[0].command, static_cast<std::uint8_t>(InputDaemonCommand::ReleasePcTouches));
    EXPECT_TRUE(transport.open.empty());
    EXPECT_FALSE(client.is_connected());
    EXPECT_EQ(client.status_text(), u"tessil：已断开");
    ASSERT_EQ(runner.lines().size(), before + 1);
    EXPECT_EQ(runner.lines().back(), kAdbWithSerial + " forward --remove tcp:18889 2>&1");
}

// The count is taken after the connect, so only the disconnect is judged here. With the forward
// kept, it runs no adb at all.
TEST_F(DaemonClientTest, DisconnectKeepsTheForwardWhenAskedTo) {
    config.removeForward = false;
    ASSERT_TRUE(client.connect(config));
    const std::size_t before = runner.lines().size();
    client.disconnect();
    EXPECT_EQ(runner.lines().size(), before);
}

// The program's stop removes the forward once: the stops after it and the destruction run no adb.
TEST_F(DaemonClientTest, AStopRemovesTheForwardOnceAndNoLaterStopOrTheDestructionRunsAdb) {
    // Held by pointer so that the test can destroy the client itself and then see whether the
    // destruction ran a command.
    auto stopped = std::make_unique<InputDaemonClient>(runner, transport, host);
    ASSERT_TRUE(stopped->connect(config));
    transport.sent.clear();
    const std::size_t before = runner.lines().size();
    // A budget that an adb answering at once never reaches: the removal ends by itself.
    stopped->stop(kWaitMs);
    stopped->stop(kWaitMs);
    EXPECT_EQ(stopped->status_text(), u"tessil：已断开");
    stopped.reset();
    // Read after the destruction, then compared from the count taken before the first stop: one
    // removal has to cover both stops and the destructor.
    const std::vector<std::string> lines = runner.lines();
    EXPECT_THAT(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end()),
                ElementsAre(kAdbWithSerial + " forward --remove tcp:18889 2>&1"));
    ASSERT_EQ(transport.packets().size(), 1u);
    EXPECT_EQ(transport.packets()[0].command, static_cast<std::uint8_t>(InputDaemonCommand::ReleasePcTouches));
    EXPECT_TRUE(transport.open.empty());
}

// A stop or a new start while the daemon connect is retried: no attempt follows the cancel, and
// no wait either.
TEST_F(DaemonClientTest, ACancelDuringTheConnectAttemptsEndsThemWithoutAWait) {
    // More failures are queued than the test should use up, so an attempt made after the cancel
    // would show as a second port.
    transport.connectResults = {false, false, false};
    // Cancels from inside the first attempt, the moment at which the client would otherwise go on
    // to its wait and the next attempt.
    transport.duringConnect = [&] { client.cancel_connect(); };
    EXPECT_FALSE(client.connect(config));
    EXPECT_FALSE(client.is_connected());
    EXPECT_EQ(transport.connectPorts.size(), 1u) << "attempts went on after the cancel";
    EXPECT_TRUE(transport.open.empty());
    // The deployment's own waits (80, 120 and 250 ms) all come before the connect.
    EXPECT_EQ(std::count(host.sleeps.begin(), host.sleeps.end(), kDaemonConnectRetryMs), 0);
}

// A failed send changes the state but leaves the handle alone. Closing it belongs to the
// disconnect, which first waits for the watch and for sends still using that handle.
TEST_F(DaemonClientTest, AFailedSendMarksTheLinkDownButKeepsTheSocketUntilDisconnect) {
    ASSERT_TRUE(client.connect(config));
    transport.sendFails = true;
    EXPECT_FALSE(client.send_touch_down(0, 1, 2));
    EXPECT_FALSE(client.is_connected());
    EXPECT_EQ(client.status_text(), u"tessil：发送失败");
    EXPECT_EQ(transport.open.size(), 1u);
    client.disconnect();
    EXPECT_TRUE(transport.open.empty());
}

// The daemon never writes: its end closing is seen at once by the link's watch, so the link is
// redeployed before the user's next input instead of that input's send failing and being lost.
TEST_F(DaemonClientTest, ADaemonEndThatClosesTakesTheLinkDownWithoutASend) {
    // Atomic because the notice is called on the watch's thread while the test reads the count on
    // its own.
    std::atomic<int> notices{0};
    client.set_link_lost_notice([&] { ++notices; });
    ASSERT_TRUE(client.connect(config));
    transport.sent.clear();
    // Set only after the connect succeeded, so it is the running watch that meets the closed end
    // and not the connect's own check.
    transport.peerGone = true;
    // The notice is the watch's last step: the link counts as down and its status is set by then,
    // so the window's loop that it wakes finds the link down.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (notices.load() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(notices.load(), 1) << "the watch never reported the loss";
    EXPECT_FALSE(client.is_connected());
    EXPECT_EQ(client.status_text(), u"tessil：已断开");
    EXPECT_TRUE(transport.sent.empty());
    EXPECT_EQ(transport.open.size(), 1u) << "the socket stays open until the next disconnect";
    // Once the watch has ended, nothing more can come of it: the loss was reported once.
    ASSERT_TRUE(transport.wait_event("watch-ended 100", kWaitMs));
    EXPECT_EQ(notices.load(), 1) << "the loss was reported again";
    client.disconnect();
    EXPECT_TRUE(transport.open.empty());
    EXPECT_TRUE(transport.sent.empty()) << "no release sent on a link that is down";
    EXPECT_EQ(notices.load(), 1);
}

// Where each event of the list stands (its first one), or the list's size when it is not there.
std::size_t position(const std::vector<std::string>& events, const std::string& event) {
    return static_cast<std::size_t>(std::find(events.begin(), events.end(), event) - events.begin());
}

// Two links one after the other: the first is ended by a disconnect, the second by a failed send.
// The notice has to stay silent for both, since in each case the caller already knows.
TEST_F(DaemonClientTest, ADisconnectEndsTheWatchWithoutALossAndAFailedSendIsReportedOnce) {
    std::atomic<int> notices{0};
    client.set_link_lost_notice([&] { ++notices; });
    ASSERT_TRUE(client.connect(config));
    client.disconnect();
    // The watch is woken and has ended before its socket closes.
    const std::vector<std::string> events = transport.events();
    // A missing event gets the list's size as its position, so every real event would seem to come
    // before it. The close has to be shown to exist before the order checks mean anything.
    ASSERT_LT(position(events, "close 100"), events.size());
    EXPECT_LT(position(events, "shutdown 100"), position(events, "close 100"));
    EXPECT_LT(position(events, "watch-stopped 100"), position(events, "close 100"));
    EXPECT_EQ(transport.shutdowns.load(), 1);
    EXPECT_EQ(notices.load(), 0);

    ASSERT_TRUE(client.connect(config));
    transport.sendFails = true;
    // The caller learns of this loss from the false result and the status, so the watch must not
    // report it again when it sees the end close.
    EXPECT_FALSE(client.send_key(30, true));
    // The daemon's end closes after the failed send; the watch sees it before any disconnect.
    transport.peerGone = true;
    ASSERT_TRUE(transport.wait_event("watch-saw-close 101", kWaitMs));
    // The watch has ended on its own, before any disconnect: whatever it was to report is out.
    ASSERT_TRUE(transport.wait_event("watch-ended 101", kWaitMs));
    EXPECT_EQ(notices.load(), 0) << "the failed send had reported the loss already";
    EXPECT_EQ(client.status_text(), u"tessil：发送失败");
    client.disconnect();
    EXPECT_EQ(notices.load(), 0);
    // The disconnect replaces the text of the failed send, even though the link was already down.
    EXPECT_EQ(client.status_text(), u"tessil：已断开");
}

// The disconnect's shutdown wakes the watch, and the system runs the watch before the disconnect
// goes on: the watch still knows it was stopped, so a disconnect is never reported as a lost link.
TEST_F(DaemonClientTest, AWatchWokenByTheDisconnectsOwnShutdownReportsNoLoss) {
    std::atomic<int> notices{0};
    client.set_link_lost_notice([&] { ++notices; });
    ASSERT_TRUE(client.connect(config));
    // This hook runs inside the disconnect's shutdown call and holds it there, which gives the
    // woken watch time to act first. A client that marked the watch as stopped only after the
    // shutdown would then report a loss.
    transport.duringShutdown = [&](SocketHandle socket) {
        // Until the watch has ended its wait one way or the other and, had it taken the wake for a
        // loss, reported it.
        const std::string stopped = "watch-stopped " + std::to_string(socket);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        // The loop also ends on a notice, so a false report fails the check after the disconnect
        // at once instead of using up the whole time limit.
        while (notices.load() == 0 && std::chrono::steady_clock::now() < deadline) {
            const std::vector<std::string> events = transport.events();
            if (std::find(events.begin(), events.end(), stopped) != events.end()) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    client.disconnect();
    EXPECT_EQ(notices.load(), 0) << "the disconnect's own shutdown was reported as a lost link";
    EXPECT_EQ(client.status_text(), u"tessil：已断开");
    EXPECT_FALSE(client.is_connected());
}

// A send that a full link holds up while the deployment's thread disconnects: the handle is closed
// only once that send has returned, so no send ever goes to a closed handle (or to whatever
// socket the system gave that number next).
TEST_F(DaemonClientTest, ADisconnectClosesTheSocketOnlyOnceASendUnderWayHasReturned) {
    // Three threads meet here: the sender is held inside the transport, the disconnect waits for
    // it, and the test decides when the send may return.
    ASSERT_TRUE(client.connect(config));
    // The daemon's end has closed and the watch has taken the link down, so the disconnect sends
    // no release of its own: only the send under way meets it.
    transport.peerGone = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (client.is_connected() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    ASSERT_FALSE(client.is_connected());

    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    // Holds the send inside the transport until the test releases it. The wait has a limit, so a
    // test that goes wrong ends instead of hanging.
    transport.duringSend = [&](SocketHandle) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] { return released; });
    };
    // Searches start from this point, so events from the connect, such as its own send of the
    // release, are not taken for those of this phase.
    const std::size_t from = transport.events().size();
    // The link counts as down but its socket is still open, and a send still reaches the transport
    // then. That is why the handle has to be protected beyond the connected state.
    std::thread sender([&] { client.send_key(30, true); });
    ASSERT_TRUE(transport.wait_event("send-begin 100", kWaitMs, from));
    std::thread disconnecting([&] { client.disconnect(); });
    // The disconnect has woken the watch and waited for it: all that is left is the close.
    EXPECT_TRUE(transport.wait_event("shutdown 100", kWaitMs, from));
    // Waits out the whole grace period when all is well, because the absence of an event can only
    // be judged by giving it time to come.
    EXPECT_FALSE(transport.wait_event("close 100", kCloseGraceMs, from)) << "the socket was closed under a send";
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Changed under the mutex so that the waiting send cannot check the flag, miss the change
        // and then sleep through the notify.
        released = true;
    }
    changed.notify_all();
    sender.join();
    disconnecting.join();
    const std::vector<std::string> events = transport.events();
    ASSERT_LT(position(events, "close 100"), events.size());
    EXPECT_LT(position(events, "send-end 100"), position(events, "close 100"));
    EXPECT_EQ(std::count(events.begin() + static_cast<std::ptrdiff_t>(from), events.end(), "send-begin 100"), 1)
        << "a send after the close";
}

// Without a socket, sends return false before they reach the transport, and the status says that
// there is no link.
TEST_F(DaemonClientTest, SendsWithoutALinkFailQuietly) {
    EXPECT_FALSE(client.send_touch_down(0, 1, 2));
    EXPECT_FALSE(client.send_release_all());
    EXPECT_EQ(client.status_text(), u"tessil未连接");
    EXPECT_TRUE(transport.sent.empty());
}

// The second connect starts with a disconnect, so the first socket is closed before another is
// opened and the two never exist side by side.
TEST_F(DaemonClientTest, ReconnectStartsFromAClosedLink) {
    ASSERT_TRUE(client.connect(config));
    ASSERT_TRUE(client.connect(config));
    EXPECT_EQ(transport.closed.size(), 1u);
    EXPECT_EQ(transport.open.size(), 1u);
    const auto packets = transport.packets();
    ASSERT_EQ(packets.size(), 3u);  // release, release on disconnect, release after reconnect
}

// Fixes the bytes of each packet. The daemon reads them on the phone, so a change of order or
// width here has to be made on both sides.
TEST(InputDaemonPacketWriter, WritesEveryCommandInWireOrder) {
    ScriptedRunner runner;
    runner.on(" get-state", 0, "device");
    FakeDaemonTransport transport;
    FakeDaemonHost host;
    InputDaemonClient client(runner, transport, host);
    ASSERT_TRUE(client.connect(InputDaemonConfig{}));
    // Drops the release of the connect, so index 0 is the first packet sent below.
    transport.sent.clear();

    // Coordinates are held within 0 to 1000000: -5 is written as 0, and 1200000 as 1000000, which
    // is the bytes 40 42 0F 00.
    EXPECT_TRUE(client.send_touch_down(3, -5, 1200000));
    EXPECT_TRUE(client.send_touch_move(15, 500000, 250000));
    EXPECT_TRUE(client.send_touch_up(3));
    EXPECT_TRUE(client.send_key(30, true));
    EXPECT_TRUE(client.send_key(30, false));
    EXPECT_TRUE(client.send_wheel(-2));
    // A wheel step of zero succeeds without writing, so ten calls give nine packets.
    EXPECT_TRUE(client.send_wheel(0));
    EXPECT_TRUE(client.send_display_config(1, 1920, 1080, 0, 0));
    // A rotation outside 0 to 3 is written as -1, four FF bytes, while the sizes are still sent as
    // given.
    EXPECT_TRUE(client.send_display_config(9, 1080, 2400, 1080, 2400));
    EXPECT_TRUE(client.send_release_all());

    // Four header bytes, the last of them the command, are followed by 32-bit values with the low
    // byte first: 500000 is 20 A1 07 00, and -2 is FE FF FF FF. A packet is only as long as its
    // command needs, from 4 bytes for the release to 24 for the display configuration.
    const std::vector<InputDaemonPacketBytes> expected = {
        {0x54, 0x53, 2, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0x40, 0x42, 0x0F, 0x00},
        {0x54, 0x53, 2, 4, 15, 0, 0, 0, 0x20, 0xA1, 0x07, 0x00, 0x90, 0xD0, 0x03, 0x00},
        {0x54, 0x53, 2, 5, 3, 0, 0, 0},
        {0x54, 0x53, 2, 6, 30, 0, 0, 0, 1, 0, 0, 0},
        {0x54, 0x53, 2, 6, 30, 0, 0, 0, 0, 0, 0, 0},
        {0x54, 0x53, 2, 7, 0xFE, 0xFF, 0xFF, 0xFF},
        {0x54, 0x53, 2, 2, 1, 0, 0, 0, 0x80, 0x07, 0, 0, 0x38, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {0x54, 0x53, 2, 2, 0xFF, 0xFF, 0xFF, 0xFF, 0x38, 0x04, 0, 0,
         0x60, 0x09, 0, 0, 0x38, 0x04, 0,    0,    0x60, 0x09, 0, 0},
        {0x54, 0x53, 2, 8},
    };
    ASSERT_EQ(transport.sent.size(), expected.size());  // the zero wheel wrote nothing
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(transport.sent[i], expected[i]) << "packet " << i;
        // The daemon's own reader accepts every one of them.
        EXPECT_TRUE(input_daemon_header_valid(transport.sent[i].data()));
    }
}

// Each of the first four rows sets two neighbours in the search order against each other: the
// program's folder, platform-tools, tools, tools\adb, then mirror.
TEST(AdbLocation, TakesTheFirstExistingCandidateBesideTheExecutable) {
    struct Case {
        std::vector<std::string> files;
        std::string expected;
    };
    const std::string dir = "C:\\Games\\zandrel\\";
    // The row with a bare adb.exe stands for one in the current directory. It is passed over, and
    // the result is the plain name adb, as when nothing is found.
    const Case cases[] = {
        {{dir + "adb.exe", dir + "platform-tools\\adb.exe"}, dir + "adb.exe"},
        {{dir + "tools\\adb.exe", dir + "platform-tools\\adb.exe"}, dir + "platform-tools\\adb.exe"},
        {{dir + "tools\\adb\\adb.exe", dir + "tools\\adb.exe"}, dir + "tools\\adb.exe"},
        {{dir + "mirror\\adb.exe", dir + "tools\\adb\\adb.exe"}, dir + "tools\\adb\\adb.exe"},
        {{dir + "mirror\\adb.exe"}, dir + "mirror\\adb.exe"},
        {{"adb.exe"}, "adb"},
        {{}, "adb"},
    };
    for (const Case& c : cases) {
        FakeDaemonHost host;
        host.files = std::set<std::string>(c.files.begin(), c.files.end());
        EXPECT_EQ(find_adb_executable(host), c.expected);
    }
}

// The front end's adb comes after the whole list of folders: once an adb appears in mirror, the
// last folder searched, that one is taken instead.
TEST(AdbLocation, WithNoCandidateTakesTheFrontEndsAdb) {
    FakeDaemonHost host;
    host.frontEndAdb = "C:\\Temp\\zandrel_adb_bundle\\97f733ac5459099b\\adb.exe";
    EXPECT_EQ(find_adb_executable(host), host.frontEndAdb);
    host.files.insert("C:\\Games\\zandrel\\mirror\\adb.exe");
    EXPECT_EQ(find_adb_executable(host), "C:\\Games\\zandrel\\mirror\\adb.exe");
}

// Without the program's path there is no folder to put in front, so the same candidates are tried
// as relative names.
TEST(AdbLocation, TriesTheBareNamesWhenTheExecutablePathIsUnknown) {
    FakeDaemonHost host;
    host.exePath.clear();
    host.files = {"tools\\adb.exe"};
    EXPECT_EQ(find_adb_executable(host), "tools\\adb.exe");
}

// The last valid size wins, so an override printed after the physical size is the one used.
TEST(PhoneScreenSize, ReadsTheLastSizeInTheOutput) {
    struct Case {
        std::string output;
        bool found;
        std::int32_t width, height;
    };
    // Sides of 0 and 200000 are out of range, and a number too long for the type is skipped
    // without spoiling the size found before it. A side missing before or after the x gives no
    // size.
    const Case cases[] = {
        {"Physical size: 1080x2400\nOverride size: 1080x2340\n", true, 1080, 2340},
        {"Physical size: 1440X3200", true, 1440, 3200},
        {"size 0x100 and 200000x5", false, 0, 0},
        {"1080x2400 then 999999999999999999x5", true, 1080, 2400},
        {"x1080 1080x", false, 0, 0},
        {"mBaseDisplayInfo=... 1080 x 2400, real 1080x2400, density", true, 1080, 2400},
    };
    for (const Case& c : cases) {
        std::int32_t w = 0;
        std::int32_t h = 0;
        EXPECT_EQ(parse_screen_size(c.output, w, h), c.found) << c.output;
        // For a failed parse only the result is checked; this test fixes nothing about what the
        // outputs then hold.
        if (c.found) {
            EXPECT_EQ(w, c.width) << c.output;
            EXPECT_EQ(h, c.height) << c.output;
        }
    }
}

TEST(PhoneScreenSize, FallsBackToDumpsysWhenWmSizeGivesNothing) {
    ScriptedRunner runner;
    // The output holds a usable size, but the exit code is 1, so it is ignored. The answer has to
    // be 2340 from dumpsys, and 2400 would show that the failed command was believed.
    runner.on(" shell wm size", 1, "Physical size: 1080x2400");
    runner.on(" shell dumpsys display", 0, "DisplayDeviceInfo{\"Built-in\": 1080 x 2400, real 1080x2340}");
    FakeDaemonTransport transport;
    FakeDaemonHost host;
    InputDaemonClient client(runner, transport, host);
    InputDaemonConfig config;
    config.serial = "R58M123";
    // Starts at -1 so that the zeros expected after the failed query further down cannot be
    // leftovers.
    std::int32_t w = -1;
    std::int32_t h = -1;
    EXPECT_TRUE(client.query_phone_screen_size(config, w, h));
    EXPECT_EQ(w, 1080);
    EXPECT_EQ(h, 2340);
    // The query works without a connect and runs no get-state or forward. The fake host has no adb
    // file here, so the plain name is used, quoted like a path.
    EXPECT_THAT(runner.lines(), ElementsAre("\"adb\" -s \"R58M123\" shell wm size 2>&1",
                                            "\"adb\" -s \"R58M123\" shell dumpsys display 2>&1"));

    ScriptedRunner empty;
    InputDaemonClient other(empty, transport, host);
    // Both commands succeed with no output, so neither gives a size. The outputs are set to 0 and
    // do not keep 1080 and 2340 from the query before.
    EXPECT_FALSE(other.query_phone_screen_size(config, w, h));
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
}

// The byte E9 at the end of the text is not complete UTF-8, so the first decoding fails. The
// result then depends on the ANSI code page: empty when that fails too, the accented letter when
// it works.
TEST(AdbOutputText, DecodesUtf8ElseTheAnsiCodePageElseNothing) {
    FakeDaemonHost host;
    EXPECT_EQ(adb_output_text("  错误\r\n", host), u"错误");
    EXPECT_EQ(adb_output_text("caf\xE9", host), u"");
    host.ansiWorks = true;
    EXPECT_EQ(adb_output_text("caf\xE9", host), u"caf\u00E9");
}

}  // namespace
