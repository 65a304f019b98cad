/*
 * Drives a PcMenuController with a hand-moved clock, scripted random numbers and scripted raw
 * mouse reads, and compares the time-stamped log of its callbacks. Key messages only note what is
 * held; the next tick opens or closes a menu from that, so tests send a key and then tick. Mouse
 * buttons act inside the message itself. Raw motion is gathered and applied once it is 2 ms old or
 * when a flush is forced. Wheel menus hold a finger at the centre and drag it, while the other
 * kinds move a free cursor that presses with the left button.
 */
#include "mapping/controllers/menu_controller.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <deque>
#include <random>

#include "tests/mapping/controller_test_support.h"

using pc_test::CallLog;
using pc_test::FakeClock;
using pc_test::key_lparam;
using Lines = std::vector<std::string>;

namespace {

constexpr int kTab = 0x09, kQ = 0x51, kI = 0x49;
// An arbitrary handle that is only passed along: the fake clientSize ignores it.
PcWindowHandle const kWindow = reinterpret_cast<PcWindowHandle>(0x4321);

// The three points differ so that the log shows which was used: a free-cursor menu taps the first
// when it opens, starts its cursor at the second and taps the third when it is hidden. A wheel
// menu uses its centre instead.
PcMenu make_menu(const std::string& name, PcMenuCategory category, PcKeyList keys) {
    PcMenu m;
    m.name = name;
    m.category = category;
    m.keys = std::move(keys);
    m.tapPoint = {100000, 200000};
    m.secondPoint = {300000, 400000};
    m.thirdPoint = {700000, 800000};
    return m;
}

class MenuControllerTest : public ::testing::Test {
protected:
    // The lambdas read the fixture's members at the time of each call, so a test can change the
    // window size, the random numbers or the next mouse read after the controller has been built.
    MenuControllerTest()
        : menu([this] { return clock.now_ns(); }, [this] { return next_rand(); }, window_services(),
               [this](PcLParam) { return nextRead; }) {
        log.clock = &clock;
        install_callbacks(true);
        // The source returns a reference to the fixture's own profile, not a copy, so a test that
        // edits profile while a menu is open changes what the controller sees at its next step.
        menu.set_profile_source([this]() -> const PcMappingProfile& { return profile; });
    }

    // Without the tap callback the controller has to make its taps from touchDown and touchUp,
    // which the log shows as separate lines.
    void install_callbacks(bool withTap) {
        PcMenuCallbacks cb;
        // With downOk false the press fails before the log is reached, so it leaves no line and no
        // held slot.
        cb.touchDown = [this](int s, int x, int y) { return downOk && log.touch_down(s, x, y); };
        cb.touchUp = [this](int s) { return log.touch_up(s); };
        cb.touchMove = [this](int s, int x, int y) { return log.touch_move(s, x, y); };
        if (withTap) {
            cb.tap = [this](int x, int y, int avoid) {
                log.add("tap " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(avoid));
                return true;
            };
        }
        cb.menuOpened = [this](PcMenuCategory c) { log.add("opened " + std::to_string(static_cast<int>(c))); };
        cb.menuClosed = [this](PcMenuCategory c) { log.add("closed " + std::to_string(static_cast<int>(c))); };
        cb.menuReleased = [this](PcMenuCategory c) { log.add("released " + std::to_string(static_cast<int>(c))); };
        cb.warpCursor = [this](int x, int y) { log.add("warp " + std::to_string(x) + " " + std::to_string(y)); };
        menu.set_callbacks(cb);
    }

    PcWindowServices window_services() {
        PcWindowServices s;
        s.clientSize = [this](PcWindowHandle, int& w, int& h) {
            w = clientW;
            h = clientH;
            return true;
        };
        return s;
    }

    // An empty queue gives 0, which puts a tap exactly on its point. That is why most tests can
    // expect exact tap positions without setting any random numbers.
    int next_rand() {
        if (rands.empty()) return 0;
        const int v = rands.front();
        rands.pop_front();
        return v;
    }

    // The same scan code goes with every key sent through here, which is enough for plain keys.
    // Ctrl and Shift need their real scan code or extended bit to tell left from right, so those
    // tests build the message themselves.
    bool key(int vk, bool down) {
        return menu.on_window_message(kWindow, down ? pc_msg::kKeyDown : pc_msg::kKeyUp, static_cast<PcWParam>(vk),
                                      key_lparam(0x0F, false, false, !down));
    }
    bool button(std::uint32_t msg) { return menu.on_window_message(kWindow, msg, 0, 0); }
    // The reader passed to the constructor hands back nextRead whatever the message carries, so
    // the lParam of 77 has no effect.
    bool raw(int dx, int dy, bool absolute = false) {
        nextRead = PcRawMouseRead{PcRawMouseRead::Status::Mouse, dx, dy, absolute};
        return menu.on_window_message(kWindow, pc_msg::kInput, 0, 77);
    }
    // Raw motion applied at once: 2 ms later, an unforced flush.
    void move(int dx, int dy) {
        raw(dx, dy);
        clock.advance_ms(2);
        menu.flush_mouse_delta(false);
    }
    void tick_after(int ms) {
        clock.advance_ms(ms);
        menu.tick();
    }

    FakeClock clock;
    CallLog log;
    std::deque<int> rands;
    PcRawMouseRead nextRead;
    PcMappingProfile profile;
    int clientW = 1001, clientH = 1001;  // one client pixel = 1000 units
    bool downOk = true;
    // Declared last, so the clock, log and profile that its callbacks use are built before it and
    // destroyed after it.
    PcMenuController menu;
};

// One raw count is one pixel, or 1000 units, so (5, -3) moves the cursor from 300000, 400000 to
// 305000, 397000. While the button is down each motion both warps the cursor and moves the touch;
// afterwards it only warps. The right button taps the third point before the menu reports that it
// closed.
TEST_F(MenuControllerTest, ItemMenuOpensWithATapDrivesAFreeCursorAndHidesOnTheRightButton) {
    profile.menus = {make_menu("items", PcMenuCategory::Items, {kTab})};
    EXPECT_TRUE(key(kTab, true));
    menu.tick();
    EXPECT_TRUE(menu.is_open());
    EXPECT_EQ(menu.status_text(), u"道具=右键隐藏");
    EXPECT_TRUE(button(pc_msg::kLButtonDown));
    move(5, -3);
    EXPECT_TRUE(button(pc_msg::kLButtonUp));
    move(1, 0);  // cursor only: no touch is held
    EXPECT_TRUE(button(pc_msg::kRButtonDown));
    EXPECT_FALSE(menu.is_open());
    EXPECT_EQ(log.take(), (Lines{"0 tap 100000 200000 10", "0 opened 3", "0 warp 300000 400000",
                                 "0 down 10 300000 400000", "2 warp 305000 397000", "2 move 10 305000 397000",
                                 "2 up 10", "4 warp 306000 397000", "4 tap 700000 800000 10", "4 closed 3"}));
}

// The trigger is held throughout the hide, so without a memory of the hide the next tick would
// open the menu again. Ten ticks show that it stays shut; letting go and pressing again ends that.
TEST_F(MenuControllerTest, AfterARightButtonHideTheHeldTriggerDoesNotReopenUntilPressedAgain) {
    profile.menus = {make_menu("items", PcMenuCategory::Items, {kTab})};
    key(kTab, true);
    menu.tick();
    button(pc_msg::kRButtonDown);
    for (int i = 0; i < 10; ++i) tick_after(5);
    EXPECT_FALSE(menu.is_open());
    key(kTab, false);
    menu.tick();
    key(kTab, true);
    menu.tick();
    EXPECT_TRUE(menu.is_open());
}

// Both halves of the tap carry the same time, so there is no wait between them, and they come
// before the opened notice and the cursor warp.
TEST_F(MenuControllerTest, WithoutATapCallbackTheMenuTapsOnItsOwnSlot) {
    install_callbacks(false);
    PcMenu m = make_menu("items", PcMenuCategory::Items6, {kTab});
    m.slot = 40;  // limited to 15
    profile.menus = {m};
    key(kTab, true);
    menu.tick();
    EXPECT_EQ(log.take(), (Lines{"0 down 15 100000 200000", "0 up 15", "0 opened 6", "0 warp 300000 400000"}));
}

// Ten counts are 10000 units, times 0.5 for x and times the raised 0.4 for y, which gives 505000
// and 504000. The second drag would pass x = 1000000 and is held at 650000, while y returns by
// 4000 to 500000. Closing lifts the finger and makes no tap.
TEST_F(MenuControllerTest, WheelMenuHoldsAtTheCentreDragsWithFactorsAndLiftsOnRelease) {
    PcMenu m = make_menu("wheel", PcMenuCategory::Wheel, {kQ});
    m.mouseFactorX = 0.5;
    m.mouseFactorY = 0.2;  // limited to 0.4
    profile.menus = {m};
    key(kQ, true);
    menu.tick();
    EXPECT_EQ(menu.status_text(), u"菜单=轮盘");
    move(10, 10);
    move(1000, -10);  // stopped by the region: centre + 3 x 50000
    key(kQ, false);
    tick_after(1);
    EXPECT_EQ(log.take(), (Lines{"0 opened 2", "0 down 10 500000 500000", "2 move 10 505000 504000",
                                 "4 move 10 650000 500000", "5 up 10", "5 closed 2"}));
}

// Two limits hold at once: 150000 units from the centre on each axis, and a circle in pixels
// measured on the larger side. At 1601 by 901 the circle has a radius of about 240 pixels, while
// 150000 units of height are only about 135, so the box is the tighter limit vertically.
TEST_F(MenuControllerTest, WheelCursorStaysInsideThreeRadiiAndTheirPixelCircle) {
    clientW = 1601;
    clientH = 901;
    profile.menus = {make_menu("wheel", PcMenuCategory::Wheel, {kQ})};
    key(kQ, true);
    menu.tick();
    std::mt19937 gen(3);
    std::uniform_int_distribution<int> d(-400, 400);
    const double R = 1601.0 * 3 * 50000 / 1000000;  // pixels, on the larger side
    for (int i = 0; i < 2000; ++i) {
        move(d(gen), d(gen));
        const int x = menu.cursor_x(), y = menu.cursor_y();
        ASSERT_GE(x, 350000);
        ASSERT_LE(x, 650000);
        ASSERT_GE(y, 350000);
        ASSERT_LE(y, 650000);
        const double px = (x - 500000.0) * clientW / 1e6, py = (y - 500000.0) * clientH / 1e6;
        // The small margin allows for the cursor being rounded to whole units.
        ASSERT_LE(std::hypot(px, py), R + 0.01) << x << "," << y;
    }
}

// The cursor starts at the second point, x 300000, and not at the wheel's centre. Seven counts add
// exactly 7000; with the factor 1.2 it would have been 8400.
TEST_F(MenuControllerTest, CursorMode2MakesAWheelMenuAFreeCursorMenuWithoutFactors) {
    PcMenu m = make_menu("wheel", PcMenuCategory::Wheel, {kQ});
    m.cursorMode = 2;
    m.mouseFactorX = 1.2;
    profile.menus = {m};
    key(kQ, true);
    menu.tick();
    EXPECT_EQ(menu.status_text(), u"菜单=自由鼠标");
    move(7, 0);
    EXPECT_EQ(menu.cursor_x(), 307000);  // one client pixel per raw count
}

// The key goes up after 49 ms and the tick at 50 ms already finds it released, so neither a tap
// nor a notice is sent.
TEST_F(MenuControllerTest, BackpackHeldUnder50msOpensNothing) {
    profile.menus = {make_menu("bag", PcMenuCategory::Backpack, {kI})};
    key(kI, true);
    menu.tick();
    EXPECT_EQ(menu.status_text(), u"背包=按住触发");
    for (int t = 0; t < 49; ++t) tick_after(1);
    key(kI, false);
    tick_after(1);
    EXPECT_FALSE(menu.is_open());
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(menu.status_text(), u"菜单=就绪");
}

// The hold is timed from the press seen by the first tick: 49 ms give nothing and 50 ms open the
// menu. On release the touch still held by the left button is lifted first, and only then comes
// the tap that hides the menu, so the two do not overlap on the screen.
TEST_F(MenuControllerTest, BackpackHeldOver50msOpensAndItsReleaseHidesIt) {
    profile.menus = {make_menu("bag", PcMenuCategory::Backpack, {kI})};
    key(kI, true);
    menu.tick();
    for (int t = 0; t < 49; ++t) tick_after(1);
    EXPECT_TRUE(log.lines.empty());
    tick_after(1);  // 50 ms
    EXPECT_EQ(menu.status_text(), u"背包=松开隐藏");
    button(pc_msg::kLButtonDown);
    tick_after(10);
    key(kI, false);
    menu.tick();
    EXPECT_EQ(log.take(), (Lines{"50 tap 100000 200000 10", "50 opened 4", "50 warp 300000 400000",
                                 "50 down 10 300000 400000", "60 up 10", "60 tap 700000 800000 10", "60 closed 4"}));
    menu.tick();
    key(kI, true);
    menu.tick();
    EXPECT_TRUE(menu.is_open());  // the release cleared the hide
}

// The radius is a circle in pixels, not in units: with a width of 2001 and size 50000 it is about
// 100 pixels in both directions, though a pixel is 500 units wide and 1000 units high.
TEST_F(MenuControllerTest, TapsLandUniformlyInsideTheMenuRadiusOfTheLargerSide) {
    clientW = 2001;
    clientH = 1001;
    PcMenu m = make_menu("items", PcMenuCategory::Items, {kTab});
    m.size = 50000;
    profile.menus = {m};
    std::mt19937 gen(5);
    std::uniform_int_distribution<int> d(0, 32767);
    for (int i = 0; i < 300; ++i) {
        // Two numbers are queued for each opening, so that both parts of the tap's offset vary.
        rands = {d(gen), d(gen)};
        key(kTab, true);
        menu.tick();
        key(kTab, false);
        button(pc_msg::kLButtonUp);
        // Reset closes the menu without the hide tap. Hiding it with the right button would add a
        // second tap per round and spoil the count of 300.
        menu.reset();
    }
    const Lines taps = log.of_kind("tap");
    ASSERT_EQ(taps.size(), 300u);
    const double R = 2001.0 * 50000 / 1e6;  // pixels
    for (const std::string& t : taps) {
        long ms = 0;
        int x = 0, y = 0, avoid = 0;
        ASSERT_EQ(std::sscanf(t.c_str(), "%ld tap %d %d %d", &ms, &x, &y, &avoid), 4);
        // Positions turn into pixels through the width or height less one, the last pixel being
        // 1000000. One pixel of slack covers rounding.
        const double px = (x - 100000.0) * 2000 / 1e6, py = (y - 200000.0) * 1000 / 1e6;
        EXPECT_LE(std::hypot(px, py), R + 1.0) << t;
    }
}

// Taking a key and opening a menu are separate questions. Any listed key is kept from the rest of
// the program, even when its menu is disabled or the wrong side of a modifier was pressed, but a
// menu opens only when its own full combination is held.
TEST_F(MenuControllerTest, KeysAreConsumedWhenAMenuListsThemEvenADisabledOne) {
    PcMenu a = make_menu("a", PcMenuCategory::Items, {pc_vk::kLControl, kTab});
    PcMenu b = make_menu("b", PcMenuCategory::Wheel, {kQ});
    b.enabled = false;
    profile.menus = {a, b};
    EXPECT_TRUE(key(kQ, true));
    EXPECT_TRUE(key(kQ, false));
    EXPECT_FALSE(key('Z', true));
    // The right Ctrl belongs to the family of the listed left Ctrl.
    EXPECT_TRUE(menu.on_window_message(kWindow, pc_msg::kKeyDown, pc_vk::kControl, key_lparam(0x1D, true)));
    menu.tick();
    EXPECT_FALSE(menu.is_open());  // the combination wants the left Ctrl
    // Without the extended bit the same virtual key means the left Ctrl, which is the one the menu
    // lists.
    EXPECT_TRUE(menu.on_window_message(kWindow, pc_msg::kKeyDown, pc_vk::kControl, key_lparam(0x1D)));
    key(kTab, true);
    menu.tick();
    EXPECT_TRUE(menu.is_open());
    EXPECT_FALSE(key(kQ, true));  // open: only the open menu's keys
    EXPECT_TRUE(key(kTab, true));
}

// Windows reports both Shift keys under one virtual key and tells them apart by scan code; 0x36 is
// the right one. The menu lists the generic Shift, so the right key satisfies it.
TEST_F(MenuControllerTest, GenericModifierInATriggerCountsEitherSide) {
    profile.menus = {make_menu("m", PcMenuCategory::Items, {pc_vk::kShift, kTab})};
    menu.on_window_message(kWindow, pc_msg::kKeyDown, pc_vk::kShift, key_lparam(0x36));
    key(kTab, true);
    menu.tick();
    EXPECT_TRUE(menu.is_open());
}

// While no menu is open, buttons and raw input return false and stay available to others. The
// right button that hides an item menu leaves a wheel menu open.
TEST_F(MenuControllerTest, ButtonsAreConsumedOnlyWhileOpen) {
    profile.menus = {make_menu("w", PcMenuCategory::Wheel, {kQ})};
    EXPECT_FALSE(button(pc_msg::kRButtonDown));
    EXPECT_FALSE(menu.on_window_message(kWindow, pc_msg::kInput, 0, 1));
    key(kQ, true);
    menu.tick();
    EXPECT_TRUE(button(pc_msg::kRButtonDown));  // a wheel menu ignores buttons but takes them
    EXPECT_TRUE(menu.on_window_message(kWindow, pc_msg::kMouseWheel, pc_test::wheel_wparam(120), 0));
    EXPECT_TRUE(menu.is_open());
}

// The button finds that the open menu is gone from the profile, so it closes it at once without
// waiting for a tick. It returns false because no menu is left to take it, yet the finger is
// lifted and the closed notice is still sent.
TEST_F(MenuControllerTest, AMenuRemovedWhileOpenClosesOnTheNextButtonWithNotification) {
    profile.menus = {make_menu("w", PcMenuCategory::Wheel, {kQ})};
    key(kQ, true);
    menu.tick();
    profile.menus.clear();
    EXPECT_FALSE(button(pc_msg::kLButtonDown));
    EXPECT_FALSE(menu.is_open());
    EXPECT_EQ(log.take(), (Lines{"0 opened 2", "0 down 10 500000 500000", "0 up 10", "0 closed 2"}));
    EXPECT_EQ(menu.status_text(), u"菜单=未创建");
}

// The left button is down when the menu is disabled, so the empty downSlots shows that closing
// this way also lifts the touch.
TEST_F(MenuControllerTest, AMenuDisabledWhileOpenClosesOnTheNextTick) {
    profile.menus = {make_menu("items", PcMenuCategory::Items5, {kTab})};
    key(kTab, true);
    menu.tick();
    button(pc_msg::kLButtonDown);
    profile.menus[0].enabled = false;
    menu.tick();
    EXPECT_FALSE(menu.is_open());
    EXPECT_TRUE(log.downSlots.empty());
    EXPECT_EQ(log.lines.back(), "0 closed 5");
}

// The controller remembers an open menu by name, so names have to be unique for a menu to stay
// open under its own trigger.
TEST_F(MenuControllerTest, TwoMenusWithOneNameActAsTheFirst) {
    PcMenu first = make_menu("same", PcMenuCategory::Wheel, {kQ});
    PcMenu second = make_menu("same", PcMenuCategory::Items, {kTab});
    profile.menus = {first, second};
    key(kTab, true);
    menu.tick();  // the second opens as an item menu ...
    EXPECT_TRUE(menu.is_open());
    menu.tick();  // ... but is looked up by name: the first, whose trigger is not held, closes it
    EXPECT_FALSE(menu.is_open());
}

// Focus loss, cancel mode and reset (also the step after a daemon reconnect) lift the held touch,
// give the release notice (not the closing one, which would lock the view again) and forget the
// keys: the still-held trigger needs a new press.
class MenuReleaseTest : public MenuControllerTest, public ::testing::WithParamInterface<std::uint32_t> {};

TEST_P(MenuReleaseTest, LiftsTheTouchNotifiesAndForgetsKeys) {
    for (PcMenuCategory category : {PcMenuCategory::Wheel, PcMenuCategory::Items}) {
        // Drops the lines of the previous round, so that the search for a closed notice below
        // covers this category alone.
        log.take();
        profile.menus = {make_menu("m", category, {kQ})};
        key(kQ, true);
        menu.tick();
        ASSERT_TRUE(menu.is_open());
        button(pc_msg::kLButtonDown);  // an item menu's free cursor presses too
        // The parameter 0 stands for a direct call of reset; other values are window messages.
        // Those return false, so the rest of the program gets them too.
        if (GetParam() == 0) {
            menu.reset();
        } else {
            EXPECT_FALSE(menu.on_window_message(kWindow, GetParam(), 0, 0));
        }
        EXPECT_TRUE(log.downSlots.empty());
        const std::string released = "released " + std::to_string(static_cast<int>(category));
        // Each log line starts with its time. The second round begins 5 ms later than the first,
        // so the stamp is cut off before comparing.
        EXPECT_EQ(log.lines.back().substr(log.lines.back().find(' ') + 1), released);
        EXPECT_TRUE(log.of_kind("closed").empty());
        tick_after(5);
        EXPECT_FALSE(menu.is_open());
        key(kQ, false);
    }
}

// The trigger is still held after the release: its auto-repeats (previous-state bit set) are still
// taken but open nothing, so no open tap and no hide tap follow, until it is pressed again.
TEST_P(MenuReleaseTest, AutoRepeatsOfATriggerStillHeldOpenNothingUntilItIsPressedAgain) {
    for (PcMenuCategory category : {PcMenuCategory::Items, PcMenuCategory::Backpack}) {
        SCOPED_TRACE(static_cast<int>(category));
        profile.menus = {make_menu("m", category, {kQ})};
        key(kQ, true);
        // Sixty ticks of 1 ms are more than the 50 ms a backpack needs, so one loop serves both
        // categories.
        for (int t = 0; t < 60; ++t) tick_after(1);
        ASSERT_TRUE(menu.is_open());
        if (GetParam() == 0) {
            menu.reset();
        } else {
            menu.on_window_message(kWindow, GetParam(), 0, 0);
        }
        log.take();
        // Five repeats with 30 ms after each cover 150 ms. If a repeat counted as a press, an item
        // menu would open on the next tick and a backpack after 50 ms.
        for (int i = 0; i < 5; ++i) {
            EXPECT_TRUE(menu.on_window_message(kWindow, pc_msg::kKeyDown, static_cast<PcWParam>(kQ),
                                               key_lparam(0x0F, false, true)));
            for (int t = 0; t < 30; ++t) tick_after(1);
        }
        key(kQ, false);
        tick_after(5);
        EXPECT_FALSE(menu.is_open());
        // The message is built only when the check fails, and then there is a first line to show.
        // On an empty list front() would be undefined.
        EXPECT_TRUE(log.lines.empty()) << "after the release: " << log.lines.front();
        key(kQ, true);
        for (int t = 0; t < 60; ++t) tick_after(1);
        EXPECT_TRUE(menu.is_open()) << "a new press opens it";
        menu.reset();
        key(kQ, false);
        log.take();
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, MenuReleaseTest, ::testing::Values(pc_msg::kKillFocus, pc_msg::kCancelMode, 0u));

// An absolute event carries a position (a remote desktop, a tablet, Wine's first event): it is
// taken and counted, and moves neither the free cursor nor a wheel menu's finger.
TEST_F(MenuControllerTest, AbsoluteRawEventsAreNoMotion) {
    profile.menus = {make_menu("items", PcMenuCategory::Items, {kTab}),
                     make_menu("wheel", PcMenuCategory::Wheel, {kQ})};
    key(kTab, true);
    menu.tick();
    log.take();
    EXPECT_TRUE(raw(32768, 32768, true));
    // The wait and the forced flush would bring out any motion that had been stored, so the empty
    // log shows that none was.
    clock.advance_ms(2);
    menu.flush_mouse_delta(true);
    EXPECT_TRUE(raw(0, 0, true));
    EXPECT_TRUE(log.take().empty()) << "the free cursor stays";
    move(1, 0);
    EXPECT_EQ(log.take(), (Lines{"4 warp 301000 400000"})) << "a relative motion still moves it";
    const PcMenuInputStats s = menu.take_input_stats();
    // Two absolute events and one relative one are counted, but the sum takes in the relative
    // motion alone.
    EXPECT_EQ(s.rawEvents, 3u);
    EXPECT_EQ(s.sumX, 1);
    menu.reset();
    key(kTab, false);
    key(kQ, true);
    menu.tick();
    log.take();
    raw(-40000, 25000, true);
    clock.advance_ms(2);
    menu.flush_mouse_delta(true);
    EXPECT_TRUE(log.of_kind("move").empty()) << "the wheel finger stays";
}

// The waiting time runs from the first motion not yet applied, and later events add to it without
// starting it again. The counts 3, 2, 0 and 1 add up to 6, which moves x from 300000 to 306000.
// The following 4 counts have not waited at all and need the forced flush.
TEST_F(MenuControllerTest, RawMotionWaits2msOrAForcedFlushAndIsCounted) {
    profile.menus = {make_menu("items", PcMenuCategory::Items, {kTab})};
    key(kTab, true);
    menu.tick();
    log.take();
    raw(3, 0);
    clock.advance_ms(1);
    raw(2, 0);
    menu.flush_mouse_delta(false);  // 1 ms: not yet
    EXPECT_TRUE(log.lines.empty());
    raw(0, 0);  // counted, not pending
    clock.advance_ms(1);
    raw(1, 1);  // 2 ms since the first: applied in the event itself
    EXPECT_EQ(log.take(), (Lines{"2 warp 306000 401000"}));
    raw(4, 0);
    menu.flush_mouse_delta(true);
    EXPECT_EQ(log.take(), (Lines{"2 warp 310000 401000"}));
    // The same failed read gives two answers: on_raw_input says that it got no motion, while
    // on_window_message still takes the message because a menu is open. Both calls raise the
    // failure count to 2, and a read that is not from a mouse adds nothing to it.
    nextRead = PcRawMouseRead{PcRawMouseRead::Status::ReadFailed, 0, 0};
    EXPECT_FALSE(menu.on_raw_input(kWindow, 1));
    EXPECT_TRUE(menu.on_window_message(kWindow, pc_msg::kInput, 0, 1));  // consumed as WM_INPUT
    nextRead = PcRawMouseRead{PcRawMouseRead::Status::NotMouse, 0, 0};
    EXPECT_FALSE(menu.on_raw_input(kWindow, 1));
    const PcMenuInputStats s = menu.take_input_stats();
    EXPECT_EQ(s.rawEvents, 5u);
    EXPECT_EQ(s.readFailures, 2u);
    EXPECT_EQ(s.flushes, 2u);
    EXPECT_EQ(s.flushesAgain, 2u);
    EXPECT_EQ(s.forcedFlushes, 1u);
    EXPECT_EQ(s.sumX, 10);
    EXPECT_EQ(s.sumY, 1);
    EXPECT_TRUE(s.open);
    EXPECT_TRUE(s.freeCursor);
    EXPECT_EQ(s.cursorX, 310000);
    // Taking the statistics also sets the counters back to zero, so each call covers the time
    // since the one before.
    EXPECT_EQ(menu.take_input_stats().rawEvents, 0u);
    menu.reset();
    EXPECT_FALSE(menu.on_raw_input(kWindow, 1));
    // Events that arrive with no menu open are counted apart from rawEvents.
    EXPECT_EQ(menu.take_input_stats().eventsWhileClosed, 1u);
}

// The motions are far larger than the region, 1000 pixels being the whole view, so each axis must
// stop at its own edge.
TEST_F(MenuControllerTest, FreeCursorStaysInsideTheMenuRegion) {
    PcMenu m = make_menu("items", PcMenuCategory::Items, {kTab});
    m.left = 200000;
    m.top = 300000;
    m.right = 400000;
    m.bottom = 500000;
    profile.menus = {m};
    key(kTab, true);
    menu.tick();
    move(-1000, -1000);
    EXPECT_EQ(menu.cursor_x(), 200000);
    EXPECT_EQ(menu.cursor_y(), 300000);
    move(5000, 5000);
    EXPECT_EQ(menu.cursor_x(), 400000);
    EXPECT_EQ(menu.cursor_y(), 500000);
}

// A press that failed is not treated as held, so the motion and the release that follow send no
// touch calls. The next left button starts anew, and its press is the only one in the log.
TEST_F(MenuControllerTest, AFailedPressIsRetriedOnTheNextLeftButton) {
    profile.menus = {make_menu("items", PcMenuCategory::Items, {kTab})};
    key(kTab, true);
    menu.tick();
    downOk = false;
    button(pc_msg::kLButtonDown);
    move(1, 0);
    button(pc_msg::kLButtonUp);
    downOk = true;
    button(pc_msg::kLButtonDown);
    EXPECT_EQ(log.of_kind("down").size(), 1u);
    EXPECT_TRUE(log.of_kind("move").empty());
    EXPECT_TRUE(log.of_kind("up").empty());
}

// A controller without a profile source and one whose profile has no menus give the same text.
// Adding a menu is enough to make it ready; no tick or key is needed.
TEST_F(MenuControllerTest, StatusWithoutASourceOrMenusSaysNoneElseReady) {
    PcMenuController bare([] { return std::int64_t{0}; }, [] { return 0; });
    EXPECT_EQ(bare.status_text(), u"菜单=未创建");
    EXPECT_EQ(menu.status_text(), u"菜单=未创建");
    profile.menus = {make_menu("items", PcMenuCategory::Category1, {kTab})};
    EXPECT_EQ(menu.status_text(), u"菜单=就绪");
}

}  // namespace
