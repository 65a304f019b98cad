// The Windows side of the controller services: client size, window timers, raw-input reads and
// the tick count. Only translation; the controllers decide.
#include <windows.h>

#include "mapping/controllers/controller_services.h"

namespace {
// Raw-input events larger than this are not read.
constexpr UINT kMaxRawInputBytes = 4096;
}  // namespace

PcWindowServices pc_win32_window_services() {
    PcWindowServices s;
    s.clientSize = [](PcWindowHandle window, int& width, int& height) {
        RECT rc{};
        // GetClientRect reports left and top as 0, so the differences below are plain width and
        // height. On failure width and height stay untouched.
        if (window == nullptr || !GetClientRect(static_cast<HWND>(window), &rc)) return false;
        width = rc.right - rc.left;
        height = rc.bottom - rc.top;
        return true;
    };
    s.startTimer = [](PcWindowHandle window, std::uintptr_t id, std::uint32_t periodMs) {
        // With no callback given, the timer arrives as a WM_TIMER message whose wParam is the id,
        // which is how PcKeyMapper recognises its own. Setting the same id again on a window
        // replaces the timer.
        SetTimer(static_cast<HWND>(window), static_cast<UINT_PTR>(id), periodMs, nullptr);
    };
    s.stopTimer = [](PcWindowHandle window, std::uintptr_t id) {
        KillTimer(static_cast<HWND>(window), static_cast<UINT_PTR>(id));
    };
    return s;
}

PcRawMouseRead pc_win32_read_raw_mouse(PcLParam rawInputHandle) {
    PcRawMouseRead out;
    HRAWINPUT handle = reinterpret_cast<HRAWINPUT>(rawInputHandle);
    UINT size = 0;
    // With a null buffer the call returns 0 and stores the needed size. Failure, an empty event or
    // one over the limit returns the default status, ReadFailed.
    if (GetRawInputData(handle, RID_INPUT, nullptr, &size, sizeof(RAWINPUTHEADER)) != 0 || size == 0 ||
        size > kMaxRawInputBytes)
        return out;
    // Aligned for RAWINPUT because the bytes are read through such a pointer below. The size check
    // above guarantees that the event fits.
    alignas(RAWINPUT) BYTE buffer[kMaxRawInputBytes];
    if (GetRawInputData(handle, RID_INPUT, buffer, &size, sizeof(RAWINPUTHEADER)) == static_cast<UINT>(-1)) return out;
    const RAWINPUT* raw = reinterpret_cast<const RAWINPUT*>(buffer);
    if (raw->header.dwType != RIM_TYPEMOUSE) {
        out.status = PcRawMouseRead::Status::NotMouse;
        return out;
    }
    out.status = PcRawMouseRead::Status::Mouse;
    out.dx = raw->data.mouse.lLastX;
    out.dy = raw->data.mouse.lLastY;
    out.absolute = (raw->data.mouse.usFlags & MOUSE_MOVE_ABSOLUTE) != 0;
    return out;
}

std::uint64_t pc_win32_tick_ms() { return GetTickCount64(); }

std::uint32_t pc_win32_macro_seed() {
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    return static_cast<std::uint32_t>(counter.QuadPart) ^ static_cast<std::uint32_t>(GetTickCount64());
}
