// The option dialogs' windows under Wine: each opens as a top-most tool window over its owner,
// takes real clicks, drags and keys, and posts exactly one result to its owner: the context and
// the sink's token when confirmed, the context and 0 when cancelled.
#include "ui/dialogs/option_dialog_win32.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <thread>
#include <vector>

#include "app/shared/win_messages.h"

namespace {

// One result message as the owner window received it: wParam carries the caller's context, lParam
// the sink's token or 0.
struct Posted {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
// A window procedure is a plain function with no access to the fixture, so the running test's list
// is reached through this pointer. It is null outside SetUp and TearDown, and results are then not
// recorded.
std::vector<Posted>* g_posted = nullptr;

LRESULT CALLBACK owner_proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // The range test relies on the lock and compass result messages having ids between these two.
    // A result message outside the range would go to DefWindowProcW, and the test waiting for it
    // would time out.
    if (msg >= winmsg::kMsgKeyOptionsResult && msg <= winmsg::kMsgMenuOptionsResult && g_posted) {
        g_posted->push_back({msg, wParam, lParam});
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Keeps confirmed records by token, one map per record type, so a test can look up the lParam it
// was posted. One counter serves all the maps, so a token is not reused between types.
class RecordingSink final : public OptionResultSink {
public:
    std::intptr_t issue(const PcNormalKeyOptions& r) override { return keep(r); }
    std::intptr_t issue(const PcLockOptions& r) override { return keep(r); }
    std::intptr_t issue(const PcCompassOptions& r) override { return keep(r); }
    std::intptr_t issue(const PcMenuOptions& r) override { return keep(r); }
    // Only notes the token; the record stays in its map.
    void withdraw(std::intptr_t token) override { withdrawn.push_back(token); }

    std::map<std::intptr_t, PcNormalKeyOptions> keys;
    std::map<std::intptr_t, PcLockOptions> locks;
    std::map<std::intptr_t, PcCompassOptions> compasses;
    std::map<std::intptr_t, PcMenuOptions> menus;
    std::vector<std::intptr_t> withdrawn;

private:
    // The comma operator finishes the assignment before next_ is read, so the value returned is
    // the key just used. The first token is 101.
    std::intptr_t keep(const PcNormalKeyOptions& r) { return keys[++next_] = r, next_; }
    std::intptr_t keep(const PcLockOptions& r) { return locks[++next_] = r, next_; }
    std::intptr_t keep(const PcCompassOptions& r) { return compasses[++next_] = r, next_; }
    std::intptr_t keep(const PcMenuOptions& r) { return menus[++next_] = r, next_; }
    // Starting above 0 keeps tokens apart from the 0 that stands for a cancel.
    std::intptr_t next_ = 100;
};

// Runs the message loop for a fixed time. The dialogs live on the test's own thread, so they
// receive and paint nothing unless it pumps; tests also use this to give an unwanted extra result
// time to arrive.
void pump_for(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    MSG m;
    while (std::chrono::steady_clock::now() < end) {
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
        Sleep(5);
    }
}

// Pumps until done() holds or the time is up. The condition is tested after the queue has been
// drained, so it sees the effect of messages just dispatched.
bool pump_until(const std::function<bool()>& done, int ms = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    MSG m;
    while (std::chrono::steady_clock::now() < end) {
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
        if (done()) return true;
        Sleep(5);
    }
    // A last look, in case the condition came true during the final sleep.
    return done();
}

// Input from a second thread, so the dialog's thread keeps pumping while it arrives.
void on_input_thread(const std::function<void()>& user) {
    // Written by the input thread and read by the pumping one, hence atomic.
    std::atomic<bool> sent{false};
    std::thread t([&] {
        user();
        sent = true;
    });
    // Pumping has to come before the join: a thread blocked in join() would dispatch none of the
    // input being sent.
    pump_until([&] { return sent.load(); }, 30000);
    t.join();
}

// Press and release go in one SendInput call, so no other input can fall between them. Keystrokes
// reach whichever window has the keyboard focus, not a window named here.
void key(WORD vkCode) {
    INPUT in[2]{};
    in[0].type = in[1].type = INPUT_KEYBOARD;
    in[0].ki.wVk = in[1].ki.wVk = vkCode;
    in[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, in, sizeof(INPUT));
    Sleep(30);
}

// Carries no position: the button acts wherever the cursor is, so move_to() has to come first.
void button(DWORD flags) {
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dwFlags = flags;
    SendInput(1, &in, sizeof(in));
    Sleep(30);
}

// Takes client coordinates and turns them into screen ones. The point may lie outside the window,
// which the slider test uses to drag past the edge.
void move_to(HWND window, int x, int y) {
    POINT p{x, y};
    ClientToScreen(window, &p);
    SetCursorPos(p.x, p.y);
    Sleep(30);
}

void click_at(HWND window, int x, int y) {
    move_to(window, x, y);
    button(MOUSEEVENTF_LEFTDOWN);
    button(MOUSEEVENTF_LEFTUP);
}

// The card's corner in the dialog's client area.
POINT card_corner(HWND dialog, int cardWidth, int cardHeight) {
    // The card is centred, so its corner is half of what the client has left over: a 480 x 400
    // client with a 440 x 352 card gives (20, 24).
    RECT c{};
    GetClientRect(dialog, &c);
    return {(c.right - cardWidth) / 2, (c.bottom - cardHeight) / 2};
}

// Gives each test a visible owner window plus a fresh sink and result list.
class OptionDialogsUnderWine : public ::testing::Test {
protected:
    void SetUp() override {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = &owner_proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"OptionDialogTestOwner";
        // The result is not checked because the class stays registered for the life of the
        // process: a later test in the same run is refused here and uses the earlier registration.
        // The assertion on the owner window covers a real failure.
        RegisterClassExW(&wc);
        owner = CreateWindowExW(0, wc.lpszClassName, L"owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 900, 760,
                                nullptr, nullptr, wc.hInstance, nullptr);
        ASSERT_NE(owner, nullptr);
        g_posted = &posted;
        pump_for(100);
    }
    void TearDown() override {
        // Recording stops first, since destroying the owner also destroys the dialogs it owns, and
        // anything they post then belongs to no test.
        g_posted = nullptr;
        DestroyWindow(owner);
        pump_for(50);
    }
    // Searches top-level windows by class name alone, so two open dialogs of one class could not
    // be told apart. Gives null if none turns up before pump_until() runs out of time.
    HWND wait_dialog(const wchar_t* className) {
        HWND found = nullptr;
        pump_until([&] { return (found = FindWindowW(className, nullptr)) != nullptr && IsWindowVisible(found); });
        return found;
    }

    HWND owner = nullptr;
    // Handed to the dialogs by reference; TearDown destroys them with the owner before this member
    // goes away.
    RecordingSink sink;
    std::vector<Posted> posted;
    HINSTANCE instance = GetModuleHandleW(nullptr);
};

TEST_F(OptionDialogsUnderWine, EachOpensOverItsOwnerAndEscPostsItsCancel) {
    struct Case {
        const wchar_t* className;
        const wchar_t* title;
        UINT message;
        std::function<bool()> open;
    };
    const std::vector<Case> cases{
        {L"ZandrelPcNormalKeyOptionsDialog", L"普通按键选项", winmsg::kMsgKeyOptionsResult,
         [&] { return open_normal_key_options_dialog(instance, owner, PcNormalKeyOptions{}, 3, sink); }},
        {L"ZandrelPcLockOptionsDialog", L"视角设置", winmsg::kMsgLockOptionsResult,
         [&] { return open_lock_options_dialog(instance, owner, PcLockOptions{}, 4, sink); }},
        {L"ZandrelPcCompassOptionsDialog", L"轮盘设置", winmsg::kMsgCompassOptionsResult,
         [&] { return open_compass_options_dialog(instance, owner, PcCompassOptions{}, 5, sink); }},
        {L"ZandrelPcMenuOptionsDialog", L"菜单设置", winmsg::kMsgMenuOptionsResult,
         [&] { return open_menu_options_dialog(instance, owner, PcMenuOptions{}, 6, sink); }},
    };
    // Has to match the literal contexts 3 to 6 in the table, so reordering the rows breaks the
    // count.
    WPARAM context = 3;
    for (const Case& c : cases) {
        posted.clear();
        ASSERT_TRUE(c.open()) << c.className;
        HWND dialog = wait_dialog(c.className);
        ASSERT_NE(dialog, nullptr) << c.className;
        wchar_t title[64] = {};
        GetWindowTextW(dialog, title, 64);
        EXPECT_STREQ(title, c.title);
        EXPECT_EQ(GetWindow(dialog, GW_OWNER), owner);
        const LONG_PTR ex = GetWindowLongPtrW(dialog, GWL_EXSTYLE);
        EXPECT_TRUE(ex & WS_EX_TOPMOST);
        EXPECT_TRUE(ex & WS_EX_TOOLWINDOW);
        RECT o{}, d{};
        GetWindowRect(owner, &o);
        GetWindowRect(dialog, &d);
        // Integer halving can shift a centre by one pixel when a size is odd, hence the tolerance
        // of 1.
        EXPECT_NEAR((d.left + d.right) / 2, (o.left + o.right) / 2, 1) << c.className;
        EXPECT_NEAR((d.top + d.bottom) / 2, (o.top + o.bottom) / 2, 1) << c.className;
        // Escape is sent as real keyboard input, which goes to the foreground window, so the
        // dialog has to be in front before the key is pressed.
        SetForegroundWindow(dialog);
        pump_for(50);
        on_input_thread([] { key(VK_ESCAPE); });
        ASSERT_TRUE(pump_until([&] { return !posted.empty(); })) << c.className;
        // Waits on after the first result so that a second one would be caught by the size check.
        pump_for(100);
        ASSERT_EQ(posted.size(), 1u) << "one result per dialog";
        EXPECT_EQ(posted[0].message, c.message);
        EXPECT_EQ(posted[0].wParam, context++);
        EXPECT_EQ(posted[0].lParam, 0) << "a cancel carries no record";
        EXPECT_FALSE(IsWindow(dialog));
    }
    EXPECT_TRUE(sink.keys.empty() && sink.locks.empty() && sink.compasses.empty() && sink.menus.empty());
}

TEST_F(OptionDialogsUnderWine, ClicksEditTheRecordAndConfirmHandsItOverByToken) {
    PcNormalKeyOptions seed;
    seed.radius = 30000;
    seed.moveTiming = 77;
    ASSERT_TRUE(open_normal_key_options_dialog(instance, owner, seed, 9, sink));
    HWND dialog = wait_dialog(L"ZandrelPcNormalKeyOptionsDialog");
    ASSERT_NE(dialog, nullptr);
    const POINT c = card_corner(dialog, 440, 352);
    // Offsets are from the card's corner and fall inside the rectangles checked in
    // normal_key_options_test.cpp: (300, 90), for example, lies in kFixedCentre, which spans x 218
    // to 415 and y 74 to 107.
    on_input_thread([&] {
        click_at(dialog, c.x + 300, c.y + 90);   // "不随机移动"
        click_at(dialog, c.x + 400, c.y + 150);  // radius "+"
        click_at(dialog, c.x + 400, c.y + 150);
        click_at(dialog, c.x + 190, c.y + 230);            // "上车"
        click_at(dialog, c.x + 440 - 80, c.y + 352 - 30);  // "确定"
    });
    ASSERT_TRUE(pump_until([&] { return !posted.empty(); }));
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].message, winmsg::kMsgKeyOptionsResult);
    EXPECT_EQ(posted[0].wParam, 9u);
    // Checked before the lookup below, because operator[] on a map would insert a default record
    // for an unknown token.
    ASSERT_EQ(sink.keys.count(posted[0].lParam), 1u);
    const PcNormalKeyOptions& got = sink.keys[posted[0].lParam];
    EXPECT_EQ(got.holdEffect, 2);
    // Two clicks on "+" at 1000 each: 30000 + 2000.
    EXPECT_EQ(got.radius, 32000);
    EXPECT_EQ(got.specialAction, 1);
    EXPECT_EQ(got.moveTiming, 77);
    EXPECT_TRUE(sink.withdrawn.empty());
}

TEST_F(OptionDialogsUnderWine, ASliderDraggedPastTheWindowEdgeEndsAtItsLimitAndEnterConfirms) {
    PcCompassOptions seed;
    seed.outerRadius = 150000;
    ASSERT_TRUE(open_compass_options_dialog(instance, owner, seed, 0, sink));
    HWND dialog = wait_dialog(L"ZandrelPcCompassOptionsDialog");
    ASSERT_NE(dialog, nullptr);
    const POINT c = card_corner(dialog, 560, 530);
    on_input_thread([&] {
        move_to(dialog, c.x + 120, c.y + 100);  // the inner-radius slider's track
        button(MOUSEEVENTF_LEFTDOWN);
        move_to(dialog, c.x + 200, c.y + 100);
        // Both x and y leave the track here, and the drag must still follow: the card ends at c.x
        // + 560. This needs mouse capture, without which moves outside the window would not reach
        // the dialog.
        move_to(dialog, c.x + 700, c.y + 300);  // beyond the dialog's right edge
        button(MOUSEEVENTF_LEFTUP);
        key(VK_RETURN);
    });
    ASSERT_TRUE(pump_until([&] { return !posted.empty(); }));
    ASSERT_EQ(posted.size(), 1u);
    ASSERT_EQ(sink.compasses.count(posted[0].lParam), 1u);
    EXPECT_EQ(sink.compasses[posted[0].lParam].innerRadius, 150000);
    // Seeded at 150000, the outer radius is pushed up when the inner one reaches that value, and
    // ends 30000 above it.
    EXPECT_EQ(sink.compasses[posted[0].lParam].outerRadius, 180000);
    EXPECT_EQ(GetCapture(), nullptr) << "the release ended the drag";
}

TEST_F(OptionDialogsUnderWine, SeveralDialogsPostTheirOwnResults) {
    ASSERT_TRUE(open_menu_options_dialog(instance, owner, PcMenuOptions{}, 11, sink));
    ASSERT_TRUE(open_lock_options_dialog(instance, owner, PcLockOptions{}, 12, sink));
    HWND menu = wait_dialog(L"ZandrelPcMenuOptionsDialog");
    HWND lock = wait_dialog(L"ZandrelPcLockOptionsDialog");
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(lock, nullptr);
    // Messages are posted straight to each window because real keystrokes would reach only the one
    // with the focus. Both go through the same thread's queue in order, so the menu's result is
    // expected first.
    PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
    // Closing the window counts as a cancel, so the lock dialog reports 0.
    PostMessageW(lock, WM_CLOSE, 0, 0);
    ASSERT_TRUE(pump_until([&] { return posted.size() == 2; }));
    pump_for(100);
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].message, winmsg::kMsgMenuOptionsResult);
    EXPECT_EQ(posted[0].wParam, 11u);
    EXPECT_EQ(sink.menus.count(posted[0].lParam), 1u);
    EXPECT_EQ(posted[1].message, winmsg::kMsgLockOptionsResult);
    EXPECT_EQ(posted[1].wParam, 12u);
    EXPECT_EQ(posted[1].lParam, 0);
}

TEST_F(OptionDialogsUnderWine, ADialogThatCannotBeMadePostsNothing) {
    // A number taken not to be a live window handle; with such an owner the window cannot be
    // created and the open functions have to return false.
    HWND bogus = reinterpret_cast<HWND>(static_cast<INT_PTR>(0x7ffe));
    EXPECT_FALSE(open_normal_key_options_dialog(instance, bogus, PcNormalKeyOptions{}, 1, sink));
    EXPECT_FALSE(open_compass_options_dialog(instance, bogus, PcCompassOptions{}, 1, sink));
    pump_for(100);
    EXPECT_TRUE(posted.empty());
    // The failed attempt must leave no window behind either.
    EXPECT_EQ(FindWindowW(L"ZandrelPcNormalKeyOptionsDialog", nullptr), nullptr);
    EXPECT_TRUE(sink.keys.empty());
}

}  // namespace
