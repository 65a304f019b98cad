/*
 * Drives the view-lock controller against fake clock, window, cursor and random sources and checks
 * the finger downs, moves and ups it emits. The fixture wires a recorder as touch sink and a
 * profile as lock source, attaches the window, then notes the start time. Tests feed key messages
 * and raw motion, set the clock by hand and flush the summed motion, so a log line such as "t=4 up
 * 2" is exact. Touch positions are in millionths of the client area, cursor positions in screen
 * pixels. The sections cover the trigger, cursor handling, the three slot modes, suspension,
 * leaving the lock, reconnecting and the random generator.
 */
#include "mapping/look/view_lock_controller.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "app/shared/win_messages.h"
#include "look_test_support.h"

using namespace looktest;
using ::testing::ElementsAre;

namespace {

// Virtual-key codes of letters equal their upper-case ASCII codes.
constexpr int kKeyF = 0x46;
constexpr int kKeyG = 0x47;
// A key-down message carries this lParam bit when the key was already down before it, which is how
// auto-repeat is told from a fresh press.
constexpr std::intptr_t kRepeat = static_cast<std::intptr_t>(winmsg::kKeyRepeatBit);

// The centre is off the middle on purpose: at 1000 millionths per count the right border is 260
// counts away and the left one 130. Tests count on this: 200 counts from the centre stay inside,
// while 500 reach the border in one motion.
PcViewLock make_lock(PcLockSlotMode mode) {
    PcViewLock l;
    l.name = "look";
    l.keys = {kKeyF};
    l.centreX = 700000;
    l.centreY = 500000;
    l.left = 570000;
    l.top = 250000;
    l.right = 960000;
    l.bottom = 850000;
    l.sensitivityX = 1.0;
    l.sensitivityY = 1.0;
    l.repressDelayMs = 5;
    l.primarySlot = 2;
    l.auxSlot = 9;
    l.slotMode = mode;
    return l;
}

class ViewLockTest : public ::testing::Test {
protected:
    ViewLockTest() {
        // 1001 pixels: one raw count at sensitivity 1.0 is exactly 1000 millionths.
        window.width = 1001;
        window.height = 1001;
        // The recorder stamps events from the same clock the controller reads, so the delays in
        // the log are the controller's own.
        rec.clock = &clock;
        profile.locks.push_back(make_lock(PcLockSlotMode::Single));
        wire(rec);
        vl.attach_window(window.handle);
        // Times given to at() and motion_at(), and those printed by rec.log(base), count from
        // here.
        base = clock.ns;
    }

    // Everything the controller asks of the outside goes through these fakes. The lambdas read the
    // fixture's members at each call, so a test may change the clock or the random values after
    // the controller is built.
    PcLookServices services() {
        PcLookServices s;
        s.nowNs = [this] { return clock.ns; };
        s.random01 = [this] { return rnd(); };
        s.window = &window;
        s.cursor = &cursor;
        return s;
    }

    // The lambdas hold the recorder by reference, so wiring a second one sends later touches there
    // and leaves the first log as it was. The reconnect tests use this to play a new connection on
    // a running controller.
    void wire(Recorder& r) {
        vl.set_callbacks({[&r](int s, int x, int y) { return r.down(s, x, y); },
                          [&r](int s, int x, int y) { return r.move(s, x, y); }, [&r](int s) { return r.up(s); },
                          [this](bool locked) { lockChanges.push_back(locked); }});
        // Returns a reference to the fixture's profile, not a snapshot, so an edit made by a test
        // is what the controller reads the next time it asks.
        vl.set_profile_source([this]() -> const PcMappingProfile& { return profile; });
    }

    // Needs at least one lock in the profile. It changes only the profile; tests that want a mode
    // to govern the fingers call it before locking.
    void mode(PcLockSlotMode m) { profile.locks.front().slotMode = m; }

    bool key(unsigned msg, int code, std::intptr_t lParam = 0) {
        // Starting from 99 shows that the controller writes 0 itself, for key messages it takes
        // and for those it leaves alone.
        std::intptr_t result = 99;
        const bool taken = vl.on_window_message(window.handle, msg, static_cast<std::uintptr_t>(code), lParam, &result);
        EXPECT_EQ(result, 0);
        return taken;
    }
    bool press_key(int code, std::intptr_t lParam = 0) { return key(winmsg::kKeyDown, code, lParam); }
    bool release_key(int code) { return key(winmsg::kKeyUp, code); }
    // A full press and release. The release matters: a second press without it would count as the
    // key being held and would not toggle.
    void toggle() {
        press_key(kKeyF);
        release_key(kKeyF);
    }

    // Raw motion at time t (ms from the start), then the forced flush the raw-input hook makes.
    void motion_at(double tMs, int dx, int dy = 0) {
        // Times are fractional milliseconds, so a test can step to just before a deadline, such as
        // half a millisecond short of it.
        clock.ns = base + static_cast<std::int64_t>(tMs * 1'000'000.0);
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_TRUE(vl.on_raw_input(window.handle, window.motion(dx, dy)));
        vl.flush_mouse_delta(true);
    }
    // Moves only the clock. The controller does nothing until the next message, motion or flush,
    // which lets a test show that time alone has no effect.
    void at(double tMs) { clock.ns = base + static_cast<std::int64_t>(tMs * 1'000'000.0); }

    FakeClock clock;
    FakeRandom rnd;
    FakeWindow window;
    FakeCursor cursor;
    Recorder rec;
    PcMappingProfile profile;
    std::vector<bool> lockChanges;
    // Declared after the clock, random source, window, cursor and recorder it points to, so they
    // exist when services() runs and outlive it on destruction. Keep it below them.
    PcViewLockController vl{services()};
    std::int64_t base = 0;
};

// ---- trigger --------------------------------------------------------------------------------

TEST_F(ViewLockTest, TriggerLocksWithTheFingerAtTheCentreAndTheCursorPinnedHiddenAndClipped) {
    // A true return means the message was taken and is not passed on to the window's default
    // handling.
    EXPECT_TRUE(press_key(kKeyF));
    EXPECT_TRUE(vl.locked());
    EXPECT_THAT(rec.log(base), ElementsAre("t=0 down 2 700000,500000"));
    EXPECT_THAT(lockChanges, ElementsAre(true));
    // Centre 700000 of 1001 pixels is pixel 700, 500000 is 500; the client origin is (100, 50).
    EXPECT_EQ(cursor.x, 800);
    EXPECT_EQ(cursor.y, 550);
    EXPECT_TRUE(cursor.clipped);
    EXPECT_EQ(cursor.clipX, 800);
    EXPECT_EQ(cursor.clipY, 550);
    EXPECT_EQ(cursor.displayCount, -1);
    EXPECT_TRUE(vl.cursor_hidden());
    EXPECT_EQ(window.registrations, 1);
}

// Repeats are taken but ignored, while the release is passed through. Only the release re-arms the
// trigger, so the next fresh press unlocks.
TEST_F(ViewLockTest, AutoRepeatTogglesOnceAndAFreshPressTogglesAgain) {
    EXPECT_TRUE(press_key(kKeyF));
    EXPECT_TRUE(press_key(kKeyF, kRepeat));
    EXPECT_TRUE(press_key(kKeyF, kRepeat));
    EXPECT_TRUE(vl.locked());
    EXPECT_FALSE(release_key(kKeyF));
    EXPECT_TRUE(press_key(kKeyF));
    EXPECT_FALSE(vl.locked());
    EXPECT_THAT(lockChanges, ElementsAre(true, false));
}

TEST_F(ViewLockTest, ComboOfTwoKeysCompletesOnlyWithBothDownAndHoldingItDoesNotToggleTwice) {
    profile.locks.front().keys = {vk::kLControl, kKeyG};
    // A key that does not complete the combination is left to others; the one that completes it is
    // taken.
    EXPECT_FALSE(press_key(kKeyG));
    EXPECT_FALSE(vl.locked());
    EXPECT_TRUE(press_key(vk::kLControl));
    EXPECT_TRUE(vl.locked());
    // Pressing G again (no repeat bit) while the combination is still held does not toggle.
    EXPECT_TRUE(press_key(kKeyG));
    EXPECT_TRUE(vl.locked());
}

// Key lists that must never engage the lock; the name becomes the test's suffix.
struct NeverCompletes {
    const char* name;
    PcKeyList keys;
};

class ViewLockTriggerNeverCompletes : public ViewLockTest, public ::testing::WithParamInterface<NeverCompletes> {};

TEST_P(ViewLockTriggerNeverCompletes, PressingEveryKeyOfTheListLeavesItUnlocked) {
    profile.locks.front().keys = GetParam().keys;
    // Presses even the impossible codes: -3 turns into a huge unsigned wParam, which must neither
    // match nor index anything.
    for (int k : GetParam().keys) press_key(k);
    // For the empty list this is the only key pressed. "All keys of the list are down" would hold
    // trivially there, so an empty list needs its own refusal.
    press_key(kKeyF);
    EXPECT_FALSE(vl.locked());
    EXPECT_TRUE(rec.events.empty());
}

INSTANTIATE_TEST_SUITE_P(Lists, ViewLockTriggerNeverCompletes,
                         ::testing::Values(NeverCompletes{"empty", {}}, NeverCompletes{"code256", {kKeyF, 256}},
                                           NeverCompletes{"negative", {kKeyF, -3}}),
                         [](const auto& tc) { return std::string(tc.param.name); });

TEST_F(ViewLockTest, SecondXButtonTogglesAndTheLeftButtonIsTakenExactlyWhileLocked) {
    // Mouse buttons sit in the same key list as keyboard keys; the high word of wParam tells which
    // X button the message is about.
    profile.locks.front().keys = {vk::kXButton2};
    EXPECT_FALSE(vl.on_window_message(window.handle, winmsg::kLButtonDown, 0, 0));
    const std::uintptr_t x2 = std::uintptr_t{winmsg::kXButton2HighWord} << 16;
    EXPECT_TRUE(vl.on_window_message(window.handle, winmsg::kXButtonDown, x2, 0));
    EXPECT_TRUE(vl.locked());
    // Unlike a key release, the release of the X button is taken.
    EXPECT_TRUE(vl.on_window_message(window.handle, winmsg::kXButtonUp, x2, 0));
    EXPECT_TRUE(vl.on_window_message(window.handle, winmsg::kLButtonDown, 0, 0));
    // The first X button is another code: no toggle.
    EXPECT_TRUE(vl.on_window_message(window.handle, winmsg::kXButtonDown, std::uintptr_t{1} << 16, 0));
    EXPECT_TRUE(vl.locked());
}

TEST_F(ViewLockTest, ProfileWithoutViewLockRefusesToLockSilently) {
    // Both ways in, the trigger and a direct lock(), have to leave finger, cursor and callback
    // untouched, and repress() must not press a finger that was never down.
    profile.locks.clear();
    EXPECT_FALSE(press_key(kKeyF));
    vl.lock();
    EXPECT_FALSE(vl.locked());
    EXPECT_TRUE(lockChanges.empty());
    EXPECT_TRUE(rec.events.empty());
    EXPECT_EQ(cursor.displayCount, 0);
    vl.repress();
    EXPECT_TRUE(rec.events.empty());
}

// The daemon drives only the PC slots 0..15: a lock naming another slot is refused, so no finger
// is reported as pressed that the phone never got.
TEST_F(ViewLockTest, ALockOnASlotOutsideTheTableIsNeverEngaged) {
    // One pair has a bad primary, one a bad auxiliary and one has both bad. The mode that presses
    // both fingers at once is used so that the auxiliary slot counts too.
    for (const auto& [primary, aux] : {std::pair{16, 9}, {2, -1}, {40, 41}}) {
        profile.locks.front().primarySlot = primary;
        profile.locks.front().auxSlot = aux;
        mode(PcLockSlotMode::DualTogether);
        press_key(kKeyF);
        release_key(kKeyF);
        // The direct call must refuse just as the trigger does.
        vl.lock();
        EXPECT_FALSE(vl.locked()) << primary << "/" << aux;
        EXPECT_TRUE(rec.events.empty());
        EXPECT_EQ(cursor.displayCount, 0);
        EXPECT_FALSE(cursor.clipped);
    }
    EXPECT_TRUE(lockChanges.empty());
    // The two ends of the valid range, one in each role.
    profile.locks.front().primarySlot = 15;
    profile.locks.front().auxSlot = 0;
    vl.lock();
    EXPECT_TRUE(vl.locked()) << "0 and 15 are PC slots";
}

// ---- unlock and the cursor ------------------------------------------------------------------

TEST_F(ViewLockTest, UnlockRestoresTheCursorCountExactlyToVisibleAndFreesTheClip) {
    // Windows shows the cursor while its display count is 0 or more. From 2 the lock has to step
    // down three times to reach -1, and unlocking stops at 0, the first visible count, rather than
    // going back to 2.
    cursor.displayCount = 2;
    toggle();
    EXPECT_EQ(cursor.displayCount, -1);
    toggle();
    EXPECT_FALSE(vl.locked());
    EXPECT_EQ(cursor.displayCount, 0);
    EXPECT_FALSE(cursor.clipped);
    EXPECT_FALSE(vl.cursor_hidden());
    EXPECT_THAT(rec.log(base), ElementsAre("t=0 down 2 700000,500000", "t=0 up 2"));
    EXPECT_THAT(lockChanges, ElementsAre(true, false));
}

TEST_F(ViewLockTest, ClipIsReleasedEvenWhenTheWindowIsAlreadyGone) {
    toggle();
    // The clip and the display count are not bound to the window, so they must be given back even
    // when it no longer exists; otherwise the user keeps a trapped, hidden cursor.
    window.exists = false;
    vl.detach_window();
    EXPECT_FALSE(cursor.clipped);
    EXPECT_EQ(cursor.displayCount, 0);
    EXPECT_EQ(rec.held_count(), 0);
    EXPECT_EQ(window.removals, 0);  // no raw-input removal without a window
}

TEST_F(ViewLockTest, MouseMoveWhileLockedRepinsTheCursorAndIsTaken) {
    EXPECT_FALSE(vl.on_window_message(window.handle, winmsg::kMouseMove, 0, 0));
    toggle();
    // Takes the cursor off the pin so that a new placement shows.
    cursor.x = cursor.y = 0;
    // The lParam packs the client position, x in the low word and y in the high word: here (30,
    // 20), which is off the pin.
    EXPECT_TRUE(vl.on_window_message(window.handle, winmsg::kMouseMove, 0, (20 << 16) | 30));
    EXPECT_EQ(cursor.x, 800);
    EXPECT_EQ(cursor.y, 550);
    EXPECT_EQ(cursor.displayCount, -1);  // hidden once, not again
}

TEST_F(ViewLockTest, MouseMoveAlreadyOnThePinPixelDoesNotSetTheCursorAgain) {
    toggle();
    // Serves as a marker: the message claims the pin pixel while the fake cursor stands elsewhere,
    // so a cursor still at (0, 0) proves that no placement was made.
    cursor.x = cursor.y = 0;
    // Client pixel (700, 500) is the pin: SetCursorPos would only post another mouse move.
    EXPECT_TRUE(vl.on_window_message(window.handle, winmsg::kMouseMove, 0, (500 << 16) | 700));
    EXPECT_EQ(cursor.x, 0);
    EXPECT_EQ(cursor.y, 0);
}

TEST_F(ViewLockTest, ResizeRescalesTheMotion) {
    toggle();
    // The size message below carries no size, so the new width must come from the window itself.
    // 501 pixels span 500 steps, giving 2000 millionths per count. The message is not taken, so
    // default handling still sees it.
    window.width = 501;
    EXPECT_FALSE(vl.on_window_message(window.handle, winmsg::kSize, 0, 0));
    EXPECT_DOUBLE_EQ(vl.scale_x(), 1000000.0 / 500.0);
    EXPECT_DOUBLE_EQ(vl.scale_y(), 1000.0);
}

struct SensitivityCase {
    double configured;
    double used;
};

class ViewLockSensitivity : public ViewLockTest, public ::testing::WithParamInterface<SensitivityCase> {};

TEST_P(ViewLockSensitivity, IsClampedToTheUsableRangeWhereItIsUsed) {
    profile.locks.front().sensitivityX = GetParam().configured;
    profile.locks.front().sensitivityY = GetParam().configured;
    toggle();
    EXPECT_DOUBLE_EQ(vl.scale_x(), GetParam().used * 1000.0);
    // Checks the clamp in the motion as well as in the reported scale: a configured 5.0 works as
    // 1.2, so 10 counts move the finger 12000 millionths, to 712000.
    motion_at(1, 10);
    ASSERT_EQ(rec.events.size(), 2u);
    EXPECT_EQ(rec.events[1].x, 700000 + static_cast<int>(std::lround(GetParam().used * 10000.0)));
}

INSTANTIATE_TEST_SUITE_P(Values, ViewLockSensitivity,
                         ::testing::Values(SensitivityCase{5.0, 1.2}, SensitivityCase{0.01, 0.1},
                                           SensitivityCase{0.5, 0.5}, SensitivityCase{1.2, 1.2}));

// ---- mode 1 ---------------------------------------------------------------------------------

TEST_F(ViewLockTest, SingleModeScalesMotionAndPressesAgainOnTheFarSideAfterTheDelay) {
    // The first 100 counts are held at 1 and 2.5 ms and sent at 3 ms. 200 more would give 1000000,
    // cut to the border at 960000, and the finger lifts. From 4 ms the 5 ms delay ends at 9 ms:
    // the finger lands at 570000 + 390000 / 18 = 591666 and the two held motions of 5 counts bring
    // it to 601666.
    toggle();
    at(1);
    ASSERT_TRUE(vl.on_raw_input(window.handle, window.motion(100, 0)));
    vl.flush_mouse_delta(false);  // under 2 ms since the first summed event: keeps summing
    at(2.5);
    vl.flush_mouse_delta(false);
    at(3);
    vl.flush_mouse_delta(false);  // the run loop's pass after 2 ms
    motion_at(4, 200);            // reaches the right border
    motion_at(6, 5);              // before the delay: summed, not sent
    motion_at(9, 5);              // first motion after the delay: pressed again, the sum applied
    EXPECT_THAT(rec.log(base),
                ElementsAre("t=0 down 2 700000,500000", "t=3 move 2 800000,500000", "t=4 move 2 960000,500000",
                            "t=4 up 2", "t=9 down 2 591666,500000", "t=9 move 2 601666,500000"));
}

TEST_F(ViewLockTest, DefaultRegionRepressLandsAtLeftPlusAnEighteenthOfTheWidth) {
    PcViewLock& l = profile.locks.front();
    l.centreX = 500000;
    l.sensitivityX = l.sensitivityY = 0.5;
    toggle();
    // Each motion adds 50000 millionths, so the finger covers the 460000 to the border on the
    // tenth one, at 10 ms, and can be pressed again from 15 ms.
    for (int i = 1; i <= 20; ++i) motion_at(i, 100);
    // The first re-press after the long motion to the right.
    bool found = false;
    // Starts at 1 to pass over the first press of the lock, which also leaves each Down looked at
    // with an event before it to check.
    for (std::size_t i = 1; i < rec.events.size(); ++i) {
        if (rec.events[i].kind == TouchEvent::Down) {
            EXPECT_EQ(rec.events[i].x, 570000 + (960000 - 570000) / 18);
            EXPECT_EQ(rec.events[i].y, 500000);
            EXPECT_EQ(rec.events[i - 1].kind, TouchEvent::Up);
            EXPECT_GE(rec.events[i].ns - rec.events[i - 1].ns, 5'000'000);
            found = true;
            break;
        }
    }
    EXPECT_TRUE(found);
}

// The configured delay and the one in force; values outside 2 to 40 ms are pulled to the nearer
// end.
struct DelayCase {
    int configured;
    int usedMs;
};

class ViewLockRepressDelay : public ViewLockTest, public ::testing::WithParamInterface<DelayCase> {};

TEST_P(ViewLockRepressDelay, IsClampedBetweenTwoAndFortyMilliseconds) {
    profile.locks.front().repressDelayMs = GetParam().configured;
    toggle();
    motion_at(1, 500);  // straight to the border: lifted at t=1
    ASSERT_EQ(rec.events.back().kind, TouchEvent::Up);
    // Half a millisecond early the motion is only summed. The next one, exactly at the deadline,
    // must press, so the limit itself counts as elapsed.
    motion_at(1 + GetParam().usedMs - 0.5, 1);
    EXPECT_EQ(rec.count(TouchEvent::Down), 1u);
    motion_at(1 + GetParam().usedMs, 1);
    EXPECT_EQ(rec.count(TouchEvent::Down), 2u);
}

INSTANTIATE_TEST_SUITE_P(Values, ViewLockRepressDelay,
                         ::testing::Values(DelayCase{0, 2}, DelayCase{1, 2}, DelayCase{5, 5}, DelayCase{40, 40},
                                           DelayCase{100, 40}));

TEST_F(ViewLockTest, PendingRepressCompletesOnlyWithTheNextMotionNotByItself) {
    toggle();
    motion_at(1, 500);
    ASSERT_EQ(rec.events.back().kind, TouchEvent::Up);
    // Long after the deadline, run-loop passes without motion do nothing.
    for (int t = 2; t < 200; ++t) {
        at(t);
        vl.flush_mouse_delta(false);
    }
    EXPECT_EQ(rec.count(TouchEvent::Down), 1u);
    // The window timers of the lock go to the default procedure; the first motion completes it.
    motion_at(200, 1);
    EXPECT_EQ(rec.count(TouchEvent::Down), 2u);
    // The last event is the move that applies the motion, so the press is the one before it. It is
    // stamped at 200 ms, when the motion came, not at 6 ms, when the delay ran out.
    EXPECT_EQ(rec.events[rec.events.size() - 2].ns - base, 200'000'000);
}

TEST_F(ViewLockTest, FailedMoveInSingleModeIsTreatedLikeTheBorder) {
    toggle();
    // A refused move still appears in the log, followed by the lift. The finger then waits the
    // usual 5 ms from 1 ms, so the motion at 6 ms presses it again.
    rec.moveResult = false;
    motion_at(1, 10);
    EXPECT_THAT(rec.log(base), ElementsAre("t=0 down 2 700000,500000", "t=1 move 2 710000,500000", "t=1 up 2"));
    rec.moveResult = true;
    motion_at(6, 1);
    // Moving right: the far side is the left one.
    EXPECT_EQ(rec.events[3].kind, TouchEvent::Down);
    EXPECT_EQ(rec.events[3].x, 591666);
}

// ---- mode 2 ---------------------------------------------------------------------------------

TEST_F(ViewLockTest, DualTogetherAlternatesFingersAndBringsTheLiftedOneBackNearTheCentre) {
    mode(PcLockSlotMode::DualTogether);
    // A random value maps to an offset of (2v - 1) * 20 pixels: 0.75 gives +10 in x and 0.25 gives
    // -10 in y. Ten of 1001 pixels are 9990 millionths, hence the later press at 709990,490010.
    rnd.values = {0.75, 0.25};
    toggle();
    motion_at(1, 100);
    // The primary needs 160 of the 200 counts to reach 960000; the other 40 go to the auxiliary at
    // once, taking it from 700000 to 740000, so the view does not stall at the border.
    motion_at(2, 200);  // primary reaches the border: lifted, the auxiliary takes the rest
    EXPECT_EQ(window.timers.count(PcViewLockController::kAlternateTimerId), 1u);
    EXPECT_EQ(window.timers[PcViewLockController::kAlternateTimerId], 5u);
    motion_at(4, 10);  // before the delay: only the auxiliary moves
    motion_at(7, 10);  // after it: the primary comes back within 20 pixels of the centre
    EXPECT_THAT(rec.log(base),
                ElementsAre("t=0 down 2 700000,500000", "t=0 down 9 700000,500000", "t=1 move 2 800000,500000",
                            "t=2 move 2 960000,500000", "t=2 up 2", "t=2 move 9 740000,500000",
                            "t=4 move 9 750000,500000", "t=7 down 2 709990,490010", "t=7 move 9 760000,500000"));
    // The timer is stopped once the lifted finger is back, even though motion and not the timer
    // brought it back.
    EXPECT_EQ(window.timers.count(PcViewLockController::kAlternateTimerId), 0u);
}

TEST_F(ViewLockTest, DualTogetherRepressStaysWithinTwentyClientPixelsOfTheCentre) {
    mode(PcLockSlotMode::DualTogether);
    // The values 0.0 and 0.999999 sit at the two ends of the random range, where an offset would
    // first break the limit.
    rnd.values = {0.0, 0.999999, 0.3, 0.61};
    toggle();
    double t = 1;
    for (int i = 0; i < 60; ++i, t += 3) motion_at(t, 90, i % 2 == 0 ? 40 : -40);
    // Twenty pixels of 1001 are about 19980 millionths; the extra 1 allows for rounding.
    const double limit = 20.0 * 1000000.0 / 1001.0 + 1.0;
    int represses = 0;
    // Skips the two presses of the lock itself, which land exactly on the centre.
    for (std::size_t i = 2; i < rec.events.size(); ++i) {
        if (rec.events[i].kind != TouchEvent::Down) continue;
        ++represses;
        EXPECT_LE(std::abs(rec.events[i].x - 700000), limit);
        EXPECT_LE(std::abs(rec.events[i].y - 500000), limit);
    }
    // Without enough presses the checks in the loop would pass without testing anything.
    EXPECT_GT(represses, 2);
}

// ---- mode 3 ---------------------------------------------------------------------------------

TEST_F(ViewLockTest, DualSequencePressesTheSecondFingerFiveMillisecondsAfterTheFirst) {
    mode(PcLockSlotMode::DualSequence);
    toggle();
    EXPECT_EQ(window.timers[PcViewLockController::kSequentialTimerId], 5u);
    motion_at(1, 10);   // second finger not due: kept
    // The kept 10 counts and these 10 move the auxiliary together, to 720000.
    motion_at(5, 10);   // second finger down, then it takes the motion
    // The auxiliary uses 240 of the 250 counts to reach the border; the last 10 move the primary
    // to 710000.
    motion_at(6, 250);  // auxiliary to the border, the primary carries on
    // With both fingers now up, nothing can carry the 50 counts past the border and they are
    // dropped: the final move to 594666 holds just the three single counts sent at 10, 12 and 17
    // ms.
    motion_at(7, 300);  // primary to the border: both pressed again after the delay
    motion_at(10, 1);
    motion_at(12, 1);  // first finger again; the second one 5 ms later
    motion_at(17, 1);
    EXPECT_THAT(rec.log(base),
                ElementsAre("t=0 down 2 700000,500000", "t=5 down 9 700000,500000", "t=5 move 9 720000,500000",
                            "t=6 move 9 960000,500000", "t=6 up 9", "t=6 move 2 710000,500000",
                            "t=7 move 2 960000,500000", "t=7 up 2", "t=12 down 2 591666,500000",
                            "t=17 down 9 591666,500000", "t=17 move 9 594666,500000"));
}

TEST_F(ViewLockTest, DualSequenceFailedSecondPressLiftsThePrimaryToo) {
    mode(PcLockSlotMode::DualSequence);
    toggle();
    // The recorder logs a refused press but does not count it as held. The controller must then
    // lift the primary as well and send no move, so the mode never carries on with half its pair.
    rec.downResult = false;
    motion_at(5, 10);
    EXPECT_THAT(rec.log(base), ElementsAre("t=0 down 2 700000,500000", "t=5 down 9 700000,500000", "t=5 up 2"));
    EXPECT_EQ(rec.held_count(), 0);
}

TEST_F(ViewLockTest, TimerMessagesCompleteTheSecondFingerWhenTheyDoArrive) {
    mode(PcLockSlotMode::DualSequence);
    toggle();
    // The clock has to be at the deadline when the timer message comes. No motion is waiting, so
    // the press is not followed by a move.
    at(5);
    EXPECT_TRUE(vl.on_window_message(window.handle, winmsg::kTimer, PcViewLockController::kSequentialTimerId, 0));
    EXPECT_THAT(rec.log(base), ElementsAre("t=0 down 2 700000,500000", "t=5 down 9 700000,500000"));
    // A timer with a foreign id is left to its owner.
    EXPECT_FALSE(vl.on_window_message(window.handle, winmsg::kTimer, 77, 0));
}

// ---- suspended, repress, focus --------------------------------------------------------------

TEST_F(ViewLockTest, MotionWhileSuspendedIsDroppedAndNotReplayed) {
    toggle();
    vl.set_suspended(true);
    // Suspended motion is still taken from the raw-input stream, as the helper asserts, but thrown
    // away. Were it kept, the last move would end at 810000 instead of 710000.
    motion_at(1, 50);
    motion_at(2, 50);
    EXPECT_EQ(rec.events.size(), 1u);
    EXPECT_EQ(rec.held_count(), 1);  // the view finger stays where it is
    vl.set_suspended(false);
    motion_at(3, 10);
    EXPECT_THAT(rec.log(base), ElementsAre("t=0 down 2 700000,500000", "t=3 move 2 710000,500000"));
}

TEST_F(ViewLockTest, SuspendIsStoredOnlyWhileLocked) {
    // Suspending a free view is ignored, so a menu opened before locking cannot leave the next
    // lock deaf to motion.
    vl.set_suspended(true);
    EXPECT_FALSE(vl.suspended());
    toggle();
    EXPECT_FALSE(vl.suspended());
}

TEST_F(ViewLockTest, RepressLiftsEveryFingerAndPressesAgainAtTheCentre) {
    mode(PcLockSlotMode::DualTogether);
    toggle();
    motion_at(1, 30);
    at(2);
    // Both lifts come before either press, since a slot has to be up before it can go down again,
    // and the fingers return to the centre rather than to 730000.
    vl.repress();
    EXPECT_THAT(rec.log(base),
                ElementsAre("t=0 down 2 700000,500000", "t=0 down 9 700000,500000", "t=1 move 2 730000,500000",
                            "t=2 up 2", "t=2 up 9", "t=2 down 2 700000,500000", "t=2 down 9 700000,500000"));
}

TEST_F(ViewLockTest, RawInputIsLeftToOthersWhileUnlockedOrWhenNotAMouseEvent) {
    EXPECT_FALSE(vl.on_raw_input(window.handle, window.motion(5, 5)));
    toggle();
    // An event that is read well but does not come from a mouse; together with the unknown handle
    // below it covers both reasons to decline while locked.
    window.events[555] = PcRawMouseEvent{PcRawMouseEvent::Status::NotMouse};
    EXPECT_FALSE(vl.on_raw_input(window.handle, 555));
    EXPECT_FALSE(vl.on_raw_input(window.handle, 556));  // read failure
    std::intptr_t result = 9;
    EXPECT_TRUE(vl.on_window_message(window.handle, winmsg::kInput, 0, window.motion(1, 0), &result));
    EXPECT_EQ(result, 0);
}

TEST_F(ViewLockTest, AbsoluteRawEventsAreTakenButDoNotMoveTheView) {
    toggle();
    // The last field marks the position as absolute. Read as counts, 40000 would throw the finger
    // to the border; the later move of just 10 counts shows that nothing of it was summed.
    window.events[600] = PcRawMouseEvent{PcRawMouseEvent::Status::Mouse, 40000, 30000, 0, true};
    at(1);
    EXPECT_TRUE(vl.on_raw_input(window.handle, 600));
    vl.flush_mouse_delta(true);
    motion_at(2, 10);
    EXPECT_THAT(rec.log(base), ElementsAre("t=0 down 2 700000,500000", "t=2 move 2 710000,500000"));
}

// Every way out of the lock lifts every finger it holds, whatever sub-state it is in.
struct ExitCase {
    const char* name;
    void (*leave)(PcViewLockController&, FakeWindow&);
};

// One combination of slot mode, state at the time of leaving and way out.
struct StuckCase {
    PcLockSlotMode mode;
    int motionBeforeExit;  // 0: just locked; 30: moving; 500: waiting for a re-press
    ExitCase exit;
};

class ViewLockNoStuckTouches : public ViewLockTest, public ::testing::WithParamInterface<StuckCase> {};

TEST_P(ViewLockNoStuckTouches, EveryDownGetsItsUp) {
    mode(GetParam().mode);
    toggle();
    if (GetParam().motionBeforeExit != 0) {
        // The first motion comes at 5 ms so that in sequence mode the second finger is due and
        // goes down. The second motion of 500 then drives the remaining finger to the border too.
        motion_at(5, GetParam().motionBeforeExit);
        motion_at(6, GetParam().motionBeforeExit);
    }
    GetParam().exit.leave(vl, window);
    EXPECT_EQ(rec.held_count(), 0);
    EXPECT_FALSE(vl.locked());
    EXPECT_EQ(cursor.displayCount, 0);
    EXPECT_FALSE(cursor.clipped);
    // Nothing comes back on later motion or passes.
    at(100);
    vl.on_raw_input(window.handle, window.motion(10, 0));
    vl.flush_mouse_delta(true);
    vl.flush_mouse_delta(false);
    EXPECT_EQ(rec.held_count(), 0);
}

// Losing the focus and cancel-mode arrive as window messages; the other exits are direct calls. A
// new way out of the lock belongs in this list, which runs it through each mode and state.
const ExitCase kExits[] = {
    {"unlock", [](PcViewLockController& v, FakeWindow&) { v.unlock(); }},
    {"reset", [](PcViewLockController& v, FakeWindow&) { v.reset(); }},
    {"detach", [](PcViewLockController& v, FakeWindow&) { v.detach_window(); }},
    {"killfocus",
     [](PcViewLockController& v, FakeWindow& w) { v.on_window_message(w.handle, winmsg::kKillFocus, 0, 0); }},
    {"cancelmode",
     [](PcViewLockController& v, FakeWindow& w) { v.on_window_message(w.handle, winmsg::kCancelMode, 0, 0); }},
};

// Builds the full product: 3 modes by 3 motions by 5 exits, 45 cases.
std::vector<StuckCase> stuck_cases() {
    std::vector<StuckCase> out;
    for (PcLockSlotMode m : {PcLockSlotMode::Single, PcLockSlotMode::DualTogether, PcLockSlotMode::DualSequence})
        for (int motion : {0, 30, 500})
            for (const ExitCase& e : kExits) out.push_back({m, motion, e});
    return out;
}

// GoogleTest wants unique names of letters, digits and underscores, so the name is put together
// from all three parts of the case.
INSTANTIATE_TEST_SUITE_P(All, ViewLockNoStuckTouches, ::testing::ValuesIn(stuck_cases()), [](const auto& tc) {
    return "mode" + std::to_string(static_cast<int>(tc.param.mode)) + "_motion" +
           std::to_string(tc.param.motionBeforeExit) + "_" + tc.param.exit.name;
});

TEST_F(ViewLockTest, DetachRemovesTheRawInputRegistration) {
    toggle();
    vl.detach_window();
    EXPECT_EQ(window.removals, 1);
    EXPECT_FALSE(vl.locked());
}

// ---- daemon reconnect -----------------------------------------------------------------------

TEST_F(ViewLockTest, ReconnectRearmsAnEngagedLockSoMotionWorksWithoutRelocking) {
    mode(PcLockSlotMode::Single);
    toggle();
    motion_at(1, 10);
    Recorder fresh;
    fresh.clock = &clock;
    // Sets the time of the reconnect, so the lift and the new press are both stamped 2 ms.
    at(2);
    profile.locks.front().centreX = 650000;  // configuration reloaded
    wire(fresh);
    EXPECT_TRUE(vl.locked());
    // The new sink first gets a lift for a finger it never saw pressed, then the press at the
    // reloaded centre. The lift clears a touch that may have been left from the old connection.
    EXPECT_THAT(fresh.log(base), ElementsAre("t=2 up 2", "t=2 down 2 650000,500000"));
    motion_at(3, 10);
    EXPECT_THAT(fresh.log(base), ElementsAre("t=2 up 2", "t=2 down 2 650000,500000", "t=3 move 2 660000,500000"));
    EXPECT_THAT(lockChanges, ElementsAre(true));  // no unlock and relock in between
    EXPECT_EQ(cursor.displayCount, -1);
}

TEST_F(ViewLockTest, ReconnectWithAProfileWithoutLockUnlocksCleanly) {
    toggle();
    // With no lock to rearm, the reconnect must end in a full unlock: finger lifted through the
    // new sink, listener told and cursor shown.
    profile.locks.clear();
    Recorder fresh;
    wire(fresh);
    EXPECT_FALSE(vl.locked());
    EXPECT_EQ(fresh.count(TouchEvent::Up), 1u);
    EXPECT_THAT(lockChanges, ElementsAre(true, false));
    EXPECT_EQ(cursor.displayCount, 0);
}

// ---- menus (callback wiring) ----------------------------------------------------------------

TEST_F(ViewLockTest, ItemMenuUnlocksAndItsCloseLocksAgainFromTheCentre) {
    toggle();
    motion_at(1, 40);
    at(2);
    vl.unlock();  // item menu opened
    EXPECT_FALSE(vl.locked());
    EXPECT_EQ(cursor.displayCount, 0);
    at(3);
    // Locking starts afresh at the centre; the 740000 reached before the menu is not resumed.
    vl.lock();  // item menu closed
    EXPECT_TRUE(vl.locked());
    EXPECT_THAT(rec.log(base), ElementsAre("t=0 down 2 700000,500000", "t=1 move 2 740000,500000", "t=2 up 2",
                                           "t=3 down 2 700000,500000"));
    EXPECT_THAT(lockChanges, ElementsAre(true, false, true));
}

TEST_F(ViewLockTest, WheelMenuOnlySuspendsAndLockingAnEngagedLockChangesNothing) {
    toggle();
    vl.set_suspended(true);  // wheel menu opened
    motion_at(1, 40);
    vl.set_suspended(false);  // wheel menu closed
    // A second lock() must neither press again nor report a change, so callers need not check the
    // state first.
    vl.lock();                // already locked: nothing happens
    EXPECT_THAT(rec.log(base), ElementsAre("t=0 down 2 700000,500000"));
    EXPECT_THAT(lockChanges, ElementsAre(true));
}

// ---- texts and the generator ----------------------------------------------------------------

TEST_F(ViewLockTest, StatusTextNamesTheStateAndTheSlotMode) {
    EXPECT_EQ(vl.status_text(), u"视角=自由 | 1 单slot");
    // The text is built from the profile at each call: the later mode changes show at once
    // although the lock stays engaged.
    mode(PcLockSlotMode::DualTogether);
    toggle();
    EXPECT_EQ(vl.status_text(), u"视角=锁定 | 2 双slot同时");
    mode(PcLockSlotMode::DualSequence);
    EXPECT_EQ(vl.status_text(), u"视角=锁定 | 3 双slot顺序");
    // A value outside the three modes falls back to a bare label instead of failing.
    mode(static_cast<PcLockSlotMode>(7));
    EXPECT_EQ(vl.status_text(), u"视角=锁定 | 视角");
    profile.locks.clear();
    EXPECT_EQ(vl.status_text(), u"视角=未创建");
    EXPECT_FALSE(vl.has_lock());
}

TEST(ViewLockRandom, IsXorshift64ScaledToTheUnitInterval) {
    // From 1 the three shifts give 8193, then 8257, then 1082269761. The state is not zero, so the
    // argument plays no part.
    g_viewLockRandomState = 1;
    const double first = view_lock_random(0);
    EXPECT_EQ(g_viewLockRandomState, 1082269761ull);
    EXPECT_DOUBLE_EQ(first, 1082269761.0 * std::ldexp(1.0, -62));
    // Xorshift can never leave zero, so a zero state is first replaced by the argument mixed with
    // a constant. The steps are repeated by hand below to pin down their order.
    g_viewLockRandomState = 0;
    view_lock_random(12345);
    std::uint64_t s = 12345ull ^ 0x9e3779b97f4a7c15ull;
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    EXPECT_EQ(g_viewLockRandomState, s);
    // The upper end is excluded, and callers that scale the value to an offset rely on it.
    for (int i = 0; i < 10000; ++i) {
        const double v = view_lock_random(0);
        ASSERT_GE(v, 0.0);
        ASSERT_LT(v, 1.0);
    }
}

}  // namespace
