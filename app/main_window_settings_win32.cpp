// PcMainWindow's side of the settings window and the capture-service parameter lines: the
// operations the hotkeys, the run loop and the slot files call, handed to the window controller.
#include "app/launch_options.h"
#include "app/main_window.h"

// The value comes from the global g_defaultSplitCount, the same one the constructor gives to
// make_default_app_settings().
int PcMainWindow::default_split_count() { return g_defaultSplitCount; }

// Both links are set before open() and again on each call, so the view works with the current
// window_ and not with one handed over earlier.
void PcMainWindow::open_settings_window() {
    settingsView_.set_controller(&settingsWindow_);
    settingsView_.set_owner(window_);
    settingsWindow_.open();
}

void PcMainWindow::hide_settings_window() { settingsWindow_.hide(); }
void PcMainWindow::refresh_settings_controls() { settingsWindow_.refresh_controls(); }
void PcMainWindow::read_screen_controls() { settingsWindow_.read_screen_controls(); }
void PcMainWindow::read_roi_controls() { settingsWindow_.read_roi_controls(); }
bool PcMainWindow::apply_all_settings() { return settingsWindow_.apply_all(); }
void PcMainWindow::apply_compact_layout() { settingsWindow_.apply_compact_layout(); }

void PcMainWindow::set_settings_item_text(int id, const std::u16string& text) {
    settingsWindow_.set_item_text(id, text);
}
void PcMainWindow::set_settings_item_number(int id, int value) { settingsWindow_.set_item_number(id, value); }

bool PcMainWindow::apply_screen_params(bool userAction) { return settingsWindow_.apply_screen_params(userAction); }
bool PcMainWindow::apply_video_preset(bool userAction) { return settingsWindow_.apply_video_preset(userAction); }
bool PcMainWindow::apply_roi_strategy(bool userAction) { return settingsWindow_.apply_roi_strategy(userAction); }

// Without a settings window there are no edits to take over, so nothing is applied. The result of
// apply_all_settings() is dropped: a caller cannot learn from here whether it succeeded.
void PcMainWindow::apply_pending_settings_edits() {
    if (settingsWindow_.exists()) apply_all_settings();
}

// The controls are refreshed first and the compact layout applied after them. While no settings
// window exists, the call does nothing.
void PcMainWindow::refresh_settings_window() {
    if (!settingsWindow_.exists()) return;
    refresh_settings_controls();
    apply_compact_layout();
}

// Unlike the two methods above, this one does not ask whether the settings window exists.
void PcMainWindow::request_param_resend() { settingsWindow_.params().request_resend_now(); }
