/*
 * Runs a PcCompassController against a fake clock, key state, window and random source, and checks
 * the touch events that a recorder collects from its callbacks. A test sets the held keys,
 * advances the clock one tick at a time and then reads the events in order. The controller reads
 * the fixture's profile by reference, so a test changes the compass simply by editing it. Mode 1
 * places the touch on a rim around the centre and lifts at once; mode 2 steers it there with
 * random steps and glides back before lifting. Both modes must pair each press with a lift.
 */
#include "mapping/look/compass_controller.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "app/shared/win_messages.h"
#include "look_test_support.h"

using namespace looktest;
using ::testing::ElementsAre;

namespace {

constexpr int kW = 0x57, kA = 0x41, kS = 0x53, kD = 0x44, kQ = 0x51;

// The radii stay at the defaults of PcCompass. The modifier group holds the generic Shift, so the
// cases below can press either side's code.
PcCompass make_compass(int mode) {
    PcCompass c;
    c.name = "stick";
    c.centreX = 500000;
    c.centreY = 500000;
    c.mode = mode;
    c.slot = 1;
    c.groups[PcCompass::Up].keys = {kW};
    c.groups[PcCompass::Left].keys = {kA};
    c.groups[PcCompass::Down].keys = {kS};
    c.groups[PcCompass::Right].keys = {kD};
    c.groups[PcCompass::Modifier].keys = {vk::kShift};
    return c;
}

class CompassTest : public ::testing::Test {
protected:
    // The recorder gets the clock first so that its events carry times, which the shake tests
    // measure. The square screen keeps the expected positions simple: 200 pixels are 200000
    // millionths on either axis.
    CompassTest() {
        rec.clock = &clock;
        profile.compasses.push_back(make_compass(1));
        wire(rec);
        // 1000 x 1000 phone pixels: one pixel is 1000 millionths on both axes.
        compass.set_screen_size(1000, 1000);
    }

    PcLookServices services() {
        PcLookServices s;
        s.nowNs = [this] { return clock.ns; };
        // The override is looked up at each call, so a test can set a seeded generator after the
        // controller has been built; while it is empty, the fake source answers.
        s.random01 = [this] { return random ? random() : rnd(); };
        s.window = &window;
        s.keyState = &keys;
        s.hasFocus = [this] { return focused; };
        return s;
    }

    void wire(Recorder& r) {
        compass.set_callbacks({[&r](int s, int x, int y) { return r.down(s, x, y); },
                               [&r](int s, int x, int y) { return r.move(s, x, y); }, [&r](int s) { return r.up(s); }});
        // Returns the fixture's own profile, not a copy: clearing its compasses in a test is what
        // the controller sees on its next message or tick.
        compass.set_profile_source([this]() -> const PcMappingProfile& { return profile; });
    }

    PcCompass& c() { return profile.compasses.front(); }
    // Replaces the whole set of held keys, so hold({}) releases everything.
    void hold(std::initializer_list<int> codes) {
        keys.down.fill(false);
        for (int k : codes) keys.down[static_cast<std::size_t>(k)] = true;
    }
    // The clock moves before the tick, so the first tick after a key change runs 1 ms later than
    // the time read just before it. The glide timings below allow for this.
    void tick_ms(double ms = 1.0) {
        clock.advance_ms(ms);
        compass.tick();
    }
    // Dividing by 1000 gives pixels only on the 1000 x 1000 screen: y = 300000 is 200000
    // millionths from the centre, or 200 pixels. Tests with other sizes convert each axis
    // themselves.
    double pixel_distance(const TouchEvent& e) {
        return std::hypot((e.x - c().centreX) / 1000.0, (e.y - c().centreY) / 1000.0);
    }

    FakeClock clock;
    FakeRandom rnd;
    std::function<double()> random;
    FakeWindow window;
    FakeKeys keys;
    bool focused = true;
    Recorder rec;
    PcMappingProfile profile;
    // Declared last, so the fakes whose addresses services() hands over are built before the
    // controller and destroyed after it.
    PcCompassController compass{services()};
};

// ---- fixed mode -----------------------------------------------------------------------------

struct FixedCase {
    const char* name;
    std::vector<int> keys;
    bool reverse;
    // Where the second event must be, in millionths. For a diagonal, each axis gets the radius
    // times cos 45 degrees: 200000 x 0.7071 = 141421, so upRight is 500000 + 141421 and 500000 -
    // 141421.
    int x, y;
};

class CompassFixedDirections : public CompassTest, public ::testing::WithParamInterface<FixedCase> {};

// Reaching the rim takes two ticks: a press near the centre, at most 51 pixels out, then one move
// to the exact target. The third tick shows that a touch already in place sends no repeat.
TEST_P(CompassFixedDirections, PutTheTouchOnTheRimOfTheChosenRadius) {
    c().reverse = GetParam().reverse;
    keys.down.fill(false);
    for (int k : GetParam().keys) keys.down[static_cast<std::size_t>(k)] = true;
    tick_ms();
    ASSERT_EQ(rec.events.size(), 1u);
    EXPECT_EQ(rec.events[0].kind, TouchEvent::Down);
    EXPECT_LE(pixel_distance(rec.events[0]), 0.25 * 200 + 1);  // pressed near the centre first
    tick_ms();
    ASSERT_EQ(rec.events.size(), 2u);
    EXPECT_EQ(rec.events[1].kind, TouchEvent::Move);
    EXPECT_EQ(rec.events[1].x, GetParam().x);
    EXPECT_EQ(rec.events[1].y, GetParam().y);
    tick_ms();
    EXPECT_EQ(rec.events.size(), 2u);  // already there: nothing more is sent
}

// Inner radius 100000 is 200 pixels, outer 230000 is 460 pixels.
INSTANTIATE_TEST_SUITE_P(
    Keys, CompassFixedDirections,
    ::testing::Values(FixedCase{"up", {kW}, false, 500000, 300000}, FixedCase{"left", {kA}, false, 300000, 500000},
                      FixedCase{"down", {kS}, false, 500000, 700000}, FixedCase{"right", {kD}, false, 700000, 500000},
                      FixedCase{"upRight", {kW, kD}, false, 641421, 358579},
                      FixedCase{"downLeft", {kS, kA}, false, 358579, 641421},
                      FixedCase{"upWithModifier", {kW, vk::kShift}, false, 500000, 40000},
                      FixedCase{"leftSideShift", {kA, vk::kRShift}, false, 40000, 500000},
                      FixedCase{"reverseUsesOuterWithoutModifier", {kW}, true, 500000, 40000},
                      FixedCase{"reverseUsesInnerWithModifier", {kW, vk::kLShift}, true, 500000, 300000},
                      FixedCase{"upAndDownSitOnTheCentre", {kW, kS}, false, 500000, 500000}),
    [](const auto& tc) { return std::string(tc.param.name); });

// The diagonal point gives only the direction; the distance still comes from the radius. The
// offset (100000, -200000) is 223607 long and is scaled to 200000, which puts the touch near
// (589443, 321115).
TEST_F(CompassTest, FixedDiagonalPointOverridesTheFortyFiveDegreeDirection) {
    c().diagonalPoints[PcCompass::UpRight] = {600000, 300000};
    hold({kW, kD});
    tick_ms();
    tick_ms();
    ASSERT_EQ(rec.events.size(), 2u);
    const TouchEvent& e = rec.events[1];
    // On the line from the centre towards (600000, 300000), on the 200-pixel rim.
    const double dx = e.x - 500000.0, dy = e.y - 500000.0;
    // The cross product of the touch's offset and the configured one is zero when they are
    // parallel. Divided by the length 223607, the tolerance of 400000 allows less than 2
    // millionths off the line.
    EXPECT_NEAR(dx * -200000.0 - dy * 100000.0, 0.0, 2.0 * 200000.0);
    EXPECT_NEAR(std::hypot(dx, dy), 200000.0, 2.0);
    // A point on the opposite side of the centre would pass the two checks above, so the signs are
    // checked too.
    EXPECT_GT(dx, 0);
    EXPECT_LT(dy, 0);
}

// Unlike shake mode, there is no glide: the first tick without keys sends the lift, for the slot
// the compass was given.
TEST_F(CompassTest, FixedModeLiftsAtOnceWhenTheKeysAreReleased) {
    hold({kD});
    tick_ms();
    tick_ms();
    hold({});
    tick_ms();
    ASSERT_EQ(rec.events.size(), 3u);
    EXPECT_EQ(rec.events[2].kind, TouchEvent::Up);
    EXPECT_EQ(rec.events[2].slot, 1);
    EXPECT_EQ(rec.held_count(), 0);
}

struct RadiusCase {
    int width, height;
    int innerRadius;
    // Expected distance from the centre in phone pixels. Radii of 5000 and 8000 would give 10 and
    // 16 pixels and are raised to 20.
    double pixels;
};

class CompassPixelRadius : public CompassTest, public ::testing::WithParamInterface<RadiusCase> {};

TEST_P(CompassPixelRadius, IsTheSameNumberOfPixelsInEveryViewSize) {
    compass.set_screen_size(GetParam().width, GetParam().height);
    c().innerRadius = GetParam().innerRadius;
    hold({kD});
    tick_ms();
    tick_ms();
    ASSERT_EQ(rec.events.size(), 2u);
    const TouchEvent& e = rec.events[1];
    // Each axis is scaled by its own screen size. At 1920 pixels wide, 200 pixels are about 104167
    // millionths, while at 500 wide they are 400000.
    const double px = (e.x - 500000.0) * GetParam().width / 1e6;
    const double py = (e.y - 500000.0) * GetParam().height / 1e6;
    EXPECT_NEAR(std::hypot(px, py), GetParam().pixels, 0.01 * GetParam().width + 0.5);
}

INSTANTIATE_TEST_SUITE_P(Sizes, CompassPixelRadius,
                         ::testing::Values(RadiusCase{1000, 1000, 100000, 200}, RadiusCase{1920, 1080, 100000, 200},
                                           RadiusCase{500, 2000, 100000, 200}, RadiusCase{1000, 1000, 5000, 20},
                                           RadiusCase{1000, 1000, 8000, 20}));

// The radius is divided by 500, rounded down and kept between 20 and 500 pixels: 12345 / 500 =
// 24.69 gives 24, 250000 just reaches the cap, and 900000 would be 1800.
TEST(CompassPixelRadiusRule, RaisesSmallRadiiToTwentyPixelsAndCapsLargeOnes) {
    EXPECT_EQ(compass_pixel_radius(100000), 200);
    EXPECT_EQ(compass_pixel_radius(5000), 20);
    EXPECT_EQ(compass_pixel_radius(250000), 500);
    EXPECT_EQ(compass_pixel_radius(900000), 500);
    EXPECT_EQ(compass_pixel_radius(12345), 24);
}

// A size of 1 x 1 counts as not set, so the 800-pixel client width is used: 200 pixels become
// 250000 millionths and the touch lands at x = 750000.
TEST_F(CompassTest, WithoutScreenSizeTheWindowClientSizeThenFullHdIsUsed) {
    compass.set_screen_size(1, 1);  // not set
    window.width = 800;
    window.height = 400;
    compass.on_window_message(window.handle, winmsg::kSetFocus, 0, 0);
    hold({kD});
    tick_ms();
    tick_ms();
    EXPECT_EQ(rec.events[1].x, 500000 + 200 * 1000000 / 800);
}

// ---- keys, focus, messages ------------------------------------------------------------------

TEST_F(CompassTest, KeysOfTheGroupsAreTakenOthersAreNot) {
    // The return value says whether the compass takes the message. The group's state follows the
    // messages themselves; no tick is needed between key down and key up.
    EXPECT_TRUE(compass.on_window_message(window.handle, winmsg::kKeyDown, kW, 0));
    EXPECT_TRUE(compass.group_held(PcCompass::Up));
    EXPECT_TRUE(compass.on_window_message(window.handle, winmsg::kKeyUp, kW, 0));
    EXPECT_FALSE(compass.group_held(PcCompass::Up));
    EXPECT_FALSE(compass.on_window_message(window.handle, winmsg::kKeyDown, kQ, 0));
    // A side code of the modifier family belongs to the generic Shift group.
    EXPECT_TRUE(compass.on_window_message(window.handle, winmsg::kSysKeyDown, vk::kRShift, 0));
    EXPECT_TRUE(compass.group_held(PcCompass::Modifier));
    // Without a compass the same W that was taken above is left for others.
    profile.compasses.clear();
    EXPECT_FALSE(compass.on_window_message(window.handle, winmsg::kKeyDown, kW, 0));
}

// Twenty ticks with W down must not even poll the keys, so typing into another window cannot move
// the stick. Once the focus is back, the next tick presses without a new key message.
TEST_F(CompassTest, KeyStateIsNotReadWhileTheMirrorWindowHasNoFocus) {
    focused = false;
    hold({kW});
    for (int i = 0; i < 20; ++i) tick_ms();
    EXPECT_EQ(keys.polls, 0);
    EXPECT_TRUE(rec.events.empty());
    focused = true;
    tick_ms();
    EXPECT_GT(keys.polls, 0);
    EXPECT_EQ(rec.count(TouchEvent::Down), 1u);
}

// The key is still down in the fake state, so the lift comes from the lost focus alone.
TEST_F(CompassTest, LosingTheFocusLiftsAHeldTouch) {
    hold({kW});
    tick_ms();
    focused = false;
    tick_ms();
    EXPECT_EQ(rec.held_count(), 0);
    EXPECT_EQ(rec.events.back().kind, TouchEvent::Up);
}

// One way of ending a held touch from outside. With atOnce the lift must come from inside the
// call; otherwise the next tick may send it.
struct LiftCase {
    const char* name;
    void (*leave)(PcCompassController&, PcMappingProfile&, FakeWindow&);
    bool atOnce;
};

class CompassNoStuckTouches : public CompassTest, public ::testing::WithParamInterface<std::tuple<int, LiftCase>> {};

// Forty ticks bring the touch down and under way in either mode before it is interrupted. Each of
// the four ways runs in both modes, eight cases in all.
TEST_P(CompassNoStuckTouches, EveryDownGetsItsUp) {
    c().mode = std::get<0>(GetParam());
    hold({kW, kD});
    for (int i = 0; i < 40; ++i) tick_ms();
    ASSERT_EQ(rec.held_count(), 1);
    std::get<1>(GetParam()).leave(compass, profile, window);
    // A removed compass is noticed by the next tick; the others lift at once.
    if (std::get<1>(GetParam()).atOnce) {
        EXPECT_EQ(rec.held_count(), 0);
    }
    // The keys are released first, or the tick could start a new press. The clock stands still for
    // this tick, so a removed compass has to be lifted without waiting for the shake glide.
    hold({});
    compass.tick();
    EXPECT_EQ(rec.held_count(), 0);
    EXPECT_FALSE(compass.touching());
}

const LiftCase kLifts[] = {
    {"reset", [](PcCompassController& c, PcMappingProfile&, FakeWindow&) { c.reset(); }, true},
    {"killfocus",
     [](PcCompassController& c, PcMappingProfile&, FakeWindow& w) {
         c.on_window_message(w.handle, winmsg::kKillFocus, 0, 0);
     },
     true},
    {"cancelmode",
     [](PcCompassController& c, PcMappingProfile&, FakeWindow& w) {
         c.on_window_message(w.handle, winmsg::kCancelMode, 0, 0);
     },
     true},
    {"compassRemoved", [](PcCompassController&, PcMappingProfile& p, FakeWindow&) { p.compasses.clear(); }, false},
};

INSTANTIATE_TEST_SUITE_P(All, CompassNoStuckTouches,
                         ::testing::Combine(::testing::Values(1, 2), ::testing::ValuesIn(kLifts)), [](const auto& tc) {
                             // Test names must be unique, so the mode is joined to the way of
                             // leaving, as in mode2_killfocus.
                             return "mode" + std::to_string(std::get<0>(tc.param)) + "_" + std::get<1>(tc.param).name;
                         });

// Changing the callbacks while a touch is held lifts it inside wire(), before any tick, and the
// lift goes to the new receiver. As W is still held, the next tick presses again there.
TEST_F(CompassTest, ReconnectReleasesThroughTheNewCallbacksAndPressesAgain) {
    c().mode = 2;
    hold({kW});
    for (int i = 0; i < 30; ++i) tick_ms();
    Recorder fresh;
    fresh.clock = &clock;
    wire(fresh);
    ASSERT_EQ(fresh.events.size(), 1u);
    EXPECT_EQ(fresh.events[0].kind, TouchEvent::Up);
    tick_ms();
    ASSERT_EQ(fresh.events.size(), 2u);
    EXPECT_EQ(fresh.events[1].kind, TouchEvent::Down);
}

// The three texts say ready, triggered and not created. The last one appears as soon as the
// compass is gone, without a tick.
TEST_F(CompassTest, StatusTextFollowsTheTouch) {
    EXPECT_EQ(compass.status_text(), u"轮盘=就绪");
    hold({kW});
    tick_ms();
    EXPECT_EQ(compass.status_text(), u"轮盘=触发");
    profile.compasses.clear();
    EXPECT_EQ(compass.status_text(), u"轮盘=未创建");
}

// The recorder also counts refused presses, hence two Downs for one touch. A refusal must leave
// the controller not touching, or it would go on to move a touch that does not exist.
TEST_F(CompassTest, AFailedDownIsTriedAgainOnTheNextTick) {
    rec.downResult = false;
    hold({kW});
    tick_ms();
    EXPECT_FALSE(compass.touching());
    rec.downResult = true;
    tick_ms();
    EXPECT_TRUE(compass.touching());
    EXPECT_EQ(rec.count(TouchEvent::Down), 2u);
}

// ---- shake mode -----------------------------------------------------------------------------

TEST_F(CompassTest, ShakePressStartsAlongTheHeldDirectionWithinTheWideSpread) {
    c().mode = 2;
    hold({kW});
    tick_ms();
    // Random 0.5: no angular offset, distance (0.5 x 0.2 + 0.11) x 200 pixels.
    ASSERT_EQ(rec.events.size(), 1u);
    // 0.5 x 0.2 + 0.11 is 0.21, and 0.21 x 200 gives 42 pixels, or 42000 millionths. Up is towards
    // smaller y, and with no angular offset x stays at the centre.
    EXPECT_EQ(rec.events[0].x, 500000);
    EXPECT_EQ(rec.events[0].y, 500000 - 42000);
}

// The path is random, so only its drift is checked: past half the radius on the held side, with
// limited sideways wander. Turning from right to left must keep the same touch, so there is one
// Down and no Up.
TEST_F(CompassTest, ShakeSteersTowardsTheHeldDirectionAndTurnsWithTheKeys) {
    c().mode = 2;
    std::mt19937 mt(7);
    random = [&mt] { return std::uniform_real_distribution<double>(0.0, 1.0)(mt); };
    hold({kD});
    for (int i = 0; i < 400; ++i) tick_ms();
    EXPECT_GT(compass.position().x, 500000 + 0.5 * 200000);
    EXPECT_NEAR(compass.position().y, 500000, 0.8 * 200000);
    hold({kA});
    for (int i = 0; i < 600; ++i) tick_ms();
    EXPECT_LT(compass.position().x, 500000 - 0.5 * 200000);
    EXPECT_EQ(rec.count(TouchEvent::Down), 1u);
    EXPECT_EQ(rec.count(TouchEvent::Up), 0u);
}

TEST_F(CompassTest, ShakeGlidesBackAndLiftsFortyFiveMillisecondsAfterTheLastKey) {
    c().mode = 2;
    hold({kW});
    for (int i = 0; i < 200; ++i) tick_ms();
    const double before = std::hypot(compass.position().x - 500000, compass.position().y - 500000);
    hold({});
    // Taken before the first tick without keys, which runs 1 ms later; the glide is measured from
    // that tick. A lift at released + 48 ms therefore counts as 47. The loop gives up after 200
    // ms, so a touch that never lifts fails the test instead of hanging it.
    const std::int64_t released = clock.ns;
    while (compass.touching() && clock.ns - released < 200'000'000) tick_ms();
    ASSERT_EQ(rec.events.back().kind, TouchEvent::Up);
    const double liftMs = (rec.events.back().ns - (released + 1'000'000)) / 1e6;
    EXPECT_GE(liftMs, 45);
    EXPECT_LE(liftMs, 50);
    // The moves while gliding went towards the centre.
    const TouchEvent& lastMove = rec.events[rec.events.size() - 2];
    EXPECT_LT(std::hypot(lastMove.x - 500000.0, lastMove.y - 500000.0), before);
}

// Twenty milliseconds without keys is well inside the 45 ms glide, so the touch must turn towards
// the new key rather than lift and press again.
TEST_F(CompassTest, ShakePressedAgainWithinTheGlideContinuesWithoutANewTouch) {
    c().mode = 2;
    hold({kW});
    for (int i = 0; i < 100; ++i) tick_ms();
    hold({});
    for (int i = 0; i < 20; ++i) tick_ms();
    hold({kA});
    for (int i = 0; i < 100; ++i) tick_ms();
    EXPECT_EQ(rec.count(TouchEvent::Down), 1u);
    EXPECT_EQ(rec.count(TouchEvent::Up), 0u);
}

// Long random runs: keys, the modifier, clicks and raw mouse motion chosen by a seeded generator.
struct ShakeRun {
    const char* name;
    unsigned seed;
    int speed;  // speedX and speedY
    int sectorSpeed;
    bool mouseSteady;
    bool useModifier;
    int width = 1000, height = 1000;  // phone pixels
};

class CompassShakeInvariants : public CompassTest, public ::testing::WithParamInterface<ShakeRun> {};

// Simulates 20 seconds in 1 ms ticks, alternating phases with and without keys, and checks each
// event in the tick that sent it.
TEST_P(CompassShakeInvariants, StayInsideTheRadiusSendAtMostEveryFiveMsAndLiftAfterTheGlide) {
    const ShakeRun run = GetParam();
    compass.set_screen_size(run.width, run.height);
    const auto pixels = [&](const TouchEvent& e) {
        return std::hypot((e.x - c().centreX) * run.width / 1e6, (e.y - c().centreY) * run.height / 1e6);
    };
    c().mode = 2;
    c().speedX = c().speedY = run.speed;
    c().sectorSpeed = run.sectorSpeed;
    c().mouseSteady = run.mouseSteady;
    c().diagonalPoints[PcCompass::DownLeft] = {380000, 560000};
    std::mt19937 mt(run.seed);
    std::uniform_real_distribution<double> u01(0.0, 1.0);
    random = [&] { return u01(mt); };
    // The script has its own generator, so the number of random values the controller draws cannot
    // change which keys are pressed or when.
    std::mt19937 script(run.seed * 31 + 1);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(script); };

    const int dirKeys[4] = {kW, kA, kS, kD};
    // Ending at the current time makes the first pass start a phase with keys.
    std::int64_t phaseEnd = clock.ns;
    bool pressed = false;
    std::int64_t releasedAt = -1;
    std::int64_t previousSend = 0;
    std::size_t seen = 0;
    int lifts = 0;
    double farthest = 0.0;
    for (int t = 0; t < 20000; ++t) {
        if (clock.ns >= phaseEnd) {
            pressed = !pressed;
            keys.down.fill(false);
            if (pressed) {
                const int n = pick(1, 2);
                // The two picks may be equal or opposite, so the run covers single keys, diagonals
                // and pairs that cancel out.
                for (int i = 0; i < n; ++i) keys.down[static_cast<std::size_t>(dirKeys[pick(0, 3)])] = true;
                if (run.useModifier && pick(0, 2) == 0) keys.down[vk::kLShift] = true;
                phaseEnd = clock.ns + pick(20, 500) * 1'000'000LL;
                releasedAt = -1;
            } else {
                // Gaps of 5 to 120 ms fall on both sides of the 45 ms glide: the short ones must
                // continue the touch, the long ones must end it.
                phaseEnd = clock.ns + pick(5, 120) * 1'000'000LL;
                releasedAt = clock.ns + 1'000'000;  // the next tick is the first without keys
            }
        }
        if (pick(0, 3) == 0) {
            const std::uint16_t flags = pick(0, 200) == 0 ? winmsg::kRawMouseLeftDown : 0;
            compass.on_window_message(window.handle, winmsg::kInput, 0,
                                      window.motion(pick(-40, 40), pick(-40, 40), flags));
        }
        tick_ms();
        const bool modifier = keys.down[vk::kLShift];
        // The rim follows the keys held in this very tick. When the modifier is let go, a touch
        // out at 460 pixels has to be within 200, plus 1 for rounding, by its next event.
        const double rim = modifier ? 460.0 : 200.0;
        for (; seen < rec.events.size(); ++seen) {
            const TouchEvent& e = rec.events[seen];
            if (e.kind == TouchEvent::Up) {
                ++lifts;
                ASSERT_FALSE(pressed) << "lifted while keys are held at t=" << t;
                ASSERT_GE(releasedAt, 0);
                const double afterMs = (e.ns - releasedAt) / 1e6;
                ASSERT_GE(afterMs, 45.0) << "t=" << t;
                ASSERT_LE(afterMs, 50.0) << "t=" << t;
                continue;
            }
            ASSERT_LE(pixels(e), rim + 1.0) << "t=" << t;
            farthest = std::max(farthest, pixels(e));
            // The 5 ms spacing is required of moves while keys are held. Presses and glide moves
            // are not tested for it, but they do set the time from which the next move is
            // measured.
            if (e.kind == TouchEvent::Move && pressed) {
                ASSERT_GE(e.ns - previousSend, 5'000'000) << "t=" << t;
            }
            previousSend = e.ns;
        }
        // A glide of 45 ms or more without keys always ends in a lift.
        if (!pressed && releasedAt >= 0 && clock.ns - releasedAt > 52'000'000) {
            ASSERT_FALSE(compass.touching()) << t;
        }
    }
    // These two checks keep the run from passing idly: without lifts or a touch that gets beyond
    // 160 pixels, the limits above would prove little.
    EXPECT_GT(lifts, 10);
    EXPECT_GT(farthest, 0.8 * 200.0) << "the touch never came near the rim";
    EXPECT_EQ(rec.count(TouchEvent::Down), rec.count(TouchEvent::Up) + (compass.touching() ? 1u : 0u));
}

// The last two runs use phones that are not square, where equal millionths are unequal pixels: at
// 2400 x 1080, 100000 is 240 pixels across but 108 down.
INSTANTIATE_TEST_SUITE_P(Runs, CompassShakeInvariants,
                         ::testing::Values(ShakeRun{"defaults", 1, 15, 2, false, false},
                                           ShakeRun{"fastWithModifier", 2, 30, 20, false, true},
                                           ShakeRun{"slowest", 3, 1, 2, false, true},
                                           ShakeRun{"mouseSteady", 4, 15, 5, true, true},
                                           ShakeRun{"landscapePhone", 5, 15, 2, false, true, 2400, 1080},
                                           ShakeRun{"portraitPhone", 6, 22, 8, false, true, 1080, 2400}),
                         [](const auto& tc) { return std::string(tc.param.name); });

}  // namespace
