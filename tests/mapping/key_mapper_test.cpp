/*
 * Drives a key mapper with synthetic window messages and checks the touches, device keys, timers
 * and consume results it gives back. A fixture wires the mapper to a fake clock, scripted random
 * numbers and recording callbacks, so a test installs bindings, sends input, moves time on and
 * compares the log. Log entries start with the fake time in milliseconds, so "3 down 4 400000
 * 600000" is a press at 3 ms in slot 4. Delayed presses and movement need a tick after the clock
 * has moved; advancing the clock alone performs nothing. Two smaller suites at the end check the
 * free functions that decode side keys and mouse messages.
 */
#include "mapping/controllers/key_mapper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>

#include "tests/mapping/controller_test_support.h"

using pc_test::CallLog;
using pc_test::FakeClock;
using pc_test::key_lparam;
using Lines = std::vector<std::string>;

namespace {

// Virtual-key codes of letters and digits equal their ASCII codes, which is why other tests can
// write 'D', 'Z' or '1' + i directly.
constexpr int kA = 0x41, kB = 0x42, kC = 0x43;
// The default lParam carries this scan code whichever key is sent. Modifier keys need their own
// lParam, because their left or right side is worked out from it.
constexpr int kScanA = 0x1E;
// Only an opaque token: the fake window services ignore the handle, so it is not dereferenced
// there.
PcWindowHandle const kWindow = reinterpret_cast<PcWindowHandle>(0x1234);

// Positions are in millionths of the window's width and height, so 400000, 600000 is 40% across
// and 60% down. holdEffect keeps its default here; hold tests that need a touch to stay at its
// press point set it to 2.
PcKeyBinding key_binding(int primary, PcBindingAction action, int x = 400000, int y = 600000) {
    PcKeyBinding b;
    b.name = "key_" + std::to_string(primary);
    b.triggerKind = PcTriggerKind::Keyboard;
    b.primaryCode = primary;
    b.action = action;
    b.x = x;
    b.y = y;
    b.consumeInput = true;
    return b;
}

// The primary code starts as 0 and is then replaced by the mouse code, so mouse bindings all carry
// the name "key_0". The keys list holds what must be down together with the button.
PcKeyBinding mouse_binding(PcMouseCode code, PcBindingAction action, PcKeyList keys = {}) {
    PcKeyBinding b = key_binding(0, action);
    b.triggerKind = PcTriggerKind::Mouse;
    b.primaryCode = static_cast<int>(code);
    b.keys = std::move(keys);
    return b;
}

// Members are public state for the lambdas: a test changes clientW, busy, viewLocked or downOk at
// any moment and the mapper sees the new value at its next call, with no need to reinstall
// anything.
class KeyMapperTest : public ::testing::Test {
protected:
    // The mapper gets lambdas that capture this and read the other members, so those members must
    // exist before it and outlive it. Declaring mapper last guarantees both.
    KeyMapperTest() : mapper([this] { return clock.now_ns(); }, [this] { return random.next(); }, window_services()) {
        // The log stamps its entries from the same clock the mapper reads, which makes the times
        // in the expected lines exact.
        log.clock = &clock;
        PcKeyMapperCallbacks cb;
        // With downOk false the && stops before the log is called, so a refused press reports
        // failure and leaves no "down" line.
        cb.touchDown = [this](int s, int x, int y) { return downOk && log.touch_down(s, x, y); };
        cb.touchMove = [this](int s, int x, int y) { return log.touch_move(s, x, y); };
        cb.touchUp = [this](int s) { return log.touch_up(s); };
        cb.key = [this](int c, bool d) { return log.key(c, d); };
        cb.wheel = [this](int a) { return log.wheel(a); };
        cb.specialAction = [this](PcKeySpecialAction a) { log.add("special " + std::to_string(static_cast<int>(a))); };
        cb.slotBusy = [this](int s) { return busy.count(s) != 0; };
        mapper.set_callbacks(cb);
        mapper.set_view_lock_query([this] { return viewLocked; });
    }

    PcWindowServices window_services() {
        PcWindowServices s;
        s.clientSize = [this](PcWindowHandle, int& w, int& h) {
            w = clientW;
            h = clientH;
            return true;
        };
        // Starting a timer is only recorded. No message ever arrives by itself, so a test must
        // call after_ms or send the timer message to complete delayed work.
        s.startTimer = [this](PcWindowHandle, std::uintptr_t id, std::uint32_t period) {
            timerLog.push_back("start " + std::to_string(id) + " " + std::to_string(period));
        };
        s.stopTimer = [this](PcWindowHandle, std::uintptr_t id) { timerLog.push_back("stop " + std::to_string(id)); };
        return s;
    }

    void install(std::vector<PcKeyBinding> bindings) {
        PcMappingProfile p;
        p.bindings = std::move(bindings);
        mapper.set_profile(p);
        mapper.set_enabled(true);
    }

    // Returns whether the mapper consumed the key. An lParam of -1 means "build the default one",
    // with the repeat flag taken from the argument; a caller passing its own lParam must encode
    // the repeat there, as the flag is then ignored.
    bool key_down(int vk, bool repeat = false, PcLParam lp = -1) {
        if (lp == -1) lp = key_lparam(kScanA, false, repeat);
        return mapper.on_window_message(kWindow, pc_msg::kKeyDown, static_cast<PcWParam>(vk), lp);
    }
    bool key_up(int vk, PcLParam lp = -1) {
        // The last argument marks the lParam as a key release.
        if (lp == -1) lp = key_lparam(kScanA, false, false, true);
        return mapper.on_window_message(kWindow, pc_msg::kKeyUp, static_cast<PcWParam>(vk), lp);
    }
    bool message(std::uint32_t msg, PcWParam wp = 0) { return mapper.on_window_message(kWindow, msg, wp, 0); }
    // Time moves in one jump followed by a single tick, so moments in between are not visited.
    // Tests that need finer steps call this in a loop with 1.
    void after_ms(int ms) {
        clock.advance_ms(ms);
        mapper.tick();
    }

    FakeClock clock;
    pc_test::ScriptedReal random;  // 0.0: no random offset unless a test scripts one
    CallLog log;
    std::vector<std::string> timerLog;
    std::set<int> busy;
    int clientW = 1000, clientH = 1000;
    bool viewLocked = false;
    bool downOk = true;
    // Must stay the last member, for the construction and destruction order its callbacks depend
    // on.
    PcKeyMapper mapper;
};

// The count covers bindings whatever their action and stays at 4 when the mapper is switched off.
TEST_F(KeyMapperTest, StatusTextShowsStateAndBindingCount) {
    install({key_binding(kA, PcBindingAction::Tap), key_binding(kB, PcBindingAction::Tap),
             key_binding(kC, PcBindingAction::Hold), key_binding('D', PcBindingAction::DeviceKey)});
    EXPECT_EQ(mapper.status_text(), u"PC映射=启用 | 绑定 4");
    mapper.set_enabled(false);
    EXPECT_EQ(mapper.status_text(), u"PC映射=关闭 | 绑定 4");
}

TEST_F(KeyMapperTest, TapPressesAndLiftsAtTheExactPointAndBlocksItsSlotFor3ms) {
    // Both coordinates lie outside the window range and are clamped: -5 becomes 0 and 1200000
    // becomes 1000000.
    install({key_binding(kA, PcBindingAction::Tap, -5, 1200000)});
    EXPECT_TRUE(key_down(kA));
    EXPECT_TRUE(key_up(kA));
    clock.advance_ms(2);
    key_down(kA);  // slot 3 still blocked: slot 4
    key_up(kA);
    clock.advance_ms(1);
    key_down(kA);  // 3 ms after the first tap: slot 3 again
    key_up(kA);
    EXPECT_EQ(log.take(),
              (Lines{"0 down 3 0 1000000", "0 up 3", "2 down 4 0 1000000", "2 up 4", "3 down 3 0 1000000", "3 up 3"}));
}

TEST_F(KeyMapperTest, TapIgnoresAutoRepeats) {
    install({key_binding(kA, PcBindingAction::Tap)});
    key_down(kA);
    // Repeats are consumed like the first press although they fire nothing; otherwise the window
    // would receive a stream of keys whose first press it never saw.
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(key_down(kA, true));
    key_up(kA);
    EXPECT_EQ(log.of_kind("down").size(), 1u);
}

TEST_F(KeyMapperTest, HoldWaits3msThenPressesAtTheOffsetPointAndLiftsOnRelease) {
    // holdEffect 2 does not remove the random offset of the press itself. The radius is 30000 less
    // a twelfth, 27500, and a quarter turn puts all of it on y: 600000 + 27500 = 627500.
    PcKeyBinding b = key_binding(kA, PcBindingAction::Hold, 400000, 600000);
    b.holdEffect = 2;
    install({b});
    // angle 0.25 turn, full distance: straight down by R = 30000 - 2500 in a square window.
    random.values = {0.25, 1.0 - 1e-12};
    key_down(kA);
    EXPECT_TRUE(log.lines.empty());
    after_ms(2);
    EXPECT_TRUE(log.lines.empty());
    after_ms(1);
    // Auto-repeats during the hold must neither press again nor restart it, so the log has one
    // down at 3 ms and one up at 13 ms.
    for (int i = 0; i < 3; ++i) key_down(kA, true);
    after_ms(10);
    key_up(kA);
    EXPECT_EQ(log.take(), (Lines{"3 down 3 400000 627500", "13 up 3"}));
}

// Two pending holds share one timer: it starts with the first, with a period of 1 ms, and stops in
// the message that performs both presses.
TEST_F(KeyMapperTest, PendingPressStartsTheWindowTimerOnceAndItsMessageCompletesThePress) {
    PcKeyBinding b = key_binding(kA, PcBindingAction::Hold);
    b.holdEffect = 2;
    install({b, [] {
                 PcKeyBinding c = key_binding(kB, PcBindingAction::Hold);
                 c.holdEffect = 2;
                 return c;
             }()});
    key_down(kA);
    key_down(kB);
    EXPECT_TRUE(mapper.timer_running());
    // The clock is moved without a tick, so the timer message itself has to do the pressing.
    clock.advance_ms(3);
    EXPECT_TRUE(message(pc_msg::kTimer, PcKeyMapper::kPressTimerId));
    EXPECT_FALSE(mapper.timer_running());
    EXPECT_EQ(timerLog, (Lines{"start 1347241011 1", "stop 1347241011"}));
    EXPECT_EQ(log.of_kind("down").size(), 2u);
}

// The release at 1 ms cancels the pending press and its timer, so the tick at 6 ms finds nothing
// to do.
TEST_F(KeyMapperTest, ReleaseBeforeTheDelayPressesNothing) {
    install({key_binding(kA, PcBindingAction::Hold)});
    key_down(kA);
    clock.advance_ms(1);
    key_up(kA);
    after_ms(5);
    EXPECT_TRUE(log.lines.empty());
    EXPECT_FALSE(mapper.timer_running());
}

TEST_F(KeyMapperTest, TwoHoldsTakeSlots3And4AndAReleasedSlotIsReusableAfter3ms) {
    PcKeyBinding a = key_binding(kA, PcBindingAction::Hold), b = key_binding(kB, PcBindingAction::Hold);
    a.holdEffect = b.holdEffect = 2;
    install({a, b, key_binding(kC, PcBindingAction::Tap)});
    key_down(kA);
    key_down(kB);
    after_ms(3);
    // slot_owner gives the index of the binding in the profile, and -1 for a slot without an
    // owner.
    EXPECT_EQ(mapper.slot_owner(3), 0);
    EXPECT_EQ(mapper.slot_owner(4), 1);
    key_up(kA);  // slot 3 blocked until t=6
    clock.advance_ms(2);
    // At 5 ms slot 3 is still blocked and slot 4 is held by the second binding, so the tap goes to
    // slot 5. One millisecond later slot 3 is open again and, being the lowest, is chosen.
    key_down(kC);
    key_up(kC);
    clock.advance_ms(1);
    key_down(kC);
    key_up(kC);
    EXPECT_EQ(log.take(), (Lines{"3 down 3 400000 600000", "3 down 4 400000 600000", "3 up 3", "5 down 5 400000 600000",
                                 "5 up 5", "6 down 3 400000 600000", "6 up 3"}));
}

// Slots 3 to 8 give six touches, so the seventh binding, index 6, cannot press when its delay
// ends. It is kept pending and tried again on later ticks instead of being dropped.
TEST_F(KeyMapperTest, SeventhHoldStaysPendingUntilASlotOf3To8IsFree) {
    std::vector<PcKeyBinding> list;
    for (int i = 0; i < 7; ++i) {
        PcKeyBinding b = key_binding('1' + i, PcBindingAction::Hold);
        b.holdEffect = 2;
        list.push_back(b);
    }
    install(list);
    for (int i = 0; i < 7; ++i) key_down('1' + i);
    after_ms(3);
    EXPECT_EQ(log.of_kind("down").size(), 6u);
    EXPECT_TRUE(mapper.runtime()[6].pending);
    for (int s = 3; s <= 8; ++s) EXPECT_EQ(mapper.slot_owner(s), s - 3);
    key_up('1');  // frees slot 3 at t=3
    // Slot 3 was lifted at 3 ms and is blocked until 6 ms. The tick at 5 ms must therefore leave
    // the hold pending, and the one at 6 ms presses it.
    after_ms(2);
    EXPECT_TRUE(mapper.runtime()[6].pending);
    after_ms(1);
    EXPECT_TRUE(mapper.runtime()[6].held);
    EXPECT_EQ(log.lines.back(), "6 down 3 400000 600000");
    // Every down gets its up once everything is released.
    for (int i = 1; i < 7; ++i) key_up('1' + i);
    EXPECT_TRUE(log.downSlots.empty());
}

TEST_F(KeyMapperTest, SlotsBusyInTheMainWindowTableAreNeverTaken) {
    install({key_binding(kA, PcBindingAction::Tap)});
    busy = {3, 4};
    key_down(kA);
    EXPECT_EQ(log.take(), (Lines{"0 down 5 400000 600000", "0 up 5"}));
    busy = {3, 4, 5, 6, 7, 8};
    key_up(kA);
    // Slot 5 was blocked only until 3 ms, so at 5 ms the busy table alone is what keeps the tap
    // from finding a slot.
    clock.advance_ms(5);
    key_down(kA);
    EXPECT_TRUE(log.lines.empty());  // no free slot: the tap is skipped
}

// Unlike a tap, a hold that finds no slot waits. Once slot 7 is freed, the next tick at 6 ms
// presses there, although the key went down at 0 ms.
TEST_F(KeyMapperTest, HoldWaitsWhileEveryMapperSlotIsBusyElsewhere) {
    PcKeyBinding b = key_binding(kA, PcBindingAction::Hold);
    b.holdEffect = 2;
    install({b});
    busy = {3, 4, 5, 6, 7, 8};
    key_down(kA);
    after_ms(5);
    EXPECT_TRUE(log.lines.empty());
    busy.erase(7);
    after_ms(1);
    EXPECT_EQ(log.take(), (Lines{"6 down 7 400000 600000"}));
}

// A combination of left Ctrl and A with consumeInput: releasing either key releases the hold.
class KeyMapperComboTest : public KeyMapperTest, public ::testing::WithParamInterface<int> {};

// The test parameter is the key that is released, so both orders of letting go are covered by the
// same steps.
TEST_P(KeyMapperComboTest, CtrlPlusAFiresOnceAndReleasingEitherKeyLifts) {
    PcKeyBinding b = key_binding(0, PcBindingAction::Hold);
    b.keys = {pc_vk::kLControl, kA};
    b.holdEffect = 2;
    install({b});
    // Scan code 0x1D without the extended flag is left Ctrl. The message carries the generic Ctrl
    // code, and this lParam is what lets it match the left Ctrl in the binding.
    const PcLParam ctrl = key_lparam(0x1D);
    EXPECT_TRUE(key_down(kA));  // part of the combination: consumed, nothing fires
    after_ms(5);
    EXPECT_TRUE(log.lines.empty());
    // Lifted so that the next press of A is a fresh one that completes the combination after Ctrl.
    key_up(kA);

    EXPECT_TRUE(key_down(pc_vk::kControl, false, ctrl));
    EXPECT_TRUE(key_down(kA));
    after_ms(3);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(key_down(kA, true));  // repeats consumed
    after_ms(3);
    EXPECT_EQ(log.of_kind("down").size(), 1u);
    const int released = GetParam();
    // Each key is released with its own lParam; the generic Ctrl code needs the left side again or
    // it would not match the key that went down.
    if (released == kA) key_up(kA);
    else key_up(pc_vk::kControl, key_lparam(0x1D, false, false, true));
    EXPECT_EQ(log.of_kind("up").size(), 1u);
    EXPECT_TRUE(log.downSlots.empty());
}

INSTANTIATE_TEST_SUITE_P(EitherKey, KeyMapperComboTest, ::testing::Values(kA, pc_vk::kControl));

TEST_F(KeyMapperTest, RightCtrlDoesNotCompleteALeftCtrlCombination) {
    PcKeyBinding b = key_binding(0, PcBindingAction::Tap);
    b.keys = {pc_vk::kLControl, kA};
    install({b});
    key_down(pc_vk::kControl, false, key_lparam(0x1D, true));  // extended: right Ctrl
    key_down(kA);
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(KeyMapperTest, GenericCtrlInAListCountsEitherSide) {
    PcKeyBinding b = key_binding(0, PcBindingAction::Hold);
    // The generic code in a list accepts either side, while a sided code, as in the test above,
    // accepts only its own.
    b.keys = {pc_vk::kControl, kA};
    b.holdEffect = 2;
    install({b});
    key_down(pc_vk::kControl, false, key_lparam(0x1D, true));
    key_down(kA);
    after_ms(3);
    EXPECT_EQ(log.of_kind("down").size(), 1u);
    key_up(pc_vk::kControl, key_lparam(0x1D, true, false, true));  // lifting Ctrl releases the hold
    EXPECT_TRUE(log.downSlots.empty());
}

// The result of a key message depends on the binding, not on whether something fired: A and B both
// tap, giving two downs, but only A is consumed.
TEST_F(KeyMapperTest, ConsumeRulesFollowTheBindingFlag) {
    PcKeyBinding consumed = key_binding(kA, PcBindingAction::Tap);
    PcKeyBinding passed = key_binding(kB, PcBindingAction::Tap);
    passed.consumeInput = false;
    PcKeyBinding inert = key_binding(kC, PcBindingAction::None);
    install({consumed, passed, inert});
    EXPECT_TRUE(key_down(kA));
    EXPECT_TRUE(key_up(kA));
    EXPECT_FALSE(key_down(kB));  // fires but passes the key on
    EXPECT_FALSE(key_up(kB));
    EXPECT_FALSE(key_down(kC));  // action 0 does nothing and takes nothing
    EXPECT_FALSE(key_down('Z'));
    EXPECT_EQ(log.of_kind("down").size(), 2u);
}

TEST_F(KeyMapperTest, DisabledMapperIgnoresInputButStillAnswersItsTimer) {
    install({key_binding(kA, PcBindingAction::Tap)});
    mapper.set_enabled(false);
    EXPECT_FALSE(key_down(kA));
    // The mapper recognises its own timer id even when disabled, while a timer with another id is
    // left to the rest of the window.
    EXPECT_TRUE(message(pc_msg::kTimer, PcKeyMapper::kPressTimerId));
    EXPECT_FALSE(message(pc_msg::kTimer, 7));
    EXPECT_TRUE(log.lines.empty());
}

// The same button is passed on untouched while the view is unlocked, and consumed and tapped once
// the lock query returns true.
TEST_F(KeyMapperTest, LeftButtonBindingActsOnlyWhileTheViewLockIsEngaged) {
    PcKeyBinding b = mouse_binding(PcMouseCode::Left, PcBindingAction::Tap);
    install({b});
    EXPECT_FALSE(message(pc_msg::kLButtonDown));
    EXPECT_FALSE(message(pc_msg::kLButtonUp));
    EXPECT_TRUE(log.lines.empty());
    viewLocked = true;
    EXPECT_TRUE(message(pc_msg::kLButtonDown));
    EXPECT_TRUE(message(pc_msg::kLButtonUp));
    EXPECT_EQ(log.of_kind("down").size(), 1u);
}

// A "fire" hold pressed while the view was locked is lifted by its release, by the button or by a
// key of its combination, after the lock went off; unlocked, nothing presses and nothing is consumed.
TEST_F(KeyMapperTest, ALeftButtonHoldIsLiftedByItsReleaseAfterTheViewLockWentOff) {
    // Both bindings use the left button; the second also needs left Ctrl. Without Ctrl only the
    // first presses, and with Ctrl both do, each in its own slot.
    install({mouse_binding(PcMouseCode::Left, PcBindingAction::Hold),
             mouse_binding(PcMouseCode::Left, PcBindingAction::Hold, {pc_vk::kLControl})});
    viewLocked = true;
    EXPECT_TRUE(message(pc_msg::kLButtonDown));
    after_ms(4);
    EXPECT_EQ(log.downSlots, (std::set<int>{3}));
    viewLocked = false;
    // The release still lifts the touch, but it is not consumed because the lock is already off.
    // Skipping the lift here would leave a finger down for good.
    EXPECT_FALSE(message(pc_msg::kLButtonUp));
    EXPECT_TRUE(log.downSlots.empty());

    viewLocked = true;
    key_down(pc_vk::kControl, false, key_lparam(0x1D));
    message(pc_msg::kLButtonDown);
    after_ms(4);
    EXPECT_EQ(log.downSlots.size(), 2u);
    viewLocked = false;
    key_up(pc_vk::kControl, key_lparam(0x1D, false, false, true));
    EXPECT_EQ(log.downSlots.size(), 1u) << "Ctrl up lifts the combination's touch only";
    message(pc_msg::kLButtonUp);
    EXPECT_TRUE(log.downSlots.empty());

    // The number of presses so far, so the unlocked attempt can be checked by the count not
    // changing.
    const std::size_t downs = log.of_kind("down").size();
    key_down(pc_vk::kControl, false, key_lparam(0x1D));
    EXPECT_FALSE(message(pc_msg::kLButtonDown));
    after_ms(4);
    EXPECT_FALSE(message(pc_msg::kLButtonUp));
    EXPECT_EQ(log.of_kind("down").size(), downs) << "unlocked, the left button presses nothing";
}

TEST_F(KeyMapperTest, MouseButtonsAndModifiersTrigger) {
    install({mouse_binding(PcMouseCode::X2, PcBindingAction::Tap),
             mouse_binding(PcMouseCode::Right, PcBindingAction::Tap, {pc_vk::kLShift})});
    // The X button messages are shared by both side buttons; the wParam says which one, here the
    // second.
    EXPECT_TRUE(message(pc_msg::kXButtonDown, pc_test::xbutton_wparam(2)));
    message(pc_msg::kXButtonUp, pc_test::xbutton_wparam(2));
    EXPECT_EQ(log.of_kind("down").size(), 1u);
    EXPECT_TRUE(message(pc_msg::kRButtonDown));  // Shift not held: consumed, not fired
    message(pc_msg::kRButtonUp);
    EXPECT_EQ(log.of_kind("down").size(), 1u);
    // Scan code 0x2A resolves the generic Shift to left Shift, which the binding asks for, so this
    // time the right button fires.
    key_down(pc_vk::kShift, false, key_lparam(0x2A));
    message(pc_msg::kRButtonDown);
    EXPECT_EQ(log.of_kind("down").size(), 2u);
}

// A wheel notch has no release message, so a hold bound to it cannot wait for one: it presses and
// lifts in the same message, without the 3 ms delay. The second notch at 1 ms finds slot 3 still
// blocked and uses slot 4.
TEST_F(KeyMapperTest, WheelHoldActsAsATapAtOnceAndBlocksItsSlot) {
    PcKeyBinding b = mouse_binding(PcMouseCode::WheelDown, PcBindingAction::Hold);
    install({b});
    EXPECT_TRUE(message(pc_msg::kMouseWheel, pc_test::wheel_wparam(-120)));
    EXPECT_FALSE(message(pc_msg::kMouseWheel, pc_test::wheel_wparam(120)));  // the other direction
    clock.advance_ms(1);
    message(pc_msg::kMouseWheel, pc_test::wheel_wparam(-120));
    EXPECT_EQ(log.take(), (Lines{"0 down 3 400000 600000", "0 up 3", "1 down 4 400000 600000", "1 up 4"}));
}

TEST_F(KeyMapperTest, DeviceKeyBindingSendsPressAndReleaseAndResetReleasesAHeldKey) {
    PcKeyBinding b = key_binding(kA, PcBindingAction::DeviceKey);
    b.deviceKey = 115;
    // A device key of 0 sends nothing, so pressing B leaves no line in the log.
    PcKeyBinding zero = key_binding(kB, PcBindingAction::DeviceKey);
    zero.deviceKey = 0;
    install({b, zero});
    key_down(kA);
    key_up(kA);
    key_down(kB);
    key_down(kA);
    // Losing focus sends the missing release at once. The later key_up must not send a second one,
    // which is why the log ends after two complete pairs.
    message(pc_msg::kKillFocus);  // focus lost while A is down
    key_up(kA);
    EXPECT_EQ(log.take(), (Lines{"0 key 115 down", "0 key 115 up", "0 key 115 down", "0 key 115 up"}));
}

// The special action runs on the key press itself at 0 ms, ahead of the 3 ms touch delay. The 2 in
// the log is the numeric value of the action.
TEST_F(KeyMapperTest, SpecialActionRunsWhenTheHoldStarts) {
    PcKeyBinding b = key_binding(kA, PcBindingAction::Hold);
    b.specialAction = PcKeySpecialAction::GetOut;
    b.holdEffect = 2;
    install({b});
    key_down(kA);
    EXPECT_EQ(log.take(), (Lines{"0 special 2"}));
}

TEST_F(KeyMapperTest, FailedPressFreesTheSlotAtOnce) {
    PcKeyBinding a = key_binding(kA, PcBindingAction::Hold), b = key_binding(kB, PcBindingAction::Tap);
    a.holdEffect = 2;
    install({a, b});
    // The hold is refused when its delay ends at 3 ms. It must then drop both its slot and its
    // pending state, so it neither blocks others nor tries again.
    downOk = false;
    key_down(kA);
    after_ms(3);
    EXPECT_EQ(mapper.slot_owner(3), -1);
    EXPECT_FALSE(mapper.runtime()[0].pending);
    downOk = true;
    key_down(kB);
    EXPECT_EQ(log.lines.front(), "3 down 3 400000 600000");  // slot 3 taken with no delay
}

// Focus loss, cancel mode, disabling and a new profile each lift every held touch; a key still
// held afterwards (as after a daemon reconnect) never presses it again.
class KeyMapperReleaseTest : public KeyMapperTest, public ::testing::WithParamInterface<int> {};

// The parameter picks the way of releasing; whatever the way, both touches are lifted, the timer
// is stopped and the keys count as spent until pressed anew.
TEST_P(KeyMapperReleaseTest, EveryWayOfReleasingLiftsAllTouchesAndNothingRepresses) {
    PcKeyBinding a = key_binding(kA, PcBindingAction::Hold), b = key_binding(kB, PcBindingAction::Hold);
    a.holdEffect = b.holdEffect = 2;
    install({a, b});
    key_down(kA);
    key_down(kB);
    after_ms(3);
    ASSERT_EQ(log.downSlots.size(), 2u);
    switch (GetParam()) {
        case 0: message(pc_msg::kKillFocus); break;
        case 1: message(pc_msg::kCancelMode); break;
        case 2:
            mapper.set_enabled(false);
            // Enabled again so that the repeat sent below really reaches an active mapper; a
            // disabled one would ignore it and the check would prove nothing.
            mapper.set_enabled(true);
            break;
        // Installing a profile releases held touches even when its contents are the same as
        // before.
        case 3: mapper.set_profile(mapper.profile()); break;
        default: mapper.release_all(); break;
    }
    EXPECT_TRUE(log.downSlots.empty());
    EXPECT_FALSE(mapper.timer_running());
    const std::size_t before = log.lines.size();
    // A key still held down keeps sending repeats. It must not start a new press, and the releases
    // after it must not add a second up.
    key_down(kA, true);
    after_ms(5);
    key_up(kA);
    key_up(kB);
    EXPECT_EQ(log.lines.size(), before);
}

INSTANTIATE_TEST_SUITE_P(Ways, KeyMapperReleaseTest, ::testing::Values(0, 1, 2, 3, 4));

TEST_F(KeyMapperTest, HeldTouchWandersInsideItsButtonAtMostEvery16ms) {
    // The centre of the window leaves room on all sides, so clamping at the edges cannot hide a
    // touch that strays too far.
    PcKeyBinding b = key_binding(kA, PcBindingAction::Hold, 500000, 500000);
    b.size = 40000;
    install({b});
    // A fixed seed makes the run repeatable.
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> uni(0.0, 1.0);
    random.values.clear();
    for (int i = 0; i < 4000; ++i) random.values.push_back(uni(gen));
    key_down(kA);
    after_ms(3);
    ASSERT_EQ(log.of_kind("down").size(), 1u);
    // One tick per millisecond, so a spacing of 16 ms or more comes from the mapper and not from
    // the test's own steps.
    for (int t = 0; t < 5000; ++t) after_ms(1);
    const Lines moves = log.of_kind("move");
    ASSERT_GT(moves.size(), 20u);
    // The allowed radius is the size less a twelfth, in integers: 40000 - 3333 = 36667. The 2.0
    // added in the check below leaves room for rounding x and y.
    const double R = 40000 - 40000 / 12;
    // Far enough back that the first move is not counted as a short gap.
    long lastMs = -100;
    int shortGaps = 0;
    for (const std::string& m : moves) {
        long ms = 0;
        int slot = 0, x = 0, y = 0;
        ASSERT_EQ(std::sscanf(m.c_str(), "%ld move %d %d %d", &ms, &slot, &x, &y), 4);
        EXPECT_EQ(slot, 3);
        EXPECT_LE(std::hypot(x - 500000.0, y - 500000.0), R + 2.0) << m;
        if (ms - lastMs < 16) ++shortGaps;
        lastMs = ms;
    }
    // Moves come at least 16 ms apart, except the one that ends a segment (segments last >= 400 ms).
    EXPECT_LE(shortGaps, 5000 / 400 + 1);
    key_up(kA);
    EXPECT_TRUE(log.downSlots.empty());
}

TEST_F(KeyMapperTest, HeldTouchWithoutRandomMovementStaysPut) {
    PcKeyBinding b = key_binding(kA, PcBindingAction::Hold);
    b.holdEffect = 2;
    install({b});
    // A non-zero value, so that a touch that did wander would draw an offset to move by; the usual
    // 0.0 could hide such movement.
    random.fallback = 0.6;
    key_down(kA);
    for (int t = 0; t < 2000; ++t) after_ms(1);
    EXPECT_TRUE(log.of_kind("move").empty());
}

TEST_F(KeyMapperTest, LongMovementSegmentIsCappedAt1500ms) {
    PcKeyBinding b = key_binding(kA, PcBindingAction::Hold, 500000, 500000);
    b.moveTiming = 8;
    install({b});
    // Press at the centre; the first candidate lands on the rim (distance R >= k): span 1800 ms, clamped.
    random.values = {0.0, 0.0, 0.0, 1.0 - 1e-12, 0.0};
    key_down(kA);
    after_ms(3);
    after_ms(1);
    EXPECT_EQ(mapper.runtime()[0].segmentMs, 1500);
}

// r is the radius asked for and expectedR the one that may actually be reached, both in millionths
// of the window's shorter side.
struct OffsetCase {
    int r;
    int width, height;
    int expectedR;
};

class RandomTapOffsetTest : public KeyMapperTest, public ::testing::WithParamInterface<OffsetCase> {};

TEST_P(RandomTapOffsetTest, OffsetsStayInsideThePixelCircle) {
    const OffsetCase c = GetParam();
    clientW = c.width;
    clientH = c.height;
    install({key_binding(kA, PcBindingAction::Tap)});
    if (c.width > 0) key_up(kA);  // a message refreshes the client size
    std::mt19937 gen(11);
    std::uniform_real_distribution<double> uni(0.0, 1.0);
    double maxSeen = 0;
    for (int i = 0; i < 5000; ++i) {
        random.values = {uni(gen), uni(gen)};
        const auto [dx, dy] = mapper.random_tap_offset(c.r);
        // Offsets are scaled per axis, so equal values on x and y are different pixel distances in
        // a window that is not square. Multiplying by side / shorter side undoes this: at 1000x500
        // a dx of 13750 counts as 27500. Without a known size no scaling applies.
        const double m = c.width > 0 ? std::min(c.width, c.height) : 1;
        const double px = c.width > 0 ? dx * double(c.width) / m : dx;
        const double py = c.width > 0 ? dy * double(c.height) / m : dy;
        const double len = std::hypot(px, py);
        // The tolerance is far below one unit, so rounding an offset may pull it inward but not
        // push it past the rim.
        ASSERT_LE(len, c.expectedR + 1e-6) << dx << "," << dy;
        maxSeen = std::max(maxSeen, len);
    }
    if (c.expectedR > 0) {
        // Also checks that the circle is really used out to near its rim; offsets that were merely
        // too small would pass the upper limit.
        EXPECT_GT(maxSeen, c.expectedR * 0.95);
    }
}

// The cases cover the usual twelfth taken off, 30000 giving 27500; a large radius capped at
// 110000, where the twelfth alone would leave 137500; radii of 1000 and 0 that yield no offset;
// and a window of size zero, which uses the radius unscaled.
INSTANTIATE_TEST_SUITE_P(Radii, RandomTapOffsetTest,
                         ::testing::Values(OffsetCase{30000, 1000, 500, 30000 - 2500},
                                           OffsetCase{150000, 1000, 500, 110000}, OffsetCase{1000, 1000, 500, 0},
                                           OffsetCase{0, 1000, 500, 0}, OffsetCase{30000, 0, 0, 27500}));

TEST_F(KeyMapperTest, OffsetInAWideWindowShrinksTheXAxis) {
    clientW = 1000;
    clientH = 500;
    install({key_binding(kA, PcBindingAction::Tap)});
    key_up(kA);
    random.values = {0.0, 1.0 - 1e-12};  // angle 0, full distance 27500
    const auto [dx, dy] = mapper.random_tap_offset(30000);
    // The shorter side is 500, so the x offset is 27500 * 500 / 1000 = 13750 of the width, the
    // same number of pixels as 27500 of the height.
    EXPECT_EQ(dx, 13750);
    EXPECT_EQ(dy, 0);
}

struct SideKeyCase {
    int vk;
    PcLParam lParam;
    int expected;
};

class ResolveSideKeyTest : public ::testing::TestWithParam<SideKeyCase> {};

TEST_P(ResolveSideKeyTest, ModifiersResolveToTheirSide) {
    EXPECT_EQ(resolve_side_key(GetParam().vk, GetParam().lParam), GetParam().expected);
}

// Shift is told apart by scan code, with 0x36 as right and an unknown code such as 0 falling back
// to left. Ctrl and Alt use the extended flag instead, since both sides share a scan code. Other
// keys come back unchanged, even with the flag set.
INSTANTIATE_TEST_SUITE_P(Keys, ResolveSideKeyTest,
                         ::testing::Values(SideKeyCase{pc_vk::kShift, key_lparam(0x2A), pc_vk::kLShift},
                                           SideKeyCase{pc_vk::kShift, key_lparam(0x36), pc_vk::kRShift},
                                           SideKeyCase{pc_vk::kShift, key_lparam(0x00), pc_vk::kLShift},
                                           SideKeyCase{pc_vk::kControl, key_lparam(0x1D), pc_vk::kLControl},
                                           SideKeyCase{pc_vk::kControl, key_lparam(0x1D, true), pc_vk::kRControl},
                                           SideKeyCase{pc_vk::kMenu, key_lparam(0x38), pc_vk::kLMenu},
                                           SideKeyCase{pc_vk::kMenu, key_lparam(0x38, true), pc_vk::kRMenu},
                                           SideKeyCase{kA, key_lparam(0x1E, true), kA}));

// The wParam matters for the X buttons and the wheel only; the other cases leave it at 0.
struct MouseCodeCase {
    std::uint32_t msg;
    PcWParam wParam;
    PcMouseCode expected;
};

class MouseInputCodeTest : public ::testing::TestWithParam<MouseCodeCase> {};

TEST_P(MouseInputCodeTest, MessagesMapToMouseCodes) {
    EXPECT_EQ(mouse_input_code(GetParam().msg, GetParam().wParam), GetParam().expected);
}

// Press and release messages of a button give the same code, so a release can find the binding its
// press started. For the wheel the sign of the delta decides; a delta of 0, like plain mouse
// movement, yields None and so matches no direction.
INSTANTIATE_TEST_SUITE_P(
    Messages, MouseInputCodeTest,
    ::testing::Values(MouseCodeCase{pc_msg::kLButtonDown, 0, PcMouseCode::Left},
                      MouseCodeCase{pc_msg::kRButtonUp, 0, PcMouseCode::Right},
                      MouseCodeCase{pc_msg::kMButtonDown, 0, PcMouseCode::Middle},
                      MouseCodeCase{pc_msg::kXButtonDown, pc_test::xbutton_wparam(1), PcMouseCode::X1},
                      MouseCodeCase{pc_msg::kXButtonUp, pc_test::xbutton_wparam(2), PcMouseCode::X2},
                      MouseCodeCase{pc_msg::kMouseWheel, pc_test::wheel_wparam(120), PcMouseCode::WheelUp},
                      MouseCodeCase{pc_msg::kMouseWheel, pc_test::wheel_wparam(-120), PcMouseCode::WheelDown},
                      MouseCodeCase{pc_msg::kMouseWheel, 0, PcMouseCode::None},
                      MouseCodeCase{pc_msg::kMouseMove, 0, PcMouseCode::None}));

}  // namespace
