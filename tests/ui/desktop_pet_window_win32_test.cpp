// The pet thread's window under Wine: hidden while off, shown at the top-right of the virtual
// screen at its scaled size, click-through only while shown, sized by the wheel and moved by a
// drag in move mode, and closed with its thread by stop.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "ui/pet/desktop_pet_window.h"

namespace {

// Checks every 10 ms until the condition holds or the time runs out, since the window changes on
// the pet's own thread. Under EXPECT_FALSE it proves that something stays untrue, at the cost of
// the whole timeout.
bool eventually(const std::function<bool()>& condition, int timeoutMs = 10000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A last look after the deadline, so a change during the final sleep still counts.
    return condition();
}

RECT rect_of(HWND w) {
    // Zeroed, so a failed call leaves an empty rectangle that matches no expected size.
    RECT r{};
    GetWindowRect(w, &r);
    return r;
}

bool has_size(HWND w, int width, int height) {
    const RECT r = rect_of(w);
    return r.right - r.left == width && r.bottom - r.top == height;
}

LONG_PTR ex_style(HWND w) { return GetWindowLongPtrW(w, GWL_EXSTYLE); }

class PetWindowUnderWine : public ::testing::Test {
protected:
    // The handle appears some time after start returns, hence the wait. A helper that returns a
    // value can't use ASSERT, so each caller has to check for null itself.
    HWND start_and_wait() {
        pet.start(GetModuleHandleW(nullptr));
        EXPECT_TRUE(eventually([&] { return pet.window_handle() != nullptr; })) << "the pet window never appeared";
        return static_cast<HWND>(pet.window_handle());
    }

    PcDesktopPetWindow pet;
};

TEST_F(PetWindowUnderWine, OffKeepsItHiddenThenShownPlacesItTopRightHalfTransparentAndClickThrough) {
    HWND w = start_and_wait();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(FindWindowW(L"QVDesktopPetWnd", L"QV\u5A18"), w);
    const LONG_PTR ex = ex_style(w);
    EXPECT_TRUE(ex & WS_EX_LAYERED);
    EXPECT_TRUE(ex & WS_EX_TOPMOST);
    EXPECT_TRUE(ex & WS_EX_TOOLWINDOW);
    EXPECT_TRUE(ex & WS_EX_NOACTIVATE);
    EXPECT_FALSE(eventually([&] { return IsWindowVisible(w) != FALSE; }, 300)) << "mode 0 shows nothing";

    pet.set_position(5, 5);  // replaced by the first placement
    pet.set_mode(1);
    ASSERT_TRUE(eventually([&] { return IsWindowVisible(w) != FALSE; }));
    // The virtual screen's origin can be negative with several monitors, so the right edge is
    // origin plus width.
    const int right = GetSystemMetrics(SM_XVIRTUALSCREEN) + GetSystemMetrics(SM_CXVIRTUALSCREEN);
    const int top = GetSystemMetrics(SM_YVIRTUALSCREEN);
    // 595 x 435 at a scale of 0.3 is 178.5 x 130.5, expected here without the fractions.
    ASSERT_TRUE(eventually([&] { return has_size(w, 178, 130); }));
    const RECT r = rect_of(w);
    EXPECT_EQ(r.right, right - 20);
    EXPECT_EQ(r.top, top + 20);
    EXPECT_EQ(pet.get_state().x, r.left);
    EXPECT_EQ(pet.get_state().y, r.top);
    EXPECT_TRUE(eventually([&] { return (ex_style(w) & WS_EX_TRANSPARENT) != 0; }));

    pet.set_mode(2);
    EXPECT_TRUE(eventually([&] { return (ex_style(w) & WS_EX_TRANSPARENT) == 0; })) << "move mode takes clicks";

    pet.set_mode(0);
    EXPECT_TRUE(eventually([&] { return IsWindowVisible(w) == FALSE; }));

    pet.stop();
    EXPECT_FALSE(pet.running());
    // Asked once without polling: the window must already be gone when stop returns.
    EXPECT_FALSE(IsWindow(w));
}

TEST_F(PetWindowUnderWine, WheelAndDragInMoveModeReachTheSharedRecord) {
    HWND w = start_and_wait();
    ASSERT_NE(w, nullptr);
    pet.set_mode(2);
    ASSERT_TRUE(eventually([&] { return has_size(w, 178, 130); }));

    // SendMessageW returns only after the window procedure has handled the message, so the record
    // can be read at once. The resize is still polled.
    SendMessageW(w, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), 0);
    EXPECT_NEAR(pet.get_state().scale, 0.35f, 1e-5);
    EXPECT_TRUE(eventually([&] { return has_size(w, 208, 152); }));  // 595 x 435 at 0.35

    const PetState before = pet.get_state();
    ASSERT_TRUE(SetCursorPos(before.x + 10, before.y + 10));
    SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
    ASSERT_TRUE(SetCursorPos(before.x - 90, before.y + 110));
    // The lParam is 0, so the expected shift can only come from the real cursor: from +10 to -90
    // is -100 across, and from +10 to +110 is +100 down.
    SendMessageW(w, WM_MOUSEMOVE, MK_LBUTTON, 0);
    SendMessageW(w, WM_LBUTTONUP, 0, 0);
    EXPECT_EQ(pet.get_state().x, before.x - 100);
    EXPECT_EQ(pet.get_state().y, before.y + 100);
    EXPECT_TRUE(eventually([&] {
        const RECT r = rect_of(w);
        return r.left == before.x - 100 && r.top == before.y + 100;
    }));
    pet.stop();
}

TEST_F(PetWindowUnderWine, StopRightAfterStartNeverHangs) {
    // Repeated because stop may meet the new thread at any stage of its startup. A hang shows as a
    // test that never ends.
    for (int i = 0; i < 10; ++i) {
        PcDesktopPetWindow quick;
        quick.start(GetModuleHandleW(nullptr));
        quick.stop();
        EXPECT_FALSE(quick.running());
    }
}

TEST_F(PetWindowUnderWine, StartTwiceKeepsOneThreadAndStopClosesTheWindow) {
    HWND w = start_and_wait();
    ASSERT_NE(w, nullptr);
    pet.start(GetModuleHandleW(nullptr));
    // A second window would give another handle.
    EXPECT_EQ(pet.window_handle(), w);
    pet.stop();
    EXPECT_EQ(pet.window_handle(), nullptr);
    EXPECT_FALSE(IsWindow(w));
}

}  // namespace
