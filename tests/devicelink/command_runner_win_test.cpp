// The real command runner under Wine, against the fake adb.
#include <windows.h>
#include <shellapi.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <chrono>
#include <thread>

#include "devicelink/adb_target.h"
#include "devicelink/adb_text.h"
#include "devicelink/command_runner.h"
#include "tests/devicelink/win_test_support.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using wintest::words;

// How soon a cancelled run has returned: far under the limits of the cases here (600 s), far over
// a loaded machine's delay in polling the cancel and ending the process tree.
constexpr ULONGLONG kCancelEndBoundMs = 10000;

// Gives each case a work folder with its own copy of the fake adb, a log and a scenario file. The
// fake gets its settings from environment variables that child processes inherit. These and the
// target serial belong to the whole process, so they are reset before and after each case.
class Runner : public ::testing::Test {
protected:
    wintest::WorkFolder work{"runner"};
    std::string adb;
    std::string quotedAdb;
    std::string log;
    std::string scenario;

    void SetUp() override {
        adb = work / "adb.exe";
        ASSERT_TRUE(wintest::copy_file(wintest::fake_adb_path(), adb));
        // The quotes keep the program one word of the command line even if the work folder's path
        // holds blanks.
        quotedAdb = "\"" + adb + "\"";
        log = work / "adb.log";
        scenario = work / "scenario.txt";
        wintest::set_env("ZANDREL_FAKE_ADB_LOG", log);
        wintest::set_env("ZANDREL_FAKE_ADB_SCENARIO", "");
        set_adb_target_serial("");
    }
    void TearDown() override {
        wintest::set_env("ZANDREL_FAKE_ADB_LOG", "");
        wintest::set_env("ZANDREL_FAKE_ADB_SCENARIO", "");
        set_adb_target_serial("");
    }
    // Gives the fake its rules. A match line names the arguments a rule answers, and the lines
    // below it are the steps to take: "match probe", "out one\n", "exit 3" prints one line and
    // ends with code 3. The backslash escapes reach the file as written and are turned into bytes
    // by the fake.
    void use_scenario(const std::string& text) {
        ASSERT_TRUE(wintest::write_text(scenario, text));
        wintest::set_env("ZANDREL_FAKE_ADB_SCENARIO", scenario);
    }
    // Cases that expect the command not to start call run_captured_command directly instead.
    CommandResult run(const std::string& arguments) { return wintest::run_until_started(quotedAdb + " " + arguments); }
};

TEST_F(Runner, ExitCodeAndMergedOutputInTheOrderWritten) {
    // The middle line goes to standard error. It can only land between the other two if both
    // streams write into the same pipe.
    use_scenario("match probe\nout one\\n\nerr two\\n\nout three\\n\nexit 3\n");
    const CommandResult result = run("probe 2>&1");
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_EQ(result.output, "one\ntwo\nthree\n");
}

TEST_F(Runner, AdbErrorLineWithExitCodeOne) {
    const CommandResult result = run("-s OTHER get-state 2>&1");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.output, "error: device 'OTHER' not found\n");
}

// The log shows the line as the child received it, which the runner's result alone could not tell.
// Without the blank, the redirect text arrives as part of the argument.
TEST_F(Runner, TheSpacedRedirectIsRemovedBeforeAdbSeesTheLine) {
    run("devices 2>&1");
    run("devices2>&1");
    const auto calls = wintest::read_fake_adb_log(log);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].raw, quotedAdb + " devices");
    EXPECT_EQ(calls[0].args, words({"devices"}));
    EXPECT_EQ(calls[1].args, words({"devices2>&1"}));
}

TEST_F(Runner, MissingProgramInAnExistingFolder) {
    const CommandResult result = run_captured_command("\"" + (work / "missing.exe") + "\" version 2>&1");
    // No exit code exists when nothing started, so -1 stands in and the end value tells the
    // reason. Error 2 is Windows' "file not found".
    EXPECT_EQ(result.exitCode, -1);
    EXPECT_EQ(result.end, CommandEnd::NotStarted);
    EXPECT_EQ(result.output, "CreateProcess failed: 2");
}

TEST_F(Runner, BareAdbNotOnThePathIsMissing) {
    const std::string savedPath = wintest::get_env("PATH");
    wintest::set_env("PATH", work / "empty");
    const CommandResult result = run_captured_command("\"adb\" version 2>&1");
    // The path belongs to the whole process, so it is put back right after the run, before any
    // check can fail.
    wintest::set_env("PATH", savedPath);
    EXPECT_EQ(result.exitCode, -1);
    EXPECT_EQ(result.output, "CreateProcess failed: 2");
}

TEST_F(Runner, BareAdbComesFromThePathNeverFromTheCurrentFolder) {
    // A planted adb.exe in the current folder, the real one in a folder on the path.
    const std::string planted = work / "planted";
    const std::string tools = work / "tools";
    ASSERT_TRUE(wintest::make_folder(planted));
    ASSERT_TRUE(wintest::make_folder(tools));
    ASSERT_TRUE(wintest::copy_file(wintest::fake_adb_path(), planted + "\\adb.exe"));
    ASSERT_TRUE(wintest::copy_file(wintest::fake_adb_path(), tools + "\\adb.exe"));
    // The fake prints the path of its own program file, so the output tells which of the two
    // copies ran.
    use_scenario("match version\nreport-self\n");
    const std::string savedPath = wintest::get_env("PATH");
    wchar_t savedDir[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, savedDir);
    SetCurrentDirectoryW(widen_utf8(planted).c_str());
    // The dot comes first and the current folder holds the planted copy, so a search that accepted
    // relative entries would run that one.
    wintest::set_env("PATH", ".;" + tools + ";" + savedPath);
    const CommandResult result = wintest::run_until_started("\"adb\" version 2>&1");
    wintest::set_env("PATH", savedPath);
    SetCurrentDirectoryW(savedDir);
    EXPECT_EQ(result.exitCode, 0);
    // Windows paths ignore case, so both sides are lowered before they are compared.
    EXPECT_EQ(lower_ascii(result.output), lower_ascii("self=" + tools + "\\adb.exe\n"));
}

// A child that reads its standard input must meet the end at once; otherwise a command asking for
// input would hang until its time limit.
TEST_F(Runner, ChildIsHiddenAndItsStandardInputIsEmpty) {
    use_scenario("match probe\nreport-console\nreport-stdin\n");
    const CommandResult result = run("probe 2>&1");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output, "console=none\nstdin=eof\n");
}

TEST_F(Runner, NulBytesInTheOutputAreDroppedNothingElse) {
    // The fake turns each \x00 into a real NUL byte, single and in a pair, so the pipe carries
    // three of them between the letters.
    use_scenario("match probe\nout a\\x00b\\x00\\x00c\\n\n");
    EXPECT_EQ(run("probe 2>&1").output, "abc\n");
}

TEST_F(Runner, OutputLargerThanThePipeBufferArrivesWhole) {
    std::string text = "match probe\n";
    const std::string line(99, 'x');
    // 3000 lines of 99 letters and a newline make 300,000 bytes. The runner has to read while the
    // child still writes; waiting for the exit first would leave the child blocked on a full pipe.
    for (int i = 0; i < 3000; ++i) text += "out " + line + "\\n\n";
    use_scenario(text);
    const CommandResult result = run("probe 2>&1");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output.size(), 3000u * 100u);
}

TEST_F(Runner, CommandLineWithANulIsRefused) {
    // The length of 20 (8 + 1 + 11) keeps the text behind the NUL. Windows ends a command line at
    // the first NUL, so that tail would vanish without notice if the line were passed on.
    const CommandResult result = run_captured_command(quotedAdb + std::string(" devices\0 shell rm x", 20));
    EXPECT_EQ(result.exitCode, -1);
    EXPECT_EQ(result.output, "command line contains NUL");
    // The fake writes its log when it is called, so a missing log shows that no child was started.
    EXPECT_FALSE(wintest::exists(log));
}

TEST_F(Runner, SerialWithSpacesAndQuotesReachesAdbAsOneArgument) {
    // Holds what quoting can get wrong: blanks, inner quotes, something that looks like an option,
    // and a last backslash that would escape the closing quote if it were not doubled.
    const std::string serial = "my \"phone\" \\ -s x\\";
    set_adb_target_serial(serial);
    wintest::run_until_started(device_command_prefix(quotedAdb, remembered_or_picked_serial(platform_command_runner(),
                                                                                            quotedAdb)) +
                               " get-state 2>&1");
    const auto calls = wintest::read_fake_adb_log(log);
    // A single call means the remembered serial was used without first asking adb for its devices.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, (std::vector<std::string>{"-s", serial, "get-state"}));
}

TEST_F(Runner, PickedSerialIsUsedForTheNextCommand) {
    const std::string prefix =
        device_command_prefix(quotedAdb, remembered_or_picked_serial(platform_command_runner(), quotedAdb));
    // No serial was set, so this one can only come from the fake's device list.
    EXPECT_EQ(prefix, quotedAdb + " -s \"R58M123\"");
    EXPECT_EQ(wintest::run_until_started(prefix + " get-state 2>&1").output, "device\n");
}

// The fake adb itself: later tests lean on its built-in phone and scenario rules.
TEST_F(Runner, FakeAdbBuiltInPhoneAnswersWhatTheProgramRelieson) {
    struct Case {
        const char* args;
        int exitCode;
        const char* output;
    };
    // No scenario is set, so these are the built-in answers. The rows with exit code 1 cover a
    // serial the phone does not have and an unknown command.
    for (const Case& c : std::vector<Case>{
             {"start-server", 0, ""},
             {"devices", 0, "List of devices attached\nR58M123\tdevice\n\n"},
             {"-s R58M123 get-state", 0, "device\n"},
             {"-s R58M123 forward --remove tcp:27183", 0, ""},
             {"-s R58M123 forward tcp:27183 localabstract:zandrel_screen_mirror", 0, ""},
             {"-s R58M123 shell \"wm size\"", 0, "Physical size: 1080x2400\n"},
             {"-s R58M123 shell chmod 755 /data/local/tmp/tessild", 0, ""},
             {"-s R58M123 tcpip 5555", 0, "restarting in TCP mode port: 5555\n"},
             {"connect 192.168.1.23:5555", 0, "connected to 192.168.1.23:5555\n"},
             {"-s 10.0.0.9:5555 get-state", 1, "error: device '10.0.0.9:5555' not found\n"},
             {"bugreport", 1, "adb: unknown command bugreport\n"},
         }) {
        const CommandResult result = run(std::string(c.args) + " 2>&1");
        EXPECT_EQ(result.exitCode, c.exitCode) << c.args;
        EXPECT_EQ(result.output, c.output) << c.args;
    }
    EXPECT_THAT(run("version 2>&1").output, HasSubstr("Android Debug Bridge version"));
}

TEST_F(Runner, FakeAdbRuleWithTimesAnswersOnlyItsFirstCalls) {
    // The star stands for any serial. After two matches the rule is used up, and the third call
    // falls through to the built-in phone, which says it is online.
    use_scenario("match -s * get-state\ntimes 2\nout offline\\n\nexit 1\n");
    EXPECT_EQ(run("-s R58M123 get-state 2>&1").output, "offline\n");
    EXPECT_EQ(run("-s R58M123 get-state 2>&1").output, "offline\n");
    const CommandResult third = run("-s R58M123 get-state 2>&1");
    EXPECT_EQ(third.exitCode, 0);
    EXPECT_EQ(third.output, "device\n");
}

TEST_F(Runner, FakeAdbPushCopiesIntoThePhoneFolder) {
    const std::string phone = work / "phone";
    ASSERT_TRUE(wintest::make_folder(phone));
    ASSERT_TRUE(wintest::write_text(work / "tessild", "daemon bytes"));
    // This folder plays the phone's file system. Only the last part of the remote path is kept, so
    // /data/local/tmp/tessild becomes tessild inside it.
    wintest::set_env("ZANDREL_FAKE_ADB_PHONE_DIR", phone);
    const CommandResult result = run("-s R58M123 push \"" + (work / "tessild") + "\" /data/local/tmp/tessild 2>&1");
    // TearDown does not reset this variable, so it is cleared here.
    wintest::set_env("ZANDREL_FAKE_ADB_PHONE_DIR", "");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(wintest::read_text(phone + "\\tessild"), "daemon bytes");
}

// Windows' own parser judges the quoting: each argument must come back unchanged, and the word
// after it must still be separate. That catches a closing quote lost to a backslash as well as an
// argument split in two.
TEST(QuoteCommandArgWin, RoundTripsThroughCommandLineToArgvW) {
    for (const std::string& argument :
         {std::string(""), std::string("R58M123"), std::string("a\"b"), std::string("end\\"), std::string("a\\\\\"b"),
          std::string("two  words"), std::string("\\\\server\\share\\"), std::string("设备 \"一\""),
          std::string("\" & calc & \""), std::string("tab\there")}) {
        // The program name has to come first because the parser reads the first word by simpler
        // rules than the rest.
        const std::string line = "adb.exe " + quote_command_arg(argument) + " tail";
        int argc = 0;
        wchar_t** argv = CommandLineToArgvW(widen_utf8(line).c_str(), &argc);
        ASSERT_NE(argv, nullptr);
        ASSERT_EQ(argc, 3) << line;
        EXPECT_EQ(narrow_utf8(argv[1]), argument) << line;
        EXPECT_EQ(narrow_utf8(argv[2]), "tail");
        // The parser returns the array and its strings as one block, which is released with
        // LocalFree.
        LocalFree(argv);
    }
}

TEST_F(Runner, ParallelRunsNeverHoldEachOthersPipe) {
    // While slow children run, quick commands must end as soon as their own child does. A quick
    // call whose write end leaked into a slow child would wait for that child, several seconds.
    use_scenario("match slow\nsleep 6000\nout slow\\n\n");
    std::vector<std::thread> slow;
    // The threads use the fixture's members by reference, so they are joined before the case
    // returns.
    for (int i = 0; i < 3; ++i) slow.emplace_back([&] { run("slow 2>&1"); });
    const auto start = std::chrono::steady_clock::now();
    int quickRuns = 0;
    auto longest = std::chrono::steady_clock::duration::zero();
    // Two seconds of quick runs lie well inside the 6 seconds the slow children sleep, so their
    // processes are created and ended while the slow ones are alive.
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(2000)) {
        const auto begun = std::chrono::steady_clock::now();
        const CommandResult result = run("version 2>&1");
        longest = std::max(longest, std::chrono::steady_clock::now() - begun);
        EXPECT_EQ(result.exitCode, 0);
        ++quickRuns;
    }
    for (auto& thread : slow) thread.join();
    EXPECT_GT(quickRuns, 0);
    // A quick run starts before 2000 ms and the slow children end after about 6000, so one that
    // waited for them would take about 4000 ms or more. The bound of 3500 lies below that and
    // leaves room for a slow machine.
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(longest).count(), 3500);
}

// Asks done every 50 ms until it is true or the time is up. The condition is tested before the
// clock, so it is called at least once, and a success during the last sleep still counts.
bool wait_until(const std::function<bool()>& done, DWORD timeoutMs) {
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    while (!done()) {
        if (GetTickCount64() >= deadline) return false;
        Sleep(50);
    }
    return true;
}

// A process id written by the fake adb, or 0 when it wrote none.
DWORD read_pid(const std::string& path) {
    const std::string text = wintest::read_text(path);
    // An empty file counts as no id yet, so callers can poll while the fake is still starting.
    return text.empty() ? 0 : static_cast<DWORD>(std::stoul(text));
}

// True once the process is gone (ended, or no such process any more).
bool process_ended(DWORD pid) {
    // An ended process can still be opened while someone holds a handle to it, so opening it
    // proves nothing. The wait decides, and gives a process that is just being ended up to 10
    // seconds.
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (process == nullptr) return true;
    const bool ended = WaitForSingleObject(process, 10000) == WAIT_OBJECT_0;
    CloseHandle(process);
    return ended;
}

void end_process(DWORD pid) {
    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
    if (process == nullptr) return;
    TerminateProcess(process, 1);
    // TerminateProcess returns before the process is gone, so the wait keeps the caller from going
    // on too early.
    WaitForSingleObject(process, 10000);
    CloseHandle(process);
}

// A child that hangs and a grandchild it started, both writing their process ids.
std::string hanging_tree_scenario(const wintest::WorkFolder& work) {
    // The cases create no file of this name, so both processes hang until they are ended from
    // outside. The child writes its id before it starts the grandchild, so once the grandchild's
    // id is there, the child's is too.
    const std::string never = work / "never";
    return "match hang\npid-to " + (work / "child.pid") + "\nspawn grandchild\nwait-for " + never +
           "\nmatch grandchild\npid-to " + (work / "grandchild.pid") + "\nwait-for " + never + "\n";
}

TEST_F(Runner, AHungCommandIsEndedWithEverythingItStartedAndReportedAsTimedOut) {
    use_scenario(hanging_tree_scenario(work));
    // Ten seconds leave the grandchild time to start and write its id before the limit ends the
    // tree.
    const std::unique_ptr<CommandRunner> runner = make_platform_command_runner(CommandTimeLimits{10000, 10000});
    const CommandResult result = runner->run(quotedAdb + " hang 2>&1");
    EXPECT_EQ(result.exitCode, -1);
    EXPECT_EQ(result.end, CommandEnd::TimedOut);
    // The result carries the time-out text alone, without anything the command printed.
    EXPECT_EQ(result.output, command_timed_out_text(10000));
    const DWORD child = read_pid(work / "child.pid");
    const DWORD grandchild = read_pid(work / "grandchild.pid");
    ASSERT_NE(child, 0u);
    ASSERT_NE(grandchild, 0u) << "the grandchild never started, so its end proves nothing";
    EXPECT_TRUE(process_ended(child));
    EXPECT_TRUE(process_ended(grandchild));
}

TEST_F(Runner, ACancelledCommandEndsAtOnceWithEverythingItStarted) {
    use_scenario(hanging_tree_scenario(work));
    // Limits far beyond the test: only the cancel can end the run.
    const std::unique_ptr<CommandRunner> runner = make_platform_command_runner(CommandTimeLimits{600000, 600000});
    std::atomic<bool> cancel{false};
    std::atomic<ULONGLONG> cancelledAt{0};
    std::thread canceller([&] {
        // The cancel waits until the whole tree exists. If the grandchild never shows up, the
        // cancel still comes after 60 seconds, so the run does not last until its 600-second
        // limit.
        wait_until([&] { return read_pid(work / "grandchild.pid") != 0; }, 60000);
        // The time is taken before the flag is set. The other way round, the run could return
        // first, and the unsigned subtraction below would wrap to a huge number.
        cancelledAt = GetTickCount64();
        cancel = true;
    });
    const CommandResult result = runner->run(quotedAdb + " hang 2>&1", normal_command(&cancel));
    const ULONGLONG endedAt = GetTickCount64();
    // Joined before the checks that can leave the case early, because destroying a thread that was
    // not joined ends the whole program.
    canceller.join();
    // From the cancel to run()'s return, against a bound far under the limit and far over what a
    // loaded machine adds to the cancel's poll and the end of the process tree.
    EXPECT_LT(endedAt - cancelledAt.load(), kCancelEndBoundMs);
    EXPECT_EQ(result.exitCode, -1);
    EXPECT_EQ(result.end, CommandEnd::Cancelled);
    EXPECT_EQ(result.output, kCommandCancelled);
    const DWORD child = read_pid(work / "child.pid");
    const DWORD grandchild = read_pid(work / "grandchild.pid");
    ASSERT_NE(grandchild, 0u) << "the grandchild never started, so its end proves nothing";
    EXPECT_TRUE(process_ended(child));
    EXPECT_TRUE(process_ended(grandchild));
    // A run asked for after the cancel starts nothing.
    const CommandResult after = runner->run(quotedAdb + " version 2>&1", normal_command(&cancel));
    EXPECT_EQ(after.end, CommandEnd::Cancelled);
}

TEST_F(Runner, TheShortLimitIsWhatTheCallerAskedForWhateverTheCommandLineSays) {
    const std::string never = work / "never";
    // Both rules hang, so each row ends at its limit. The number in the time-out text then tells
    // which limit was applied, with no clock needed.
    use_scenario("match devices\nwait-for " + never + "\nmatch -s * get-state\nwait-for " + never + "\n");
    // The first number is the limit for normal commands, the second the one for quick commands.
    const std::unique_ptr<CommandRunner> runner = make_platform_command_runner(CommandTimeLimits{8000, 3000});
    struct Case {
        std::string arguments;
        CommandWait wait;
        int limitMs;
    };
    // A quoted serial ending in a backslash once made the line read as one more argument.
    for (const Case& c : std::vector<Case>{
             {"devices 2>&1", CommandWait::Quick, 3000},
             {"-s " + quote_command_arg("R58\\") + " get-state 2>&1", CommandWait::Quick, 3000},
             {"devices 2>&1", CommandWait::Normal, 8000},
         }) {
        const CommandResult result = runner->run(quotedAdb + " " + c.arguments, CommandRequest{c.wait, nullptr});
        EXPECT_EQ(result.end, CommandEnd::TimedOut) << c.arguments;
        EXPECT_EQ(result.output, command_timed_out_text(c.limitMs)) << c.arguments;
    }
}

TEST_F(Runner, AChildThatKeepsThePipeFullStillMeetsItsLimit) {
    // With a count of 0 the fake writes without end. There is always data to read, so the limit
    // must be checked between reads and not only when the pipe runs dry.
    use_scenario("match flood\nflood 0 " + std::string(4096, 'x') + "\n");
    const std::unique_ptr<CommandRunner> runner = make_platform_command_runner(CommandTimeLimits{3000, 3000});
    const CommandResult result = runner->run(quotedAdb + " flood 2>&1");
    EXPECT_EQ(result.end, CommandEnd::TimedOut);
    EXPECT_EQ(result.output, command_timed_out_text(3000));
}

TEST_F(Runner, OutputPastTheCapIsDroppedAndCounted) {
    // 3000 lines of 999 letters and a newline make 3,000,000 bytes. The child still exits
    // normally, so the runner has to go on reading past the cap and throw the rest away; otherwise
    // the child would block.
    use_scenario("match talk\nflood 3000 " + std::string(999, 'y') + "\\n\n");
    const CommandResult result = run("talk 2>&1");
    EXPECT_EQ(result.end, CommandEnd::Exited);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output.size(), kMaxKeptOutputBytes);
    EXPECT_EQ(result.droppedOutputBytes, 3000u * 1000u - kMaxKeptOutputBytes);
}

TEST_F(Runner, AServerLeftRunningByTheCommandIsNeitherWaitedForNorEnded) {
    // As "adb start-server" leaves the adb server behind, here holding the output pipe open.
    use_scenario("match start-server\nout started\\n\nspawn server\nexit 0\nmatch server\npid-to " +
                 (work / "server.pid") + "\nwait-for " + (work / "never") + "\n");
    const std::unique_ptr<CommandRunner> runner = make_platform_command_runner(CommandTimeLimits{60000, 60000});
    const CommandResult result = runner->run(quotedAdb + " start-server 2>&1");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output, "started\n");
    // The command may return before the server has written its id, so the id is polled for.
    ASSERT_TRUE(wait_until([&] { return read_pid(work / "server.pid") != 0; }, 20000));
    const DWORD server = read_pid(work / "server.pid");
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, server);
    ASSERT_NE(process, nullptr);
    // A wait of 0 ms only asks for the state; the timeout answer means the process is still
    // running.
    EXPECT_EQ(WaitForSingleObject(process, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the server was ended";
    CloseHandle(process);
    // The server waits for a file that is never made, so the case has to end it, or it would
    // outlive the tests.
    end_process(server);
}

}  // namespace
