#pragma once
// Who gets each message of the mirror window: the hotkeys first, then the editor for the mouse,
// then the mapping controllers in a fixed chain, and last the direct touch input.
#include <bitset>
#include <cstdint>

#include "app/button_capture.h"
#include "app/shared/win_messages.h"

struct MessageResult {
    bool handled = false;
    std::intptr_t value = 0;
    static MessageResult take(std::intptr_t v = 0) { return {true, v}; }
};

// One link of the key chain (a controller's on_window_message).
class WindowMessageHandler {
public:
    virtual ~WindowMessageHandler() = default;
    virtual MessageResult on_window_message(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) = 0;
};

struct MainWindowHotkeys {
    unsigned settings = vk::kF2;
    unsigned exit = vk::kEscape;
    unsigned fullscreen = vk::kReturn;
    unsigned fullscreenAlt = vk::kF11;
    unsigned hud = vk::kF3;
    unsigned diagnostics = vk::kF4;
};

// What the router asks of the main window. The controllers and editor handlers join as they are
// built: a chain link left null is skipped, an editor handler not overridden takes nothing. The
// mouse capture keeps the releases of the buttons pressed into the chain coming here.
class MainWindowMessageHost : public MouseCaptureHost {
public:
    virtual ~MainWindowMessageHost() = default;

    struct Chain {
        WindowMessageHandler* freeMouseMenuKeys = nullptr;
        WindowMessageHandler* menu = nullptr;
        WindowMessageHandler* compass = nullptr;
        WindowMessageHandler* macros = nullptr;
        WindowMessageHandler* keyMapper = nullptr;
        WindowMessageHandler* viewLock = nullptr;
        WindowMessageHandler* directTouch = nullptr;
    };
    virtual Chain chain() = 0;
    virtual MainWindowHotkeys hotkeys() = 0;
    virtual std::intptr_t default_proc(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) = 0;

    // Hotkey actions.
    virtual void open_settings_window() {}
    virtual void post_quit() = 0;
    virtual void toggle_fullscreen() = 0;
    virtual void toggle_stats_panel() = 0;
    virtual void toggle_diagnostics() = 0;

    virtual bool block_unbound() { return false; }
    // The key of a key message (virtual key and lParam) is used by the live mapping.
    virtual bool is_key_bound_in_mapping(unsigned, std::intptr_t) { return false; }

    // Editor mouse handlers (true: handled).
    virtual bool handle_editor_mouse(unsigned, std::uintptr_t, std::intptr_t) { return false; }
    virtual bool handle_lock_region_mouse(unsigned, std::uintptr_t, std::intptr_t) { return false; }
    virtual bool edit_mode() { return false; }
    virtual bool place_element_at_click(std::intptr_t) { return false; }
    virtual bool wheel_swipe_on_wheel(std::uintptr_t, std::intptr_t) { return false; }
    // A result posted by an option dialog (the record in lParam belongs to the receiver).
    virtual void options_dialog_result(unsigned, std::uintptr_t, std::intptr_t) {}

    // Window life.
    virtual void on_size() {}  // resize the swap chain, redraw, refresh the overlay
    virtual void on_move() {}  // dock the toolbar
    virtual void detach_ime() {}
    // WM_DESTROY, in this order.
    virtual void destroy_toolbar() {}
    virtual void detach_view_lock() {}
    virtual void reset_compass() {}
    virtual void reset_menu() {}
    virtual void stop_all_macros() {}
    virtual void release_all_keys() {}
    virtual void clear_touch_slots() = 0;
    virtual void stop_direct_touch() {}

    // Raw input.
    virtual bool menu_open() { return false; }
    virtual bool view_lock_locked() { return false; }
    virtual void count_menu_raw_input() {}
    virtual void menu_raw_input(std::intptr_t) {}
    virtual void update_raw_input_stats() {}
    virtual void note_raw_input() {}
    virtual bool view_lock_raw_input(std::intptr_t) { return false; }
    virtual void flush_raw_input() {}
};

class WindowMessageRouter {
public:
    explicit WindowMessageRouter(MainWindowMessageHost& host) : host_(host) {}
    std::intptr_t route(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam);
    // Every link lets go of what it holds (keys, buttons, fingers on the phone) as on a cancelled
    // mode, before something else takes the keyboard and mouse for a while; the buttons pressed
    // here count as up and their capture is released.
    void release_held_input();

private:
    std::intptr_t key_chain(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam, bool blocking);
    bool hotkey(unsigned key);
    std::intptr_t key_down(std::uintptr_t wParam, std::intptr_t lParam);
    std::intptr_t raw_input(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam);
    std::intptr_t mouse_buttons(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam);
    std::intptr_t offer_mouse(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam);
    void destroy();

    MainWindowMessageHost& host_;
    // Keys whose first press this window saw and that are not released yet.
    std::bitset<256> pressedHere_;
    // The buttons pressed into the chain that are not released yet, and their mouse capture.
    ButtonCapture buttons_{host_};
};
