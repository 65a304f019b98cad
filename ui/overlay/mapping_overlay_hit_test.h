#pragma once
// Which part of the mapping overlay lies under a client point, found with exactly the geometry the
// overlay is drawn with. Edit mode only; the view-lock region itself is found elsewhere.

#include <cstddef>
#include <cstdint>

#include "mapping/profile/mapping_profile.h"
#include "ui/overlay/mapping_overlay.h"

// Part codes of MappingOverlayHit::part.
namespace overlay_part {
inline constexpr int32_t kNone = 0;
inline constexpr int32_t kBinding = 1, kBindingSettings = 2, kBindingRebind = 3, kBindingDelete = 4;
inline constexpr int32_t kLockMode = 5, kLockSettings = 6, kLockRebind = 7;
inline constexpr int32_t kCompass = 8, kCompassSettings = 9, kCompassDelete = 10, kCompassKey = 11;
inline constexpr int32_t kCompassSectorHandle = 14, kCompassDiagonal = 15;
inline constexpr int32_t kMenuCircle = 16, kMenuTapPoint = 17, kMenuSecondPoint = 18, kMenuThirdPoint = 19;
inline constexpr int32_t kMenuRebind = 20, kMenuDelete = 21, kMenuSettings = 22;
inline constexpr int32_t kMacroTile = 23, kMacroBind = 24, kMacroDelete = 25, kMacroMode = 26, kMacroAddStep = 27;
inline constexpr int32_t kStepMarker = 28, kStepEdit = 29, kStepTail = 30, kStepRange = 31;
// 32..43: step panel rects 1..12 (close, delete step, kind, duration -/+, wait -/+, repeat -/+,
// radius -/+, add step after).
inline constexpr int32_t kStepPanelFirst = 32, kStepPanelLast = 43;
}  // namespace overlay_part

struct MappingOverlayHit {
    int32_t part = overlay_part::kNone;
    size_t bindingIndex = 0;     // parts 1..4
    int32_t lockMode = 0;        // part 5: 1..3
    int32_t compassKey = -1;     // part 11: 0 up, 1 left, 2 down, 3 right, 4 modifier
    int32_t diagonalIndex = -1;  // part 15
    int32_t sectorKind = -1;     // part 14: 0 cardinal, 1 diagonal
    int32_t sectorIndex = -1;    // part 14
    size_t menuIndex = 0;        // parts 16..22
    size_t macroIndex = 0;       // parts 23..43
    int32_t stepId = 0;          // parts 28..43

    bool operator==(const MappingOverlayHit&) const = default;
};

// Priority where elements overlap: the step panel's buttons, macros, menus, the compass, the lock's
// toggles and buttons, key bindings; within a list the highest index. The panel's background lets
// the point through to what lies below.
MappingOverlayHit hit_test_mapping_overlay(int32_t width, int32_t height, const PcMappingProfile& profile,
                                           const MappingOverlayOptions& options, int32_t x, int32_t y);
