// The key-binding popup under Wine, driven by synthetic input from a second thread: what it hands
// back, how it ends (Enter, Esc, the thread's quit message), that it leaves no hook behind and
// that nothing re-enters it while it is open.
#include "ui/dialogs/key_bind_dialog_win32.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "ui/dialogs/key_bind_popup.h"

namespace {

// Polls every 10 ms, which lets one thread wait for what another does. It returns false only after
// the timeout has passed.
bool eventually(const std::function<bool()>& condition, int timeoutMs = 10000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One more check, for a condition that became true during the last sleep before the deadline.
    return condition();
}

// Null means that no popup exists, which the tests use both to wait for it and to see that it is
// gone. The cast works because wchar_t has 16 bits on Windows.
HWND find_popup() { return FindWindowW(reinterpret_cast<const wchar_t*>(key_bind_popup::kClassName), nullptr); }

// Sends one press or release through the system's input queue, so it passes the keyboard hook like
// real typing. The extended flag is what makes a Ctrl the right one.
void key(WORD vkCode, bool down, bool extended = false) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = vkCode;
    in.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vkCode, MAPVK_VK_TO_VSC));
    in.ki.dwFlags = (down ? 0 : KEYEVENTF_KEYUP) | (extended ? KEYEVENTF_EXTENDEDKEY : 0);
    SendInput(1, &in, sizeof(in));
    // SendInput only queues the event. The pause gives the popup's thread time to handle it before
    // the next one is sent.
    Sleep(20);
}

void tap(WORD vkCode) {
    key(vkCode, true);
    key(vkCode, false);
}

// No position is set, so the event happens wherever the cursor is; click_popup moves the cursor
// first. For the wheel, data is the signed delta.
void mouse(DWORD flags, DWORD data = 0) {
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dwFlags = flags;
    in.mi.mouseData = data;
    SendInput(1, &in, sizeof(in));
    Sleep(20);
}

// Left click at a client point of the popup.
void click_popup(HWND popup, const PopupRect& r) {
    // The centre of the rectangle, still in client coordinates. SetCursorPos takes screen
    // coordinates, hence the conversion before the move.
    POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ClientToScreen(popup, &p);
    SetCursorPos(p.x, p.y);
    Sleep(20);
    mouse(MOUSEEVENTF_LEFTDOWN);
    mouse(MOUSEEVENTF_LEFTUP);
}

// Lays the popup out from its live client size, so click points match what is on screen. A client
// rectangle starts at 0,0, so right and bottom are its width and height.
key_bind_popup::Layout popup_layout(HWND popup) {
    RECT c{};
    GetClientRect(popup, &c);
    return key_bind_popup::layout(c.right, c.bottom);
}

// The window procedure is a plain function and cannot reach the fixture, so it goes through these
// pointers. They are null outside a test, and owner_proc checks them before use.
std::vector<UINT>* g_ownerKeys = nullptr;
std::function<void()>* g_onOwnerMessage = nullptr;
constexpr UINT kMsgRunNested = WM_APP + 5;

// Records key presses that get past the hooks. The nested action runs inside message dispatch,
// that is, while the loop that dispatched the message is still waiting for it.
LRESULT CALLBACK owner_proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_KEYDOWN && g_ownerKeys) g_ownerKeys->push_back(static_cast<UINT>(wParam));
    if (msg == kMsgRunNested && g_onOwnerMessage) (*g_onOwnerMessage)();
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

class KeyBindPopupUnderWine : public ::testing::Test {
protected:
    void SetUp() override {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = &owner_proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"KeyBindPopupTestOwner";
        // The class stays registered for the life of the process. From the second test on this
        // call fails, and the window is made from the first registration.
        RegisterClassExW(&wc);
        owner = CreateWindowExW(0, wc.lpszClassName, L"owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 720, 480,
                                nullptr, nullptr, wc.hInstance, nullptr);
        ASSERT_NE(owner, nullptr);
        // Synthetic keys go to the focused window, so the owner needs the focus before a leaked
        // key could show up in its list.
        SetForegroundWindow(owner);
        SetFocus(owner);
        pump();
        // Set only after the pump, so messages from the window's creation are not recorded.
        g_ownerKeys = &ownerKeys;
    }
    void TearDown() override {
        // The driver uses the owner and the fixture, so it must end before they go. Destroying a
        // std::thread that is still joinable would also end the process.
        if (driver.joinable()) driver.join();
        g_ownerKeys = nullptr;
        g_onOwnerMessage = nullptr;
        DestroyWindow(owner);
        pump();
    }
    // Handles messages for at least 250 ms (50 rounds of 5 ms), time enough for late input to
    // arrive before a test checks the list.
    static void pump() {
        MSG m;
        for (int i = 0; i < 50; ++i) {
            while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
                // A leftover quit message is dropped so that it cannot close the popup of a later
                // test.
                if (m.message == WM_QUIT) continue;
                TranslateMessage(&m);
                DispatchMessageW(&m);
            }
            Sleep(5);
        }
    }
    // Runs the user's part on a second thread once the popup is up.
    void drive(std::function<void(HWND popup)> user) {
        // Must be called before run_key_bind_dialog, which keeps the test's own thread busy until
        // the popup closes.
        driver = std::thread([this, user] {
            if (!eventually([] { return find_popup() != nullptr && IsWindowVisible(find_popup()); })) {
                popupSeen = false;
                // If the popup never shows, the quit message ends the dialog's loop, so the test
                // fails on popupSeen instead of hanging.
                PostThreadMessageW(mainThread, WM_QUIT, 0, 0);
                return;
            }
            popupSeen = true;
            Sleep(100);
            user(find_popup());
        });
    }

    HWND owner = nullptr;
    std::vector<UINT> ownerKeys;
    std::thread driver;
    std::atomic<bool> popupSeen{false};
    // The fixture is built on the thread that later runs the dialog, so this is the id to which
    // the driver posts quit messages.
    DWORD mainThread = GetCurrentThreadId();
};

TEST_F(KeyBindPopupUnderWine, TypedKeysAreHandedBackOnEnterAndReachNoWindowMeanwhile) {
    std::atomic<bool> ownerDisabled{false};
    drive([&](HWND) {
        // Read from the driver while the popup is open; by the time the dialog call returns, the
        // owner is enabled again.
        ownerDisabled = !IsWindowEnabled(owner);
        key(VK_RCONTROL, true, true);
        key('A', true);
        key('A', false);
        key(VK_RCONTROL, false, true);
        tap(VK_RETURN);
    });
    PcKeyCapture capture;
    ASSERT_TRUE(run_key_bind_dialog(GetModuleHandleW(nullptr), owner, capture));
    ASSERT_TRUE(popupSeen);
    EXPECT_EQ(capture.keys, (std::vector<int32_t>{VK_RCONTROL, 'A'}));
    EXPECT_EQ(capture.mouseCode, 0);
    EXPECT_EQ(capture.label, u"RCtrl+A");
    EXPECT_TRUE(ownerDisabled) << "the owner takes no input while the popup is open";
    EXPECT_TRUE(IsWindowEnabled(owner));
    EXPECT_EQ(find_popup(), nullptr);
    EXPECT_FALSE(key_bind_dialog_open());
    // Lets any key that slipped through arrive at the owner before its list is checked for being
    // empty.
    pump();
    EXPECT_TRUE(ownerKeys.empty()) << "the hooks swallowed every key";
}

TEST_F(KeyBindPopupUnderWine, EscCancelsAndKeysReachWindowsAgainAfterwards) {
    drive([&](HWND) {
        tap('B');
        tap(VK_ESCAPE);
    });
    PcKeyCapture capture;
    // A marker value, which shows that a cancelled dialog leaves the caller's capture as it was.
    capture.label = u"untouched";
    EXPECT_FALSE(run_key_bind_dialog(GetModuleHandleW(nullptr), owner, capture));
    EXPECT_EQ(capture.label, u"untouched");
    EXPECT_EQ(find_popup(), nullptr);
    // The popup may close while the driver is still inside its last tap. Waiting for it, then
    // clearing the list, leaves only C to be counted.
    if (driver.joinable()) driver.join();
    SetForegroundWindow(owner);
    SetFocus(owner);
    pump();
    ownerKeys.clear();
    std::thread after([] { tap('C'); });
    after.join();
    pump();
    EXPECT_EQ(ownerKeys, std::vector<UINT>{'C'}) << "a key after the popup closed reaches the focused window";
}

TEST_F(KeyBindPopupUnderWine, ArmedMouseCaptureTakesTheHeldShiftAndTheWheel) {
    drive([&](HWND popup) {
        const key_bind_popup::Layout l = popup_layout(popup);
        click_popup(popup, l.captureButton);
        Sleep(100);
        key(VK_LSHIFT, true);
        // A negative delta turns the wheel towards the user, which is mouse code 7.
        mouse(MOUSEEVENTF_WHEEL, static_cast<DWORD>(-WHEEL_DELTA));
        // Shift goes up before OK is clicked and stays in the capture, since releases remove
        // nothing.
        key(VK_LSHIFT, false);
        Sleep(100);
        click_popup(popup, l.okButton);
    });
    PcKeyCapture capture;
    ASSERT_TRUE(run_key_bind_dialog(GetModuleHandleW(nullptr), owner, capture));
    EXPECT_EQ(capture.keys, std::vector<int32_t>{VK_LSHIFT});
    EXPECT_EQ(capture.mouseCode, 7);
    EXPECT_EQ(capture.label, u"LShift+鼠标滚轮下");
}

TEST_F(KeyBindPopupUnderWine, TheQuitMessageClosesThePopupAndIsPostedAgain) {
    drive([&](HWND) {
        tap('D');
        // The 7 is the exit code. It has to come back unchanged in the wParam of the message that
        // the dialog posts again.
        PostThreadMessageW(mainThread, WM_QUIT, 7, 0);
    });
    PcKeyCapture capture;
    EXPECT_FALSE(run_key_bind_dialog(GetModuleHandleW(nullptr), owner, capture));
    EXPECT_EQ(find_popup(), nullptr);
    EXPECT_FALSE(key_bind_dialog_open());
    EXPECT_TRUE(IsWindowEnabled(owner));
    MSG m;
    // Taken out of the queue here, both to read its code and to leave none behind.
    ASSERT_TRUE(PeekMessageW(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "the caller's loop still gets the quit";
    EXPECT_EQ(m.wParam, 7u);
}

TEST_F(KeyBindPopupUnderWine, ASecondCaptureFromInsideTheFirstIsRefused) {
    // Starts at -1 for "not run yet"; the nested call sets 0 when refused and 1 when accepted.
    std::atomic<int> nestedResult{-1};
    std::function<void()> nested = [&] {
        PcKeyCapture inner;
        nestedResult = run_key_bind_dialog(GetModuleHandleW(nullptr), owner, inner) ? 1 : 0;
    };
    g_onOwnerMessage = &nested;
    drive([&](HWND) {
        // The message waits in the queue of the thread that runs the popup, so the popup's own
        // loop dispatches it and the second call starts inside the first.
        PostMessageW(owner, kMsgRunNested, 0, 0);
        // Typing starts only after the nested call has returned, so E and Enter belong to the
        // outer popup.
        eventually([&] { return nestedResult.load() != -1; }, 5000);
        tap('E');
        tap(VK_RETURN);
    });
    PcKeyCapture capture;
    ASSERT_TRUE(run_key_bind_dialog(GetModuleHandleW(nullptr), owner, capture));
    EXPECT_EQ(nestedResult.load(), 0);
    EXPECT_EQ(capture.label, u"E") << "the outer popup still works";
}

TEST_F(KeyBindPopupUnderWine, APopupThatCannotBeMadeCapturesNothing) {
    PcKeyCapture capture;
    // The owner is a bare number, not a window created here. There is no driver because no popup
    // is expected to take input.
    EXPECT_FALSE(run_key_bind_dialog(GetModuleHandleW(nullptr), reinterpret_cast<HWND>(static_cast<INT_PTR>(0x7ffe)),
                                     capture));
    EXPECT_FALSE(key_bind_dialog_open());
    EXPECT_EQ(find_popup(), nullptr);
    pump();
    ownerKeys.clear();
    // If a hook had been left installed, F would be swallowed and would not reach the owner's
    // list.
    std::thread after([] { tap('F'); });
    after.join();
    pump();
    EXPECT_EQ(ownerKeys, std::vector<UINT>{'F'});
}

}  // namespace
