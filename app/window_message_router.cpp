#include "app/window_message_router.h"

#include <initializer_list>

namespace {

bool offer(WindowMessageHandler* handler, unsigned msg, std::uintptr_t wParam, std::intptr_t lParam,
           std::intptr_t& result) {
    if (!handler) return false;
    const MessageResult r = handler->on_window_message(msg, wParam, lParam);
    if (r.handled) result = r.value;
    return r.handled;
}

bool is_alt_key(std::uintptr_t key) { return key == vk::kMenu || key == vk::kLMenu || key == vk::kRMenu; }

bool is_release(unsigned msg) {
    using namespace winmsg;
    return msg == kKeyUp || msg == kSysKeyUp || msg == kLButtonUp || msg == kRButtonUp || msg == kMButtonUp ||
           msg == kXButtonUp;
}

}  // namespace

std::intptr_t WindowMessageRouter::route(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) {
    using namespace winmsg;
    switch (msg) {
        case kCreate: return 0;
        case kDestroy: destroy(); return 0;
        case kSize: host_.on_size(); [[fallthrough]];
        case kMove:
            if (MainWindowMessageHost::Chain c = host_.chain(); c.directTouch)
                c.directTouch->on_window_message(msg, wParam, lParam);
            host_.on_move();
            return 0;
        case kSetFocus:
        case kInputLangChange: host_.detach_ime(); return host_.default_proc(msg, wParam, lParam);
        case kInput: return raw_input(msg, wParam, lParam);
        case kKeyDown: return key_down(wParam, lParam);
        case kKeyUp:
        case kKillFocus:
            if (msg == kKeyUp && wParam < pressedHere_.size()) pressedHere_.reset(wParam);
            if (msg == kKillFocus) {
                // The links let go of everything on a focus loss: no button release is awaited.
                pressedHere_.reset();
                buttons_.forget();
            }
            host_.handle_editor_mouse(msg, wParam, lParam);
            host_.handle_lock_region_mouse(msg, wParam, lParam);
            // Only presses are blocked as unbound: a release always reaches the direct touch input,
            // which lets go of a key it pressed before blocking was switched on.
            return key_chain(msg, wParam, lParam, false);
        case kCancelMode:
            // Another window takes the mouse (a menu, a dialog): the editor ends its drags, and
            // what the buttons down here hold is let go, as their releases will not come here.
            host_.handle_editor_mouse(msg, wParam, lParam);
            host_.handle_lock_region_mouse(msg, wParam, lParam);
            if (buttons_.any_down()) release_held_input();
            return host_.default_proc(msg, wParam, lParam);
        case kCaptureChanged:
            // Taken over by another window: the editor's drag will not see its button go up here
            // either, so it ends as on a cancelled mode (left on, it would follow the cursor with
            // no button down, and hold the capture past the buttons).
            if (lParam != 0 && !host_.is_this_window(lParam)) {
                host_.handle_editor_mouse(kCancelMode, 0, 0);
                host_.handle_lock_region_mouse(kCancelMode, 0, 0);
            }
            if (buttons_.capture_lost(lParam)) release_held_input();
            return host_.default_proc(msg, wParam, lParam);
        case kSysKeyDown:
        case kSysKeyUp: return key_chain(msg, wParam, lParam, false);
        case kSysChar:
        case kImeStartComposition:
        case kImeEndComposition:
        case kImeComposition:
        case kImeSetContext:
        case kImeChar: return 0;
        case kSysCommand:
            // The Alt key never opens the window menu.
            if ((wParam & 0xFFF0) == kScKeyMenu) return 0;
            return host_.default_proc(msg, wParam, lParam);
        case kMouseMove:
        case kLButtonDown:
        case kLButtonUp:
        case kRButtonDown:
        case kRButtonUp:
        case kMButtonDown:
        case kMButtonUp:
        case kXButtonDown:
        case kXButtonUp: return mouse_buttons(msg, wParam, lParam);
        case kMouseWheel:
            if (host_.wheel_swipe_on_wheel(wParam, lParam)) return 0;
            return mouse_buttons(msg, wParam, lParam);
        case kMsgKeyOptionsResult:
        case kMsgLockOptionsResult:
        case kMsgCompassOptionsResult:
        case kMsgMenuOptionsResult: host_.options_dialog_result(msg, wParam, lParam); return 0;
        default: return host_.default_proc(msg, wParam, lParam);
    }
}

void WindowMessageRouter::release_held_input() {
    // First, so the capture change that the release brings is no loss.
    buttons_.forget();
    const MainWindowMessageHost::Chain c = host_.chain();
    for (WindowMessageHandler* h :
         {c.freeMouseMenuKeys, c.menu, c.compass, c.macros, c.keyMapper, c.viewLock, c.directTouch}) {
        if (h) h->on_window_message(winmsg::kCancelMode, 0, 0);
    }
}

// A release is counted whoever takes it; a link that ends its own capture meanwhile (the direct
// touch input's drag) leaves the capture to the buttons still down.
std::intptr_t WindowMessageRouter::mouse_buttons(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) {
    const bool release = is_button_release(msg);
    if (release) buttons_.release_begins();
    const std::intptr_t result = offer_mouse(msg, wParam, lParam);
    if (release) buttons_.released(mouse_button_of(msg, wParam));
    return result;
}

// Each mouse message is offered once to the editor's handlers (a press they answer would
// otherwise start a drag twice); a left press they leave reaches the placement tools in edit mode.
// Every press that reaches the chain takes the mouse capture until its release: the router cannot
// tell which link started something from it (a hold that leaves its button to others says
// nothing), and each release must reach the link its press started.
std::intptr_t WindowMessageRouter::offer_mouse(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) {
    if (host_.handle_editor_mouse(msg, wParam, lParam) || host_.handle_lock_region_mouse(msg, wParam, lParam)) return 0;
    if (msg == winmsg::kLButtonDown && host_.edit_mode() && host_.place_element_at_click(lParam)) return 0;
    if (is_button_press(msg)) buttons_.pressed(mouse_button_of(msg, wParam));
    return key_chain(msg, wParam, lParam, false);
}

bool WindowMessageRouter::hotkey(unsigned key) {
    const MainWindowHotkeys h = host_.hotkeys();
    if (key == h.settings) {
        host_.open_settings_window();
    } else if (key == h.exit) {
        host_.post_quit();
    } else if (key == h.fullscreen || key == h.fullscreenAlt) {
        host_.toggle_fullscreen();
    } else if (key == h.hud) {
        host_.toggle_stats_panel();
    } else if (key == h.diagnostics) {
        host_.toggle_diagnostics();
    } else {
        return false;
    }
    return true;
}

std::intptr_t WindowMessageRouter::key_down(std::uintptr_t wParam, std::intptr_t lParam) {
    const bool repeat = (static_cast<std::uint32_t>(lParam) & winmsg::kKeyRepeatBit) != 0;
    // The auto-repeats of a key first pressed in another window (the Esc or Enter that closed a
    // dialog or the capture popup, still held) act on nothing here: one held a moment too long
    // would otherwise end the program or switch full screen.
    if (wParam < pressedHere_.size()) {
        if (!repeat) pressedHere_.set(wParam);
        else if (!pressedHere_.test(wParam)) return 0;
    }
    // The first press of 0 and Numpad 0 is reserved: it reaches neither the mapping nor the phone.
    if (!repeat && (wParam == vk::kDigit0 || wParam == vk::kNumpad0)) return 0;
    if (hotkey(static_cast<unsigned>(wParam))) return 0;
    return key_chain(winmsg::kKeyDown, wParam, lParam, true);
}

std::intptr_t WindowMessageRouter::key_chain(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam, bool blocking) {
    const MainWindowMessageHost::Chain c = host_.chain();
    // A release goes on past the link that takes it: every link lets go of what its press made,
    // whoever took the press and whatever changed since (a macro that counts its trigger changing,
    // an open menu that takes every button, a view lock switched off meanwhile). The first taker's
    // result stands.
    const bool release = is_release(msg);
    bool taken = false;
    std::intptr_t result = 0;
    auto give = [&](WindowMessageHandler* h) {
        std::intptr_t r = 0;
        if (!offer(h, msg, wParam, lParam, r) || taken) return;
        taken = true;
        result = r;
    };
    for (WindowMessageHandler* h : {c.freeMouseMenuKeys, c.menu, c.compass, c.macros, c.keyMapper, c.viewLock}) {
        give(h);
        if (taken && !release) return result;
    }
    // F8 belongs to the direct touch input itself (the landscape rotation switch): it is never an
    // unbound key.
    if (blocking && host_.block_unbound() && wParam != vk::kF8 &&
        !host_.is_key_bound_in_mapping(static_cast<unsigned>(wParam), lParam)) {
        return 0;
    }
    give(c.directTouch);
    if (taken) return result;
    if ((msg == winmsg::kSysKeyDown || msg == winmsg::kSysKeyUp) && is_alt_key(wParam)) return 0;
    return host_.default_proc(msg, wParam, lParam);
}

std::intptr_t WindowMessageRouter::raw_input(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) {
    if (host_.menu_open()) {
        host_.count_menu_raw_input();
        host_.menu_raw_input(lParam);
        host_.update_raw_input_stats();
        return 0;
    }
    host_.note_raw_input();
    if (host_.view_lock_locked() && host_.view_lock_raw_input(lParam)) {
        host_.flush_raw_input();
        return 0;
    }
    const MainWindowMessageHost::Chain c = host_.chain();
    std::intptr_t result = 0;
    if (offer(c.menu, msg, wParam, lParam, result) || offer(c.viewLock, msg, wParam, lParam, result)) {
        host_.flush_raw_input();
        return result;
    }
    if (c.compass) c.compass->on_window_message(msg, wParam, lParam);
    if (c.directTouch) c.directTouch->on_window_message(msg, wParam, lParam);
    host_.flush_raw_input();
    return 0;
}

void WindowMessageRouter::destroy() {
    host_.destroy_toolbar();
    host_.detach_view_lock();
    host_.reset_compass();
    host_.reset_menu();
    host_.stop_all_macros();
    host_.release_all_keys();
    host_.clear_touch_slots();
    host_.stop_direct_touch();
    host_.post_quit();
}
