/*
 * Carries values between the stored settings, the form's control states and the window on screen.
 * Most operations pull the window's states into the form, let the form compute, and push the
 * result back, so what the user has typed elsewhere is kept. Parameter changes go out through
 * params_, which is given this object to call back into, while the app host is told what changed
 * and Wi-Fi work goes to optional callbacks. Operations on controls do nothing while no window
 * exists.
 */
#include "ui/settings/settings_window_controller.h"

#include "ui/settings/capture_params.h"
#include "ui/settings/settings_ids.h"

// params_ receives *this while this object is still being built, so its constructor may keep the
// reference but must not call through it.
SettingsWindowController::SettingsWindowController(AppSettings& settings, SettingsWindowView& view,
                                                   SettingsAppHost& app, CaptureParamChannel& channel,
                                                   std::function<std::int64_t()> steadyNowNs)
    : settings_(settings), view_(view), app_(app), params_(settings, channel, *this, std::move(steadyNowNs)) {}

// The :: is needed: this member hides the free function of the same name and takes no argument.
int SettingsWindowController::max_encoder_cores() { return ::max_encoder_cores(reportedCores_); }

void SettingsWindowController::on_reported_cores(int cores) {
    // The stored count stays as the user set it; when the phone's limit changes what the line
    // carries, the line goes out again and the window shows the new range.
    const int32_t before = sent_fullscreen_cores(settings_, max_encoder_cores());
    // The old count must be taken before this assignment, because max_encoder_cores() reads
    // reportedCores_. If the count sent goes from 6 to 4, the settings are resent; if it is 4 both
    // times, nothing happens.
    reportedCores_ = cores;
    if (sent_fullscreen_cores(settings_, max_encoder_cores()) == before) return;
    params_.request_resend();
    refresh_controls();
}

// Callers must stop on false: the form then holds old states. Skipping the pull before a push
// would overwrite newer input in the window with those states.
bool SettingsWindowController::pull() {
    if (!view_.exists()) return false;
    view_.pull(form_);
    return true;
}

void SettingsWindowController::open() {
    if (view_.exists()) {
        // An existing window is reused, and this refresh replaces edits left unapplied when it was
        // hidden with the stored settings.
        refresh_controls();
        apply_compact_layout();
        if (adb_.autoDetectWifiIp) adb_.autoDetectWifiIp(false);
        view_.show_and_activate();
        view_.focus_control(sid::kHotkeyHud);
        start_hotkey_poll();
        return;
    }
    if (!view_.create(form_)) return;
    after_creation();
}

void SettingsWindowController::after_creation() {
    refresh_controls();
    // Runs after the refresh so that the layout has the last word on which controls are visible.
    apply_compact_layout();
    if (adb_.autoDetectWifiIp) adb_.autoDetectWifiIp(false);
    view_.focus_control(sid::kHotkeyHud);
    start_hotkey_poll();
}

void SettingsWindowController::hide() {
    stop_hotkey_poll();
    view_.hide();
}

void SettingsWindowController::start_hotkey_poll() {
    // The capture is made ready before the timer can tick; stop_hotkey_poll() undoes the two in
    // reverse order.
    capture_.start_poll();
    view_.start_timer(kHotkeyPollTimerId, kHotkeyPollPeriodMs);
}

void SettingsWindowController::stop_hotkey_poll() {
    view_.kill_timer(kHotkeyPollTimerId);
    capture_.stop_poll();
}

void SettingsWindowController::refresh_controls() {
    if (!pull()) return;
    form_.refresh(settings_, max_encoder_cores());
    push();
    // The callbacks come after the push, so that the form's older states do not overwrite what
    // they write to the window.
    if (adb_.fillWifiIpFields) adb_.fillWifiIpFields(app_.wifi_address());
    if (adb_.updateWiredWirelessCaption) adb_.updateWiredWirelessCaption();
}

void SettingsWindowController::apply_compact_layout() {
    if (!pull()) return;
    form_.apply_compact_layout(settings_);
    push();
}

void SettingsWindowController::read_screen_controls() {
    if (!pull()) return;
    form_.read_screen_controls(settings_, max_encoder_cores());
    app_.set_stretch_to_fill(settings_.stretchframe);
    app_.settings_changed();
}

void SettingsWindowController::read_roi_controls() {
    if (!pull()) return;
    form_.read_roi_controls(settings_);
    // Computed from the settings, so it has to follow the form's read, which may have changed
    // them.
    app_.set_must_sync_active(must_sync_active(settings_));
    app_.settings_changed();
}

void SettingsWindowController::read_region_type_radio() {
    if (pull()) form_.read_region_type_radio(settings_);
}

void SettingsWindowController::read_video_fields() {
    if (pull()) form_.read_video_fields(settings_);
}

void SettingsWindowController::refresh_slider_labels() {
    if (!pull()) return;
    form_.refresh_hud_and_volume_texts();
    form_.refresh_screen_value_texts(settings_);
    push();
}

void SettingsWindowController::refresh_video_panel() {
    if (!pull()) return;
    form_.refresh_video_panel(settings_);
    push();
}

void SettingsWindowController::refresh_roi_panel() {
    if (!pull()) return;
    form_.refresh_roi_panel(settings_);
    push();
}

void SettingsWindowController::set_settings_status(int controlId, const std::u16string& text) {
    set_item_text(controlId, text);
}

void SettingsWindowController::show_information(const std::u16string& caption, const std::u16string& text) {
    view_.message_box(caption, text, false);
}

void SettingsWindowController::set_item_text(int id, const std::u16string& text) {
    // The id is checked first because the form holds states only for controls in its map; an
    // unknown id is ignored.
    if (!form_.has(id) || !pull()) return;
    form_.set_text(id, text);
    push();
}

void SettingsWindowController::set_item_number(int id, int value) { set_item_text(id, u16_decimal(value)); }

// Returns at most maxChars UTF-16 units. An empty result can mean an empty field, an unknown id or
// no window.
std::u16string SettingsWindowController::item_text(int id, std::size_t maxChars) {
    if (!form_.has(id) || !pull()) return {};
    return form_.text(id).substr(0, maxChars);
}

bool SettingsWindowController::apply_all() {
    if (!pull()) return false;
    // A hotkey field holding F25, beyond the allowed F1 to F24, ends here with a warning, before
    // any setting is stored or sent.
    if (!form_.read_apply_all(settings_)) {
        view_.message_box(kSettingsWindowTitle, kInvalidHotkeyWarning, true);
        return false;
    }
    app_.set_audio_volume(settings_.volume);
    apply_screen_params(false);
    apply_video_preset(false);
    apply_roi_strategy(false);
    // Shows the settings as they stand after the three apply steps, which may differ from what was
    // typed.
    refresh_controls();
    apply_compact_layout();
    app_.settings_changed();
    app_.mark_dirty();
    return true;
}

// Unlike apply_all(), this works without a window: the settings are reset and applied, and the
// refreshes do nothing.
void SettingsWindowController::restore_defaults() {
    restore_app_settings_defaults(settings_, app_.default_split_count());
    app_.set_audio_volume(settings_.volume);
    // The controls must show the defaults before the apply steps, since reading them back would
    // otherwise store the old values again.
    refresh_controls();
    apply_screen_params(false);
    apply_video_preset(false);
    apply_roi_strategy(false);
    refresh_controls();
    app_.settings_changed();
    app_.mark_dirty();
}

void SettingsWindowController::on_command(int id) {
    using A = SettingsCommandEffect::Action;
    if (!pull()) return;
    const SettingsCommandEffect e = form_.on_command(id, settings_);
    // Must come before the actions below: they pull from the window again and would bring back the
    // states from before this command.
    push();
    if (e.mustSyncChanged) app_.set_must_sync_active(must_sync_active(settings_));
    if (e.clearRoiFrame) app_.clear_roi_frame();
    if (e.clearPairingQueues) app_.clear_pairing_queues();
    // Radio buttons and switches store into the settings at once.
    if (e.handled) app_.settings_changed();
    if (e.redraw) app_.mark_dirty();
    switch (e.action) {
        case A::ApplyAll: apply_all(); break;
        case A::RestoreDefaults: restore_defaults(); break;
        case A::Hide: hide(); break;
        case A::ApplyScreen: apply_screen_params(true); break;
        case A::ApplyVideo: apply_video_preset(true); break;
        case A::ApplyRoi: apply_roi_strategy(true); break;
        case A::ConnectWifi:
            if (adb_.connectWifi) adb_.connectWifi(false);
            break;
        case A::UsbToWifi:
            if (adb_.connectWifi) adb_.connectWifi(true);
            break;
        case A::ToggleWiredWireless:
            if (adb_.toggleWiredWireless) adb_.toggleWiredWireless();
            break;
        case A::None: break;
    }
}

// Only the value texts follow the slider while it moves; the settings are read here, not written.
void SettingsWindowController::on_hscroll() {
    if (!pull()) return;
    form_.refresh_hud_and_volume_texts();
    form_.refresh_screen_value_texts(settings_);
    push();
}

void SettingsWindowController::on_timer(int id) {
    if (id != kHotkeyPollTimerId || !view_.exists()) return;
    const auto got = capture_.poll(
        view_.visible(), [this](unsigned k) { return view_.key_down(k); }, view_.focused_control());
    if (!got) return;
    // An empty name leaves the field's text as it is, but the field still gets the focus.
    if (!got->name.empty()) set_item_text(got->field, got->name);
    view_.focus_control(got->field);
}

void SettingsWindowController::on_field_focus(int id) {
    if (!is_hotkey_field(id)) return;
    capture_.field_focused(id);
    view_.start_timer(kHotkeyPollTimerId, kHotkeyPollPeriodMs);
}

// False means the key was not taken, and the field's text and focus stay untouched. True with an
// empty name means it was taken without changing the text.
bool SettingsWindowController::on_field_key(int id, unsigned virtualKey) {
    std::u16string name;
    if (!capture_.field_key_down(id, virtualKey, name)) return false;
    if (!name.empty()) set_item_text(id, name);
    view_.start_timer(kHotkeyPollTimerId, kHotkeyPollPeriodMs);
    view_.focus_control(id);
    return true;
}
