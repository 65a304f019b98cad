#pragma once
// PcMainWindow: the desktop program's main application object. It owns the mirror window and
// everything that lives on the main thread; the start-up routine keeps it for the whole run.
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "app/controller_links.h"
#include "app/controller_wiring.h"
#include "app/daemon_reconnect.h"
#include "app/input_daemon_connector.h"
#include "app/run_loop.h"
#include "app/shared/shared_view_state.h"
#include "app/shared/tcp_socket.h"
#include "app/startup_sequence.h"
#include "app/shared/touch_slots.h"
#include "app/wheel_swipe.h"
#include "app/window_message_router.h"
#include "mapping/profile/app_settings.h"
#include "mapping/look/compass_controller.h"
#include "mapping/daemonlink/direct_touch_input.h"
#include "mapping/controllers/key_mapper.h"
#include "mapping/controllers/macro_runner.h"
#include "mapping/profile/mapping_profile.h"
#include "mapping/controllers/menu_controller.h"
#include "mapping/look/menu_view_lock_bridge.h"
#include "mapping/look/raw_input_stats.h"
#include "mapping/profile/slot_file_system.h"
#include "mapping/profile/slot_files.h"
#include "mapping/look/view_lock_controller.h"
#include "render/presenter.h"
#include "ui/settings/capture_param_sync.h"
#include "ui/pet/desktop_pet_window.h"
#include "ui/editor/mapping_editor.h"
#include "ui/editor/options_result_dispatch.h"
#include "ui/settings/settings_window_controller.h"
#include "ui/settings/settings_window_win32.h"
#include "ui/toolbar/mapping_toolbar.h"

class PcMainWindow;

// What the wheel swipe reaches of the main window (main_window_wheel_swipe_win32.cpp): it sends in
// millionths of the phone's content, straight to the direct touch input.
class WheelSwipeLink final : public WheelSwipeHost {
public:
    WheelSwipeLink(PcMainWindow& owner, PcDirectTouchInput& input, PcViewLockController& viewLock,
                   const bool& wheelSwitch, HWND& window)
        : owner_(owner), input_(input), viewLock_(viewLock), wheelSwitch_(wheelSwitch), window_(window) {}
    bool wheel_switch_on() override { return wheelSwitch_; }
    bool daemon_link_up() override;
    bool mouse_look_engaged() override;
    bool map_screen_point(int screenX, int screenY, int& x, int& y) override;
    int pixels_to_content_ppm(int pixels) override;
    bool send_touch_down(int slot, int x, int y) override;
    bool send_touch_move(int slot, int x, int y) override;
    bool send_touch_up(int slot) override;
    void link_failed() override;

private:
    PcMainWindow& owner_;
    PcDirectTouchInput& input_;
    PcViewLockController& viewLock_;
    const bool& wheelSwitch_;
    HWND& window_;
};

class PcMainWindow : public MainWindowComponent,
                     private RunLoopHost,
                     private RunLoopControllers,
                     private TouchSink,
                     private MainWindowMessageHost,
                     private SlotFileHost,
                     private MappingEditorHost,
                     private SettingsAppHost,
                     private ControllerWiringHost,
                     private InputDaemonConnectHost {
public:
    static constexpr int kInitialLeft = 100;
    static constexpr int kInitialTop = 100;
    static constexpr int kInitialRight = 820;
    static constexpr int kInitialBottom = 320;
    static constexpr int kDaemonLocalPort = 18889;

    PcMainWindow(HINSTANCE instance, SharedViewState* shared);
    ~PcMainWindow() override;
    PcMainWindow(const PcMainWindow&) = delete;
    PcMainWindow& operator=(const PcMainWindow&) = delete;

    bool initialize() override;
    int run_loop() override;
    void shutdown();

    // Touch slots and coordinate services for the mapping controllers.
    bool touch_down(int slot, int x, int y) override { return slots_.touch_down(slot, x, y); }
    bool touch_move(int slot, int x, int y) override { return slots_.touch_move(slot, x, y); }
    bool touch_up(int slot) override { return slots_.touch_up(slot); }
    bool tap_free_slot(int x, int y, int avoidSlot) override { return slots_.tap_free_slot(x, y, avoidSlot); }
    bool slot_busy(int slot) override { return slots_.busy(slot); }
    bool warp_cursor(int x, int y) override;
    void toggle_fullscreen();
    void detach_ime() override;
    void mark_daemon_disconnected();
    // A raw-input statistics report that fell due becomes the status line.
    void show_raw_input_report(const std::optional<std::u16string>& report);
    void show_mapping_status(const std::u16string& text) override;
    // A key or wheel step for the phone; a failed send marks the daemon link down.
    bool send_phone_key(int linuxKeyCode, bool down) override;
    bool send_phone_wheel(int amount) override;
    // Starts a (re)connect of the daemon link on the direct touch input's own thread; one asked
    // for while another runs replaces it (the running one gives up at its next step).
    void connect_input_daemon() override;
    // Wheel-to-swipe emulation (main_window_wheel_swipe_win32.cpp).
    bool wheel_swipe_on_wheel(std::uintptr_t wParam, std::intptr_t lParam) override;
    void wheel_swipe_tick() override;
    void wheel_swipe_release();

    // Builds the controllers' callbacks again and installs them (every daemon (re)connect).
    void wire_controller_callbacks();
    MappingControllers mapping_controllers();
    bool is_key_bound_in_mapping(unsigned key, std::intptr_t lParam) override;
    SlotFiles& slot_files() { return slotFiles_; }
    AppSettings& app_settings() { return settings_; }

    // USB and Wi-Fi switching of the adb link (main_window_adb_switch_win32.cpp). The settings
    // window's buttons call connect_wifi(false) (3503), connect_wifi(true) (3504) and
    // toggle_wired_wireless (3507); its refresh calls fill_wifi_ip_fields(wifiAddress_) and then
    // update_wired_wireless_caption; building and opening it call auto_detect_wifi_ip(false). The
    // four actions that run adb only start (false: not started, as while another runs); their
    // outcome is applied when the switch's worker is done.
    bool connect_wifi(bool withUsbStep);
    void toggle_wired_wireless();
    bool switch_to_wired();
    void switch_adb_target(const std::string& serial, bool wireless, const std::u16string& message);
    bool auto_detect_wifi_ip(bool forced);
    bool read_device_wlan_ip(std::string& address, std::u16string& message);
    std::string build_wifi_target();
    bool read_ip_octet_field(int id, int& value);
    bool apply_saved_wifi_address(const std::string& address);
    void fill_wifi_ip_fields(const std::u16string& address);
    void update_wired_wireless_caption();
    // A settings-window control's text, at most 127 characters; empty without the window.
    std::u16string read_settings_item_text(int id);
    // The switch's worker is done with the ticket's action: its outcome is applied here.
    void finish_adb_switch_action(std::uint64_t ticket);
    // Ends the switch's action under way; its outcome is never applied.
    void stop_adb_switch_action();

    // The on-screen mapping editor (edit mode, tools, selection), for the toolbar.
    PcMappingEditor& editor() { return editor_; }

    // The mapping toolbar (main_window_toolbar_win32.cpp): built once the window exists.
    void wire_toolbar_callbacks();
    // The latest status message, else the controllers' status lines.
    std::u16string compose_hud_status_text();
    // Shows or hides the mapping picture; while hidden the editor ignores every click.
    void toggle_mapping_ui();

    HWND window() const { return window_; }
    Presenter& presenter() { return presenter_; }
    SharedViewState* shared() const { return shared_; }

    // The settings window and the capture-service parameter lines (main_window_settings_win32.cpp).
    void open_settings_window() override;
    void hide_settings_window();
    void refresh_settings_controls();
    void read_screen_controls();
    void read_roi_controls();
    bool apply_all_settings();
    void apply_compact_layout();
    void set_settings_item_text(int id, const std::u16string& text);
    void set_settings_item_number(int id, int value);
    // A control's text, at most maxChars characters; empty without the window.
    std::u16string settings_item_text(int id, std::size_t maxChars) { return settingsWindow_.item_text(id, maxChars); }
    bool apply_screen_params(bool userAction);
    bool apply_video_preset(bool userAction);
    bool apply_roi_strategy(bool userAction);
    bool send_control_line(const std::string& text) { return paramChannel_.send_control_line(text); }
    CaptureLineChannels send_control_and_video_line(const std::string& text) {
        return paramChannel_.send_control_and_video_line(text);
    }
    bool is_control_channel_open() { return paramChannel_.is_control_channel_open(); }
    int max_encoder_cores() { return settingsWindow_.max_encoder_cores(); }
    // The parameter lines go out again once the control connection is (back) up.
    void request_param_resend_pending() { settingsWindow_.params().request_resend(); }
    HWND settings_window() const { return settingsView_.handle(); }
    // The USB / Wi-Fi switch behind the "ADB / WiFi 连接" group.
    void set_settings_adb_actions(SettingsAdbActions actions) { settingsWindow_.set_adb_actions(std::move(actions)); }

private:
    static LRESULT CALLBACK static_window_proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT window_proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

    // MainWindowMessageHost
    Chain chain() override;
    MainWindowHotkeys hotkeys() override;
    bool block_unbound() override { return blockUnbound_; }
    bool menu_open() override { return menu_.is_open(); }
    void menu_raw_input(std::intptr_t lParam) override {
        rawInput_.count_menu_offer(menu_.on_raw_input(window_, lParam));
    }
    bool view_lock_locked() override { return viewLock_.locked(); }
    void count_menu_raw_input() override { rawInput_.count_menu_raw_input(); }
    void note_raw_input() override { rawInput_.note_raw_input(); }
    bool view_lock_raw_input(std::intptr_t lParam) override { return viewLock_.on_raw_input(window_, lParam); }
    void detach_view_lock() override { viewLock_.detach_window(); }
    void reset_compass() override { compass_.reset(); }
    void reset_menu() override { menu_.reset(); }
    void stop_all_macros() override { macroRunner_.stop_all(); }
    void release_all_keys() override { keyMapper_.release_all(); }
    std::intptr_t default_proc(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) override;
    void post_quit() override { PostQuitMessage(0); }
    void toggle_stats_panel() override;
    void toggle_diagnostics() override;
    void on_size() override;
    void clear_touch_slots() override { slots_.clear(); }
    void stop_direct_touch() override;
    void on_move() override { toolbar_.dock_to_owner(); }
    void destroy_toolbar() override { toolbar_.destroy(); }
    // The capture that keeps the releases of the buttons pressed into the key chain coming here.
    void take_mouse_capture() override;
    void drop_mouse_capture() override;
    bool holds_mouse_capture() override;
    bool is_this_window(std::intptr_t handle) override {
        return window_ != nullptr && reinterpret_cast<HWND>(handle) == window_;
    }
    bool drag_keeps_mouse_capture() override { return editor_.mouse_drag_active(); }

    // SlotFileHost: what loading and saving a slot reaches.
    PcMappingProfile active_profile() override { return keyMapper_.profile(); }
    std::vector<PcMacro> macros() override { return macros_; }
    void apply_pending_settings_edits() override;
    SlotSettings settings() override;
    PetSnapshot pet_state() override;
    void reset_controllers() override;
    void set_profile(const PcMappingProfile& profile) override {
        keyMapper_.set_profile(profile);
        editor_.on_profile_replaced();  // dialogs and captures opened before find their element gone
    }
    void set_macros(const std::vector<PcMacro>& macros) override;
    void set_mapper_enabled(bool enabled) override { keyMapper_.set_enabled(enabled); }
    void request_overlay_refresh() override {
        presenter_.request_overlay_refresh();
        redrawPending_ = true;
    }
    void store_settings(const SlotSettings& settings) override;
    void set_pet_mode(int32_t mode) override;
    void set_pet_position(int32_t x, int32_t y) override;
    void set_pet_scale(float scale) override;
    void set_stretch_to_fill(bool stretch) override;
    void set_audio_volume(int32_t volume) override;
    void set_must_sync_active(bool active) override { shared_->mustSyncActive = active; }
    void clear_roi_frame() override { presenter_.clear_roi_frame(*shared_); }
    void refresh_settings_window() override;
    void request_param_resend() override;
    void refresh_toolbar(bool wheelswitch, bool blockunbound, int32_t petMode) override;
    void set_status_text(const std::u16string& text) override;
    void mark_dirty() override { redrawPending_ = true; }

    // RunLoopHost
    std::int64_t steady_now_ns() override;
    void begin_loop() override;
    void end_loop() override;
    bool drain_messages() override;
    RunLoopControllers& controllers() override { return *this; }

    // RunLoopControllers: the per-pass ticks of the mapping controllers.
    void flush_menu_motion() override { menu_.flush_mouse_delta(false); }
    void flush_view_lock_motion() override { viewLock_.flush_mouse_delta(false); }
    void update_raw_input_stats() override { show_raw_input_report(rawInput_.update_raw_input_stats(false)); }
    void flush_raw_input() override { rawInput_.flush_raw_input(); }
    void compass_tick() override;
    void menu_tick() override { menu_.tick(); }
    void macro_tick() override { macroRunner_.tick(); }
    void key_mapper_tick() override { keyMapper_.tick(); }
    bool menu_open() const override { return menu_.is_open(); }
    bool intake_frames() override;
    bool window_valid() override { return window_ != nullptr && IsWindow(window_); }
    bool daemon_link_up() override { return directTouch_.is_connected(); }
    void finish_input_daemon_connect() override;

    // InputDaemonConnectHost
    std::int64_t connect_clock_ns() override { return steady_now_ns(); }
    void* input_window() override { return window_; }
    InputDaemonConfig input_daemon_config() override;
    void wire_controllers() override { wire_controller_callbacks(); }
    void daemon_attempt_ended(bool connected, const std::u16string& status) override;
    void daemon_status_changed(const std::u16string& status) override { set_status_text(status); }
    bool control_channel_open() override;
    bool redraw_pending() override { return redrawPending_; }
    void clear_redraw_pending() override { redrawPending_ = false; }
    void render_frame(bool newPicture) override;
    void store_presented_fps(double fps) override;
    bool timed_work_pending() override;
    void wait_for_input_or_frame(int timeoutMs) override;

    // TouchSink: the direct touch input carries these once the daemon link is wired in.
    bool send_touch_down(int slot, int x, int y) override;
    bool send_touch_move(int slot, int x, int y) override;
    bool send_touch_up(int slot) override;
    void link_failed() override { mark_daemon_disconnected(); }

    // MainWindowMessageHost: the editor's mouse handlers and the option dialogs' results.
    bool handle_editor_mouse(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) override;
    bool handle_lock_region_mouse(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) override;
    bool edit_mode() override { return editor_.edit_mode(); }
    bool place_element_at_click(std::intptr_t lParam) override;
    void options_dialog_result(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) override;
    // The editor finds what lies under a press with the overlay's own geometry.
    void connect_editor_hit_test();
    // The overlay layer draws the key-mapping picture through the overlay drawing.
    void connect_mapping_picture();
    // The settings window's ADB / Wi-Fi buttons run the USB and Wi-Fi switch.
    void connect_settings_adb_actions();

    // MappingEditorHost (set_mapper_enabled, request_overlay_refresh, set_status_text and
    // mark_dirty are shared with the slot files).
    const PcMappingProfile& live_profile() override { return keyMapper_.profile(); }
    void install_profile(const PcMappingProfile& profile) override { keyMapper_.set_profile(profile); }
    bool mapper_enabled() override { return keyMapper_.is_enabled(); }
    void reset_view_lock_controller() override { viewLock_.reset(); }
    void reset_compass_controller() override { compass_.reset(); }
    void reset_menu_controller() override { menu_.reset(); }
    bool view_lock_engaged() override { return viewLock_.locked(); }
    void hand_macros_to_runner(std::vector<PcMacro> copy) override { macroRunner_.set_macros(std::move(copy)); }
    void stop_running_macros() override { macroRunner_.stop_all(); }
    void set_overlay_macro_view(const std::vector<PcMacro>* macros, int32_t selectedMacro, int32_t selectedStep,
                                bool stepPanelOpen) override;
    bool mapping_ui_hidden() override { return mappingUiHidden_; }
    void render_now() override { render_frame(false); }
    std::optional<EditorViewArea> view_area() override;
    void capture_mouse() override;
    void release_mouse_capture() override;
    std::optional<PcKeyCapture> run_key_bind_dialog() override;
    bool open_normal_key_options_dialog(const PcNormalKeyOptions& seed, int32_t context) override;
    bool open_lock_options_dialog(const PcLockOptions& seed, int32_t context) override;
    bool open_compass_options_dialog(const PcCompassOptions& seed, int32_t context) override;
    bool open_menu_options_dialog(const PcMenuOptions& seed, int32_t context) override;

    // The presenter's settings and those of its overlays, from the live settings block: at
    // start-up, after a slot load and after every change the settings window stores.
    void configure_presenter();
    // The settings of the overlays and the panel, and their visibility, into the presenter.
    void configure_presenter_overlays();
    PcLookServices look_services();

    HINSTANCE instance_;
    SharedViewState* shared_;
    Presenter presenter_;
    PcDirectTouchInput directTouch_;
    TouchSlotTable slots_{*this};
    DaemonReconnectPolicy daemon_;
    AppSettings settings_;
    bool blockUnbound_ = false;
    bool wheelSwitch_ = false;
    std::u16string wifiAddress_;
    PcKeyMapper keyMapper_;
    PcMenuController menu_;
    PcMacroRunner macroRunner_;
    PcViewLockController viewLock_;
    PcCompassController compass_;
    PcRawInputStats rawInput_;
    std::u16string statusMessage_ = u"映射就绪：点击右侧的 PC 映射 开始编辑";
    std::vector<PcMacro> macros_;
    PcDesktopPetWindow desktopPet_;
    std::unique_ptr<SlotFileSystem> slotFileSystem_;
    SlotFiles slotFiles_;
    PcMenuViewLockBridge menuViewLock_{viewLock_, rawInput_};
    MappingControllerLinks<HWND> controllerLinks_{mapping_controllers(), window_};
    DirectTouchLink<HWND> directTouchLink_{directTouch_, window_};
    HWND window_ = nullptr;
    RECT windowRect_{kInitialLeft, kInitialTop, kInitialRight, kInitialBottom};
    bool fullScreen_ = false;
    bool statsPanelVisible_ = true;
    bool redrawPending_ = true;
    bool fittedToVideo_ = false;
    bool diagnosticsVisible_ = false;
    WindowMessageRouter router_{*this};
    HWND procWindow_ = nullptr;  // the window of the message being routed
    WheelSwipeLink wheelSwipeLink_{*this, directTouch_, viewLock_, wheelSwitch_, window_};
    WheelSwipe wheelSwipe_{wheelSwipeLink_, slots_, [this] { return steady_now_ns(); }};
    InputDaemonConnector daemonConnector_{directTouch_, daemon_, slots_, wheelSwipe_, mapping_controllers(), *this};
    std::u16string presenterStatus_;
    std::string startupSerial_;
    bool serialIsNetwork_ = false;
    bool classRegistered_ = false;
    bool timerPeriodSet_ = false;
    bool messagesHandled_ = false;  // the last drain of the run loop dispatched something
    // Publish-to-intake times of the main pictures taken in the current second.
    std::int64_t lastTakenPublishNs_ = 0;
    std::int64_t lastRenderEndNs_ = 0;
    double takeSumMs_ = 0;
    double takeMaxMs_ = 0;
    int takeCount_ = 0;
    bool shutDown_ = false;

    // USB and Wi-Fi switching: the portable switch and what it reaches of this window, made on
    // first use.
    class AdbSwitchLink;
    AdbSwitchLink& adb_switch_link();
    std::shared_ptr<AdbSwitchLink> adbSwitchLink_;
    int wifiFirstOctet_ = 192;

    PcMappingEditor editor_{*this, macros_};
    PcMappingToolbar toolbar_;
    bool mappingUiHidden_ = false;
    OptionsResultInbox optionsResults_;  // records of confirmed option dialogs until their message arrives

    // Settings window and parameter lines.
    void auto_sync_screen_params() override { settingsWindow_.auto_sync_screen_params(); }
    void on_stream_statistics(const StatisticsSnapshot& s) { settingsWindow_.on_reported_cores(s.senderPartCount); }
    int default_split_count() override;
    std::u16string wifi_address() override { return wifiAddress_; }
    void clear_pairing_queues() override { presenter_.clear_pairing_queues(); }
    void settings_changed() override { configure_presenter(); }
    CaptureParamChannel paramChannel_{*shared_, &send_capture_line_tcp, &tcp_shutdown};
    SettingsWindowWin32 settingsView_{instance_};
    SettingsWindowController settingsWindow_{settings_, settingsView_, *this, paramChannel_,
                                             [this] { return steady_now_ns(); }};
};
