// A window with a locked view lock and a fixed-mode compass on the real Windows edges, for the
// Wine test of raw mouse motion and polled keys. Prints "READY" once locked, "FOCUS" once it is
// the foreground window, and one line per touch callback ("DOWN slot x y", "MOVE slot x y", "UP slot"), and exits after 60 s.
#include <windows.h>

#include <cstdio>

#include "mapping/look/compass_controller.h"
#include "mapping/look/raw_input_stats.h"
#include "mapping/look/view_lock_controller.h"

namespace {

// A window procedure is a plain function, so it reaches the controllers through these. While they
// are null, as during window creation, messages go straight to DefWindowProcW. The procedure tests
// only the first two, so all three must be set before further messages arrive.
PcViewLockController* g_viewLock = nullptr;
PcCompassController* g_compass = nullptr;
PcRawInputStats* g_rawInput = nullptr;

LRESULT CALLBACK probe_proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (g_viewLock != nullptr && g_compass != nullptr) {
        if (msg == WM_INPUT) {
            g_rawInput->note_raw_input();
            // The compass sees raw input too, but its answer is not used: WM_INPUT must reach
            // DefWindowProcW, which does the system's cleanup for it.
            g_compass->on_window_message(hwnd, msg, wParam, lParam);
            // The lock state is tested first, so the view lock reads the event only while locked.
            if (g_viewLock->locked() && g_viewLock->on_raw_input(hwnd, lParam)) g_rawInput->flush_raw_input();
            g_rawInput->flush_raw_input();
            return DefWindowProcW(hwnd, msg, wParam, lParam);
        }
        std::intptr_t result = 0;
        bool taken = g_compass->on_window_message(hwnd, msg, wParam, lParam, &result);
        // The call stands left of the "or" on purpose: with taken first, a message the compass
        // took would never reach the view lock. Both write to the same result, so a value stored
        // by the view lock replaces the compass's.
        taken = g_viewLock->on_window_message(hwnd, msg, wParam, lParam, &result) || taken;
        if (taken) return result;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

bool print_down(int slot, int x, int y) {
    std::printf("DOWN %d %d %d\n", slot, x, y);
    // Output to a pipe is buffered in blocks; without the flush a reading test would get the lines
    // late.
    std::fflush(stdout);
    return true;
}
bool print_move(int slot, int x, int y) {
    std::printf("MOVE %d %d %d\n", slot, x, y);
    std::fflush(stdout);
    return true;
}
bool print_up(int slot) {
    std::printf("UP %d\n", slot);
    std::fflush(stdout);
    return true;
}

}  // namespace

int main() {
    // Declared ahead of the controllers because their profile source returns a reference to it; it
    // has to outlive them.
    PcMappingProfile profile;
    PcViewLock lock;
    lock.keys = {0x46};  // F
    lock.centreX = 500000;
    lock.centreY = 500000;
    lock.sensitivityX = lock.sensitivityY = 1.0;
    lock.slotMode = PcLockSlotMode::Single;
    profile.locks.push_back(lock);
    PcCompass compass;
    compass.mode = 1;
    compass.slot = 1;
    compass.groups[PcCompass::Up].keys = {0x57};  // W
    compass.groups[PcCompass::Right].keys = {0x44};
    profile.compasses.push_back(compass);

    WNDCLASSW wc{};
    wc.lpfnWndProc = probe_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
    wc.lpszClassName = L"ZandrelLookProbe";
    RegisterClassW(&wc);
    HWND hwnd = CreateWindowExW(0, wc.lpszClassName, L"zandrel look probe", WS_OVERLAPPEDWINDOW, 50, 50, 656, 519,
                                nullptr, nullptr, wc.hInstance, nullptr);
    if (hwnd == nullptr) return 1;

    PcLookServices services;
    services.window = &pc_win32_look_window_services();
    services.cursor = &pc_win32_cursor_control();
    services.keyState = &pc_win32_key_state();
    // Holds hwnd by value and asks Windows on each call, so the controllers see focus changes
    // without a message.
    services.hasFocus = [hwnd] { return GetForegroundWindow() == hwnd; };
    PcViewLockController viewLock(services);
    PcCompassController compassController(services);
    // This callback refers to viewLock, so the statistics object is declared after it and
    // destroyed before it. It flushes with true, the main loop with false.
    PcRawInputStats rawInput({{}, {}, {}, [&viewLock] { viewLock.flush_mouse_delta(true); }});
    const auto source = [&profile]() -> const PcMappingProfile& { return profile; };
    viewLock.set_callbacks({print_down, print_move, print_up, [](bool locked) {
                                // Reads the clip rectangle back from Windows, so the LOCK line
                                // shows the size of the area the cursor is really confined to.
                                RECT clip{};
                                GetClipCursor(&clip);
                                std::printf("LOCK %d clip %ld %ld\n", locked ? 1 : 0, clip.right - clip.left,
                                            clip.bottom - clip.top);
                                std::fflush(stdout);
                            }});
    viewLock.set_profile_source(source);
    compassController.set_callbacks({print_down, print_move, print_up});
    compassController.set_profile_source(source);
    // Set before the window is shown, as ShowWindow already sends messages to the procedure.
    g_viewLock = &viewLock;
    g_compass = &compassController;
    g_rawInput = &rawInput;

    ShowWindow(hwnd, SW_SHOW);
    SetForegroundWindow(hwnd);
    UpdateWindow(hwnd);
    // The view lock needs its window before lock() is called; calling lock() directly spares the
    // test a press of F.
    viewLock.attach_window(hwnd);
    viewLock.lock();
    RECT rc{};
    GetClientRect(hwnd, &rc);
    std::printf("READY %ld %ld\n", rc.right - rc.left, rc.bottom - rc.top);
    std::fflush(stdout);

    const DWORD start = GetTickCount();
    MSG msg{};
    bool focusAnnounced = false;
    while (GetTickCount() - start < 60000) {
        // Foreground can arrive later than SetForegroundWindow returns, so it is polled here and
        // announced once. A test should send keys only after FOCUS.
        if (!focusAnnounced && GetForegroundWindow() == hwnd) {
            focusAnnounced = true;
            std::printf("FOCUS\n");
            std::fflush(stdout);
        }
        // Empties the queue before the flushes below, so that motion from all waiting messages is
        // handled in the same round.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        rawInput.flush_raw_input();
        viewLock.flush_mouse_delta(false);
        compassController.tick();
        // Waits for no handles, only for input or 1 ms. The timeout keeps the compass ticking for
        // its polled keys when no message comes, without a busy loop.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
    }
    // Ends the lock's tie to the window and resets the compass while the callbacks and the profile
    // still exist.
    viewLock.detach_window();
    compassController.reset();
    return 0;
}
