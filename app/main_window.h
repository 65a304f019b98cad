#pragma once
// PcMainWindow: the desktop program's main application object. It owns the mirror window and
// everything that lives on the main thread; the start-up routine keeps it for the whole run.
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "app/daemon_reconnect.h"
#include "app/run_loop.h"
#include "app/shared_view_state.h"
#include "app/startup_sequence.h"
#include "app/touch_slots.h"
#include "app/window_message_router.h"
#include "render/presenter.h"

// The daemon link as the main window drives it: (re)deploy and connect, and its state.
class InputDaemonLink {
public:
    virtual ~InputDaemonLink() = default;
    virtual bool connect(HWND window, const std::string& serial) = 0;
    virtual bool is_connected() = 0;
    virtual std::u16string status_text() = 0;
    virtual void stop() = 0;
};

class PcMainWindow : public MainWindowComponent, private RunLoopHost, private TouchSink, private MainWindowMessageHost {
public:
    static constexpr int kInitialLeft = 100;
    static constexpr int kInitialTop = 100;
    static constexpr int kInitialRight = 820;
    static constexpr int kInitialBottom = 320;

    PcMainWindow(HINSTANCE instance, SharedViewState* shared);
    ~PcMainWindow() override;
    PcMainWindow(const PcMainWindow&) = delete;
    PcMainWindow& operator=(const PcMainWindow&) = delete;

    bool initialize() override;
    int run_loop() override;
    void shutdown();

    // Touch slots and coordinate services for the mapping controllers.
    bool touch_down(int slot, int x, int y) { return slots_.touch_down(slot, x, y); }
    bool touch_move(int slot, int x, int y) { return slots_.touch_move(slot, x, y); }
    bool touch_up(int slot) { return slots_.touch_up(slot); }
    bool tap_free_slot(int x, int y, int avoidSlot) { return slots_.tap_free_slot(x, y, avoidSlot); }
    bool warp_cursor(int x, int y);
    void toggle_fullscreen();
    void set_status_text(const std::u16string& text);
    void detach_ime();
    void mark_daemon_disconnected();
    void connect_input_daemon() override;
    void mark_dirty() { redrawPending_ = true; }

    HWND window() const { return window_; }
    Presenter& presenter() { return presenter_; }
    SharedViewState* shared() const { return shared_; }

private:
    static LRESULT CALLBACK static_window_proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT window_proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

    // MainWindowMessageHost
    Chain chain() override { return chain_; }
    MainWindowHotkeys hotkeys() override { return hotkeys_; }
    std::intptr_t default_proc(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) override;
    void post_quit() override { PostQuitMessage(0); }
    void toggle_stats_panel() override;
    void toggle_diagnostics() override;
    void on_size() override;
    void clear_touch_slots() override { slots_.clear(); }
    void stop_direct_touch() override;

    // RunLoopHost
    std::int64_t steady_now_ns() override;
    void begin_loop() override;
    void end_loop() override;
    bool drain_messages() override;
    RunLoopControllers& controllers() override { return controllers_; }
    bool intake_frames() override;
    bool window_valid() override { return window_ != nullptr && IsWindow(window_); }
    bool daemon_link_up() override { return daemonLink_ && daemonLink_->is_connected(); }
    bool control_channel_open() override;
    bool redraw_pending() override { return redrawPending_; }
    void clear_redraw_pending() override { redrawPending_ = false; }
    void render_frame(bool newPicture) override;
    void store_presented_fps(double fps) override;
    void yield_time_slice() override { Sleep(0); }
    void wait_for_input_or_frame(int timeoutMs) override;

    // TouchSink: the direct touch input carries these once the daemon link is wired in.
    bool send_touch_down(int slot, int x, int y) override;
    bool send_touch_move(int slot, int x, int y) override;
    bool send_touch_up(int slot) override;
    void link_failed() override { mark_daemon_disconnected(); }

    PresenterSettings presenter_settings() const;

    HINSTANCE instance_;
    SharedViewState* shared_;
    Presenter presenter_;
    std::unique_ptr<InputDaemonLink> daemonLink_;
    RunLoopControllers controllers_;
    TouchSlotTable slots_{*this};
    HWND window_ = nullptr;
    RECT windowRect_{kInitialLeft, kInitialTop, kInitialRight, kInitialBottom};
    bool fullScreen_ = false;
    bool stretchToFill_ = true;
    bool statsPanelVisible_ = true;
    bool redrawPending_ = true;
    bool fittedToVideo_ = false;
    bool diagnosticsVisible_ = false;
    MainWindowHotkeys hotkeys_;
    Chain chain_;
    WindowMessageRouter router_{*this};
    HWND procWindow_ = nullptr;  // the window of the message being routed
    std::u16string presenterStatus_;
    std::string startupSerial_;
    bool serialIsNetwork_ = false;
    DaemonReconnectPolicy daemon_;
    bool classRegistered_ = false;
    bool timerPeriodSet_ = false;
    bool shutDown_ = false;
};
