// The mirror window's whole input chain under a sequence of user and link events: the message
// router, the mapping controllers with the main window's wiring, the touch-slot table, the run
// loop's passes and the direct touch input at the chain's end, whose daemon client writes to an
// in-memory link; one clock, moved by the input, drives them all. The phone is rebuilt from the
// packets written to the link, as the daemon keeps it. Its screen size is learned through adb as
// the program learns it (asks that fail or answer late), and the picture, of another shape than
// the phone's screen, is drawn only when the phone sends one.
//
// Each input is a list of steps: key presses, releases and auto-repeats (the key pressed last also
// repeats on its own while the clock runs, as the keyboard repeats it), mouse button presses and
// releases inside and outside the window (a release outside reaches the window only while it holds
// the capture), mouse moves, raw motion, wheel notches (the wheel swipe's finger), focus losses and
// gains, captures lost, cancelled modes, link drops (seen by the link's watch or only by the next
// send), clock steps, pictures sent, the phone turning (its picture turned), F8 (the other landscape
// rotation) and size asks that fail. Afterwards every
// key and button is let go as the system would deliver it, the link is left standing and the clock
// runs on. Then nothing may be down on the phone (no finger, no key), no slot busy in the table and
// no capture held; and no macro or menu may have tapped more often than a press of its trigger
// allowed (a key held across a reconnect or a focus loss starts nothing new). Right after every
// focus loss the window must have let go of the mouse capture and the direct touch of its drag.
// Every tap lands where the mapped picture point is: on the phone's content, or on the picture as
// a whole while the status line says the phone's size is not known; every move of a finger held
// meanwhile is mapped as its press was (a size that comes while it is held counts only for the
// fingers pressed after); the joystick counts its radius in the content's pixels of the geometry
// its finger is mapped in; and the size is known in the end. The phone's touchscreen is the daemon's
// own dispatch over the packets (its rotation mapping with what the Config packets told it): no
// held finger, of any kind, moves there otherwise than its own moves ask in the frame it went down
// in, across F8 and the picture turning too.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/controller_links.h"
#include "app/controller_wiring.h"
#include "app/input_daemon_connector.h"
#include "app/run_loop.h"
#include "app/shared/shared_view_state.h"
#include "app/shared/touch_slots.h"
#include "app/view_transform_link.h"
#include "app/wheel_swipe.h"
#include "app/window_message_router.h"
#include "daemon/coord_mapping.h"
#include "daemon/input_daemon_packet.h"
#include "mapping/controllers/key_codes.h"
#include "mapping/controllers/key_mapper.h"
#include "mapping/controllers/macro_runner.h"
#include "mapping/controllers/menu_controller.h"
#include "mapping/daemonlink/direct_touch_input.h"
#include "mapping/look/compass_controller.h"
#include "mapping/look/menu_view_lock_bridge.h"
#include "mapping/look/raw_input_stats.h"
#include "mapping/look/view_lock_controller.h"
#include "tests/app/scripted_phone_adb.h"
#include "tests/mapping/daemon_link_fakes.h"
#include "tests/mapping/look_test_support.h"
#include "tests/tools/phonesim/dispatch_touchscreen.h"

namespace {

// MK_* flags in the low word of a mouse message's wParam.
constexpr std::uintptr_t kMkLButton = 0x0001, kMkRButton = 0x0002, kMkMButton = 0x0010, kMkXButton1 = 0x0020,
                         kMkXButton2 = 0x0040;

constexpr int kClientSide = 1000;  // the client area is 1000 x 1000 pixels
// The phone's screen (its "wm size") and the picture of it, fitted into the window in its middle:
// the picture carries bars of 72 pixels beside the 576 of the phone's content (above and below it
// while the phone is turned to landscape).
constexpr int kPhoneWidth = 1080, kPhoneHeight = 2400;
constexpr int kPictureWidth = 720, kPictureHeight = 1280;
// A carried point may land a pixel short of an edge, and each mapping rounds once.
constexpr int kRawSlack = 2;

constexpr int kWheelDelta = 120;
constexpr int kDirectTouchSlot = 0;
constexpr std::size_t kMaxSteps = 96;
constexpr int kFinalHoldStepMs = 200;
// Bounded waits for the link's own threads (a deployment, the watch): generous for a loaded
// machine; running out means a hang, which is a finding too.
constexpr auto kThreadWait = std::chrono::seconds(20);

// Set, it makes every input print its steps and the packets the phone got (to follow a seed).
constexpr const char* kTraceVariable = "ZANDREL_HELD_INPUT_TRACE";

void print_lines(const char* title, const std::vector<std::string>& lines) {
    std::fprintf(stderr, "%s:\n", title);
    for (const std::string& line : lines) std::fprintf(stderr, "  %s\n", line.c_str());
}

[[noreturn]] void fail(const std::vector<std::string>& trace, const std::string& what) {
    std::fprintf(stderr, "held input: %s\n", what.c_str());
    print_lines("steps", trace);
    std::abort();
}

struct Key {
    const char* name;
    int vk;
    int scan;
};
// Shift, Ctrl, the menus' and the macro's triggers, the lock, the joystick, a hold, a phone key
// and an unbound key that the direct touch input sends to the phone.
constexpr std::array<Key, 13> kKeys{{{"Shift", 0x10, 0x2A},
                                     {"Ctrl", 0x11, 0x1D},
                                     {"Q", 0x51, 0x10},
                                     {"B", 0x42, 0x30},
                                     {"R", 0x52, 0x13},
                                     {"F", 0x46, 0x21},
                                     {"W", 0x57, 0x11},
                                     {"A", 0x41, 0x1E},
                                     {"S", 0x53, 0x1F},
                                     {"D", 0x44, 0x20},
                                     {"E", 0x45, 0x12},
                                     {"H", 0x48, 0x23},
                                     {"Space", 0x20, 0x39}}};
enum KeyIndex { kShiftKey, kCtrlKey, kQKey, kBKey, kRKey, kFKey };
// Handled by the direct touch input alone: it is never bound.
constexpr Key kF8{"F8", 0x77, 0x42};

struct Button {
    const char* name;
    unsigned down, up;
    std::uintptr_t xButton;  // high word of wParam on the X button messages
    std::uintptr_t mk;
    int vk;
};
constexpr std::array<Button, 5> kButtons{{{"left", winmsg::kLButtonDown, winmsg::kLButtonUp, 0, kMkLButton, 0x01},
                                          {"right", winmsg::kRButtonDown, winmsg::kRButtonUp, 0, kMkRButton, 0x02},
                                          {"middle", winmsg::kMButtonDown, winmsg::kMButtonUp, 0, kMkMButton, 0x04},
                                          {"X1", winmsg::kXButtonDown, winmsg::kXButtonUp, 1, kMkXButton1, 0x05},
                                          {"X2", winmsg::kXButtonDown, winmsg::kXButtonUp, 2, kMkXButton2, 0x06}}};
enum ButtonIndex { kLeftButton, kRightButton, kMiddleButton };

struct Point {
    int x, y;
};
// Client points: on the picture, on the window beside the picture, and outside the window.
constexpr std::array<Point, 10> kPoints{{{500, 500},
                                         {300, 100},
                                         {700, 900},
                                         {260, 990},
                                         {100, 500},
                                         {900, 300},
                                         {-50, 500},
                                         {1200, 500},
                                         {500, -30},
                                         {500, 1300}}};
constexpr std::size_t kCentre = 0;

bool inside_window(Point p) { return p.x >= 0 && p.y >= 0 && p.x < kClientSide && p.y < kClientSide; }

// A picture of the phone as drawn on the window: its pixel size and its place.
struct Picture {
    int width = kPictureWidth;
    int height = kPictureHeight;
    bool landscape() const { return width > height; }
    // Fitted into the window, in its middle.
    double view_width() const { return landscape() ? kClientSide : static_cast<double>(kClientSide) * width / height; }
    double view_height() const { return landscape() ? static_cast<double>(kClientSide) * height / width : kClientSide; }
    double view_x() const { return (kClientSide - view_width()) / 2; }
    double view_y() const { return (kClientSide - view_height()) / 2; }
    // The phone's content in picture pixels (576 of 720 or 1280 with bars of 72 beside it).
    double content_left() const { return landscape() ? 0 : (width - content_width()) / 2; }
    double content_top() const { return landscape() ? (height - content_height()) / 2 : 0; }
    double content_width() const {
        return landscape() ? width : static_cast<double>(kPhoneWidth) / kPhoneHeight * height;
    }
    double content_height() const {
        return landscape() ? static_cast<double>(kPhoneWidth) / kPhoneHeight * width : height;
    }
};

std::intptr_t point_lparam(Point p) {
    return static_cast<std::intptr_t>((static_cast<std::uint32_t>(p.y & 0xFFFF) << 16) |
                                      static_cast<std::uint32_t>(p.x & 0xFFFF));
}

std::intptr_t key_lparam(const Key& k, bool repeat, bool up) {
    std::uint32_t v = 1u | (static_cast<std::uint32_t>(k.scan & 0xFF) << 16);
    if (repeat || up) v |= 1u << 30;
    if (up) v |= 1u << 31;
    return static_cast<std::intptr_t>(static_cast<std::int32_t>(v));
}

// ---- The slot table the sequence plays on -------------------------------------------------

constexpr PcPoint kMacroPoint{212345, 187654};
constexpr PcPoint kMouseMacroPoint{612345, 187654};

PcKeyBinding binding(const char* name, PcTriggerKind kind, int code, PcBindingAction action, int x, int y) {
    PcKeyBinding b;
    b.name = name;
    b.triggerKind = kind;
    b.primaryCode = code;
    if (kind == PcTriggerKind::Keyboard) b.keys = {code};
    b.action = action;
    b.x = x;
    b.y = y;
    b.consumeInput = true;
    b.holdEffect = 2;  // stays put
    return b;
}

PcMappingProfile slot_table() {
    PcMappingProfile p;
    using K = PcTriggerKind;
    using A = PcBindingAction;
    const auto mouse = [](PcMouseCode c) { return static_cast<int>(c); };
    p.bindings = {
        binding("hold_e", K::Keyboard, kKeys[10].vk, A::Hold, 300000, 700000),
        binding("back_h", K::Keyboard, kKeys[11].vk, A::DeviceKey, 0, 0),
        binding("fire", K::Mouse, mouse(PcMouseCode::Left), A::Hold, 850000, 900000),
        binding("aim", K::Mouse, mouse(PcMouseCode::Right), A::Hold, 850000, 700000),
        binding("jump", K::Mouse, mouse(PcMouseCode::Middle), A::Hold, 850000, 500000),
        binding("crouch", K::Mouse, mouse(PcMouseCode::X1), A::Hold, 850000, 300000),
        binding("home_x2", K::Mouse, mouse(PcMouseCode::X2), A::DeviceKey, 0, 0),
    };
    p.bindings[1].deviceKey = 158;  // KEY_BACK
    p.bindings[6].deviceKey = 102;  // KEY_HOME

    PcViewLock lock;
    lock.name = "look";
    lock.keys = {kKeys[kFKey].vk};
    lock.slotMode = PcLockSlotMode::Single;
    p.locks = {lock};

    PcCompass stick;
    stick.name = "move";
    stick.groups[PcCompass::Up].keys = {kKeys[6].vk};
    stick.groups[PcCompass::Left].keys = {kKeys[7].vk};
    stick.groups[PcCompass::Down].keys = {kKeys[8].vk};
    stick.groups[PcCompass::Right].keys = {kKeys[9].vk};
    p.compasses = {stick};

    PcMenu items;
    items.name = "items";
    items.category = PcMenuCategory::Items;
    items.keys = {kKeys[kQKey].vk};
    items.slot = 10;
    items.tapPoint = {100000, 100000};
    items.secondPoint = {400000, 400000};
    items.thirdPoint = {900000, 100000};
    PcMenu pack = items;
    pack.name = "pack";
    pack.category = PcMenuCategory::Backpack;
    pack.keys = {kKeys[kBKey].vk};
    pack.slot = 11;
    pack.tapPoint = {150000, 850000};
    pack.secondPoint = {450000, 450000};
    pack.thirdPoint = {950000, 850000};
    p.menus = {items, pack};
    return p;
}

PcMacro one_shot_macro(const char* name, PcKeyList keys, PcMouseCode mouse, int slot, PcPoint at, int ms) {
    PcMacro m;
    m.name = name;
    m.keys = std::move(keys);
    m.mouseCode = mouse;
    m.slot = slot;
    m.triggerMode = 0;
    PcMacroStep s;
    s.id = 1;
    s.order = 1;
    s.kind = PcMacroStepKind::Tap;
    s.slot = slot;
    s.x1 = s.x2 = at.x;
    s.y1 = s.y2 = at.y;
    s.duration = ms;
    m.steps = {s};
    return m;
}

std::vector<PcMacro> macros() {
    return {one_shot_macro("combo", {kKeys[kRKey].vk}, PcMouseCode::None, 12, kMacroPoint, 300),
            one_shot_macro("smash", {static_cast<int>(vk::kLControl)}, PcMouseCode::Middle, 13, kMouseMacroPoint, 40)};
}

// ---- The phone at the other end of the link -------------------------------------------------

// The daemon's connection over adb's forward, in memory: every packet written is applied to the
// phone as the daemon applies it (a move presses a slot that is up; the release of the PC touches
// lifts every PC finger and key; a connection that ends does the same). A drop ends the daemon's
// side: sends fail from then on, and the link's watch sees it unless the drop is silent.
class PhoneLink final : public InputDaemonTransport {
public:
    bool startup() override { return true; }
    SocketHandle create() override {
        std::lock_guard<std::mutex> lock(mutex_);
        const SocketHandle s = static_cast<SocketHandle>(100 + next_++);
        open_.insert(s);
        return s;
    }
    bool set_no_delay(SocketHandle) override { return true; }
    bool connect_loopback(SocketHandle, std::uint16_t) override { return true; }
    bool confirm_open(SocketHandle) override { return true; }
    bool send_all(SocketHandle s, const std::uint8_t* data, std::size_t size) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (open_.count(s) == 0 || dead_.count(s) != 0 || size != kInputDaemonPacketSize) return false;
        apply(decode_input_daemon_packet(data));
        return true;
    }
    bool wait_closed(SocketHandle s, const std::atomic<bool>& stop) override {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return stop.load() || shut_.count(s) != 0 || seen_.count(s) != 0; });
        return !stop.load();
    }
    void shutdown(SocketHandle s) override {
        std::lock_guard<std::mutex> lock(mutex_);
        shut_.insert(s);
        changed_.notify_all();
    }
    void close(SocketHandle s) override {
        std::lock_guard<std::mutex> lock(mutex_);
        open_.erase(s);
    }

    // The daemon's end of every open connection closes.
    void drop(bool silent) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (SocketHandle s : open_) {
            dead_.insert(s);
            if (!silent) seen_.insert(s);
        }
        end_client();
        changed_.notify_all();
    }
    // The watch sees the drops it has not seen yet.
    void reveal() {
        std::lock_guard<std::mutex> lock(mutex_);
        for (SocketHandle s : dead_) seen_.insert(s);
        changed_.notify_all();
    }
    bool silent_drop_pending() {
        std::lock_guard<std::mutex> lock(mutex_);
        for (SocketHandle s : dead_)
            if (open_.count(s) != 0 && seen_.count(s) == 0) return true;
        return false;
    }

    std::set<int> fingers() {
        std::lock_guard<std::mutex> lock(mutex_);
        return fingers_;
    }
    std::set<int> keys() {
        std::lock_guard<std::mutex> lock(mutex_);
        return keys_;
    }
    std::vector<std::string> log() {
        std::lock_guard<std::mutex> lock(mutex_);
        return log_;
    }
    // Where the last touch went down, in millionths of the content.
    PcPoint last_down() {
        std::lock_guard<std::mutex> lock(mutex_);
        return lastDown_;
    }
    // The point the next move of `slot` asks for, in millionths of the content in the frame the
    // finger went down in (none: not checked).
    void ask_move(int slot, std::optional<PcPoint> at) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (slot >= 0 && slot < kPcTouchSlotCount) asked_[static_cast<std::size_t>(slot)] = at;
    }
    // The first held finger seen moving otherwise than its own move asked (empty: none).
    std::string jump() {
        std::lock_guard<std::mutex> lock(mutex_);
        return jump_;
    }

private:
    // What the daemon does with a packet, with its own dispatch, and whether a held finger moved on
    // the touchscreen as its move asked in the frame (display and rotation) it went down in.
    void dispatch(const InputDaemonPacket& p) {
        const auto command = static_cast<InputDaemonCommand>(p.command);
        const int slot = p.params[0];
        const bool touch = command == InputDaemonCommand::TouchDown || command == InputDaemonCommand::TouchMove;
        const bool wasDown = touch && touchscreen_.holds(slot);
        touchscreen_.apply(p);
        if (!touch || !touchscreen_.holds(slot)) return;
        const auto s = static_cast<std::size_t>(slot);
        const std::optional<PcPoint> asked = asked_[s];
        asked_[s].reset();
        if (command == InputDaemonCommand::TouchDown || !wasDown) {
            downFrame_[s] = Frame{touchscreen_.display(), touchscreen_.rotation()};
            return;
        }
        if (!asked || !downFrame_[s]) return;
        std::int32_t wantX = 0;
        std::int32_t wantY = 0;
        norm_to_raw_pair(asked->x, asked->y, downFrame_[s]->display, downFrame_[s]->rotation, touchscreen_.range(),
                         wantX, wantY);
        const TouchSlot& got = touchscreen_.slot(slot);
        if (jump_.empty() && (std::abs(got.x - wantX) > kRawSlack || std::abs(got.y - wantY) > kRawSlack))
            jump_ = "the held finger on slot " + std::to_string(slot) + " moved to " + std::to_string(got.x) + "," +
                    std::to_string(got.y) + " of the touchscreen where its own move asks " + std::to_string(wantX) +
                    "," + std::to_string(wantY) + " (rotation " + std::to_string(downFrame_[s]->rotation) +
                    " at its press, " + std::to_string(touchscreen_.rotation()) + " now)";
    }
    void end_client() {
        fingers_.clear();
        keys_.clear();
        log_.push_back("(connection ended)");
        touchscreen_.end_client();
    }
    void apply(const InputDaemonPacket& p) {
        dispatch(p);
        const auto command = static_cast<InputDaemonCommand>(p.command);
        const int a = p.params[0];
        switch (command) {
            case InputDaemonCommand::TouchDown:
                fingers_.insert(a);
                lastDown_ = {p.params[1], p.params[2]};
                log_.push_back("down " + std::to_string(a) + " " + std::to_string(p.params[1]) + "," +
                               std::to_string(p.params[2]));
                break;
            case InputDaemonCommand::TouchMove: fingers_.insert(a); break;
            case InputDaemonCommand::TouchUp:
                fingers_.erase(a);
                log_.push_back("up " + std::to_string(a));
                break;
            case InputDaemonCommand::Key:
                if (p.params[1] != 0) keys_.insert(a);
                else keys_.erase(a);
                log_.push_back(std::string("key ") + std::to_string(a) + (p.params[1] != 0 ? " down" : " up"));
                break;
            case InputDaemonCommand::ReleasePcTouches:
                fingers_.clear();
                keys_.clear();
                log_.push_back("release");
                break;
            case InputDaemonCommand::Config:
                log_.push_back("config " + std::to_string(a) + " " + std::to_string(p.params[1]) + "x" +
                               std::to_string(p.params[2]));
                break;
            default: break;
        }
    }

    // The daemon's own state, which outlives the connections, and the display and rotation each
    // finger went down in.
    struct Frame {
        DisplayConfig display;
        std::int32_t rotation;
    };
    DispatchTouchscreen touchscreen_{kPhoneWidth, kPhoneHeight};
    std::array<std::optional<Frame>, kPcTouchSlotCount> downFrame_{};
    std::array<std::optional<PcPoint>, kPcTouchSlotCount> asked_{};
    std::string jump_;

    std::mutex mutex_;
    std::condition_variable changed_;
    int next_ = 0;
    std::set<SocketHandle> open_, dead_, seen_, shut_;
    std::set<int> fingers_, keys_;
    std::vector<std::string> log_;
    PcPoint lastDown_{-1, -1};
};

// ---- The main window's part --------------------------------------------------------------

class Desk;

// The mirror window as the direct touch input sees it, with the system's capture rules: a
// capture released, or taken by another window, sends WM_CAPTURECHANGED to the window.
class MirrorWindow final : public DirectTouchWindow {
public:
    explicit MirrorWindow(Desk& desk) : desk_(desk) {}
    bool is_window(void* w) override;
    bool client_size(void* w, std::int32_t& width, std::int32_t& height) override {
        if (!is_window(w)) return false;
        width = height = kClientSide;
        return true;
    }
    void set_focus(void* w) override;
    void set_capture(void* w) override;
    void release_capture(void* w) override;
    // Nothing given by the environment: the phone's size comes through adb.
    bool read_environment(const char*, std::string&) override { return false; }

private:
    Desk& desk_;
};

// A link of the key chain that marks who is at work while its controller runs, so that a touch
// is put down to the macro runner or the menu controller.
enum class Source { Other, Macro, Menu, Wiring, Compass };

class SourceScope {
public:
    SourceScope(Source& current, Source now) : current_(current), before_(current) { current_ = now; }
    ~SourceScope() { current_ = before_; }

private:
    Source& current_;
    Source before_;
};

class TaggedLink final : public WindowMessageHandler {
public:
    TaggedLink(WindowMessageHandler& inner, Source& current, Source tag)
        : inner_(inner), current_(current), tag_(tag) {}
    MessageResult on_window_message(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) override {
        SourceScope scope(current_, tag_);
        return inner_.on_window_message(msg, wParam, lParam);
    }

private:
    WindowMessageHandler& inner_;
    Source& current_;
    Source tag_;
};

// As PcMainWindow plays it: the key chain with the direct touch input at its end, the wiring of
// the controllers' callbacks onto the slot table, the run loop's passes and the daemon link's
// (re)connect on the direct touch input's own thread.
class Desk;

// The wheel swipe as the main window's link reaches the direct touch input: screen points onto
// the picture, sends in millionths of the content, the wheel switch on.
class WheelLink final : public WheelSwipeHost {
public:
    explicit WheelLink(Desk& desk) : desk_(desk) {}
    bool wheel_switch_on() override { return true; }
    bool daemon_link_up() override;
    bool mouse_look_engaged() override;
    bool map_screen_point(int screenX, int screenY, int& x, int& y) override;
    int pixels_to_content_ppm(int pixels) override;
    bool send_touch_down(int slot, int x, int y) override;
    bool send_touch_move(int slot, int x, int y) override;
    bool send_touch_up(int slot) override;
    void link_failed() override;

private:
    Desk& desk_;
};

class Desk final : public MainWindowMessageHost,
                   public ControllerWiringHost,
                   public RunLoopHost,
                   public RunLoopControllers,
                   public TouchSink,
                   public InputDaemonConnectHost {
public:
    Desk() {
        runner.sizeAnswer = "Physical size: " + std::to_string(kPhoneWidth) + "x" + std::to_string(kPhoneHeight) + "\n";
        keyMapper.set_profile(profile_);
        loop.begin();
        pictureComing_ = true;  // the phone's first picture
        loop.pass();            // connects the daemon link
        pass_ms(1);             // takes the deployment's outcome over
        if (!directTouch.is_connected()) fail(trace, "the first connect failed");
        // It stands long enough that a drop is redeployed at once.
        clock.advance_ms(static_cast<double>(DaemonReconnectPolicy::kStableLinkNs) / 1e6);
        pass_ms(1);
    }
    ~Desk() override {
        // The program's stop, without the budget's own thread: the forward's removal is not
        // under test here.
        directTouch.cancel_start();
        directTouch.stop();
        routing_ = false;
    }

    // ---- The steps of a sequence ----
    void key_down(std::size_t k) {
        if (keyHeld_[k]) return;
        note(std::string("key ") + kKeys[k].name + " down" + (focused_ ? "" : " (elsewhere)"));
        keyHeld_[k] = true;
        set_key_state(k, true);
        repeatKey_ = k;
        nextRepeatNs_ = clock.ns + kRepeatDelayNs;
        if (!focused_) return;
        ++keyPresses_[k];
        route(winmsg::kKeyDown, static_cast<std::uintptr_t>(kKeys[k].vk), key_lparam(kKeys[k], false, false));
    }
    // An auto-repeat of the key pressed last, while it is held (the system repeats no other).
    void key_repeat() {
        if (repeatKey_ >= kKeys.size()) return;
        note(std::string("key ") + kKeys[repeatKey_].name + " repeat");
        if (!focused_) return;
        const Key& k = kKeys[repeatKey_];
        route(winmsg::kKeyDown, static_cast<std::uintptr_t>(k.vk), key_lparam(k, true, false));
    }
    void key_up(std::size_t k) {
        if (!keyHeld_[k]) return;
        note(std::string("key ") + kKeys[k].name + " up" + (focused_ ? "" : " (elsewhere)"));
        keyHeld_[k] = false;
        set_key_state(k, false);
        if (repeatKey_ == k) repeatKey_ = kNoKey;
        if (focused_)
            route(winmsg::kKeyUp, static_cast<std::uintptr_t>(kKeys[k].vk), key_lparam(kKeys[k], false, true));
    }
    void button_down(std::size_t b) {
        if (buttonHeld_[b]) return;
        note(std::string(kButtons[b].name) + " down " + where());
        buttonHeld_[b] = true;
        keyState.down[static_cast<std::size_t>(kButtons[b].vk)] = true;
        if (!captured_ && !inside_window(kPoints[cursor_])) return;  // another window's press
        if (!focused_) gain_focus();                                 // a click activates the window
        ++buttonPresses_[b];
        const bool dragging = directTouch.mouse_touch_down();
        route(kButtons[b].down, button_wparam(b), point_lparam(kPoints[cursor_]));
        if (!dragging && directTouch.mouse_touch_down()) drag_ = FingerPress{directTouch.phone_size_known(), drawn_};
    }
    void button_up(std::size_t b) {
        if (!buttonHeld_[b]) return;
        note(std::string(kButtons[b].name) + " up " + where());
        buttonHeld_[b] = false;
        keyState.down[static_cast<std::size_t>(kButtons[b].vk)] = false;
        if (!captured_ && !inside_window(kPoints[cursor_])) return;  // goes to the window under the cursor
        ask_drag_move();
        route(kButtons[b].up, button_wparam(b), point_lparam(kPoints[cursor_]));
        link.ask_move(kDirectTouchSlot, std::nullopt);
    }
    void move_to(std::size_t p) {
        // A clipped cursor stays where the view lock pinned it, inside the window.
        cursor_ = cursor.clipped ? kCentre : p;
        note("move " + where());
        if (captured_ || inside_window(kPoints[cursor_])) {
            ask_drag_move();
            route(winmsg::kMouseMove, held_mk(), point_lparam(kPoints[cursor_]));
            link.ask_move(kDirectTouchSlot, std::nullopt);
        }
    }
    // F8 on the window: the other landscape rotation.
    void press_f8() {
        note("F8");
        if (!focused_) return;
        route(winmsg::kKeyDown, static_cast<std::uintptr_t>(kF8.vk), key_lparam(kF8, false, false));
        route(winmsg::kKeyUp, static_cast<std::uintptr_t>(kF8.vk), key_lparam(kF8, false, true));
    }
    // The phone turns between portrait and landscape and sends its turned picture.
    void turn_phone() {
        std::swap(picture_.width, picture_.height);
        note(std::string("the phone turns to ") + (picture_.landscape() ? "landscape" : "portrait"));
        pictureComing_ = true;
    }
    // A held finger seen moving otherwise than its own move asks.
    void check_no_jump() {
        if (const std::string jump = link.jump(); !jump.empty()) fail(trace, jump + phone_tail());
    }
    // A wheel notch goes to the window with the focus; lParam is the cursor on the screen.
    void wheel(bool forward) {
        note(std::string("wheel ") + (forward ? "forward " : "back ") + where());
        if (!focused_) return;
        const Point p = kPoints[cursor_];
        const Point screen{p.x + window.originX, p.y + window.originY};
        const std::uintptr_t delta = static_cast<std::uint16_t>(forward ? kWheelDelta : -kWheelDelta);
        route(winmsg::kMouseWheel, held_mk() | (delta << 16), point_lparam(screen));
    }
    void raw_motion(int dx, int dy) {
        note("raw motion " + std::to_string(dx) + "," + std::to_string(dy));
        if (focused_) route(winmsg::kInput, 0, window.motion(dx, dy));
    }
    void lose_focus() {
        if (!focused_) return;
        note("focus lost");
        focused_ = false;
        route(winmsg::kKillFocus, 0, 0);
        if (captured_) fail(trace, "the window keeps the mouse captured after a focus loss");
        if (directTouch.mouse_touch_down()) fail(trace, "the direct touch keeps its drag after a focus loss");
    }
    void gain_focus() {
        if (focused_) return;
        note("focus gained");
        focused_ = true;
        route(winmsg::kSetFocus, 0, 0);
    }
    void lose_capture() {
        if (!captured_) return;
        note("capture taken by another window");
        captured_ = false;
        route(winmsg::kCaptureChanged, 0, kOtherWindow);
    }
    void cancel_mode() {
        note("mode cancelled");
        route(winmsg::kCancelMode, 0, 0);
    }
    void drop_link(bool silent, int deployMs) {
        note(std::string(silent ? "link dropped unseen" : "link dropped") + ", redeployment " +
             std::to_string(deployMs) + " ms");
        deployMs_ = deployMs;
        if (!directTouch.is_connected()) return;
        link.drop(silent);
        if (!silent) wait_for([this] { return !directTouch.client().is_connected(); }, "the watch to see the drop");
    }
    void run_ms(int ms) {
        note("clock " + std::to_string(ms) + " ms");
        pass_ms(ms);
    }
    void send_picture() {
        note("picture sent");
        pictureComing_ = true;
    }
    // The phone's next size asks fail; each later one answers after answerMs.
    void size_asks(int failing, int answerMs) {
        note("next " + std::to_string(failing) + " size asks fail, answers take " + std::to_string(answerMs) + " ms");
        runner.fail_size_asks(failing);
        sizeAnswerMs_ = answerMs;
    }
    void run_ms_coarse(int ms) {
        if (ms <= 0) return;
        note("clock " + std::to_string(ms) + " ms in 20 ms passes, all held");
        pass_coarse(ms / 20, 20);
    }
    void run_long(int tenths) {
        note("clock " + std::to_string(tenths * 100) + " ms in 20 ms passes");
        pass_coarse(tenths * 5, 20);
    }

    // Every key and button goes up, delivered as the system delivers it; an open menu and a
    // locked view are closed by the user; the link is left standing and the clock runs on.
    void let_go_and_settle() {
        note("-- everything let go");
        for (std::size_t k = 0; k < kKeys.size(); ++k) key_up(k);
        for (std::size_t b = 0; b < kButtons.size(); ++b) button_up(b);
        pass_ms(5);
        for (int round = 0; round < 3 && (menu.is_open() || viewLock.locked()); ++round) {
            gain_focus();
            if (menu.is_open()) {
                move_to(kCentre);
                button_down(kRightButton);
                button_up(kRightButton);
                pass_ms(5);
            }
            if (viewLock.locked()) {
                key_down(kFKey);
                key_up(kFKey);
                pass_ms(5);
            }
        }
        note("-- link left standing");
        // A deployment under way closes the dropped connection itself (and is the only other
        // thread that touches the connections).
        if (!directTouch.start_in_progress() && link.silent_drop_pending()) {
            link.reveal();
            wait_for([this] { return !directTouch.client().is_connected(); }, "the watch to see the drop");
        }
        // The longest back-off is 30 s.
        for (int i = 0; i < 1000 && !(directTouch.is_connected() && !directTouch.start_in_progress()); ++i) {
            clock.advance_ms(50);
            loop.pass();
        }
        if (!directTouch.is_connected()) fail(trace, "the link did not come back");
        // The phone answers its size asks now; the longest wait between them is 16 s.
        runner.fail_size_asks(0);
        for (int i = 0; i < 1000 && !directTouch.phone_size_known(); ++i) {
            clock.advance_ms(50);
            loop.pass();
        }
        if (!directTouch.phone_size_known()) fail(trace, "the phone's size was never learned");
        if (daemonStatus_ == kPhoneSizeUnknownStatus) fail(trace, "the status line still says the size is unknown");
        // Longer than the longest macro step; the passes are finer at first, as the loop's are
        // after input.
        pass_ms(50);
        pass_coarse(100, 10);
    }

    void check_end_state() {
        const std::set<int> fingers = link.fingers();
        const std::set<int> keys = link.keys();
        if (!fingers.empty())
            fail(trace, "finger left down on the phone: slot " + std::to_string(*fingers.begin()) + phone_tail());
        if (!keys.empty())
            fail(trace, "key left down on the phone: code " + std::to_string(*keys.begin()) + phone_tail());
        for (int s = 0; s < kPcTouchSlotCount; ++s)
            if (slots.busy(s)) fail(trace, "slot " + std::to_string(s) + " left busy in the table");
        if (captured_) fail(trace, "the mouse capture kept with every button up");
        const int macroTriggers = keyPresses_[kRKey] + keyPresses_[kCtrlKey] + buttonPresses_[kMiddleButton];
        if (macroDowns_ > macroTriggers)
            fail(trace, "macros pressed " + std::to_string(macroDowns_) + " times for " +
                            std::to_string(macroTriggers) + " presses of their triggers");
        const int triggers[2] = {keyPresses_[kQKey], keyPresses_[kBKey]};
        for (std::size_t m = 0; m < 2; ++m) {
            const std::string name = profile_.menus[m].name;
            if (menuOpenTaps_[m] > triggers[m])
                fail(trace, "menu " + name + " tapped open " + std::to_string(menuOpenTaps_[m]) + " times for " +
                                std::to_string(triggers[m]) + " presses of its key");
            if (menuHideTaps_[m] > triggers[m])
                fail(trace, "menu " + name + " tapped its hide point " + std::to_string(menuHideTaps_[m]) +
                                " times for " + std::to_string(triggers[m]) + " presses of its key");
        }
    }

    // ---- For the mirror window ----
    bool captured() const { return captured_; }
    void take_capture() { captured_ = true; }
    void release_capture() {
        if (!captured_) return;
        captured_ = false;
        route(winmsg::kCaptureChanged, 0, 0);
    }
    void program_focus() {
        if (focused_) return;
        focused_ = true;
        route(winmsg::kSetFocus, 0, 0);
    }

    std::vector<std::string> trace;
    looktest::FakeClock clock;
    looktest::FakeWindow window;
    looktest::FakeCursor cursor;
    looktest::FakeKeys keyState;
    PcWindowHandle handle = window.handle;

private:
    static constexpr std::intptr_t kOtherWindow = 0x5678;
    // The system's default keyboard delay and repeat rate.
    static constexpr std::int64_t kRepeatDelayNs = 500'000'000;
    static constexpr std::int64_t kRepeatIntervalNs = 33'000'000;
    static constexpr std::size_t kNoKey = kKeys.size();

    template <class Done>
    void wait_for(Done done, const char* what) {
        const auto until = std::chrono::steady_clock::now() + kThreadWait;
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) fail(trace, std::string("timed out waiting for ") + what);
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
    }
    void note(std::string line) { trace.push_back(std::move(line)); }
    std::string where() const {
        const Point p = kPoints[cursor_];
        return "at " + std::to_string(p.x) + "," + std::to_string(p.y) + (inside_window(p) ? "" : " (outside)") +
               (captured_ ? " captured" : "");
    }
    std::string phone_tail() {
        const std::vector<std::string> log = link.log();
        std::string out = "; last packets:";
        for (std::size_t i = log.size() > 12 ? log.size() - 12 : 0; i < log.size(); ++i) out += " [" + log[i] + "]";
        return out;
    }
    void pass_coarse(int passes, int ms) {
        for (int i = 0; i < passes; ++i) {
            clock.advance_ms(ms);
            auto_repeat();
            loop.pass();
        }
    }
    void pass_ms(int ms) { pass_coarse(ms, 1); }
    // The keyboard's own repeats of the key pressed last, while the clock runs.
    void auto_repeat() {
        if (repeatKey_ >= kKeys.size() || clock.ns < nextRepeatNs_) return;
        nextRepeatNs_ = clock.ns + kRepeatIntervalNs;
        key_repeat();
    }
    std::intptr_t route(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) {
        if (!routing_) return 0;
        return router.route(msg, wParam, lParam);
    }
    std::uintptr_t held_mk() const {
        std::uintptr_t mk = 0;
        for (std::size_t b = 0; b < kButtons.size(); ++b)
            if (buttonHeld_[b]) mk |= kButtons[b].mk;
        return mk;
    }
    std::uintptr_t button_wparam(std::size_t b) const { return held_mk() | (kButtons[b].xButton << 16); }
    void set_key_state(std::size_t k, bool down) {
        keyState.down[static_cast<std::size_t>(kKeys[k].vk)] = down;
        if (k == kShiftKey) keyState.down[vk::kLShift] = down;
        if (k == kCtrlKey) keyState.down[vk::kLControl] = down;
    }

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
        s.hasFocus = [this] { return focused_; };
        return s;
    }
    MappingControllers controllers_() {
        return {keyMapper, compass, menu, macroRunner, viewLock, rawInput, menuViewLock};
    }
    void wire() {
        // Handing the macros over evaluates their triggers once, which may start one.
        SourceScope scope(source_, Source::Wiring);
        wire_mapping_controllers(controllers_(), *this, macros_, handle, [this] { return clock.ns; });
    }
    // A press at a macro's point made by the macro runner (its tick, its link of the chain, or the
    // evaluation of the triggers when the macros are handed over).
    bool macro_press(int x, int y) const {
        if (source_ != Source::Macro && source_ != Source::Wiring) return false;
        return (x == kMacroPoint.x && y == kMacroPoint.y) || (x == kMouseMacroPoint.x && y == kMouseMacroPoint.y);
    }
    void count_menu_tap(int x, int y) {
        for (std::size_t m = 0; m < 2; ++m) {
            const PcMenu& menuDef = profile_.menus[m];
            if (x == menuDef.tapPoint.x && y == menuDef.tapPoint.y) ++menuOpenTaps_[m];
            if (x == menuDef.thirdPoint.x && y == menuDef.thirdPoint.y) ++menuHideTaps_[m];
        }
    }

    // MainWindowMessageHost
    Chain chain() override {
        Chain c = links.chain(&directTouchLink_);
        c.menu = &menuLink_;
        c.macros = &macroLink_;
        return c;
    }
    MainWindowHotkeys hotkeys() override { return {}; }
    std::intptr_t default_proc(unsigned msg, std::uintptr_t, std::intptr_t) override {
        // DefWindowProc lets go of the capture on a cancelled mode.
        if (msg == winmsg::kCancelMode) release_capture();
        return 0;
    }
    void post_quit() override {}
    void toggle_fullscreen() override {}
    void toggle_stats_panel() override {}
    void toggle_diagnostics() override {}
    void clear_touch_slots() override { slots.clear(); }
    bool menu_open() override { return menu.is_open(); }
    void menu_raw_input(std::intptr_t lParam) override {
        SourceScope scope(source_, Source::Menu);
        rawInput.count_menu_offer(menu.on_raw_input(handle, lParam));
    }
    bool view_lock_locked() override { return viewLock.locked(); }
    void count_menu_raw_input() override { rawInput.count_menu_raw_input(); }
    void note_raw_input() override { rawInput.note_raw_input(); }
    bool view_lock_raw_input(std::intptr_t lParam) override { return viewLock.on_raw_input(handle, lParam); }
    bool wheel_swipe_on_wheel(std::uintptr_t wParam, std::intptr_t lParam) override {
        return wheelSwipe.on_wheel(wParam, lParam);
    }
    // The one capture of the window, the router's and the drag's.
    void take_mouse_capture() override { take_capture(); }
    void drop_mouse_capture() override { release_capture(); }
    bool holds_mouse_capture() override { return captured_; }
    bool is_this_window(std::intptr_t h) override { return reinterpret_cast<PcWindowHandle>(h) == handle; }

    // ControllerWiringHost
    bool touch_down(int slot, int x, int y) override { return slots.touch_down(slot, x, y); }
    bool touch_move(int slot, int x, int y) override { return slots.touch_move(slot, x, y); }
    bool touch_up(int slot) override { return slots.touch_up(slot); }
    bool tap_free_slot(int x, int y, int avoidSlot) override {
        const bool ok = slots.tap_free_slot(x, y, avoidSlot);
        if (ok && source_ == Source::Menu) count_menu_tap(x, y);
        return ok;
    }
    bool slot_busy(int slot) override { return slots.busy(slot); }
    bool warp_cursor(int, int) override {
        cursor_ = kCentre;  // the cursor is put onto the picture
        return true;
    }
    bool send_phone_key(int code, bool down) override {
        const bool ok = directTouch.send_key(code, down);
        if (!ok) policy.mark_disconnected(clock.ns);
        return ok;
    }
    bool send_phone_wheel(int amount) override {
        const bool ok = directTouch.send_wheel(amount);
        if (!ok) policy.mark_disconnected(clock.ns);
        return ok;
    }
    void show_mapping_status(const std::u16string&) override {}
    void mark_dirty() override {}

    // TouchSink: the controllers speak in millionths of the view, the daemon in millionths of the
    // phone's content.
    bool send_touch_down(int slot, int x, int y) override {
        int cx = x, cy = y;
        directTouch.map_finger_point(slot, true, x, y, cx, cy);
        const bool ok = directTouch.send_touch_down(slot, cx, cy);
        if (ok && macro_press(x, y)) ++macroDowns_;
        if (ok) {
            check_tap_point(x, y);
            hold_geometry(slot);
            check_compass_scale(slot);
        }
        return ok;
    }
    // The point (x, y) of the picture on the phone's content, or on the picture as a whole.
    static PcPoint mapped_point(int x, int y, bool onContent, const Picture& picture) {
        x = std::clamp(x, 0, 1000000);
        y = std::clamp(y, 0, 1000000);
        PcPoint at{x, y};
        if (onContent) {
            const double fx =
                std::clamp((x / 1e6 * picture.width - picture.content_left()) / picture.content_width(), 0.0, 1.0);
            const double fy =
                std::clamp((y / 1e6 * picture.height - picture.content_top()) / picture.content_height(), 0.0, 1.0);
            at = {static_cast<int>(std::lround(fx * 1e6)), static_cast<int>(std::lround(fy * 1e6))};
        }
        return at;
    }
    // Where the drag's move to the cursor asks its finger to go, in the picture its press was on;
    // none off that picture's content (the drag stays where it was).
    void ask_drag_move() {
        if (!directTouch.mouse_touch_down() || !drag_) return;
        const Picture& picture = drag_->picture;
        const Point c = kPoints[cursor_];
        const double lx = c.x - picture.view_x();
        const double ly = c.y - picture.view_y();
        if (lx < 0 || ly < 0 || lx >= picture.view_width() || ly >= picture.view_height()) return;
        const double px = lx * picture.width / picture.view_width();
        const double py = ly * picture.height / picture.view_height();
        const double left = drag_->onContent ? picture.content_left() : 0;
        const double top = drag_->onContent ? picture.content_top() : 0;
        const double width = drag_->onContent ? picture.content_width() : picture.width;
        const double height = drag_->onContent ? picture.content_height() : picture.height;
        if (px < left || py < top || px >= left + width || py >= top + height) return;
        link.ask_move(kDirectTouchSlot, PcPoint{static_cast<int>(std::lround((px - left) / width * 1e6)),
                                                static_cast<int>(std::lround((py - top) / height * 1e6))});
    }
    static bool near(PcPoint a, PcPoint b) { return std::abs(a.x - b.x) <= 1 && std::abs(a.y - b.y) <= 1; }
    bool size_said_unknown() const { return daemonStatus_ == kPhoneSizeUnknownStatus; }
    // The phone got the picture point (x, y) where the picture shows it on the phone's content,
    // or, while the status line says the phone's size is not known, on the picture as a whole.
    void check_tap_point(int x, int y) {
        const PcPoint got = link.last_down();
        const PcPoint want = mapped_point(x, y, !size_said_unknown(), drawn_);
        if (!near(got, want))
            fail(trace, "a tap at " + std::to_string(x) + "," + std::to_string(y) + " of the picture landed at " +
                            std::to_string(got.x) + "," + std::to_string(got.y) + " instead of " +
                            std::to_string(want.x) + "," + std::to_string(want.y) + phone_tail());
    }
    // A finger down (or pressed by a move) keeps the geometry it went down in until it is lifted.
    // The program's own knowledge at the press, not the status line: a controller wired again as a
    // link comes up presses before the line is written.
    void hold_geometry(int slot) {
        if (slot >= 0 && slot < kPcTouchSlotCount)
            fingerOnContent_[static_cast<std::size_t>(slot)] = FingerPress{directTouch.phone_size_known(), drawn_};
    }
    bool send_touch_move(int slot, int x, int y) override {
        int cx = x, cy = y;
        directTouch.map_finger_point(slot, false, x, y, cx, cy);
        // A move of a finger the daemon has up (lifted by a release) presses it anew.
        const bool wasDown = link.fingers().count(slot) > 0;
        std::optional<FingerPress> press;
        if (slot >= 0 && slot < kPcTouchSlotCount) press = fingerOnContent_[static_cast<std::size_t>(slot)];
        // On the touchscreen it goes where its own geometry puts the point, in the daemon's frame
        // of its press.
        if (press && wasDown) link.ask_move(slot, mapped_point(x, y, press->onContent, press->picture));
        const bool ok = directTouch.send_touch_move(slot, cx, cy);
        link.ask_move(slot, std::nullopt);
        if (ok && slot >= 0 && slot < kPcTouchSlotCount) {
            if (!press || !wasDown) {
                hold_geometry(slot);
            } else if (const PcPoint want = mapped_point(x, y, press->onContent, press->picture);
                       !near({cx, cy}, want)) {
                fail(trace, "a held finger on slot " + std::to_string(slot) + " moved to " + std::to_string(cx) + "," +
                                std::to_string(cy) + " instead of " + std::to_string(want.x) + "," +
                                std::to_string(want.y) + ": the geometry changed under it" + phone_tail());
            }
            check_compass_scale(slot);
        }
        return ok;
    }
    // The joystick counts its radius in the content's pixels of the geometry its finger is mapped
    // in: a scale handed on from another one moves a held finger when the phone's size comes (and
    // the next picture is drawn), or keeps a finger pressed after it on the old scale (a still
    // screen draws none).
    void check_compass_scale(int slot) {
        if (source_ != Source::Compass || slot < 0 || slot >= kPcTouchSlotCount) return;
        const std::optional<FingerPress> press = fingerOnContent_[static_cast<std::size_t>(slot)];
        if (!press) return;
        const Picture& picture = press->picture;
        const int wantWidth = press->onContent ? static_cast<int>(std::lround(picture.content_width())) : picture.width;
        const int wantHeight = press->onContent ? static_cast<int>(std::lround(picture.content_height()))
                                                : picture.height;
        if (compass.screen_width() != wantWidth || compass.screen_height() != wantHeight)
            fail(trace, "the joystick on slot " + std::to_string(slot) + " counts its radius in " +
                            std::to_string(compass.screen_width()) + "x" + std::to_string(compass.screen_height()) +
                            " pixels of content instead of " + std::to_string(wantWidth) + "x" +
                            std::to_string(wantHeight) + phone_tail());
    }
    bool send_touch_up(int slot) override {
        if (slot >= 0 && slot < kPcTouchSlotCount) fingerOnContent_[static_cast<std::size_t>(slot)].reset();
        return directTouch.send_touch_up(slot);
    }
    void link_failed() override { policy.mark_disconnected(clock.ns); }

    // RunLoopHost
    std::int64_t steady_now_ns() override { return clock.ns; }
    void begin_loop() override {}
    void end_loop() override {}
    bool drain_messages() override { return false; }
    RunLoopControllers& controllers() override { return *this; }
    // The presenter's calls for a picture that came: its size at the intake, where it is drawn at
    // the render (the window's full height, in the middle).
    bool intake_frames() override {
        if (!pictureComing_) return false;
        pictureComing_ = false;
        directTouch.on_frame_size(picture_.width, picture_.height);
        return true;
    }
    bool window_valid() override { return true; }
    bool daemon_link_up() override { return directTouch.is_connected(); }
    bool control_channel_open() override { return true; }
    void connect_input_daemon() override {
        deployEndNs_ = clock.ns + static_cast<std::int64_t>(deployMs_) * 1'000'000;
        connector.connect();
    }
    void finish_input_daemon_connect() override {
        // A deployment and a size ask take the time the sequence gave them on the clock.
        if (directTouch.start_in_progress()) {
            if (clock.ns < deployEndNs_) return;
            wait_for(
                [this] {
                    connector.finish();
                    return !directTouch.start_in_progress();
                },
                "the deployment");
            return;
        }
        if (directTouch.phone_size_query_running()) {
            if (clock.ns < sizeAnswerNs_) return;
            wait_for(
                [this] {
                    connector.finish();
                    return !directTouch.phone_size_query_running();
                },
                "the size ask");
            return;
        }
        connector.finish();
        if (directTouch.phone_size_query_running())
            sizeAnswerNs_ = clock.ns + static_cast<std::int64_t>(sizeAnswerMs_) * 1'000'000;
    }
    bool redraw_pending() override { return false; }
    void clear_redraw_pending() override {}
    // Where the picture is drawn goes to the direct touch input and the compass, as the main
    // window hands it on.
    void render_frame(bool newPicture) override {
        if (!newPicture) return;
        drawn_ = picture_;
        hand_view_transform(ViewTransform{true, static_cast<float>(drawn_.view_x()),
                                          static_cast<float>(drawn_.view_y()), static_cast<float>(drawn_.view_width()),
                                          static_cast<float>(drawn_.view_height()), drawn_.width, drawn_.height},
                            directTouch, compass);
    }
    void store_presented_fps(double) override {}
    void wait_for_input_or_frame(int) override {}

    void wheel_swipe_tick() override { wheelSwipe.tick(); }

    // InputDaemonConnectHost
    std::int64_t connect_clock_ns() override { return clock.ns; }
    void* input_window() override { return handle; }
    InputDaemonConfig input_daemon_config() override {
        InputDaemonConfig config;
        config.serial = "R58M123";
        config.pushDaemon = false;  // the deployment's adb steps are not under test here
        config.startDaemon = false;
        config.touchSlot = kDirectTouchSlot;
        config.portraitRotation = 0;
        config.landscapeRotation = 1;
        return config;
    }
    void wire_controllers() override { wire(); }
    void daemon_attempt_ended(bool, const std::u16string& status) override { daemonStatus_ = status; }
    void daemon_status_changed(const std::u16string& status) override { daemonStatus_ = status; }

    // RunLoopControllers
    void flush_menu_motion() override { menu.flush_mouse_delta(false); }
    void flush_view_lock_motion() override { viewLock.flush_mouse_delta(false); }
    void flush_raw_input() override { rawInput.flush_raw_input(); }
    void menu_tick() override {
        SourceScope scope(source_, Source::Menu);
        menu.tick();
    }
    void macro_tick() override {
        SourceScope scope(source_, Source::Macro);
        macroRunner.tick();
    }
    void key_mapper_tick() override { keyMapper.tick(); }
    void compass_tick() override {
        SourceScope scope(source_, Source::Compass);
        tick_compass(directTouch, compass);
    }
    bool menu_open() const override { return menu.is_open(); }

    const PcMappingProfile profile_ = slot_table();
    const std::vector<PcMacro> macros_ = macros();

    bool routing_ = true;
    bool focused_ = true;
    bool captured_ = false;
    std::size_t cursor_ = kCentre;
    std::array<bool, kKeys.size()> keyHeld_{};
    std::size_t repeatKey_ = kNoKey;
    std::int64_t nextRepeatNs_ = 0;
    std::array<bool, kButtons.size()> buttonHeld_{};
    std::array<int, kKeys.size()> keyPresses_{};
    std::array<int, kButtons.size()> buttonPresses_{};
    Source source_ = Source::Other;
    int macroDowns_ = 0;
    std::array<int, 2> menuOpenTaps_{}, menuHideTaps_{};
    int deployMs_ = 0;
    std::int64_t deployEndNs_ = 0;
    bool pictureComing_ = false;
    int sizeAnswerMs_ = 0;
    std::int64_t sizeAnswerNs_ = 0;
    std::u16string daemonStatus_;
    // The phone's picture as it sends it now, and the one drawn last.
    Picture picture_;
    Picture drawn_;
    // How a finger went down: on the phone's content (else on the picture as a whole) of the
    // picture drawn then.
    struct FingerPress {
        bool onContent = false;
        Picture picture;
    };
    // For each slot holding a finger of the controllers, and for the drag.
    std::array<std::optional<FingerPress>, kPcTouchSlotCount> fingerOnContent_{};
    std::optional<FingerPress> drag_;

public:
    ScriptedPhoneAdb runner;
    PhoneLink link;
    FakeDaemonHost host;
    MirrorWindow mirror{*this};
    PcDirectTouchInput directTouch{mirror, runner, link, host};
    TouchSlotTable slots{*this};

    PcKeyMapper keyMapper{[this] { return clock.ns; }, [] { return 0.0; }, window_services()};
    PcMenuController menu{[this] { return clock.ns; }, [] { return 0; }, window_services(),
                          [this](PcLParam h) { return looktest::read_raw_for_menu(window, h); }};
    PcMacroRunner macroRunner{[this] { return static_cast<std::uint64_t>(clock.ms()); }, [] { return 0.0; }};
    PcViewLockController viewLock{look_services()};
    PcCompassController compass{look_services()};
    PcRawInputStats rawInput;
    PcMenuViewLockBridge menuViewLock{viewLock, rawInput};
    MappingControllerLinks<PcWindowHandle> links{controllers_(), window.handle};

private:
    DirectTouchLink<PcWindowHandle> directTouchLink_{directTouch, handle};
    TaggedLink menuLink_{links.menu, source_, Source::Menu};
    TaggedLink macroLink_{links.macros, source_, Source::Macro};

public:
    WindowMessageRouter router{*this};
    SharedViewState shared;
    DaemonReconnectPolicy policy{clock.ns};
    RunLoop loop{shared, *this, policy};
    WheelLink wheelLink{*this};
    WheelSwipe wheelSwipe{wheelLink, slots, [this] { return clock.ns; }};
    InputDaemonConnector connector{directTouch, policy, slots, wheelSwipe, controllers_(), *this};
};

bool WheelLink::daemon_link_up() { return desk_.directTouch.is_connected(); }
bool WheelLink::mouse_look_engaged() { return desk_.viewLock.cursor_hidden(); }
bool WheelLink::map_screen_point(int screenX, int screenY, int& x, int& y) {
    return desk_.directTouch.map_client_point(desk_.handle, screenX - desk_.window.originX,
                                              screenY - desk_.window.originY, x, y);
}
int WheelLink::pixels_to_content_ppm(int pixels) { return desk_.directTouch.pixels_to_content_ppm(pixels); }
bool WheelLink::send_touch_down(int slot, int x, int y) { return desk_.directTouch.send_touch_down(slot, x, y); }
bool WheelLink::send_touch_move(int slot, int x, int y) {
    // Its points are the content's of its press.
    desk_.link.ask_move(slot, PcPoint{x, y});
    const bool ok = desk_.directTouch.send_touch_move(slot, x, y);
    desk_.link.ask_move(slot, std::nullopt);
    return ok;
}
bool WheelLink::send_touch_up(int slot) { return desk_.directTouch.send_touch_up(slot); }
void WheelLink::link_failed() { desk_.policy.mark_disconnected(desk_.clock.ns); }

bool MirrorWindow::is_window(void* w) { return w != nullptr && w == desk_.handle; }
void MirrorWindow::set_focus(void* w) {
    if (is_window(w)) desk_.program_focus();
}
void MirrorWindow::set_capture(void* w) {
    if (is_window(w)) desk_.take_capture();
}
void MirrorWindow::release_capture(void* w) {
    if (is_window(w)) desk_.release_capture();
}

class Steps {
public:
    Steps(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool more() const { return pos_ < size_; }
    std::uint8_t next() { return pos_ < size_ ? data_[pos_++] : 0; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Desk desk;
    Steps in(data, size);
    // The first byte: how long whatever is held at the end stays held (the last key repeating)
    // before it is let go, in steps of kFinalHoldStepMs.
    const int finalHoldMs = in.next() % 8 * kFinalHoldStepMs;
    // Then the steps, each a byte and its operands: 0 key down, 1 key up (a key index each), 2 an
    // auto-repeat, 3 button down, 4 button up (a button index), 5 move (a point index), 6 focus
    // lost, 7 focus gained, 8 capture taken elsewhere, 9 cancelled mode, 10 link drop (bit 0:
    // unseen by the watch; the rest: the redeployment's time in 4 ms), 11 clock 1..64 ms, 12 clock
    // 100..3200 ms, 13 raw motion (dx, dy), 14 wheel notch (bit 0: forward), 15 a picture sent, 16
    // the phone's next size asks fail (bits 0-1: how many, 0..3) and later ones answer after a time
    // (the rest: 0..1240 ms in 20 ms), 17 F8, 18 the phone turns (portrait to landscape or back) and
    // sends its picture.
    for (std::size_t n = 0; n < kMaxSteps && in.more(); ++n) {
        switch (in.next() % 19) {
            case 0: desk.key_down(in.next() % kKeys.size()); break;
            case 1: desk.key_up(in.next() % kKeys.size()); break;
            case 2: desk.key_repeat(); break;
            case 3: desk.button_down(in.next() % kButtons.size()); break;
            case 4: desk.button_up(in.next() % kButtons.size()); break;
            case 5: desk.move_to(in.next() % kPoints.size()); break;
            case 6: desk.lose_focus(); break;
            case 7: desk.gain_focus(); break;
            case 8: desk.lose_capture(); break;
            case 9: desk.cancel_mode(); break;
            case 10: {
                const std::uint8_t b = in.next();
                desk.drop_link((b & 1) != 0, (b >> 1) * 4);
                break;
            }
            case 11: desk.run_ms(in.next() % 64 + 1); break;
            case 12: desk.run_long(in.next() % 32 + 1); break;
            case 13: {
                const auto dx = static_cast<std::int8_t>(in.next());
                const auto dy = static_cast<std::int8_t>(in.next());
                desk.raw_motion(dx, dy);
                break;
            }
            case 14: desk.wheel((in.next() & 1) != 0); break;
            case 15: desk.send_picture(); break;
            case 16: {
                const std::uint8_t b = in.next();
                desk.size_asks(b & 3, (b >> 2) * 20);
                break;
            }
            case 17: desk.press_f8(); break;
            case 18: desk.turn_phone(); break;
        }
        desk.check_no_jump();
    }
    desk.run_ms_coarse(finalHoldMs);
    desk.check_no_jump();
    desk.let_go_and_settle();
    desk.check_no_jump();
    if (std::getenv(kTraceVariable) != nullptr) {
        print_lines("steps", desk.trace);
        print_lines("packets", desk.link.log());
    }
    desk.check_end_state();
    return 0;
}
