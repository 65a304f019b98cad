// Held keys and buttons across macros, the view lock, menus, focus loss and a daemon reconnect,
// through the program's own pieces: the message router, the controllers with the callbacks the
// main window wires, the touch-slot table, the run loop's passes, the daemon link's connect and
// the direct touch input at the end of the chain, on one hand-driven clock. The phone's screen
// size is learned through adb as the program learns it, and the picture is drawn only when the
// phone sends one (a still screen sends none).
// Every case ends with no finger left down on the phone and no slot busy in the table.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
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
#include "app/window_message_router.h"
#include "daemon/input_codes.h"
#include "mapping/controllers/key_mapper.h"
#include "mapping/controllers/macro_runner.h"
#include "mapping/controllers/menu_controller.h"
#include "mapping/look/compass_controller.h"
#include "mapping/look/menu_view_lock_bridge.h"
#include "mapping/look/raw_input_stats.h"
#include "mapping/look/view_lock_controller.h"
#include "tests/app/scripted_phone_adb.h"
#include "tests/mapping/controller_test_support.h"
#include "tests/mapping/daemon_link_fakes.h"
#include "tests/mapping/look_test_support.h"
#include "tests/tools/phonesim/dispatch_touchscreen.h"

namespace {

constexpr int kLockSlot = 2;    // the view finger
constexpr int kMapperSlot = 3;  // the first slot the key mapper hands out

struct Key {
    int vk;
    int scan;
};
constexpr Key kShift{vk::kShift, 0x2A}, kCtrl{vk::kControl, 0x1D}, kQ{0x51, 0x10}, kF{0x46, 0x21}, kB{0x42, 0x30},
    kR{0x52, 0x13}, kH{0x48, 0x23}, kK{0x4B, 0x25}, kT{0x54, 0x14};

// The phone's screen and the picture of it on the window: another shape, so the picture carries
// bars beside the phone's content (72 pixels left and right of 576).
constexpr int kPhoneWidth = 1080, kPhoneHeight = 2400;
constexpr int kPictureWidth = 720, kPictureHeight = 1280;

// The phone as the daemon keeps it, rebuilt from the packets that reached its link: the PC slots
// holding a finger (a move presses a slot that is up, as the daemon does), the keys held and every
// packet in order. The release of every (re)connect and focus loss lifts the PC slots and keys.
struct Phone {
    struct Point {
        int x, y;
        bool operator==(const Point& o) const { return x == o.x && y == o.y; }
    };
    std::set<int> fingers;
    std::vector<std::string> log;
    std::set<int> keys;
    std::vector<Point> downAt;  // where each touch went down, in millionths of the content
    // Each finger's way on the phone since it went down: its down point, then every move.
    std::map<int, std::vector<Point>> path;
    // The display configurations the daemon was told, each with the log's length when it came.
    std::vector<std::string> configs;

    void rebuild(const std::vector<InputDaemonPacket>& packets) {
        fingers.clear();
        log.clear();
        keys.clear();
        downAt.clear();
        path.clear();
        configs.clear();
        for (const InputDaemonPacket& p : packets) {
            const int a = p.params[0];
            switch (static_cast<InputDaemonCommand>(p.command)) {
                case InputDaemonCommand::TouchDown:
                    log.push_back("down " + std::to_string(a) + " " + std::to_string(p.params[1]) + "," +
                                  std::to_string(p.params[2]));
                    fingers.insert(a);
                    downAt.push_back({p.params[1], p.params[2]});
                    path[a] = {{p.params[1], p.params[2]}};
                    break;
                case InputDaemonCommand::TouchMove:
                    log.push_back("move " + std::to_string(a));
                    fingers.insert(a);
                    path[a].push_back({p.params[1], p.params[2]});
                    break;
                case InputDaemonCommand::TouchUp:
                    log.push_back("up " + std::to_string(a));
                    fingers.erase(a);
                    break;
                case InputDaemonCommand::Key:
                    log.push_back("key " + std::to_string(a) + (p.params[1] != 0 ? " down" : " up"));
                    if (p.params[1] != 0) keys.insert(a);
                    else keys.erase(a);
                    break;
                case InputDaemonCommand::ReleasePcTouches:
                    log.push_back("release");
                    fingers.clear();
                    keys.clear();
                    break;
                case InputDaemonCommand::Config:
                    configs.push_back("rotation " + std::to_string(a) + " " + std::to_string(p.params[1]) + "x" +
                                      std::to_string(p.params[2]) + " at " + std::to_string(log.size()));
                    break;
                default: break;
            }
        }
    }
    std::vector<std::string> downs_since(std::size_t mark) const {
        std::vector<std::string> out;
        for (std::size_t i = mark; i < log.size(); ++i)
            if (log[i].rfind("down ", 0) == 0) out.push_back(log[i]);
        return out;
    }
};

// The phone's touchscreen as tessild's own dispatch lays the packets onto it: each finger's raw
// points (one a pixel of the phone's screen) since it went down.
struct Touchscreen {
    std::map<int, std::vector<Phone::Point>> raw;

    void rebuild(const std::vector<InputDaemonPacket>& packets) {
        DispatchTouchscreen screen(kPhoneWidth, kPhoneHeight);
        raw.clear();
        for (const InputDaemonPacket& p : packets) {
            const int slot = p.params[0];
            const auto command = static_cast<InputDaemonCommand>(p.command);
            const bool touch = command == InputDaemonCommand::TouchDown || command == InputDaemonCommand::TouchMove;
            const bool wasDown = touch && screen.holds(slot);
            screen.apply(p);
            if (!touch || !screen.holds(slot)) continue;
            const Phone::Point at{screen.slot(slot).x, screen.slot(slot).y};
            if (wasDown && command == InputDaemonCommand::TouchMove) raw[slot].push_back(at);
            else raw[slot] = {at};
        }
    }
};

// Another stream's quick device check on a thread of its own, begun and ended by a deployment's
// steps: armed, it begins at the next step and lasts until the one after.
class StreamDeviceCheck {
public:
    explicit StreamDeviceCheck(DevicePresence& presence) : presence_(presence) {}
    void arm() {
        std::lock_guard<std::mutex> lock(mutex_);
        state_ = State::Armed;
    }
    bool ran() {
        std::lock_guard<std::mutex> lock(mutex_);
        return state_ == State::Done;
    }
    // An adb line (empty: a wait) on any thread.
    void on_step(const std::string& line) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (state_ == State::Starting && line.find(" get-state") != std::string::npos) {
            // The check's own run: it lasts until the deployment's next step.
            state_ = State::Running;
            changed_.notify_all();
            changed_.wait_for(lock, std::chrono::seconds(30), [this] { return state_ != State::Running; });
            return;
        }
        if (state_ == State::Armed) {
            state_ = State::Starting;
            thread_ = std::thread([this] { presence_.ask("\"adb\"", "R58M123", nullptr); });
            changed_.wait_for(lock, std::chrono::seconds(30), [this] { return state_ == State::Running; });
        } else if (state_ == State::Running) {
            state_ = State::Ending;
            changed_.notify_all();
            lock.unlock();
            thread_.join();
            lock.lock();
            state_ = State::Done;
        }
    }
    void end() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (state_ == State::Running) state_ = State::Ending;
            changed_.notify_all();
        }
        if (thread_.joinable()) thread_.join();
    }

private:
    enum class State { Idle, Armed, Starting, Running, Ending, Done };
    DevicePresence& presence_;
    std::mutex mutex_;
    std::condition_variable changed_;
    State state_ = State::Idle;
    std::thread thread_;
};

// The main window's part, as PcMainWindow plays it: the key chain with the direct touch input at
// its end, the wiring of the controllers' callbacks onto the slot table, the run loop's ticks and
// the daemon link's (re)connect, all through the program's own pieces. The daemon link runs over a
// recording transport and adb as the phone answers it, with the device watch the streams share;
// while it is down every send is refused, as the real client refuses it. The phone sends its first
// picture as the window opens and then nothing (a still screen) unless a case sends another.
class Desk final : public MainWindowMessageHost,
                   public ControllerWiringHost,
                   public RunLoopHost,
                   public RunLoopControllers,
                   public TouchSink,
                   public InputDaemonConnectHost {
public:
    Desk(const PcMappingProfile& profile, std::vector<PcMacro> macros) : macros_(std::move(macros)) {
        runner.onRun = [this](const std::string& line) {
            // A held deployment waits at its first adb step, as a slow phone's does, until let go.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (deploymentHeld && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            deviceCheck_.on_step(line);
        };
        host.onSleep = [this] { deviceCheck_.on_step(""); };
        mirrorWindow.handle = window.handle;
        mirrorWindow.clientWidth = window.width;
        mirrorWindow.clientHeight = window.height;
        // One capture for the window, the router's and the drag's, as the window system keeps it:
        // the window losing it is told at once, naming the window taking it (none on a release).
        mirrorWindow.captureChanged = [this](void* previous, void* taker) {
            if (previous == handle) router.route(winmsg::kCaptureChanged, 0, reinterpret_cast<std::intptr_t>(taker));
        };
        keyMapper.set_profile(profile);
        loop.begin();
        send_picture();
        run_ms(1);  // the first pass connects the daemon link
        // It stands long enough that a drop is redeployed at once (one that falls sooner waits
        // out the back-off).
        clock.advance_ms(static_cast<double>(DaemonReconnectPolicy::kStableLinkNs) / 1e6);
    }

    // A case that stops early lets its held deployment and a held device check end at once.
    ~Desk() override {
        deploymentHeld = false;
        runner.hold_size_asks(false);
        deviceCheck_.end();
    }

    std::intptr_t send(unsigned msg, std::uintptr_t wParam = 0, std::intptr_t lParam = 0) {
        const std::intptr_t r = router.route(msg, wParam, lParam);
        refresh_phone();
        return r;
    }
    void key(Key k, bool down) {
        send(down ? winmsg::kKeyDown : winmsg::kKeyUp, static_cast<std::uintptr_t>(k.vk),
             pc_test::key_lparam(k.scan, false, false, !down));
    }
    // An auto-repeat of a key held down (lParam bit 30 set).
    void repeat_key(Key k) {
        send(winmsg::kKeyDown, static_cast<std::uintptr_t>(k.vk), pc_test::key_lparam(k.scan, false, true));
    }
    void tap_key(Key k) {
        key(k, true);
        key(k, false);
    }
    void click_right() {
        send(winmsg::kRButtonDown, 0, kClientPoint);
        send(winmsg::kRButtonUp, 0, kClientPoint);
    }
    // Passes of the run loop, one a millisecond. A deployment or a size ask that a pass begins
    // runs to its end before the next millisecond, as a quick phone's does (unless held).
    void run_ms(int ms) {
        for (int i = 0; i < ms; ++i) {
            clock.advance_ms(1);
            loop.pass();
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            const auto busy = [this] {
                return (!deploymentHeld && touch.start_in_progress()) ||
                       (!sizeAsksHeld_ && touch.phone_size_query_running());
            };
            while (busy() && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                loop.pass();
            }
            EXPECT_FALSE(busy()) << "the deployment or the size ask did not end";
        }
        refresh_phone();
    }
    // The phone sends a picture: the next pass takes it and draws it.
    void send_picture() { pictureComing_ = true; }
    // The phone turns (portrait to landscape or back) and sends the turned picture, which the
    // next pass takes and draws.
    void turn_picture() {
        std::swap(pictureWidth_, pictureHeight_);
        send_picture();
    }
    // Raw mouse motion as the window's raw input brings it.
    void raw_motion(int dx, int dy) { send(winmsg::kInput, 0, window.motion(dx, dy)); }
    // The phone's size asks wait while held (a slow phone); the passes go on without them.
    void hold_size_asks(bool held) {
        sizeAsksHeld_ = held;
        runner.hold_size_asks(held);
    }
    // Another stream's quick device check of the phone, which the device watch has marked missing:
    // it begins with the next deployment's first adb step and ends when that deployment takes its
    // next step (an adb run or a wait), as a 40-60 ms check overlaps a few of its steps.
    void check_device_during_next_deployment() {
        presence.report_missing("R58M123", DeviceStateFailure{"no device"});
        clock.advance_ms(static_cast<double>(DevicePresence::kFirstCheckDelayNs) / 1e6);  // the check is due
        deviceCheck_.arm();
    }
    bool device_check_ran() { return deviceCheck_.ran(); }
    // The USB/Wi-Fi switch moves the target to another phone and deploys the daemon link there.
    void switch_target(const std::string& to) {
        serial = to;
        connect_input_daemon();
    }
    // The daemon's end of the link closes: its watch finds the link down (the next pass redeploys).
    void drop_daemon_link() {
        transport.peerGone = true;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (touch.is_connected() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_FALSE(touch.is_connected()) << "the watch never saw the link close";
        transport.peerGone = false;  // the next link stands
    }
    bool any_slot_busy() const {
        for (int s = 0; s < kPcTouchSlotCount; ++s)
            if (slots.busy(s)) return true;
        return false;
    }
    bool link_up() const { return touch.is_connected(); }
    bool holds_capture() const { return mirrorWindow.captured == handle; }
    // A button let go after the cursor has left the window: its release comes here only while the
    // window holds the mouse capture.
    void release_outside(unsigned up, std::uintptr_t wParam = 0) {
        if (holds_capture()) send(up, wParam, kOutsidePoint);
    }
    // Another window (a popup of another program) takes the mouse capture.
    void capture_taken_elsewhere() { mirrorWindow.change_capture(kOtherWindow); }

    looktest::FakeClock clock;
    looktest::FakeWindow window;
    looktest::FakeCursor cursor;
    looktest::FakeKeys keyState;
    // While set, a deployment's adb steps wait and the passes go on without it (it outlives the
    // direct touch input, whose end waits for the deployment's thread).
    std::atomic<bool> deploymentHeld{false};
    ScriptedPhoneAdb runner;
    FakeDaemonTransport transport;

    // The daemon client's host, whose waits are steps of the deployment too.
    class Host final : public InputDaemonHost {
    public:
        std::function<void()> onSleep;
        std::string executable_path() override { return "C:\\Games\\zandrel\\zandrel.exe"; }
        bool is_file(const std::string& path) override { return path == "C:\\Games\\zandrel\\tessild"; }
        // No adb beside the program: the device link's own, as on the search path.
        std::string front_end_adb() override { return "adb"; }
        void sleep_ms(int) override {
            if (onSleep) onSleep();
        }
        bool ansi_to_wide(std::string_view, std::u16string&) override { return false; }
    } host;
    FakeMirrorWindow mirrorWindow;
    // The device watch the streams and the daemon link share, on the desk's clock.
    DevicePresence presence{runner, [this] { return clock.ns; }};

private:
    StreamDeviceCheck deviceCheck_{presence};

public:
    PcDirectTouchInput touch{mirrorWindow, runner, transport, host, &presence};
    Phone phone;
    Touchscreen touchscreen;
    TouchSlotTable slots{*this};
    std::vector<std::u16string> statuses;
    // The direct touch input's status line as the window shows it.
    std::u16string daemonStatus;
    int connects = 0;
    bool wheelSwitch = false;
    // The device link's target, which the USB/Wi-Fi switch moves.
    std::string serial = "R58M123";

    PcWindowHandle handle = window.handle;
    // The key mapper's random draws, in turn (0 while none are given).
    std::vector<double> mapperRandom;
    std::size_t mapperDraws = 0;
    PcKeyMapper keyMapper{[this] { return clock.ns; },
                          [this] {
                              return mapperRandom.empty() ? 0.0 : mapperRandom[mapperDraws++ % mapperRandom.size()];
                          },
                          window_services()};
    PcMenuController menu{[this] { return clock.ns; }, [] { return 0; }, window_services(),
                          [this](PcLParam h) { return looktest::read_raw_for_menu(window, h); }};
    PcMacroRunner macroRunner{[this] { return static_cast<std::uint64_t>(clock.ms()); }, [] { return 0.0; }};
    PcViewLockController viewLock{look_services()};
    PcCompassController compass{look_services()};
    PcRawInputStats rawInput;
    PcMenuViewLockBridge menuViewLock{viewLock, rawInput};
    MappingControllerLinks<PcWindowHandle> links{controllers_(), handle};
    DirectTouchLink<PcWindowHandle> touchLink{touch, handle};
    WindowMessageRouter router{*this};
    SharedViewState shared;
    DaemonReconnectPolicy policy{clock.ns};
    RunLoop loop{shared, *this, policy};

private:
    static constexpr std::intptr_t kClientPoint = (500 << 16) | 500;
    inline static void* const kOtherWindow = reinterpret_cast<void*>(0x2000);
    static constexpr std::intptr_t kOutsidePoint = (1500 << 16) | 2500;

    // The wheel swipe as the main window's link reaches the direct touch input: screen points onto
    // the picture, sends in content millionths.
    class WheelLink final : public WheelSwipeHost {
    public:
        explicit WheelLink(Desk& d) : d_(d) {}
        bool wheel_switch_on() override { return d_.wheelSwitch; }
        bool daemon_link_up() override { return d_.touch.is_connected(); }
        bool mouse_look_engaged() override { return d_.viewLock.cursor_hidden(); }
        bool map_screen_point(int screenX, int screenY, int& x, int& y) override {
            return d_.touch.map_client_point(d_.handle, screenX - d_.window.originX, screenY - d_.window.originY, x, y);
        }
        int pixels_to_content_ppm(int pixels) override { return d_.touch.pixels_to_content_ppm(pixels); }
        bool send_touch_down(int slot, int x, int y) override { return d_.touch.send_touch_down(slot, x, y); }
        bool send_touch_move(int slot, int x, int y) override { return d_.touch.send_touch_move(slot, x, y); }
        bool send_touch_up(int slot) override { return d_.touch.send_touch_up(slot); }
        void link_failed() override { d_.policy.mark_disconnected(d_.clock.ns); }

    private:
        Desk& d_;
    };

    // The presenter's part: the intake hands the direct touch input each picture's size, the
    // render pass where the picture is drawn (the window's full height, centred) to the direct
    // touch input and the compass, as the main window hands it on.
    bool take_picture() {
        if (!pictureComing_) return false;
        pictureComing_ = false;
        touch.on_frame_size(pictureWidth_, pictureHeight_);
        return true;
    }
    // Fitted into the window, in its middle.
    void draw_picture() {
        float width = static_cast<float>(window.width);
        float height = width * static_cast<float>(pictureHeight_) / static_cast<float>(pictureWidth_);
        if (height > static_cast<float>(window.height)) {
            height = static_cast<float>(window.height);
            width = height * static_cast<float>(pictureWidth_) / static_cast<float>(pictureHeight_);
        }
        hand_view_transform(ViewTransform{true, (static_cast<float>(window.width) - width) / 2,
                                          (static_cast<float>(window.height) - height) / 2, width, height,
                                          pictureWidth_, pictureHeight_},
                            touch, compass);
    }

    void refresh_phone() {
        // The deployment's thread writes to the link until the run loop has taken its end over.
        if (touch.start_in_progress()) return;
        const std::vector<InputDaemonPacket> packets = transport.packets();
        phone.rebuild(packets);
        touchscreen.rebuild(packets);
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
        return s;
    }
    MappingControllers controllers_() {
        return {keyMapper, compass, menu, macroRunner, viewLock, rawInput, menuViewLock};
    }

    // MainWindowMessageHost
    Chain chain() override { return links.chain(&touchLink); }
    MainWindowHotkeys hotkeys() override { return {}; }
    std::intptr_t default_proc(unsigned, std::uintptr_t, std::intptr_t) override { return 0; }
    void post_quit() override {}
    void toggle_fullscreen() override {}
    void toggle_stats_panel() override {}
    void toggle_diagnostics() override {}
    void clear_touch_slots() override { slots.clear(); }
    bool menu_open() override { return menu.is_open(); }
    bool view_lock_locked() override { return viewLock.locked(); }
    void menu_raw_input(std::intptr_t lParam) override { rawInput.count_menu_offer(menu.on_raw_input(handle, lParam)); }
    void count_menu_raw_input() override { rawInput.count_menu_raw_input(); }
    void note_raw_input() override { rawInput.note_raw_input(); }
    bool view_lock_raw_input(std::intptr_t lParam) override { return viewLock.on_raw_input(handle, lParam); }
    bool wheel_swipe_on_wheel(std::uintptr_t wParam, std::intptr_t lParam) override {
        return wheelSwipe.on_wheel(wParam, lParam);
    }
    void take_mouse_capture() override { mirrorWindow.set_capture(handle); }
    void drop_mouse_capture() override { mirrorWindow.release_capture(handle); }
    bool holds_mouse_capture() override { return holds_capture(); }
    bool is_this_window(std::intptr_t h) override { return reinterpret_cast<PcWindowHandle>(h) == handle; }

    // ControllerWiringHost, and the phone's keys as the main window sends them: a refused send
    // marks the link down.
    bool touch_down(int slot, int x, int y) override { return slots.touch_down(slot, x, y); }
    bool touch_move(int slot, int x, int y) override { return slots.touch_move(slot, x, y); }
    bool touch_up(int slot) override { return slots.touch_up(slot); }
    bool tap_free_slot(int x, int y, int avoidSlot) override { return slots.tap_free_slot(x, y, avoidSlot); }
    bool slot_busy(int slot) override { return slots.busy(slot); }
    bool warp_cursor(int, int) override { return true; }
    bool send_phone_key(int code, bool down) override {
        const bool ok = touch.send_key(code, down);
        if (!ok) policy.mark_disconnected(clock.ns);
        return ok;
    }
    bool send_phone_wheel(int amount) override {
        const bool ok = touch.send_wheel(amount);
        if (!ok) policy.mark_disconnected(clock.ns);
        return ok;
    }
    void show_mapping_status(const std::u16string& text) override { statuses.push_back(text); }
    void mark_dirty() override {}

    // TouchSink: the slot table's sends, mapped onto the phone's content as the main window maps
    // them.
    bool send_touch_down(int slot, int x, int y) override {
        int cx = x;
        int cy = y;
        touch.map_finger_point(slot, true, x, y, cx, cy);
        return touch.send_touch_down(slot, cx, cy);
    }
    bool send_touch_move(int slot, int x, int y) override {
        int cx = x;
        int cy = y;
        touch.map_finger_point(slot, false, x, y, cx, cy);
        return touch.send_touch_move(slot, cx, cy);
    }
    bool send_touch_up(int slot) override { return touch.send_touch_up(slot); }
    void link_failed() override { policy.mark_disconnected(clock.ns); }

    // RunLoopHost
    std::int64_t steady_now_ns() override { return clock.ns; }
    void begin_loop() override {}
    void end_loop() override {}
    bool drain_messages() override { return false; }
    RunLoopControllers& controllers() override { return *this; }
    void wheel_swipe_tick() override { wheelSwipe.tick(); }
    bool intake_frames() override { return take_picture(); }
    bool window_valid() override { return true; }
    bool daemon_link_up() override { return touch.is_connected(); }
    bool control_channel_open() override { return true; }
    void connect_input_daemon() override {
        ++connects;
        connector.connect();
    }
    void finish_input_daemon_connect() override { connector.finish(); }
    bool redraw_pending() override { return false; }
    void clear_redraw_pending() override {}
    void render_frame(bool newPicture) override {
        if (newPicture) draw_picture();
    }
    void store_presented_fps(double) override {}
    void wait_for_input_or_frame(int) override {}

    // RunLoopControllers
    void flush_menu_motion() override { menu.flush_mouse_delta(false); }
    void flush_view_lock_motion() override { viewLock.flush_mouse_delta(false); }
    void menu_tick() override { menu.tick(); }
    void macro_tick() override { macroRunner.tick(); }
    void key_mapper_tick() override { keyMapper.tick(); }
    void compass_tick() override { tick_compass(touch, compass); }
    bool menu_open() const override { return menu.is_open(); }

    // InputDaemonConnectHost
    std::int64_t connect_clock_ns() override { return clock.ns; }
    void* input_window() override { return handle; }
    InputDaemonConfig input_daemon_config() override {
        InputDaemonConfig config;
        config.serial = serial;
        config.touchSlot = 0;
        config.portraitRotation = 0;  // as the main window sets them
        config.landscapeRotation = 1;
        return config;
    }
    void wire_controllers() override {
        wire_mapping_controllers(controllers_(), *this, macros_, handle, [this] { return clock.ns; });
    }
    void daemon_attempt_ended(bool, const std::u16string& status) override { daemonStatus = status; }
    void daemon_status_changed(const std::u16string& status) override { daemonStatus = status; }

    std::vector<PcMacro> macros_;
    WheelLink wheelLink_{*this};
    bool pictureComing_ = false;
    std::int32_t pictureWidth_ = kPictureWidth;
    std::int32_t pictureHeight_ = kPictureHeight;
    bool sizeAsksHeld_ = false;

public:
    WheelSwipe wheelSwipe{wheelLink_, slots, [this] { return clock.ns; }};
    InputDaemonConnector connector{touch, policy, slots, wheelSwipe, controllers_(), *this};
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

PcKeyBinding tap_on_key(int vk) {
    PcKeyBinding b = hold_on_key(vk);
    b.name = "tap";
    b.action = PcBindingAction::Tap;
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

// A phone key (Linux code) sent while the key is down.
PcKeyBinding phone_key_on(int vk, int linuxKey) {
    PcKeyBinding b = hold_on_key(vk);
    b.name = "phone key";
    b.action = PcBindingAction::DeviceKey;
    b.deviceKey = linuxKey;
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
        std::size_t touches;  // pressed on the phone in all
    } const cases[] = {
        {"hold on Shift, macro on Shift+Q",
         hold_on_key(vk::kLShift),
         tap_macro({vk::kLShift, kQ.vk}),
         {{down, kShift}, {down, kQ}, {up, kShift}, {up, kQ}},
         2},
        {"hold on the right button, macro on Shift+right",
         hold_on_button(PcMouseCode::Right),
         tap_macro({vk::kLShift}, PcMouseCode::Right),
         {{winmsg::kRButtonDown, {}}, {down, kShift}, {winmsg::kRButtonUp, {}}, {up, kShift}},
         2},
        {"phone key on Shift, macro on Shift+Q",
         phone_key_on(vk::kLShift, input_codes::key_home),
         tap_macro({vk::kLShift, kQ.vk}),
         {{down, kShift}, {down, kQ}, {up, kShift}, {up, kQ}},
         1},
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
        EXPECT_EQ(d.phone.downs_since(0).size(), c.touches) << "the hold and the macro's tap";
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

// A key held across a daemon reconnect: the reconnect let go of what its press started, and its
// auto-repeats afterwards start nothing new (no second macro run, no menu's open tap and then its
// hide tap) until it is let go and pressed again.
TEST(HeldInput, AKeyHeldAcrossAReconnectStartsNothingUntilPressedAgain) {
    PcMacro macro = tap_macro({kR.vk});
    macro.steps[0].duration = 300;
    struct Case {
        const char* name;
        std::vector<PcMenu> menus;
        std::vector<PcMacro> macros;
        std::vector<PcKeyBinding> bindings;
        Key key;
        int startMs;  // until the press has started its action
        int drops;    // reconnects one after the other, the key held throughout
    } const cases[] = {
        {"one-shot macro on R", {}, {macro}, {}, kR, 10, 1},
        {"item menu on Q", {menu_on("items", PcMenuCategory::Items, kQ)}, {}, {}, kQ, 5, 1},
        {"backpack on B", {menu_on("pack", PcMenuCategory::Backpack, kB)}, {}, {}, kB, 60, 1},
        {"tap on T", {}, {}, {tap_on_key(kT.vk)}, kT, 5, 1},
        {"one-shot macro on R, two reconnects", {}, {macro}, {}, kR, 10, 2},
        {"item menu on Q, two reconnects", {menu_on("items", PcMenuCategory::Items, kQ)}, {}, {}, kQ, 5, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PcMappingProfile profile;
        profile.menus = c.menus;
        profile.bindings = c.bindings;
        Desk d(profile, c.macros);
        d.key(c.key, true);
        d.run_ms(c.startMs);
        ASSERT_EQ(d.phone.downs_since(0).size(), 1u) << "the press started its action";
        const std::size_t held = d.phone.log.size();
        for (int drop = 0; drop < c.drops; ++drop) {
            if (drop > 0) {
                d.repeat_key(c.key);
                // The link stood long enough to be redeployed at once.
                d.clock.advance_ms(static_cast<double>(DaemonReconnectPolicy::kStableLinkNs) / 1e6);
            }
            const int connectsBefore = d.connects;
            d.drop_daemon_link();
            d.run_ms(1);
            ASSERT_EQ(d.connects, connectsBefore + 1);
            ASSERT_TRUE(d.link_up());
        }
        // What the press started was let go as the deployment began: a new link carries nothing
        // of it, not even its lift.
        for (std::size_t i = held; i < d.phone.log.size(); ++i)
            EXPECT_EQ(d.phone.log[i], "release") << "sent on a new link";
        EXPECT_FALSE(d.menu.is_open());
        EXPECT_TRUE(d.macroRunner.running().empty());
        const std::size_t mark = d.phone.log.size();
        // Windows repeats the held key about every 30 ms; then it goes up.
        for (int i = 0; i < 10; ++i) {
            d.repeat_key(c.key);
            d.run_ms(30);
        }
        d.key(c.key, false);
        d.run_ms(400);
        EXPECT_TRUE(d.phone.downs_since(mark).empty())
            << "pressed after the reconnect: " << d.phone.downs_since(mark).front();
        EXPECT_FALSE(d.menu.is_open());
        expect_nothing_held(d);
        // Pressed again, it acts again.
        const std::size_t again = d.phone.log.size();
        d.key(c.key, true);
        d.run_ms(c.startMs);
        EXPECT_EQ(d.phone.downs_since(again).size(), 1u) << "a new press starts its action";
        d.key(c.key, false);
        d.run_ms(5);
        if (d.menu.is_open()) d.click_right();
        d.run_ms(400);
        EXPECT_FALSE(d.menu.is_open());
        expect_nothing_held(d);
    }
}

// A hold or a phone key held across a reconnect may be pressed again by its repeats (the user
// still holds it), but its release lets go of it: nothing stays down at the phone.
TEST(HeldInput, AHoldOrPhoneKeyHeldAcrossAReconnectIsLetGoOnItsRelease) {
    struct Case {
        const char* name;
        PcKeyBinding binding;
        Key key;
        bool phoneKey;
    } const cases[] = {
        {"hold on H", hold_on_key(kH.vk), kH, false},
        {"phone key on K", phone_key_on(kK.vk, input_codes::key_home), kK, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PcMappingProfile profile;
        profile.bindings = {c.binding};
        Desk d(profile, {});
        d.key(c.key, true);
        d.run_ms(20);
        if (c.phoneKey) ASSERT_EQ(d.phone.keys, (std::set<int>{input_codes::key_home}));
        else ASSERT_EQ(d.phone.fingers, (std::set<int>{kMapperSlot}));
        d.drop_daemon_link();
        d.run_ms(1);
        ASSERT_TRUE(d.link_up());
        for (int i = 0; i < 5; ++i) {
            d.repeat_key(c.key);
            d.run_ms(30);
        }
        d.key(c.key, false);
        d.run_ms(20);
        expect_nothing_held(d);
    }
}

// A drag on the picture with the view free is the direct touch input's own finger, with the mouse
// captured. The link falls and the focus goes before it is back: the capture and the drag are let
// go at once, and the button's release after the reconnect presses or lifts nothing.
TEST(HeldInput, AFocusLossWhileTheLinkIsDownLetsGoOfADirectTouchDrag) {
    constexpr std::intptr_t kPicturePoint = (400 << 16) | 600;
    Desk d(PcMappingProfile{}, {});
    d.send(winmsg::kLButtonDown, 0, kPicturePoint);
    d.run_ms(5);
    ASSERT_EQ(d.phone.fingers, (std::set<int>{0})) << "the direct touch input's finger";
    ASSERT_EQ(d.mirrorWindow.captured, d.handle);
    d.drop_daemon_link();
    d.send(winmsg::kKillFocus);
    EXPECT_EQ(d.mirrorWindow.captured, nullptr) << "the mouse stays captured";
    d.run_ms(1);
    ASSERT_TRUE(d.link_up());
    const std::size_t mark = d.phone.log.size();
    d.send(winmsg::kMouseMove, 0, kPicturePoint + 10);
    d.send(winmsg::kLButtonUp, 0, kPicturePoint + 10);
    d.run_ms(20);
    EXPECT_EQ(d.phone.log.size(), mark) << "sent after the reconnect: " << d.phone.log.back();
    expect_nothing_held(d);
}

// A view locked across a reconnect stays locked: the daemon lifted its finger, and once the new
// link is up (not before, while every send is refused) the lock presses it again at its centre.
TEST(HeldInput, AViewLockedAcrossAReconnectPressesItsFingerAgainOnTheNewLink) {
    PcMappingProfile profile;
    profile.locks = {view_lock_on_f()};
    Desk d(profile, {});
    d.tap_key(kF);
    d.run_ms(5);
    ASSERT_TRUE(d.viewLock.locked());
    ASSERT_EQ(d.phone.fingers, (std::set<int>{kLockSlot}));
    const std::size_t dropped = d.phone.log.size();
    d.drop_daemon_link();
    d.run_ms(1);
    ASSERT_TRUE(d.link_up());
    EXPECT_TRUE(d.viewLock.locked());
    EXPECT_EQ(d.phone.downs_since(dropped).size(), 1u) << "the lock's finger on the new link";
    EXPECT_EQ(d.phone.fingers, (std::set<int>{kLockSlot}));
    d.tap_key(kF);
    d.run_ms(5);
    EXPECT_FALSE(d.viewLock.locked());
    expect_nothing_held(d);
}

// The wheel as a finger: a notch put it down and it glides on. The link falls and comes back before
// the glide has ended: the daemon lifted the finger, and the glide does not go on moving it (a
// move presses a slot that is up).
TEST(HeldInput, AReconnectEndsAWheelSwipeWithoutMovingItsFingerAgain) {
    Desk d(PcMappingProfile{}, {});
    d.wheelSwitch = true;
    const std::intptr_t screenPoint = ((d.window.originY + 500) << 16) | (d.window.originX + 500);
    d.send(winmsg::kMouseWheel, pc_test::wheel_wparam(-120), screenPoint);
    d.send(winmsg::kMouseWheel, pc_test::wheel_wparam(-120), screenPoint);
    ASSERT_TRUE(d.wheelSwipe.state().swipeActive);
    ASSERT_EQ(d.phone.fingers.size(), 1u);
    d.drop_daemon_link();
    d.run_ms(1);
    ASSERT_TRUE(d.link_up());
    const std::size_t mark = d.phone.log.size();
    d.run_ms(500);
    EXPECT_EQ(d.phone.log.size(), mark) << "sent after the reconnect: " << d.phone.log.back();
    EXPECT_FALSE(d.wheelSwipe.state().swipeActive);
    expect_nothing_held(d);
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
    for (const Case& c : cases) {
        for (bool cancelMode : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (cancelMode ? ", cancelled mode" : ", capture taken by another window"));
            PcMappingProfile profile;
            profile.bindings = c.bindings;
            Desk d(profile, c.macros);
            d.send(c.down, c.wParam);
            d.run_ms(50);
            ASSERT_TRUE(!d.phone.fingers.empty() || !d.phone.keys.empty()) << "the press started nothing";
            ASSERT_TRUE(d.holds_capture()) << "the press keeps its release coming here";
            if (cancelMode) d.send(winmsg::kCancelMode);
            else d.capture_taken_elsewhere();
            // The button goes up over another window: its release never comes here.
            d.run_ms(20);
            EXPECT_TRUE(d.macroRunner.running().empty());
            expect_nothing_held(d);
        }
    }
}

// A hold on another button and a drag of the direct touch input share the window's one capture.
// The drag's end releases the capture: that is no loss (the hold stays down while its button is
// held) and the capture comes back for the button still down, whose release then comes here
// from outside the window; a hold let go first leaves the drag its capture.
TEST(HeldInput, AHoldAndADirectTouchDragShareTheCaptureWhicheverEndsFirst) {
    constexpr std::intptr_t kPicturePoint = (400 << 16) | 600;
    constexpr int kDragSlot = 0;
    const std::uintptr_t x1 = 1u << 16, x2 = 2u << 16;
    const struct {
        const char* name;
        PcMouseCode code;
        unsigned down, up;
        std::uintptr_t wParam;
    } holds[] = {
        {"right", PcMouseCode::Right, winmsg::kRButtonDown, winmsg::kRButtonUp, 0},
        {"middle", PcMouseCode::Middle, winmsg::kMButtonDown, winmsg::kMButtonUp, 0},
        {"X1", PcMouseCode::X1, winmsg::kXButtonDown, winmsg::kXButtonUp, x1},
        {"X2", PcMouseCode::X2, winmsg::kXButtonDown, winmsg::kXButtonUp, x2},
    };
    for (const auto& h : holds) {
        for (bool dragFirst : {false, true}) {
            for (bool dragEndsFirst : {true, false}) {
                SCOPED_TRACE(std::string("hold on ") + h.name +
                             (dragFirst ? ", drag pressed first" : ", hold pressed first") +
                             (dragEndsFirst ? ", drag ends first" : ", hold ends first"));
                PcMappingProfile profile;
                profile.bindings = {hold_on_button(h.code)};
                Desk d(profile, {});
                if (dragFirst) d.send(winmsg::kLButtonDown, 0, kPicturePoint);
                d.send(h.down, h.wParam, kPicturePoint);
                if (!dragFirst) d.send(winmsg::kLButtonDown, 0, kPicturePoint);
                d.run_ms(5);
                ASSERT_EQ(d.phone.fingers, (std::set<int>{kDragSlot, kMapperSlot})) << "the drag and the hold";
                ASSERT_TRUE(d.holds_capture());
                if (dragEndsFirst) {
                    d.send(winmsg::kLButtonUp, 0, kPicturePoint);
                    d.run_ms(5);
                    EXPECT_EQ(d.phone.fingers, (std::set<int>{kMapperSlot})) << "the hold's button is still held";
                    EXPECT_TRUE(d.holds_capture()) << "the capture went with the drag";
                    d.release_outside(h.up, h.wParam);
                } else {
                    d.send(h.up, h.wParam, kPicturePoint);
                    d.run_ms(5);
                    EXPECT_EQ(d.phone.fingers, (std::set<int>{kDragSlot})) << "the left button is still held";
                    EXPECT_TRUE(d.holds_capture()) << "the capture went with the hold";
                    d.release_outside(winmsg::kLButtonUp);
                }
                d.run_ms(20);
                EXPECT_FALSE(d.holds_capture());
                expect_nothing_held(d);
            }
        }
    }
}

// A key pressed while the link is being deployed: the window answers meanwhile, so its action
// starts and goes nowhere (every send refused). Once the link is up it starts nothing while still
// held (no second macro run, no hide tap of a menu the phone never showed), also when the target
// changed during the deployment and another one followed it.
TEST(HeldInput, AKeyPressedDuringADeploymentStartsNothingOnceTheLinkIsUp) {
    struct Case {
        const char* name;
        std::vector<PcMenu> menus;
        std::vector<PcMacro> macros;
        Key key;
        int startMs;  // until the press has started its action
        bool targetSwitched;
    } const cases[] = {
        {"one-shot macro on R", {}, {tap_macro({kR.vk})}, kR, 60, false},
        {"item menu on Q", {menu_on("items", PcMenuCategory::Items, kQ)}, {}, kQ, 5, false},
        {"backpack on B", {menu_on("pack", PcMenuCategory::Backpack, kB)}, {}, kB, 60, false},
        {"item menu on Q, target switched", {menu_on("items", PcMenuCategory::Items, kQ)}, {}, kQ, 5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PcMappingProfile profile;
        profile.menus = c.menus;
        Desk d(profile, c.macros);
        d.deploymentHeld = true;
        d.drop_daemon_link();
        d.run_ms(1);
        ASSERT_TRUE(d.touch.start_in_progress());
        const std::size_t dropped = d.phone.log.size();
        // A USB/Wi-Fi switch asks for a new deployment while this one runs.
        if (c.targetSwitched) d.connector.connect();
        d.key(c.key, true);
        d.run_ms(c.startMs);
        d.deploymentHeld = false;
        d.run_ms(1);
        ASSERT_TRUE(d.link_up());
        ASSERT_EQ(d.phone.log.size(), dropped + 1) << "the release of the new link, and nothing else";
        const std::size_t mark = d.phone.log.size();
        for (int i = 0; i < 5; ++i) {
            d.repeat_key(c.key);
            d.run_ms(30);
        }
        d.key(c.key, false);
        d.run_ms(5);
        d.click_right();  // hides an item menu that is open
        d.run_ms(100);
        EXPECT_TRUE(d.phone.downs_since(mark).empty())
            << "pressed after the link came up: " << d.phone.downs_since(mark).front();
        EXPECT_FALSE(d.menu.is_open());
        EXPECT_TRUE(d.macroRunner.running().empty());
        expect_nothing_held(d);
        // Pressed again, it acts again.
        const std::size_t again = d.phone.log.size();
        d.key(c.key, true);
        d.run_ms(c.startMs);
        EXPECT_EQ(d.phone.downs_since(again).size(), 1u) << "a new press starts its action";
        d.key(c.key, false);
        d.run_ms(5);
        if (d.menu.is_open()) d.click_right();
        d.run_ms(100);
        EXPECT_FALSE(d.menu.is_open());
        expect_nothing_held(d);
    }
}

// A modifier held across a reconnect is still held: its repeats start nothing, but with it a key
// pressed after the reconnect completes a combination (the macro runs and takes the key, the menu
// opens) as it did before the link fell. The key does not go to the phone on its own.
TEST(HeldInput, AModifierHeldAcrossAReconnectStillMakesACombinationWithTheNextKey) {
    struct Case {
        const char* name;
        std::vector<PcMenu> menus;
        std::vector<PcMacro> macros;
        int openMs;  // until the combination has started its action
    } const cases[] = {
        {"macro on Shift+Q", {}, {tap_macro({vk::kLShift, kQ.vk})}, 10},
        {"item menu on Shift+Q", {menu_on("items", PcMenuCategory::Items, kQ)}, {}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PcMappingProfile profile;
        profile.menus = c.menus;
        for (PcMenu& m : profile.menus) m.keys = {vk::kLShift, kQ.vk};
        Desk d(profile, c.macros);
        d.key(kShift, true);
        d.repeat_key(kShift);
        d.drop_daemon_link();
        d.run_ms(1);
        ASSERT_TRUE(d.link_up());
        const std::size_t mark = d.phone.log.size();
        for (int i = 0; i < 3; ++i) {
            d.repeat_key(kShift);
            d.run_ms(30);
        }
        EXPECT_TRUE(d.phone.downs_since(mark).empty()) << "Shift alone pressed: " << d.phone.downs_since(mark).front();
        d.key(kQ, true);
        d.run_ms(c.openMs);
        EXPECT_EQ(d.phone.downs_since(mark).size(), 1u) << "Shift+Q after the reconnect starts its action";
        EXPECT_EQ(d.menu.is_open(), !c.menus.empty());
        for (std::size_t i = mark; i < d.phone.log.size(); ++i)
            EXPECT_EQ(d.phone.log[i].rfind("key ", 0), std::string::npos) << "sent to the phone: " << d.phone.log[i];
        d.key(kQ, false);
        d.key(kShift, false);
        d.run_ms(5);
        if (d.menu.is_open()) d.click_right();
        d.run_ms(100);
        EXPECT_FALSE(d.menu.is_open());
        expect_nothing_held(d);
    }
}

}  // namespace

namespace {

// A tap binding on K at (300000, 400000) of the picture. The 720 x 1280 picture shows the 1080 x
// 2400 phone between bars of 72 pixels, so on the phone's content that point is (250000, 400000);
// on the picture as a whole it would be the point itself.
constexpr Phone::Point kTapPicturePoint{300000, 400000};
constexpr Phone::Point kTapPhonePoint{250000, 400000};
constexpr std::u16string_view kConnectedStatus = u"tessil：已连接";

PcMappingProfile tap_on_k() {
    PcMappingProfile profile;
    PcKeyBinding tap = tap_on_key(kK.vk);
    tap.x = kTapPicturePoint.x;
    tap.y = kTapPicturePoint.y;
    profile.bindings = {tap};
    return profile;
}

// Where K's tap went down on the phone ({-1, -1}: it tapped nothing).
Phone::Point tap_k(Desk& d) {
    const std::size_t before = d.phone.downAt.size();
    d.tap_key(kK);
    return d.phone.downAt.size() > before ? d.phone.downAt.back() : Phone::Point{-1, -1};
}

std::ostream& operator<<(std::ostream& out, const Phone::Point& p) { return out << p.x << "," << p.y; }

// The link falls and is deployed again while no picture comes (a still screen): the new link maps
// taps where the picture on the window shows them, whatever the phone's size ask met on the way:
// an answer at once, a phone still booting that answers the ask after, another stream's device
// check under way. The tap right after the redeploy comes before anything is drawn again.
TEST(HeldInput, ATapLandsWhereThePictureShowsItAfterARedeploy) {
    struct Case {
        const char* name;
        int failedAsks;
        bool deviceCheck;
    } const cases[] = {
        {"the size asked at once", 0, false},
        {"the size ask failing once", 1, false},
        {"the size ask meeting another stream's device check", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Desk d(tap_on_k(), {});
        ASSERT_EQ(tap_k(d), kTapPhonePoint) << "on the first link";
        d.runner.fail_size_asks(c.failedAsks);
        if (c.deviceCheck) d.check_device_during_next_deployment();
        d.drop_daemon_link();
        d.run_ms(1);
        ASSERT_TRUE(d.link_up());
        if (c.deviceCheck) {
            EXPECT_TRUE(d.device_check_ran());
        }
        if (c.failedAsks > 0) {
            // Said on the status line; meanwhile a tap lands on the picture as a whole, and that
            // is not taken for the phone's size.
            EXPECT_EQ(d.daemonStatus, kPhoneSizeUnknownStatus);
            EXPECT_EQ(tap_k(d), kTapPicturePoint);
            d.run_ms(static_cast<int>(kPhoneSizeFirstRetryNs / 1'000'000) + 1);
        }
        EXPECT_EQ(d.daemonStatus, kConnectedStatus);
        EXPECT_EQ(tap_k(d), kTapPhonePoint);
        d.run_ms(5);
        expect_nothing_held(d);
    }
}

// A phone that never tells its size is asked again on a back-off counted on the window's clock: a
// second after the link came up, then twice as long each time up to 16 s, each ask two adb runs
// (wm size, dumpsys display), off the window's thread.
TEST(HeldInput, APhoneThatNeverTellsItsSizeIsAskedAgainOnABackOff) {
    Desk d(tap_on_k(), {});
    d.runner.fail_size_asks(1'000'000);
    d.drop_daemon_link();
    const int asksBefore = d.runner.size_asks();
    const std::size_t linesBefore = d.runner.lines().size();
    d.run_ms(1);
    ASSERT_TRUE(d.link_up());
    ASSERT_EQ(d.runner.size_asks(), asksBefore + 1) << "the deployment's own ask";
    std::vector<std::int64_t> askedAtMs;
    const std::int64_t upMs = d.clock.ms();
    for (int ms = 0; ms < 60'000; ++ms) {
        const int asks = d.runner.size_asks();
        d.run_ms(1);
        if (d.runner.size_asks() > asks) askedAtMs.push_back(d.clock.ms() - upMs);
    }
    ASSERT_FALSE(askedAtMs.empty()) << "never asked again";
    EXPECT_GE(askedAtMs.front(), 1000);
    std::vector<std::int64_t> waits{askedAtMs.front()};
    for (std::size_t i = 1; i < askedAtMs.size(); ++i) waits.push_back(askedAtMs[i] - askedAtMs[i - 1]);
    for (std::size_t i = 1; i < waits.size(); ++i) EXPECT_GE(waits[i], waits[i - 1]) << "wait " << i;
    EXPECT_LE(waits.back(), kPhoneSizeLongestRetryNs / 1'000'000 + 2);
    EXPECT_GE(waits.back(), kPhoneSizeLongestRetryNs / 1'000'000);
    EXPECT_LE(askedAtMs.size(), 6u) << "asks in the first minute";
    // Every ask is "wm size" and then "dumpsys display", nothing else.
    const std::vector<std::string> lines = d.runner.lines();
    int sizeLines = 0;
    for (std::size_t i = linesBefore; i < lines.size(); ++i)
        if (lines[i].find(ScriptedPhoneAdb::kSizeAsk) != std::string::npos ||
            lines[i].find(ScriptedPhoneAdb::kSizeFallback) != std::string::npos)
            ++sizeLines;
    EXPECT_EQ(sizeLines, 2 * (d.runner.size_asks() - asksBefore));
    EXPECT_EQ(d.daemonStatus, kPhoneSizeUnknownStatus);
    EXPECT_EQ(tap_k(d), kTapPicturePoint) << "on the picture as a whole while the size is unknown";
    d.run_ms(5);
    expect_nothing_held(d);
}

// An ask that the phone is slow to answer holds nothing up: the window goes on (its taps on the
// picture as a whole meanwhile), the size counts once the answer comes, and the window's close ends
// an ask still under way.
TEST(HeldInput, ASlowSizeAskHoldsNothingUpAndTheCloseEndsIt) {
    for (bool answered : {true, false}) {
        SCOPED_TRACE(answered ? "answered" : "closed while asking");
        Desk d(tap_on_k(), {});
        d.runner.fail_size_asks(1);
        d.drop_daemon_link();
        d.run_ms(1);
        ASSERT_TRUE(d.link_up());
        d.hold_size_asks(true);
        d.run_ms(static_cast<int>(kPhoneSizeFirstRetryNs / 1'000'000) + 5);
        ASSERT_TRUE(d.touch.phone_size_query_running());
        EXPECT_EQ(tap_k(d), kTapPicturePoint);
        if (answered) {
            d.hold_size_asks(false);
            d.run_ms(1);
            EXPECT_FALSE(d.touch.phone_size_query_running());
            EXPECT_EQ(d.daemonStatus, kConnectedStatus);
            EXPECT_EQ(tap_k(d), kTapPhonePoint);
        } else {
            d.touch.stop();  // never let go: the close must end the ask, not wait for it
            EXPECT_FALSE(d.touch.phone_size_query_running());
        }
        d.run_ms(5);
        expect_nothing_held(d);
    }
}

// The daemon is told the display configuration of the picture on the window on every link, the
// first and one deployed again, though the screen is still and sends no new picture.
TEST(HeldInput, EveryLinkIsToldThePicturesConfigurationOnAStillScreen) {
    Desk d(PcMappingProfile{}, {});
    const std::vector<std::string> expected{"rotation 0 720x1280"};
    const auto told = [&d] {
        std::vector<std::string> out;
        for (const std::string& c : d.phone.configs) out.push_back(c.substr(0, c.find(" at ")));
        return out;
    };
    EXPECT_EQ(told(), expected) << "the first link";
    d.drop_daemon_link();
    d.run_ms(1);
    ASSERT_TRUE(d.link_up());
    EXPECT_EQ(told(), (std::vector<std::string>{expected[0], expected[0]})) << "the link deployed again";
    // Told on the new link, after the release that opens it.
    ASSERT_EQ(d.phone.configs.size(), 2u);
    const std::size_t at = std::stoul(d.phone.configs[1].substr(d.phone.configs[1].find(" at ") + 4));
    ASSERT_GE(at, 1u);
    EXPECT_EQ(d.phone.log[at - 1], "release");
}

}  // namespace

namespace {

constexpr int kW = 0x57, kD = 0x44;
constexpr int kScanW = 0x11, kScanD = 0x20;
constexpr int kCompassSlot = 1;

// A key that the compass reads from the key state and the chain is sent, then 20 ms of passes.
void polled_key(Desk& d, int vk, int scan, bool down) {
    d.keyState.down[static_cast<std::size_t>(vk)] = down;
    d.send(down ? winmsg::kKeyDown : winmsg::kKeyUp, static_cast<std::uintptr_t>(vk),
           pc_test::key_lparam(scan, false, false, !down));
    d.run_ms(20);
}

// K's tap, a hold on H, and a joystick around the tap's point of the picture: up on W, right on
// D, each direction straight onto the rim.
PcMappingProfile tap_and_joystick() {
    PcMappingProfile profile = tap_on_k();
    profile.bindings.push_back(hold_on_key(kH.vk));
    PcCompass stick;
    stick.centreX = kTapPicturePoint.x;
    stick.centreY = kTapPicturePoint.y;
    stick.mode = 1;  // fixed
    stick.slot = kCompassSlot;
    stick.groups[PcCompass::Up].keys = {kW};
    stick.groups[PcCompass::Right].keys = {kD};
    profile.compasses.push_back(stick);
    return profile;
}

// A finger held while the phone's size comes in (asked again after the redeploy's ask failed) stays
// in the geometry it went down in: the same key state or cursor point keeps it on the same point
// of the phone until it is lifted. A joystick whose finger moved by the bars' width under a held
// direction would walk the wrong way, a look drag would jump. Every finger pressed after the size
// came, meanwhile too, lands on the phone's content.
TEST(HeldInput, AFingerHeldWhileThePhonesSizeComesKeepsItsGeometryUntilItIsLifted) {
    // The window's centre row, a third of the way into the picture drawn in its middle.
    constexpr std::intptr_t kDragPoint = (500 << 16) | 400;
    constexpr int kMouseSlot = 0;
    const auto key = polled_key;
    struct Case {
        const char* name;
        int slot;
        std::function<void(Desk&)> press, moveAgain, lift;
    } const cases[] = {
        {"a joystick held up", kCompassSlot, [&](Desk& d) { key(d, kW, kScanW, true); },
         [&](Desk& d) {
             // Up and right, then up alone again: back where up put it.
             key(d, kD, kScanD, true);
             key(d, kD, kScanD, false);
         },
         [&](Desk& d) { key(d, kW, kScanW, false); }},
        // The compass's radius is a number of the content's pixels, handed on with every picture
        // drawn: the pictures a moving screen sends after the size came leave the held finger.
        {"a joystick held right while pictures come", kCompassSlot, [&](Desk& d) { key(d, kD, kScanD, true); },
         [&](Desk& d) {
             d.send_picture();
             d.run_ms(20);
             d.send_picture();
             d.run_ms(20);
         },
         [&](Desk& d) { key(d, kD, kScanD, false); }},
        // K's tap after it takes the slot the hold let go of.
        {"a hold on H", kMapperSlot, [&](Desk& d) { key(d, kH.vk, kH.scan, true); }, [](Desk& d) { d.run_ms(20); },
         [&](Desk& d) { key(d, kH.vk, kH.scan, false); }},
        {"a drag on the picture", kMouseSlot,
         [](Desk& d) {
             d.send(winmsg::kLButtonDown, 1, kDragPoint);
             d.send(winmsg::kMouseMove, 1, kDragPoint);
         },
         [](Desk& d) { d.send(winmsg::kMouseMove, 1, kDragPoint); },
         [](Desk& d) { d.send(winmsg::kLButtonUp, 0, kDragPoint); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Desk d(tap_and_joystick(), {});
        d.runner.fail_size_asks(1);
        d.drop_daemon_link();
        d.run_ms(1);
        ASSERT_TRUE(d.link_up());
        ASSERT_EQ(d.daemonStatus, kPhoneSizeUnknownStatus);

        c.press(d);
        ASSERT_TRUE(d.phone.fingers.count(c.slot)) << "nothing went down";
        const Phone::Point before = d.phone.path[c.slot].back();
        d.run_ms(static_cast<int>(kPhoneSizeFirstRetryNs / 1'000'000) + 1);  // the phone answers the ask
        EXPECT_EQ(d.daemonStatus, kConnectedStatus);
        EXPECT_EQ(tap_k(d), kTapPhonePoint) << "a tap while the finger is held";
        c.moveAgain(d);
        ASSERT_TRUE(d.phone.fingers.count(c.slot)) << "the finger went up";
        EXPECT_EQ(d.phone.path[c.slot].back(), before) << "the held finger moved with the new size";
        c.lift(d);
        d.run_ms(5);
        EXPECT_EQ(tap_k(d), kTapPhonePoint);
        d.run_ms(5);
        expect_nothing_held(d);
    }
}

// The compass's radius is a number of the content's pixels: a joystick pressed once the phone's
// size is known reaches the same point of the phone whether a picture was drawn since the size
// came or the screen stayed still (the picture on the window was drawn before the size was
// known), on the first link as on one deployed again whose size ask failed once.
TEST(HeldInput, AJoystickPressedOnceThePhonesSizeIsKnownReachesTheSameRimOnAStillScreen) {
    const auto rim_right = [](Desk& d) {
        polled_key(d, kD, kScanD, true);
        const bool down = d.phone.fingers.count(kCompassSlot) > 0;
        const Phone::Point at = down ? d.phone.path[kCompassSlot].back() : Phone::Point{-1, -1};
        polled_key(d, kD, kScanD, false);
        d.run_ms(5);
        expect_nothing_held(d);
        return at;
    };
    Phone::Point expected{-1, -1};
    {
        Desk reference(tap_and_joystick(), {});
        reference.send_picture();  // drawn with the size known
        reference.run_ms(2);
        expected = rim_right(reference);
        ASSERT_NE(expected, (Phone::Point{-1, -1})) << "the joystick pressed nothing";
    }
    for (const bool redeployed : {false, true}) {
        SCOPED_TRACE(redeployed ? "a redeploy whose size ask failed once" : "the first link");
        Desk d(tap_and_joystick(), {});
        if (redeployed) {
            d.runner.fail_size_asks(1);
            d.drop_daemon_link();
            d.run_ms(1);
            ASSERT_EQ(d.daemonStatus, kPhoneSizeUnknownStatus);
            d.run_ms(static_cast<int>(kPhoneSizeFirstRetryNs / 1'000'000) + 1);
        }
        ASSERT_EQ(d.daemonStatus, kConnectedStatus);
        EXPECT_EQ(rim_right(d), expected);
    }
}

}  // namespace

namespace {

// The USB/Wi-Fi switch moves the target to another phone (1200 x 1920: in the 720 x 1280 picture
// its content has bars of 64 rows above and below) whose first size ask fails. The size the
// first phone gave never counts for the second one, whether it was taken over long ago or an ask
// had just brought it when the switch came: taps land on the picture as a whole until the second
// phone has answered, and then on its content.
TEST(HeldInput, AfterASwitchToAnotherPhoneTapsNeverMapOnTheFirstPhonesSize) {
    constexpr const char* kOtherPhone = "RF8N456";
    constexpr Phone::Point kTapOtherPhonePoint{300000, 388889};  // (512 - 64) / 1152
    for (const bool answerWaiting : {false, true}) {
        SCOPED_TRACE(answerWaiting ? "an answer of the first phone not taken yet" : "the first phone's size known");
        Desk d(tap_on_k(), {});
        d.runner.sizeAnswers[kOtherPhone] = "Physical size: 1200x1920\n";
        if (answerWaiting) {
            // The first phone's redeploy learns nothing; its ask again answers while no pass
            // takes the answer over before the switch.
            d.runner.fail_size_asks(1);
            d.drop_daemon_link();
            d.run_ms(1);
            ASSERT_EQ(d.daemonStatus, kPhoneSizeUnknownStatus);
            d.hold_size_asks(true);
            d.run_ms(static_cast<int>(kPhoneSizeFirstRetryNs / 1'000'000) + 1);
            ASSERT_TRUE(d.touch.phone_size_query_running());
            const int answered = d.runner.size_asks_answered();
            d.runner.hold_size_asks(false);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (d.runner.size_asks_answered() == answered && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ASSERT_GT(d.runner.size_asks_answered(), answered) << "the first phone never answered";
            d.hold_size_asks(false);
        } else {
            ASSERT_EQ(tap_k(d), kTapPhonePoint) << "on the first phone";
        }
        d.runner.fail_size_asks(1);
        d.switch_target(kOtherPhone);
        d.run_ms(1);
        ASSERT_TRUE(d.link_up());
        EXPECT_EQ(d.daemonStatus, kPhoneSizeUnknownStatus);
        EXPECT_EQ(tap_k(d), kTapPicturePoint);
        d.run_ms(static_cast<int>(kPhoneSizeFirstRetryNs / 1'000'000) + 1);
        EXPECT_EQ(d.daemonStatus, kConnectedStatus);
        EXPECT_EQ(tap_k(d), kTapOtherPhonePoint);
        d.run_ms(5);
        expect_nothing_held(d);
    }
}

}  // namespace

namespace {

constexpr Key kF8{0x77, 0x42};
constexpr int kMenuSlot = 10;
constexpr int kMacroSlot = 12;
// The wheel swipe's finger takes the first free slot.
constexpr int kWheelSwipeSlot = kFreeSlotOrder[0];
// Client points on the phone's content whichever way the picture is turned.
constexpr std::intptr_t kDragDown = (600 << 16) | 400, kDragOn = (600 << 16) | 410, kDragOnAgain = (610 << 16) | 420;

PcMacro swipe_macro() {
    PcMacro m = tap_macro({kR.vk});
    m.slot = kMacroSlot;
    m.steps[0].kind = PcMacroStepKind::Swipe;
    m.steps[0].slot = kMacroSlot;
    m.steps[0].x2 = 450000;
    m.steps[0].y2 = 650000;
    m.steps[0].duration = 200;
    return m;
}

// F8 (the other landscape rotation) and the picture turning, either way, while a finger is held:
// every kind of held finger goes on on the phone exactly as it would have without them, moved only
// by its own moves and never lifted, and what it holds keeps working until it lets go. The daemon
// maps every packet with the rotation and size it was told last, so a held finger whose moves were
// mapped in the new ones jumped across the screen (958 pixels for a move of a thousandth after F8).
TEST(HeldInput, AFingerHeldAcrossF8OrThePictureTurningMovesOnThePhoneOnlyAsItsOwnMovesAsk) {
    const auto key = polled_key;
    struct Input {
        const char* name;
        PcMappingProfile profile;
        std::vector<PcMacro> macros;
        int slot;
        std::function<void(Desk&)> press, moveOn, lift;
    };
    PcMappingProfile randomHold;
    randomHold.bindings = {hold_on_key(kH.vk)};
    randomHold.bindings[0].holdEffect = 1;  // moves at random inside its button
    PcMappingProfile lock;
    lock.locks = {view_lock_on_f()};
    PcMappingProfile wheelMenu;
    wheelMenu.menus = {menu_on("wheel", PcMenuCategory::Wheel, kQ)};
    wheelMenu.menus[0].slot = kMenuSlot;
    const Input inputs[] = {
        {"a hold moving at random",
         randomHold,
         {},
         kMapperSlot,
         [](Desk& d) {
             d.mapperRandom = {0.1, 0.9, 0.35, 0.7, 0.5, 0.2};
             d.key(kH, true);
             d.run_ms(40);
         },
         [](Desk& d) { d.run_ms(80); },
         [](Desk& d) { d.key(kH, false); }},
        {"a joystick",
         tap_and_joystick(),
         {},
         kCompassSlot,
         [&](Desk& d) { key(d, kW, kScanW, true); },
         [&](Desk& d) {
             key(d, kD, kScanD, true);
             key(d, kD, kScanD, false);
         },
         [&](Desk& d) { key(d, kW, kScanW, false); }},
        {"the view lock's finger",
         lock,
         {},
         kLockSlot,
         [](Desk& d) {
             d.tap_key(kF);
             d.run_ms(5);
             d.raw_motion(30, 10);
             d.run_ms(5);
         },
         [](Desk& d) {
             d.raw_motion(20, -10);
             d.run_ms(5);
             d.raw_motion(-6, 4);
             d.run_ms(5);
         },
         [](Desk& d) { d.tap_key(kF); }},
        {"a drag on the picture",
         {},
         {},
         0,
         [](Desk& d) {
             d.send(winmsg::kLButtonDown, 1, kDragDown);
             d.send(winmsg::kMouseMove, 1, kDragOn);
         },
         [](Desk& d) { d.send(winmsg::kMouseMove, 1, kDragOnAgain); },
         [](Desk& d) { d.send(winmsg::kLButtonUp, 0, kDragOnAgain); }},
        {"a wheel menu's finger",
         wheelMenu,
         {},
         kMenuSlot,
         [](Desk& d) {
             d.key(kQ, true);
             d.run_ms(5);
             d.raw_motion(12, 6);
             d.run_ms(5);
         },
         [](Desk& d) {
             d.raw_motion(6, 8);
             d.run_ms(5);
         },
         [](Desk& d) {
             d.key(kQ, false);
             d.run_ms(5);
         }},
        {"a macro's swipe",
         {},
         {swipe_macro()},
         kMacroSlot,
         [](Desk& d) {
             d.tap_key(kR);
             d.run_ms(60);
         },
         [](Desk& d) { d.run_ms(60); },
         [](Desk& d) { d.run_ms(200); }},
        {"the wheel swipe's finger",
         {},
         {},
         kWheelSwipeSlot,
         [](Desk& d) {
             d.wheelSwitch = true;
             const std::intptr_t screen = ((600 + d.window.originY) << 16) | (400 + d.window.originX);
             d.send(winmsg::kMouseWheel, static_cast<std::uintptr_t>(120) << 16, screen);
             d.run_ms(25);
         },
         [](Desk& d) { d.run_ms(25); },
         [](Desk& d) { d.run_ms(400); }},
    };
    struct Change {
        const char* name;
        bool landscapeFirst;
        std::function<void(Desk&)> make;
    } const changes[] = {
        {"F8", true, [](Desk& d) { d.tap_key(kF8); }},
        {"the picture turning to landscape", false, [](Desk& d) { d.turn_picture(); }},
        {"the picture turning to portrait", true, [](Desk& d) { d.turn_picture(); }},
    };
    // The held finger's way on the phone, in the touchscreen's own units.
    const auto held_path = [](const Input& input, const Change& change, bool changed) {
        Desk d(input.profile, input.macros);
        if (change.landscapeFirst) {
            d.turn_picture();
            d.run_ms(2);
        }
        const std::size_t configsBefore = d.phone.configs.size();
        input.press(d);
        EXPECT_EQ(d.phone.fingers.count(input.slot), 1u) << "nothing held";
        if (changed) {
            change.make(d);
            d.run_ms(2);
            EXPECT_GT(d.phone.configs.size(), configsBefore) << "the daemon was not told";
        } else {
            d.run_ms(2);
        }
        input.moveOn(d);
        EXPECT_EQ(d.phone.fingers.count(input.slot), 1u) << "the finger went up";
        const std::vector<Phone::Point> path = d.touchscreen.raw[input.slot];
        input.lift(d);
        d.run_ms(5);
        expect_nothing_held(d);
        return path;
    };
    for (const Change& change : changes) {
        for (const Input& input : inputs) {
            SCOPED_TRACE(std::string(input.name) + " across " + change.name);
            const std::vector<Phone::Point> expected = held_path(input, change, false);
            const std::vector<Phone::Point> got = held_path(input, change, true);
            EXPECT_GE(expected.size(), 2u) << "the finger never moved";
            EXPECT_EQ(got.size(), expected.size()) << "lifted, or moved otherwise than its own moves ask";
            if (got.size() != expected.size()) continue;
            for (std::size_t i = 0; i < got.size(); ++i) {
                EXPECT_LE(std::abs(got[i].x - expected[i].x), 1)
                    << "point " << i << " x " << got[i].x << " not " << expected[i].x << ", y " << got[i].y;
                EXPECT_LE(std::abs(got[i].y - expected[i].y), 1)
                    << "point " << i << " y " << got[i].y << " not " << expected[i].y << ", x " << got[i].x;
            }
        }
    }
}

}  // namespace
