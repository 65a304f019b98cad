#include "mapping/look/menu_view_lock_bridge.h"

#include "mapping/look/raw_input_stats.h"
#include "mapping/look/view_lock_controller.h"

namespace {
constexpr char16_t kBackpackOpened[] = u"背包已打开：视角已解锁";
constexpr char16_t kItemMenuOpened[] = u"道具菜单已打开：视角已解锁";
constexpr char16_t kWheelMenuOpened[] = u"轮盘菜单已打开：视角暂停";
constexpr char16_t kBackpackClosed[] = u"背包已关闭：视角已重新锁定";
constexpr char16_t kItemMenuClosed[] = u"道具菜单已关闭：视角已重新锁定";
constexpr char16_t kWheelMenuClosedLocked[] = u"轮盘菜单已关闭：视角继续";
constexpr char16_t kWheelMenuClosedFree[] = u"轮盘菜单已关闭";
constexpr char16_t kViewLocked[] = u"视角已锁定";
constexpr char16_t kViewUnlocked[] = u"视角已解锁";
}  // namespace

bool is_item_menu_category(PcMenuCategory category) {
    const int c = static_cast<int>(category);
    return c >= 3 && c <= 6;
}

std::u16string view_lock_on_menu_opened(PcMenuCategory category, PcViewLockController& viewLock,
                                        PcRawInputStats& rawInput) {
    rawInput.reset_raw_input_stats();
    if (is_item_menu_category(category)) {
        viewLock.unlock();
        return category == PcMenuCategory::Backpack ? kBackpackOpened : kItemMenuOpened;
    }
    viewLock.set_suspended(true);
    return kWheelMenuOpened;
}

std::u16string view_lock_on_menu_closed(PcMenuCategory category, PcViewLockController& viewLock,
                                        PcRawInputStats& rawInput) {
    rawInput.update_raw_input_stats(true);
    if (is_item_menu_category(category)) {
        viewLock.lock();
        return category == PcMenuCategory::Backpack ? kBackpackClosed : kItemMenuClosed;
    }
    viewLock.set_suspended(false);
    return viewLock.locked() ? kWheelMenuClosedLocked : kWheelMenuClosedFree;
}

std::u16string view_lock_on_lock_changed(bool locked, PcRawInputStats& rawInput) {
    rawInput.reset_raw_input_activity();
    return locked ? kViewLocked : kViewUnlocked;
}
