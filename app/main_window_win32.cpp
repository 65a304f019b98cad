/*
 * Creates the mirror window, routes its messages and supplies the operations the run loop works
 * with. initialize() brings up the window, then the presenter, then the daemon link, toolbar, pet
 * and startup slot; run_loop() hands the object to RunLoop, and shutdown() takes everything down.
 * A message enters at static_window_proc(), passes through window_proc() to the router, and
 * default_proc() leads back to Windows. Changes to the view set redrawPending_ instead of drawing
 * at once. Picture timings travel from render_frame() and intake_frames() to store_presented_fps()
 * through shared members.
 */
#include "app/main_window.h"

#include <imm.h>
#include <mmsystem.h>

#include <algorithm>
#include <chrono>

#include "app/full_screen_rect.h"
#include "app/launch_options.h"
#include "app/main_window_teardown.h"
#include "app/mirror_statistics_line.h"
#include "app/presenter_configuration.h"
#include "app/view_transform_link.h"
#include "app/shared/monotonic_clock.h"
#include "app/shared/utf_text.h"
#include "app/shared/win_messages.h"
#include "mapping/controllers/controller_services.h"

#include <random>
#include "app/startup_device.h"
#include "devicelink/adb_target.h"

namespace {

constexpr wchar_t kWindowClass[] = L"ZandrelMirrorWindow";
constexpr wchar_t kWindowTitle[] = L"Zandrel";
// timeBeginPeriod() and timeEndPeriod() must be given the same value, so both read this constant.
constexpr UINT kTimerPeriodMs = 1;
// Said when a hotkey shows or hides the panel or the diagnostics.
constexpr char16_t kStatsPanelShown[] = u"统计面板：已显示";
constexpr char16_t kStatsPanelHidden[] = u"统计面板：已隐藏";
constexpr char16_t kDiagnosticsShown[] = u"诊断信息：已显示";
constexpr char16_t kDiagnosticsHidden[] = u"诊断信息：已隐藏";

// The buffer has room for the longest path Windows allows, about 32767 characters, so a deep
// install folder is not cut off. n leaves out the terminating null, and resize() drops the unused
// rest. If the call fails, n is 0 and an empty path is passed on.
std::u16string executable_directory() {
    std::wstring path(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(n);
    return executable_directory_from(std::u16string(path.begin(), path.end()));
}

// A null context switches the input method off for this child. Returning TRUE makes the
// enumeration go on to the next one.
BOOL CALLBACK detach_child_ime(HWND child, LPARAM) {
    ImmAssociateContext(child, nullptr);
    return TRUE;
}

}  // namespace

// The hooks and services only store this or addresses here, as later members are not built yet.
// slotFiles_ is given *slotFileSystem_, so the class must declare slotFileSystem_ before it:
// members are built in the order of declaration. daemon_ starts from the steady clock, the one
// mark_daemon_disconnected() also reads, so the two times can be compared. No window exists until
// initialize().
PcMainWindow::PcMainWindow(HINSTANCE instance, SharedViewState* shared)
    : instance_(instance),
      shared_(shared),
      presenter_(PresenterHooks{[this](int width, int height) { directTouch_.on_frame_size(width, height); },
                                [this](const ViewTransform& v) { hand_view_transform(v, directTouch_, compass_); },
                                [this](const StatisticsSnapshot& s) { on_stream_statistics(s); }}),
      daemon_(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
                  .count()),
      settings_(make_default_app_settings(g_defaultSplitCount)),
      keyMapper_(&monotonic_ns, make_mt19937_uniform(std::random_device{}()), pc_win32_window_services()),
      menu_(&monotonic_ns, &pc_process_rand15, pc_win32_window_services(), &pc_win32_read_raw_mouse),
      macroRunner_(&pc_win32_tick_ms, make_mt19937_uniform(pc_win32_macro_seed())),
      viewLock_(look_services()),
      compass_(look_services()),
      slotFileSystem_(make_std_slot_file_system()),
      slotFiles_(*slotFileSystem_, *this, executable_directory()),
      startupSerial_(g_startupSerial),
      serialIsNetwork_(is_network_serial(g_startupSerial)) {
    connect_editor_hit_test();
    connect_mapping_picture();
    connect_settings_adb_actions();
}

PcMainWindow::~PcMainWindow() { shutdown(); }

// Runs while the constructor is still building members, so it reads none of them. window_ is
// looked at only when hasFocus is called, and a null window counts as not focused.
PcLookServices PcMainWindow::look_services() {
    PcLookServices services;
    services.nowNs = &monotonic_ns;
    services.window = &pc_win32_look_window_services();
    services.cursor = &pc_win32_cursor_control();
    services.keyState = &pc_win32_key_state();
    services.resolveSideKey = &resolve_side_key;
    // Keys typed into other programs never move the phone's joystick.
    services.hasFocus = [this] { return window_ != nullptr && GetForegroundWindow() == window_; };
    return services;
}

// Returns false if the window or the presenter cannot be created; the steps after those two do not
// affect the result. After a failure the object may still own a window, which shutdown() destroys,
// at the latest from the destructor.
bool PcMainWindow::initialize() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = &PcMainWindow::static_window_proc;
    wc.hInstance = instance_;
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.lpszClassName = kWindowClass;
    // GetLastError() is asked only when registration returned 0. A class that is already
    // registered counts as success, so the window can still be created from it.
    classRegistered_ = RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;

    // The last argument, this, comes back in WM_NCCREATE, where static_window_proc() stores it.
    // window_ is assigned only when the call returns, so messages sent during creation are handled
    // before it is set.
    window_ = CreateWindowExW(0, kWindowClass, kWindowTitle, WS_OVERLAPPEDWINDOW, windowRect_.left, windowRect_.top,
                              windowRect_.right - windowRect_.left, windowRect_.bottom - windowRect_.top, nullptr,
                              nullptr, instance_, this);
    if (!window_) return false;
    detach_ime();
    if (!presenter_.initialize(reinterpret_cast<std::intptr_t>(window_))) return false;
    configure_presenter();

    fullScreen_ = false;
    SetWindowLongPtrW(window_, GWL_STYLE, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    ShowWindow(window_, SW_SHOWNORMAL);
    UpdateWindow(window_);
    // A program started from a launcher owns the foreground on Windows; say so explicitly so keys
    // reach the mirror at once under every window system.
    SetForegroundWindow(window_);

    connect_input_daemon();
    wire_toolbar_callbacks();
    desktopPet_.start(instance_);
    slotFiles_.load_startup_slot();
    return true;
}

// The flag is set before any work, so the destructor's call after an explicit shutdown, or a call
// made from within a step, returns at once.
void PcMainWindow::shutdown() {
    if (shutDown_) return;
    shutDown_ = true;
    // An adb run of the switch may hang (an unreachable address, a wedged adb): ended, not waited for.
    stop_adb_switch_action();
    MainWindowTeardownSteps steps;
    steps.stopPet = [this] { desktopPet_.stop(); };
    steps.destroyToolbar = [this] { toolbar_.destroy(); };
    steps.releaseWheelSwipe = [this] { wheel_swipe_release(); };
    steps.detachViewLock = [this] { viewLock_.detach_window(); };
    steps.stopDirectTouch = [this] { directTouch_.stop(); };
    steps.releasePresenter = [this] { presenter_.shutdown(); };
    steps.destroyWindow = [this] {
        // The window may already be gone, for example closed by the user: WM_DESTROY has then set
        // window_ to null and nothing is destroyed twice.
        if (window_ && IsWindow(window_)) DestroyWindow(window_);
        window_ = nullptr;
    };
    run_main_window_teardown(steps);
}

int PcMainWindow::run_loop() {
    RunLoop loop(*shared_, *this, daemon_);
    const int exitCode = loop.run();
    // The program ends from here: the window leaves the screen at once, before the streams and the
    // daemon link are stopped (each of which may have an adb run to end).
    if (window_ && IsWindow(window_)) ShowWindow(window_, SW_HIDE);
    return exitCode;
}

// The object pointer is kept in the window's user data from WM_NCCREATE on. Windows sends some
// messages before that, such as WM_GETMINMAXINFO; they find a null pointer and get the default
// handling.
LRESULT CALLBACK PcMainWindow::static_window_proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<PcMainWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self) return DefWindowProcW(hwnd, msg, wParam, lParam);
    return self->window_proc(hwnd, msg, wParam, lParam);
}

LRESULT PcMainWindow::window_proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // default_proc() gets no window handle, so it takes this one. window_ would not do: it is not
    // yet set during creation and is null from WM_DESTROY on.
    procWindow_ = hwnd;
    // Cleared before the message is routed, so whatever handles it already sees that there is no
    // window to use.
    if (msg == WM_DESTROY) window_ = nullptr;
    if (msg == winmsg::kMsgAdbSwitchDone) {
        finish_adb_switch_action(static_cast<std::uint64_t>(wParam));
        return 0;
    }
    return static_cast<LRESULT>(router_.route(msg, static_cast<std::uintptr_t>(wParam),
                                              static_cast<std::intptr_t>(lParam)));
}

std::intptr_t PcMainWindow::default_proc(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) {
    return static_cast<std::intptr_t>(DefWindowProcW(procWindow_, msg, static_cast<WPARAM>(wParam),
                                                     static_cast<LPARAM>(lParam)));
}

void PcMainWindow::take_mouse_capture() {
    if (window_) SetCapture(window_);
}

// ReleaseCapture() acts on whichever window of the thread has the capture, so ownership is checked
// first; otherwise another window could lose the mouse.
void PcMainWindow::drop_mouse_capture() {
    if (holds_mouse_capture()) ReleaseCapture();
}

bool PcMainWindow::holds_mouse_capture() { return window_ != nullptr && GetCapture() == window_; }

// The presenter takes both flags in one call, so the unchanged diagnostics flag is passed along
// with the flipped one.
void PcMainWindow::toggle_stats_panel() {
    statsPanelVisible_ = !statsPanelVisible_;
    presenter_.set_overlay_visibility(statsPanelVisible_, diagnosticsVisible_);
    set_status_text(statsPanelVisible_ ? kStatsPanelShown : kStatsPanelHidden);
    mark_dirty();
}

void PcMainWindow::toggle_diagnostics() {
    diagnosticsVisible_ = !diagnosticsVisible_;
    presenter_.set_overlay_visibility(statsPanelVisible_, diagnosticsVisible_);
    set_status_text(diagnosticsVisible_ ? kDiagnosticsShown : kDiagnosticsHidden);
    mark_dirty();
}

// The wheel swipe is released before directTouch_ stops, the same order shutdown() keeps.
void PcMainWindow::stop_direct_touch() {
    wheel_swipe_release();
    directTouch_.stop();
}

std::int64_t PcMainWindow::steady_now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The priority applies to the calling thread, so this must run on the thread that runs the loop.
// The finer timer period keeps short waits from stretching to the coarser system tick, and the
// flag records whether it was granted.
void PcMainWindow::begin_loop() {
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
    timerPeriodSet_ = timeBeginPeriod(kTimerPeriodMs) == TIMERR_NOERROR;
}

// Each successful timeBeginPeriod() needs one matching timeEndPeriod(). Clearing the flag makes a
// second call do nothing.
void PcMainWindow::end_loop() {
    if (timerPeriodSet_) timeEndPeriod(kTimerPeriodMs);
    timerPeriodSet_ = false;
}

// Empties the queue without waiting and returns true only on WM_QUIT, leaving later messages
// unread. messagesHandled_ starts at false on each call and turns true when a message of a kind
// that may start timed work was taken; timed_work_pending() reads it afterwards.
bool PcMainWindow::drain_messages() {
    MSG msg;
    messagesHandled_ = false;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) return true;
        if (message_may_start_timed_work(msg.message)) messagesHandled_ = true;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return false;
}

// Tells whether something has to be stepped by time even if no further message arrives. The
// bindings are searched only when none of the other conditions holds: with no menu, lock, touch,
// timer, macro, swipe or pairing active, a single held key still gives true.
bool PcMainWindow::timed_work_pending() {
    if (messagesHandled_ || menu_.is_open() || viewLock_.locked() || compass_.touching() ||
        keyMapper_.timer_running() || !macroRunner_.running().empty() || wheelSwipe_.state().swipeActive ||
        presenter_.pairing_pending())
        return true;
    for (const PcBindingRuntime& binding : keyMapper_.runtime())
        if (binding.held) return true;
    return false;
}

// Wakes on the frame event, on input or on the timeout, and does not report which, so the caller
// has to check for both. MWMO_INPUTAVAILABLE also ends the wait for input that was seen but not
// removed; without it such input could lie until the timeout. Without a frame event, count is 0
// and only input or time ends the wait. A timeout of -1 becomes INFINITE through the cast.
void PcMainWindow::wait_for_input_or_frame(int timeoutMs) {
    HANDLE event = shared_->frameReady ? static_cast<HANDLE>(shared_->frameReady->native_handle()) : nullptr;
    const DWORD count = event ? 1 : 0;
    MsgWaitForMultipleObjectsEx(count, event ? &event : nullptr, static_cast<DWORD>(timeoutMs),
                                QS_ALLINPUT | QS_TOUCH | QS_POINTER, MWMO_INPUTAVAILABLE);
}

bool PcMainWindow::intake_frames() {
    // Taken when the intake starts: its upload into the texture is the presenter's own timing.
    const std::int64_t takenNs = monotonic_ns();
    const IntakeResult r = presenter_.pull_frames(*shared_);
    if (r.redrawWanted) redrawPending_ = true;
    const std::int64_t published = shared_->mainPublishedNs.load();
    // Zero means nothing has been published, and an unchanged time means this picture was already
    // counted. Published at 10 ms, last render ended at 14 ms, intake at 15 ms: the wait counts as
    // 15 - 14 = 1 ms. The time is loaded after the pull, so it can be later than takenNs; the
    // difference is then negative and counts as 0.
    if (r.newPicture && published != 0 && published != lastTakenPublishNs_) {
        lastTakenPublishNs_ = published;
        // Counted from when the main thread was free: a picture published during a render waits
        // for that render, which the presenter's own timings show.
        const std::int64_t waitedNs = std::max<std::int64_t>(0, takenNs - std::max(published, lastRenderEndNs_));
        const double ms = static_cast<double>(waitedNs) / 1e6;
        takeSumMs_ += ms;
        takeMaxMs_ = std::max(takeMaxMs_, ms);
        ++takeCount_;
    }
    return r.newPicture;
}

void PcMainWindow::render_frame(bool newPicture) {
    presenter_.render(newPicture);
    // intake_frames() measures a picture's wait from this moment if the picture was published
    // during the render.
    lastRenderEndNs_ = monotonic_ns();
}

void PcMainWindow::on_size() {
    presenter_.resize();
    redrawPending_ = true;
}

// Applies the settings for the current window mode and then the overlays. toggle_fullscreen()
// repeats only the first part, as the overlay settings do not depend on the mode.
void PcMainWindow::configure_presenter() {
    presenter_.configure(presenter_settings_for(settings_, fullScreen_));
    configure_presenter_overlays();
}

void PcMainWindow::store_presented_fps(double fps) {
    {
        std::lock_guard<std::mutex> lock(shared_->frameMutex);
        shared_->screenStats.presentedFps = fps;
    }
    presenter_.set_presented_fps(fps);

    const PresenterStatistics stats = presenter_.statistics();
    MirrorStatisticsFigures figures;
    figures.receivedFps = stats.stream.screen.receivedFps;
    figures.publishedFps = stats.stream.screen.publishedFps;
    figures.presentedFps = fps;
    // The indexes pick the decode span, the summed decode time and the receive time; they must
    // follow the order in which the presenter fills stageMs.
    figures.decodeMs = stats.lastMainTimings.stageMs[4];
    figures.decodeSumMs = stats.lastMainTimings.stageMs[5];
    figures.receiveMs = stats.lastMainTimings.stageMs[3];
    figures.partsPerFrame = stats.lastMainTimings.parts;
    figures.skippedShown = stats.skippedShown;
    figures.mainSequence = stats.mainSequence;
    figures.frameBufferAllocations = shared_->frameBufferAllocations.load();
    // Ten pictures that waited 3 ms together give 0.3 ms; with no picture the average is 0 and
    // nothing is divided. The sum, maximum and count are then cleared, so the next line covers
    // only its own period.
    figures.takeMs = takeCount_ > 0 ? takeSumMs_ / takeCount_ : 0;
    figures.takeMaxMs = takeMaxMs_;
    takeSumMs_ = takeMaxMs_ = 0;
    takeCount_ = 0;
    OutputDebugStringA(mirror_statistics_line(figures).c_str());
}

// The answer holds for the moment of the call: once the lock is released, another thread may open
// or close the socket.
bool PcMainWindow::control_channel_open() {
    std::lock_guard<std::mutex> lock(shared_->socketMutex);
    return shared_->controlSocket != kInvalidSocketHandle;
}

void PcMainWindow::connect_input_daemon() { daemonConnector_.connect(); }

void PcMainWindow::finish_input_daemon_connect() { daemonConnector_.finish(); }

InputDaemonConfig PcMainWindow::input_daemon_config() {
    InputDaemonConfig config;
    config.localPort = kDaemonLocalPort;
    config.socketName = "zandrel_tessil";
    config.daemonFile = "tessild";
    config.remotePath = "/data/local/tmp/tessild";
    // The device link's target (set at start-up, by a stream's first pick or by the USB/Wi-Fi
    // switch): the daemon and the streams always address one phone.
    config.serial = get_adb_target_serial();
    config.rotation = -1;
    config.touchEnabled = true;
    config.keysEnabled = true;
    config.wheelEnabled = true;
    config.touchSlot = 0;
    config.portraitRotation = 0;
    config.landscapeRotation = 1;
    return config;
}

// The user sees the status either way; a failed attempt also writes a line of its own to the
// debugger output.
void PcMainWindow::daemon_attempt_ended(bool connected, const std::u16string& status) {
    set_status_text(status);
    if (!connected) {
        std::wstring line = L"[zandrel] input daemon not connected: ";
        line.append(status.begin(), status.end());
        line += L"\n";
        OutputDebugStringW(line.c_str());
    }
}

void PcMainWindow::mark_daemon_disconnected() { daemon_.mark_disconnected(steady_now_ns()); }

void PcMainWindow::compass_tick() { tick_compass(directTouch_, compass_); }

// The controllers speak in millionths of the view; the daemon in millionths of the phone's content.
bool PcMainWindow::send_touch_down(int slot, int x, int y) {
    // Starting from the given point means it is sent unchanged if the mapping leaves cx and cy
    // alone. The flag is true for a finger going down and false for a move.
    int cx = x, cy = y;
    directTouch_.map_finger_point(slot, true, x, y, cx, cy);
    return directTouch_.send_touch_down(slot, cx, cy);
}

bool PcMainWindow::send_touch_move(int slot, int x, int y) {
    int cx = x, cy = y;
    directTouch_.map_finger_point(slot, false, x, y, cx, cy);
    return directTouch_.send_touch_move(slot, cx, cy);
}

bool PcMainWindow::send_touch_up(int slot) { return directTouch_.send_touch_up(slot); }

// Takes a normalized position in the client area. A width or height below 2, as in a minimized
// window, is passed on as 1, so the conversion never gets zero. SetCursorPos() expects screen
// coordinates, hence the ClientToScreen() step.
bool PcMainWindow::warp_cursor(int x, int y) {
    RECT client;
    if (!window_ || !IsWindow(window_) || !GetClientRect(window_, &client)) return false;
    const int w = client.right - client.left;
    const int h = client.bottom - client.top;
    POINT p{normalized_to_pixel(x, w < 2 ? 1 : w), normalized_to_pixel(y, h < 2 ? 1 : h)};
    ClientToScreen(window_, &p);
    return SetCursorPos(p.x, p.y) != 0;
}

void PcMainWindow::toggle_fullscreen() {
    if (!window_) return;
    if (!fullScreen_) {
        MONITORINFO mi{};
        mi.cbSize = sizeof(mi);
        const bool read = GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &mi) != 0;
        const std::optional<ScreenRect> target =
            full_screen_rect(read,
                             ScreenRect{mi.rcMonitor.left, mi.rcMonitor.top, mi.rcMonitor.right, mi.rcMonitor.bottom});
        if (!target) return;  // no monitor to cover: the window stays as it is
        fullScreen_ = true;
        // Saved before style and size change; afterwards it would be the monitor's rectangle, and
        // the way back to the old place would be lost.
        GetWindowRect(window_, &windowRect_);
        presenter_.configure(presenter_settings_for(settings_, fullScreen_));
        SetWindowLongPtrW(window_, GWL_STYLE, WS_POPUP | WS_VISIBLE);
        // Size is the difference of the edges, since a monitor need not start at 0: one reaching
        // from 1920 to 4480 gives a width of 2560. SWP_FRAMECHANGED makes Windows apply the new
        // style to the frame.
        SetWindowPos(window_, HWND_TOP, target->left, target->top, target->right - target->left,
                     target->bottom - target->top, SWP_FRAMECHANGED);
    } else {
        fullScreen_ = false;
        SetWindowLongPtrW(window_, GWL_STYLE, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
        fittedToVideo_ = false;
        presenter_.configure(presenter_settings_for(settings_, fullScreen_));
        // Without a picture to fit, the window goes back where it was before full screen.
        if (!presenter_.fit_window_to_video(true)) {
            SetWindowPos(window_, nullptr, windowRect_.left, windowRect_.top, windowRect_.right - windowRect_.left,
                         windowRect_.bottom - windowRect_.top, SWP_FRAMECHANGED | SWP_NOZORDER);
        }
    }
    redrawPending_ = true;
}

void PcMainWindow::set_status_text(const std::u16string& text) {
    // Through the shared state's status path, as the streams' lines go, so the debugger output keeps
    // what the user was told (a skipped slot-file line, a failed save), each time it is said.
    shared_->set_status_text(text, StatusRepeat::Written);
    // text may be a reference to one of these two members. Comparing addresses skips the copy onto
    // itself, while the other member still receives the text.
    if (&text != &presenterStatus_) presenterStatus_ = text;
    // The toolbar's status line shows the latest message, whoever set it.
    if (&text != &statusMessage_) statusMessage_ = text;
    redrawPending_ = true;
}

// Without an input method, key presses arrive as plain keys instead of starting a text
// composition. Only child windows that exist at the time of the call are reached.
void PcMainWindow::detach_ime() {
    if (!window_ || !IsWindow(window_)) return;
    ImmAssociateContext(window_, nullptr);
    EnumChildWindows(window_, &detach_child_ime, 0);
}
