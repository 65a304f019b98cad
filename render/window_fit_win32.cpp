/*
 * Resizes and centres a window in one step: it reads the monitor's work area, derives a client
 * size for the picture, grows that to the outer size and moves the window there.
 */
#include "render/window_fit_win32.h"

#include "render/letterbox.h"

bool fit_window_to_picture(HWND window, int videoWidth, int videoHeight) {
    HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (monitor == nullptr || !GetMonitorInfoW(monitor, &info)) return false;
    const RECT& work = info.rcWork;
    const int workW = work.right - work.left;
    const int workH = work.bottom - work.top;
    const ClientSize client = fitted_client_size(workW, workH, videoWidth, videoHeight);
    // The client area starts at 0,0, so the adjustment can make left and top negative; the outer
    // size is therefore taken as right - left and bottom - top.
    RECT outer{0, 0, client.width, client.height};
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
    const auto exStyle = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE));
    AdjustWindowRectEx(&outer, style, FALSE, exStyle);
    const int windowW = outer.right - outer.left;
    const int windowH = outer.bottom - outer.top;
    const WindowOrigin origin = centre_in_work_area(work.left, work.top, workW, workH, windowW, windowH);
    return SetWindowPos(window, nullptr, origin.x, origin.y, windowW, windowH,
                        SWP_FRAMECHANGED | SWP_NOACTIVATE | SWP_NOZORDER) != FALSE;
}
