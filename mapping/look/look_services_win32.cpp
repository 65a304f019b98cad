// The Windows side of the view lock's and the compass's services: window queries and timers, raw
// mouse registration and reads, the cursor and the asynchronous key state. Only translation.
#include <windows.h>

#include "mapping/look/look_services.h"

namespace {

// Raw-input events larger than this are not read.
constexpr UINT kMaxRawInputBytes = 4096;
constexpr USHORT kUsagePageGeneric = 1;
constexpr USHORT kUsageMouse = 2;

// Holds no state, so one shared instance can serve several windows.
class Win32WindowServices final : public PcLookWindowServices {
public:
    bool window_exists(PcWindowHandle window) override {
        return window != nullptr && IsWindow(static_cast<HWND>(window)) != FALSE;
    }
    bool client_size(PcWindowHandle window, int& width, int& height) override {
        RECT rc{};
        // On failure width and height keep the caller's values. A minimised window can succeed
        // with 0 x 0, so true does not promise a usable size.
        if (window == nullptr || !GetClientRect(static_cast<HWND>(window), &rc)) return false;
        width = rc.right - rc.left;
        height = rc.bottom - rc.top;
        return true;
    }
    bool client_to_screen(PcWindowHandle window, int& x, int& y) override {
        // With the client origin at screen (100, 50), (10, 20) becomes (110, 70); a failed call
        // leaves x and y as they were.
        POINT p{x, y};
        if (window == nullptr || !ClientToScreen(static_cast<HWND>(window), &p)) return false;
        x = p.x;
        y = p.y;
        return true;
    }
    void start_timer(PcWindowHandle window, std::uintptr_t id, std::uint32_t periodMs) override {
        // Without a callback the ticks arrive as WM_TIMER messages; starting an id already running
        // on the window replaces that timer.
        SetTimer(static_cast<HWND>(window), static_cast<UINT_PTR>(id), periodMs, nullptr);
    }
    void stop_timer(PcWindowHandle window, std::uintptr_t id) override {
        // WM_TIMER messages already queued are not removed, so a tick may still arrive after this.
        KillTimer(static_cast<HWND>(window), static_cast<UINT_PTR>(id));
    }
    bool register_raw_mouse(PcWindowHandle window) override {
        RAWINPUTDEVICE d{};
        d.usUsagePage = kUsagePageGeneric;
        d.usUsage = kUsageMouse;
        // RIDEV_INPUTSINK needs a real target window; with a null one the registration fails.
        d.dwFlags = RIDEV_INPUTSINK;
        d.hwndTarget = static_cast<HWND>(window);
        return RegisterRawInputDevices(&d, 1, sizeof(d)) != FALSE;
    }
    bool unregister_raw_mouse() override {
        RAWINPUTDEVICE d{};
        d.usUsagePage = kUsagePageGeneric;
        d.usUsage = kUsageMouse;
        d.dwFlags = RIDEV_REMOVE;
        // RIDEV_REMOVE requires a null target, otherwise the call fails.
        d.hwndTarget = nullptr;
        return RegisterRawInputDevices(&d, 1, sizeof(d)) != FALSE;
    }
    PcRawMouseEvent read_raw_mouse(std::intptr_t rawInputHandle) override {
        PcRawMouseEvent out;
        HRAWINPUT handle = reinterpret_cast<HRAWINPUT>(rawInputHandle);
        UINT size = 0;
        // With a null buffer the call returns 0 and stores the needed byte count in size. Leaving
        // here keeps the default ReadFailed status.
        if (GetRawInputData(handle, RID_INPUT, nullptr, &size, sizeof(RAWINPUTHEADER)) != 0 || size == 0 ||
            size > kMaxRawInputBytes)
            return out;
        alignas(RAWINPUT) BYTE buffer[kMaxRawInputBytes];
        UINT read = size;
        // An error returns (UINT)-1, which can't equal a size capped at 4096.
        if (GetRawInputData(handle, RID_INPUT, buffer, &read, sizeof(RAWINPUTHEADER)) != size) return out;
        const RAWINPUT* raw = reinterpret_cast<const RAWINPUT*>(buffer);
        // The length test guarantees that the mouse fields read below were filled.
        if (raw->header.dwType != RIM_TYPEMOUSE || size < sizeof(RAWINPUTHEADER) + sizeof(RAWMOUSE)) {
            out.status = PcRawMouseEvent::Status::NotMouse;
            return out;
        }
        out.status = PcRawMouseEvent::Status::Mouse;
        out.dx = raw->data.mouse.lLastX;
        out.dy = raw->data.mouse.lLastY;
        out.buttonFlags = raw->data.mouse.usButtonFlags;
        out.absolute = (raw->data.mouse.usFlags & MOUSE_MOVE_ABSOLUTE) != 0;
        return out;
    }
};

class Win32CursorControl final : public PcCursorControl {
public:
    void set_cursor_pos(int screenX, int screenY) override { SetCursorPos(screenX, screenY); }
    void clip_cursor_to_point(int screenX, int screenY) override {
        // The right and bottom edges are exclusive: (300, 200) gives 300..301 by 200..201, a
        // single pixel.
        const RECT rc{screenX, screenY, screenX + 1, screenY + 1};
        ClipCursor(&rc);
    }
    void release_cursor_clip() override { ClipCursor(nullptr); }
    // ShowCursor keeps a counter, so hides and shows must balance: two hides from 0 give -2, and
    // two shows are needed before the cursor reappears.
    int show_cursor(bool show) override { return ShowCursor(show ? TRUE : FALSE); }
};

class Win32KeyState final : public PcKeyStateSource {
public:
    bool key_down(int virtualKey) override {
        // Only the high bit counts; the low bit, a press since an earlier query, is masked off.
        return (static_cast<unsigned short>(GetAsyncKeyState(virtualKey)) & 0x8000u) != 0;
    }
};

}  // namespace

PcLookWindowServices& pc_win32_look_window_services() {
    // Built on the first call and kept until the program exits, so callers may store the pointer
    // but must not delete it.
    static Win32WindowServices services;
    return services;
}

PcCursorControl& pc_win32_cursor_control() {
    static Win32CursorControl cursor;
    return cursor;
}

PcKeyStateSource& pc_win32_key_state() {
    static Win32KeyState keys;
    return keys;
}
