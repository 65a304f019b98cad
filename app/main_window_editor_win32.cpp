// PcMainWindow's side of the mapping editor: the window services it asks for and the mouse
// messages and dialog results it gets. The decisions are the editor's.
#include "app/main_window.h"

#include "app/editor_view_area.h"
#include "ui/editor/editor_overlay_hit.h"
#include "ui/overlay/mapping_overlay.h"

void PcMainWindow::connect_editor_hit_test() { editor_.set_hit_test(editor_hit_test_from_overlay()); }

bool PcMainWindow::handle_editor_mouse(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) {
    return editor_.handle_editor_mouse(msg, wParam, lParam);
}

bool PcMainWindow::handle_lock_region_mouse(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) {
    return editor_.handle_lock_region_mouse(msg, wParam, lParam);
}

bool PcMainWindow::place_element_at_click(std::intptr_t lParam) { return editor_.place_element_at_click(lParam); }

void PcMainWindow::options_dialog_result(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) {
    optionsResults_.dispatch(editor_, msg, wParam, lParam);
}

void PcMainWindow::set_overlay_macro_view(const std::vector<PcMacro>* macros, int32_t selectedMacro,
                                          int32_t selectedStep, bool stepPanelOpen) {
    ::set_overlay_macro_view(macros, selectedMacro, selectedStep, stepPanelOpen);
    redrawPending_ = true;
}

std::optional<EditorViewArea> PcMainWindow::view_area() {
    RECT client;
    if (!window_ || !IsWindow(window_) || !GetClientRect(window_, &client)) return std::nullopt;
    return editor_view_area(client.right - client.left, client.bottom - client.top, presenter_.view_transform());
}

void PcMainWindow::capture_mouse() {
    if (window_) SetCapture(window_);
}

void PcMainWindow::release_mouse_capture() {
    if (window_ && GetCapture() == window_) ReleaseCapture();
}

// Until the key-binding capture popup and the option dialogs are part of the program, a capture
// counts as cancelled and a dialog as not created; the editor reports both.
std::optional<PcKeyCapture> PcMainWindow::run_key_bind_dialog() { return std::nullopt; }

bool PcMainWindow::open_normal_key_options_dialog(const PcNormalKeyOptions&, int32_t) { return false; }

bool PcMainWindow::open_lock_options_dialog(const PcLockOptions&, int32_t) { return false; }

bool PcMainWindow::open_compass_options_dialog(const PcCompassOptions&, int32_t) { return false; }

bool PcMainWindow::open_menu_options_dialog(const PcMenuOptions&, int32_t) { return false; }
