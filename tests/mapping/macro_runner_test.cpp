/*
 * Drives the macro runner with window messages and clock ticks and compares the touches, keys and
 * wheel turns it emits, each logged with its time in ms. A key or button message starts a macro,
 * tick() carries its steps forward, and callbacks write to a shared log. Time is a fake clock that
 * only the tests advance, so expected lines such as "30 up 2" (time, event, slot) are exact. The
 * last part also runs a key mapper beside the runner, with the log's set of pressed slots as the
 * table both consult.
 */
#include "mapping/controllers/macro_runner.h"

#include "mapping/controllers/key_mapper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>

#include "mapping/profile/macro_section.h"
#include "tests/mapping/controller_test_support.h"

using pc_test::CallLog;
using pc_test::FakeClock;
using pc_test::key_lparam;
using Lines = std::vector<std::string>;

namespace {

constexpr int kM = 0x4D, kN = 0x4E;
PcWindowHandle const kWindow = reinterpret_cast<PcWindowHandle>(0x99);

// The id doubles as the order, so steps run by rising id unless a test sets nextId.
PcMacroStep step(int id, PcMacroStepKind kind, int duration = 1, int wait = 0) {
    PcMacroStep s;
    s.id = id;
    s.order = id;
    s.kind = kind;
    s.duration = duration;
    s.wait = wait;
    return s;
}

PcMacroStep tap(int id, int x, int y, int duration, int wait = 0) {
    PcMacroStep s = step(id, PcMacroStepKind::Tap, duration, wait);
    s.x1 = x;
    s.y1 = y;
    return s;
}

PcMacroStep swipe(int id, int x1, int y1, int x2, int y2, int duration) {
    PcMacroStep s = step(id, PcMacroStepKind::Swipe, duration);
    s.x1 = x1;
    s.y1 = y1;
    s.x2 = x2;
    s.y2 = y2;
    return s;
}

// Mode 0 plays the steps once per press; mode 1 loops them while the trigger is held. Slot 2 is
// the one seen in most expected logs. The first step id is read from m.steps, as the parameter has
// been moved from by then; a macro without steps gets 0.
PcMacro make_macro(const std::string& name, PcKeyList keys, std::vector<PcMacroStep> steps, int mode = 0) {
    PcMacro m;
    m.name = name;
    m.keys = std::move(keys);
    m.steps = std::move(steps);
    m.triggerMode = mode;
    m.slot = 2;
    m.firstStepId = m.steps.empty() ? 0 : m.steps.front().id;
    return m;
}

class MacroRunnerTest : public ::testing::Test {
protected:
    // The runner asks for time and random numbers through these functions, so a test can advance
    // the clock or fill random.values after construction.
    MacroRunnerTest() : runner([this] { return clock.now_ms(); }, [this] { return random.next(); }) {
        log.clock = &clock;
        PcMacroCallbacks cb;
        // With downOk false the log call is skipped: the runner sees a failed press and no line is
        // written.
        cb.touchDown = [this](int s, int x, int y) { return downOk && log.touch_down(s, x, y); };
        cb.touchMove = [this](int s, int x, int y) { return log.touch_move(s, x, y); };
        cb.touchUp = [this](int s) { return log.touch_up(s); };
        cb.key = [this](int c, bool d) { return log.key(c, d); };
        cb.wheel = [this](int a) { return log.wheel(a); };
        runner.set_callbacks(cb);
    }

    void install(std::vector<PcMacro> list) { runner.set_macros(std::move(list)); }
    bool key(int vk, bool down, PcLParam lp = 0) {
        // An lParam of 0 means "build a plain one", with the release flag set for key up. Tests of
        // auto-repeat or of a key's side pass their own.
        if (lp == 0) lp = key_lparam(0x32, false, false, !down);
        return runner.on_window_message(kWindow, down ? pc_msg::kKeyDown : pc_msg::kKeyUp, static_cast<PcWParam>(vk),
                                        lp);
    }
    // Ticks once per millisecond for ms milliseconds (the first tick now).
    void run_ms(int ms) {
        // The tick comes before the advance: from time t, run_ms(n) ticks at t to t + n - 1 and
        // leaves the clock at t + n. The exact times in the tests rest on this.
        for (int i = 0; i < ms; ++i) {
            runner.tick();
            clock.advance_ms(1);
        }
    }

    FakeClock clock;
    pc_test::ScriptedReal random;
    CallLog log;
    bool downOk = true;
    // Declared last so that it is destroyed first, while the clock, random source and log it
    // refers to still exist.
    PcMacroRunner runner;
};

TEST_F(MacroRunnerTest, OneShotMacroTapsInOrderWithHoldsAndWaits) {
    install({make_macro("m", {kM}, {tap(1, 100000, 200000, 30), tap(2, 300000, 400000, 10, 20)})});
    EXPECT_TRUE(key(kM, true));
    ASSERT_EQ(runner.running().size(), 1u);
    // Ticks at 0 to 60. The first tap is held from 0 to 30, the second starts on the next tick at
    // 31, is held for 10 to 41, and its wait of 20 ends at 61, the tick that follows.
    run_ms(61);
    EXPECT_EQ(runner.running().size(), 1u);  // waiting until t=61
    run_ms(1);
    EXPECT_TRUE(runner.running().empty());
    EXPECT_EQ(log.take(), (Lines{"0 down 2 100000 200000", "30 up 2", "31 down 2 300000 400000", "41 up 2"}));
}

TEST_F(MacroRunnerTest, PressingAgainWhileRunningDoesNothingAndAfterTheEndStartsAgain) {
    install({make_macro("m", {kM}, {tap(1, 100000, 100000, 50)})});
    key(kM, true);
    run_ms(10);
    key(kM, false);
    // A fresh press at 10 ms, in the middle of the 50 ms tap, must neither restart the macro nor
    // queue a second run.
    key(kM, true);
    run_ms(10);
    EXPECT_EQ(runner.running().size(), 1u);
    EXPECT_EQ(log.of_kind("down").size(), 1u);
    // Ticks at 20 to 69 carry the tap past its end at 50, so the press that follows at 70 finds
    // nothing running.
    run_ms(50);
    EXPECT_TRUE(runner.running().empty());
    key(kM, false);
    key(kM, true);
    run_ms(2);
    EXPECT_EQ(log.of_kind("down").size(), 2u);
}

// Each position is the start plus the elapsed share of the distance: at 30 of 100 ms, 30% of
// 200000, 100000 is 60000, 30000. The last tick moves to the exact end point before it lifts, so
// the swipe does not stop short.
TEST_F(MacroRunnerTest, SwipeInterpolatesFromStartToEnd) {
    install({make_macro("m", {kM}, {swipe(1, 0, 0, 200000, 100000, 100)})});
    key(kM, true);
    for (int i = 0; i <= 10; ++i) {
        runner.tick();
        clock.advance_ms(10);
    }
    EXPECT_EQ(log.take(), (Lines{"0 down 2 0 0", "10 move 2 20000 10000", "20 move 2 40000 20000",
                                 "30 move 2 60000 30000", "40 move 2 80000 40000", "50 move 2 100000 50000",
                                 "60 move 2 120000 60000", "70 move 2 140000 70000", "80 move 2 160000 80000",
                                 "90 move 2 180000 90000", "100 move 2 200000 100000", "100 up 2"}));
}

struct SwipeTimeCase {
    int duration;
    int expectedMs;
};

// Adds a parameter to the runner fixture, so each duration gets a new runner, log and clock.
class MacroSwipeTimeTest : public MacroRunnerTest, public ::testing::WithParamInterface<SwipeTimeCase> {};

TEST_P(MacroSwipeTimeTest, SwipeTimeIsLimitedTo20To200ms) {
    install({make_macro("m", {kM}, {swipe(1, 0, 0, 1000, 1000, GetParam().duration)})});
    key(kM, true);
    // 400 ms goes well past the upper limit, so a swipe that kept its 500 ms would show no "up" at
    // all and fail the size check.
    run_ms(400);
    const Lines ups = log.of_kind("up");
    ASSERT_EQ(ups.size(), 1u);
    EXPECT_EQ(ups[0], std::to_string(GetParam().expectedMs) + " up 2");
}

INSTANTIATE_TEST_SUITE_P(Durations, MacroSwipeTimeTest,
                         ::testing::Values(SwipeTimeCase{500, 200}, SwipeTimeCase{5, 20}, SwipeTimeCase{120, 120}));

// A duration of 0 is raised to 1 so that the lift falls on a later tick than the press. The wait
// step counts both of its times: 35 + 35 = 70 ms from its start.
TEST_F(MacroRunnerTest, TapOfDuration0HoldsFor1msAndAWaitStepAddsDurationAndWait) {
    install({make_macro("m", {kM}, {tap(1, 10, 10, 0), step(2, PcMacroStepKind::Wait, 35, 35), tap(3, 20, 20, 1)})});
    key(kM, true);
    run_ms(80);
    // down 0, up 1; the wait starts at 2 and ends at 72; the next tap starts at 73.
    EXPECT_EQ(log.take(), (Lines{"0 down 2 10 10", "1 up 2", "73 down 2 20 20", "74 up 2"}));
}

// A wheel step acts at once and only its wait counts, not its default duration of 1: the second
// turns at 17, waits 50 to 67, and the tap follows on the tick at 68.
TEST_F(MacroRunnerTest, KeyAndWheelSteps) {
    PcMacroStep k = step(1, PcMacroStepKind::Key, 15);
    k.keyCode = 158;
    PcMacroStep w0 = step(2, PcMacroStepKind::Wheel);
    w0.wheelAmount = -3;
    PcMacroStep w1 = step(3, PcMacroStepKind::Wheel, 1, 50);
    w1.wheelAmount = 2;
    install({make_macro("m", {kM}, {k, w0, w1, tap(4, 5, 5, 1)})});
    key(kM, true);
    run_ms(100);
    // The wheel step without wait is followed on the next tick; the one with 50 ms waits.
    EXPECT_EQ(log.take(),
              (Lines{"0 key 158 down", "15 key 158 up", "16 wheel -3", "17 wheel 2", "68 down 2 5 5", "69 up 2"}));
}

TEST_F(MacroRunnerTest, RepeatsRunAStepAgainWithANewOffsetInsideItsRadius) {
    PcMacroStep t = tap(1, 500000, 500000, 1);
    t.repeat = 3;
    t.randomRadius = 50000;
    install({make_macro("m", {kM}, {t})});
    // Each repeat draws two numbers, first the angle as a share of a full turn, then the distance.
    // The distance is the radius times the square root of the draw: 0.25 gives half of 50000, and
    // a quarter turn puts it on y, hence 525000. The first draw lies just under 1, so 550000 also
    // needs rounding, not cutting.
    random.values = {0.0, 1.0 - 1e-12, 0.25, 0.25, 0.5, 0.0};
    key(kM, true);
    run_ms(20);
    EXPECT_EQ(log.of_kind("down"),
              (Lines{"0 down 2 550000 500000", "2 down 2 500000 525000", "4 down 2 500000 500000"}));
}

// With the radius limited to 120000 and angle 0, the start x goes from 300000 to 420000 and the
// end x from 600000 to 720000. One offset serves both points, so the swipe keeps its length and
// direction.
TEST_F(MacroRunnerTest, RandomRadiusAbove120000ActsAs120000AndMovesBothSwipePointsAlike) {
    PcMacroStep s = swipe(1, 300000, 300000, 600000, 400000, 20);
    s.randomRadius = 200000;
    install({make_macro("m", {kM}, {s})});
    random.values = {0.0, 1.0 - 1e-12};  // angle 0, full distance
    key(kM, true);
    run_ms(30);
    const Lines l = log.take();
    ASSERT_GE(l.size(), 2u);
    EXPECT_EQ(l.front(), "0 down 2 420000 300000");
    // The last line is the lift, so the end point is in the line before it.
    EXPECT_EQ(l[l.size() - 2], "20 move 2 720000 400000");
}

TEST_F(MacroRunnerTest, RandomOffsetsStayInsideTheRadius) {
    PcMacroStep t = tap(1, 500000, 500000, 1);
    t.repeat = 32;
    t.randomRadius = 80000;
    install({make_macro("m", {kM}, {t})});
    // A fixed seed keeps the run repeatable; 32 repeats with two draws each use up the 64 values.
    std::mt19937 gen(9);
    std::uniform_real_distribution<double> uni(0.0, 1.0);
    for (int i = 0; i < 64; ++i) random.values.push_back(uni(gen));
    key(kM, true);
    run_ms(100);
    const Lines downs = log.of_kind("down");
    ASSERT_EQ(downs.size(), 32u);
    for (const std::string& d : downs) {
        long ms = 0;
        int s = 0, x = 0, y = 0;
        ASSERT_EQ(std::sscanf(d.c_str(), "%ld down %d %d %d", &ms, &s, &x, &y), 4);
        // One unit of tolerance, since the logged coordinates are rounded to whole numbers.
        EXPECT_LE(std::hypot(x - 500000.0, y - 500000.0), 80000.0 + 1.0);
    }
}

// The release has to lift the touch inside the key message itself: no tick runs between it and the
// checks, and the last line carries the clock's 120.
TEST_F(MacroRunnerTest, HoldMacroLoopsWhileHeldAndItsReleaseLiftsATapAtOnce) {
    install({make_macro("h", {kM}, {tap(1, 1000, 1000, 5), tap(2, 2000, 2000, 100)}, 1)});
    key(kM, true);
    run_ms(120);  // first pass: taps at 0..5 and 6..106; second pass at 107..112 and from 113
    EXPECT_EQ(log.of_kind("down").size(), 4u);
    key(kM, false);  // during the second pass's long tap
    EXPECT_TRUE(runner.running().empty());
    EXPECT_TRUE(log.downSlots.empty());
    EXPECT_EQ(log.lines.back(), "120 up 2");
}

// The chain goes 1, 3, 2 and ends where 2 points back to 1. The next pass, at 6 ms, comes from the
// held key; if the chain itself went round, a one-shot macro would never end.
TEST_F(MacroRunnerTest, ChainedStepsFormingACycleRunOncePerPass) {
    PcMacroStep a = tap(1, 1, 1, 1), b = tap(2, 2, 2, 1), c = tap(3, 3, 3, 1);
    a.nextId = 3;
    c.nextId = 2;
    b.nextId = 1;  // back to the start: the chain ends there
    install({make_macro("h", {kM}, {a, b, c}, 1)});
    key(kM, true);
    run_ms(12);
    EXPECT_EQ(log.of_kind("down"),
              (Lines{"0 down 2 1 1", "2 down 2 3 3", "4 down 2 2 2", "6 down 2 1 1", "8 down 2 3 3", "10 down 2 2 2"}));
}

// One macro for the run-order function, called directly without a runner. A nextId of 0 means no
// explicit successor.
struct RunOrderCase {
    std::string what;
    int firstStepId;
    std::vector<std::array<int, 3>> steps;  // id, order, nextId
    std::vector<int> expectedIds;
};

class MacroRunOrderTest : public ::testing::TestWithParam<RunOrderCase> {};

TEST_P(MacroRunOrderTest, FollowsTheChainOrTheSortedOrder) {
    PcMacro m;
    m.firstStepId = GetParam().firstStepId;
    for (const auto& [id, order, next] : GetParam().steps) {
        PcMacroStep s;
        s.id = id;
        s.order = order;
        s.nextId = next;
        m.steps.push_back(s);
    }
    std::vector<int> ids;
    for (const PcMacroStep& s : macro_run_order(m)) ids.push_back(s.id);
    EXPECT_EQ(ids, GetParam().expectedIds) << GetParam().what;
}

// With ids 5, 6, 7 and orders 3, 1, 2, sorting gives 6, 7, 5. Starting at 6, an explicit next of 5
// skips 7, and 5 then ends the run because no step sorts after it. An unknown next id ends the
// chain, while an unknown first id falls back to the sorted list.
INSTANTIATE_TEST_SUITE_P(
    Chains, MacroRunOrderTest,
    ::testing::Values(RunOrderCase{"no first id: sorted", 0, {{5, 3, 0}, {6, 1, 0}, {7, 2, 0}}, {6, 7, 5}},
                      RunOrderCase{"explicit chain", 6, {{5, 3, 0}, {6, 1, 5}, {7, 2, 0}}, {6, 5}},
                      RunOrderCase{"next id 0 falls through to the sorted successor",
                                   6,
                                   {{5, 3, 0}, {6, 1, 0}, {7, 2, 0}},
                                   {6, 7, 5}},
                      RunOrderCase{"missing id ends the chain", 6, {{5, 3, 0}, {6, 1, 42}, {7, 2, 0}}, {6}},
                      RunOrderCase{"loop ends the chain", 6, {{5, 3, 6}, {6, 1, 5}, {7, 2, 0}}, {6, 5}},
                      RunOrderCase{"unknown first id falls back to sorted", 9, {{5, 2, 0}, {6, 1, 0}}, {6, 5}}));

// Codes 300 and -4 and a wheel direction cannot be held down, so they count as no code. A macro
// left with none must not read as one whose codes are all held. The third macro loses only its bad
// key and still starts on the left button.
TEST_F(MacroRunnerTest, TriggerWithoutAUsableCodeNeverFires) {
    PcMacro noCodes = make_macro("a", {300, -4}, {tap(1, 1, 1, 1)});
    PcMacro wheelOnly = make_macro("b", {}, {tap(1, 1, 1, 1)});
    wheelOnly.mouseCode = PcMouseCode::WheelUp;
    PcMacro badKeyWithButton = make_macro("c", {300}, {tap(1, 7, 7, 1)});
    badKeyWithButton.mouseCode = PcMouseCode::Left;
    install({noCodes, wheelOnly, badKeyWithButton});
    run_ms(5);
    key('Z', true);
    run_ms(5);
    EXPECT_TRUE(log.lines.empty());
    runner.on_window_message(kWindow, pc_msg::kLButtonDown, 0, 0);
    run_ms(3);
    EXPECT_EQ(log.of_kind("down"), (Lines{"10 down 2 7 7"}));
}

// The return value says whether the runner took the message: X1 belongs to no macro here and is
// refused, X2 is taken.
TEST_F(MacroRunnerTest, MouseButtonAndModifierTriggers) {
    PcMacro x2 = make_macro("x", {}, {tap(1, 1, 1, 1)});
    x2.mouseCode = PcMouseCode::X2;
    PcMacro shifted = make_macro("s", {pc_vk::kShift, kN}, {tap(1, 2, 2, 1)});
    install({x2, shifted});
    EXPECT_FALSE(runner.on_window_message(kWindow, pc_msg::kXButtonDown, pc_test::xbutton_wparam(1), 0));
    EXPECT_TRUE(runner.on_window_message(kWindow, pc_msg::kXButtonDown, pc_test::xbutton_wparam(2), 0));
    // The message carries the generic Shift code with right Shift's scan code, and must still
    // satisfy a trigger that names Shift without a side.
    key(pc_vk::kShift, true, key_lparam(0x36));  // right Shift stands for the generic one
    EXPECT_TRUE(key(kN, true));
    run_ms(2);
    EXPECT_EQ(log.of_kind("down").size(), 2u);
    EXPECT_FALSE(runner.on_window_message(kWindow, pc_msg::kMouseMove, 0, 0));
}

TEST_F(MacroRunnerTest, DisabledMacrosAndMacrosWithoutStepsNeverRun) {
    PcMacro off = make_macro("off", {kM}, {tap(1, 1, 1, 1)});
    off.enabled = false;
    install({off, make_macro("empty", {kM}, {})});
    key(kM, true);
    run_ms(5);
    EXPECT_TRUE(log.lines.empty());
    // Enabled out of all: the macro without steps still counts as enabled, though it cannot run.
    EXPECT_EQ(runner.status_text(), u"普通宏=1/2");
}

// An empty list has a text of its own, and the running count is added only while something runs.
// It rises with the key message, before any tick.
TEST_F(MacroRunnerTest, StatusTextCountsEnabledAndRunning) {
    EXPECT_EQ(runner.status_text(), u"普通宏=未创建");
    install({make_macro("m", {kM}, {tap(1, 1, 1, 100)}), make_macro("n", {kN}, {tap(1, 1, 1, 100)})});
    key(kM, true);
    key(kN, true);
    EXPECT_EQ(runner.status_text(), u"普通宏=2/2 运行中=2");
}

// The runner keeps track of held keys even with no macros installed, so a list that arrives later
// can start from a key pressed earlier, without a new press or a tick.
TEST_F(MacroRunnerTest, SetMacrosTakesTheListAndStartsATriggerAlreadyHeld) {
    key(kM, true);
    std::vector<PcMacro> list{make_macro("m", {kM}, {tap(1, 1, 1, 1)})};
    runner.set_macros(std::move(list));
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(runner.running().size(), 1u);
}

// The replacement of the list must lift the touch itself. The old macro is gone afterwards, so the
// release of M would find nothing to stop and the slot would stay pressed.
TEST_F(MacroRunnerTest, NewListWithoutTheRunningHoldMacroStopsIt) {
    install({make_macro("h", {kM}, {tap(1, 1, 1, 500)}, 1)});
    key(kM, true);
    run_ms(3);
    ASSERT_EQ(log.downSlots.size(), 1u);
    install({make_macro("other", {kN}, {tap(1, 1, 1, 1)})});  // a slot load without "h"
    EXPECT_TRUE(runner.running().empty());
    EXPECT_TRUE(log.downSlots.empty());
}

// The runner must carry the running macro over to its match in the new list; otherwise an edit
// during play would cut the touch or leave it without a key that ends it.
TEST_F(MacroRunnerTest, NewListKeepingTheHoldMacroWithItsTriggerHeldKeepsItRunning) {
    install({make_macro("h", {kM}, {tap(1, 1, 1, 500)}, 1)});
    key(kM, true);
    run_ms(3);
    install({make_macro("h", {kM}, {tap(1, 1, 1, 500)}, 1)});
    EXPECT_EQ(runner.running().size(), 1u);
    key(kM, false);  // the release still reaches it
    EXPECT_TRUE(runner.running().empty());
    EXPECT_TRUE(log.downSlots.empty());
}

// An old file may hold two macros of one name: each keeps its own steps and trigger.
TEST_F(MacroRunnerTest, MacrosThatShareANameRunEachAsItsOwn) {
    // The first macro is triggered by 0x4D, which is M, the second by 0x4E, which is N. Their
    // steps start at different x values, which the checks below use to tell them apart.
    const std::vector<PcMacro> read = read_macro_section_text(
        "# ZDMACRO1\n"
        "macro twin 1 0 0 1 2 0 0 30000 0 77 004D\n"
        "macrostep twin 1 1 0 2 100000 100000 0 0 400 0 1 0 0 0 0\n"
        "macro twin 1 0 1 2 3 0 0 30000 0 78 004E\n"
        "macrostep twin 2 1 0 2 700000 700000 0 0 30 0 1 0 0 0 0\n");
    ASSERT_EQ(read.size(), 2u);
    install(read);

    EXPECT_TRUE(key(kN, true));  // the hold twin on N
    run_ms(5);
    EXPECT_TRUE(key(kM, true)) << "the one-shot twin on M starts although a macro of its name runs";
    run_ms(5);
    ASSERT_EQ(runner.running().size(), 2u);
    EXPECT_EQ(log.of_kind("down").size(), 2u);
    // The running entries stand in the order they were started, so the N macro comes first
    // although it is second in the list.
    EXPECT_EQ(runner.running()[0].from.x, 700000) << "each plays its own steps";
    EXPECT_EQ(runner.running()[1].from.x, 100000);

    // Releasing N stops the hold twin only; the one-shot twin still holds its tap.
    EXPECT_TRUE(key(kN, false));
    ASSERT_EQ(runner.running().size(), 1u);
    // macro is the index in the installed list, which stays unique where the name does not. After
    // the release, entry 0 is the M macro.
    EXPECT_EQ(runner.running()[0].macro, 0u);
    EXPECT_EQ(log.downSlots.size(), 1u);

    // Pressing M again while its macro runs does nothing; the hold twin starts again on N.
    key(kM, false);
    key(kM, true);
    key(kN, true);
    // Two, not three: M's 400 ms tap still runs and ignores the new press, while N's macro had
    // stopped and starts afresh.
    ASSERT_EQ(runner.running().size(), 2u);
    EXPECT_EQ(runner.running()[1].macro, 1u);
}

// Name, mode, slot and step id are the same in both macros, so a release or a new list that went
// by these would reach the wrong one. The x of the running step shows which is left.
TEST_F(MacroRunnerTest, TwoHoldMacrosOfOneNameStopEachOnItsOwnRelease) {
    install({make_macro("h", {kM}, {tap(1, 100000, 1, 500)}, 1), make_macro("h", {kN}, {tap(1, 600000, 1, 500)}, 1)});
    key(kM, true);
    key(kN, true);
    run_ms(3);
    ASSERT_EQ(runner.running().size(), 2u);
    key(kM, false);
    ASSERT_EQ(runner.running().size(), 1u);
    EXPECT_EQ(runner.running()[0].from.x, 600000);
    // A new copy of the list (an editor change) keeps the held one running, released on its key.
    install({make_macro("h", {kM}, {tap(1, 100000, 1, 500)}, 1), make_macro("h", {kN}, {tap(1, 600000, 1, 500)}, 1)});
    EXPECT_EQ(runner.running().size(), 1u);
    key(kN, false);
    EXPECT_TRUE(runner.running().empty());
    EXPECT_TRUE(log.downSlots.empty());
}

// Focus loss, cancel mode and stop_all (also the step after a daemon reconnect) release every
// touch and key; a trigger still held needs a new press.
class MacroStopTest : public MacroRunnerTest, public ::testing::WithParamInterface<std::uint32_t> {};

// The parameter is the window message that causes the stop, or 0 for a direct call of stop_all().
TEST_P(MacroStopTest, ReleasesTouchesAndKeysAndForgetsTheTrigger) {
    PcMacroStep k = step(1, PcMacroStepKind::Key, 500);
    k.keyCode = 30;
    install({make_macro("k", {kM}, {k}), make_macro("t", {kN}, {tap(1, 1, 1, 500)})});
    key(kM, true);
    key(kN, true);
    run_ms(3);
    if (GetParam() == 0) {
        runner.stop_all();
    } else {
        // The stop happens although the message is reported as not taken, so other handlers can
        // still act on the focus loss.
        EXPECT_FALSE(runner.on_window_message(kWindow, GetParam(), 0, 0));
    }
    EXPECT_TRUE(runner.running().empty());
    EXPECT_TRUE(log.downSlots.empty());
    EXPECT_EQ(log.of_kind("key").back(), "3 key 30 up");
    // Both triggers are still down for the runner, which never got a release. Ten more ticks must
    // log nothing, or the macros would restart by themselves.
    const std::size_t before = log.lines.size();
    run_ms(10);
    EXPECT_EQ(log.lines.size(), before);
}

// The trigger key is still held after the stop: Windows goes on repeating it, and the repeats
// (previous-state bit set) run nothing until the key is let go and pressed again.
TEST_P(MacroStopTest, AutoRepeatsOfATriggerStillHeldRunNothingUntilItIsPressedAgain) {
    install({make_macro("t", {kN}, {tap(1, 1, 1, 300)})});
    key(kN, true);
    run_ms(10);
    if (GetParam() == 0) {
        runner.stop_all();
    } else {
        runner.on_window_message(kWindow, GetParam(), 0, 0);
    }
    const std::size_t before = log.lines.size();
    for (int i = 0; i < 5; ++i) {
        // The third argument sets the previous-state bit, which Windows sets on repeats. Each one
        // must be refused as well as ignored; the 30 ms after it would show a late start.
        EXPECT_FALSE(key(kN, true, key_lparam(0x31, false, true)));
        run_ms(30);
    }
    EXPECT_TRUE(runner.running().empty());
    EXPECT_EQ(log.lines.size(), before) << "ran again: " << log.lines.back();
    // Release and press make a new edge. Together with the press before the stop this gives the
    // two downs checked below.
    key(kN, false);
    key(kN, true);
    run_ms(2);
    EXPECT_EQ(log.of_kind("down").size(), 2u) << "a new press runs it";
}

INSTANTIATE_TEST_SUITE_P(Ways, MacroStopTest, ::testing::Values(pc_msg::kKillFocus, pc_msg::kCancelMode, 0u));

// The first press is refused at 0, yet its step still lasts 10 ms and the second starts at 11.
// Presses succeed again from 5 ms on, but the failed one is not tried again, and no lift is logged
// at 10 because nothing was pressed.
TEST_F(MacroRunnerTest, FailedPressStillTakesTheStepTimeAndLiftsNothing) {
    install({make_macro("m", {kM}, {tap(1, 1, 1, 10), tap(2, 2, 2, 1)})});
    downOk = false;
    key(kM, true);
    run_ms(5);
    downOk = true;
    run_ms(10);
    EXPECT_EQ(log.take(), (Lines{"11 down 2 2 2", "12 up 2"}));
}

// A slot outside the table is not replaced by a free one, unlike a busy slot: the macro logs no
// touch.
TEST_F(MacroRunnerTest, SlotOutsideTheTableIsNeverPressed) {
    PcMacro m = make_macro("m", {kM}, {tap(1, 1, 1, 1)});
    m.slot = 99;
    install({m});
    key(kM, true);
    run_ms(5);
    EXPECT_TRUE(log.lines.empty());
}

}  // namespace

// The key mapper and the macro runner share the main window's table of busy slots, as in the
// program: a macro never presses a slot a binding holds, so the binding's release lifts only its
// own touch.
TEST(MacroSlots, AMacroLeavesTheSlotAKeyBindingHoldsAndTakesAFreeOne) {
    FakeClock clock;
    CallLog log;
    log.clock = &clock;
    pc_test::ScriptedReal random;
    // The log's set of pressed slots serves as the shared table: each successful press or lift by
    // either side is seen at once by the other.
    const auto busy = [&](int slot) { return log.downSlots.count(slot) != 0; };
    // Mapper and runner read the same clock, one in nanoseconds and the other in milliseconds, so
    // their times in the log can be compared.
    PcKeyMapper mapper([&] { return clock.now_ns(); }, [&] { return random.next(); }, PcWindowServices{});
    PcKeyMapperCallbacks mc;
    mc.touchDown = [&](int s, int x, int y) { return log.touch_down(s, x, y); };
    mc.touchUp = [&](int s) { return log.touch_up(s); };
    mc.slotBusy = busy;
    mapper.set_callbacks(mc);
    PcMacroRunner runner([&] { return clock.now_ms(); }, [&] { return random.next(); });
    PcMacroCallbacks rc;
    rc.touchDown = [&](int s, int x, int y) { return log.touch_down(s, x, y); };
    rc.touchUp = [&](int s) { return log.touch_up(s); };
    rc.slotBusy = busy;
    runner.set_callbacks(rc);

    PcKeyBinding hold;
    hold.triggerKind = PcTriggerKind::Keyboard;
    hold.primaryCode = 'A';
    hold.action = PcBindingAction::Hold;
    hold.holdEffect = 2;  // no wandering: the log keeps to downs and ups
    hold.x = hold.y = 500000;
    PcMappingProfile p;
    p.bindings = {hold};
    mapper.set_profile(p);
    mapper.set_enabled(true);
    PcMacro m = make_macro("m", {kM}, {tap(1, 100000, 100000, 30)});
    // The same slot the binding's touch gets, which forces the clash this test is about.
    m.slot = 3;
    runner.set_macros({m});

    const auto key = [&](int vk, bool down) {
        const PcLParam lp = key_lparam(0x1E, false, false, !down);
        const std::uint32_t msg = down ? pc_msg::kKeyDown : pc_msg::kKeyUp;
        // Both receive every message, the mapper first, and neither answer keeps the other from
        // seeing it.
        mapper.on_window_message(kWindow, msg, static_cast<PcWParam>(vk), lp);
        runner.on_window_message(kWindow, msg, static_cast<PcWParam>(vk), lp);
    };
    const auto run_ms = [&](int ms) {
        for (int i = 0; i < ms; ++i) {
            // The mapper ticks first, so a slot it takes in this millisecond is already busy when
            // the runner picks one.
            mapper.tick();
            runner.tick();
            clock.advance_ms(1);
        }
    };
    key('A', true);
    run_ms(5);  // the hold's press is due after 3 ms: slot 3
    key(kM, true);
    run_ms(10);
    key('A', false);
    run_ms(30);
    key(kM, false);
    key(kM, true);  // slot 3 is free again
    run_ms(40);
    // M at 5 finds slot 3 taken and uses 15. A's release at 15 lifts slot 3 only, and the macro's
    // touch stays until 35. The second run, at 45, gets its own slot 3 back and lifts it after 30
    // ms at 75.
    EXPECT_EQ(log.take(), (Lines{"3 down 3 500000 500000", "5 down 15 100000 100000", "15 up 3", "35 up 15",
                                 "45 down 3 100000 100000", "75 up 3"}));
}

TEST_F(MacroRunnerTest, WithEverySlotHeldTheStepRunsWithoutATouch) {
    // Replaces the fixture's callbacks as a whole. The ones left unset here are for moves, keys
    // and wheel, which two plain taps do not use.
    PcMacroCallbacks cb;
    cb.touchDown = [this](int s, int x, int y) { return log.touch_down(s, x, y); };
    cb.touchUp = [this](int s) { return log.touch_up(s); };
    cb.slotBusy = [](int) { return true; };
    runner.set_callbacks(cb);
    install({make_macro("m", {kM}, {tap(1, 100000, 200000, 10), tap(2, 100000, 200000, 10)})});
    key(kM, true);
    // Without a touch the taps still span 0 to 10 and 11 to 21, so 25 ms is enough for the macro
    // to end by itself.
    run_ms(25);
    EXPECT_TRUE(log.lines.empty());
    EXPECT_TRUE(runner.running().empty()) << "the steps still take their time and end";
}
