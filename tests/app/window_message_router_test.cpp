#include "app/window_message_router.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;

// Each link answers what it takes with a result of its own, so a test sees whose result stands.
class FakeHandler : public WindowMessageHandler {
public:
    FakeHandler(Log& log, std::string name, std::intptr_t own) : result(own), log_(log), name_(std::move(name)) {}
    const std::intptr_t result;
    unsigned takesKey = 0;  // a key this link consumes (0: none)
    bool takesRawInput = false;
    unsigned lastMessage = 0;
    std::vector<unsigned> messages;
    std::function<void(unsigned msg)> onMessage;  // what the link does besides answering
    MessageResult on_window_message(unsigned msg, std::uintptr_t wParam, std::intptr_t) override {
        lastMessage = msg;
        messages.push_back(msg);
        log_.push_back(name_);
        if (onMessage) onMessage(msg);
        if (msg == winmsg::kInput && takesRawInput) return MessageResult::take(result);
        if (takesKey && wParam == takesKey) return MessageResult::take(result);
        return {};
    }

private:
    Log& log_;
    std::string name_;
};

// Who holds the mouse capture, as the window system keeps it.
enum class CaptureOwner { None, Mirror, Other };
void PrintTo(CaptureOwner owner, std::ostream* os) {
    *os << (owner == CaptureOwner::None     ? "nobody"
            : owner == CaptureOwner::Mirror ? "the mirror window"
                                            : "another window");
}
constexpr std::intptr_t kMirrorWindow = 0x1000;
constexpr std::intptr_t kOtherWindow = 0x2000;

class FakeHost : public MainWindowMessageHost {
public:
    Log log;
    FakeHandler freeMenu{log, "free-menu", 11}, menu{log, "menu", 12}, compass{log, "compass", 13},
        macros{log, "macros", 14}, keys{log, "keys", 15}, viewLock{log, "viewlock", 16}, direct{log, "direct", 17};
    MainWindowHotkeys keysSet;
    bool blocking = false;
    unsigned boundKey = 0;
    bool menuIsOpen = false;
    bool locked = false;
    bool lockTakesRaw = false;
    bool editorTakes = false;
    bool editing = false;
    bool placeTakes = false;
    bool swipeTakesWheel = false;

    Chain chain() override { return {&freeMenu, &menu, &compass, &macros, &keys, &viewLock, &direct}; }
    MainWindowHotkeys hotkeys() override { return keysSet; }
    std::intptr_t default_proc(unsigned, std::uintptr_t, std::intptr_t) override {
        log.push_back("default");
        return 99;
    }
    void open_settings_window() override { log.push_back("settings"); }
    void post_quit() override { log.push_back("quit"); }
    void toggle_fullscreen() override { log.push_back("fullscreen"); }
    void toggle_stats_panel() override { log.push_back("hud"); }
    void toggle_diagnostics() override { log.push_back("diagnostics"); }
    bool block_unbound() override { return blocking; }
    bool is_key_bound_in_mapping(unsigned key, std::intptr_t lParam) override {
        askedLParam = lParam;
        return key == boundKey;
    }
    std::intptr_t askedLParam = 0;
    // An editor drag on the left button, as the editor makes it: its press takes the window's
    // capture, its release, a focus loss or a cancelled mode end it and let the capture go.
    bool editorDrags = false;
    bool dragging = false;
    bool handle_editor_mouse(unsigned msg, std::uintptr_t, std::intptr_t) override {
        log.push_back("editor");
        if (editorDrags && msg == winmsg::kLButtonDown) {
            dragging = true;
            take_mouse_capture();
            return true;
        }
        if (dragging && (msg == winmsg::kLButtonUp || msg == winmsg::kKillFocus || msg == winmsg::kCancelMode)) {
            dragging = false;
            drop_mouse_capture();
            return msg == winmsg::kLButtonUp;
        }
        return editorTakes;
    }
    bool drag_keeps_mouse_capture() override { return dragging; }
    bool handle_lock_region_mouse(unsigned, std::uintptr_t, std::intptr_t) override {
        log.push_back("region");
        return false;
    }
    bool edit_mode() override { return editing; }
    bool place_element_at_click(std::intptr_t) override {
        log.push_back("place");
        return placeTakes;
    }
    void destroy_toolbar() override { log.push_back("toolbar"); }
    void detach_view_lock() override { log.push_back("detach-viewlock"); }
    void reset_compass() override { log.push_back("reset-compass"); }
    void reset_menu() override { log.push_back("reset-menu"); }
    void stop_all_macros() override { log.push_back("stop-macros"); }
    void release_all_keys() override { log.push_back("release-keys"); }
    void clear_touch_slots() override { log.push_back("clear-slots"); }
    void stop_direct_touch() override { log.push_back("stop-direct"); }
    bool menu_open() override { return menuIsOpen; }
    bool view_lock_locked() override { return locked; }
    void count_menu_raw_input() override { log.push_back("count-menu-raw"); }
    void menu_raw_input(std::intptr_t) override { log.push_back("menu-raw"); }
    void update_raw_input_stats() override { log.push_back("raw-stats"); }
    void note_raw_input() override { log.push_back("note-raw"); }
    bool view_lock_raw_input(std::intptr_t) override {
        log.push_back("viewlock-raw");
        return lockTakesRaw;
    }
    void flush_raw_input() override { log.push_back("flush"); }
    bool wheel_swipe_on_wheel(std::uintptr_t, std::intptr_t) override {
        log.push_back("swipe");
        return swipeTakesWheel;
    }

    // The capture, changed as the window system does: the window losing it gets WM_CAPTURECHANGED
    // at once, naming the window that takes it over (itself when it takes it again).
    CaptureOwner capture = CaptureOwner::None;
    WindowMessageRouter* router = nullptr;
    void set_capture(CaptureOwner owner) {
        const CaptureOwner previous = capture;
        capture = owner;
        if (previous != CaptureOwner::Mirror || router == nullptr) return;
        const std::intptr_t taker = owner == CaptureOwner::Mirror  ? kMirrorWindow
                                    : owner == CaptureOwner::Other ? kOtherWindow
                                                                   : 0;
        router->route(winmsg::kCaptureChanged, 0, taker);
    }
    void take_mouse_capture() override { set_capture(CaptureOwner::Mirror); }
    void drop_mouse_capture() override {
        if (capture == CaptureOwner::Mirror) set_capture(CaptureOwner::None);
    }
    bool holds_mouse_capture() override { return capture == CaptureOwner::Mirror; }
    bool is_this_window(std::intptr_t handle) override { return handle == kMirrorWindow; }
};

constexpr std::intptr_t kRepeat = static_cast<std::intptr_t>(winmsg::kKeyRepeatBit);
constexpr unsigned kKeyA = 0x41;

struct Routed {
    Routed() { host.router = &router; }
    FakeHost host;
    WindowMessageRouter router{host};
    std::intptr_t send(unsigned msg, std::uintptr_t w = 0, std::intptr_t l = 0) {
        host.log.clear();
        return router.route(msg, w, l);
    }
};

const Log kWholeChain{"free-menu", "menu", "compass", "macros", "keys", "viewlock", "direct", "default"};

TEST(WindowMessageRouter, UnclaimedKeyWalksTheWholeChainInOrder) {
    Routed r;
    EXPECT_EQ(r.send(winmsg::kKeyDown, kKeyA), 99);
    EXPECT_EQ(r.host.log, kWholeChain);
}

TEST(WindowMessageRouter, FirstControllerThatTakesAKeyEndsTheChainWithItsResult) {
    Routed r;
    r.host.macros.takesKey = kKeyA;
    r.host.keys.takesKey = kKeyA;
    EXPECT_EQ(r.send(winmsg::kKeyDown, kKeyA), r.host.macros.result);
    EXPECT_EQ(r.host.log, (Log{"free-menu", "menu", "compass", "macros"}));
}

// A release goes on past the link that takes it, to the direct touch input too: every link lets
// go of what its press made. The first taker's result stands and the default procedure is skipped.
TEST(WindowMessageRouter, AReleaseReachesEveryLinkAndKeepsTheFirstTakersResult) {
    const Log links{"free-menu", "menu", "compass", "macros", "keys", "viewlock", "direct"};
    struct Case {
        unsigned msg;
        bool mouse;
    } const cases[] = {{winmsg::kKeyUp, false},    {winmsg::kSysKeyUp, false}, {winmsg::kLButtonUp, true},
                       {winmsg::kRButtonUp, true}, {winmsg::kMButtonUp, true}, {winmsg::kXButtonUp, true}};
    for (const Case& c : cases) {
        Routed r;
        r.host.macros.takesKey = kKeyA;
        r.host.viewLock.takesKey = kKeyA;
        EXPECT_EQ(r.send(c.msg, kKeyA), r.host.macros.result) << c.msg;
        Log expected = c.mouse || c.msg == winmsg::kKeyUp ? Log{"editor", "region"} : Log{};
        expected.insert(expected.end(), links.begin(), links.end());
        EXPECT_EQ(r.host.log, expected) << c.msg;
    }
    Routed press;
    press.host.macros.takesKey = kKeyA;
    press.send(winmsg::kLButtonDown, kKeyA);
    EXPECT_EQ(press.host.log, (Log{"editor", "region", "free-menu", "menu", "compass", "macros"}));
}

TEST(WindowMessageRouter, HotkeysActOnKeyDownInTableOrderAndOnRepeats) {
    struct Case {
        unsigned key;
        const char* action;
    } const cases[] = {{vk::kF2, "settings"},    {vk::kEscape, "quit"}, {vk::kReturn, "fullscreen"},
                       {vk::kF11, "fullscreen"}, {vk::kF3, "hud"},      {vk::kF4, "diagnostics"}};
    for (const Case& c : cases) {
        Routed r;
        EXPECT_EQ(r.send(winmsg::kKeyDown, c.key), 0);
        EXPECT_EQ(r.host.log, Log{c.action}) << c.key;
        EXPECT_EQ(r.send(winmsg::kKeyDown, c.key, kRepeat), 0);
        EXPECT_EQ(r.host.log, Log{c.action}) << c.key;
    }
    Routed same;
    same.host.keysSet.hud = vk::kF2;  // the same key as two hotkeys: only the first acts
    same.send(winmsg::kKeyDown, vk::kF2);
    EXPECT_EQ(same.host.log, Log{"settings"});
    Routed up;
    up.send(winmsg::kKeyUp, vk::kEscape);  // hotkeys are key-down only
    EXPECT_EQ(std::count(up.host.log.begin(), up.host.log.end(), "quit"), 0);
}

TEST(WindowMessageRouter, RepeatsOfAKeyFirstPressedInAnotherWindowActOnNothing) {
    Routed r;
    // Esc closed a dialog and is still held: its repeats reach the mirror window.
    EXPECT_EQ(r.send(winmsg::kKeyDown, vk::kEscape, kRepeat), 0);
    EXPECT_TRUE(r.host.log.empty());
    r.send(winmsg::kKeyDown, kKeyA, kRepeat);
    EXPECT_TRUE(r.host.log.empty());
    r.send(winmsg::kKeyUp, vk::kEscape);
    // A press made here acts, and so do its repeats, until focus moves away.
    r.send(winmsg::kKeyDown, kKeyA);
    EXPECT_EQ(r.host.log, kWholeChain);
    r.send(winmsg::kKeyDown, kKeyA, kRepeat);
    EXPECT_EQ(r.host.log, kWholeChain);
    r.send(winmsg::kKillFocus);
    r.send(winmsg::kKeyDown, kKeyA, kRepeat);
    EXPECT_TRUE(r.host.log.empty());
}

TEST(WindowMessageRouter, FirstPressOfZeroIsReservedButRepeatsPass) {
    Routed r;
    EXPECT_EQ(r.send(winmsg::kKeyDown, vk::kDigit0), 0);
    EXPECT_TRUE(r.host.log.empty());
    r.send(winmsg::kKeyDown, vk::kNumpad0);
    EXPECT_TRUE(r.host.log.empty());
    r.send(winmsg::kKeyDown, vk::kNumpad0, kRepeat);  // the press was seen, only not passed on
    EXPECT_EQ(r.host.log, kWholeChain);
    r.send(winmsg::kKeyUp, vk::kDigit0);
    EXPECT_EQ(r.host.log.back(), "default");
}

TEST(WindowMessageRouter, BlockingDropsUnboundKeysAfterTheControllers) {
    Routed r;
    r.host.blocking = true;
    r.host.boundKey = 0x42;
    const Log controllersOnly{"free-menu", "menu", "compass", "macros", "keys", "viewlock"};
    EXPECT_EQ(r.send(winmsg::kKeyDown, kKeyA), 0);
    EXPECT_EQ(r.host.log, controllersOnly);
    // A release is never blocked: the key may have gone down on the phone before blocking was
    // switched on (a toolbar click, a slot load), and must not stay down there.
    r.send(winmsg::kKeyUp, kKeyA);
    EXPECT_EQ(r.host.log, (Log{"editor", "region", "free-menu", "menu", "compass", "macros", "keys", "viewlock",
                               "direct", "default"}));
    r.send(winmsg::kKeyDown, 0x42);  // bound by a macro, taken by nobody: reaches the phone
    EXPECT_EQ(r.host.log, kWholeChain);
    r.send(winmsg::kSysKeyDown, kKeyA);  // no blocking step for system keys
    EXPECT_EQ(r.host.log.back(), "default");
}

// F8 switches the landscape rotation inside the direct touch input; blocking must not eat it. The
// bound-key question gets the message's lParam, so a generic Shift can be told left from right.
TEST(WindowMessageRouter, BlockingLetsF8ThroughAndAsksWithTheKeysLParam) {
    Routed r;
    r.host.blocking = true;
    r.send(winmsg::kKeyDown, vk::kF8);
    EXPECT_EQ(r.host.log, kWholeChain);
    r.send(winmsg::kKeyUp, vk::kF8);
    EXPECT_EQ(r.host.log.back(), "default");
    r.host.boundKey = vk::kShift;
    const std::intptr_t rightShift = 0x00360001;
    r.send(winmsg::kKeyDown, vk::kShift, rightShift);
    EXPECT_EQ(r.host.askedLParam, rightShift);
    EXPECT_EQ(r.host.log, kWholeChain);
}

TEST(WindowMessageRouter, AltNeverOpensTheWindowMenu) {
    Routed r;
    for (unsigned alt : {vk::kMenu, vk::kLMenu, vk::kRMenu}) {
        EXPECT_EQ(r.send(winmsg::kSysKeyDown, alt), 0);
        EXPECT_EQ(r.host.log.back(), "direct");
    }
    EXPECT_EQ(r.send(winmsg::kSysCommand, winmsg::kScKeyMenu), 0);
    EXPECT_TRUE(r.host.log.empty());
    EXPECT_EQ(r.send(winmsg::kSysChar, 'x'), 0);
    EXPECT_EQ(r.send(winmsg::kTimer, 1), 99);  // timers go to the default procedure
}

TEST(WindowMessageRouter, DestroyTearsTheMappingDownInOrderThenQuits) {
    Routed r;
    r.send(winmsg::kDestroy);
    EXPECT_EQ(r.host.log, (Log{"toolbar", "detach-viewlock", "reset-compass", "reset-menu", "stop-macros",
                               "release-keys", "clear-slots", "stop-direct", "quit"}));
}

TEST(WindowMessageRouter, RawInputGoesToTheMenuWhileItIsOpen) {
    Routed r;
    r.host.menuIsOpen = true;
    EXPECT_EQ(r.send(winmsg::kInput), 0);
    EXPECT_EQ(r.host.log, (Log{"count-menu-raw", "menu-raw", "raw-stats"}));
}

TEST(WindowMessageRouter, RawInputGoesToTheLockedViewLockFirst) {
    Routed r;
    r.host.locked = true;
    r.host.lockTakesRaw = true;
    r.send(winmsg::kInput);
    EXPECT_EQ(r.host.log, (Log{"note-raw", "viewlock-raw", "flush"}));
}

TEST(WindowMessageRouter, RawInputOtherwiseVisitsTheChainAndIsNeverDefaulted) {
    Routed r;
    EXPECT_EQ(r.send(winmsg::kInput), 0);
    EXPECT_EQ(r.host.log, (Log{"note-raw", "menu", "viewlock", "compass", "direct", "flush"}));
    r.host.viewLock.takesRawInput = true;
    EXPECT_EQ(r.send(winmsg::kInput), r.host.viewLock.result);
    EXPECT_EQ(r.host.log, (Log{"note-raw", "menu", "viewlock", "flush"}));
}

TEST(WindowMessageRouter, EditorHandlingAClickKeepsItFromThePhone) {
    Routed r;
    r.host.editorTakes = true;
    EXPECT_EQ(r.send(winmsg::kLButtonDown), 0);
    EXPECT_EQ(r.host.log, Log{"editor"});
    r.host.editorTakes = false;
    r.send(winmsg::kRButtonDown);
    EXPECT_EQ(r.host.log, (Log{"editor", "region", "free-menu", "menu", "compass", "macros", "keys", "viewlock",
                               "direct", "default"}));
}

// Each mouse message reaches the editor's two handlers once, then (a left press in edit mode) the
// placement tools, then the chain.
TEST(WindowMessageRouter, EachMouseMessageIsOfferedToTheEditorOnce) {
    Log once{"editor", "region"};
    once.insert(once.end(), kWholeChain.begin(), kWholeChain.end());
    for (unsigned msg : {winmsg::kMouseMove, winmsg::kLButtonDown, winmsg::kLButtonUp, winmsg::kRButtonDown,
                         winmsg::kRButtonUp, winmsg::kMButtonDown, winmsg::kXButtonUp}) {
        Routed r;
        r.send(msg);
        EXPECT_EQ(r.host.log, once) << "message " << msg;
    }
    Routed editing;
    editing.host.editing = true;
    editing.send(winmsg::kLButtonDown);
    Log press{"editor", "region", "place"};
    press.insert(press.end(), kWholeChain.begin(), kWholeChain.end());
    EXPECT_EQ(editing.host.log, press);
    editing.host.placeTakes = true;
    EXPECT_EQ(editing.send(winmsg::kLButtonDown), 0);
    EXPECT_EQ(editing.host.log, (Log{"editor", "region", "place"}));
    editing.send(winmsg::kMouseMove);
    EXPECT_EQ(editing.host.log, once) << "only a left press places";
}

// Focus loss and a cancelled mode reach both editor handlers, which end their drags.
TEST(WindowMessageRouter, FocusLossAndCancelModeReachTheEditor) {
    Routed r;
    EXPECT_EQ(r.send(winmsg::kCancelMode), 99);
    EXPECT_EQ(r.host.log, (Log{"editor", "region", "default"}));
    r.send(winmsg::kKillFocus);
    Log lost{"editor", "region"};
    lost.insert(lost.end(), kWholeChain.begin(), kWholeChain.end());
    EXPECT_EQ(r.host.log, lost);
}

TEST(WindowMessageRouter, TheWheelSwipeGetsTheWheelFirstAndATakenWheelGoesNoFurther) {
    Routed r;
    r.host.swipeTakesWheel = true;
    EXPECT_EQ(r.send(winmsg::kMouseWheel, 120u << 16, 0), 0);
    EXPECT_EQ(r.host.log, Log{"swipe"});

    r.host.swipeTakesWheel = false;
    EXPECT_EQ(r.send(winmsg::kMouseWheel, 120u << 16, 0), 99);
    Log expected{"swipe", "editor", "region"};
    expected.insert(expected.end(), kWholeChain.begin(), kWholeChain.end());
    EXPECT_EQ(r.host.log, expected);
}

TEST(WindowMessageRouter, ReleasingHeldInputOffersACancelledModeToEveryLink) {
    Routed r;
    r.router.release_held_input();
    EXPECT_EQ(r.host.log, (Log{"free-menu", "menu", "compass", "macros", "keys", "viewlock", "direct"}));
    for (FakeHandler* h : {&r.host.freeMenu, &r.host.menu, &r.host.compass, &r.host.macros, &r.host.keys,
                           &r.host.viewLock, &r.host.direct}) {
        EXPECT_EQ(h->lastMessage, winmsg::kCancelMode);
    }
}

// The buttons a binding or a touch may start from: the right, middle and X buttons, and the left
// with the view free, which no link takes when the direct touch input leaves it (off the picture).
struct Button {
    const char* name;
    unsigned down;
    unsigned up;
    std::uintptr_t wParam;
};
const Button kButtons[] = {
    {"right", winmsg::kRButtonDown, winmsg::kRButtonUp, 0},
    {"middle", winmsg::kMButtonDown, winmsg::kMButtonUp, 0},
    {"X1", winmsg::kXButtonDown, winmsg::kXButtonUp, 1u << 16},
    {"X2", winmsg::kXButtonDown, winmsg::kXButtonUp, 2u << 16},
    {"left, view free", winmsg::kLButtonDown, winmsg::kLButtonUp, 0},
};
// A second button held with the first: the right one, or the middle one beside the right.
const Button& other_than(const Button& b) { return b.down == winmsg::kRButtonDown ? kButtons[1] : kButtons[0]; }

std::vector<FakeHandler*> links_of(FakeHost& h) {
    return {&h.freeMenu, &h.menu, &h.compass, &h.macros, &h.keys, &h.viewLock, &h.direct};
}
bool any_link_cancelled(FakeHost& h) {
    for (FakeHandler* link : links_of(h)) {
        if (std::count(link->messages.begin(), link->messages.end(), winmsg::kCancelMode) != 0) return true;
    }
    return false;
}

// A press into the chain keeps its release coming to the window, wherever the cursor goes: the
// capture is taken on the press and kept while any button pressed here is down. Its own release
// of the capture after the last button is no loss: nothing is let go on it.
TEST(WindowMessageRouter, EachPressIntoTheChainHoldsTheCaptureUntilTheLastButtonIsUp) {
    for (const Button& b : kButtons) {
        SCOPED_TRACE(b.name);
        const Button& second = other_than(b);
        Routed r;
        r.send(b.down, b.wParam);
        EXPECT_EQ(r.host.capture, CaptureOwner::Mirror) << "taken on the press";
        r.send(second.down, second.wParam);
        r.send(b.up, b.wParam);
        EXPECT_EQ(r.host.capture, CaptureOwner::Mirror) << "kept while the second button is down";
        r.send(second.up, second.wParam);
        EXPECT_EQ(r.host.capture, CaptureOwner::None) << "released after the last";
        EXPECT_FALSE(any_link_cancelled(r.host));
        EXPECT_EQ(r.host.direct.lastMessage, second.up) << "each release reached the end of the chain";
        // A press the editor takes is the editor's: it takes no capture here.
        r.host.editorTakes = true;
        r.send(b.down, b.wParam);
        EXPECT_EQ(r.host.capture, CaptureOwner::None);
    }
}

// The capture taken over by another window, a cancelled mode or a focus loss: the releases of the
// buttons down here will not come, so every link lets go of what they hold (as before a dialog).
TEST(WindowMessageRouter, ALostCaptureLetsGoOfWhatTheButtonsHold) {
    enum class Loss { AnotherWindow, CancelMode, FocusLoss };
    const struct {
        const char* name;
        Loss loss;
        unsigned linksGet;
    } losses[] = {{"another window takes the capture", Loss::AnotherWindow, winmsg::kCancelMode},
                  {"a cancelled mode", Loss::CancelMode, winmsg::kCancelMode},
                  {"a focus loss", Loss::FocusLoss, winmsg::kKillFocus}};
    for (const Button& b : kButtons) {
        for (const auto& l : losses) {
            SCOPED_TRACE(std::string(b.name) + ", " + l.name);
            Routed r;
            r.send(b.down, b.wParam);
            ASSERT_EQ(r.host.capture, CaptureOwner::Mirror);
            if (l.loss == Loss::AnotherWindow) r.host.set_capture(CaptureOwner::Other);
            else r.send(l.loss == Loss::CancelMode ? winmsg::kCancelMode : winmsg::kKillFocus);
            for (FakeHandler* link : links_of(r.host)) {
                ASSERT_FALSE(link->messages.empty());
                EXPECT_EQ(link->messages.back(), l.linksGet) << "a link kept what the button holds";
            }
            EXPECT_NE(r.host.capture, CaptureOwner::Mirror);
            // The release that comes after all, and a new press, work as ever.
            for (FakeHandler* link : links_of(r.host)) link->messages.clear();
            r.send(b.up, b.wParam);
            EXPECT_FALSE(any_link_cancelled(r.host));
            r.send(b.down, b.wParam);
            EXPECT_EQ(r.host.capture, CaptureOwner::Mirror);
        }
    }
    // With no button down a capture change lets go of nothing.
    Routed idle;
    idle.send(winmsg::kCaptureChanged, 0, kOtherWindow);
    idle.send(winmsg::kCancelMode);
    EXPECT_FALSE(any_link_cancelled(idle.host));
}

// The direct touch input takes the capture for its drag and releases it when the left button goes
// up. That release is no loss (the hold on another button stays down) and leaves the capture to
// the button still held; a release of another button leaves the drag its capture.
TEST(WindowMessageRouter, TheDragsOwnCaptureAndTheButtonsShareTheCapture) {
    const Button& left = kButtons[4];
    for (const Button& other : {kButtons[0], kButtons[1], kButtons[2], kButtons[3]}) {
        for (bool dragFirst : {false, true}) {
            SCOPED_TRACE(std::string(other.name) + (dragFirst ? ", drag first" : ", drag second"));
            Routed r;
            r.host.direct.onMessage = [&r](unsigned msg) {
                if (msg == winmsg::kLButtonDown) r.host.take_mouse_capture();
                if (msg == winmsg::kLButtonUp) r.host.drop_mouse_capture();
            };
            const Button& first = dragFirst ? left : other;
            const Button& second = dragFirst ? other : left;
            r.send(first.down, first.wParam);
            r.send(second.down, second.wParam);
            r.send(first.up, first.wParam);
            EXPECT_EQ(r.host.capture, CaptureOwner::Mirror) << "the button still down keeps the capture";
            EXPECT_FALSE(any_link_cancelled(r.host)) << "the drag's own release is no loss";
            r.send(second.up, second.wParam);
            EXPECT_EQ(r.host.capture, CaptureOwner::None);
            EXPECT_FALSE(any_link_cancelled(r.host));
        }
    }
}

// An editor drag holds the same capture: a button pressed into the chain and let go during the
// drag leaves the capture to it (the drag's own button-up must come back here, or the element
// would follow the cursor with no button down), and the drag's end leaves it to a button still
// down here.
TEST(WindowMessageRouter, AnEditorDragAndTheButtonsShareTheCapture) {
    const Button& left = kButtons[4];
    for (const Button& other : {kButtons[0], kButtons[1], kButtons[2], kButtons[3]}) {
        for (bool dragFirst : {false, true}) {
            for (bool firstUpFirst : {false, true}) {
                SCOPED_TRACE(std::string(other.name) + (dragFirst ? ", drag first" : ", drag second") +
                             (firstUpFirst ? ", first up first" : ", last up first"));
                Routed r;
                r.host.editorDrags = true;
                const Button& first = dragFirst ? left : other;
                const Button& second = dragFirst ? other : left;
                const Button& upFirst = firstUpFirst ? first : second;
                const Button& upLast = firstUpFirst ? second : first;
                r.send(first.down, first.wParam);
                r.send(second.down, second.wParam);
                ASSERT_TRUE(r.host.dragging);
                r.send(upFirst.up, upFirst.wParam);
                EXPECT_EQ(r.host.capture, CaptureOwner::Mirror) << "the button still down keeps the capture";
                EXPECT_EQ(r.host.dragging, upFirst.down != left.down);
                r.send(upLast.up, upLast.wParam);
                EXPECT_EQ(r.host.capture, CaptureOwner::None);
                EXPECT_FALSE(r.host.dragging);
                EXPECT_FALSE(any_link_cancelled(r.host)) << "nothing was lost";
            }
        }
        // The capture taken over by another window mid-drag: the drag's button-up will not come
        // here, so the drag ends with what the buttons hold.
        SCOPED_TRACE(std::string(other.name) + ", capture taken by another window");
        Routed r;
        r.host.editorDrags = true;
        r.send(left.down, left.wParam);
        r.send(other.down, other.wParam);
        r.host.set_capture(CaptureOwner::Other);
        EXPECT_FALSE(r.host.dragging) << "the drag goes on with no button down";
        EXPECT_TRUE(any_link_cancelled(r.host));
        // The editor's drag alone, no button down here.
        Routed alone;
        alone.host.editorDrags = true;
        alone.send(left.down, left.wParam);
        alone.host.set_capture(CaptureOwner::Other);
        EXPECT_FALSE(alone.host.dragging);
        // Taken again by this window, it goes on.
        alone.send(left.down, left.wParam);
        alone.host.take_mouse_capture();
        EXPECT_TRUE(alone.host.dragging);
    }
}

}  // namespace
