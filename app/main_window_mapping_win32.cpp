// PcMainWindow's side of the mapping controllers: their callbacks, the key chain and the slot
// files' after-effects.
#include <algorithm>

#include "app/main_window.h"
#include "app/shared/monotonic_clock.h"
#include "mapping/controllers/bound_keys.h"
#include "mapping/look/controller_reset.h"
#include "mirror/audio_player.h"

MappingControllers PcMainWindow::mapping_controllers() {
    // The entries are matched by position, so their order must follow the members of
    // MappingControllers.
    return {keyMapper_, compass_, menu_, macroRunner_, viewLock_, rawInput_, menuViewLock_};
}

void PcMainWindow::wire_controller_callbacks() {
    wire_mapping_controllers(mapping_controllers(), *this, macros_, window_, &monotonic_ns);
}

bool PcMainWindow::send_phone_key(int linuxKeyCode, bool down) {
    // A failed send also marks the daemon link as disconnected, so callers needn't do it
    // themselves; they still get false for the lost key.
    const bool ok = directTouch_.send_key(linuxKeyCode, down);
    if (!ok) mark_daemon_disconnected();
    return ok;
}

bool PcMainWindow::send_phone_wheel(int amount) {
    const bool ok = directTouch_.send_wheel(amount);
    if (!ok) mark_daemon_disconnected();
    return ok;
}

MainWindowMessageHost::Chain PcMainWindow::chain() { return controllerLinks_.chain(&directTouchLink_); }

MainWindowHotkeys PcMainWindow::hotkeys() {
    // Filled afresh on each call, so a hotkey changed in the settings counts from the next call
    // on.
    MainWindowHotkeys h;
    h.settings = settings_.hotkeySettings;
    h.exit = settings_.hotkeyExit;
    h.fullscreen = settings_.hotkeyFullscreen;
    h.fullscreenAlt = settings_.hotkeyFullscreenAlt;
    h.hud = settings_.hotkeyHud;
    h.diagnostics = settings_.hotkeyDiagnostics;
    return h;
}

bool PcMainWindow::is_key_bound_in_mapping(unsigned key, std::intptr_t lParam) {
    return ::is_key_bound_in_mapping(keyMapper_.profile(), macroRunner_.macros(), static_cast<int>(key), lParam);
}

SlotSettings PcMainWindow::settings() {
    // Counterpart of store_settings. A field added to SlotSettings must be handled in both, or its
    // value is lost between the window and the slot.
    SlotSettings s;
    s.app = settings_;
    s.wheelswitch = wheelSwitch_;
    s.blockunbound = blockUnbound_;
    s.wifiAddress = wifiAddress_;
    return s;
}

void PcMainWindow::store_settings(const SlotSettings& s) {
    settings_ = s.app;
    wheelSwitch_ = s.wheelswitch;
    blockUnbound_ = s.blockunbound;
    wifiAddress_ = s.wifiAddress;
    // Comes last, so that the presenter is set up from the new values rather than the old ones.
    configure_presenter();
}

void PcMainWindow::reset_controllers() {
    // Takes fewer controllers than the wiring above: rawInput_ and menuViewLock_ are not passed.
    reset_mapping_controllers(viewLock_, compass_, menu_, macroRunner_, keyMapper_);
}

void PcMainWindow::set_macros(const std::vector<PcMacro>& macros) {
    macros_ = macros;
    // The runner gets its own copy to move from, which leaves macros_ intact. The editor is told
    // only after both lists have been replaced.
    std::vector<PcMacro> copy = macros_;
    macroRunner_.set_macros(std::move(copy));
    editor_.on_macros_replaced();
    redrawPending_ = true;
}

void PcMainWindow::set_stretch_to_fill(bool stretch) {
    // Must be set before configure_presenter runs, or the change would not show until a later
    // call.
    settings_.stretchframe = stretch;
    configure_presenter();
}

void PcMainWindow::set_audio_volume(int32_t volume) { g_audioVolume = volume; }

void PcMainWindow::show_mapping_status(const std::u16string& text) {
    // Kept in a member as well as shown, so the latest text stays available after the call.
    statusMessage_ = text;
    set_status_text(statusMessage_);
}

void PcMainWindow::show_raw_input_report(const std::optional<std::u16string>& report) {
    // No report leaves the current status and the dirty mark alone. A report holding an empty
    // string still counts and replaces the status.
    if (!report) return;
    show_mapping_status(*report);
    mark_dirty();
}
