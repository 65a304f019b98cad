#pragma once
// What the menu controller's opened, closed and released notices and the view lock's lock-changed
// callback do to the view lock and the raw-input statistics: item menus and the backpack free the
// mouse (unlock, and on closing lock again from the centre when the view was locked before), a
// wheel menu only suspends the view motion. Each returns the status text for the main window.
#include <string>

#include "mapping/profile/mapping_profile.h"

class PcViewLockController;
class PcRawInputStats;

// Categories 3..6: item menus and the backpack.
bool is_item_menu_category(PcMenuCategory category);

class PcMenuViewLockBridge {
public:
    PcMenuViewLockBridge(PcViewLockController& viewLock, PcRawInputStats& rawInput)
        : viewLock_(viewLock), rawInput_(rawInput) {}

    std::u16string menu_opened(PcMenuCategory category);
    // The user closed the menu: the view lock goes back to what it was when the menu opened. The
    // menu's motion is flushed and the statistics reported (forced) through the raw-input hooks.
    std::u16string menu_closed(PcMenuCategory category);
    // The menu was reset (focus loss, a cancelled mode, a reconnect): nothing is locked again, a
    // wheel menu's suspension ends.
    std::u16string menu_released(PcMenuCategory category);

private:
    std::u16string after_menu(PcMenuCategory category, bool relock);

    PcViewLockController& viewLock_;
    PcRawInputStats& rawInput_;
    bool lockedBeforeMenu_ = false;
};

// Clears the raw-input activity record; the caller also marks the window dirty.
std::u16string view_lock_on_lock_changed(bool locked, PcRawInputStats& rawInput);
