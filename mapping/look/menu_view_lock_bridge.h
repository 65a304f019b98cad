#pragma once
// What the menu controller's opened and closed callbacks and the view lock's lock-changed callback
// do to the view lock and the raw-input statistics: item menus and the backpack free the mouse
// (unlock, and lock again from the centre on closing), a wheel menu only suspends the view motion.
// Each returns the status text for the main window to show.
#include <string>

#include "mapping/profile/mapping_profile.h"

class PcViewLockController;
class PcRawInputStats;

// Categories 3..6: item menus and the backpack.
bool is_item_menu_category(PcMenuCategory category);

std::u16string view_lock_on_menu_opened(PcMenuCategory category, PcViewLockController& viewLock,
                                        PcRawInputStats& rawInput);
// The menu's motion is flushed and the statistics reported (forced) through the raw-input hooks first.
std::u16string view_lock_on_menu_closed(PcMenuCategory category, PcViewLockController& viewLock,
                                        PcRawInputStats& rawInput);
// Clears the raw-input activity record; the caller also marks the window dirty.
std::u16string view_lock_on_lock_changed(bool locked, PcRawInputStats& rawInput);
