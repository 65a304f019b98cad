#include "app/wheel_swipe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr std::int64_t kMs = 1'000'000;

// The phone as the swipe sees it: a content of phoneHeight pixels along the wheel's axis, the
// cursor's screen position times 1000 as its place on the content (x below 0 is off it).
class FakeHost : public WheelSwipeHost {
public:
    bool wheelSwitch = true;
    bool linkUp = true;
    bool mouseLook = false;
    bool failDown = false;
    int phoneHeight = 1000;
    int linkFailures = 0;
    int lastScreenX = 0;
    int lastScreenY = 0;
    std::vector<std::string> sent;

    bool wheel_switch_on() override { return wheelSwitch; }
    bool daemon_link_up() override { return linkUp; }
    bool mouse_look_engaged() override { return mouseLook; }
    bool map_screen_point(int screenX, int screenY, int& x, int& y) override {
        lastScreenX = screenX;
        lastScreenY = screenY;
        if (screenX < 0) return false;
        x = screenX * 1000;
        y = screenY * 1000;
        return true;
    }
    int pixels_to_content_ppm(int pixels) override {
        return static_cast<int>(std::lround(static_cast<double>(pixels) * 1'000'000 / phoneHeight));
    }
    bool send_touch_down(int slot, int x, int y) override {
        sent.push_back("down " + std::to_string(slot) + " " + std::to_string(x) + "," + std::to_string(y));
        return !failDown;
    }
    bool send_touch_move(int slot, int x, int y) override {
        sent.push_back("move " + std::to_string(slot) + " " + std::to_string(x) + "," + std::to_string(y));
        return true;
    }
    bool send_touch_up(int slot) override {
        sent.push_back("up " + std::to_string(slot));
        return true;
    }
    void link_failed() override { ++linkFailures; }
};

class NullSink : public TouchSink {
public:
    bool send_touch_down(int, int, int) override { return true; }
    bool send_touch_move(int, int, int) override { return true; }
    bool send_touch_up(int) override { return true; }
    void link_failed() override {}
};

std::uintptr_t wheel_wparam(int delta) { return static_cast<std::uintptr_t>(static_cast<std::uint16_t>(delta)) << 16; }
std::intptr_t screen_lparam(int x, int y) {
    return static_cast<std::intptr_t>((static_cast<std::uint32_t>(static_cast<std::uint16_t>(y)) << 16) |
                                      static_cast<std::uint16_t>(x));
}

class WheelSwipeTest : public ::testing::Test {
protected:
    FakeHost host;
    NullSink sink;
    TouchSlotTable slots{sink};
    std::int64_t now = 5'000 * kMs;
    WheelSwipe swipe{host, slots, [this] { return now; }};

    bool notch(int delta = 120, int x = 500, int y = 400) {
        return swipe.on_wheel(wheel_wparam(delta), screen_lparam(x, y));
    }

    // Runs the loop's tick every millisecond for ms milliseconds.
    void run_for(int ms) {
        for (int i = 0; i < ms; ++i) {
            now += kMs;
            swipe.tick();
        }
    }
    // Ticks until the finger rests on its target.
    void glide_to_target() {
        for (int i = 0; i < 1000 && swipe.state().targetY != swipe.state().currentY; ++i) {
            now += kMs;
            swipe.tick();
        }
    }
    std::vector<std::string> take_sent() {
        std::vector<std::string> s = host.sent;
        host.sent.clear();
        return s;
    }
};

TEST_F(WheelSwipeTest, OneNotchPutsAFingerUnderTheCursorGlidesAndLiftsAfterTheRest) {
    ASSERT_TRUE(notch(120, 500, 400));
    EXPECT_EQ(take_sent(), (std::vector<std::string>{"down 15 500000,400000"}));
    EXPECT_TRUE(slots.busy(15));

    const std::int64_t notchAt = now;
    std::vector<std::int64_t> moveTimes;
    std::vector<std::string> moves;
    for (int i = 0; i < 400 && swipe.state().swipeActive; ++i) {
        now += kMs;
        swipe.tick();
        for (const std::string& s : take_sent()) {
            if (s.rfind("move", 0) == 0) moveTimes.push_back(now);
            moves.push_back(s);
        }
    }
    std::vector<std::string> expected;
    for (int y = 415000; y <= 550000; y += 15000) expected.push_back("move 15 500000," + std::to_string(y));
    expected.push_back("up 15");
    EXPECT_EQ(moves, expected);
    for (std::size_t i = 1; i < moveTimes.size(); ++i) EXPECT_EQ(moveTimes[i] - moveTimes[i - 1], 10 * kMs);
    // Lifted on the first tick at least 300 ms after the notch.
    EXPECT_EQ(now - notchAt, 300 * kMs);
    EXPECT_FALSE(slots.busy(15));
    EXPECT_EQ(swipe.state().slot, -1);
}

TEST_F(WheelSwipeTest, TheLastShorterStepLandsExactlyOnTheTarget) {
    host.phoneHeight = 2340;  // 15 px = 6410 and 150 px = 64103 content millionths
    ASSERT_TRUE(notch(120, 500, 400));
    take_sent();
    glide_to_target();
    const std::vector<std::string> moves = take_sent();
    ASSERT_EQ(moves.size(), 11u);
    EXPECT_EQ(moves[9], "move 15 500000," + std::to_string(400000 + 10 * 6410));
    EXPECT_EQ(moves[10], "move 15 500000," + std::to_string(400000 + 64103));
}

struct DirectionCase {
    int delta;
    int expectedTarget;
};
class WheelSwipeDirection : public WheelSwipeTest, public ::testing::WithParamInterface<DirectionCase> {};

// Away from the user moves the finger down the screen; every message is one notch whatever its size.
TEST_P(WheelSwipeDirection, EachMessageIsOneNotchInTheDeltasDirection) {
    ASSERT_TRUE(notch(GetParam().delta, 500, 400));
    EXPECT_EQ(swipe.state().targetY, GetParam().expectedTarget);
    EXPECT_EQ(swipe.state().startY, 400000);
}
INSTANTIATE_TEST_SUITE_P(Deltas, WheelSwipeDirection,
                         ::testing::Values(DirectionCase{120, 550000}, DirectionCase{-120, 250000},
                                           DirectionCase{1, 550000}, DirectionCase{-1, 250000},
                                           DirectionCase{360, 550000}, DirectionCase{-32768, 250000}));

TEST_F(WheelSwipeTest, NotchesFasterThanTheGlideCountFromTheCurrentPosition) {
    ASSERT_TRUE(notch());
    run_for(25);  // three steps: 445000
    ASSERT_EQ(swipe.state().currentY, 445000);
    ASSERT_TRUE(notch());
    EXPECT_EQ(swipe.state().targetY, 445000 + 150000);
    ASSERT_TRUE(notch());  // no step in between: the same target again
    EXPECT_EQ(swipe.state().targetY, 445000 + 150000);
}

TEST_F(WheelSwipeTest, ANotchTheOtherWayWhileGlidingReversesFromTheCurrentPosition) {
    ASSERT_TRUE(notch(120));
    run_for(45);  // five steps down: 475000
    ASSERT_EQ(swipe.state().currentY, 475000);
    ASSERT_TRUE(notch(-120));
    EXPECT_EQ(swipe.state().targetY, 325000);
    take_sent();
    run_for(10);
    EXPECT_EQ(take_sent(), (std::vector<std::string>{"move 15 500000,460000"}));
}

// The finger's points stay in the content it went down on while it is held (the picture turning, or
// the phone's size coming, changes only what the fingers pressed after map onto): a notch counts its
// pixels in the scale of that press too, or a notch after the picture turned would move the finger
// by 333 pixels of its content instead of 150.
TEST_F(WheelSwipeTest, ANotchCountsItsPixelsInTheContentTheFingerWentDownOn) {
    host.phoneHeight = 2400;
    ASSERT_TRUE(notch());
    glide_to_target();
    const int first = swipe.state().targetY - swipe.state().startY;
    EXPECT_EQ(first, 62500);
    host.phoneHeight = 1080;  // the picture turned: the phone's width runs along its height now
    ASSERT_TRUE(notch());
    EXPECT_TRUE(swipe.state().swipeActive) << "300 pixels of the content it went down on";
    EXPECT_EQ(swipe.state().targetY - swipe.state().startY, 2 * first);
    glide_to_target();
    ASSERT_TRUE(notch());
    ASSERT_TRUE(swipe.state().swipeActive) << "450 pixels of the content it went down on, not 1000";
    EXPECT_EQ(swipe.state().targetY - swipe.state().startY, 3 * first);
}

struct TravelCase {
    int glidedPixels;  // how far the finger is from where it went down when the next notch comes
    bool lifts;
};
class WheelSwipeTravel : public WheelSwipeTest, public ::testing::WithParamInterface<TravelCase> {};

// Down 450 px at the most: a notch that would take the target past it lifts the finger at once.
TEST_P(WheelSwipeTravel, ANotchPastTheTravelLimitLiftsTheFinger) {
    ASSERT_TRUE(notch());
    for (int i = 0; i < 1000 && swipe.state().currentY < 400000 + GetParam().glidedPixels * 1000; ++i) {
        // Keep the target ahead so the finger goes on gliding without lifting.
        if (swipe.state().currentY == swipe.state().targetY) {
            ASSERT_TRUE(notch());
        }
        now += kMs;
        swipe.tick();
    }
    ASSERT_EQ(swipe.state().currentY, 400000 + GetParam().glidedPixels * 1000);
    take_sent();
    EXPECT_TRUE(notch());  // taken either way
    EXPECT_EQ(!swipe.state().swipeActive, GetParam().lifts);
    EXPECT_EQ(slots.busy(15), !GetParam().lifts);
    if (GetParam().lifts) {
        EXPECT_EQ(take_sent(), (std::vector<std::string>{"up 15"}));
    } else {
        EXPECT_EQ(swipe.state().targetY, 400000 + (GetParam().glidedPixels + 150) * 1000);
    }
}
INSTANTIATE_TEST_SUITE_P(Glided, WheelSwipeTravel,
                         ::testing::Values(TravelCase{150, false}, TravelCase{300, false}, TravelCase{315, true},
                                           TravelCase{450, true}));

TEST_F(WheelSwipeTest, TheTravelLimitHoldsUpwardsToo) {
    ASSERT_TRUE(notch(-120));
    glide_to_target();
    ASSERT_TRUE(notch(-120));
    glide_to_target();
    ASSERT_TRUE(notch(-120));  // 450 up: still allowed
    now += 10 * kMs;
    swipe.tick();  // 315 up
    ASSERT_EQ(swipe.state().currentY, 400000 - 315000);
    take_sent();
    ASSERT_TRUE(notch(-120));
    EXPECT_FALSE(swipe.state().swipeActive);
    EXPECT_EQ(take_sent(), (std::vector<std::string>{"up 15"}));
}

TEST_F(WheelSwipeTest, TheRestStartsAgainWithEveryNotch) {
    ASSERT_TRUE(notch());
    run_for(250);
    ASSERT_TRUE(notch(-120));
    const std::int64_t lastNotch = now;
    while (swipe.state().swipeActive && now - lastNotch < 400 * kMs) {
        now += kMs;
        swipe.tick();
    }
    EXPECT_EQ(now - lastNotch, 300 * kMs);
}

TEST_F(WheelSwipeTest, SparseTicksMoveOneStepEachAndLiftOnlyOnTheTarget) {
    ASSERT_TRUE(notch());
    take_sent();
    for (int i = 0; i < 9; ++i) {
        now += 50 * kMs;  // a loop held up: one step per pass, whatever the time
        swipe.tick();
        EXPECT_TRUE(swipe.state().swipeActive);
    }
    EXPECT_EQ(swipe.state().currentY, 535000);
    // The pass that lands on the target is long past the rest: it lifts the finger too.
    now += 50 * kMs;
    swipe.tick();
    EXPECT_EQ(swipe.state().currentY, 550000);
    EXPECT_FALSE(swipe.state().swipeActive);
    const std::vector<std::string> sent = take_sent();
    ASSERT_EQ(sent.size(), 11u);
    EXPECT_EQ(sent.back(), "up 15");
}

struct GateCase {
    const char* name;
    bool wheelSwitch;
    bool linkUp;
    bool mouseLook;
    int delta;
    int screenX;
};
class WheelSwipeGate : public WheelSwipeTest, public ::testing::WithParamInterface<GateCase> {};

TEST_P(WheelSwipeGate, TheWheelGoesOnToTheControllersUntouched) {
    host.wheelSwitch = GetParam().wheelSwitch;
    host.linkUp = GetParam().linkUp;
    host.mouseLook = GetParam().mouseLook;
    EXPECT_FALSE(notch(GetParam().delta, GetParam().screenX, 400));
    EXPECT_TRUE(host.sent.empty());
    EXPECT_FALSE(swipe.state().swipeActive);
    EXPECT_EQ(slots.next_free_slot(-1), 15);
}
INSTANTIATE_TEST_SUITE_P(Gates, WheelSwipeGate,
                         ::testing::Values(GateCase{"SwitchOff", false, true, false, 120, 500},
                                           GateCase{"LinkDown", true, false, false, 120, 500},
                                           GateCase{"MouseLook", true, true, true, 120, 500},
                                           GateCase{"ZeroDelta", true, true, false, 0, 500},
                                           GateCase{"OffTheContent", true, true, false, 120, -5}),
                         [](const ::testing::TestParamInfo<GateCase>& param) { return std::string(param.param.name); });

TEST_F(WheelSwipeTest, WithEveryOrderedSlotBusyTheWheelIsNotTaken) {
    for (int slot : {15, 14, 13, 12, 11, 10, 8, 7, 6, 5, 4, 3, 2, 1}) slots.mark(slot, true);
    EXPECT_FALSE(notch());
    EXPECT_TRUE(host.sent.empty());
}

TEST_F(WheelSwipeTest, TheFingerTakesTheFirstFreeSlotAndTapsAvoidItWhileItIsDown) {
    slots.mark(15, true);  // a controller's finger
    ASSERT_TRUE(notch());
    EXPECT_EQ(take_sent(), (std::vector<std::string>{"down 14 500000,400000"}));
    EXPECT_EQ(slots.next_free_slot(-1), 13);
    swipe.release();
    EXPECT_EQ(take_sent(), (std::vector<std::string>{"up 14"}));
    EXPECT_FALSE(slots.busy(14));
    EXPECT_TRUE(slots.busy(15));
}

TEST_F(WheelSwipeTest, AFailedFirstDownMarksTheLinkDownAndLeavesTheWheel) {
    host.failDown = true;
    EXPECT_FALSE(notch());
    EXPECT_EQ(host.linkFailures, 1);
    EXPECT_FALSE(swipe.state().swipeActive);
    EXPECT_FALSE(slots.busy(15));
    run_for(400);
    EXPECT_EQ(host.sent.size(), 1u);  // only the failed down
}

TEST_F(WheelSwipeTest, TheCursorIsReadAsSignedScreenCoordinates) {
    host.sent.clear();
    notch(120, -300, -20);
    EXPECT_EQ(host.lastScreenX, -300);
    EXPECT_EQ(host.lastScreenY, -20);
    EXPECT_TRUE(notch(120, 1200, 30000));
    EXPECT_EQ(host.lastScreenY, 30000);
}

TEST_F(WheelSwipeTest, ReleaseLiftsOnceAndIdleCallsSendNothing) {
    swipe.release();
    swipe.tick();
    EXPECT_TRUE(host.sent.empty());
    ASSERT_TRUE(notch());
    take_sent();
    swipe.release();
    swipe.release();
    run_for(400);
    EXPECT_EQ(take_sent(), (std::vector<std::string>{"up 15"}));
}

// After a reconnect the daemon has lifted every finger and the busy table is empty: the swipe
// must not go on moving (a move presses the slot again) nor lift a finger it no longer has.
TEST_F(WheelSwipeTest, ForgetAfterAReconnectLeavesNothingDownAndSendsNothing) {
    ASSERT_TRUE(notch());
    run_for(20);
    take_sent();
    slots.clear();
    swipe.forget();
    run_for(400);
    EXPECT_TRUE(host.sent.empty());
    ASSERT_TRUE(notch(120, 600, 100));  // the next notch starts a new finger
    EXPECT_EQ(take_sent(), (std::vector<std::string>{"down 15 600000,100000"}));
}

}  // namespace
