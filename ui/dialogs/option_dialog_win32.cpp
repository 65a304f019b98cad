// The option dialogs' common window: it routes messages to the dialog's form, replays its
// picture and posts the result. What a click, drag or key does is the form's.
#include "ui/dialogs/option_dialog_win32.h"

#include <windowsx.h>

#include <functional>
#include <memory>

#include "app/shared/win_messages.h"
#include "ui/dialogs/popup_drawing_win32.h"

namespace {

constexpr int kUnscaledDpi = 96;

// What one open dialog needs, reached from its window through GWLP_USERDATA. open_dialog() owns it
// until creation has succeeded; after that the window owns it until WM_NCDESTROY.
struct OptionDialogState {
    HINSTANCE instance = nullptr;
    HWND owner = nullptr;
    HWND window = nullptr;
    std::unique_ptr<OptionDialogForm> form;
    DialogDecision decision;
    std::uintptr_t context = 0;
    unsigned resultMessage = 0;
    // Reads the form through a plain pointer, so it may be called only while form is alive.
    std::function<std::intptr_t()> issueResult;  // the sink's token for the form's record
    // Not owned. It is used when the window is destroyed, so it must outlive the window.
    OptionResultSink* sink = nullptr;
    PopupFontSet fonts;
    PopupBrushCache brushes;
    bool ownedByWindow = false;  // set once creation succeeded; the window then frees the state
};

// wchar_t is 16 bits on Windows, so the pointer can be reinterpreted without a copy; the result
// lives only as long as the text passed in.
const wchar_t* wide(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }

// Reports the outcome to the owner, with 0 in place of a token for a cancel. A window destroyed
// before any decision counts as cancelled, because confirmed() stays false until then.
void post_result(OptionDialogState& s) {
    // Without an owner no token is issued, since there is no window to receive it.
    if (!s.owner) return;
    if (!s.decision.confirmed()) {
        PostMessageW(s.owner, s.resultMessage, s.context, 0);
        return;
    }
    const std::intptr_t token = s.issueResult();
    // If the message can't be posted, nobody will collect the token, so it is taken back from the
    // sink.
    if (!PostMessageW(s.owner, s.resultMessage, s.context, token)) s.sink->withdraw(token);
}

void act(HWND hwnd, OptionDialogState& s, DialogOutcome outcome) {
    switch (outcome) {
        case DialogOutcome::Repaint: InvalidateRect(hwnd, nullptr, FALSE); break;
        case DialogOutcome::Cancel:
        case DialogOutcome::Confirm:
            // Only the first decision destroys the window. DestroyWindow delivers WM_DESTROY and
            // WM_NCDESTROY before it returns, and the latter deletes s, so callers must not touch
            // the state after act().
            if (s.decision.decide(outcome == DialogOutcome::Confirm)) DestroyWindow(hwnd);
            break;
        case DialogOutcome::None: break;
    }
}

void client_size(HWND hwnd, int32_t& w, int32_t& h) {
    RECT c{};
    GetClientRect(hwnd, &c);
    w = c.right - c.left;
    h = c.bottom - c.top;
}

void paint(HWND hwnd, OptionDialogState& s) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    int32_t w = 0, h = 0;
    client_size(hwnd, w, h);
    // Drawn from the current client size and record each time; BeginPaint and EndPaint must
    // enclose it, or the area stays invalid and WM_PAINT keeps coming.
    paint_popup_draw_list(dc, s.form->paint(w, h), s.fonts, s.brushes);
    EndPaint(hwnd, &ps);
}

LRESULT CALLBACK option_dialog_proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Stores the state as early as possible, so that WM_CREATE and later messages find it.
    if (msg == WM_NCCREATE) {
        const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    auto* s = reinterpret_cast<OptionDialogState*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // Some messages arrive before WM_NCCREATE, and some can follow WM_NCDESTROY; neither have a
    // state to work with.
    if (!s) return DefWindowProcW(hwnd, msg, wParam, lParam);
    int32_t w = 0, h = 0;
    switch (msg) {
        case WM_CREATE:
            s->window = hwnd;
            s->fonts.create(s->form->fonts());
            return 0;
        case WM_ERASEBKGND: return 1;  // the paint covers everything
        case WM_PAINT: paint(hwnd, *s); return 0;
        case WM_KEYDOWN: act(hwnd, *s, s->form->key(static_cast<unsigned>(wParam))); return 0;
        // Handled here rather than by the default procedure, which would destroy the window
        // without recording a decision.
        case WM_CLOSE: act(hwnd, *s, DialogOutcome::Cancel); return 0;
        case WM_LBUTTONDOWN:
            client_size(hwnd, w, h);
            {
                const DialogOutcome outcome = s->form->press(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), w, h);
                // Asked after press(), which is what may start a drag. The capture keeps moves and
                // the release coming when the pointer leaves the window.
                if (s->form->dragging()) SetCapture(hwnd);
                act(hwnd, *s, outcome);
            }
            return 0;
        case WM_MOUSEMOVE:
            if (s->form->dragging() && GetCapture() == hwnd) {
                client_size(hwnd, w, h);
                act(hwnd, *s, s->form->move(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), w, h));
            }
            return 0;
        case WM_LBUTTONUP: {
            client_size(hwnd, w, h);
            // Read before release(), which may end the drag. The capture is then given up before
            // act(), since that may destroy the window and the state.
            const bool wasDragging = s->form->dragging();
            const DialogOutcome outcome = s->form->release(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), w, h);
            if (wasDragging && GetCapture() == hwnd) ReleaseCapture();
            act(hwnd, *s, outcome);
            return 0;
        }
        case WM_KILLFOCUS:
        case WM_CANCELMODE:
            // Losing focus or a cancelled mode ends the drag in the form as well as the capture,
            // so later moves can't continue it.
            s->form->cancel_drag();
            if (GetCapture() == hwnd) ReleaseCapture();
            break;
        case WM_DESTROY:
            // During a failed creation the flag is still false, so the caller learns of the
            // failure from open_dialog() and no result is posted.
            if (s->ownedByWindow) post_result(*s);
            s->fonts.clear();
            s->brushes.clear();
            return 0;
        case WM_NCDESTROY:
            // The pointer is cleared before the state is deleted, so nothing can reach freed
            // memory through the window. When creation fails, the unique pointer in open_dialog()
            // does the deleting instead.
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
            if (s->ownedByWindow) delete s;
            break;
        default: break;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

int owner_dpi(HWND owner) {
    int dpi = kUnscaledDpi;
    // A null owner gives the screen's device context; if none can be had, the size stays unscaled.
    if (HDC dc = GetDC(owner)) {
        dpi = GetDeviceCaps(dc, LOGPIXELSX);
        ReleaseDC(owner, dc);
    }
    return dpi;
}

// Creates and shows the window, then returns without waiting for a decision. True means that the
// window was opened; the choice arrives later as resultMessage, provided there is an owner.
bool open_dialog(HINSTANCE instance, HWND owner, std::unique_ptr<OptionDialogForm> form, unsigned resultMessage,
                 std::uintptr_t context, OptionResultSink& sink, std::function<std::intptr_t()> issueResult) {
    const wchar_t* className = wide(form->class_name());
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = &option_dialog_proc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.lpszClassName = className;
    // The class stays registered after a dialog closes, so opening the same dialog again reports
    // that it exists, which is no failure.
    if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;

    const int dpi = owner_dpi(owner);
    const int width = scale_to_dpi(form->window_width(), dpi);
    const int height = scale_to_dpi(form->window_height(), dpi);
    RECT ownerRect{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    if (owner) GetWindowRect(owner, &ownerRect);
    // Centres on the owner, or on the primary screen without one. An owner from 100 to 1300 and a
    // width of 560 give 100 + (1200 - 560) / 2 = 420.
    const int x = ownerRect.left + (ownerRect.right - ownerRect.left - width) / 2;
    const int y = ownerRect.top + (ownerRect.bottom - ownerRect.top - height) / 2;

    auto state = std::make_unique<OptionDialogState>();
    state->instance = instance;
    state->owner = owner;
    state->context = context;
    state->resultMessage = resultMessage;
    state->sink = &sink;
    const wchar_t* title = wide(form->title());
    // form is null from here on, so the class name, size and title have to be read from it before.
    state->form = std::move(form);
    state->issueResult = std::move(issueResult);
    HWND hwnd = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, className, title, WS_POPUPWINDOW | WS_DLGFRAME, x, y,
                                width, height, owner, nullptr, instance, state.get());
    if (!hwnd) return false;  // the state goes with the unique pointer; nothing was posted
    // Ownership passes only now, so messages handled during creation neither post a result nor
    // delete the state.
    state.release()->ownedByWindow = true;
    ShowWindow(hwnd, SW_SHOW);
    UpdateWindow(hwnd);
    SetForegroundWindow(hwnd);
    return true;
}

template <class Form, class Record>
bool open_form(HINSTANCE instance, HWND owner, const Record& seed, unsigned resultMessage, std::uintptr_t context,
               OptionResultSink& sink) {
    auto form = std::make_unique<Form>(seed);
    // Moving the unique pointer doesn't move the form, so this pointer stays valid inside the
    // state. It keeps the concrete type because record() is not part of the base class. The record
    // is read when the lambda runs, after the confirming clamp, and so holds the edited values.
    const Form* view = form.get();
    return open_dialog(instance, owner, std::move(form), resultMessage, context, sink,
                       [view, &sink] { return sink.issue(view->record()); });
}

}  // namespace

// The four openers differ in the form they build and the message that carries the result; the
// owner tells the dialogs apart by that message and gets context back unchanged.
bool open_normal_key_options_dialog(HINSTANCE instance, HWND owner, const PcNormalKeyOptions& seed,
                                    std::uintptr_t context, OptionResultSink& sink) {
    return open_form<NormalKeyOptionsForm>(instance, owner, seed, winmsg::kMsgKeyOptionsResult, context, sink);
}

bool open_lock_options_dialog(HINSTANCE instance, HWND owner, const PcLockOptions& seed, std::uintptr_t context,
                              OptionResultSink& sink) {
    return open_form<LockOptionsForm>(instance, owner, seed, winmsg::kMsgLockOptionsResult, context, sink);
}

bool open_compass_options_dialog(HINSTANCE instance, HWND owner, const PcCompassOptions& seed, std::uintptr_t context,
                                 OptionResultSink& sink) {
    return open_form<CompassOptionsForm>(instance, owner, seed, winmsg::kMsgCompassOptionsResult, context, sink);
}

bool open_menu_options_dialog(HINSTANCE instance, HWND owner, const PcMenuOptions& seed, std::uintptr_t context,
                              OptionResultSink& sink) {
    return open_form<MenuOptionsForm>(instance, owner, seed, winmsg::kMsgMenuOptionsResult, context, sink);
}
