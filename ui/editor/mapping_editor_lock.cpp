// View-lock editing: slot mode, keys, options, and the region handler that moves and resizes the
// lock's region by its centre, edges and corners.
#include <algorithm>
#include <cstdlib>
#include <utility>

#include "app/shared/view_coordinates.h"
#include "app/shared/win_messages.h"
#include "ui/editor/element_rules.h"
#include "ui/editor/mapping_editor.h"

namespace {

// Edits the profile's first view lock: its mode, keys and options through dialogs, and its region
// with the mouse. On a press the region handler asks hit_test_lock_region which part was grabbed
// and stores that part, the anchor and a copy of the lock. Later moves go to drag_lock_region,
// which works out the region afresh from that copy, and the release ends the drag. lockDragPart_
// is the state that ties these together: zero means no region drag is running.
constexpr char16_t kNoLock[] = u"没有视角锁定";
// Indexed by the mode itself, so entry 0 is a filler and modes 1 to 3 need no offset.
constexpr char16_t kModeText[][24] = {u"", u"视角模式：1 单触点", u"视角模式：2 同时双触点", u"视角模式：3 顺序双触点"};
constexpr char16_t kDialogOpening[] = u"正在打开视角设置";
constexpr char16_t kDialogFailed[] = u"无法打开视角设置";
constexpr char16_t kCaptured[] = u"视角锁定已绑定：";
constexpr char16_t kOptionsApplied[] = u"视角设置已应用";
constexpr char16_t kRegionMoveStart[] = u"拖动以移动视角区域";
constexpr char16_t kRegionResizeStart[] = u"拖动以调整视角区域大小";
constexpr char16_t kRegionChanged[] = u"视角区域已调整";
constexpr char16_t kRegionDone[] = u"视角区域调整完成";

constexpr int32_t kEdgeGrab = 14;
// A radius of 34 pixels, squared so that the hit test can compare without a square root.
constexpr int64_t kCentreGrabSquared = 34 * 34;

// The low word is signed: with the mouse captured, the pointer can be left of or above the client
// area. 0xFFFB must read as -5 and not as 65531.
int32_t lparam_x(std::intptr_t lParam) { return static_cast<int16_t>(static_cast<std::uint16_t>(lParam & 0xFFFF)); }
int32_t lparam_y(std::intptr_t lParam) {
    return static_cast<int16_t>(static_cast<std::uint16_t>((lParam >> 16) & 0xFFFF));
}

}  // namespace

void PcMappingEditor::end_lock_region_drag() {
    // Tests the part before clearing it, so the capture is given up here just when a region drag
    // held it.
    if (lockDragPart_ != 0) host_.release_mouse_capture();
    lockDragPart_ = 0;
}

void PcMappingEditor::set_lock_mode(int32_t mode) {
    PcMappingProfile copy = working_copy();
    if (copy.locks.empty()) {
        report(kNoLock);
        return;
    }
    // Also guards the lookup in kModeText below, which has no entry beyond 3.
    if (mode < 1 || mode > 3) return;
    copy.locks.front().slotMode = static_cast<PcLockSlotMode>(mode);
    commit(copy, kResetLock, kModeText[mode]);
    host_.set_overlay_macro_view(&macros_, selectedMacro_, selectedStep_, stepPanelOpen_);
}

void PcMappingEditor::open_lock_options() {
    const PcMappingProfile& live = host_.live_profile();
    if (live.locks.empty()) {
        report(kNoLock);
        return;
    }
    const PcViewLock& l = live.locks.front();
    PcLockOptions seed;
    seed.slotMode = static_cast<int32_t>(l.slotMode);
    seed.sensitivityX = l.sensitivityX;
    seed.sensitivityY = l.sensitivityY;
    seed.repressDelayMs = l.repressDelayMs;
    report(kDialogOpening);
    if (!host_.open_lock_options_dialog(seed, 0)) report(kDialogFailed);
}

// Returns false just when there is no lock to bind. A cancelled, refused or outdated capture
// counts as handled and returns true after its reason is reported.
bool PcMappingEditor::rebind_lock_keys() {
    if (host_.live_profile().locks.empty()) return false;
    report(kLockAwaitKeys);
    const EditorElementRef target = element_ref(EditorElementKind::Lock, 0);
    const std::optional<PcKeyCapture> capture = run_capture();
    if (!capture) {
        report(kCaptureCancelled);
        return true;
    }
    PcKeyList keys;
    std::u16string refusal;
    if (!validate_captured_keys(*capture, keys, refusal)) {
        // The refused key's label is added to the reason when the capture has one.
        report(capture->label.empty() ? refusal : refusal + u"：" + capture->label);
        return true;
    }
    // A match proves that lock 0 still exists, which front() below relies on.
    if (!element_matches(target)) {
        report(kElementChanged);
        return true;
    }
    PcMappingProfile copy = working_copy();
    copy.locks.front().keys = keys;
    copy.locks.front().label = capture->label;
    commit(copy, kResetLock, kCaptured + capture->label);
    return true;
}

// True means the message was used up here, false that it is left for others. Presses and moves
// take effect just in edit mode, with no tool armed and the lock not engaged.
bool PcMappingEditor::handle_lock_region_mouse(unsigned message, std::uintptr_t, std::intptr_t lParam) {
    // Mouse messages can still arrive while the key dialog waits; swallowing them keeps a drag
    // from starting or moving on behind it.
    if (captureOpen_ &&
        (message == winmsg::kMouseMove || message == winmsg::kLButtonDown || message == winmsg::kLButtonUp)) {
        return true;
    }
    // As for the editor's handler: these end the region drag whatever the guards below say.
    if (message == winmsg::kKillFocus || message == winmsg::kCancelMode) {
        end_lock_region_drag();
        // Releases the capture even when no region drag was running. The false result leaves the
        // message open to other handlers.
        host_.release_mouse_capture();
        return false;
    }
    if (host_.mapping_ui_hidden() || !editMode_ || armedTool_ != kToolNone || host_.view_lock_engaged() ||
        !host_.mapper_enabled() || host_.live_profile().locks.empty()) {
        // A release under a guard that rose during the drag still ends it.
        if (message == winmsg::kLButtonUp) end_lock_region_drag();
        return false;
    }
    const int32_t x = lparam_x(lParam), y = lparam_y(lParam);
    int32_t nx = 0, ny = 0;
    switch (message) {
        case winmsg::kMouseMove:
            if (lockDragPart_ == 0 || !to_normalized(x, y, nx, ny)) return false;
            return drag_lock_region(nx, ny);
        case winmsg::kLButtonDown: {
            const int32_t part = hit_test_lock_region(x, y);
            if (part == 0 || !to_normalized(x, y, nx, ny)) return false;
            // The anchor and the lock's copy are taken once per drag; each move is measured
            // against them, so rounding and clamping do not build up.
            lockAnchorX_ = nx;
            lockAnchorY_ = ny;
            lockDragPart_ = part;
            lockOrigin_ = host_.live_profile().locks.front();
            host_.capture_mouse();
            report(part == 1 ? kRegionMoveStart : kRegionResizeStart);
            return true;
        }
        case winmsg::kLButtonUp:
            if (lockDragPart_ == 0) return false;
            // Applies the final pointer position, which may differ from the last move. It has to
            // come before the part is cleared, since drag_lock_region refuses part 0. If the
            // position cannot be converted, the drag still ends below.
            if (to_normalized(x, y, nx, ny)) drag_lock_region(nx, ny);
            lockDragPart_ = 0;
            host_.release_mouse_capture();
            report(kRegionDone);
            return true;
        default: return false;
    }
}

// Returns the grabbed part: 1 the centre, 2 to 5 the left, right, top and bottom edges, 6 to 9 the
// top-left, top-right, bottom-left and bottom-right corners, and 0 for a miss.
int32_t PcMappingEditor::hit_test_lock_region(int32_t x, int32_t y) {
    const std::optional<EditorViewArea> s = view();
    const PcMappingProfile& live = host_.live_profile();
    if (!editMode_ || host_.view_lock_engaged() || armedTool_ != kToolNone || live.locks.empty() || !s) return 0;
    const int64_t w = std::max(s->width, 1), h = std::max(s->height, 1);
    const PcViewLock& l = live.locks.front();
    // The region as the overlay drew it, in client pixels.
    const int64_t ox = s->left, oy = s->top;
    int64_t left = ox + normalized_to_pixel(l.left, w), right = ox + normalized_to_pixel(l.right, w);
    int64_t top = oy + normalized_to_pixel(l.top, h), bottom = oy + normalized_to_pixel(l.bottom, h);
    // The stored sides may be in either order, while the range tests below need left before right
    // and top before bottom.
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    const bool nearLeft = std::llabs(x - left) <= kEdgeGrab;
    const bool nearRight = std::llabs(x - right) <= kEdgeGrab;
    const bool nearTop = std::llabs(y - top) <= kEdgeGrab;
    const bool nearBottom = std::llabs(y - bottom) <= kEdgeGrab;
    const bool inVertical = y >= top - kEdgeGrab && y <= bottom + kEdgeGrab;
    const bool inHorizontal = x >= left - kEdgeGrab && x <= right + kEdgeGrab;
    // Corners come first because a corner also lies on two edges, and edges come before the
    // centre. In a region 10 pixels wide both sides are near, and the left one wins.
    if (nearLeft && nearTop) return 6;
    if (nearRight && nearTop) return 7;
    if (nearLeft && nearBottom) return 8;
    if (nearRight && nearBottom) return 9;
    if (nearLeft && inVertical) return 2;
    if (nearRight && inVertical) return 3;
    if (nearTop && inHorizontal) return 4;
    if (nearBottom && inHorizontal) return 5;
    const int64_t cx = ox + normalized_to_pixel(l.centreX, w), cy = oy + normalized_to_pixel(l.centreY, h);
    // An offset of 20 and 27 gives 1129, within 1156, and hits; 24 and 25 give 1201 and miss.
    if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= kCentreGrabSquared) return 1;
    return 0;
}

// Part 1 moves the region and keeps its size. The other parts leave the centre alone and set new
// half extents, so dragging one side alters the opposite one too.
bool PcMappingEditor::drag_lock_region(int32_t nx, int32_t ny) {
    PcMappingProfile copy = working_copy();
    if (lockDragPart_ == 0 || copy.locks.empty()) return false;
    const PcViewLock& o = lockOrigin_;
    const int64_t dx = int64_t{nx} - lockAnchorX_, dy = int64_t{ny} - lockAnchorY_;
    PcViewLock l = o;
    if (lockDragPart_ == 1) {
        const int64_t width = int64_t{o.right} - o.left, height = int64_t{o.bottom} - o.top;
        // Limiting the left side by the width stops the region at the border instead of squeezing
        // it. The inner max keeps the upper bound from going below 0, which std::clamp does not
        // allow.
        const int64_t left = std::clamp<int64_t>(o.left + dx, 0, std::max<int64_t>(0, kPcNormalizedMax - width));
        const int64_t top = std::clamp<int64_t>(o.top + dy, 0, std::max<int64_t>(0, kPcNormalizedMax - height));
        // The shift that was really made after the clamping; the centre follows it and so keeps
        // its place in the region.
        const int64_t sx = left - o.left, sy = top - o.top;
        l.left = clamp_normalized(left);
        l.right = clamp_normalized(left + width);
        l.top = clamp_normalized(top);
        l.bottom = clamp_normalized(top + height);
        l.centreX = clamp_normalized(o.centreX + sx);
        l.centreY = clamp_normalized(o.centreY + sy);
        if (l.left > l.right) std::swap(l.left, l.right);
        if (l.top > l.bottom) std::swap(l.top, l.bottom);
        // Takes the longer distance on each axis, so an off-centre region is still covered: left
        // 100, centre 300 and right 400 give 200.
        set_half_extents(l, std::max(int64_t{l.centreX} - l.left, int64_t{l.right} - l.centreX),
                         std::max(int64_t{l.centreY} - l.top, int64_t{l.bottom} - l.centreY));
    } else {
        const int64_t L = int64_t{o.centreX} - o.left, R = int64_t{o.right} - o.centreX;
        const int64_t T = int64_t{o.centreY} - o.top, B = int64_t{o.bottom} - o.centreY;
        // Starting extents for the axis that is not being dragged. The absolute values cope with a
        // centre lying outside its region.
        const int64_t hw = std::max(std::llabs(L), std::llabs(R)), hh = std::max(std::llabs(T), std::llabs(B));
        int64_t x = hw, y = hh;
        switch (lockDragPart_) {
            // Moving the left side to the left gives a negative dx and must widen the region: L of
            // 200 with dx -50 gives 250. The right side adds dx instead, and the top and bottom
            // follow the same pattern.
            case 2: x = L - dx; break;
            case 3: x = R + dx; break;
            case 4: y = T - dy; break;
            case 5: y = B + dy; break;
            case 6:
                x = L - dx;
                y = T - dy;
                break;
            case 7:
                x = R + dx;
                y = T - dy;
                break;
            case 8:
                x = L - dx;
                y = B + dy;
                break;
            case 9:
                x = R + dx;
                y = B + dy;
                break;
            default: break;
        }
        set_half_extents(l, x, y);
        clamp_region(l);
    }
    // Copies just the geometry. The keys, mode and sensitivities stay as the working copy has
    // them, so the older lockOrigin_ does not overwrite them.
    PcViewLock& target = copy.locks.front();
    target.centreX = l.centreX;
    target.centreY = l.centreY;
    target.left = l.left;
    target.top = l.top;
    target.right = l.right;
    target.bottom = l.bottom;
    commit(copy, kResetNone, kRegionChanged, false);
    return true;
}

void PcMappingEditor::apply_lock_options(const PcLockOptions& rec) {
    PcMappingProfile copy = working_copy();
    if (copy.locks.empty()) return;
    PcViewLock& l = copy.locks.front();
    l.slotMode = static_cast<PcLockSlotMode>(rec.slotMode);
    // These three pass through the editing limits, so the stored values can differ from those in
    // the record.
    l.sensitivityX = pc_limits::kSensitivity.clamp(rec.sensitivityX);
    l.sensitivityY = pc_limits::kSensitivity.clamp(rec.sensitivityY);
    l.repressDelayMs = pc_limits::kRepressDelayEdit.clamp(rec.repressDelayMs);
    commit(copy, kResetLock, kOptionsApplied);
}
