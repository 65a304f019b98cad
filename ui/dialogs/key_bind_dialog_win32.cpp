// The key-binding popup's window, hooks and message loop; what each event does to the capture is
// decided by KeyBindCaptureState.
#include "ui/dialogs/key_bind_dialog_win32.h"

#include <windowsx.h>

#include <vector>

#include "ui/dialogs/key_bind_popup.h"
#include "ui/dialogs/popup_drawing_win32.h"

namespace {

// Private messages of the popup.
constexpr UINT kMsgBindRepaint = WM_APP + 0x136;
constexpr UINT kMsgBindFinish = WM_APP + 0x137;  // wParam 1 confirmed, 0 cancelled

// Lives on the stack of run_key_bind_dialog for one capture. The window procedure finds it through
// the window's user data and the hooks through g_activeKeyCapture, so both links must be cut
// before that function returns.
struct KeyBindPopupState {
    HINSTANCE instance = nullptr;
    HWND owner = nullptr;
    HWND popup = nullptr;
    HHOOK keyboardHook = nullptr;
    HHOOK mouseHook = nullptr;
    PopupFontSet fonts;
    PopupBrushCache brushes;
    KeyBindCaptureState capture;
};

// The open popup's state; the hooks reach it only through this pointer.
KeyBindPopupState* g_activeKeyCapture = nullptr;

// wchar_t is 16 bits wide on Windows, so only the pointer type changes and nothing is converted or
// copied.
const wchar_t* wide(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }

class SystemKeyNames final : public KeyNameSource {
public:
    int32_t scan_code(int32_t virtualKey) const override {
        return static_cast<int32_t>(MapVirtualKeyW(static_cast<UINT>(virtualKey), MAPVK_VK_TO_VSC));
    }
    std::u16string key_name(int32_t request) const override {
        // The extra element holds the terminator: for 95 characters the buffer has 96. The
        // returned length leaves the terminator out, so n can be used directly as the string's
        // size.
        wchar_t buffer[kMaxSystemKeyNameLength + 1] = {};
        const int n = GetKeyNameTextW(request, buffer, static_cast<int>(kMaxSystemKeyNameLength + 1));
        if (n <= 0) return {};
        return std::u16string(reinterpret_cast<const char16_t*>(buffer), static_cast<std::size_t>(n));
    }
};

// Queues the outcome instead of acting on it. The hooks can then return quickly, and the window is
// never destroyed from inside a hook or a mouse handler; the popup's procedure does the work when
// the message is dispatched.
void post_to_popup(const KeyBindPopupState& s, CapturePost post) {
    switch (post) {
        case CapturePost::Repaint: PostMessageW(s.popup, kMsgBindRepaint, 0, 0); break;
        case CapturePost::Cancel: PostMessageW(s.popup, kMsgBindFinish, 0, 0); break;
        case CapturePost::Confirm: PostMessageW(s.popup, kMsgBindFinish, 1, 0); break;
        case CapturePost::None: break;
    }
}

// Windows calls this on the thread that installed it, while that thread is fetching messages.
// Returning 1 withholds the key from the rest of the system; once the capture is done, keys are
// passed on untouched.
LRESULT CALLBACK capture_keyboard_hook(int code, WPARAM wParam, LPARAM lParam) {
    KeyBindPopupState* s = g_activeKeyCapture;
    if (code == HC_ACTION && s && !s->capture.done()) {
        const auto* k = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
        CaptureKeyEvent e;
        e.message = static_cast<unsigned>(wParam);
        e.virtualKey = static_cast<int32_t>(k->vkCode);
        // Maps the physical key back to a left or right virtual key. Both Ctrl keys share scan
        // code 0x1D, which maps to left Ctrl, so the extended flag is passed along to tell the
        // right one apart.
        e.scanVirtualKey = static_cast<int32_t>(MapVirtualKeyW(k->scanCode, MAPVK_VSC_TO_VK_EX));
        e.extended = (k->flags & LLKHF_EXTENDED) != 0;
        const CaptureVerdict v = s->capture.on_keyboard(e);
        post_to_popup(*s, v.post);
        if (v.swallow) return 1;
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// The mouse hook reports screen pixels but the layout is in client pixels, so the point is
// converted first. If either call fails, the point counts as being over no button.
int32_t popup_button_at(HWND popup, POINT screen) {
    RECT client;
    if (!ScreenToClient(popup, &screen) || !GetClientRect(popup, &client)) return kBindButtonNone;
    return key_bind_popup::hit_test(client.right, client.bottom, screen.x, screen.y);
}

LRESULT CALLBACK capture_mouse_hook(int code, WPARAM wParam, LPARAM lParam) {
    KeyBindPopupState* s = g_activeKeyCapture;
    // Until the mouse is armed, its events pass through and the popup's buttons work by ordinary
    // window messages. When armed, on_mouse sees the event first, together with the popup button
    // under the pointer.
    if (code == HC_ACTION && s && !s->capture.done() && s->capture.mouse_armed()) {
        const auto* m = reinterpret_cast<const MSLLHOOKSTRUCT*>(lParam);
        CaptureMouseEvent e;
        e.message = static_cast<unsigned>(wParam);
        // The high word carries the wheel movement or the side button's number: one notch up is
        // 120, which arrives as 0x00780000.
        e.mouseData = static_cast<std::uint32_t>(m->mouseData);
        e.popupButton = popup_button_at(s->popup, m->pt);
        const CaptureVerdict v = s->capture.on_mouse(e);
        post_to_popup(*s, v.post);
        if (v.swallow) return 1;
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// BeginPaint also validates the update region; without it Windows would keep sending WM_PAINT. The
// picture is rebuilt from the capture on each call, so a repaint needs only an invalidated window.
void paint(HWND hwnd, KeyBindPopupState& s) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT client;
    GetClientRect(hwnd, &client);
    paint_popup_draw_list(dc, key_bind_popup::paint(s.capture, client.right, client.bottom, system_key_names()),
                          s.fonts, s.brushes);
    EndPaint(hwnd, &ps);
}

int32_t button_at(HWND hwnd, LPARAM lParam) {
    RECT client;
    GetClientRect(hwnd, &client);
    return key_bind_popup::hit_test(client.right, client.bottom, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
}

LRESULT CALLBACK key_bind_popup_proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // WM_NCCREATE brings the state pointer given to CreateWindowExW. It must still reach
    // DefWindowProcW below, because returning 0 here would abort the creation. Messages that come
    // before it find no state and get default handling.
    if (msg == WM_NCCREATE) {
        const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    auto* s = reinterpret_cast<KeyBindPopupState*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!s) return DefWindowProcW(hwnd, msg, wParam, lParam);
    switch (msg) {
        case WM_CREATE: {
            const PopupTheme& theme = popup_theme();
            for (PopupColor c : {theme.background, theme.card, theme.field, theme.accent, theme.alert})
                s->brushes.get(c);
            s->fonts.create(key_bind_popup::fonts());
            return 0;
        }
        case WM_DESTROY:
            s->fonts.clear();
            s->brushes.clear();
            s->capture.destroyed();
            // Messages that follow, such as WM_NCDESTROY, then find no state and go to
            // DefWindowProcW.
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
            return 0;
        // Default handling would destroy the window at once; here the capture chooses what to
        // post.
        case WM_CLOSE: post_to_popup(*s, s->capture.close()); return 0;
        case WM_ERASEBKGND: return 1;  // the paint covers everything
        case WM_PAINT: paint(hwnd, *s); return 0;
        case WM_LBUTTONDOWN: s->capture.press_button(button_at(hwnd, lParam)); return 0;
        case WM_LBUTTONUP: {
            const CapturePost post = s->capture.release_button(button_at(hwnd, lParam));
            // This already runs in the window's own procedure, so a repaint can be requested
            // directly; other outcomes go through the queue.
            if (post == CapturePost::Repaint) {
                InvalidateRect(hwnd, nullptr, FALSE);
            } else {
                post_to_popup(*s, post);
            }
            return 0;
        }
        case kMsgBindRepaint: InvalidateRect(hwnd, nullptr, FALSE); return 0;
        case kMsgBindFinish:
            // The outcome is recorded first because DestroyWindow sends WM_DESTROY before it
            // returns, and that handler tells the capture its window is gone and clears the user
            // data.
            s->capture.finish(wParam != 0);
            DestroyWindow(hwnd);
            return 0;
        default: return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

// The thread's other top-level windows (main window, toolbar, settings window, option dialogs)
// are disabled while the popup is open, so a click on them cannot start another capture or change
// what is being bound; they are enabled again, and the focus given back, when it closes.
class OtherWindowsDisabled {
public:
    // The popup must already exist so that it can be left out. The focus is read before anything
    // is disabled, since disabling the focused window takes the focus away.
    explicit OtherWindowsDisabled(HWND popup) : popup_(popup), focus_(GetFocus()) {
        EnumThreadWindows(GetCurrentThreadId(), &collect, reinterpret_cast<LPARAM>(this));
        for (HWND w : windows_) EnableWindow(w, FALSE);
    }
    ~OtherWindowsDisabled() {
        for (auto it = windows_.rbegin(); it != windows_.rend(); ++it) {
            // A collected window may have been destroyed while the popup's loop was running.
            if (IsWindow(*it)) EnableWindow(*it, TRUE);
        }
        if (focus_ && IsWindow(focus_) && IsWindowEnabled(focus_)) SetFocus(focus_);
    }
    OtherWindowsDisabled(const OtherWindowsDisabled&) = delete;
    OtherWindowsDisabled& operator=(const OtherWindowsDisabled&) = delete;

private:
    static BOOL CALLBACK collect(HWND hwnd, LPARAM self) {
        auto* me = reinterpret_cast<OtherWindowsDisabled*>(self);
        // Windows that were already disabled are not collected, so the destructor does not enable
        // them by mistake.
        if (hwnd != me->popup_ && IsWindowVisible(hwnd) && IsWindowEnabled(hwnd)) me->windows_.push_back(hwnd);
        return TRUE;
    }

    HWND popup_;
    HWND focus_;
    std::vector<HWND> windows_;
};

bool register_popup_class(HINSTANCE instance) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = &key_bind_popup_proc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.lpszClassName = wide(key_bind_popup::kClassName);
    // The class stays registered after the popup closes, so a later popup finds it there, which
    // counts as success.
    return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// Runs the popup's own loop until the capture finishes. False when the thread's quit message
// ended it; its exit code is then in quitCode.
bool run_capture_loop(const KeyBindPopupState& s, WPARAM& quitCode) {
    MSG msg;
    while (!s.capture.done()) {
        // No window filter is given: the thread's other windows still get their messages, such as
        // paints and timers, and a quit message is seen. Waiting here also lets Windows call the
        // two hooks.
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) {
            quitCode = msg.wParam;
            return false;
        }
        // A failed fetch ends the loop but is not a quit, so the caller cleans up without posting
        // a quit message.
        if (got < 0) return true;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return true;
}

}  // namespace

const KeyNameSource& system_key_names() {
    static const SystemKeyNames kNames;
    return kNames;
}

bool key_bind_dialog_open() { return g_activeKeyCapture != nullptr; }

// Result is written only when true is returned. The order matters: the popup is shown before the
// other windows are disabled, and the hooks are gone before the state they use leaves the stack.
bool run_key_bind_dialog(HINSTANCE instance, HWND owner, PcKeyCapture& result) {
    if (g_activeKeyCapture) return false;  // a capture cannot start from inside another
    if (!register_popup_class(instance)) return false;

    KeyBindPopupState state;
    state.instance = instance;
    state.owner = owner;
    // Without an owner the popup is centred on the primary screen: at 1920 x 1080, a 460 x 340
    // window lands at 730, 370.
    RECT ownerRect{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    if (owner) GetWindowRect(owner, &ownerRect);
    const key_bind_popup::Position at =
        key_bind_popup::window_position({ownerRect.left, ownerRect.top, ownerRect.right, ownerRect.bottom});
    // The popup never needs the keyboard focus, because keys reach it through the hook; it is
    // therefore created and shown without being activated. The last argument hands the state to
    // WM_NCCREATE.
    state.popup = CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST, wide(key_bind_popup::kClassName),
                                  wide(key_bind_popup::kTitle), WS_POPUP, at.x, at.y, key_bind_popup::kWindowWidth,
                                  key_bind_popup::kWindowHeight, owner, nullptr, instance, &state);
    if (!state.popup) return false;
    ShowWindow(state.popup, SW_SHOWNOACTIVATE);
    UpdateWindow(state.popup);

    bool quit = false;
    WPARAM quitCode = 0;
    {
        const OtherWindowsDisabled disabled(state.popup);
        // Set before the hooks are installed so that the first event already finds the state.
        g_activeKeyCapture = &state;
        const HMODULE module = GetModuleHandleW(nullptr);
        // Low-level hooks are system-wide, hence thread id 0.
        state.keyboardHook = SetWindowsHookExW(WH_KEYBOARD_LL, &capture_keyboard_hook, module, 0);
        // Both hooks are required. If either fails, the loop is skipped and control falls through
        // to the same clean-up.
        state.mouseHook = state.keyboardHook ? SetWindowsHookExW(WH_MOUSE_LL, &capture_mouse_hook, module, 0) : nullptr;
        if (state.keyboardHook && state.mouseHook) quit = !run_capture_loop(state, quitCode);
        // Every way out removes both hooks before anything else runs.
        if (state.mouseHook) UnhookWindowsHookEx(state.mouseHook);
        if (state.keyboardHook) UnhookWindowsHookEx(state.keyboardHook);
        state.mouseHook = state.keyboardHook = nullptr;
        if (g_activeKeyCapture == &state) g_activeKeyCapture = nullptr;
        // The popup goes before the other windows are enabled again; a finish message still
        // queued for it then finds no window.
        if (IsWindow(state.popup)) DestroyWindow(state.popup);
    }
    // The caller's loop must still see the quit message that ended ours.
    if (quit) PostQuitMessage(static_cast<int>(quitCode));
    // The capture outlives its window, so the outcome can still be read here; an empty one leaves
    // the caller's result unchanged.
    if (std::optional<PcKeyCapture> captured = state.capture.result(system_key_names())) {
        result = std::move(*captured);
        return true;
    }
    return false;
}
