#include "app/run_loop.h"
#include "app/shared/win_messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <string>
#include <utility>
#include <vector>

namespace {

constexpr std::int64_t kMs = 1'000'000;
const std::string kQuietWait = "wait" + std::to_string(RunLoop::kQuietWaitMs);

class FakeControllers : public RunLoopControllers {
public:
    explicit FakeControllers(std::vector<std::string>& log) : log_(log) {}
    bool menuIsOpen = false;
    void flush_menu_motion() override { log_.push_back("menu-motion"); }
    void flush_view_lock_motion() override { log_.push_back("viewlock-motion"); }
    void update_raw_input_stats() override { log_.push_back("raw-stats"); }
    void flush_raw_input() override { log_.push_back("raw-flush"); }
    void menu_tick() override { log_.push_back("menu"); }
    void macro_tick() override { log_.push_back("macro"); }
    void key_mapper_tick() override { log_.push_back("keys"); }
    void compass_tick() override { log_.push_back("compass"); }
    bool menu_open() const override { return menuIsOpen; }

private:
    std::vector<std::string>& log_;
};

class FakeHost : public RunLoopHost {
public:
    std::vector<std::string> log;
    FakeControllers fakeControllers{log};
    std::int64_t now = 100'000 * kMs;
    bool quitMessage = false;
    bool newPicture = false;
    bool redraw = false;
    bool linkUp = false;
    bool controlOpen = false;
    bool windowIsValid = true;
    bool timedWork = false;
    int connects = 0;
    // An attempt ends inside connect_input_daemon, or, while holdAttempts is set, only at the
    // first pass after end_attempt (as the background deployment does).
    bool holdAttempts = false;
    bool attemptsConnect = false;
    bool attemptRunning = false;
    bool endWanted = false;
    std::vector<double> storedFps;
    DaemonReconnectPolicy* policy = nullptr;
    // When each attempt started.
    std::vector<std::int64_t> connectTimes;
    // The input the drained messages carry (a mouse-look's motion, a key).
    std::function<void()> onDrain;

    void end_attempt() { endWanted = true; }

    std::int64_t steady_now_ns() override { return now; }
    void begin_loop() override { log.push_back("begin"); }
    void end_loop() override { log.push_back("end"); }
    bool drain_messages() override {
        if (onDrain) onDrain();
        return quitMessage;
    }
    RunLoopControllers& controllers() override { return fakeControllers; }
    void wheel_swipe_tick() override { log.push_back("wheel"); }
    bool intake_frames() override {
        log.push_back("intake");
        return newPicture;
    }
    void auto_sync_screen_params() override { log.push_back("sync"); }
    bool window_valid() override { return windowIsValid; }
    bool daemon_link_up() override { return linkUp; }
    bool control_channel_open() override { return controlOpen; }
    void connect_input_daemon() override {
        ++connects;
        connectTimes.push_back(now);
        if (policy) policy->attempt_started(now);
        attemptRunning = true;
        if (!holdAttempts) finish_attempt();
    }
    void finish_input_daemon_connect() override {
        if (attemptRunning && endWanted) finish_attempt();
    }
    void finish_attempt() {
        attemptRunning = false;
        endWanted = false;
        linkUp = attemptsConnect;
        if (policy) policy->attempt_finished(now, attemptsConnect);
    }
    bool redraw_pending() override { return redraw; }
    void clear_redraw_pending() override { redraw = false; }
    void render_frame(bool isNew) override { log.push_back(isNew ? "render-new" : "render"); }
    void store_presented_fps(double fps) override { storedFps.push_back(fps); }
    bool timed_work_pending() override { return timedWork; }
    void wait_for_input_or_frame(int ms) override { log.push_back("wait" + std::to_string(ms)); }
};

struct Loop {
    SharedViewState shared;
    FakeHost host;
    DaemonReconnectPolicy policy{host.now};
    RunLoop loop{shared, host, policy};
    Loop() {
        host.policy = &policy;
        loop.begin();
        host.log.clear();
    }
};

TEST(RunLoop, OnePassTicksInOrderThenIdles) {
    Loop l;
    ASSERT_TRUE(l.loop.pass());
    EXPECT_EQ(l.host.log,
              (std::vector<std::string>{"menu-motion", "viewlock-motion", "raw-stats", "raw-flush", "menu", "macro",
                                        "keys", "compass", "wheel", "intake", "sync", kQuietWait}));
}

TEST(RunLoop, OpenMenuSkipsOnlyTheKeyMapper) {
    Loop l;
    l.host.fakeControllers.menuIsOpen = true;
    l.loop.pass();
    EXPECT_EQ(std::count(l.host.log.begin(), l.host.log.end(), "keys"), 0);
    EXPECT_EQ(std::count(l.host.log.begin(), l.host.log.end(), "compass"), 1);
}

TEST(RunLoop, AfterAPictureTheLoopWaitsForTheNextOneWithoutSpinning) {
    Loop l;
    l.host.newPicture = true;
    l.loop.pass();
    EXPECT_EQ(l.host.log.back(), "render-new");
    l.host.newPicture = false;
    std::vector<std::string> idle;
    for (int i = 0; i < 4; ++i) {
        l.host.log.clear();
        l.loop.pass();
        idle.push_back(l.host.log.back());
    }
    // Every idle pass is one wait that input or the frame-ready event ends; none only yields.
    EXPECT_EQ(idle, (std::vector<std::string>{kQuietWait, kQuietWait, kQuietWait, kQuietWait}));
}

TEST(RunLoop, APicturePublishedDuringTheWaitIsTakenAndDrawnInTheNextPass) {
    Loop l;
    l.loop.pass();
    ASSERT_EQ(l.host.log.back(), kQuietWait);
    l.host.newPicture = true;  // the frame-ready event ended the wait
    l.host.log.clear();
    l.loop.pass();
    const auto intake = std::find(l.host.log.begin(), l.host.log.end(), "intake");
    const auto render = std::find(l.host.log.begin(), l.host.log.end(), "render-new");
    ASSERT_NE(render, l.host.log.end());
    EXPECT_LT(intake, render);
    EXPECT_EQ(std::count(l.host.log.begin(), l.host.log.end(), kQuietWait), 0);
}

TEST(RunLoop, TimedWorkKeepsTheWaitShortUntilAQuarterSecondAfterItEnds) {
    struct Step {
        std::int64_t afterMs;
        bool timedWork;
        std::string wait;
    };
    const Step steps[] = {
        {0, false, kQuietWait}, {5, true, "wait1"},      {5, true, "wait1"},       {100, false, "wait1"},
        {140, false, "wait1"},  {20, false, kQuietWait}, {500, false, kQuietWait}, {1, true, "wait1"},
    };
    Loop l;
    for (const Step& step : steps) {
        l.host.now += step.afterMs * kMs;
        l.host.timedWork = step.timedWork;
        l.host.log.clear();
        l.loop.pass();
        EXPECT_EQ(l.host.log.back(), step.wait) << "after " << step.afterMs << " ms, timed work " << step.timedWork;
    }
}

// The docked toolbar repaints on a 50 ms timer: were its ticks input, an idle window would never
// leave the 1 ms wait.
TEST(RunLoop, InputKeepsTheShortWaitButTimersAndPaintsDoNot) {
    const struct {
        unsigned message;
        bool startsTimedWork;
    } cases[] = {
        {winmsg::kKeyDown, true},   {winmsg::kKeyUp, true},  {winmsg::kMouseMove, true}, {winmsg::kInput, true},
        {winmsg::kKillFocus, true}, {winmsg::kTimer, false}, {winmsg::kPaint, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(message_may_start_timed_work(c.message), c.startsTimedWork) << "message 0x" << std::hex << c.message;
}

TEST(RunLoop, QuitMessageEndsTheLoopWithoutTicking) {
    Loop l;
    l.host.quitMessage = true;
    EXPECT_FALSE(l.loop.pass());
    EXPECT_TRUE(l.shared.quit_requested());
    EXPECT_TRUE(l.host.log.empty());
    EXPECT_EQ(l.loop.run(), 0);
}

TEST(RunLoop, RedrawWithoutPictureRendersOnceAndCountsNoFrame) {
    Loop l;
    l.host.redraw = true;
    l.loop.pass();
    EXPECT_EQ(l.host.log.back(), "render");
    l.host.log.clear();
    l.loop.pass();
    EXPECT_EQ(l.host.log.back(), kQuietWait);
    l.host.now += 2000 * kMs;
    l.host.redraw = true;
    l.loop.pass();
    EXPECT_TRUE(l.host.storedFps.empty());
}

TEST(RunLoop, PresentedRateIsStoredOncePerSecondOfNewPictures) {
    Loop l;
    l.host.newPicture = true;
    for (int i = 0; i < 60; ++i) {
        l.host.now += 10 * kMs;
        l.loop.pass();
    }
    // 60 pictures over 600 ms: not yet a whole window.
    EXPECT_TRUE(l.host.storedFps.empty());
    for (int i = 0; i < 40; ++i) {
        l.host.now += 10 * kMs;
        l.loop.pass();
    }
    ASSERT_EQ(l.host.storedFps.size(), 1u);
    EXPECT_NEAR(l.host.storedFps[0], 100.0, 0.01);
    // A stall keeps the last value: nothing new is stored.
    l.host.newPicture = false;
    l.host.now += 5000 * kMs;
    l.loop.pass();
    EXPECT_EQ(l.host.storedFps.size(), 1u);
}

TEST(RunLoop, NoReconnectWhileTheScreenStreamIsDown) {
    Loop l;
    for (int i = 0; i < 10; ++i) {
        l.host.now += 3000 * kMs;
        l.loop.pass();
    }
    EXPECT_EQ(l.host.connects, 0);
}

// The pass at which the next attempt starts: one passes 1 ms before the wait is over, none starts.
void expect_next_attempt_after(Loop& l, std::int64_t waitMs) {
    const int before = l.host.connects;
    l.host.now += (waitMs - 1) * kMs;
    l.loop.pass();
    EXPECT_EQ(l.host.connects, before) << "an attempt before " << waitMs << " ms";
    l.host.now += 1 * kMs;
    l.loop.pass();
    EXPECT_EQ(l.host.connects, before + 1) << "no attempt after " << waitMs << " ms";
}

TEST(RunLoop, FailedAttemptsBackOffFromTwoSecondsDoublingToThirty) {
    Loop l;
    l.host.controlOpen = true;
    l.loop.pass();  // due at once: the last attempt lies 10 s back
    EXPECT_EQ(l.host.connects, 1);
    for (const std::int64_t waitMs : {2000, 4000, 8000, 16000, 30000, 30000}) expect_next_attempt_after(l, waitMs);
}

TEST(RunLoop, TheWaitCountsFromTheEndOfAnAttemptAndNoneStartsWhileOneRuns) {
    Loop l;
    l.host.controlOpen = true;
    l.host.holdAttempts = true;
    l.loop.pass();
    ASSERT_EQ(l.host.connects, 1);
    for (int i = 0; i < 20; ++i) {  // a deployment that takes 20 s
        l.host.now += 1000 * kMs;
        l.loop.pass();
    }
    EXPECT_EQ(l.host.connects, 1);
    l.host.end_attempt();
    l.loop.pass();  // ends now, failed
    EXPECT_EQ(l.host.connects, 1);
    l.host.holdAttempts = false;
    expect_next_attempt_after(l, 2000);
}

TEST(RunLoop, ASuccessStartsTheBackOffOver) {
    Loop l;
    l.host.controlOpen = true;
    l.loop.pass();
    expect_next_attempt_after(l, 2000);
    expect_next_attempt_after(l, 4000);
    l.host.attemptsConnect = true;
    expect_next_attempt_after(l, 8000);
    ASSERT_TRUE(l.policy.connected());
    l.host.now += 60000 * kMs;
    l.host.linkUp = false;  // the link drops
    l.host.attemptsConnect = false;
    l.loop.pass();
    EXPECT_EQ(l.host.connects, 5);
    expect_next_attempt_after(l, 2000);
}

TEST(RunLoop, FailedSendOnALinkThatStoodReconnectsOnTheNextPass) {
    Loop l;
    l.host.controlOpen = true;
    l.host.linkUp = true;
    l.policy.attempt_started(l.host.now);
    l.policy.attempt_finished(l.host.now, true);
    l.loop.pass();
    ASSERT_TRUE(l.policy.connected());
    l.host.now += DaemonReconnectPolicy::kStableLinkNs;
    l.policy.mark_disconnected(l.host.now);  // a send failed
    l.host.linkUp = false;
    l.loop.pass();
    EXPECT_EQ(l.host.connects, 1);
}

// How the daemon link comes back when every link falls 1 s after it comes up (each deployment
// taking 4 s), over six minutes of the loop's clock, with the drop seen in each of the ways the
// program can see it.
enum class DropSeen {
    ByTheWatchAlone,            // no input: the watch takes the link down
    ByTheWatchThenARefusal,     // mouse-look moving: the watch first, then a send refused in the same pass
    ByAFailedSendThenTheWatch,  // mouse-look moving: a send fails on the wire before the watch wakes
};

struct DropCycle {
    int connects = 0;
    std::vector<std::int64_t> waitsAfterDropMs;  // from each drop to the next attempt
};

DropCycle run_daemon_dropping_every_link(DropSeen seen) {
    constexpr std::int64_t kDeployNs = 4000 * kMs;
    constexpr std::int64_t kLinkLifeNs = 1000 * kMs;
    constexpr std::int64_t kPassNs = 100 * kMs;
    constexpr std::int64_t kRunNs = 360'000 * kMs;
    Loop l;
    l.host.controlOpen = true;
    l.host.holdAttempts = true;
    l.host.attemptsConnect = true;
    std::int64_t upSince = 0;
    bool wasUp = false;
    bool dropNow = false;
    std::vector<std::int64_t> drops;
    // The input of each pass: a touch move, refused while the link is down, as the direct touch
    // input refuses it, and each failure reported as the main window reports it.
    l.host.onDrain = [&] {
        if (seen == DropSeen::ByTheWatchAlone) return;
        const bool sent = l.host.linkUp && !(dropNow && seen == DropSeen::ByAFailedSendThenTheWatch);
        if (!sent) {
            l.policy.mark_disconnected(l.host.now);
            if (dropNow) l.host.linkUp = false;  // the failed send took the link down
        }
    };
    const std::int64_t start = l.host.now;
    while (l.host.now - start <= kRunNs) {
        if (l.host.attemptRunning && l.host.now - l.host.connectTimes.back() >= kDeployNs) l.host.end_attempt();
        dropNow = l.host.linkUp && wasUp && l.host.now - upSince >= kLinkLifeNs;
        if (dropNow) {
            drops.push_back(l.host.now);
            if (seen != DropSeen::ByAFailedSendThenTheWatch) l.host.linkUp = false;  // the watch was first
        }
        l.loop.pass();
        l.host.log.clear();
        if (dropNow) l.host.linkUp = false;  // the watch, where the send was first
        dropNow = false;
        if (l.host.linkUp && !wasUp) upSince = l.host.now;
        wasUp = l.host.linkUp;
        l.host.now += kPassNs;
    }
    DropCycle cycle;
    cycle.connects = l.host.connects;
    for (const std::int64_t drop : drops) {
        const auto next = std::lower_bound(l.host.connectTimes.begin(), l.host.connectTimes.end(), drop);
        if (next != l.host.connectTimes.end()) cycle.waitsAfterDropMs.push_back((*next - drop) / kMs);
    }
    return cycle;
}

TEST(RunLoop, ALinkThatFallsEarlyBacksOffAlikeWithOrWithoutInput) {
    const std::vector<std::int64_t> expectedWaitsMs = {1000,  3000,  7000,  15000, 29000, 29000, 29000,
                                                       29000, 29000, 29000, 29000, 29000, 29000};
    const std::pair<DropSeen, const char*> ways[] = {
        {DropSeen::ByTheWatchAlone, "no input"},
        {DropSeen::ByTheWatchThenARefusal, "mouse-look, the watch first"},
        {DropSeen::ByAFailedSendThenTheWatch, "mouse-look, a failed send first"},
    };
    for (const auto& [seen, name] : ways) {
        const DropCycle cycle = run_daemon_dropping_every_link(seen);
        EXPECT_EQ(cycle.connects, 14) << name;
        EXPECT_EQ(cycle.waitsAfterDropMs, expectedWaitsMs) << name;
    }
}

// Where a link's life starts the back-off over: one that stood 10 s is redeployed at once and the
// first wait follows; one that fell a millisecond sooner counts as one more failure, however its
// drop was seen. The back-off has grown to 16 s before, so the two differ.
TEST(RunLoop, TenSecondsUpStartTheBackOffOverAndAMillisecondLessCountsAsAFailure) {
    struct Case {
        const char* name;
        std::int64_t upMs;
        bool seenByAFailedSend;
    };
    for (const Case& c : {Case{"10 s, the watch", 10000, false}, Case{"10 s, a failed send", 10000, true},
                          Case{"9.999 s, the watch", 9999, false}, Case{"9.999 s, a failed send", 9999, true}}) {
        Loop l;
        l.host.controlOpen = true;
        l.loop.pass();
        for (const std::int64_t waitMs : {2000, 4000, 8000}) expect_next_attempt_after(l, waitMs);
        l.host.attemptsConnect = true;
        expect_next_attempt_after(l, 16000);
        ASSERT_TRUE(l.policy.connected()) << c.name;
        l.host.attemptsConnect = false;
        const int before = l.host.connects;
        l.host.now += c.upMs * kMs;
        if (c.seenByAFailedSend) l.policy.mark_disconnected(l.host.now);
        l.host.linkUp = false;
        l.loop.pass();
        if (c.upMs >= 10000) {
            EXPECT_EQ(l.host.connects, before + 1) << c.name << ": not redeployed at once";
            expect_next_attempt_after(l, 2000);
        } else {
            EXPECT_EQ(l.host.connects, before) << c.name << ": redeployed at once";
            // The wait has doubled to its longest, counted from the end of the attempt that made the link.
            expect_next_attempt_after(l, 30000 - c.upMs);
        }
    }
}

TEST(RunLoop, FailedSendsWhileDownDoNotHurryTheReconnect) {
    Loop l;
    l.host.controlOpen = true;
    l.loop.pass();
    ASSERT_EQ(l.host.connects, 1);  // failed attempt: link stays down
    for (int i = 0; i < 5; ++i) {
        l.host.now += 100 * kMs;
        l.policy.mark_disconnected(l.host.now);  // every key press fails to send
        l.loop.pass();
    }
    EXPECT_EQ(l.host.connects, 1);
    l.host.now += 1500 * kMs;
    l.loop.pass();
    EXPECT_EQ(l.host.connects, 2);
}

// The daemon's end closed (the link's watch took it down): the loop redeploys without waiting for
// input to fail.
TEST(RunLoop, ALinkThatFallsIsRedeployedWithoutAnyInput) {
    Loop l;
    l.host.controlOpen = true;
    l.host.attemptsConnect = true;
    l.loop.pass();
    ASSERT_EQ(l.host.connects, 1);
    for (int i = 0; i < 20; ++i) {
        l.host.now += 1000 * kMs;
        l.loop.pass();
    }
    EXPECT_EQ(l.host.connects, 1);
    l.host.linkUp = false;
    l.host.now += 1 * kMs;
    l.loop.pass();
    EXPECT_EQ(l.host.connects, 2);
}

TEST(RunLoop, ADaemonThatDropsEveryConnectionAtOnceIsRedeployedWithTheBackOff) {
    Loop l;
    l.host.controlOpen = true;
    l.host.attemptsConnect = true;
    l.loop.pass();
    ASSERT_EQ(l.host.connects, 1);
    for (const std::int64_t waitMs : {2000, 4000, 8000, 16000, 30000, 30000}) {
        l.host.now += 100 * kMs;
        l.loop.pass();
        ASSERT_TRUE(l.policy.connected());
        l.host.linkUp = false;  // closed 100 ms after it came up
        l.host.now += 1 * kMs;
        l.loop.pass();
        expect_next_attempt_after(l, waitMs - 101);
    }
    // One that stays up long enough starts the back-off over.
    l.host.now += 10000 * kMs;
    l.loop.pass();
    l.host.linkUp = false;
    l.host.attemptsConnect = false;
    const int before = l.host.connects;
    l.host.now += 1 * kMs;
    l.loop.pass();
    EXPECT_EQ(l.host.connects, before + 1);
    expect_next_attempt_after(l, 2000);
}

// A new adb target redeploys while the link is up: the link going down then is no loss.
TEST(RunLoop, ARedeploymentUnderWayIsNoLostLink) {
    Loop l;
    l.host.controlOpen = true;
    l.host.attemptsConnect = true;
    l.loop.pass();
    l.host.now += 100 * kMs;
    l.loop.pass();
    l.host.holdAttempts = true;
    l.host.connect_input_daemon();  // the USB/Wi-Fi switch
    l.host.linkUp = false;
    l.host.now += 100 * kMs;
    l.loop.pass();
    l.host.attemptsConnect = false;
    l.host.end_attempt();
    l.loop.pass();  // ends failed
    l.host.holdAttempts = false;
    expect_next_attempt_after(l, 2000);
}

TEST(RunLoop, NoDaemonCheckWithoutAWindow) {
    Loop l;
    l.host.controlOpen = true;
    l.host.windowIsValid = false;
    l.loop.pass();
    EXPECT_EQ(l.host.connects, 0);
}

}  // namespace
