// A slot load resets every controller before the new profile goes live: with mouse-look engaged,
// a profile without a view lock must leave the cursor visible and free, and no touch held.
#include "mapping/look/controller_reset.h"

#include <gtest/gtest.h>

#include "app/shared/win_messages.h"
#include "look_test_support.h"
#include "mapping/controllers/key_mapper.h"
#include "mapping/controllers/macro_runner.h"
#include "mapping/controllers/menu_controller.h"
#include "mapping/look/compass_controller.h"
#include "mapping/look/view_lock_controller.h"

using namespace looktest;

namespace {

// Holds every kind of touch through one simulated key path, resets the controllers, swaps the
// profile and checks what is left. Key presses go as window messages to the menu, macro runner,
// mapper and view lock, while the compass reads the shared key table on its tick. All touches end
// in one recorder, and the profile is read from the mapper, so a single set_profile changes it for
// the view lock, compass and menu too. The reset must come before that swap.
constexpr int kLookKey = 0x46, kMenuKey = 0x51, kMacroKey = 0x4D, kHoldKey = 0x48, kUp = 0x57;

// Gives the lock, compass and menu different slots (2, 1 and 10), so a touch that stays down
// points to the controller that left it.
PcMappingProfile profile_with_everything() {
    PcMappingProfile p;
    PcViewLock lock;
    lock.keys = {kLookKey};
    lock.centreX = lock.centreY = 500000;
    lock.left = lock.top = 100000;
    lock.right = lock.bottom = 900000;
    lock.primarySlot = 2;
    lock.auxSlot = 9;
    lock.slotMode = PcLockSlotMode::Single;
    p.locks = {lock};
    PcCompass compass;
    compass.mode = 1;
    compass.slot = 1;
    compass.groups[PcCompass::Up].keys = {kUp};
    p.compasses = {compass};
    PcMenu menu;
    menu.name = "wheel";
    menu.category = PcMenuCategory::Wheel;
    menu.keys = {kMenuKey};
    menu.slot = 10;
    p.menus = {menu};
    PcKeyBinding hold;
    hold.triggerKind = PcTriggerKind::Keyboard;
    hold.primaryCode = kHoldKey;
    hold.action = PcBindingAction::Hold;
    hold.holdEffect = 2;
    p.bindings = {hold};
    return p;
}

// Members are built in declaration order: the fakes come first because look() hands out their
// addresses while the view lock and compass are being built. The callbacks capture this, so an
// instance must not be copied or moved.
struct Controllers {
    Controllers() {
        rec.clock = &clock;
        window.width = window.height = 1001;
        const auto down = [this](int s, int x, int y) { return rec.down(s, x, y); };
        const auto move = [this](int s, int x, int y) { return rec.move(s, x, y); };
        const auto up = [this](int s) { return rec.up(s); };
        // The written return type matters: without it the lambda would return a copy of the
        // profile instead of a reference to the one the mapper holds now.
        const auto profile = [this]() -> const PcMappingProfile& { return mapper.profile(); };
        viewLock.set_callbacks({down, move, up, [this](bool locked) { lockChanges.push_back(locked); }});
        viewLock.set_profile_source(profile);
        viewLock.attach_window(window.handle);
        compass.set_callbacks({down, move, up});
        compass.set_profile_source(profile);
        compass.set_screen_size(1000, 1000);
        PcMenuCallbacks mc;
        mc.touchDown = down;
        mc.touchMove = move;
        mc.touchUp = up;
        // Opening and closing share one counter, so an unchanged count later proves that neither
        // notice was sent.
        mc.menuOpened = [this](PcMenuCategory) { ++menuNotices; };
        mc.menuClosed = [this](PcMenuCategory) { ++menuNotices; };
        menu.set_callbacks(std::move(mc));
        menu.set_profile_source(profile);
        PcMacroCallbacks rc;
        rc.touchDown = down;
        rc.touchUp = up;
        macros.set_callbacks(rc);
        PcKeyMapperCallbacks kc;
        kc.touchDown = down;
        kc.touchUp = up;
        mapper.set_callbacks(kc);
    }
    // Runs inside the member initialisers, so it may use only members declared above the
    // controllers. The constant 0.5 keeps each run the same.
    PcLookServices look() {
        PcLookServices s;
        s.nowNs = [this] { return clock.ns; };
        s.random01 = [] { return 0.5; };
        s.window = &window;
        s.cursor = &cursor;
        s.keyState = &keys;
        return s;
    }
    // Passes the key to all four message-driven controllers whatever each returns, so none can
    // hide it from the next. The release value sets bits 30 and 31 of lParam, which mark a key
    // that was down and is now going up.
    void key(int code, bool isDown) {
        const std::uint32_t msg = isDown ? winmsg::kKeyDown : winmsg::kKeyUp;
        const std::intptr_t lp = isDown ? 0x00010001 : static_cast<std::intptr_t>(0xC0010001u);
        keys.down[static_cast<std::size_t>(code)] = isDown;
        menu.on_window_message(window.handle, msg, static_cast<PcWParam>(code), lp);
        macros.on_window_message(window.handle, msg, static_cast<PcWParam>(code), lp);
        mapper.on_window_message(window.handle, msg, static_cast<PcWParam>(code), lp);
        viewLock.on_window_message(window.handle, msg, static_cast<std::uintptr_t>(code), lp, nullptr);
    }
    // Moves time in 1 ms steps and ticks after each step, so run_ms(5) gives five ticks at five
    // different times rather than one late tick.
    void run_ms(int ms) {
        for (int i = 0; i < ms; ++i) {
            clock.advance_ms(1);
            compass.tick();
            menu.tick();
            macros.tick();
            mapper.tick();
        }
    }

    FakeClock clock;
    FakeWindow window;
    FakeCursor cursor;
    FakeKeys keys;
    Recorder rec;
    std::vector<bool> lockChanges;
    int menuNotices = 0;
    PcViewLockController viewLock{look()};
    PcCompassController compass{look()};
    PcMenuController menu{[this] { return clock.ns; }, [] { return 0; }, PcWindowServices{},
                          [](PcLParam) { return PcRawMouseRead{}; }};
    // This clock is in milliseconds, while the menu and the mapper are given nanoseconds.
    PcMacroRunner macros{[this] { return static_cast<std::uint64_t>(clock.ms()); }, [] { return 0.0; }};
    PcKeyMapper mapper{[this] { return clock.ns; }, [] { return 0.0; }};
};

}  // namespace

TEST(ControllerReset, ASlotLoadFreesTheCursorAndLiftsEveryTouchBeforeTheNewProfile) {
    Controllers c;
    c.mapper.set_profile(profile_with_everything());
    c.mapper.set_enabled(true);
    // Macros are not part of the profile: the runner gets them here and has no profile source, so
    // the profile swap alone would not stop one that is running.
    PcMacro m;
    m.name = "m";
    m.enabled = true;
    m.keys = {kMacroKey};
    m.triggerMode = 1;  // hold: it loops while the key is held
    m.slot = 12;
    PcMacroStep tap;
    tap.id = tap.order = 1;
    tap.kind = PcMacroStepKind::Tap;
    tap.duration = 1000;
    m.steps = {tap};
    m.firstStepId = 1;
    c.macros.set_macros({m});

    c.key(kLookKey, true);  // mouse-look engaged: finger on slot 2, cursor hidden and clipped
    // The lock is a toggle: it must still be engaged after this release, as the check after the
    // run demands. The four keys below stay down instead.
    c.key(kLookKey, false);
    c.key(kUp, true);        // the compass on slot 1
    c.key(kMenuKey, true);   // the wheel menu on slot 10
    c.key(kMacroKey, true);  // the macro on slot 12
    c.key(kHoldKey, true);   // the hold binding on slot 3
    c.run_ms(5);
    ASSERT_TRUE(c.viewLock.locked());
    ASSERT_TRUE(c.menu.is_open());
    // Windows shows the cursor while its display count is 0 or more, so -1 means hidden exactly
    // once.
    ASSERT_EQ(c.cursor.displayCount, -1);
    ASSERT_TRUE(c.cursor.clipped);
    for (int slot : {1, 2, 3, 10, 12}) ASSERT_TRUE(c.rec.held[slot]) << "slot " << slot;
    // Taken after the wheel has opened, so its opening notice is already in the baseline.
    const int noticesBefore = c.menuNotices;

    // The load: every controller reset, then the file's profile, which has no view lock.
    reset_mapping_controllers(c.viewLock, c.compass, c.menu, c.macros, c.mapper);
    PcMappingProfile loaded = profile_with_everything();
    loaded.locks.clear();
    c.mapper.set_profile(loaded);

    // No tick runs between the reset and this check. One would let the compass press slot 1 again
    // for the W that is still down.
    EXPECT_EQ(c.rec.held_count(), 0) << "a touch outlived the old profile";
    EXPECT_FALSE(c.viewLock.locked());
    EXPECT_EQ(c.cursor.displayCount, 0) << "the cursor stays hidden";
    EXPECT_FALSE(c.cursor.clipped) << "the cursor stays clipped";
    // Exactly one engage and one release: a repeated release notice would fail here too.
    EXPECT_EQ(c.lockChanges, (std::vector<bool>{true, false}));
    EXPECT_FALSE(c.menu.is_open());
    EXPECT_EQ(c.menuNotices, noticesBefore) << "no closing notice: it would engage the view lock again";
    EXPECT_TRUE(c.macros.running().empty());
    // Afterwards only the compass, which reads the keys as they are, presses again for the W still
    // held; the mouse-look toggle of the old profile is gone and no longer engages anything.
    c.key(kLookKey, true);
    c.run_ms(5);
    EXPECT_FALSE(c.viewLock.locked());
    EXPECT_EQ(c.cursor.displayCount, 0);
    // Slot 1 may be held but need not be. The menu, macro and hold keys are also still down in the
    // key table, yet without a new key message their slots must stay free.
    for (const auto& [slot, held] : c.rec.held) EXPECT_TRUE(!held || slot == 1) << "slot " << slot;
}
