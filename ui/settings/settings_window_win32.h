#pragma once
// The settings window on Win32: a tool window owned by the mirror window, its controls built
// from settings_control_table, the hotkey fields subclassed, and the window's messages handed to
// the controller. It copies states between the controls and the portable form, nothing more.
#include <windows.h>

#include <map>

#include "ui/settings/settings_window_controller.h"

class SettingsWindowWin32 final : public SettingsWindowView {
public:
    explicit SettingsWindowWin32(HINSTANCE instance) : instance_(instance) {}
    ~SettingsWindowWin32() override;
    SettingsWindowWin32(const SettingsWindowWin32&) = delete;
    SettingsWindowWin32& operator=(const SettingsWindowWin32&) = delete;

    void set_controller(SettingsWindowController* controller) { controller_ = controller; }
    void set_owner(HWND owner) { owner_ = owner; }
    HWND handle() const { return window_; }
    void destroy();

    bool exists() override { return window_ != nullptr && IsWindow(window_); }
    bool create(const SettingsForm& form) override;
    bool visible() override { return exists() && IsWindowVisible(window_); }
    void push(const SettingsForm& form) override;
    void pull(SettingsForm& form) override;
    void show_and_activate() override;
    void hide() override;
    void focus_control(int id) override;
    int focused_control() override;
    void start_timer(int id, int periodMs) override;
    void kill_timer(int id) override;
    void message_box(const std::u16string& caption, const std::u16string& text, bool warning) override;
    bool key_down(unsigned virtualKey) override;

private:
    static LRESULT CALLBACK static_proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK hotkey_edit_proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    HWND build_control(const SettingsControlEntry& entry, const SettingsControlState& state);
    void write_state(int id, SettingsControlKind kind, const SettingsControlState& want, bool force);

    HINSTANCE instance_;
    HWND owner_ = nullptr;
    HWND window_ = nullptr;
    HFONT font_ = nullptr;
    HBRUSH background_ = nullptr;
    SettingsWindowController* controller_ = nullptr;
    std::map<int, SettingsControlState> shown_;  // what the controls hold, as last written or read
    std::map<int, SettingsControlKind> kinds_;
    SettingsWindowSize size_{};
};
