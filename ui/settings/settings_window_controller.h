#pragma once
// The settings window's behaviour: opening (built once, then only hidden and shown again), the
// refresh from AppSettings, the read-back before every apply action, the commands of its
// buttons and switches, the hotkey poll, "应用全部" and "恢复默认". The window itself is a
// SettingsWindowView: the Win32 edge in the program, a fake in the tests.
#include <cstdint>
#include <functional>
#include <string>

#include "mapping/profile/app_settings.h"
#include "ui/settings/capture_param_sync.h"
#include "ui/settings/hotkey_capture.h"
#include "ui/settings/settings_form.h"

// The window as the controller sees it. Everything but create does nothing without the window.
class SettingsWindowView {
public:
    virtual ~SettingsWindowView() = default;
    virtual bool exists() = 0;
    // Builds the window (visible) with every control of settings_control_table in the form's states.
    virtual bool create(const SettingsForm& form) = 0;
    virtual bool visible() = 0;
    // Copies the form's states to the controls (only what changed) and the window size.
    virtual void push(const SettingsForm& form) = 0;
    // Copies what the user changed (texts of edit fields, check states, slider positions) into the form.
    virtual void pull(SettingsForm& form) = 0;
    virtual void show_and_activate() = 0;
    virtual void hide() = 0;
    virtual void focus_control(int id) = 0;
    virtual int focused_control() = 0;  // id of the window's control with the keyboard focus, else 0
    virtual void start_timer(int id, int periodMs) = 0;
    virtual void kill_timer(int id) = 0;
    virtual void message_box(const std::u16string& caption, const std::u16string& text, bool warning) = 0;
    virtual bool key_down(unsigned virtualKey) = 0;  // asynchronous key state
};

// What the window changes in the rest of the program.
class SettingsAppHost {
public:
    virtual ~SettingsAppHost() = default;
    virtual int default_split_count() = 0;
    virtual std::u16string wifi_address() = 0;
    virtual void set_must_sync_active(bool active) = 0;
    virtual void clear_roi_frame() = 0;
    virtual void clear_pairing_queues() = 0;
    virtual void set_stretch_to_fill(bool stretch) = 0;
    virtual void set_audio_volume(int32_t volume) = 0;
    virtual void mark_dirty() = 0;  // statistics panel refresh and redrawPending
    // The settings block may have changed: what reads it (the presenter, its overlays) reads it again.
    virtual void settings_changed() = 0;
};

// The USB / Wi-Fi switch the "ADB / WiFi 连接" group drives; unset members do nothing. The three
// that run adb only start their action (false: not started, as while another runs); the switch
// shows the outcome in the group once adb is done, and the window goes on answering meanwhile.
struct SettingsAdbActions {
    std::function<bool(bool withUsbStep)> connectWifi;
    std::function<void()> toggleWiredWireless;
    std::function<bool(bool forced)> autoDetectWifiIp;
    std::function<void(const std::u16string& address)> fillWifiIpFields;
    std::function<void()> updateWiredWirelessCaption;
};

class SettingsWindowController : private CaptureParamHost {
public:
    SettingsWindowController(AppSettings& settings, SettingsWindowView& view, SettingsAppHost& app,
                             CaptureParamChannel& channel, std::function<std::int64_t()> steadyNowNs);

    void set_adb_actions(SettingsAdbActions actions) { adb_ = std::move(actions); }
    CaptureParamSync& params() { return params_; }
    const SettingsForm& form() const { return form_; }
    bool exists() { return view_.exists(); }

    // The encoder cores the phone reported with its frames (0: none).
    void set_reported_cores(int cores) { reportedCores_ = cores; }
    int max_encoder_cores() override;
    // The frame intake's new statistics: when the phone's limit changes the full-screen cores the
    // line carries, the line is re-sent and the window refreshed; the stored count never changes.
    void on_reported_cores(int cores);

    void open();
    void hide();
    void refresh_controls();
    void apply_compact_layout();
    void read_screen_controls() override;
    void read_roi_controls() override;
    bool apply_all();
    void restore_defaults();
    void set_item_text(int id, const std::u16string& text);
    void set_item_number(int id, int value);
    std::u16string item_text(int id, std::size_t maxChars);

    bool apply_screen_params(bool userAction) { return params_.apply_screen_params(userAction); }
    bool apply_video_preset(bool userAction) { return params_.apply_video_preset(userAction); }
    bool apply_roi_strategy(bool userAction) { return params_.apply_roi_strategy(userAction); }
    void auto_sync_screen_params() { params_.auto_sync_screen_params(); }

    // Events of the window.
    void on_command(int id);
    void on_hscroll();
    void on_close() { hide(); }
    void on_destroyed() { capture_.stop_poll(); }
    void on_timer(int id);
    void on_field_focus(int id);
    void on_field_focus_lost(int id) { capture_.field_lost_focus(id); }
    // True when the key was an allowed hotkey and the message is swallowed.
    bool on_field_key(int id, unsigned virtualKey);

    void start_hotkey_poll();
    void stop_hotkey_poll();

private:
    // CaptureParamHost
    bool settings_window_exists() override { return view_.exists(); }
    void read_region_type_radio() override;
    void read_video_fields() override;
    void refresh_slider_labels() override;
    void refresh_video_panel() override;
    void refresh_roi_panel() override;
    void set_settings_status(int controlId, const std::u16string& text) override;
    void show_information(const std::u16string& caption, const std::u16string& text) override;
    void clear_roi_frame() override { app_.clear_roi_frame(); }

    void after_creation();
    bool pull();  // false without the window
    void push() { view_.push(form_); }

    AppSettings& settings_;
    SettingsWindowView& view_;
    SettingsAppHost& app_;
    SettingsForm form_;
    HotkeyCapture capture_;
    CaptureParamSync params_;
    SettingsAdbActions adb_;
    int reportedCores_ = 0;
};
