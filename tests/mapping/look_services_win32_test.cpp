// The Windows edge of the view lock's and the compass's services, against a real window.
#include <windows.h>

#include <gtest/gtest.h>

#include "mapping/look/look_services.h"

namespace {

// Gives each test a real window that is never shown. The class stays registered for the life of
// the process, so a later SetUp in the same run relies on the first registration; only the window
// handle is asserted.
class LookServicesWin32 : public ::testing::Test {
protected:
    void SetUp() override {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"ZandrelLookServicesTest";
        RegisterClassW(&wc);
        hwnd = CreateWindowExW(0, wc.lpszClassName, L"look", WS_OVERLAPPEDWINDOW, 40, 30, 400, 300, nullptr, nullptr,
                               wc.hInstance, nullptr);
        ASSERT_NE(hwnd, nullptr);
    }
    // A test that destroys the window itself must set hwnd to null, or it would be destroyed
    // twice.
    void TearDown() override {
        if (hwnd != nullptr) DestroyWindow(hwnd);
    }
    HWND hwnd = nullptr;
};

TEST_F(LookServicesWin32, WindowQueriesFollowTheRealWindow) {
    PcLookWindowServices& w = pc_win32_look_window_services();
    EXPECT_TRUE(w.window_exists(hwnd));
    RECT rc{};
    GetClientRect(hwnd, &rc);
    int width = 0, height = 0;
    ASSERT_TRUE(w.client_size(hwnd, width, height));
    EXPECT_EQ(width, rc.right - rc.left);
    EXPECT_EQ(height, rc.bottom - rc.top);
    POINT origin{0, 0};
    ClientToScreen(hwnd, &origin);
    // Both values are in and out: client coordinates go in, screen coordinates come back, so 5
    // becomes origin.x + 5.
    int x = 5, y = 7;
    ASSERT_TRUE(w.client_to_screen(hwnd, x, y));
    EXPECT_EQ(x, origin.x + 5);
    EXPECT_EQ(y, origin.y + 7);
    DestroyWindow(hwnd);
    // hwnd still holds the old handle here, which checks a stale handle as well as the null one
    // below.
    EXPECT_FALSE(w.window_exists(hwnd));
    EXPECT_FALSE(w.client_size(hwnd, width, height));
    hwnd = nullptr;
    EXPECT_FALSE(w.window_exists(nullptr));
}

TEST_F(LookServicesWin32, RawMouseRegistrationAndABadHandleReadAsFailure) {
    PcLookWindowServices& w = pc_win32_look_window_services();
    EXPECT_TRUE(w.register_raw_mouse(hwnd));
    EXPECT_TRUE(w.unregister_raw_mouse());
    // 0 is no raw input handle, so the read has to report failure instead of an empty motion.
    EXPECT_EQ(w.read_raw_mouse(0).status, PcRawMouseEvent::Status::ReadFailed);
}

TEST_F(LookServicesWin32, ShowCursorCountsDownAndBackUp) {
    PcCursorControl& c = pc_win32_cursor_control();
    // ShowCursor returns the new display count, so comparing two results works from any starting
    // count, and the pair leaves the count as it was.
    const int hidden = c.show_cursor(false);
    EXPECT_EQ(c.show_cursor(true), hidden + 1);
}

// ClipCursor is checked by the look probe on a display of its own (look_wine_test.py): on the
// display the test programs share, Wine's clip window can clash with another program's windows.

TEST_F(LookServicesWin32, TimersStartAndStopOnTheWindow) {
    PcLookWindowServices& w = pc_win32_look_window_services();
    w.start_timer(hwnd, 19521, 5);
    MSG msg{};
    const DWORD start = GetTickCount();
    bool got = false;
    // The unsigned difference stays right when the tick count wraps. The 5 s limit only bounds a
    // failing run, as the timer's period is 5 ms.
    while (!got && GetTickCount() - start < 5000) {
        if (PeekMessageW(&msg, hwnd, WM_TIMER, WM_TIMER, PM_REMOVE)) got = msg.wParam == 19521;
        else Sleep(1);
    }
    EXPECT_TRUE(got);
    w.stop_timer(hwnd, 19521);
}

TEST(LookKeyStateWin32, AKeyNobodyPressesIsUp) {
    EXPECT_FALSE(pc_win32_key_state().key_down(0x87));  // F24
}

}  // namespace
