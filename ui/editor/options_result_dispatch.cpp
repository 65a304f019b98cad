#include "ui/editor/options_result_dispatch.h"

#include <optional>

#include "app/shared/win_messages.h"

namespace {

constexpr char16_t kKeyOptionsCancelled[] = u"已取消按键设置";
constexpr char16_t kLockOptionsCancelled[] = u"已取消视角设置";
constexpr char16_t kCompassOptionsCancelled[] = u"已取消轮盘设置";
constexpr char16_t kMenuOptionsCancelled[] = u"已取消菜单设置";

// Context values are element indices; anything beyond int32 is no index of ours.
int32_t context_index(std::uintptr_t wParam) {
    return wParam > static_cast<std::uintptr_t>(INT32_MAX) ? -1 : static_cast<int32_t>(wParam);
}

}  // namespace

std::intptr_t OptionsResultInbox::store(Record record) {
    const std::intptr_t token = nextToken_;
    nextToken_ = nextToken_ == INTPTR_MAX ? 1 : nextToken_ + 1;
    records_[token] = std::move(record);
    return token;
}

bool OptionsResultInbox::dispatch(PcMappingEditor& editor, unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    const char16_t* cancelText = nullptr;
    switch (message) {
        case winmsg::kMsgKeyOptionsResult: cancelText = kKeyOptionsCancelled; break;
        case winmsg::kMsgLockOptionsResult: cancelText = kLockOptionsCancelled; break;
        case winmsg::kMsgCompassOptionsResult: cancelText = kCompassOptionsCancelled; break;
        case winmsg::kMsgMenuOptionsResult: cancelText = kMenuOptionsCancelled; break;
        default: return false;
    }
    if (lParam == 0) {
        editor.report_text(cancelText);
        return true;
    }
    const auto it = records_.find(lParam);
    if (it == records_.end()) return true;
    // A token is taken only by the message of its own record.
    if (message == winmsg::kMsgKeyOptionsResult && std::holds_alternative<PcNormalKeyOptions>(it->second)) {
        const PcNormalKeyOptions rec = std::get<PcNormalKeyOptions>(it->second);
        records_.erase(it);
        editor.apply_binding_dialog_result(context_index(wParam), rec);
    } else if (message == winmsg::kMsgLockOptionsResult && std::holds_alternative<PcLockOptions>(it->second)) {
        const PcLockOptions rec = std::get<PcLockOptions>(it->second);
        records_.erase(it);
        editor.apply_lock_options(rec);
    } else if (message == winmsg::kMsgCompassOptionsResult && std::holds_alternative<PcCompassOptions>(it->second)) {
        const PcCompassOptions rec = std::get<PcCompassOptions>(it->second);
        records_.erase(it);
        editor.apply_compass_dialog_result(rec);
    } else if (message == winmsg::kMsgMenuOptionsResult && std::holds_alternative<PcMenuOptions>(it->second)) {
        const PcMenuOptions rec = std::get<PcMenuOptions>(it->second);
        records_.erase(it);
        editor.apply_menu_dialog_result(context_index(wParam), rec);
    }
    return true;
}
