#pragma once
// What the view lock and the compass are handed instead of reading the platform themselves: a
// clock, a random source, the mirror window's services, the cursor and the asynchronous key state.
// Every member may be left empty; a controller then skips what needs it.
#include <cstdint>
#include <functional>

// A window handle as portable code carries it (an HWND converts to it implicitly).
using PcWindowHandle = void*;

// One raw-input event read from its handle.
struct PcRawMouseEvent {
    enum class Status { Mouse, ReadFailed, NotMouse };
    Status status = Status::ReadFailed;
    std::int32_t dx = 0;            // lLastX, relative counts
    std::int32_t dy = 0;            // lLastY
    std::uint16_t buttonFlags = 0;  // usButtonFlags
    // dx and dy are a position, not a motion (MOUSE_MOVE_ABSOLUTE: remote desktops, tablets, and
    // Wine's first event over an unclipped window).
    bool absolute = false;
};

class PcLookWindowServices {
public:
    virtual ~PcLookWindowServices() = default;
    virtual bool window_exists(PcWindowHandle window) = 0;
    // Client size; false when it cannot be read.
    virtual bool client_size(PcWindowHandle window, int& width, int& height) = 0;
    // Client pixel to screen pixel; false when it cannot be converted.
    virtual bool client_to_screen(PcWindowHandle window, int& x, int& y) = 0;
    virtual void start_timer(PcWindowHandle window, std::uintptr_t id, std::uint32_t periodMs) = 0;
    virtual void stop_timer(PcWindowHandle window, std::uintptr_t id) = 0;
    // Raw mouse input (usage page 1, usage 2) delivered to the window even without the focus.
    virtual bool register_raw_mouse(PcWindowHandle window) = 0;
    virtual bool unregister_raw_mouse() = 0;
    virtual PcRawMouseEvent read_raw_mouse(std::intptr_t rawInputHandle) = 0;
};

class PcCursorControl {
public:
    virtual ~PcCursorControl() = default;
    virtual void set_cursor_pos(int screenX, int screenY) = 0;
    // Confines the cursor to the 1 x 1 rectangle at the point.
    virtual void clip_cursor_to_point(int screenX, int screenY) = 0;
    virtual void release_cursor_clip() = 0;
    // ShowCursor: returns the new display count (negative: hidden).
    virtual int show_cursor(bool show) = 0;
};

class PcKeyStateSource {
public:
    virtual ~PcKeyStateSource() = default;
    // The key is down right now (the high bit of the asynchronous key state).
    virtual bool key_down(int virtualKey) = 0;
};

// Maps a key message's generic Shift, Ctrl or Alt code to its left or right code.
using PcSideKeyResolver = int (*)(int virtualKey, std::intptr_t lParam);

struct PcLookServices {
    std::function<std::int64_t()> nowNs;  // monotonic nanoseconds; monotonic_ns when empty
    std::function<double()> random01;     // uniform reals in [0, 1); the controller's own generator when empty
    PcLookWindowServices* window = nullptr;
    PcCursorControl* cursor = nullptr;
    PcKeyStateSource* keyState = nullptr;
    PcSideKeyResolver resolveSideKey = nullptr;  // codes taken as they come when null
    // The mirror window has the keyboard focus; treated as true when empty.
    std::function<bool()> hasFocus;
};

#ifdef _WIN32
// The Windows edge (look_services_win32.cpp).
PcLookWindowServices& pc_win32_look_window_services();
PcCursorControl& pc_win32_cursor_control();
PcKeyStateSource& pc_win32_key_state();
#endif
