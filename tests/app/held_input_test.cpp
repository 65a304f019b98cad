// Held keys and buttons across macros, the view lock, menus, focus loss and a daemon reconnect,
// through the program's own pieces: the message router, the controllers with the callbacks the
// main window wires, the touch-slot table and the run loop's passes, on one hand-driven clock.
// Every case ends with no finger left down on the phone and no slot busy in the table.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/controller_links.h"
#include "app/controller_wiring.h"
#include "app/run_loop.h"
#include "app/shared/shared_view_state.h"
#include "app/shared/touch_slots.h"
#include "app/window_message_router.h"
#include "mapping/controllers/key_mapper.h"
#include "mapping/controllers/macro_runner.h"
#include "mapping/controllers/menu_controller.h"
#include "mapping/look/compass_controller.h"
#include "mapping/look/menu_view_lock_bridge.h"
#include "mapping/look/raw_input_stats.h"
#include "mapping/look/view_lock_controller.h"
#include "tests/mapping/controller_test_support.h"
#include "tests/mapping/look_test_support.h"

namespace {

constexpr int kLockSlot = 2;    // the view finger
constexpr int kMapperSlot = 3;  // the first slot the key mapper hands out

struct Key {
    int vk;
    int scan;
};
constexpr Key kShift{vk::kShift, 0x2A}, kCtrl{vk::kControl, 0x1D}, kQ{0x51, 0x10}, kF{0x46, 0x21}, kB{0x42, 0x30};

// The phone as the daemon keeps it: the PC slots holding a finger (a move presses a slot that is
// up, as the daemon does) and every packet in order.
class Phone final : public TouchSink {
public:
    std::set<int> fingers;
    std::vector<std::string> log;
    std::set<int> keys;

    bool send_touch_down(int slot, int x, int y) override {
        log.push_back("down " + std::to_string(slot) + " " + std::to_string(x) + "," + std::to_string(y));
        fingers.insert(slot);
        return true;
    }
    bool send_touch_move(int slot, int, int) override {
        log.push_back("move " + std::to_string(slot));
        fingers.insert(slot);
        return true;
    }
    bool send_touch_up(int slot) override {
        log.push_back("up " + std::to_string(slot));
        fingers.erase(slot);
        return true;
    }
    void link_failed() override {}
    // The last packet of every (re)connect lifts the PC slots.
    void release_pc_touches() {
        log.push_back("release");
        fingers.clear();
    }
    std::vector<std::string> downs_since(std::size_t mark) const {
        std::vector<std::string> out;
        for (std::size_t i = mark; i < log.size(); ++i)
            if (log[i].rfind("down ", 0) == 0) out.push_back(log[i]);
        return out;
    }
};

// The main window's part, as PcMainWindow plays it: the key chain, the wiring of the controllers'
// callbacks onto the slot table, the run loop's ticks and the daemon link's (re)connect.
class Desk final : public MainWindowMessageHost,
                   public ControllerWiringHost,
                   public RunLoopHost,
                   public RunLoopControllers {
public:
    Desk(const PcMappingProfile& profile, std::vector<PcMacro> macros) : macros_(std::move(macros)) {
        keyMapper.set_profile(profile);
        loop.begin();
        loop.pass();  // the first pass connects the daemon link
        // It stands long enough that a drop is redeployed at once (one that falls sooner waits
        // out the back-off).
        clock.advance_ms(static_cast<double>(DaemonReconnectPolicy::kStableLinkNs) / 1e6);
    }

    std::intptr_t send(unsigned msg, std::uintptr_t wParam = 0, std::intptr_t lParam = 0) {
        return router.route(msg, wParam, lParam);
    }
    void key(Key k, bool down) {
        send(down ? winmsg::kKeyDown : winmsg::kKeyUp, static_cast<std::uintptr_t>(k.vk),
             pc_test::key_lparam(k.scan, false, false, !down));
    }
    void tap_key(Key k) {
        key(k, true);
        key(k, false);
    }
    void click_right() {
        send(winmsg::kRButtonDown, 0, kClientPoint);
        send(winmsg::kRButtonUp, 0, kClientPoint);
    }
    // Passes of the run loop, one a millisecond.
    void run_ms(int ms) {
        for (int i = 0; i < ms; ++i) {
            clock.advance_ms(1);
            loop.pass();
        }
    }
    // The daemon connection drops (a send fails); the next pass reconnects.
    void drop_daemon_link() {
        linkUp_ = false;
        policy.mark_disconnected(clock.ns);
    }
    bool any_slot_busy() const {
        for (int s = 0; s < kPcTouchSlotCount; ++s)
            if (slots.busy(s)) return true;
        return false;
    }

    looktest::FakeClock clock;
    looktest::FakeWindow window;
    looktest::FakeCursor cursor;
    looktest::FakeKeys keyState;
    Phone phone;
    TouchSlotTable slots{phone};
    std::vector<std::u16string> statuses;
    int connects = 0;

    PcWindowHandle handle = window.handle;
    PcKeyMapper keyMapper{[this] { return clock.ns; }, [] { return 0.0; }, window_services()};
    PcMenuController menu{[this] { return clock.ns; }, [] { return 0; }, window_services()};
    PcMacroRunner macroRunner{[this] { return static_cast<std::uint64_t>(clock.ms()); }, [] { return 0.0; }};
    PcViewLockController viewLock{look_services()};
    PcCompassController compass{look_services()};
    PcRawInputStats rawInput;
    PcMenuViewLockBridge menuViewLock{viewLock, rawInput};
    MappingControllerLinks<PcWindowHandle> links{controllers_(), handle};
    WindowMessageRouter router{*this};
    SharedViewState shared;
    DaemonReconnectPolicy policy{clock.ns};
    RunLoop loop{shared, *this, policy};

private:
    static constexpr std::intptr_t kClientPoint = (500 << 16) | 500;

    PcWindowServices window_services() {
        PcWindowServices s;
        s.clientSize = [this](PcWindowHandle w, int& cw, int& ch) { return window.client_size(w, cw, ch); };
        return s;
    }
    PcLookServices look_services() {
        PcLookServices s;
        s.nowNs = [this] { return clock.ns; };
        s.random01 = [] { return 0.5; };
        s.window = &window;
        s.cursor = &cursor;
        s.keyState = &keyState;
        s.resolveSideKey = &resolve_side_key;
        return s;
    }
    MappingControllers controllers_() {
        return {keyMapper, compass, menu, macroRunner, viewLock, rawInput, menuViewLock};
    }

    // MainWindowMessageHost
    Chain chain() override { return links.chain(nullptr); }
    MainWindowHotkeys hotkeys() override { return {}; }
    std::intptr_t default_proc(unsigned, std::uintptr_t, std::intptr_t) override { return 0; }
    void post_quit() override {}
    void toggle_fullscreen() override {}
    void toggle_stats_panel() override {}
    void toggle_diagnostics() override {}
    void clear_touch_slots() override { slots.clear(); }
    bool menu_open() override { return menu.is_open(); }
    bool view_lock_locked() override { return viewLock.locked(); }

    // ControllerWiringHost
    bool touch_down(int slot, int x, int y) override { return slots.touch_down(slot, x, y); }
    bool touch_move(int slot, int x, int y) override { return slots.touch_move(slot, x, y); }
    bool touch_up(int slot) override { return slots.touch_up(slot); }
    bool tap_free_slot(int x, int y, int avoidSlot) override { return slots.tap_free_slot(x, y, avoidSlot); }
    bool slot_busy(int slot) override { return slots.busy(slot); }
    bool warp_cursor(int, int) override { return true; }
    bool send_phone_key(int code, bool down) override {
        if (down) phone.keys.insert(code);
        else phone.keys.erase(code);
        return true;
    }
    bool send_phone_wheel(int) override { return true; }
    void show_mapping_status(const std::u16string& text) override { statuses.push_back(text); }
    void mark_dirty() override {}

    // RunLoopHost
    std::int64_t steady_now_ns() override { return clock.ns; }
    void begin_loop() override {}
    void end_loop() override {}
    bool drain_messages() override { return false; }
    RunLoopControllers& controllers() override { return *this; }
    bool intake_frames() override { return false; }
    bool window_valid() override { return true; }
    bool daemon_link_up() override { return linkUp_; }
    bool control_channel_open() override { return true; }
    // As the main window's connect and the end of its deployment: the slot table cleared and
    // everything the controllers hold let go, the callbacks wired, the daemon's release of the PC
    // slots, and the callbacks wired once more with the outcome.
    void connect_input_daemon() override {
        ++connects;
        policy.attempt_started(clock.ns);
        slots.clear();
        release_mapping_controllers(controllers_());
        wire();
        phone.release_pc_touches();
        linkUp_ = true;
        policy.attempt_finished(clock.ns, true);
        wire();
    }
    bool redraw_pending() override { return false; }
    void clear_redraw_pending() override {}
    void render_frame(bool) override {}
    void store_presented_fps(double) override {}
    void wait_for_input_or_frame(int) override {}

    // RunLoopControllers
    void flush_menu_motion() override { menu.flush_mouse_delta(false); }
    void flush_view_lock_motion() override { viewLock.flush_mouse_delta(false); }
    void menu_tick() override { menu.tick(); }
    void macro_tick() override { macroRunner.tick(); }
    void key_mapper_tick() override { keyMapper.tick(); }
    void compass_tick() override { compass.tick(); }
    bool menu_open() const override { return menu.is_open(); }

    void wire() {
        wire_mapping_controllers(controllers_(), *this, macros_, handle, [this] { return clock.ns; });
    }

    std::vector<PcMacro> macros_;
    bool linkUp_ = false;
};

PcKeyBinding hold_on_key(int vk) {
    PcKeyBinding b;
    b.name = "hold";
    b.triggerKind = PcTriggerKind::Keyboard;
    b.keys = {vk};
    b.action = PcBindingAction::Hold;
    b.x = 300000;
    b.y = 700000;
    b.consumeInput = true;
    b.holdEffect = 2;  // stays put
    return b;
}

PcKeyBinding hold_on_button(PcMouseCode code, PcKeyList keys = {}) {
    PcKeyBinding b = hold_on_key(0);
    b.name = "fire";
    b.triggerKind = PcTriggerKind::Mouse;
    b.primaryCode = static_cast<int>(code);
    b.keys = std::move(keys);
    b.x = 850000;
    return b;
}

PcMacro tap_macro(PcKeyList keys, PcMouseCode mouse = PcMouseCode::None) {
    PcMacro m;
    m.name = "combo";
    m.keys = std::move(keys);
    m.mouseCode = mouse;
    m.slot = 12;
    PcMacroStep s;
    s.id = 1;
    s.order = 1;
    s.kind = PcMacroStepKind::Tap;
    s.x1 = s.x2 = 200000;
    s.y1 = s.y2 = 200000;
    s.duration = 40;
    m.steps = {s};
    return m;
}

PcViewLock view_lock_on_f() {
    PcViewLock l;
    l.name = "look";
    l.keys = {kF.vk};
    l.slotMode = PcLockSlotMode::Single;
    return l;
}

PcMenu menu_on(const std::string& name, PcMenuCategory category, Key trigger, int cursorMode = 1) {
    PcMenu m;
    m.name = name;
    m.category = category;
    m.cursorMode = cursorMode;
    m.keys = {trigger.vk};
    m.tapPoint = {100000, 100000};
    m.secondPoint = {400000, 400000};
    m.thirdPoint = {900000, 900000};
    return m;
}

void expect_nothing_held(const Desk& d) {
    EXPECT_TRUE(d.phone.fingers.empty()) << "fingers left down on the phone: " << d.phone.fingers.size()
                                         << ", last packet " << (d.phone.log.empty() ? "" : d.phone.log.back());
    EXPECT_FALSE(d.any_slot_busy());
    EXPECT_TRUE(d.phone.keys.empty());
    EXPECT_FALSE(d.cursor.clipped);
    EXPECT_EQ(d.cursor.displayCount, 0);
}

// A controller that takes a release because its own state changed (a macro's trigger) ends the
// chain no more: the key mapper behind it still sees its hold's key or button go up.
TEST(HeldInput, AReleaseTakenByAMacroStillLiftsAHoldOnTheSameKeyOrButton) {
    struct Step {
        unsigned msg;
        Key key;
    };
    const unsigned down = winmsg::kKeyDown, up = winmsg::kKeyUp;
    struct Case {
        const char* name;
        PcKeyBinding hold;
        PcMacro macro;
        std::vector<Step> steps;
    } const cases[] = {
        {"hold on Shift, macro on Shift+Q",
         hold_on_key(vk::kLShift),
         tap_macro({vk::kLShift, kQ.vk}),
         {{down, kShift}, {down, kQ}, {up, kShift}, {up, kQ}}},
        {"hold on the right button, macro on Shift+right",
         hold_on_button(PcMouseCode::Right),
         tap_macro({vk::kLShift}, PcMouseCode::Right),
         {{winmsg::kRButtonDown, {}}, {down, kShift}, {winmsg::kRButtonUp, {}}, {up, kShift}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PcMappingProfile profile;
        profile.bindings = {c.hold};
        Desk d(profile, {c.macro});
        for (const Step& s : c.steps) {
            if (s.msg == down || s.msg == up) d.key(s.key, s.msg == down);
            else d.send(s.msg);
            d.run_ms(5);
        }
        d.run_ms(100);
        EXPECT_EQ(d.phone.downs_since(0).size(), 2u) << "the hold and the macro's tap";
        EXPECT_EQ(d.macroRunner.running().size(), 0u);
        expect_nothing_held(d);
    }
}

// A "fire" hold on the left button, pressed while the view is locked, is lifted by its release
// whatever took the mouse meanwhile: the lock key switching the lock off, an item menu or a
// backpack that unlocks the view and takes every button, a free-cursor menu that only suspends it.
TEST(HeldInput, ALeftButtonReleaseLiftsTheFireTouchWhateverChangedInBetween) {
    struct Case {
        const char* name;
        PcKeyList fireKeys;
        std::vector<PcMenu> menus;
        Key trigger;  // holds the menu open (kF: none)
        int openMs;
    } const cases[] = {
        {"the lock key in between", {}, {}, kF, 0},
        {"an item menu in between", {}, {menu_on("items", PcMenuCategory::Items, kQ)}, kQ, 5},
        {"a backpack in between", {}, {menu_on("pack", PcMenuCategory::Backpack, kB)}, kB, 60},
        {"a free-cursor wheel in between", {}, {menu_on("wheel", PcMenuCategory::Wheel, kQ, 2)}, kQ, 5},
        {"Ctrl+left, the lock key in between", {vk::kLControl}, {}, kF, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PcMappingProfile profile;
        profile.bindings = {hold_on_button(PcMouseCode::Left, c.fireKeys)};
        profile.locks = {view_lock_on_f()};
        profile.menus = c.menus;
        Desk d(profile, {});
        const bool withCtrl = !c.fireKeys.empty();
        d.tap_key(kF);
        ASSERT_TRUE(d.viewLock.locked());
        if (withCtrl) d.key(kCtrl, true);
        d.send(winmsg::kLButtonDown);
        d.run_ms(5);
        ASSERT_EQ(d.phone.fingers, (std::set<int>{kLockSlot, kMapperSlot})) << "the view and the fire finger";
        if (c.menus.empty()) {
            d.tap_key(kF);
            ASSERT_FALSE(d.viewLock.locked());
            if (withCtrl) {
                d.key(kCtrl, false);
                EXPECT_EQ(d.phone.fingers.count(kMapperSlot), 0u) << "Ctrl up lifts the fire touch";
            }
            d.send(winmsg::kLButtonUp);
        } else {
            d.key(c.trigger, true);
            d.run_ms(c.openMs);
            ASSERT_TRUE(d.menu.is_open());
            ASSERT_EQ(d.menu.state(), PcMenuController::kFreeCursor);
            d.send(winmsg::kLButtonUp);
            EXPECT_EQ(d.phone.fingers.count(kMapperSlot), 0u) << "the button went up inside the menu";
            d.key(c.trigger, false);
            d.run_ms(5);
            if (d.menu.is_open()) d.click_right();
            d.run_ms(5);
            EXPECT_TRUE(d.viewLock.locked()) << "the view was locked when the menu opened";
            d.tap_key(kF);
        }
        d.run_ms(20);
        expect_nothing_held(d);
    }
}

// Focus loss and a daemon reconnect with a menu open only lift and release: the menu's reset does
// not lock the view again, so nothing goes down at the lock's centre and the cursor stays free.
TEST(HeldInput, FocusLossOrAReconnectWithAMenuOpenPressesNothing) {
    struct Case {
        const char* name;
        PcMenu menu;
        Key trigger;
        int openMs;
        bool reconnect;
    } const cases[] = {
        {"item menu, focus loss", menu_on("items", PcMenuCategory::Items, kQ), kQ, 5, false},
        {"backpack, focus loss", menu_on("pack", PcMenuCategory::Backpack, kB), kB, 60, false},
        {"wheel menu, focus loss", menu_on("wheel", PcMenuCategory::Wheel, kQ), kQ, 5, false},
        {"free-cursor wheel, focus loss", menu_on("free", PcMenuCategory::Wheel, kQ, 2), kQ, 5, false},
        {"item menu, reconnect", menu_on("items", PcMenuCategory::Items, kQ), kQ, 5, true},
        {"backpack, reconnect", menu_on("pack", PcMenuCategory::Backpack, kB), kB, 60, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PcMappingProfile profile;
        profile.locks = {view_lock_on_f()};
        profile.menus = {c.menu};
        Desk d(profile, {});
        d.tap_key(kF);
        d.key(c.trigger, true);
        d.run_ms(c.openMs);
        ASSERT_TRUE(d.menu.is_open());
        d.send(winmsg::kLButtonDown);  // a free cursor's finger, or nothing
        const std::size_t mark = d.phone.log.size();
        const int connectsBefore = d.connects;
        if (c.reconnect) {
            d.drop_daemon_link();
            d.run_ms(1);
            EXPECT_EQ(d.connects, connectsBefore + 1);
        } else {
            d.send(winmsg::kKillFocus);
        }
        EXPECT_TRUE(d.phone.downs_since(mark).empty()) << "pressed: " << d.phone.downs_since(mark).front();
        EXPECT_FALSE(d.menu.is_open());
        EXPECT_FALSE(d.viewLock.locked());
        // The keys go up in another window, or here after the reconnect.
        d.key(c.trigger, false);
        d.send(winmsg::kLButtonUp);
        d.run_ms(20);
        EXPECT_TRUE(d.phone.downs_since(mark).empty());
        expect_nothing_held(d);
    }
}

// Closing an item menu or a backpack gives the view lock back as it was when the menu opened: a
// free view stays free (no view finger, the cursor neither hidden nor pinned nor clipped), a
// locked one is locked again from its centre.
TEST(HeldInput, ClosingAMenuRestoresTheViewLockFromBeforeIt) {
    for (bool lockedBefore : {false, true}) {
        for (PcMenuCategory category : {PcMenuCategory::Items, PcMenuCategory::Backpack}) {
            SCOPED_TRACE(std::string(lockedBefore ? "locked" : "free") + " view, category " +
                         std::to_string(static_cast<int>(category)));
            const bool backpack = category == PcMenuCategory::Backpack;
            const Key trigger = backpack ? kB : kQ;
            PcMappingProfile profile;
            profile.locks = {view_lock_on_f()};
            profile.menus = {menu_on("m", category, trigger)};
            Desk d(profile, {});
            if (lockedBefore) d.tap_key(kF);
            d.key(trigger, true);
            d.run_ms(backpack ? 60 : 5);
            ASSERT_TRUE(d.menu.is_open());
            if (backpack) {
                d.key(trigger, false);  // the backpack hides on the trigger's release
                d.run_ms(5);
            } else {
                d.key(trigger, false);
                d.click_right();
            }
            d.run_ms(5);
            ASSERT_FALSE(d.menu.is_open());
            EXPECT_EQ(d.viewLock.locked(), lockedBefore);
            EXPECT_EQ(d.cursor.clipped, lockedBefore);
            EXPECT_EQ(d.cursor.displayCount < 0, lockedBefore);
            EXPECT_EQ(d.phone.fingers.count(kLockSlot), lockedBefore ? 1u : 0u);
            if (lockedBefore) d.tap_key(kF);
            d.run_ms(5);
            expect_nothing_held(d);
        }
    }
}

// A press over the picture whose button goes up after the cursor has left the window: the release
// comes back only while the window holds the mouse capture. When the capture is lost instead (to
// another window, or a cancelled mode), the release will not come at all, and what the press
// started is let go then: a hold on the right, middle or an X button, a phone key on a button, a
// held macro on the left button with the view free (no lock in the profile).
TEST(HeldInput, ACaptureLostWhileAButtonIsDownLetsGoOfWhatItStarted) {
    constexpr int kVolumeUp = 115;
    PcKeyBinding phoneKey = hold_on_button(PcMouseCode::Right);
    phoneKey.action = PcBindingAction::DeviceKey;
    phoneKey.deviceKey = kVolumeUp;
    PcMacro heldMacro = tap_macro({}, PcMouseCode::Left);
    heldMacro.triggerMode = 1;  // runs while its trigger is held
    heldMacro.steps[0].duration = 1000;
    const std::uintptr_t x1 = 1u << 16, x2 = 2u << 16;
    struct Case {
        const char* name;
        std::vector<PcKeyBinding> bindings;
        std::vector<PcMacro> macros;
        unsigned down;
        std::uintptr_t wParam;
    } const cases[] = {
        {"hold on the right button", {hold_on_button(PcMouseCode::Right)}, {}, winmsg::kRButtonDown, 0},
        {"hold on the middle button", {hold_on_button(PcMouseCode::Middle)}, {}, winmsg::kMButtonDown, 0},
        {"hold on X1", {hold_on_button(PcMouseCode::X1)}, {}, winmsg::kXButtonDown, x1},
        {"hold on X2", {hold_on_button(PcMouseCode::X2)}, {}, winmsg::kXButtonDown, x2},
        {"phone key on the right button", {phoneKey}, {}, winmsg::kRButtonDown, 0},
        {"held macro on the left button, view free", {}, {heldMacro}, winmsg::kLButtonDown, 0},
    };
    constexpr std::intptr_t kOtherWindow = 0x2000;
    for (const Case& c : cases) {
        for (bool cancelMode : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (cancelMode ? ", cancelled mode" : ", capture taken by another window"));
            PcMappingProfile profile;
            profile.bindings = c.bindings;
            Desk d(profile, c.macros);
            d.send(c.down, c.wParam);
            d.run_ms(50);
            ASSERT_TRUE(!d.phone.fingers.empty() || !d.phone.keys.empty()) << "the press started nothing";
            if (cancelMode) d.send(winmsg::kCancelMode);
            else d.send(winmsg::kCaptureChanged, 0, kOtherWindow);
            // The button goes up over another window: its release never comes here.
            d.run_ms(20);
            EXPECT_TRUE(d.macroRunner.running().empty());
            expect_nothing_held(d);
        }
    }
}

}  // namespace
