#include "ui/editor/options_result_dispatch.h"

#include <optional>

#include "app/shared/win_messages.h"

namespace {

constexpr char16_t kKeyOptionsCancelled[] = u"已取消按键设置";
constexpr char16_t kLockOptionsCancelled[] = u"已取消视角设置";
constexpr char16_t kCompassOptionsCancelled[] = u"已取消轮盘设置";
constexpr char16_t kMenuOptionsCancelled[] = u"已取消菜单设置";

struct ResultKind {
    const char16_t* cancelText;
    EditorElementKind element;
};

std::optional<ResultKind> result_kind(unsigned message) {
    switch (message) {
        case winmsg::kMsgKeyOptionsResult: return ResultKind{kKeyOptionsCancelled, EditorElementKind::Binding};
        case winmsg::kMsgLockOptionsResult: return ResultKind{kLockOptionsCancelled, EditorElementKind::Lock};
        case winmsg::kMsgCompassOptionsResult: return ResultKind{kCompassOptionsCancelled, EditorElementKind::Compass};
        case winmsg::kMsgMenuOptionsResult: return ResultKind{kMenuOptionsCancelled, EditorElementKind::Menu};
        default: return std::nullopt;
    }
}

template <class Wanted, class Record>
std::optional<Wanted> take_as(std::map<std::intptr_t, Record>& records, std::intptr_t token) {
    const auto it = records.find(token);
    if (it == records.end() || !std::holds_alternative<Wanted>(it->second)) return std::nullopt;
    Wanted record = std::get<Wanted>(it->second);
    records.erase(it);
    return record;
}

}  // namespace

std::intptr_t OptionsResultInbox::store(Record record) {
    const std::intptr_t token = nextToken_;
    nextToken_ = nextToken_ == INTPTR_MAX ? 1 : nextToken_ + 1;
    records_[token] = std::move(record);
    return token;
}

bool OptionsResultInbox::open_dialog(const EditorElementRef& element,
                                     const std::function<bool(std::uintptr_t context)>& open) {
    const std::uintptr_t context = nextContext_;
    nextContext_ = nextContext_ == UINTPTR_MAX ? 1 : nextContext_ + 1;
    contexts_[context] = element;
    if (open(context)) return true;
    contexts_.erase(context);
    return false;
}

bool OptionsResultInbox::dispatch(PcMappingEditor& editor, unsigned message, std::uintptr_t wParam,
                                  std::intptr_t lParam) {
    const std::optional<ResultKind> kind = result_kind(message);
    if (!kind) return false;
    // A context is used once, by a result of its own kind.
    std::optional<EditorElementRef> element;
    if (const auto it = contexts_.find(wParam); it != contexts_.end() && it->second.kind == kind->element) {
        element = it->second;
        contexts_.erase(it);
    }
    if (lParam == 0) {
        if (element) editor.report_text(kind->cancelText);
        return true;
    }
    std::optional<Record> record;
    switch (message) {
        case winmsg::kMsgKeyOptionsResult:
            if (auto r = take_as<PcNormalKeyOptions>(records_, lParam)) record = *r;
            break;
        case winmsg::kMsgLockOptionsResult:
            if (auto r = take_as<PcLockOptions>(records_, lParam)) record = *r;
            break;
        case winmsg::kMsgCompassOptionsResult:
            if (auto r = take_as<PcCompassOptions>(records_, lParam)) record = *r;
            break;
        case winmsg::kMsgMenuOptionsResult:
            if (auto r = take_as<PcMenuOptions>(records_, lParam)) record = *r;
            break;
        default: break;
    }
    if (!record || !element) return true;
    // Deleted, replaced or reloaded since the dialog opened: the result belongs to no element now.
    if (!editor.element_matches(*element)) {
        editor.report_text(kElementChanged);
        return true;
    }
    std::visit(
        [&](const auto& r) {
            using R = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<R, PcNormalKeyOptions>) editor.apply_binding_dialog_result(element->index, r);
            if constexpr (std::is_same_v<R, PcLockOptions>) editor.apply_lock_options(r);
            if constexpr (std::is_same_v<R, PcCompassOptions>) editor.apply_compass_dialog_result(r);
            if constexpr (std::is_same_v<R, PcMenuOptions>) editor.apply_menu_dialog_result(element->index, r);
        },
        *record);
    return true;
}
