// The editor's mouse handler and the operations on key bindings and menus it starts: select,
// drag, re-bind, delete, option dialogs and their results.
#include <algorithm>
#include <cstdlib>

#include "app/shared/win_messages.h"
#include "mapping/look/menu_view_lock_bridge.h"
#include "ui/editor/element_rules.h"
#include "ui/overlay/mapping_overlay_layout.h"
#include "ui/editor/mapping_editor.h"

namespace {

constexpr char16_t kBindingDragStart[] = u"拖动按键以移动";
constexpr char16_t kBindingMoved[] = u"按键已移动";
constexpr char16_t kDialogOpening[] = u"正在打开设置";
constexpr char16_t kDialogFailed[] = u"无法打开设置窗口";
constexpr char16_t kAwaitKeys[] = u"请按下要绑定的按键";
constexpr char16_t kCaptured[] = u"已绑定：";
constexpr char16_t kMenuNeedsKeys[] = u"菜单只能绑定键盘按键，已取消";
constexpr char16_t kBindingDeleted[] = u"按键已删除";
constexpr char16_t kMenuDeleted[] = u"菜单已删除";
constexpr char16_t kOptionsApplied[] = u"设置已应用";
constexpr char16_t kCompassDragStart[] = u"拖动轮盘以移动";
constexpr char16_t kCompassMoved[] = u"轮盘已移动";
constexpr char16_t kCardinalSectorStart[] = u"拖动以调整正向扇区";
constexpr char16_t kDiagonalSectorStart[] = u"拖动以调整斜向扇区";
constexpr char16_t kSectorDone[] = u"扇区已调整";
constexpr char16_t kDiagonalStart[] = u"拖动斜向点";
constexpr char16_t kDiagonalDone[] = u"斜向点已调整";
constexpr char16_t kMenuDragStart[][12] = {u"", u"拖动菜单以移动", u"拖动点击点", u"拖动落点", u"拖动隐藏点"};
constexpr char16_t kMenuMovedText[][12] = {u"", u"菜单已移动", u"点击点已移动", u"落点已移动", u"隐藏点已移动"};
constexpr char16_t kMenuNotMovedText[][12] = {u"", u"菜单未移动", u"点击点未移动", u"落点未移动", u"隐藏点未移动"};

// A menu point follows the pointer only once it left this box around the press.
constexpr int32_t kMenuMoveThreshold = 4000;

int32_t lparam_x(std::intptr_t lParam) { return static_cast<int16_t>(static_cast<std::uint16_t>(lParam & 0xFFFF)); }
int32_t lparam_y(std::intptr_t lParam) {
    return static_cast<int16_t>(static_cast<std::uint16_t>((lParam >> 16) & 0xFFFF));
}

bool index_in(std::size_t size, int32_t i) { return i >= 0 && static_cast<std::size_t>(i) < size; }

bool beyond_threshold(int32_t nx, int32_t ny, int32_t ax, int32_t ay) {
    return std::llabs(int64_t{nx} - ax) > kMenuMoveThreshold || std::llabs(int64_t{ny} - ay) > kMenuMoveThreshold;
}

bool is_item_menu(const PcMenu& m) { return is_item_menu_category(m.category); }

}  // namespace

bool PcMappingEditor::handle_editor_mouse(unsigned message, std::uintptr_t, std::intptr_t lParam) {
    // While the capture popup is open the picture takes no clicks: they neither edit nor touch.
    if (captureOpen_ &&
        (message == winmsg::kMouseMove || message == winmsg::kLButtonDown || message == winmsg::kLButtonUp)) {
        return true;
    }
    // Focus loss and a cancelled mode end every drag whatever the guards below say: a drag left
    // on would hold the mouse and resume on a later move with no button down.
    if (message == winmsg::kKillFocus || message == winmsg::kCancelMode) {
        end_editor_drags();
        return false;
    }
    if (host_.mapping_ui_hidden() || !editMode_ || armedTool_ != kToolNone || host_.view_lock_engaged() ||
        !host_.mapper_enabled()) {
        // The button that ends a drag may come up under a guard that rose meanwhile (the view
        // lock's key pressed mid-drag): the drag ends all the same, or it would hold the mouse
        // and resume on a later move with no button down.
        if (message == winmsg::kLButtonUp && editor_drag_active()) end_editor_drags();
        return false;
    }
    const int32_t x = lparam_x(lParam), y = lparam_y(lParam);
    switch (message) {
        case winmsg::kMouseMove: return editor_mouse_move(x, y);
        case winmsg::kLButtonDown: return editor_press(x, y);
        case winmsg::kLButtonUp: return editor_release(x, y);
        default: return false;
    }
}

bool PcMappingEditor::editor_drag_active() const {
    return macro_drag_active() || menuDragMode_ != kMenuDragNone || sectorDrag_ || diagonalDrag_ || compassDrag_ ||
           bindingDrag_;
}

void PcMappingEditor::end_editor_drags() {
    macroDrag_ = stepDrag_ = radiusDrag_ = tailDrag_ = false;
    menuDragMode_ = kMenuDragNone;
    menuMoved_ = false;
    sectorDrag_ = false;
    sectorKind_ = sectorIndex_ = -1;
    diagonalDrag_ = false;
    diagonalIndex_ = -1;
    compassDrag_ = false;
    bindingDrag_ = false;
    bindingMoved_ = false;
    host_.release_mouse_capture();
}

bool PcMappingEditor::editor_mouse_move(int32_t x, int32_t y) {
    if (macro_drag_active()) return macro_mouse_move(x, y);
    if (menuDragMode_ != kMenuDragNone) return drag_menu(x, y);
    if (sectorDrag_) {
        drag_compass_sector(x, y);
        return true;
    }
    if (diagonalDrag_) {
        drag_compass_diagonal(x, y);
        return true;
    }
    if (compassDrag_) {
        drag_compass(x, y);
        return true;
    }
    if (bindingDrag_) {
        bindingMoved_ = true;
        drag_binding(x, y);
        return true;
    }
    return false;
}

bool PcMappingEditor::editor_press(int32_t x, int32_t y) {
    const EditorViewArea area = view_at_least_one();
    const PcMappingProfile& live = host_.live_profile();
    EditorHitQuery q;
    q.width = area.width;
    q.height = area.height;
    q.profile = &live;
    q.editMode = editMode_;
    q.selectedBinding = selectedBinding_;
    q.selectedMenu = selectedMenu_;
    q.compassSelected = compassSelected_;
    q.macros = &macros_;
    q.selectedMacro = selectedMacro_;
    q.selectedStep = selectedStep_;
    q.stepPanelOpen = stepPanelOpen_;
    q.opacity = 0.3;
    q.x = x - area.left;
    q.y = y - area.top;
    const EditorHit hit = hitTest_ ? hitTest_(q) : EditorHit{};
    int32_t nx = 0, ny = 0;
    to_normalized(x, y, nx, ny);
    const int32_t l = hit.bindingIndex, j = hit.menuIndex;

    switch (hit.part) {
        case 1:
            select_binding(l);
            if (index_in(live.bindings.size(), l)) bindingOrigin_ = live.bindings[static_cast<std::size_t>(l)];
            bindingAnchorX_ = nx;
            bindingAnchorY_ = ny;
            bindingDrag_ = true;
            bindingMoved_ = false;
            host_.capture_mouse();
            host_.request_overlay_refresh();
            report(kBindingDragStart);
            return true;
        case 2:
            select_binding(l);
            host_.request_overlay_refresh();
            edit_binding_properties(l);
            return true;
        case 3:
            select_binding(l);
            host_.request_overlay_refresh();
            rebind_binding_keys(l);
            return true;
        case 4: delete_binding(l); return true;
        case 5: set_lock_mode(hit.lockMode); return true;
        case 6: open_lock_options(); return true;
        case 7: rebind_lock_keys(); return true;
        case 8:
            select_compass();
            compassAnchorX_ = nx;
            compassAnchorY_ = ny;
            if (!live.compasses.empty()) compassOrigin_ = live.compasses.front();
            compassDrag_ = true;
            host_.capture_mouse();
            host_.request_overlay_refresh();
            report(kCompassDragStart);
            return true;
        case 9: open_compass_dialog(); return true;
        case 10: delete_compass(); return true;
        case 11:
            select_compass();
            host_.request_overlay_refresh();
            rebind_compass_keys(hit.compassKey);
            return true;
        case 14:
            sectorDrag_ = true;
            sectorKind_ = hit.sectorKind;
            sectorIndex_ = hit.sectorIndex;
            host_.capture_mouse();
            host_.request_overlay_refresh();
            report(hit.sectorKind == 1 ? kDiagonalSectorStart : kCardinalSectorStart);
            return true;
        case 15:
            diagonalDrag_ = true;
            diagonalIndex_ = hit.diagonalIndex;
            host_.capture_mouse();
            host_.request_overlay_refresh();
            report(kDiagonalStart);
            return true;
        case 16:
        case 17:
        case 18:
        case 19:
            selectedMenu_ = j;
            if (index_in(live.menus.size(), j)) {
                menuAnchorX_ = nx;
                menuAnchorY_ = ny;
                menuOrigin_ = live.menus[static_cast<std::size_t>(j)];
                selectedBinding_ = -1;
                compassSelected_ = false;
                menuDragMode_ = hit.part - 15;
                menuMoved_ = false;
                host_.capture_mouse();
                host_.request_overlay_refresh();
                report(kMenuDragStart[menuDragMode_]);
            }
            return true;
        case 20:
            select_menu(j);
            rebind_menu_keys(j);
            return true;
        case 21: delete_menu(j); return true;
        case 22:
            select_menu(j);
            open_menu_dialog(j);
            return true;
        default: break;
    }
    if (hit.part >= 23 && hit.part <= 43 && macro_press(hit, nx, ny)) return true;
    if (hit.part == 0 || hit.part >= 23) {
        if (any_selection()) {
            clear_selection();
            publish_macros();
        }
    }
    return false;
}

bool PcMappingEditor::editor_release(int32_t x, int32_t y) {
    if (macro_drag_active()) {
        macro_release();
        return true;
    }
    if (menuDragMode_ != kMenuDragNone) {
        int32_t nx = 0, ny = 0;
        if (menuMoved_) {
            drag_menu(x, y);
        } else if (to_normalized(x, y, nx, ny) && beyond_threshold(nx, ny, menuAnchorX_, menuAnchorY_)) {
            drag_menu(x, y);
            menuMoved_ = true;
        }
        const int32_t mode = menuDragMode_;
        const bool moved = menuMoved_;
        menuDragMode_ = kMenuDragNone;
        menuMoved_ = false;
        host_.release_mouse_capture();
        report(moved ? kMenuMovedText[mode] : kMenuNotMovedText[mode]);
        return true;
    }
    if (sectorDrag_) {
        drag_compass_sector(x, y);
        sectorDrag_ = false;
        sectorKind_ = sectorIndex_ = -1;
        host_.release_mouse_capture();
        report(kSectorDone);
        return true;
    }
    if (diagonalDrag_) {
        drag_compass_diagonal(x, y);
        diagonalDrag_ = false;
        diagonalIndex_ = -1;
        host_.release_mouse_capture();
        report(kDiagonalDone);
        return true;
    }
    if (compassDrag_) {
        drag_compass(x, y);
        compassDrag_ = false;
        host_.release_mouse_capture();
        report(kCompassMoved);
        return true;
    }
    if (bindingDrag_) {
        if (bindingMoved_) {
            drag_binding(x, y);
            report(kBindingMoved);
        }
        bindingDrag_ = false;
        bindingMoved_ = false;
        host_.release_mouse_capture();
        host_.mark_dirty();
        return true;
    }
    return false;
}

// --- key bindings ---

bool PcMappingEditor::delete_binding(int32_t index) {
    PcMappingProfile copy = working_copy();
    if (!index_in(copy.bindings.size(), index)) return false;
    copy.bindings.erase(copy.bindings.begin() + index);
    selectedBinding_ = -1;
    selectedMenu_ = -1;
    compassSelected_ = false;
    bindingDrag_ = false;
    bindingMoved_ = false;
    commit(copy, kResetNone, kBindingDeleted);
    return true;
}

bool PcMappingEditor::edit_binding_properties(int32_t index) {
    const PcMappingProfile& live = host_.live_profile();
    if (!index_in(live.bindings.size(), index)) return false;
    const PcKeyBinding& b = live.bindings[static_cast<std::size_t>(index)];
    PcNormalKeyOptions seed;
    seed.holdEffect = b.holdEffect;
    seed.specialAction = static_cast<int32_t>(b.specialAction);
    seed.radius = b.size;
    seed.rangeA = b.rangeA;
    seed.rangeB = b.rangeB;
    seed.moveTiming = b.moveTiming;
    report(kDialogOpening);
    if (!host_.open_normal_key_options_dialog(seed, index)) report(kDialogFailed);
    return true;
}

bool PcMappingEditor::rebind_binding_keys(int32_t index) {
    if (!index_in(host_.live_profile().bindings.size(), index)) return false;
    report(kAwaitKeys);
    const std::optional<PcKeyCapture> capture = capture_trigger_for(element_ref(EditorElementKind::Binding, index));
    if (!capture) return true;
    PcMappingProfile copy = working_copy();
    take_binding_trigger(copy.bindings[static_cast<std::size_t>(index)], *capture);
    selectedBinding_ = index;
    commit(copy, kResetNone, kCaptured + capture->label);
    return true;
}

bool PcMappingEditor::drag_binding(int32_t x, int32_t y) {
    int32_t nx = 0, ny = 0;
    PcMappingProfile copy = working_copy();
    if (!index_in(copy.bindings.size(), selectedBinding_) || !to_normalized(x, y, nx, ny)) return false;
    PcKeyBinding& target = copy.bindings[static_cast<std::size_t>(selectedBinding_)];
    PcKeyBinding b = bindingDrag_ ? bindingOrigin_ : target;
    if (bindingDrag_) {
        b.x = clamp_normalized(int64_t{bindingOrigin_.x} + nx - bindingAnchorX_);
        b.y = clamp_normalized(int64_t{bindingOrigin_.y} + ny - bindingAnchorY_);
    } else {
        b.x = nx;
        b.y = ny;
    }
    clamp_position(b);
    // Only the position follows the pointer; anything else changed meanwhile stays.
    target.x = b.x;
    target.y = b.y;
    commit(copy, kResetNone, kBindingMoved, false);
    return true;
}

void PcMappingEditor::apply_binding_dialog_result(int32_t index, const PcNormalKeyOptions& rec) {
    PcMappingProfile copy = working_copy();
    if (!index_in(copy.bindings.size(), index)) return;
    PcKeyBinding& b = copy.bindings[static_cast<std::size_t>(index)];
    b.holdEffect = rec.holdEffect;
    b.specialAction = static_cast<PcKeySpecialAction>(rec.specialAction);
    b.size = clamp_element_size(rec.radius);
    b.rangeA = pc_clamp(rec.rangeA, 0, b.size);
    b.rangeB = pc_clamp(rec.rangeB, 0, b.size);
    b.moveTiming = pc_limits::kMoveTiming.clamp(rec.moveTiming);
    clamp_position(b);
    commit(copy, kResetNone, kOptionsApplied);
    selectedBinding_ = index;
}

// --- menus ---

bool PcMappingEditor::open_menu_dialog(int32_t index) {
    const PcMappingProfile& live = host_.live_profile();
    if (!index_in(live.menus.size(), index)) return false;
    const PcMenu& m = live.menus[static_cast<std::size_t>(index)];
    PcMenuOptions seed;
    seed.category = static_cast<int32_t>(m.category);
    seed.mouseFactorX = m.mouseFactorX;
    seed.mouseFactorY = m.mouseFactorY;
    seed.radius = pc_limits::kElementSize.clamp(m.size);
    seed.passThroughA = m.passThroughA;
    seed.passThroughB = m.passThroughB;
    seed.wheelScroll = m.wheelScroll;
    seed.wheelReverse = m.wheelReverse;
    seed.wheelSpeed = m.wheelSpeed;
    seed.wheelMaxDistance = m.wheelMaxDistance;
    seed.wheelStep = m.wheelStep;
    report(kDialogOpening);
    if (!host_.open_menu_options_dialog(seed, index)) report(kDialogFailed);
    return true;
}

bool PcMappingEditor::rebind_menu_keys(int32_t index) {
    if (!index_in(host_.live_profile().menus.size(), index)) return false;
    report(kAwaitKeys);
    const EditorElementRef target = element_ref(EditorElementKind::Menu, index);
    const std::optional<PcKeyCapture> capture = run_capture();
    if (!capture || capture->keys.empty() || capture->mouseCode != 0) {
        report(capture && capture->mouseCode != 0 ? kMenuNeedsKeys : kCaptureCancelled);
        return true;
    }
    if (!element_matches(target)) {
        report(kElementChanged);
        return true;
    }
    PcMappingProfile copy = working_copy();
    PcMenu& m = copy.menus[static_cast<std::size_t>(index)];
    m.keys = capture->keys;
    m.label = capture->label;
    commit(copy, kResetMenu, kCaptured + capture->label);
    selectedMenu_ = index;
    return true;
}

bool PcMappingEditor::delete_menu(int32_t index) {
    PcMappingProfile copy = working_copy();
    if (!index_in(copy.menus.size(), index)) return false;
    const bool item = is_item_menu(copy.menus[static_cast<std::size_t>(index)]);
    copy.menus.erase(copy.menus.begin() + index);
    commit(copy, item ? kResetMenu | kResetLock : kResetMenu, kMenuDeleted);
    selectedMenu_ = -1;
    selectedBinding_ = -1;
    compassSelected_ = false;
    menuDragMode_ = kMenuDragNone;
    menuMoved_ = false;
    return true;
}

bool PcMappingEditor::drag_menu(int32_t x, int32_t y) {
    int32_t nx = 0, ny = 0;
    PcMappingProfile copy = working_copy();
    if (menuDragMode_ == kMenuDragNone || !index_in(copy.menus.size(), selectedMenu_) || !to_normalized(x, y, nx, ny)) {
        return false;
    }
    PcMenu m = menuOrigin_;
    const int32_t s = clamp_element_size(m.size);
    const int64_t dx = int64_t{nx} - menuAnchorX_, dy = int64_t{ny} - menuAnchorY_;
    if (menuDragMode_ == kMenuDragWhole) {
        m.centreX = std::clamp(clamp_normalized(m.centreX + dx), s, kPcNormalizedMax - s);
        m.centreY = std::clamp(clamp_normalized(m.centreY + dy), s, kPcNormalizedMax - s);
        if (is_item_menu(m)) {
            for (PcPoint* p : {&m.tapPoint, &m.secondPoint, &m.thirdPoint}) {
                p->x = clamp_normalized(p->x + dx);
                p->y = clamp_normalized(p->y + dy);
            }
        }
        reset_region(m);
    } else {
        if (beyond_threshold(nx, ny, menuAnchorX_, menuAnchorY_)) menuMoved_ = true;
        // Until the pointer leaves the dead zone the point keeps its place, so a press that
        // does not move never snaps the point to where it was grabbed.
        if (menuMoved_) {
            const PcPoint p{std::clamp(nx, s, kPcNormalizedMax - s), std::clamp(ny, s, kPcNormalizedMax - s)};
            if (menuDragMode_ == kMenuDragTap) m.tapPoint = p;
            if (menuDragMode_ == kMenuDragSecond) m.secondPoint = p;
            if (menuDragMode_ == kMenuDragThird) m.thirdPoint = p;
        }
    }
    // The dragged geometry replaces the live menu's; keys and options changed meanwhile stay.
    PcMenu& target = copy.menus[static_cast<std::size_t>(selectedMenu_)];
    target.centreX = m.centreX;
    target.centreY = m.centreY;
    target.left = m.left;
    target.top = m.top;
    target.right = m.right;
    target.bottom = m.bottom;
    target.tapPoint = m.tapPoint;
    target.secondPoint = m.secondPoint;
    target.thirdPoint = m.thirdPoint;
    commit(copy, kResetMenu, kMenuMovedText[menuDragMode_], false);
    return true;
}

void PcMappingEditor::apply_menu_dialog_result(int32_t index, const PcMenuOptions& rec) {
    PcMappingProfile copy = working_copy();
    if (!index_in(copy.menus.size(), index)) return;
    PcMenu& m = copy.menus[static_cast<std::size_t>(index)];
    m.size = pc_limits::kElementSize.clamp(rec.radius);
    if (is_item_menu(m)) {
        m.mouseFactorX = 0.5;
        m.mouseFactorY = 0.5;
    } else {
        m.mouseFactorX = pc_limits::kMouseFactorEdit.clamp(rec.mouseFactorX);
        m.mouseFactorY = pc_limits::kMouseFactorEdit.clamp(rec.mouseFactorY);
    }
    m.passThroughA = rec.passThroughA;
    m.passThroughB = rec.passThroughB;
    m.wheelScroll = rec.wheelScroll;
    m.wheelReverse = rec.wheelReverse;
    m.wheelSpeed = pc_limits::kWheelSpeed.clamp(rec.wheelSpeed);
    m.wheelMaxDistance = pc_limits::kWheelMaxDistance.clamp(rec.wheelMaxDistance);
    m.wheelStep = pc_limits::kWheelStep.clamp(rec.wheelStep);
    reset_region(m);
    commit(copy, kResetMenu, kOptionsApplied);
    selectedMenu_ = index;
}
