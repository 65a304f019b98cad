// PcMainWindow's wheel-to-swipe emulation: the window procedure hands it WM_MOUSEWHEEL first, the
// run loop steps its glide on every pass. The finger's logic lives in WheelSwipe.
#include "app/main_window.h"

bool PcMainWindow::wheel_swipe_on_wheel(std::uintptr_t wParam, std::intptr_t lParam) {
    return wheelSwipe_.on_wheel(wParam, lParam);
}

void PcMainWindow::wheel_swipe_tick() { wheelSwipe_.tick(); }

void PcMainWindow::wheel_swipe_release() { wheelSwipe_.release(); }

bool WheelSwipeLink::daemon_link_up() { return input_.is_connected(); }

bool WheelSwipeLink::mouse_look_engaged() { return viewLock_.cursor_hidden(); }

bool WheelSwipeLink::map_screen_point(int screenX, int screenY, int& x, int& y) {
    if (!window_) return false;
    POINT p{screenX, screenY};
    if (!ScreenToClient(window_, &p)) return false;
    return input_.map_client_point(window_, p.x, p.y, x, y);
}

int WheelSwipeLink::pixels_to_content_ppm(int pixels) { return input_.pixels_to_content_ppm(pixels); }

bool WheelSwipeLink::send_touch_down(int slot, int x, int y) { return input_.send_touch_down(slot, x, y); }

bool WheelSwipeLink::send_touch_move(int slot, int x, int y) { return input_.send_touch_move(slot, x, y); }

bool WheelSwipeLink::send_touch_up(int slot) { return input_.send_touch_up(slot); }

void WheelSwipeLink::link_failed() { owner_.mark_daemon_disconnected(); }
