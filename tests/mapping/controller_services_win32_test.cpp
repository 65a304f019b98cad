// The Windows edge of the controller services on a real window (run under Wine).
#include <windows.h>

#include <gtest/gtest.h>

#include "mapping/controllers/controller_services.h"
#include "mapping/controllers/key_mapper.h"

namespace {

// Checks the Windows-backed services against the real system: client size and timers on a window
// made anew for each test, then raw input, tick count and random source without one. The timer
// test has to pump the message queue itself, since no other loop runs.
class Win32Window : public ::testing::Test {
protected:
    void SetUp() override {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"ZandrelControllerServicesTest";
        // The result is ignored because a later test in the same process finds the class already
        // registered, and the window can still be created from it.
        RegisterClassW(&wc);
        // A popup window: its client area is exactly the size asked for.
        window = CreateWindowExW(0, wc.lpszClassName, L"test", WS_POPUP, 0, 0, 320, 200, nullptr, nullptr, wc.hInstance,
                                 nullptr);
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override {
        if (window != nullptr) DestroyWindow(window);
    }
    HWND window = nullptr;
};

TEST_F(Win32Window, ClientSizeIsTheWindowsClientRectangle) {
    const PcWindowServices s = pc_win32_window_services();
    int w = 0, h = 0;
    ASSERT_TRUE(s.clientSize(window, w, h));
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 200);
    EXPECT_FALSE(s.clientSize(nullptr, w, h));
}

TEST_F(Win32Window, PressTimerPostsItsIdentifierUntilStopped) {
    const PcWindowServices s = pc_win32_window_services();
    s.startTimer(window, PcKeyMapper::kPressTimerId, 1);
    const ULONGLONG deadline = GetTickCount64() + 5000;
    bool seen = false;
    MSG msg{};
    while (!seen && GetTickCount64() < deadline) {
        if (PeekMessageW(&msg, window, WM_TIMER, WM_TIMER, PM_REMOVE)) {
            seen = msg.wParam == PcKeyMapper::kPressTimerId;
        } else {
            // Sleeps until a message arrives or 10 ms pass, so the loop neither spins nor overruns
            // its deadline by much.
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        }
    }
    EXPECT_TRUE(seen);
    s.stopTimer(window, PcKeyMapper::kPressTimerId);
    // KillTimer fails for an unknown timer, which proves that stopTimer removed it.
    EXPECT_FALSE(KillTimer(window, PcKeyMapper::kPressTimerId));  // already gone
}

TEST(Win32RawInput, AnInvalidHandleReadsAsAFailure) {
    EXPECT_EQ(pc_win32_read_raw_mouse(0x1234).status, PcRawMouseRead::Status::ReadFailed);
}

TEST(Win32Sources, TickCountAndSeedsComeFromThePlatform) {
    const std::uint64_t a = pc_win32_tick_ms();
    EXPECT_GT(a, 0u);
    // Two reads can fall within the same tick, so equal values are allowed.
    EXPECT_GE(pc_win32_tick_ms(), a);
    (void)pc_win32_macro_seed();
}

TEST(Win32Sources, ProcessGeneratorStaysIn15Bits) {
    // A fixed seed makes the 1000 draws repeatable. The upper bound 32767 is 2^15 - 1.
    std::srand(1);
    for (int i = 0; i < 1000; ++i) {
        const int v = pc_process_rand15();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, 32767);
    }
}

}  // namespace
