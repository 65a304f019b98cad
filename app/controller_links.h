#pragma once
// The mapping controllers as links of the main window's key chain. Handle is the window handle
// type of the caller (HWND in the program); each link hands the controller the current window.
#include <cstdint>

#include "app/controller_wiring.h"
#include "app/window_message_router.h"
#include "mapping/controllers/key_mapper.h"
#include "mapping/controllers/macro_runner.h"
#include "mapping/controllers/menu_controller.h"
#include "mapping/daemonlink/direct_touch_input.h"
#include "mapping/look/compass_controller.h"
#include "mapping/look/raw_input_stats.h"
#include "mapping/look/view_lock_controller.h"

// A controller's on_window_message as one link of the key chain.
template <class Controller, class Handle>
class ControllerLink final : public WindowMessageHandler {
public:
    ControllerLink(Controller& controller, Handle& window) : controller_(controller), window_(window) {}
    MessageResult on_window_message(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) override {
        std::intptr_t result = 0;
        if (controller_.on_window_message(window_, msg, wParam, lParam, &result)) return MessageResult::take(result);
        return {};
    }

private:
    Controller& controller_;
    Handle& window_;
};

// First link of the key chain: the view-lock toggle while a free-cursor menu holds the mouse.
template <class Handle>
class FreeMouseMenuLink final : public WindowMessageHandler {
public:
    FreeMouseMenuLink(PcMenuController& menu, PcViewLockController& viewLock, Handle& window)
        : menu_(menu), viewLock_(viewLock), window_(window) {}
    MessageResult on_window_message(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) override {
        std::intptr_t result = 0;
        if (route_key_in_free_mouse_menu(
                msg, wParam, lParam, menu_.is_open(), menu_.state(), viewLock_, window_, [this] { menu_.reset(); },
                &result)) {
            return MessageResult::take(result);
        }
        return {};
    }

private:
    PcMenuController& menu_;
    PcViewLockController& viewLock_;
    Handle& window_;
};

// The direct touch input at the end of the key chain (its on_window_message takes the result by
// reference).
template <class Handle>
class DirectTouchLink final : public WindowMessageHandler {
public:
    DirectTouchLink(PcDirectTouchInput& input, Handle& window) : input_(input), window_(window) {}
    MessageResult on_window_message(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) override {
        std::intptr_t result = 0;
        if (input_.on_window_message(window_, msg, wParam, lParam, result)) return MessageResult::take(result);
        return {};
    }

private:
    PcDirectTouchInput& input_;
    Handle& window_;
};

// The controllers' links in the key chain's order, and the chain they make with the direct touch
// input at its end.
template <class Handle>
struct MappingControllerLinks {
    MappingControllerLinks(const MappingControllers& c, Handle& window)
        : freeMouseMenu(c.menu, c.viewLock, window),
          menu(c.menu, window),
          compass(c.compass, window),
          macros(c.macroRunner, window),
          keyMapper(c.keyMapper, window),
          viewLock(c.viewLock, window) {}

    MainWindowMessageHost::Chain chain(WindowMessageHandler* directTouch) {
        MainWindowMessageHost::Chain c;
        c.freeMouseMenuKeys = &freeMouseMenu;
        c.menu = &menu;
        c.compass = &compass;
        c.macros = &macros;
        c.keyMapper = &keyMapper;
        c.viewLock = &viewLock;
        c.directTouch = directTouch;
        return c;
    }

    FreeMouseMenuLink<Handle> freeMouseMenu;
    ControllerLink<PcMenuController, Handle> menu;
    ControllerLink<PcCompassController, Handle> compass;
    ControllerLink<PcMacroRunner, Handle> macros;
    ControllerLink<PcKeyMapper, Handle> keyMapper;
    ControllerLink<PcViewLockController, Handle> viewLock;
};
