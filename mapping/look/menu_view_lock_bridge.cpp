/*
 * Turns menu events into calls on the view lock and picks the status text that goes with them.
 * Item categories and the backpack unlock the view and remember whether it was locked; the other
 * categories suspend its motion. Closing and resetting a menu both end in after_menu, which
 * differs between them only in whether a remembered lock is taken up again.
 */
#include "mapping/look/menu_view_lock_bridge.h"

#include "mapping/look/raw_input_stats.h"
#include "mapping/look/view_lock_controller.h"

namespace {
constexpr char16_t kBackpackOpened[] = u"背包已打开：视角已解锁";
constexpr char16_t kItemMenuOpened[] = u"道具菜单已打开：视角已解锁";
constexpr char16_t kWheelMenuOpened[] = u"轮盘菜单已打开：视角暂停";
constexpr char16_t kBackpackClosedLocked[] = u"背包已关闭：视角已重新锁定";
constexpr char16_t kItemMenuClosedLocked[] = u"道具菜单已关闭：视角已重新锁定";
constexpr char16_t kBackpackClosedFree[] = u"背包已关闭";
constexpr char16_t kItemMenuClosedFree[] = u"道具菜单已关闭";
constexpr char16_t kWheelMenuClosedLocked[] = u"轮盘菜单已关闭：视角继续";
constexpr char16_t kWheelMenuClosedFree[] = u"轮盘菜单已关闭";
constexpr char16_t kViewLocked[] = u"视角已锁定";
constexpr char16_t kViewUnlocked[] = u"视角已解锁";
}  // namespace

bool is_item_menu_category(PcMenuCategory category) {
    const int c = static_cast<int>(category);
    return c >= 3 && c <= 6;
}

std::u16string PcMenuViewLockBridge::menu_opened(PcMenuCategory category) {
    rawInput_.reset_raw_input_stats();
    if (is_item_menu_category(category)) {
        // Has to be read before unlock(), which would leave nothing to remember.
        lockedBeforeMenu_ = viewLock_.locked();
        viewLock_.unlock();
        return category == PcMenuCategory::Backpack ? kBackpackOpened : kItemMenuOpened;
    }
    // The lock keeps this flag only while it is engaged, so opening a wheel menu with a free view
    // changes nothing there.
    viewLock_.set_suspended(true);
    return kWheelMenuOpened;
}

std::u16string PcMenuViewLockBridge::menu_closed(PcMenuCategory category) {
    return after_menu(category, lockedBeforeMenu_);
}

std::u16string PcMenuViewLockBridge::menu_released(PcMenuCategory category) { return after_menu(category, false); }

std::u16string PcMenuViewLockBridge::after_menu(PcMenuCategory category, bool relock) {
    rawInput_.update_raw_input_stats(true);
    if (is_item_menu_category(category)) {
        // The caller's value is already in relock, so clearing the member here keeps a second
        // close from locking again.
        lockedBeforeMenu_ = false;
        if (relock) viewLock_.lock();
        // Asked afresh because lock() backs out when the profile has no usable lock; the text then
        // reports a plain close.
        const bool locked = viewLock_.locked();
        if (category == PcMenuCategory::Backpack) return locked ? kBackpackClosedLocked : kBackpackClosedFree;
        return locked ? kItemMenuClosedLocked : kItemMenuClosedFree;
    }
    viewLock_.set_suspended(false);
    return viewLock_.locked() ? kWheelMenuClosedLocked : kWheelMenuClosedFree;
}

std::u16string view_lock_on_lock_changed(bool locked, PcRawInputStats& rawInput) {
    rawInput.reset_raw_input_activity();
    return locked ? kViewLocked : kViewUnlocked;
}
