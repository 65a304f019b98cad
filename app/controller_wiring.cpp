/*
 * Connects the mapping controllers to the host and to each other by storing lambdas in them.
 * Touches, keys and wheel steps go from a controller to the host, and menu and lock changes end
 * there as status text. Links between controllers are made here too: the key mapper asks the view
 * lock for its state, and the raw-input statistics can make the menu and the view lock flush their
 * motion.
 */
#include "app/controller_wiring.h"

#include <utility>

#include "mapping/controllers/key_mapper.h"
#include "mapping/controllers/macro_runner.h"
#include "mapping/controllers/menu_controller.h"
#include "mapping/look/compass_controller.h"
#include "mapping/look/menu_view_lock_bridge.h"
#include "mapping/look/raw_input_stats.h"
#include "mapping/look/view_lock_controller.h"

void wire_mapping_controllers(const MappingControllers& c, ControllerWiringHost& host,
                              const std::vector<PcMacro>& macros, PcWindowHandle window, PcNowNs nowNs) {
    // The stored lambdas outlive this call and c may be a temporary, so they capture pointers to
    // the host and the controllers themselves, which must outlive the callbacks.
    ControllerWiringHost* h = &host;
    auto down = [h](int slot, int x, int y) { return h->touch_down(slot, x, y); };
    auto move = [h](int slot, int x, int y) { return h->touch_move(slot, x, y); };
    auto up = [h](int slot) { return h->touch_up(slot); };
    auto key = [h](int code, bool isDown) { return h->send_phone_key(code, isDown); };
    auto wheel = [h](int amount) { return h->send_phone_wheel(amount); };
    auto slotBusy = [h](int slot) { return h->slot_busy(slot); };
    PcKeyMapper* keyMapper = &c.keyMapper;
    PcViewLockController* viewLock = &c.viewLock;
    PcMenuController* menu = &c.menu;
    PcRawInputStats* rawInput = &c.rawInput;
    PcMenuViewLockBridge* bridge = &c.menuViewLock;
    // Asks the key mapper on each call, so a profile installed later is seen without wiring again.
    auto profile = [keyMapper]() -> const PcMappingProfile& { return keyMapper->profile(); };

    PcKeyMapperCallbacks mapper;
    mapper.touchDown = down;
    mapper.touchMove = move;
    mapper.touchUp = up;
    mapper.key = key;
    mapper.wheel = wheel;
    mapper.slotBusy = slotBusy;
    mapper.specialAction = [viewLock](PcKeySpecialAction action) {
        // Only GetIn and GetOut reach the view lock; every other special action ends here without
        // effect.
        if (action == PcKeySpecialAction::GetIn || action == PcKeySpecialAction::GetOut) viewLock->repress();
    };
    c.keyMapper.set_callbacks(std::move(mapper));
    c.keyMapper.set_view_lock_query([viewLock] { return viewLock->locked(); });

    PcCompassCallbacks compass;
    compass.touchDown = down;
    compass.touchMove = move;
    compass.touchUp = up;
    c.compass.set_callbacks(std::move(compass));
    c.compass.set_profile_source(profile);

    PcMenuCallbacks menuCallbacks;
    menuCallbacks.touchDown = down;
    menuCallbacks.touchUp = up;
    menuCallbacks.touchMove = move;
    menuCallbacks.tap = [h](int x, int y, int avoid) { return h->tap_free_slot(x, y, avoid); };
    menuCallbacks.menuOpened = [h, bridge](PcMenuCategory k) { h->show_mapping_status(bridge->menu_opened(k)); };
    menuCallbacks.menuClosed = [h, bridge](PcMenuCategory k) { h->show_mapping_status(bridge->menu_closed(k)); };
    menuCallbacks.menuReleased = [h, bridge](PcMenuCategory k) { h->show_mapping_status(bridge->menu_released(k)); };
    menuCallbacks.warpCursor = [h](int x, int y) { h->warp_cursor(x, y); };
    c.menu.set_callbacks(std::move(menuCallbacks));
    c.menu.set_profile_source(profile);

    PcMacroCallbacks macro;
    macro.touchDown = down;
    macro.touchMove = move;
    macro.touchUp = up;
    macro.key = key;
    macro.wheel = wheel;
    macro.slotBusy = slotBusy;
    c.macroRunner.set_callbacks(std::move(macro));
    // The runner gets its own list, so later edits to the caller's macros reach it only through
    // another set_macros.
    std::vector<PcMacro> copy = macros;
    c.macroRunner.set_macros(std::move(copy));

    PcViewLockCallbacks look;
    look.touchDown = down;
    look.touchMove = move;
    look.touchUp = up;
    look.lockChanged = [h, rawInput](bool locked) {
        h->show_mapping_status(view_lock_on_lock_changed(locked, *rawInput));
        h->mark_dirty();
    };
    c.viewLock.set_callbacks(std::move(look));
    c.viewLock.set_profile_source(profile);
    if (window != nullptr) c.viewLock.attach_window(window);

    PcRawInputHooks hooks;
    hooks.nowNs = std::move(nowNs);
    // Passes true, as the view lock's hook below does, where the run loop's per-pass flushes pass
    // false.
    hooks.flushMenuMotion = [menu] { menu->flush_mouse_delta(true); };
    hooks.takeMenuCounters = [menu] {
        const PcMenuInputStats m = menu->take_input_stats();
        PcMenuRawCounters counters;
        counters.rawEvents = m.rawEvents;
        counters.flushes = m.flushes;
        counters.forcedFlushes = m.forcedFlushes;
        counters.sumX = m.sumX;
        counters.sumY = m.sumY;
        counters.open = m.open;
        counters.freeCursor = m.freeCursor;
        counters.cursorX = m.cursorX;
        counters.cursorY = m.cursorY;
        return counters;
    };
    hooks.flushViewLock = [viewLock] { viewLock->flush_mouse_delta(true); };
    c.rawInput.set_hooks(std::move(hooks));

    // Macros alone are enough: an empty profile with one macro still enables the mapper. Each
    // wiring overwrites whatever enabled state was set before.
    c.keyMapper.set_enabled(!c.keyMapper.profile().is_empty() || !macros.empty());
}

// InputDaemonConnector calls this just before it has the callbacks wired again, so whatever is
// lifted here still goes through the ones installed earlier.
void release_mapping_controllers(const MappingControllers& c) {
    c.keyMapper.release_all();
    c.menu.reset();
    c.macroRunner.stop_all();
    c.compass.reset();
}
