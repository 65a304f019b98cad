// The startup notice's window, painted by hand; what it does with each event is decided by
// StartupNoticeModel.
#include "ui/notice/startup_notice_win32.h"

#include <windowsx.h>

#include <string>

#include "ui/notice/startup_notice.h"

namespace {

constexpr wchar_t kClassName[] = L"ZandrelPcStartupNoticeDialog";
constexpr wchar_t kFontFace[] = L"Microsoft YaHei UI";

// The fonts and the background brush are created once by show_startup_notice and reused by every
// paint; delete_objects releases them after the message loop.
struct StartupNoticeState {
    HFONT titleFont = nullptr;
    HFONT textFont = nullptr;
    HFONT countdownFont = nullptr;
    HFONT buttonFont = nullptr;
    HBRUSH background = nullptr;
    StartupNoticeModel model;
};

// The window procedure reaches the state through this pointer; it is set before the window is
// created and cleared before the state's objects are deleted.
StartupNoticeState* g_noticeState = nullptr;

COLORREF rgb(NoticeColour c) { return RGB(c.r, c.g, c.b); }

RECT to_rect(const NoticeRect& r) { return RECT{r.left, r.top, r.right, r.bottom}; }

// Copies unit by unit, which keeps the text intact because wchar_t is a 16-bit UTF-16 unit on
// Windows.
std::wstring wide(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }

// A negative height asks for that character height rather than a cell height, so -22 means 22
// units without the internal leading.
HFONT make_font(int height, int weight) {
    return CreateFontW(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_SWISS, kFontFace);
}

void delete_objects(StartupNoticeState& s) {
    for (HFONT font : {s.titleFont, s.textFont, s.countdownFont, s.buttonFont}) {
        if (font) DeleteObject(font);
    }
    if (s.background) DeleteObject(s.background);
}

// The brush lives only for this call; without the delete each repaint would leak a GDI object.
void fill(HDC dc, const NoticeRect& r, NoticeColour colour) {
    HBRUSH brush = CreateSolidBrush(rgb(colour));
    RECT rc = to_rect(r);
    FillRect(dc, &rc, brush);
    DeleteObject(brush);
}

void draw_text(HDC dc, const std::u16string& text, HFONT font, NoticeColour ink, const NoticeRect& r, UINT format) {
    HGDIOBJ old = SelectObject(dc, font);
    SetTextColor(dc, rgb(ink));
    SetBkMode(dc, TRANSPARENT);
    RECT rc = to_rect(r);
    const std::wstring w = wide(text);
    // DT_VCENTER works only together with DT_SINGLELINE, and DT_NOPREFIX keeps an ampersand in the
    // text from turning into an underline.
    DrawTextW(dc, w.c_str(), static_cast<int>(w.size()), &rc, format | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    SelectObject(dc, old);
}

// Repaints the whole client area from the model's current state. BeginPaint and EndPaint have to
// enclose the drawing: they validate the dirty area, and without them WM_PAINT would keep coming
// back.
void paint(HWND hwnd, StartupNoticeState& s) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT client;
    GetClientRect(hwnd, &client);
    const int w = client.right - client.left;
    const int h = client.bottom - client.top;
    // The background goes first because WM_ERASEBKGND erases nothing; the rest is drawn over it.
    FillRect(dc, &client, s.background);
    fill(dc, startup_notice::accent_strip(w), startup_notice::kAccent);
    draw_text(dc, kStartupNoticeTitle, s.titleFont, startup_notice::kTitleInk, startup_notice::title_rect(w), DT_LEFT);
    draw_text(dc, kStartupNoticeLine, s.textFont, startup_notice::kLineInk, startup_notice::line_rect(w),
              DT_LEFT | DT_END_ELLIPSIS);

    const NoticeRect button = startup_notice::button_rect(w, h);
    // While counting, the button is an outlined box with the remaining seconds; once closable it
    // becomes a filled accent shape with the done text.
    if (!s.model.closable()) {
        HBRUSH brush = CreateSolidBrush(rgb(startup_notice::kCountingFill));
        HPEN pen = CreatePen(PS_SOLID, 1, rgb(startup_notice::kCountingInk));
        HGDIOBJ oldBrush = SelectObject(dc, brush);
        HGDIOBJ oldPen = SelectObject(dc, pen);
        RoundRect(dc, button.left, button.top, button.right, button.bottom, startup_notice::kButtonCorner,
                  startup_notice::kButtonCorner);
        // The previous pen and brush go back into the device context before the deletes, since a
        // GDI object must not be deleted while it is selected.
        SelectObject(dc, oldPen);
        SelectObject(dc, oldBrush);
        DeleteObject(pen);
        DeleteObject(brush);
        draw_text(dc, s.model.button_text(), s.countdownFont, startup_notice::kCountingInk, button, DT_CENTER);
    } else {
        HRGN region = CreateRoundRectRgn(button.left, button.top, button.right + 1, button.bottom + 1,
                                         startup_notice::kButtonCorner, startup_notice::kButtonCorner);
        HBRUSH brush = CreateSolidBrush(rgb(startup_notice::kAccent));
        FillRgn(dc, region, brush);
        DeleteObject(brush);
        DeleteObject(region);
        draw_text(dc, s.model.button_text(), s.buttonFont, startup_notice::kDoneInk, button, DT_CENTER);
    }
    EndPaint(hwnd, &ps);
}

// Turns window messages into model calls and acts on the answers. Cases that return are finished
// here; those that break go on to DefWindowProcW.
LRESULT CALLBACK notice_proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    StartupNoticeState* s = g_noticeState;
    if (!s) return DefWindowProcW(hwnd, msg, wParam, lParam);
    switch (msg) {
        case WM_CREATE: SetTimer(hwnd, startup_notice::kTimerId, startup_notice::kTimerPeriodMs, nullptr); return 0;
        case WM_DESTROY:
            KillTimer(hwnd, startup_notice::kTimerId);
            // Puts WM_QUIT in the thread's queue, which ends the message loop in
            // show_startup_notice.
            PostQuitMessage(0);
            return 0;
        case WM_TIMER:
            if (wParam != static_cast<WPARAM>(startup_notice::kTimerId)) break;
            switch (s->model.on_timer()) {
                // The FALSE skips background erasing; the paint covers the area anyway.
                case StartupNoticeModel::TimerResult::Repaint: InvalidateRect(hwnd, nullptr, FALSE); break;
                case StartupNoticeModel::TimerResult::Close: DestroyWindow(hwnd); break;
                case StartupNoticeModel::TimerResult::Nothing: break;
            }
            return 0;
        case WM_CLOSE:
            // During the countdown the request is swallowed. Afterwards the default procedure
            // handles it and destroys the window.
            if (!s->model.allows_close()) return 0;
            break;
        case WM_KEYDOWN:
        // Alt+F4 arrives as a system key, so both key messages are needed. The keys stay swallowed
        // after the countdown too, leaving the button, a close request or the timer to end the
        // notice.
        case WM_SYSKEYDOWN:
            if (StartupNoticeModel::swallows_key(static_cast<unsigned>(wParam))) return 0;
            break;
        case WM_LBUTTONUP: {
            RECT client;
            GetClientRect(hwnd, &client);
            if (s->model.closes_on_click(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), client.right - client.left,
                                         client.bottom - client.top)) {
                DestroyWindow(hwnd);
            }
            return 0;
        }
        case WM_PAINT: paint(hwnd, *s); return 0;
        case WM_ERASEBKGND: return 1;  // the paint fills everything
        default: break;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

// Registers the class, builds the drawing objects, creates the window and pumps messages until it
// is destroyed, then tears down in reverse. The call blocks for the notice's whole life.
void show_startup_notice(HINSTANCE instance) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = &notice_proc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.lpszClassName = kClassName;
    // Remembered so that the end of the function unregisters the class only if this call
    // registered it.
    const bool registered = RegisterClassExW(&wc) != 0;

    StartupNoticeState state;
    state.titleFont = make_font(-22, FW_SEMIBOLD);
    state.textFont = make_font(-16, FW_NORMAL);
    state.countdownFont = make_font(-14, FW_NORMAL);
    state.buttonFont = make_font(-16, FW_SEMIBOLD);
    state.background = CreateSolidBrush(rgb(startup_notice::kBackground));
    // CreateWindowExW sends WM_CREATE before it returns; with the pointer still null the procedure
    // would pass that message on and the timer would never start.
    g_noticeState = &state;

    // A 1920 x 1080 screen puts the window's corner at 750, 420.
    const NoticePoint at =
        startup_notice::window_position(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    const std::wstring title = wide(kStartupNoticeTitle);
    HWND window = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, kClassName, title.c_str(), WS_POPUP | WS_VISIBLE,
                                  at.x, at.y, startup_notice::kWidth, startup_notice::kHeight, nullptr, nullptr,
                                  instance, nullptr);
    if (window) {
        MSG msg;
        // GetMessageW returns 0 for WM_QUIT and -1 on an error, so the comparison with 0 ends the
        // loop in both cases. The null window lets messages for any window of this thread through.
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    g_noticeState = nullptr;
    delete_objects(state);
    if (registered) UnregisterClassW(kClassName, instance);
}
