/*
 * Routes the option dialogs' result messages to the mapping editor. An lParam of 0 puts the
 * dialog's cancel text in the editor; otherwise the record is taken over, applied by the call that
 * fits its type and released. Any other message returns false and changes nothing.
 */
#include "ui/options_result_dispatch.h"

#include <memory>

#include "app/win_messages.h"

namespace {

constexpr char16_t kKeyOptionsCancelled[] = u"已取消按键设置";
constexpr char16_t kLockOptionsCancelled[] = u"已取消视角设置";
constexpr char16_t kCompassOptionsCancelled[] = u"已取消轮盘设置";
constexpr char16_t kMenuOptionsCancelled[] = u"已取消菜单设置";

// The result owns the record. In dispatch_options_result it is a temporary that lasts to the end
// of the apply statement, so the record outlives that call and is deleted right after it.
template <class Record>
std::unique_ptr<Record> take_record(std::intptr_t lParam) {
    return std::unique_ptr<Record>(reinterpret_cast<Record*>(lParam));
}

// Context values are element indices; anything beyond int32 is no index of ours.
int32_t context_index(std::uintptr_t wParam) {
    // The range is checked before the narrowing, which could otherwise wrap a large value into a
    // plausible index: 5 stays 5, while 2147483648 becomes -1.
    return wParam > static_cast<std::uintptr_t>(INT32_MAX) ? -1 : static_cast<int32_t>(wParam);
}

}  // namespace

bool dispatch_options_result(PcMappingEditor& editor, unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    switch (message) {
        case winmsg::kMsgKeyOptionsResult:
            if (!lParam) {
                editor.report_text(kKeyOptionsCancelled);
            } else {
                editor.apply_binding_dialog_result(context_index(wParam), *take_record<PcNormalKeyOptions>(lParam));
            }
            return true;
        case winmsg::kMsgLockOptionsResult:
            if (!lParam) {
                editor.report_text(kLockOptionsCancelled);
            } else {
                // The lock and compass results do not use wParam; only the key and menu results
                // need an element index.
                editor.apply_lock_options(*take_record<PcLockOptions>(lParam));
            }
            return true;
        case winmsg::kMsgCompassOptionsResult:
            if (!lParam) {
                editor.report_text(kCompassOptionsCancelled);
            } else {
                editor.apply_compass_dialog_result(*take_record<PcCompassOptions>(lParam));
            }
            return true;
        case winmsg::kMsgMenuOptionsResult:
            if (!lParam) {
                editor.report_text(kMenuOptionsCancelled);
            } else {
                editor.apply_menu_dialog_result(context_index(wParam), *take_record<PcMenuOptions>(lParam));
            }
            return true;
        default: return false;
    }
}
