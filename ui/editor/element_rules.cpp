/*
 * Keeps edited profile elements within their geometric limits and turns key captures into keys,
 * triggers and new macro steps. The functions hold no state: most change the element passed in,
 * the others return a value computed from their arguments. The larger rules build on smaller ones:
 * clamp_region ends in set_half_extents, clamp_centre_and_speeds starts with clamp_radii, and
 * limit_diagonal falls back to place_diagonals. The radii and centre should be settled before the
 * diagonal points, which are measured from them.
 */
#include "ui/editor/element_rules.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "app/shared/win_messages.h"
#include "ui/overlay/mapping_overlay_layout.h"

namespace {

constexpr int32_t kMax = kPcNormalizedMax;
constexpr int32_t kLockMinHalfExtent = 22500;
constexpr double kHalfSqrt2 = 0.70710678;
constexpr int32_t kDiagonalMinDistance = 8000;
constexpr int32_t kStepOffset = 84000;
constexpr int32_t kStepSlot = 12;
constexpr int32_t kStepDurationMs = 5;
constexpr int32_t kStepWaitMs = 5;

constexpr char16_t kRefusedLeftButton[] = u"视角锁定不能使用鼠标左键";
constexpr char16_t kRefusedWheel[] = u"视角锁定不能使用鼠标滚轮";
constexpr char16_t kRefusedEmpty[] = u"没有捕获到按键";

// The room has the last word over the minimum. With room 500000, 10000 grows to 22500 and 600000
// shrinks to 500000; with room 10000 the result is 10000.
int32_t half_extent(int64_t h, int64_t room) {
    int64_t v = h < 0 ? -h : h;
    v = std::max<int64_t>(v, std::min<int64_t>(kLockMinHalfExtent, room));
    return static_cast<int32_t>(std::min<int64_t>(v, room));
}

}  // namespace

// The lower bound is applied last, so it wins if the size is so large that the two bounds cross.
// The limited size is used only for the sums; binding.size itself is not changed.
void clamp_position(PcKeyBinding& binding) {
    const int32_t s = clamp_element_size(binding.size);
    binding.x = std::max(std::min(clamp_normalized(binding.x), kMax - s), s);
    binding.y = std::max(std::min(clamp_normalized(binding.y), kMax - s), s);
}

void reset_region(PcMenu& menu) {
    if (menu.category == PcMenuCategory::Wheel) {
        // The 64-bit size makes the sums below 64-bit, so they cannot overflow before they are
        // clamped. Near an edge the square is cut off there and is no longer symmetric.
        const int64_t s = clamp_element_size(menu.size);
        menu.left = clamp_normalized(menu.centreX - s);
        menu.top = clamp_normalized(menu.centreY - s);
        menu.right = clamp_normalized(menu.centreX + s);
        menu.bottom = clamp_normalized(menu.centreY + s);
    } else {
        menu.left = 0;
        menu.top = 0;
        menu.right = kMax;
        menu.bottom = kMax;
    }
}

void set_half_extents(PcViewLock& lock, int64_t hx, int64_t hy) {
    lock.centreX = clamp_normalized(lock.centreX);
    lock.centreY = clamp_normalized(lock.centreY);
    // The room is the distance to the nearer edge, so neither side is cut and the region stays
    // symmetric. A centre on an edge has no room, and the region collapses to zero extent on that
    // axis.
    const int32_t roomX = std::max(0, std::min(lock.centreX, kMax - lock.centreX));
    const int32_t roomY = std::max(0, std::min(lock.centreY, kMax - lock.centreY));
    const int64_t x = half_extent(hx, roomX);
    const int64_t y = half_extent(hy, roomY);
    lock.left = clamp_normalized(lock.centreX - x);
    lock.right = clamp_normalized(lock.centreX + x);
    lock.top = clamp_normalized(lock.centreY - y);
    lock.bottom = clamp_normalized(lock.centreY + y);
}

void clamp_region(PcViewLock& lock) {
    lock.centreX = clamp_normalized(lock.centreX);
    lock.centreY = clamp_normalized(lock.centreY);
    lock.left = clamp_normalized(lock.left);
    lock.right = clamp_normalized(lock.right);
    lock.top = clamp_normalized(lock.top);
    lock.bottom = clamp_normalized(lock.bottom);
    if (lock.left > lock.right) std::swap(lock.left, lock.right);
    if (lock.top > lock.bottom) std::swap(lock.top, lock.bottom);
    // With the edges in order, the larger distance is never negative, even when the centre lies
    // outside them. Centre 500000 with edges 400000 and 550000 gives distances 100000 and 50000,
    // so the region becomes 400000 to 600000.
    set_half_extents(lock, std::max(lock.centreX - lock.left, lock.right - lock.centreX),
                     std::max(lock.centreY - lock.top, lock.bottom - lock.centreY));
}

void clamp_radii(PcCompass& compass) {
    compass.innerRadius = pc_limits::kInnerRadiusEdit.clamp(compass.innerRadius);
    compass.outerRadius = pc_limits::kOuterRadius.clamp(compass.outerRadius);
    // This comes last because it relies on the limited inner radius: inner 150000 and outer 90000
    // end as outer 180000, still below the upper limit.
    compass.outerRadius = std::max(compass.outerRadius, compass.innerRadius + pc_limits::kRadiusGapEdit);
}

// The diagonal points are not moved here; a caller that changes the centre or radii has to place
// or limit them itself.
void clamp_centre_and_speeds(PcCompass& compass) {
    clamp_radii(compass);
    compass.centreX = clamp_normalized(compass.centreX);
    compass.centreY = clamp_normalized(compass.centreY);
    compass.speedX = pc_limits::kCompassSpeedEdit.clamp(compass.speedX);
    compass.speedY = pc_limits::kCompassSpeedEdit.clamp(compass.speedY);
}

void place_diagonals(PcCompass& compass) {
    const int64_t mean = (int64_t{compass.outerRadius} + compass.innerRadius) / 2;
    // Each axis gets the mean radius times half the square root of two, which puts the point at
    // the mean distance. Radii 100000 and 200000 give mean 150000 and an offset of 106066 per
    // axis.
    const int64_t a = static_cast<int64_t>(static_cast<double>(mean) * kHalfSqrt2);
    const int64_t cx = compass.centreX, cy = compass.centreY;
    auto& d = compass.diagonalPoints;
    d[PcCompass::UpLeft] = {clamp_normalized(cx - a), clamp_normalized(cy - a)};
    d[PcCompass::UpRight] = {clamp_normalized(cx + a), clamp_normalized(cy - a)};
    d[PcCompass::DownLeft] = {clamp_normalized(cx - a), clamp_normalized(cy + a)};
    d[PcCompass::DownRight] = {clamp_normalized(cx + a), clamp_normalized(cy + a)};
}

void limit_diagonal(PcCompass& compass, int index) {
    if (index < 0 || index >= PcCompass::DiagonalCount) return;
    PcPoint& p = compass.diagonalPoints[static_cast<std::size_t>(index)];
    p.x = clamp_normalized(p.x);
    p.y = clamp_normalized(p.y);
    // A point on the centre has no direction to scale along, so all four points are placed afresh.
    if (p.x == compass.centreX && p.y == compass.centreY) {
        place_diagonals(compass);
        return;
    }
    const double ox = static_cast<double>(p.x) - compass.centreX;
    const double oy = static_cast<double>(p.y) - compass.centreY;
    const double h = std::sqrt(ox * ox + oy * oy);
    const double lo = std::max(kDiagonalMinDistance, compass.innerRadius / 3);
    // Keeps the upper bound above the lower one even if the outer radius is smaller than the
    // minimum distance.
    const double hi = std::max(static_cast<double>(compass.outerRadius), lo + 1);
    // Scaling both offsets by one factor keeps the point's direction. With inner radius 90000 the
    // minimum is 30000, so a point 10000 to the right of the centre gets factor 3 and moves to
    // 30000. The final clamp to the view can still shorten that near an edge.
    const double k = std::min(hi, std::max(lo, h)) / std::max(h, 1.0);
    p.x = clamp_normalized(std::llround(compass.centreX + ox * k));
    p.y = clamp_normalized(std::llround(compass.centreY + oy * k));
}

int32_t pixels_to_normalized(int64_t pixels, int64_t extent) {
    if (extent <= 1) return 0;
    const int64_t p = std::max<int64_t>(0, std::min<int64_t>(pixels, extent / 2));
    // Dividing by extent - 1 lets the first and last pixel span the full range, and adding half
    // the divisor rounds to nearest. 50 pixels of 1001 give 50000.
    return static_cast<int32_t>((p * kMax + (extent - 1) / 2) / (extent - 1));
}

bool validate_captured_keys(const PcKeyCapture& capture, PcKeyList& keys, std::u16string& message) {
    // The output is overwritten even when the capture is refused, so callers must check the result
    // before using keys.
    keys = capture.keys;
    message.clear();
    // A mouse button already among the captured keys is not added twice.
    auto add = [&keys](int32_t key) {
        if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
    };
    switch (static_cast<PcMouseCode>(capture.mouseCode)) {
        case PcMouseCode::Left: message = kRefusedLeftButton; return false;
        case PcMouseCode::Right: add(static_cast<int32_t>(vk::kRButton)); break;
        case PcMouseCode::Middle: add(static_cast<int32_t>(vk::kMButton)); break;
        case PcMouseCode::X1: add(static_cast<int32_t>(vk::kXButton1)); break;
        case PcMouseCode::X2: add(static_cast<int32_t>(vk::kXButton2)); break;
        case PcMouseCode::WheelUp:
        case PcMouseCode::WheelDown: message = kRefusedWheel; return false;
        default: break;
    }
    if (keys.empty()) {
        message = kRefusedEmpty;
        return false;
    }
    return true;
}

bool capture_has_trigger(const PcKeyCapture& capture) { return !capture.keys.empty() || capture.mouseCode > 0; }

void take_binding_trigger(PcKeyBinding& binding, const PcKeyCapture& capture) {
    // The mouse wins when a capture has both; the captured keys are still stored below. With
    // neither, the binding becomes a keyboard trigger with code 0.
    if (capture.mouseCode > 0) {
        binding.triggerKind = PcTriggerKind::Mouse;
        binding.primaryCode = capture.mouseCode;
    } else {
        binding.triggerKind = PcTriggerKind::Keyboard;
        binding.primaryCode = capture.keys.empty() ? 0 : capture.keys.front();
    }
    binding.keys = capture.keys;
    binding.label = capture.label;
}

int32_t new_macro_step_id(const PcMacro& macro) {
    int32_t largest = 0;
    for (const PcMacroStep& s : macro.steps) largest = std::max(largest, s.id);
    if (largest < INT32_MAX) return largest + 1;
    // Ids come from files as read: past the top, the smallest id no step uses.
    std::vector<int32_t> used;
    for (const PcMacroStep& s : macro.steps) {
        if (s.id >= 1) used.push_back(s.id);
    }
    std::sort(used.begin(), used.end());
    int32_t id = 1;
    for (int32_t u : used) {
        // The ids are sorted, so the first one above the candidate proves a gap: 1, 2, 4 and
        // 2147483647 give 3. Duplicates fall below the candidate and are passed over.
        if (u > id) break;
        if (u == id) ++id;
    }
    return id;
}

// Only builds the step; the macro is unchanged. The caller must add it before asking for another,
// or both get the same id and order.
PcMacroStep init_new_macro_step(const PcMacro& macro, int64_t x, int64_t y) {
    PcMacroStep step;
    step.id = new_macro_step_id(macro);
    step.order = static_cast<int32_t>(macro.steps.size()) + 1;
    step.kind = PcMacroStepKind::Tap;
    step.slot = kStepSlot;
    step.x1 = clamp_normalized(x);
    step.y1 = clamp_normalized(y);
    // Near the right edge the clamp brings the second point closer than the usual offset.
    step.x2 = clamp_normalized(x + kStepOffset);
    step.y2 = step.y1;
    step.duration = kStepDurationMs;
    step.wait = kStepWaitMs;
    step.repeat = 1;
    step.randomRadius = 0;
    step.nextId = 0;
    step.keyCode = 0;
    step.wheelAmount = 0;
    return step;
}

std::u16string menu_category_name(int32_t category) {
    switch (category) {
        case 1: return u"普通按键";
        case 2: return u"轮盘菜单";
        case 4: return u"背包操作";
        case 3:
        case 5:
        case 6: return u"道具操作";
        default: return u"菜单";
    }
}
