/*
 * Drives a StreamForwardKeeper with scripted adb answers and a clock moved by hand, and judges it
 * mainly by which adb commands it runs and how many. The tests play a stream's receiver: prepare
 * comes before a connection attempt, service_missing follows one that found no service behind the
 * forward, and connection_lost follows a connection that fell. The target serial lives outside the
 * keeper, so the fixtures set it and clear it again. Later tests refuse the forward itself, then
 * let the list command hang on a second thread while other streams go on. The last test checks the
 * parsing of adb's list alone.
 */
#include "devicelink/stream_forward_keeper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "devicelink/adb_target.h"
#include "devicelink/device_presence.h"
#include "tests/devicelink/hanging_runner.h"
#include "tests/devicelink/scripted_runner.h"

namespace {

// The keeper's clock counts nanoseconds, while the waits in its answers are in milliseconds.
constexpr std::int64_t kSecond = 1'000'000'000;

// The label "local" comes back as the last part of the status messages compared below.
class FixedLocator final : public AdbLocator {
public:
    AdbLocation locate() override { return {"C:\\Apps\\adb.exe", "local"}; }
};

// The two lines differ on purpose in separator and line end, a tab with \n here and a blank with
// \r\n below, so both forms go through the keeper's parsing.
const std::string kAudioListed = "R58M123\ttcp:27184 localabstract:zandrel_screen_audio\n";
const std::string kVideoListed = "R58M123 tcp:27185 localabstract:zandrel_center_roi_video\r\n";

// Time stands still unless a test adds to now, so a wait is over exactly when the test says so.
// The keeper is declared last because it is built from the locator and the runner, and its clock
// reads now.
class Keeper : public ::testing::Test {
protected:
    FixedLocator locator;
    ScriptedRunner runner;
    std::int64_t now = 1000 * kSecond;
    StreamForwardKeeper keeper{locator, runner, [this] { return now; }};

    // start-server, forward --remove and forward have no rule here, so they get the runner's
    // fallback, exit code 0 with no output, and count as successes.
    void SetUp() override {
        set_adb_target_serial("R58M123");
        runner.on(" version", 0, "Android Debug Bridge version 1.0.41\n");
        runner.on(" get-state", 0, "device\n");
        list(kAudioListed + kVideoListed);
    }
    void TearDown() override { set_adb_target_serial(""); }
    // Replaces the answer to the list command. The old rule has to go or rules would pile up, and
    // the new one goes to the front because the first matching rule wins.
    void list(const std::string& output) {
        runner.rules.erase(std::remove_if(runner.rules.begin(), runner.rules.end(),
                                          [](const ScriptedRunner::Rule& r) {
                                              return r.contains == " forward --list";
                                          }),
                           runner.rules.end());
        runner.rules.insert(runner.rules.begin(), {" forward --list", CommandResult{0, output}});
    }
    std::size_t runs() { return runner.lines().size(); }
    std::size_t runs_containing(const std::string& text) { return runner.runs_containing(text); }
    // One connection attempt of a stream whose service does not answer, then its wait.
    void refused_attempt(const StreamForwardConfig& stream, std::int64_t waitNs) {
        EXPECT_TRUE(keeper.prepare(stream).ok);
        // The forward was fine but nobody answered behind it; this call is where the keeper may
        // read adb's list.
        keeper.service_missing(stream);
        now += waitNs;
    }
};

// Separates a dead service from a dead forward: as long as the list still shows the forward, it
// must not be made again.
TEST_F(Keeper, AMissingServiceIsRetriedWithoutRemakingItsForward) {
    const StreamForwardResult first = keeper.prepare(kAudioForward);
    EXPECT_TRUE(first.ok);
    EXPECT_EQ(runs(), 5u);  // version, start-server, get-state, forward --remove, forward
    // Ten minutes of refused attempts, 5 s apart: only adb's forward list is read, once a minute.
    for (int i = 0; i < 120; ++i) refused_attempt(kAudioForward, 5 * kSecond);
    // The text with "tcp:" right after "forward" leaves out the forward --remove run.
    EXPECT_EQ(runs_containing(" forward tcp:27184"), 1u);
    // The attempts fall at 0, 5, ... 595 s. One check a minute gives 60, 120, ... 540 s, which is
    // nine, or ten if one comes at the start; hence the two bounds, with the five runs of the
    // preparation taken off.
    EXPECT_LE(runs() - 5, 10u);
    EXPECT_GE(runs_containing(" forward --list"), 9u);
    // Every cached answer is the preparation's own message, so the status stays as it was.
    EXPECT_EQ(keeper.prepare(kAudioForward).message, first.message);
}

// A single list names the forwards of every stream, so the time of the last check belongs to the
// keeper and not to a stream.
TEST_F(Keeper, TwoMissingServicesShareOneListCheck) {
    keeper.prepare(kAudioForward);
    keeper.prepare(kCenterVideoForward);
    const std::size_t afterPreparing = runs();
    for (int i = 0; i < 36; ++i) {  // three minutes
        refused_attempt(kAudioForward, 0);
        refused_attempt(kCenterVideoForward, 5 * kSecond);
    }
    // Equal counts mean that list checks are the only runs made after the two preparations.
    EXPECT_EQ(runs() - afterPreparing, runs_containing(" forward --list"));
    // 36 rounds of 5 s are 180 s, room for three checks; a check per stream would double that.
    EXPECT_LE(runs_containing(" forward --list"), 3u);
}

// The clock does not move here, so the list check can only come from the reported loss and not
// from the minute running out.
TEST_F(Keeper, AForwardGoneFromAdbsListIsMadeAgain) {
    keeper.prepare(kAudioForward);
    keeper.connection_lost(kAudioForward);  // the phone went away with the connection
    list(kVideoListed);                     // and adb forgot the audio forward
    keeper.service_missing(kAudioForward);  // checked at once after a loss
    EXPECT_EQ(runs_containing(" forward --list"), 1u);
    EXPECT_TRUE(keeper.prepare(kAudioForward).ok);
    // One forward from the first preparation and one made again after the list came back without
    // it.
    EXPECT_EQ(runs_containing(" forward tcp:27184"), 2u);
}

// The list answers the loss and uses it up, so the second service_missing, with no time gone by,
// has no reason to ask again.
TEST_F(Keeper, AForwardStillListedAfterALossIsKept) {
    keeper.prepare(kAudioForward);
    keeper.connection_lost(kAudioForward);
    keeper.service_missing(kAudioForward);
    keeper.service_missing(kAudioForward);  // one check per loss
    keeper.prepare(kAudioForward);
    EXPECT_EQ(runs_containing(" forward --list"), 1u);
    EXPECT_EQ(runs_containing(" forward tcp:27184"), 1u);
}

// A list that cannot be read proves nothing about any forward, so the keeper drops the video
// forward too, although only the audio stream reported a missing service.
TEST_F(Keeper, AFailingListRemakesEveryKeptForward) {
    keeper.prepare(kAudioForward);
    keeper.prepare(kCenterVideoForward);
    // Put in front of the rule from SetUp, which would otherwise go on answering.
    runner.rules.insert(runner.rules.begin(),
                        {" forward --list", CommandResult{1, "error: no devices/emulators found\n"}});
    // Moves the clock by exactly the interval, so a check must already be due at the limit and not
    // just after it.
    now += StreamForwardKeeper::kForwardCheckIntervalNs;
    keeper.service_missing(kAudioForward);
    keeper.prepare(kAudioForward);
    keeper.prepare(kCenterVideoForward);
    EXPECT_EQ(runs_containing(" forward tcp:27184"), 2u);
    EXPECT_EQ(runs_containing(" forward tcp:27185"), 2u);
}

// A kept forward counts only for the serial it was made for. The old one leads to the other
// device, so it must not answer for the new target.
TEST_F(Keeper, ADeviceSwitchRemakesTheForwardForTheNewDevice) {
    keeper.prepare(kAudioForward);
    set_adb_target_serial("192.168.1.23:5555");
    const StreamForwardResult result = keeper.prepare(kAudioForward);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(runs_containing("-s \"192.168.1.23:5555\" forward tcp:27184"), 1u);
    EXPECT_EQ(result.message, u"ADB音频已连接：端口 27184 | 设备 192.168.1.23:5555 | local");
    keeper.prepare(kAudioForward);
    // One forward for each device; the third prepare found the second one standing and ran
    // nothing.
    EXPECT_EQ(runs_containing(" forward tcp:27184"), 2u);
}

// Runs each of the five steps against each of the three streams, 15 cases. A switch during the
// last step is the hardest: the forward has already been asked for with the old serial, so its
// success must not be returned or kept.
TEST_F(Keeper, APreparationASwitchOvertookIsMadeAgainForTheNewTarget) {
    const std::string wifi = "192.168.1.23:5555";
    // The USB/Wi-Fi switch moves the target while one step of the preparation runs.
    const char* const steps[] = {" version", " start-server", " get-state", " forward --remove", " forward tcp:"};
    const StreamForwardConfig* const streams[] = {&kScreenForward, &kAudioForward, &kCenterVideoForward};
    for (const StreamForwardConfig* stream : streams) {
        for (const char* step : steps) {
            SCOPED_TRACE(std::string(step) + " of port " + std::to_string(stream->port));
            set_adb_target_serial("R58M123");
            // A new keeper has nothing kept, so each case goes through all the steps, including
            // the one that triggers the switch.
            StreamForwardKeeper fresh{locator, runner, [this] { return now; }};
            bool switched = false;
            // onRun comes before the answer, when the command line is already built: that run
            // still carries the old serial while the target has moved on.
            runner.onRun = [&](const std::string& line) {
                // Without the flag the preparation made again would trigger the switch once more
                // at the same step.
                if (!switched && line.find(step) != std::string::npos) {
                    switched = true;
                    set_adb_target_serial(wifi);
                }
            };
            // The runner is shared by all cases and keeps its lines, so this case's lines are the
            // ones from this index on.
            const std::size_t before = runs();
            const StreamForwardResult result = fresh.prepare(*stream);
            runner.onRun = nullptr;
            EXPECT_TRUE(switched);
            EXPECT_TRUE(result.ok);
            EXPECT_EQ(result.serial, wifi);
            EXPECT_NE(result.message.find(u" | 设备 192.168.1.23:5555 | "), std::u16string::npos);
            // The last forward made for the port leads to the new target.
            const std::string port = " forward tcp:" + std::to_string(stream->port) + " ";
            const std::vector<std::string> lines = runner.lines();
            std::string lastForward;
            // The last match counts, since a forward for the old device may come earlier in the
            // same preparation.
            for (std::size_t i = before; i < lines.size(); ++i)
                if (lines[i].find(port) != std::string::npos) lastForward = lines[i];
            EXPECT_NE(lastForward.find("-s \"192.168.1.23:5555\""), std::string::npos) << lastForward;
            // And it is the one kept: the next attempt runs nothing.
            const std::size_t kept = runs();
            EXPECT_EQ(fresh.prepare(*stream).serial, wifi);
            // A new run here would mean that the keeper had stored the overtaken forward, or none.
            EXPECT_EQ(runs(), kept);
        }
    }
}

// Here the switch falls into the get-state run for a device already reported missing, and that run
// fails. The failure belongs to the old device and must not be given as the answer for the new
// one.
TEST_F(Keeper, APreparationASwitchOvertookWhileTheDeviceWatchChecksIsMadeAgainForTheNewTarget) {
    // The keeper is given only a pointer to the presence, so the presence is declared first and
    // outlives it.
    DevicePresence presence{runner, [this] { return now; }};
    StreamForwardKeeper shared{locator, runner, [this] { return now; }, &presence};
    presence.report_missing("R58M123", {"error: device offline", false});
    // One second makes the next look at the missing device due; before that, the answer would come
    // without a get-state and the switch would not happen.
    now += kSecond;
    runner.onRun = [](const std::string& line) {
        if (line.find("-s \"R58M123\" get-state") != std::string::npos) set_adb_target_serial("192.168.1.23:5555");
    };
    // Names the old serial, so the get-state for the new target still finds the "device" answer
    // from SetUp.
    runner.rules.insert(runner.rules.begin(),
                        {"-s \"R58M123\" get-state", CommandResult{1, "error: device offline\n"}});
    const StreamForwardResult result = shared.prepare(kScreenForward);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.serial, "192.168.1.23:5555");
}

// Checks only where the last forward leads and what is kept, not how many preparations it took to
// get there.
TEST_F(Keeper, SwitchesOneAfterAnotherDuringOnePreparationEndOnTheTargetAsItStandsLast) {
    const std::string wifi = "192.168.1.23:5555";
    const std::string emulator = "emulator-5554";
    struct Switch {
        const char* step;  // the run during which the target moves
        std::string to;
    };
    struct Case {
        const char* name;
        std::vector<Switch> switches;
        std::string last;  // the target after every switch
    };
    // In the third case the second step names the Wi-Fi serial, so it can match only once the
    // preparation is being made again for that target.
    const Case cases[] = {
        {"twice in a row", {{" version", wifi}, {" forward tcp:", emulator}}, emulator},
        {"away and back", {{" get-state", wifi}, {" forward tcp:", "R58M123"}}, "R58M123"},
        {"away, and back during the preparation made again",
         {{" start-server", wifi}, {"-s \"192.168.1.23:5555\" forward tcp:", "R58M123"}},
         "R58M123"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set_adb_target_serial("R58M123");
        StreamForwardKeeper fresh{locator, runner, [this] { return now; }};
        std::size_t next = 0;
        runner.onRun = [&](const std::string& line) {
            // The switches happen strictly in order, each waiting for its own step, and the size
            // check stops the index after the last one.
            if (next < c.switches.size() && line.find(c.switches[next].step) != std::string::npos)
                set_adb_target_serial(c.switches[next++].to);
        };
        const std::size_t before = runs();
        const StreamForwardResult result = fresh.prepare(kScreenForward);
        runner.onRun = nullptr;
        // Shows that every switch took place; otherwise the case would pass without testing what
        // its name says.
        EXPECT_EQ(next, c.switches.size());
        EXPECT_TRUE(result.ok);
        EXPECT_EQ(result.serial, c.last);
        const std::vector<std::string> lines = runner.lines();
        std::string lastForward;
        for (std::size_t i = before; i < lines.size(); ++i)
            if (lines[i].find(" forward tcp:27183 ") != std::string::npos) lastForward = lines[i];
        EXPECT_NE(lastForward.find("-s \"" + c.last + "\""), std::string::npos) << lastForward;
        const std::size_t kept = runs();
        EXPECT_EQ(fresh.prepare(kScreenForward).serial, c.last);
        EXPECT_EQ(runs(), kept);
    }
}

// The stop and the switch arrive in the same run. The stop has to win: a preparation started again
// for the new target would hold up whoever is waiting for the stream to end.
TEST_F(Keeper, AStopDuringAPreparationASwitchOvertookEndsItWithoutMakingItAgain) {
    std::atomic<bool> stop{false};
    runner.onRun = [&](const std::string& line) {
        if (line.find(" get-state") == std::string::npos) return;
        set_adb_target_serial("192.168.1.23:5555");
        stop = true;
    };
    keeper.prepare(kScreenForward, &stop);
    runner.onRun = nullptr;
    // No command may name the new target, which is how a second preparation would show.
    EXPECT_EQ(runs_containing("192.168.1.23"), 0u);
}

// The presence is shared by the streams, so what one preparation learned about the device answers
// the next stream until a new look is due.
TEST_F(Keeper, ADeviceOneStreamFoundMissingIsNotLookedForByTheOthers) {
    DevicePresence presence{runner, [this] { return now; }};
    StreamForwardKeeper shared{locator, runner, [this] { return now; }, &presence};
    runner.rules.insert(runner.rules.begin(), {" get-state", CommandResult{1, "error: device unauthorized.\n"}});
    EXPECT_FALSE(shared.prepare(kScreenForward).ok);
    const std::size_t afterFirst = runs();
    const StreamForwardResult audio = shared.prepare(kAudioForward);
    EXPECT_FALSE(audio.ok);
    // The audio stream failed without a single adb run.
    EXPECT_EQ(runs(), afterFirst);
    EXPECT_EQ(audio.retryAfterMs, 1000);
    // rfind with position 0 tests the start of the text: the shared finding is worded for the
    // stream that asked.
    EXPECT_EQ(audio.message.rfind(u"ADB音频连接失败：设备未授权", 0), 0u);
    // Once the phone is authorized, the next due check finds it and every stream prepares.
    runner.rules.erase(runner.rules.begin());
    // Matches the 1000 ms named in the answer above.
    now += kSecond;
    EXPECT_TRUE(shared.prepare(kAudioForward).ok);
    EXPECT_TRUE(shared.prepare(kScreenForward).ok);
}

// Only a successful preparation is kept. After a failed one the next prepare starts over, and
// service_missing has no forward to look up in adb's list.
TEST_F(Keeper, AFailedPreparationIsRunAgainNextTime) {
    runner.rules.insert(runner.rules.begin(), {" get-state", CommandResult{1, "error: device offline\n"}});
    EXPECT_FALSE(keeper.prepare(kScreenForward).ok);
    keeper.service_missing(kScreenForward);  // nothing stands, nothing to check
    runner.rules.erase(runner.rules.begin());
    EXPECT_TRUE(keeper.prepare(kScreenForward).ok);
    EXPECT_EQ(runs_containing(" get-state"), 2u);
    EXPECT_EQ(runs_containing(" forward --list"), 0u);
}

// ---- a forward adb refuses (its local port taken) ----------------------------------------------

const std::string kPortTaken =
    "adb: error: cannot bind listener: cannot bind to 127.0.0.1:27184: Address already in use\n";

// A refused forward is tried again at growing waits, 1, 2, 4 and then 8 s, and each try is one adb
// run, because the steps before the forward had already succeeded.
TEST_F(Keeper, ARefusedForwardIsAnsweredWithoutAdbUntilItsTryWhichRunsTheForwardAlone) {
    runner.rules.insert(runner.rules.begin(), {" forward tcp:27184 ", CommandResult{1, kPortTaken}});
    const StreamForwardResult first = keeper.prepare(kAudioForward);
    EXPECT_FALSE(first.ok);
    EXPECT_TRUE(first.forwardRefused);
    EXPECT_EQ(first.retryAfterMs, 1000);
    EXPECT_EQ(runs(), 5u);
    std::vector<std::int64_t> waits;
    for (int i = 0; i < 6; ++i) {
        const StreamForwardResult early = keeper.prepare(kAudioForward);  // not due yet: no run
        EXPECT_EQ(early.message, first.message);
        // Milliseconds to nanoseconds: 1000 ms become 1'000'000'000, exactly the moment the try is
        // due.
        now += early.retryAfterMs * 1'000'000;
        const std::size_t before = runs();
        const StreamForwardResult retried = keeper.prepare(kAudioForward);
        ASSERT_EQ(runs(), before + 1);
        EXPECT_NE(runner.lines().back().find("-s \"R58M123\" forward tcp:27184 localabstract:"), std::string::npos);
        EXPECT_EQ(retried.message, first.message);
        waits.push_back(retried.retryAfterMs);
    }
    // The first wait of 1000 came from the preparation, so the list starts at 2000; the repeated
    // 8000 shows the upper limit.
    EXPECT_EQ(waits, (std::vector<std::int64_t>{2000, 4000, 8000, 8000, 8000, 8000}));

    runner.rules.erase(runner.rules.begin());  // the port is free
    // The last refusal asked for 8 s; an earlier call would get the stored refusal although the
    // port is free.
    now += 8 * kSecond;
    const std::size_t before = runs();
    const StreamForwardResult up = keeper.prepare(kAudioForward);
    EXPECT_TRUE(up.ok);
    // Success also comes from the one forward run, yet its message is worded like that of a whole
    // preparation.
    EXPECT_EQ(runs(), before + 1);
    EXPECT_EQ(up.message, u"ADB音频已连接：端口 27184 | 设备 R58M123 | local");
}

// Three streams whose forwards adb refuses, asking again as their receivers do: after the wait the
// answer names, or after a second of their own when it names none. Each stream's tries are refused
// in the wordings given, by turns. Gives the adb runs made in each minute, and the last answers.
struct RefusedMinutes {
    // One entry for each minute of the simulated time, all streams together.
    std::vector<std::size_t> runs;
    std::vector<StreamForwardResult> last;
};

RefusedMinutes refused_streams_over(const std::vector<std::string>& wordings, int minutes) {
    FixedLocator locator;
    ScriptedRunner runner;
    const StreamForwardConfig* const streams[] = {&kScreenForward, &kAudioForward, &kCenterVideoForward};
    // These must stay the first three rules, in the order of streams, because onRun below finds a
    // stream's rule by its index.
    for (const StreamForwardConfig* stream : streams)
        runner.on(" forward tcp:" + std::to_string(stream->port) + " ", 1, wordings[0]);
    runner.on(" version", 0, "Android Debug Bridge version 1.0.41\n");
    runner.on(" get-state", 0, "device\n");
    std::size_t turns[3] = {};
    // Runs before the rules are searched, so the text set here is already the answer to this very
    // line. With two wordings a stream gets the first, the second, the first again, and so on.
    runner.onRun = [&](const std::string& line) {
        for (std::size_t i = 0; i < 3; ++i) {
            if (line.find(runner.rules[i].contains) == std::string::npos) continue;
            runner.rules[i].result.output = wordings[turns[i]++ % wordings.size()];
        }
    };
    // Starts at 0 so that dividing by a minute gives the index into the counts.
    std::int64_t now = 0;
    StreamForwardKeeper keeper{locator, runner, [&now] { return now; }};
    RefusedMinutes out{std::vector<std::size_t>(static_cast<std::size_t>(minutes)),
                       std::vector<StreamForwardResult>(3)};
    std::int64_t due[3] = {};
    const std::int64_t end = minutes * 60 * kSecond;
    for (;;) {
        // Always takes the stream that is due first and jumps the clock to it, so no idle time has
        // to be stepped through. On a tie, as at 0 s, the first in streams goes first.
        const std::size_t next = static_cast<std::size_t>(std::min_element(due, due + 3) - due);
        // Stopping at the end also keeps the minute index in range: 179 s of 3 minutes gives index
        // 2.
        if (due[next] >= end) break;
        now = due[next];
        const std::size_t before = runner.lines().size();
        out.last[next] = keeper.prepare(*streams[next]);
        out.runs[static_cast<std::size_t>(now / (60 * kSecond))] += runner.lines().size() - before;
        // An answer may name no wait, a retryAfterMs of 0; the minimum of one second then moves
        // the stream on, where 0 would keep this loop at the same moment.
        const std::int64_t waitMs = out.last[next].ok ? 60'000
                                                      : std::max<std::int64_t>(out.last[next].retryAfterMs, 1000);
        due[next] = now + waitMs * 1'000'000;
    }
    return out;
}

// The wait has to grow with the refusals, not with their text. If a new wording counted as a new
// failure, alternating texts would keep the wait at its shortest and adb would be run every second
// or so.
TEST(KeeperRefusals, ARefusalWordedTwoWaysByTurnsBacksOffAsOneWordingDoes) {
    set_adb_target_serial("R58M123");
    const std::string taken = "adb: error: cannot bind listener: cannot bind to 127.0.0.1: Address already in use\n";
    const std::string forbidden =
        "adb: error: cannot bind listener: cannot bind to 127.0.0.1: An attempt was made to access a socket in a way "
        "forbidden by its access permissions. (10013)\n";
    const RefusedMinutes oneWording = refused_streams_over({taken}, 3);
    const RefusedMinutes twoWordings = refused_streams_over({taken, forbidden}, 3);
    // There is no fixture to clear the serial for later tests, so it is done here, before the
    // checks.
    set_adb_target_serial("");
    EXPECT_EQ(twoWordings.runs, oneWording.runs);
    // With waits of 1, 2, 4 and then 8 s a stream tries at 1, 3, 7, 15, ... 55, 63 s. The second
    // minute holds 63 to 119 s, eight tries, and three streams make 24. The first minute is left
    // out because it has the whole preparations and the short waits.
    for (std::size_t minute = 1; minute < twoWordings.runs.size(); ++minute)
        EXPECT_LE(twoWordings.runs[minute], 24u) << "minute " << minute + 1;
    // Every answer still names the port and shows what adb said at the last try.
    for (const StreamForwardResult& last : twoWordings.last) {
        EXPECT_FALSE(last.ok);
        EXPECT_TRUE(last.forwardRefused);
        EXPECT_NE(last.message.find(u"连接失败：端口转发失败"), std::u16string::npos);
    }
}

// A lone forward try can fail for a reason other than the port. When adb's words speak of the
// device, the keeper leaves the backoff and lets the next prepare run every step, so the message
// names the real cause.
TEST_F(Keeper, ATryWhoseWordsSpeakOfTheDeviceRunsTheWholePreparationNextAndItNamesWhatHappened) {
    DevicePresence presence{runner, [this] { return now; }};
    StreamForwardKeeper shared{locator, runner, [this] { return now; }, &presence};
    runner.rules.insert(runner.rules.begin(), {" forward tcp:27184 ", CommandResult{1, kPortTaken}});
    EXPECT_TRUE(shared.prepare(kAudioForward).forwardRefused);
    // The phone is unplugged while the port is still taken.
    runner.rules.insert(runner.rules.begin(),
                        {"-s \"R58M123\"", CommandResult{1, "error: device 'R58M123' not found\n"}});
    // The try is due after the first wait of one second.
    now += kSecond;
    const StreamForwardResult tried = shared.prepare(kAudioForward);
    EXPECT_EQ(tried.retryAfterMs, 0);  // the receiver's own wait, then the whole preparation
    // Still the get-state of the first preparation: the try ran the forward alone.
    EXPECT_EQ(runs_containing(" get-state"), 1u);
    const StreamForwardResult whole = shared.prepare(kAudioForward);
    // The clock has not moved since the try, so the whole preparation was not held back by any
    // wait.
    EXPECT_EQ(runs_containing(" get-state"), 2u);
    EXPECT_FALSE(whole.forwardRefused);
    EXPECT_EQ(whole.message.rfind(u"ADB音频连接失败：未检测到设备", 0), 0u);
}

// The refusal and its wait belong to the old target. The rule names the old serial, so the new
// device's forward succeeds, and as the clock stands still it must be tried without waiting.
TEST_F(Keeper, ASwitchWhileARefusalWaitsPreparesTheNewTargetAtOnce) {
    runner.rules.insert(runner.rules.begin(), {"-s \"R58M123\" forward tcp:27184 ", CommandResult{1, kPortTaken}});
    EXPECT_TRUE(keeper.prepare(kAudioForward).forwardRefused);
    set_adb_target_serial("192.168.1.23:5555");
    const StreamForwardResult result = keeper.prepare(kAudioForward);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.serial, "192.168.1.23:5555");
}

// ---- a stop while another stream's check of adb's forward list hangs ---------------------------

// Two streams whose connections fell, their forwards standing, with adb wedged on "forward --list".
class KeeperWithAWedgedList : public ::testing::Test {
protected:
    FixedLocator locator;
    HangingRunner runner;
    std::int64_t now = 1000 * kSecond;
    StreamForwardKeeper keeper{locator, runner, [this] { return now; }};

    void SetUp() override {
        set_adb_target_serial("R58M123");
        // Only the list command hangs; preparations go through to the scripted answers even while
        // a check is stuck.
        runner.hanging = " forward --list";
        runner.answers.on(" get-state", 0, "device\n");
        runner.answers.on(" forward --list", 0,
                          kAudioListed + "R58M123 tcp:27183 localabstract:zandrel_screen_mirror\n");
        ASSERT_TRUE(keeper.prepare(kScreenForward).ok);
        ASSERT_TRUE(keeper.prepare(kAudioForward).ok);
        // With a loss reported, the next service_missing of either stream asks for the list at
        // once, without moving the clock.
        keeper.connection_lost(kScreenForward);
        keeper.connection_lost(kAudioForward);
    }
    void TearDown() override { set_adb_target_serial(""); }
    // Counts answered lists only: a cancelled run returns before it reaches the scripted runner,
    // and a hanging one is recorded once it is let go.
    std::size_t lists() { return runner.answers.runs_containing(" forward --list"); }
};

// A shut-down stops the streams one after another. If the audio stream waited for the screen
// stream's check, and that check ended only on the screen stream's later stop, the shut-down would
// never get there.
TEST_F(KeeperWithAWedgedList, AStreamStoppedFirstNeverWaitsForTheCheckOnlyTheOthersStopEnds) {
    // The screen stream's check hangs; the shut-down stops the audio stream first.
    std::atomic<bool> screenStop{false};
    std::atomic<bool> audioStop{false};
    std::thread screen([&] { keeper.service_missing(kScreenForward, &screenStop); });
    ASSERT_TRUE(runner.wait_until_hanging());
    // A future can be waited for with a time limit, so a stuck audio stream fails the test and
    // does not hang it.
    std::future<void> audio =
        std::async(std::launch::async, [&] { keeper.service_missing(kAudioForward, &audioStop); });
    audioStop = true;
    const bool audioReturned = audio.wait_for(HangingRunner::kGenerous) == std::future_status::ready;
    // Read before the screen stream is stopped; afterwards the hang ends anyway and the number
    // would prove nothing.
    const int hangingWhenAudioReturned = runner.hanging_now();
    // Set whatever the audio stream did, since the join below needs the hanging check to end. The
    // expectations come after both threads are done for the same reason.
    screenStop = true;  // the screen stream's stop, last
    screen.join();
    audio.wait();
    EXPECT_TRUE(audioReturned) << "the audio stream's stop waited for the screen stream's check";
    EXPECT_EQ(hangingWhenAudioReturned, 1) << "the audio stream returned only once the hanging check had ended";
    EXPECT_EQ(runner.cancelled(), 1) << "the hanging check was ended by its own stream's stop";
}

// A cancelled check gives no list, so it must neither settle a loss nor drop a forward.
TEST_F(KeeperWithAWedgedList, AStoppedCheckLeavesEachLossAskingForTheNextCheck) {
    std::atomic<bool> screenStop{false};
    std::thread screen([&] { keeper.service_missing(kScreenForward, &screenStop); });
    ASSERT_TRUE(runner.wait_until_hanging());
    // Called on the test's own thread without a stop flag: if it waited for the hanging check, the
    // line that sets screenStop would not be reached.
    keeper.service_missing(kAudioForward);  // answered by the check under way: no second list
    screenStop = true;
    screen.join();
    EXPECT_EQ(runner.cancelled(), 1);
    // The stopped check said nothing: the audio stream's loss still asks for a list, whose answer
    // holds for the screen stream too.
    runner.hanging = "never hangs";
    // The cancelled list is not in this count, so the difference below is made by the two calls
    // that follow alone.
    const std::size_t before = lists();
    keeper.service_missing(kAudioForward);
    keeper.service_missing(kScreenForward);
    EXPECT_EQ(lists(), before + 1);
    // From here on the list lacks the screen forward, and the new loss makes the keeper read it.
    runner.answers.rules.insert(runner.answers.rules.begin(), {" forward --list", CommandResult{0, kAudioListed}});
    keeper.connection_lost(kScreenForward);
    keeper.service_missing(kScreenForward);
    const std::size_t forwards = runner.answers.lines().size();
    EXPECT_TRUE(keeper.prepare(kAudioForward).ok);
    // The list was read for the screen stream's loss, yet it judges each forward by its own line.
    EXPECT_EQ(runner.answers.lines().size(), forwards) << "the audio forward still listed is kept";
    EXPECT_TRUE(keeper.prepare(kScreenForward).ok);
    EXPECT_GT(runner.answers.lines().size(), forwards) << "the screen forward gone from the list is made again";
}

// The screen stream's check hangs while something happens to another stream, then adb answers
// with the list as it stood when the check began (both first forwards listed).
void while_the_screen_check_hangs(StreamForwardKeeper& keeper, HangingRunner& runner,
                                  const std::function<void()>& meanwhile) {
    // The check has no stop flag, so only let_go ends it.
    std::thread screen([&] { keeper.service_missing(kScreenForward); });
    // Makes sure that the list command is already under way; otherwise meanwhile could run before
    // the check and test nothing.
    ASSERT_TRUE(runner.wait_until_hanging());
    meanwhile();
    // Letting go is for good: later list commands of this runner are answered at once.
    runner.let_go();
    screen.join();
}

// A loss is settled only by a list asked for after it. The running check was started earlier, so
// its good news about the audio forward must leave the new loss open.
TEST_F(KeeperWithAWedgedList, ALossWhileACheckRunsAsksForACheckAfterIt) {
    // The audio connection falls again while the screen stream's list runs: the list may have been
    // read before, so it says nothing of this loss.
    while_the_screen_check_hangs(keeper, runner, [&] {
        keeper.connection_lost(kAudioForward);
        keeper.service_missing(kAudioForward);  // the check under way answers, for now
    });
    // adb forgot the audio forward with that loss.
    runner.answers.rules.insert(runner.answers.rules.begin(),
                                {" forward --list",
                                 CommandResult{0, "R58M123 tcp:27183 localabstract:zandrel_screen_mirror\n"}});
    // Includes the check just let go, which is recorded by now.
    const std::size_t before = lists();
    keeper.service_missing(kAudioForward);
    EXPECT_EQ(lists(), before + 1) << "the loss was taken as checked by a list that may predate it";
    const std::size_t runsBefore = runner.answers.lines().size();
    EXPECT_TRUE(keeper.prepare(kAudioForward).ok);
    EXPECT_GT(runner.answers.lines().size(), runsBefore) << "the audio forward gone from the list is made again";
}

// The list under way knows nothing of a forward made after it started. Its absence there must not
// be read as gone, or the keeper would tear down and remake a good forward.
TEST_F(KeeperWithAWedgedList, AForwardMadeWhileACheckRunsIsNotJudgedByThatChecksList) {
    struct Case {
        const char* name;
        const StreamForwardConfig* stream;
        const char* target;  // the target the forward is made for
    };
    // In the first case the list has no line for the stream at all; in the second it has the audio
    // line, but for the old device.
    const Case cases[] = {
        {"the stream's first forward", &kCenterVideoForward, "R58M123"},
        {"a forward for a device switched to meanwhile", &kAudioForward, "192.168.1.23:5555"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own runner, because one that was let go does not hang again.
        HangingRunner wedged;
        wedged.hanging = " forward --list";
        wedged.answers.on(" get-state", 0, "device\n");
        wedged.answers.on(" forward --list", 0,
                          kAudioListed + "R58M123 tcp:27183 localabstract:zandrel_screen_mirror\n");
        StreamForwardKeeper fresh{locator, wedged, [this] { return now; }};
        // Set in each round, since a case may leave another target behind.
        set_adb_target_serial("R58M123");
        ASSERT_TRUE(fresh.prepare(kScreenForward).ok);
        ASSERT_TRUE(fresh.prepare(kAudioForward).ok);
        fresh.connection_lost(kScreenForward);
        while_the_screen_check_hangs(fresh, wedged, [&] {
            set_adb_target_serial(c.target);
            fresh.connection_lost(*c.stream);
            // Runs to its end while the list still hangs, so the keeper must not hold back a
            // preparation until the check is over.
            const StreamForwardResult made = fresh.prepare(*c.stream);
            EXPECT_TRUE(made.ok);
            EXPECT_EQ(made.serial, c.target);
        });
        const std::size_t runsBefore = wedged.answers.lines().size();
        const StreamForwardResult kept = fresh.prepare(*c.stream);
        EXPECT_TRUE(kept.ok);
        // No new run means that the finished check left the new forward in place.
        EXPECT_EQ(wedged.answers.lines().size(), runsBefore) << "a forward made after the list was read is made again";
    }
}

// A line counts only when serial, port and socket name all match as whole words; a mere search for
// the text would take port 271840 for 27184 and the name ending in _x for the real one.
TEST(ForwardList, FindsTheStreamsLineForItsDevice) {
    struct Case {
        const char* output;
        // Empty stands for no chosen device, and then a line of whichever device will do.
        const char* serial;
        bool holds;
    };
    // The rows also cover a last line without a line end, \r\n, tabs and doubled blanks between
    // words, and an empty list. With blanks in the serial the line is read from its end, so "Phone
    // 2" and "My Phone" do not match "My Phone 2", and a doubled blank inside the serial is kept.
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
        // A serial with blanks: the last two words are the forward's, the rest is the serial.
        {"My Phone 2 tcp:27184 localabstract:zandrel_screen_audio\n", "My Phone 2", true},
        {"My  Phone 2\ttcp:27184 localabstract:zandrel_screen_audio\r\n", "My  Phone 2", true},
        {"My Phone 2 tcp:27184 localabstract:zandrel_screen_audio\n", "Phone 2", false},
        {"My Phone 2 tcp:27184 localabstract:zandrel_screen_audio\n", "My Phone", false},
    };
    // All rows ask for the audio stream, so a match needs port 27184 and its socket name.
    for (const Case& c : cases) EXPECT_EQ(forward_list_holds(c.output, kAudioForward, c.serial), c.holds) << c.output;
}

}  // namespace
