/*
 * Checks what a menu opening, closing or being released does to a mouse view that may be locked.
 * The fixture joins a view lock controller and raw input statistics to a fake clock, window and
 * cursor, so results show in the controller's state, the cursor and the recorded touches. Item
 * menus free the view at opening and lock it again at closing if it was locked before; the wheel
 * menu only suspends it and leaves the finger down. The bridge carries the earlier state from
 * opening to closing, so the calls must come in that order.
 */
#include "mapping/look/menu_view_lock_bridge.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "look_test_support.h"
#include "mapping/look/raw_input_stats.h"
#include "mapping/look/view_lock_controller.h"

using namespace looktest;
using ::testing::ElementsAre;

namespace {

class MenuViewLockBridge : public ::testing::Test {
protected:
    MenuViewLockBridge() {
        // 1001 pixels give 1000 steps across the range 0..1000000, so at sensitivity 1.0 one pixel
        // is 1000 units: a motion of 30 takes the finger from 700000 to 730000.
        window.width = window.height = 1001;
        rec.clock = &clock;
        PcViewLock lock;
        lock.keys = {0x46};
        lock.centreX = 700000;
        lock.centreY = 500000;
        lock.left = 570000;
        lock.right = 960000;
        lock.sensitivityX = lock.sensitivityY = 1.0;
        lock.slotMode = PcLockSlotMode::Single;
        profile.locks.push_back(lock);
        vl.set_callbacks({[this](int s, int x, int y) { return rec.down(s, x, y); },
                          [this](int s, int x, int y) { return rec.move(s, x, y); },
                          [this](int s) { return rec.up(s); },
                          {}});
        // The return type is spelled out because a lambda without it would return the profile by
        // value, as a copy.
        vl.set_profile_source([this]() -> const PcMappingProfile& { return profile; });
        vl.attach_window(window.handle);
        // Logged times are counted from here, so the expected lines can start at t=0 whatever the
        // fake clock begins with.
        base = clock.ns;
    }

    PcLookServices services() {
        PcLookServices s;
        s.nowNs = [this] { return clock.ns; };
        s.window = &window;
        s.cursor = &cursor;
        return s;
    }
    PcRawInputHooks hooks() {
        PcRawInputHooks h;
        h.nowNs = [this] { return clock.ns; };
        h.flushMenuMotion = [this] { ++menuFlushes; };
        h.takeMenuCounters = [this] {
            ++takes;
            return PcMenuRawCounters{};
        };
        h.flushViewLock = [this] { vl.flush_mouse_delta(true); };
        return h;
    }
    // The time is counted from base, not from the previous call. The forced flush makes the move
    // appear at exactly that time.
    void motion_at(double ms, int dx) {
        clock.ns = base + static_cast<std::int64_t>(ms * 1'000'000.0);
        vl.on_raw_input(window.handle, window.motion(dx, 0));
        vl.flush_mouse_delta(true);
    }

    FakeClock clock;
    FakeWindow window;
    FakeCursor cursor;
    Recorder rec;
    PcMappingProfile profile;
    // Members are built in declaration order: services() hands out the addresses of window and
    // cursor, and the bridge takes vl and stats, so those must stand above their users.
    PcViewLockController vl{services()};
    int menuFlushes = 0, takes = 0;
    PcRawInputStats stats{hooks()};
    PcMenuViewLockBridge bridge{vl, stats};
    std::int64_t base = 0;
};

class ItemMenus : public MenuViewLockBridge, public ::testing::WithParamInterface<int> {};

TEST_P(ItemMenus, OpeningFreesTheMouseAndClosingLocksAgainFromTheCentre) {
    const auto category = static_cast<PcMenuCategory>(GetParam());
    vl.lock();
    motion_at(1, 30);
    stats.count_menu_raw_input();
    const std::u16string opened = bridge.menu_opened(category);
    EXPECT_FALSE(vl.locked());
    EXPECT_EQ(cursor.displayCount, 0);
    EXPECT_FALSE(cursor.clipped);
    EXPECT_EQ(takes, 1);  // statistics reset, the menu's counters dropped
    EXPECT_FALSE(stats.window_open());
    stats.count_menu_raw_input();
    clock.ns = base + 5'000'000;
    const std::u16string closed = bridge.menu_closed(category);
    EXPECT_TRUE(vl.locked());
    EXPECT_EQ(menuFlushes, 1);  // forced report of what the menu measured
    // Opening lifts the finger at t=1 where the motion left it. Closing presses at the centre
    // again, not at 730000, so the view starts with its full range.
    EXPECT_THAT(rec.log(base), ElementsAre("t=0 down 2 700000,500000", "t=1 move 2 730000,500000", "t=1 up 2",
                                           "t=5 down 2 700000,500000"));
    if (category == PcMenuCategory::Backpack) {
        EXPECT_EQ(opened, u"背包已打开：视角已解锁");
        EXPECT_EQ(closed, u"背包已关闭：视角已重新锁定");
    } else {
        EXPECT_EQ(opened, u"道具菜单已打开：视角已解锁");
        EXPECT_EQ(closed, u"道具菜单已关闭：视角已重新锁定");
    }
}

// The numbers are cast straight to PcMenuCategory, so renumbering that enum changes which menus
// are covered here.
INSTANTIATE_TEST_SUITE_P(Categories, ItemMenus, ::testing::Values(3, 4, 5, 6));

// Closing gives the view back as it was when the menu opened: a free view stays free (no cursor
// hidden, pinned or clipped, no finger), whichever item menu it was.
TEST_P(ItemMenus, ClosingOverAFreeViewKeepsItFree) {
    const auto category = static_cast<PcMenuCategory>(GetParam());
    bridge.menu_opened(category);
    const std::u16string closed = bridge.menu_closed(category);
    EXPECT_FALSE(vl.locked());
    EXPECT_FALSE(vl.cursor_hidden());
    EXPECT_FALSE(cursor.clipped);
    EXPECT_EQ(cursor.displayCount, 0);
    EXPECT_TRUE(rec.events.empty());
    EXPECT_EQ(closed, category == PcMenuCategory::Backpack ? u"背包已关闭" : u"道具菜单已关闭");
    // The state is taken at every opening: locked before the next one, locked again after it.
    vl.lock();
    bridge.menu_opened(category);
    bridge.menu_closed(category);
    EXPECT_TRUE(vl.locked());
    EXPECT_EQ(rec.held_count(), 1);
}

// A reset (focus loss, a cancelled mode, a reconnect) only lets go: the view that was locked before
// the menu stays free, and a wheel menu's suspension ends with the finger left where it was.
TEST_P(ItemMenus, AReleasedMenuLocksNothingAgain) {
    const auto category = static_cast<PcMenuCategory>(GetParam());
    vl.lock();
    bridge.menu_opened(category);
    rec.events.clear();
    // The opening has already lifted the finger, so the release has nothing to lift and must
    // record no event.
    bridge.menu_released(category);
    EXPECT_FALSE(vl.locked());
    EXPECT_FALSE(cursor.clipped);
    EXPECT_TRUE(rec.events.empty());
    EXPECT_EQ(rec.held_count(), 0);
    // Nor does a later close of another menu carry the old state over.
    bridge.menu_closed(category);
    EXPECT_FALSE(vl.locked());
}

TEST_F(MenuViewLockBridge, AReleasedWheelMenuEndsTheSuspensionAndPressesNothing) {
    vl.lock();
    bridge.menu_opened(PcMenuCategory::Wheel);
    rec.events.clear();
    EXPECT_EQ(bridge.menu_released(PcMenuCategory::Wheel), u"轮盘菜单已关闭：视角继续");
    EXPECT_TRUE(vl.locked());
    EXPECT_FALSE(vl.suspended());
    // The finger stayed down through the suspension, so a new press here would be a second one for
    // the same view.
    EXPECT_TRUE(rec.events.empty());
}

TEST_F(MenuViewLockBridge, WheelMenuSuspendsMotionAndLeavesTheViewFingerDown) {
    vl.lock();
    EXPECT_EQ(bridge.menu_opened(PcMenuCategory::Wheel), u"轮盘菜单已打开：视角暂停");
    EXPECT_TRUE(vl.locked());
    EXPECT_TRUE(vl.suspended());
    motion_at(1, 40);  // the menu has the mouse: lost, not replayed
    EXPECT_EQ(bridge.menu_closed(PcMenuCategory::Wheel), u"轮盘菜单已关闭：视角继续");
    EXPECT_FALSE(vl.suspended());
    motion_at(2, 10);
    // The 40 pixels moved under the menu are gone: the finger goes to 710000, where a replay would
    // have put it at 750000.
    EXPECT_THAT(rec.log(base), ElementsAre("t=0 down 2 700000,500000", "t=2 move 2 710000,500000"));
}

TEST_F(MenuViewLockBridge, WheelMenuOverAFreeViewKeepsItFree) {
    bridge.menu_opened(PcMenuCategory::Wheel);
    EXPECT_FALSE(vl.suspended());
    // Nothing was suspended, so the text leaves out that the view continues.
    EXPECT_EQ(bridge.menu_closed(PcMenuCategory::Wheel), u"轮盘菜单已关闭");
    EXPECT_FALSE(vl.locked());
    EXPECT_TRUE(rec.events.empty());
}

TEST_F(MenuViewLockBridge, LockChangeClearsTheRawInputActivity) {
    stats.note_raw_input();
    EXPECT_EQ(view_lock_on_lock_changed(true, stats), u"视角已锁定");
    EXPECT_FALSE(stats.raw_input_pending());
    EXPECT_EQ(view_lock_on_lock_changed(false, stats), u"视角已解锁");
}

}  // namespace
