// PcMainWindow's side of the mapping controllers: their callbacks, the key chain and the slot
// files' after-effects.
#include <algorithm>

#include "app/main_window.h"
#include "app/shared/monotonic_clock.h"
#include "mapping/controllers/bound_keys.h"
#include "mapping/look/controller_reset.h"
#include "mapping/look/menu_view_lock_bridge.h"
#include "mirror/audio_player.h"

void PcMainWindow::wire_controller_callbacks() {
    auto down = [this](int slot, int x, int y) { return touch_down(slot, x, y); };
    auto move = [this](int slot, int x, int y) { return touch_move(slot, x, y); };
    auto up = [this](int slot) { return touch_up(slot); };
    auto key = [this](int code, bool isDown) { return send_phone_key(code, isDown); };
    auto wheel = [this](int amount) { return send_phone_wheel(amount); };
    auto profile = [this]() -> const PcMappingProfile& { return keyMapper_.profile(); };
    auto slotBusy = [this](int slot) { return slots_.busy(slot); };

    PcKeyMapperCallbacks mapper;
    mapper.touchDown = down;
    mapper.touchMove = move;
    mapper.touchUp = up;
    mapper.key = key;
    mapper.wheel = wheel;
    mapper.slotBusy = slotBusy;
    mapper.specialAction = [this](PcKeySpecialAction action) {
        if (action == PcKeySpecialAction::GetIn || action == PcKeySpecialAction::GetOut) viewLock_.repress();
    };
    keyMapper_.set_callbacks(std::move(mapper));
    keyMapper_.set_view_lock_query([this] { return viewLock_.locked(); });

    PcCompassCallbacks compass;
    compass.touchDown = down;
    compass.touchMove = move;
    compass.touchUp = up;
    compass_.set_callbacks(std::move(compass));
    compass_.set_profile_source(profile);

    PcMenuCallbacks menu;
    menu.touchDown = down;
    menu.touchUp = up;
    menu.touchMove = move;
    menu.tap = [this](int x, int y, int avoid) { return tap_free_slot(x, y, avoid); };
    menu.menuOpened = [this](PcMenuCategory c) { show_mapping_status(view_lock_on_menu_opened(c, viewLock_, rawInput_)); };
    menu.menuClosed = [this](PcMenuCategory c) { show_mapping_status(view_lock_on_menu_closed(c, viewLock_, rawInput_)); };
    menu.warpCursor = [this](int x, int y) { warp_cursor(x, y); };
    menu_.set_callbacks(std::move(menu));
    menu_.set_profile_source(profile);

    PcMacroCallbacks macro;
    macro.touchDown = down;
    macro.touchMove = move;
    macro.touchUp = up;
    macro.key = key;
    macro.wheel = wheel;
    macro.slotBusy = slotBusy;
    macroRunner_.set_callbacks(std::move(macro));
    std::vector<PcMacro> copy = macros_;
    macroRunner_.set_macros(std::move(copy));

    PcViewLockCallbacks look;
    look.touchDown = down;
    look.touchMove = move;
    look.touchUp = up;
    look.lockChanged = [this](bool locked) {
        show_mapping_status(view_lock_on_lock_changed(locked, rawInput_));
        mark_dirty();
    };
    viewLock_.set_callbacks(std::move(look));
    viewLock_.set_profile_source(profile);
    if (window_) viewLock_.attach_window(window_);

    PcRawInputHooks hooks;
    hooks.nowNs = &monotonic_ns;
    hooks.flushMenuMotion = [this] { menu_.flush_mouse_delta(true); };
    hooks.takeMenuCounters = [this] {
        const PcMenuInputStats m = menu_.take_input_stats();
        PcMenuRawCounters c;
        c.rawEvents = m.rawEvents;
        c.flushes = m.flushes;
        c.forcedFlushes = m.forcedFlushes;
        c.sumX = m.sumX;
        c.sumY = m.sumY;
        c.open = m.open;
        c.freeCursor = m.freeCursor;
        c.cursorX = m.cursorX;
        c.cursorY = m.cursorY;
        return c;
    };
    hooks.flushViewLock = [this] { viewLock_.flush_mouse_delta(true); };
    rawInput_.set_hooks(std::move(hooks));

    keyMapper_.set_enabled(!keyMapper_.profile().is_empty() || !macros_.empty());
}

bool PcMainWindow::send_phone_key(int linuxKeyCode, bool down) {
    const bool ok = directTouch_.send_key(linuxKeyCode, down);
    if (!ok) mark_daemon_disconnected();
    return ok;
}

bool PcMainWindow::send_phone_wheel(int amount) {
    const bool ok = directTouch_.send_wheel(amount);
    if (!ok) mark_daemon_disconnected();
    return ok;
}

MainWindowMessageHost::Chain PcMainWindow::chain() {
    Chain c;
    c.freeMouseMenuKeys = &freeMouseMenuLink_;
    c.menu = &menuLink_;
    c.compass = &compassLink_;
    c.viewLock = &viewLockLink_;
    c.macros = &macroLink_;
    c.keyMapper = &keyMapperLink_;
    c.directTouch = &directTouchLink_;
    return c;
}

MainWindowHotkeys PcMainWindow::hotkeys() {
    MainWindowHotkeys h;
    h.settings = settings_.hotkeySettings;
    h.exit = settings_.hotkeyExit;
    h.fullscreen = settings_.hotkeyFullscreen;
    h.fullscreenAlt = settings_.hotkeyFullscreenAlt;
    h.hud = settings_.hotkeyHud;
    h.diagnostics = settings_.hotkeyDiagnostics;
    return h;
}

bool PcMainWindow::is_key_bound_in_mapping(unsigned key, std::intptr_t lParam) {
    return ::is_key_bound_in_mapping(keyMapper_.profile(), macroRunner_.macros(), static_cast<int>(key), lParam);
}

SlotSettings PcMainWindow::settings() {
    SlotSettings s;
    s.app = settings_;
    s.wheelswitch = wheelSwitch_;
    s.blockunbound = blockUnbound_;
    s.wifiAddress = wifiAddress_;
    return s;
}

void PcMainWindow::store_settings(const SlotSettings& s) {
    settings_ = s.app;
    wheelSwitch_ = s.wheelswitch;
    blockUnbound_ = s.blockunbound;
    wifiAddress_ = s.wifiAddress;
    configure_presenter();
}

void PcMainWindow::reset_controllers() {
    reset_mapping_controllers(viewLock_, compass_, menu_, macroRunner_, keyMapper_);
}

void PcMainWindow::set_macros(const std::vector<PcMacro>& macros) {
    macros_ = macros;
    std::vector<PcMacro> copy = macros_;
    macroRunner_.set_macros(std::move(copy));
    editor_.on_macros_replaced();
    redrawPending_ = true;
}

void PcMainWindow::set_stretch_to_fill(bool stretch) {
    settings_.stretchframe = stretch;
    configure_presenter();
}

void PcMainWindow::set_audio_volume(int32_t volume) { g_audioVolume = volume; }

void PcMainWindow::show_mapping_status(const std::u16string& text) {
    statusMessage_ = text;
    set_status_text(statusMessage_);
}

void PcMainWindow::show_raw_input_report(const std::optional<std::u16string>& report) {
    if (!report) return;
    show_mapping_status(*report);
    mark_dirty();
}
