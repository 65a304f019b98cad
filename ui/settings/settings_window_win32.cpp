/*
 * Builds the native settings window and moves values between its controls and a SettingsForm. The
 * cache shown_ records what each control was last known to hold: push writes just the differences,
 * and pull refreshes the cache along with the form. A user's edit is therefore unknown here until
 * pull runs, so pull must come before a push that should take it into account. Messages enter
 * through static_proc, which finds the object and calls proc, or through hotkey_edit_proc for
 * hotkey fields; both pass events to the controller while one is set.
 */
#include "ui/settings/settings_window_win32.h"

#include <commctrl.h>

#include <string>

#include "ui/settings/settings_ids.h"

namespace {

constexpr wchar_t kClassName[] = L"ZandrelMirrorSettingsWindow";
constexpr wchar_t kSelfProperty[] = L"ZandrelHotkeySelf";
constexpr wchar_t kOldProcProperty[] = L"ZandrelHotkeyOldProc";
constexpr int kCreateLeft = 120, kCreateTop = 50, kCreateWidth = 760, kCreateHeight = 850;
constexpr COLORREF kBackground = RGB(12, 18, 28);
constexpr COLORREF kText = RGB(232, 241, 255);
// Counts the terminating null, so window_text returns at most 511 characters and cuts off the
// rest.
constexpr int kTextMax = 512;

using K = SettingsControlKind;

// wchar_t is 16 bits on Windows, so code units copy one to one and surrogate pairs survive.
std::wstring wide(const std::u16string& s) { return std::wstring(s.begin(), s.end()); }
std::u16string u16(const wchar_t* s, int n) { return std::u16string(s, s + n); }

// Both kinds are EDIT controls: pull reads their text, and WM_COMMAND must not take them for
// buttons.
bool is_edit(K kind) { return kind == K::NumberEdit || kind == K::HotkeyField; }

std::u16string window_text(HWND control) {
    wchar_t buffer[kTextMax];
    const int n = GetWindowTextW(control, buffer, kTextMax);
    return u16(buffer, n > 0 ? n : 0);
}

}  // namespace

// DestroyWindow sends WM_DESTROY into proc before it returns, which is why the pointer is cleared
// first. The font and brush go last because the controls draw with them until the window is gone.
SettingsWindowWin32::~SettingsWindowWin32() {
    controller_ = nullptr;  // the controller may be gone already
    destroy();
    if (font_) DeleteObject(font_);
    if (background_) DeleteObject(background_);
}

void SettingsWindowWin32::destroy() {
    if (exists()) DestroyWindow(window_);
    window_ = nullptr;
}

// The font and brush are made once and reused when the window is built again. False means that the
// class or the window could not be made; a later call tries again.
bool SettingsWindowWin32::create(const SettingsForm& form) {
    static bool registered = false;
    if (!background_) background_ = CreateSolidBrush(kBackground);
    if (!font_) {
        font_ = CreateFontW(-13, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                            CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"Microsoft YaHei UI");
    }
    // The class belongs to the process, not to this object, so it is registered once, and a class
    // that already exists counts as success.
    if (!registered) {
        INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_BAR_CLASSES};
        InitCommonControlsEx(&icc);
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = &SettingsWindowWin32::static_proc;
        wc.hInstance = instance_;
        wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        wc.hbrBackground = background_;
        wc.lpszClassName = kClassName;
        registered = RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
        if (!registered) return false;
    }
    // Passing this lets static_proc pick the object up in WM_NCCREATE. window_ is still null while
    // the creation messages run, so exists() is false for them. Windows destroys an owned window
    // together with its owner, which is why exists() also asks IsWindow.
    window_ = CreateWindowExW(WS_EX_TOOLWINDOW, kClassName, L"Zandrel投屏设置", WS_VISIBLE | WS_CAPTION | WS_SYSMENU,
                              kCreateLeft, kCreateTop, kCreateWidth, kCreateHeight, owner_, nullptr, instance_, this);
    if (!window_) return false;
    // States cached from an earlier window would make write_state skip writes that the new
    // controls need.
    shown_.clear();
    kinds_.clear();
    size_ = {kCreateWidth, kCreateHeight};
    // Table order becomes the tab order and decides which radio buttons share a group. A control
    // that fails to build gets no entry in kinds_, so push and pull pass over it and create still
    // succeeds.
    for (const SettingsControlEntry& entry : settings_control_table()) build_control(entry, form.state(entry.id));
    return true;
}

// Creates the control with its table defaults, records in shown_ what it then holds, and lets
// write_state apply whatever in the form's state differs from that.
HWND SettingsWindowWin32::build_control(const SettingsControlEntry& entry, const SettingsControlState& state) {
    const wchar_t* cls = L"STATIC";
    DWORD style = WS_CHILD | WS_VISIBLE;
    DWORD exStyle = 0;
    switch (entry.kind) {
        case K::GroupBox:
            cls = L"BUTTON";
            style |= BS_GROUPBOX;
            break;
        case K::Label: style |= SS_LEFT; break;
        case K::RightLabel: style |= SS_RIGHT; break;
        case K::Value: style |= SS_CENTER; break;
        case K::Radio:
            cls = L"BUTTON";
            style |= BS_AUTORADIOBUTTON | WS_TABSTOP;
            break;
        case K::CheckBox:
            cls = L"BUTTON";
            style |= BS_AUTOCHECKBOX | WS_TABSTOP;
            break;
        case K::Trackbar:
            cls = TRACKBAR_CLASSW;
            style |= TBS_AUTOTICKS | TBS_TOOLTIPS | WS_TABSTOP;
            break;
        case K::NumberEdit:
            cls = L"EDIT";
            style |= ES_NUMBER | ES_AUTOHSCROLL | WS_TABSTOP;
            exStyle = WS_EX_CLIENTEDGE;
            break;
        case K::HotkeyField:
            cls = L"EDIT";
            style |= ES_READONLY | ES_AUTOHSCROLL | WS_TABSTOP;
            exStyle = WS_EX_CLIENTEDGE;
            break;
        case K::Button:
            cls = L"BUTTON";
            style |= BS_PUSHBUTTON | WS_TABSTOP;
            break;
        case K::DefaultButton:
            cls = L"BUTTON";
            style |= BS_DEFPUSHBUTTON | WS_TABSTOP;
            break;
    }
    // Every control but a following radio button starts a group, so each radio group ends where it should.
    if (entry.kind != K::Radio || entry.firstOfGroup) style |= WS_GROUP;
    // A hotkey field starts empty; its text arrives through write_state at the end, since it
    // differs from the empty text read back.
    const std::wstring text = entry.kind == K::HotkeyField ? std::wstring() : wide(state.text);
    HWND control = CreateWindowExW(exStyle, cls, text.c_str(), style, entry.x, entry.y, entry.width, entry.height,
                                   window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(entry.id)), instance_,
                                   nullptr);
    if (!control) return nullptr;
    kinds_[entry.id] = entry.kind;
    if (entry.kind == K::Trackbar) {
        SendMessageW(control, TBM_SETRANGEMIN, FALSE, entry.rangeMin);
        SendMessageW(control, TBM_SETRANGEMAX, FALSE, entry.rangeMax);
        // Values of zero or less leave the trackbar's own default in place.
        if (entry.tick > 0) SendMessageW(control, TBM_SETTICFREQ, static_cast<WPARAM>(entry.tick), 0);
        if (entry.page > 0) SendMessageW(control, TBM_SETPAGESIZE, 0, entry.page);
        if (entry.line > 0) SendMessageW(control, TBM_SETLINESIZE, 0, entry.line);
    } else {
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
    }
    // The limit applies to typing; text set by write_state is not cut by it.
    if (entry.kind == K::NumberEdit && entry.maxChars > 0)
        SendMessageW(control, EM_LIMITTEXT, static_cast<WPARAM>(entry.maxChars), 0);
    if (entry.kind == K::HotkeyField) {
        // The object and the previous procedure travel as window properties because
        // hotkey_edit_proc is static. Until the second property is set, that procedure falls back
        // to DefWindowProcW.
        SetPropW(control, kSelfProperty, reinterpret_cast<HANDLE>(this));
        const LONG_PTR old = SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&hotkey_edit_proc));
        SetPropW(control, kOldProcProperty, reinterpret_cast<HANDLE>(old));
    }
    // The baseline must be what the control really holds. If it were copied from the wanted state,
    // write_state would see no difference and leave a check mark, slider position or hidden state
    // unapplied.
    SettingsControlState built = state;
    built.text = window_text(control);
    built.pos = entry.kind == K::Trackbar ? static_cast<int>(SendMessageW(control, TBM_GETPOS, 0, 0)) : 0;
    built.rangeMin = entry.rangeMin;
    built.rangeMax = entry.rangeMax;
    built.checked = false;
    built.visible = true;
    shown_[entry.id] = built;
    write_state(entry.id, entry.kind, state, false);
    return control;
}

// Sends a message for a property when it differs from shown_ or when force is set, then updates
// the cache. Skipping equal values avoids needless redraws and keeps the caret in place in an edit
// field.
void SettingsWindowWin32::write_state(int id, SettingsControlKind kind, const SettingsControlState& want, bool force) {
    HWND control = GetDlgItem(window_, id);
    if (!control) return;
    SettingsControlState& have = shown_[id];
    if (kind == K::Trackbar) {
        // The range goes before the position because a trackbar clamps its position: moving to 80
        // while the maximum is still 50 would stop at 50. The minimum is set without a redraw,
        // since setting the maximum redraws.
        if (force || have.rangeMin != want.rangeMin || have.rangeMax != want.rangeMax) {
            SendMessageW(control, TBM_SETRANGEMIN, FALSE, want.rangeMin);
            SendMessageW(control, TBM_SETRANGEMAX, TRUE, want.rangeMax);
            have.rangeMin = want.rangeMin;
            have.rangeMax = want.rangeMax;
        }
        if (force || have.pos != want.pos) {
            SendMessageW(control, TBM_SETPOS, TRUE, want.pos);
            have.pos = want.pos;
        }
    } else if (force || have.text != want.text) {
        SetWindowTextW(control, wide(want.text).c_str());
        have.text = want.text;
    }
    if ((kind == K::Radio || kind == K::CheckBox) && (force || have.checked != want.checked)) {
        SendMessageW(control, BM_SETCHECK, want.checked ? BST_CHECKED : BST_UNCHECKED, 0);
        have.checked = want.checked;
    }
    if (force || have.visible != want.visible) {
        // SW_SHOWNA shows the control without activating it, so a refresh does not take the focus.
        ShowWindow(control, want.visible ? SW_SHOWNA : SW_HIDE);
        have.visible = want.visible;
    }
}

// Compares with the cache, not with the live controls. If the cache and the form both say 5 and
// the user has typed 7, the field keeps 7 until a pull brings it in.
void SettingsWindowWin32::push(const SettingsForm& form) {
    if (!exists()) return;
    for (const auto& [id, state] : form.states()) {
        const auto kind = kinds_.find(id);
        if (kind != kinds_.end()) write_state(id, kind->second, state, false);
    }
    const SettingsWindowSize want = form.window_size();
    if (!(want == size_)) {
        // The size is that of the whole window, caption included, as in create. The position is
        // left where the user moved it.
        SetWindowPos(window_, nullptr, 0, 0, want.width, want.height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        size_ = want;
    }
}

void SettingsWindowWin32::pull(SettingsForm& form) {
    if (!exists()) return;
    for (const auto& [id, kind] : kinds_) {
        HWND control = GetDlgItem(window_, id);
        if (!control) continue;
        // The cache is updated together with the form, so a following push writes back just what
        // the controller changed after reading.
        SettingsControlState& have = shown_[id];
        if (is_edit(kind)) {
            have.text = window_text(control);
            form.set_text(id, have.text);
        } else if (kind == K::Radio || kind == K::CheckBox) {
            have.checked = SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED;
            form.set_checked(id, have.checked);
        } else if (kind == K::Trackbar) {
            have.pos = static_cast<int>(SendMessageW(control, TBM_GETPOS, 0, 0));
            form.state(id).pos = have.pos;
        }
    }
}

void SettingsWindowWin32::show_and_activate() {
    if (!exists()) return;
    ShowWindow(window_, SW_SHOWNORMAL);
    SetForegroundWindow(window_);
}

void SettingsWindowWin32::hide() {
    if (exists()) ShowWindow(window_, SW_HIDE);
}

void SettingsWindowWin32::focus_control(int id) {
    if (!exists()) return;
    if (HWND control = GetDlgItem(window_, id)) SetFocus(control);
}

// GetFocus sees the calling thread's focus alone. Focus on the window itself, or in another
// window, gives 0 because the parent does not match.
int SettingsWindowWin32::focused_control() {
    HWND focus = GetFocus();
    if (!exists() || !focus || GetParent(focus) != window_) return 0;
    return GetDlgCtrlID(focus);
}

void SettingsWindowWin32::start_timer(int id, int periodMs) {
    if (exists()) SetTimer(window_, static_cast<UINT_PTR>(id), static_cast<UINT>(periodMs), nullptr);
}

void SettingsWindowWin32::kill_timer(int id) {
    if (exists()) KillTimer(window_, static_cast<UINT_PTR>(id));
}

// MessageBoxW runs its own message loop until it is answered, so timers can still reach the
// controller during this call.
void SettingsWindowWin32::message_box(const std::u16string& caption, const std::u16string& text, bool warning) {
    MessageBoxW(exists() ? window_ : owner_, wide(text).c_str(), wide(caption).c_str(),
                MB_OK | (warning ? MB_ICONWARNING : MB_ICONINFORMATION));
}

bool SettingsWindowWin32::key_down(unsigned virtualKey) {
    // The high bit means that the key is down now; the other bits are ignored.
    return (GetAsyncKeyState(static_cast<int>(virtualKey)) & 0x8000) != 0;
}

// Some messages arrive before WM_NCCREATE has stored the object; they get the default handling.
LRESULT CALLBACK SettingsWindowWin32::static_proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<SettingsWindowWin32*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self) return DefWindowProcW(hwnd, msg, wParam, lParam);
    return self->proc(hwnd, msg, wParam, lParam);
}

LRESULT SettingsWindowWin32::proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORBTN: {
            wchar_t cls[16] = {};
            GetClassNameW(reinterpret_cast<HWND>(lParam), cls, 16);
            // Read-only edit fields, such as the hotkey fields, send WM_CTLCOLORSTATIC as labels
            // do, so the window class has to tell them apart.
            if (lstrcmpiW(cls, L"Edit") == 0) break;  // edit fields keep the system colours
            HDC dc = reinterpret_cast<HDC>(wParam);
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, kText);
            return reinterpret_cast<LRESULT>(background_);
        }
        // Returning without the default handling keeps the window alive, as DefWindowProcW would
        // destroy it.
        case WM_CLOSE:
            if (controller_) controller_->on_close();
            return 0;
        case WM_DESTROY:
            // The controller is told while window_ is still set, so view calls it makes from here,
            // such as kill_timer, still find the window.
            if (controller_) controller_->on_destroyed();
            if (window_ == hwnd) window_ = nullptr;
            return 0;
        case WM_TIMER:
            if (controller_) controller_->on_timer(static_cast<int>(wParam));
            return 0;
        case WM_HSCROLL:
            if (controller_) controller_->on_hscroll();
            return 0;
        case WM_COMMAND: {
            const int id = LOWORD(wParam);
            const int code = HIWORD(wParam);
            if (!controller_) break;
            if (code == EN_SETFOCUS && is_hotkey_field(id)) {
                controller_->on_field_focus(id);
                return 0;
            }
            // Menu commands also carry code 0 but have a null lParam. The count test comes first
            // so that indexing kinds_ cannot insert an unknown id.
            if (code == BN_CLICKED && lParam != 0 && kinds_.count(id) && !is_edit(kinds_[id])) {
                controller_->on_command(id);
                return 0;
            }
            break;
        }
        default: break;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Sees a hotkey field's messages before the edit control does. Keys the controller accepts stop
// here; other key presses go on to the previous procedure.
LRESULT CALLBACK SettingsWindowWin32::hotkey_edit_proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto old = reinterpret_cast<WNDPROC>(GetPropW(hwnd, kOldProcProperty));
    auto* self = reinterpret_cast<SettingsWindowWin32*>(GetPropW(hwnd, kSelfProperty));
    if (!old) return DefWindowProcW(hwnd, msg, wParam, lParam);
    const int id = GetDlgCtrlID(hwnd);
    SettingsWindowController* c = self ? self->controller_ : nullptr;
    switch (msg) {
        case WM_SETFOCUS:
            if (c) c->on_field_focus(id);
            break;
        case WM_KILLFOCUS:
            if (c) c->on_field_focus_lost(id);
            break;
        // This is the window's last message, so the properties are removed here; the previous
        // procedure is already held in a local and still gets the message.
        case WM_NCDESTROY:
            RemovePropW(hwnd, kSelfProperty);
            RemovePropW(hwnd, kOldProcProperty);
            return CallWindowProcW(old, hwnd, msg, wParam, lParam);
        case WM_KEYDOWN:
        // Keys pressed with Alt, and F10, arrive as WM_SYSKEYDOWN, so both messages are needed to
        // offer them to the controller.
        case WM_SYSKEYDOWN:
            if (c && c->on_field_key(id, static_cast<unsigned>(wParam))) return 0;
            break;
        case WM_CHAR:
        case WM_SYSCHAR: return 0;  // nothing is typed into a hotkey field
        default: break;
    }
    return CallWindowProcW(old, hwnd, msg, wParam, lParam);
}
