// PcMainWindow's side of the mapping editor: the window services it asks for and the mouse
// messages and dialog results it gets. The decisions are the editor's.
#include "app/main_window.h"

#include "app/editor_view_area.h"
#include "ui/dialogs/key_bind_dialog_win32.h"
#include "ui/dialogs/option_dialog_win32.h"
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
    // Passes the editor along with the raw message, so that the result can be applied to the
    // element its context names.
    optionsResults_.dispatch(editor_, msg, wParam, lParam);
}

// The leading :: in the body is essential: without it the call would find this member again, with
// the same parameters, and recurse without end.
void PcMainWindow::set_overlay_macro_view(const std::vector<PcMacro>* macros, int32_t selectedMacro,
                                          int32_t selectedStep, bool stepPanelOpen) {
    ::set_overlay_macro_view(macros, selectedMacro, selectedStep, stepPanelOpen);
    // The overlay's content has changed, so a repaint is requested even if no new frame arrives.
    redrawPending_ = true;
}

std::optional<EditorViewArea> PcMainWindow::view_area() {
    RECT client;
    // The order of the tests matters: client is uninitialised until GetClientRect succeeds, and
    // any earlier failure returns before it is read.
    if (!window_ || !IsWindow(window_) || !GetClientRect(window_, &client)) return std::nullopt;
    // A client rectangle starts at 0,0, so the differences are plain width and height: 1280 and
    // 720 for a 1280 by 720 client area.
    return editor_view_area(client.right - client.left, client.bottom - client.top, presenter_.view_transform());
}

void PcMainWindow::capture_mouse() {
    // While captured, mouse messages keep coming here even when the pointer leaves the window
    // during a drag.
    if (window_) SetCapture(window_);
}

void PcMainWindow::release_mouse_capture() {
    // Releases only a capture this window holds. Otherwise it could end a drag that another window
    // of the same thread has in progress.
    if (window_ && GetCapture() == window_) ReleaseCapture();
}

std::optional<PcKeyCapture> PcMainWindow::run_key_bind_dialog() {
    // The popup takes the keyboard and mouse: nothing held before may stay down on the phone.
    router_.release_held_input();
    // Has to come before the dialog opens, like the release above it, because the popup then takes
    // the input that would have ended the swipe.
    wheel_swipe_release();
    PcKeyCapture capture;
    // Returns only after the dialog is done. A false result discards whatever capture holds, and
    // the caller gets nullopt.
    if (!::run_key_bind_dialog(instance_, window_, capture)) return std::nullopt;
    return capture;
}

// Each dialog's context names the element it was opened for; its result is applied only while
// that element is still there.
bool PcMainWindow::open_normal_key_options_dialog(const PcNormalKeyOptions& seed, int32_t index) {
    // The element reference is taken before the dialog opens, and the context made for it goes
    // into the dialog. The lambda captures seed by reference, so open_dialog has to run it before
    // returning.
    return optionsResults_.open_dialog(editor_.element_ref(EditorElementKind::Binding, index),
                                       [&](std::uintptr_t context) {
                                           return ::open_normal_key_options_dialog(instance_, window_, seed, context,
                                                                                   optionsResults_);
                                       });
}

bool PcMainWindow::open_lock_options_dialog(const PcLockOptions& seed, int32_t) {
    // The index parameter is ignored: the lock is always referred to as element 0.
    return optionsResults_.open_dialog(editor_.element_ref(EditorElementKind::Lock, 0), [&](std::uintptr_t context) {
        return ::open_lock_options_dialog(instance_, window_, seed, context, optionsResults_);
    });
}

bool PcMainWindow::open_compass_options_dialog(const PcCompassOptions& seed, int32_t) {
    // As with the lock, the reference is always index 0, whatever the caller passes.
    return optionsResults_.open_dialog(editor_.element_ref(EditorElementKind::Compass, 0), [&](std::uintptr_t context) {
        return ::open_compass_options_dialog(instance_, window_, seed, context, optionsResults_);
    });
}

bool PcMainWindow::open_menu_options_dialog(const PcMenuOptions& seed, int32_t index) {
    // Unlike the lock and compass, the index counts here, since it tells which menu the result
    // belongs to.
    return optionsResults_.open_dialog(editor_.element_ref(EditorElementKind::Menu, index),
                                       [&](std::uintptr_t context) {
                                           return ::open_menu_options_dialog(instance_, window_, seed, context,
                                                                             optionsResults_);
                                       });
}
