// The mirror window's Win32 calls for the direct touch input.
#include <windows.h>

#include "mapping/daemonlink/direct_touch_input.h"

namespace {

HWND hwnd_of(void* window) { return static_cast<HWND>(window); }

class Win32DirectTouchWindow final : public DirectTouchWindow {
public:
    bool is_window(void* window) override { return window != nullptr && IsWindow(hwnd_of(window)) != 0; }
    // Both sizes keep the caller's values when the query fails, since they are written only after
    // it succeeds.
    bool client_size(void* window, std::int32_t& width, std::int32_t& height) override {
        RECT rect{};
        if (!GetClientRect(hwnd_of(window), &rect)) return false;
        width = rect.right - rect.left;
        height = rect.bottom - rect.top;
        return true;
    }
    void set_focus(void* window) override { SetFocus(hwnd_of(window)); }
    void set_capture(void* window) override { SetCapture(hwnd_of(window)); }
    void release_capture(void* window) override {
        // ReleaseCapture takes no handle and would end a capture held by another of the thread's
        // windows, so ownership is checked first.
        if (window != nullptr && GetCapture() == hwnd_of(window)) ReleaseCapture();
    }
    void wake(void* window) override {
        // WM_NULL asks for nothing but ends a blocked GetMessage. A null handle would post to the
        // calling thread's own queue instead.
        if (window != nullptr) PostMessageW(hwnd_of(window), WM_NULL, 0, 0);
    }
};

}  // namespace

DirectTouchWindow& platform_direct_touch_window() {
    static Win32DirectTouchWindow window;
    return window;
}
