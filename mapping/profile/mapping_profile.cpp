/*
 * Brings the numbers of a mapping profile into range and settles what depends on several of them:
 * a menu's region, the order of a macro's steps, the slots of the first view lock. The clamps take
 * 64-bit input, so a sum or difference can go past either limit before it is cut. The menu and
 * macro functions change their argument in place; the view lock checks only report.
 */
#include "mapping/profile/mapping_profile.h"

#include <algorithm>

bool PcMappingProfile::is_empty() const {
    return bindings.empty() && locks.empty() && compasses.empty() && menus.empty();
}

void PcMappingProfile::clear_elements() {
    bindings.clear();
    locks.clear();
    compasses.clear();
    menus.clear();
}

int32_t clamp_normalized(int64_t v) {
    if (v <= 0) return 0;
    if (v >= kPcNormalizedMax) return kPcNormalizedMax;
    return static_cast<int32_t>(v);
}

int32_t clamp_compass_radius(int64_t v) {
    if (v > 250000) return 250000;
    if (v <= 8000) return 8000;
    return static_cast<int32_t>(v);
}

int32_t pc_clamp(int64_t v, int32_t lo, int32_t hi) {
    if (v < lo) return lo;
    if (v > hi) return hi;
    return static_cast<int32_t>(v);
}

double pc_clamp_double(double v, double lo, double hi) {
    // A NaN compares false both ways; it is treated as the lower limit.
    if (!(v >= lo)) return lo;
    if (v > hi) return hi;
    return v;
}

namespace {

void fix_empty_extent(PcMenu& m) {
    if (m.right <= m.left) m.right = clamp_normalized(int64_t{m.left} + 1);
    if (m.bottom <= m.top) m.bottom = clamp_normalized(int64_t{m.top} + 1);
}

}  // namespace

void normalise_menu_region(PcMenu& m) {
    // Tested before any clamping: a left of -1 with a right of 500000 would otherwise become
    // 0..500000 and pass as stored.
    const bool valid = m.left >= 0 && m.top >= 0 && m.right >= 0 && m.bottom >= 0 && m.left < m.right &&
                       m.top < m.bottom;
    const bool wheel = m.category == PcMenuCategory::Wheel;
    // Clamped copies; the menu's own centre stays as it was.
    const int32_t cx = clamp_normalized(m.centreX);
    const int32_t cy = clamp_normalized(m.centreY);
    if (valid) {
        m.left = clamp_normalized(m.left);
        m.top = clamp_normalized(m.top);
        m.right = clamp_normalized(m.right);
        m.bottom = clamp_normalized(m.bottom);
        fix_empty_extent(m);
    } else if (wheel) {
        // The square is cut at the view's edge, not shifted: centre 10000 with size 30000 gives
        // 0..40000.
        const int64_t r = pc_limits::kElementSize.clamp(m.size);
        m.left = clamp_normalized(cx - r);
        m.top = clamp_normalized(cy - r);
        m.right = clamp_normalized(cx + r);
        m.bottom = clamp_normalized(cy + r);
        fix_empty_extent(m);
    } else {
        m.left = 0;
        m.top = 0;
        m.right = kPcNormalizedMax;
        m.bottom = kPcNormalizedMax;
    }
    // A stored region may lie beside the centre: 600000..800000 with the centre at 500000 becomes
    // 500000..800000.
    if (wheel) {
        m.left = std::min(m.left, cx);
        m.top = std::min(m.top, cy);
        m.right = std::max(m.right, cx);
        m.bottom = std::max(m.bottom, cy);
    }
}

void renumber_macro_steps(PcMacro& macro) {
    // Steps with equal order keep their sequence: orders 5, 2, 5 become 2, 1, 3.
    std::stable_sort(macro.steps.begin(), macro.steps.end(),
                     [](const PcMacroStep& a, const PcMacroStep& b) { return a.order < b.order; });
    int32_t order = 1;
    for (auto& step : macro.steps) step.order = order++;
    if (macro.firstStepId < 1 && !macro.steps.empty()) macro.firstStepId = macro.steps.front().id;
}

bool view_lock_slots_valid(const PcViewLock& lock) {
    return is_valid_pc_touch_slot(lock.primarySlot) && is_valid_pc_touch_slot(lock.auxSlot);
}

// The result points into profile.locks, so it must not outlive a change to that list.
const PcViewLock* refused_view_lock(const PcMappingProfile& profile) {
    if (profile.locks.empty() || view_lock_slots_valid(profile.locks.front())) return nullptr;
    return &profile.locks.front();
}
