#pragma once
// The limits of the profile's and the macros' values, in one table for the mapping editor, its
// option dialogs, the controllers and the slot files. Where the editor and the dialogs keep a
// value narrower than a file may hold it, the table has both: "Edit" is what the user can set,
// "File" what the reader and the writer keep. Every edit range lies inside its file range (checked
// below), so a value the user set comes back unchanged from a saved slot.
#include <cstdint>

// low..high, both included.
struct PcLimit {
    int32_t low;
    int32_t high;

    constexpr int32_t clamp(int64_t v) const {
        if (v < low) return low;
        if (v > high) return high;
        return static_cast<int32_t>(v);
    }
    constexpr bool contains(int64_t v) const { return v >= low && v <= high; }
    constexpr bool contains(PcLimit inner) const { return inner.low >= low && inner.high <= high; }
};

struct PcRealLimit {
    double low;
    double high;

    // A NaN compares false both ways; it is taken as the lower limit.
    constexpr double clamp(double v) const {
        if (!(v >= low)) return low;
        if (v > high) return high;
        return v;
    }
    constexpr bool contains(PcRealLimit inner) const { return inner.low >= low && inner.high <= high; }
};

namespace pc_limits {

// Touch slots of bindings, menus, compasses, macros and macro steps.
inline constexpr PcLimit kSlot{1, 15};

// Key bindings and menus: their size (radius) in millionths, everywhere.
inline constexpr PcLimit kElementSize{20000, 60000};

// Key bindings.
inline constexpr int32_t kBindingSizeDefault = 30000;
inline constexpr int32_t kHoldEffectDefault = 1;  // 1 random movement, 2 none
inline constexpr PcLimit kHoldEffect{1, 2};
inline constexpr PcLimit kSpecialAction{0, 2};
inline constexpr int32_t kRangeADefault = 3200, kRangeBDefault = 1800;  // each 0..size
inline constexpr int32_t kMoveTimingDefault = 16;
inline constexpr PcLimit kMoveTiming{8, 200};

// View lock. The sensitivities share one range everywhere; the re-press delay is taken from a
// file as read, the editor keeps 0..300 and the options dialog 2..40.
inline constexpr PcRealLimit kSensitivity{0.1, 1.2};
inline constexpr PcLimit kRepressDelayEdit{0, 300};
inline constexpr PcLimit kRepressDelayDialog{2, 40};

// Menus.
inline constexpr int32_t kMenuSizeDefault = 50000;  // a new menu's radius and the file's default
inline constexpr PcRealLimit kMouseFactorEdit{0.4, 1.2};
inline constexpr PcRealLimit kMouseFactorFile = kSensitivity;
inline constexpr PcLimit kWheelSpeed{1, 10};
inline constexpr PcLimit kWheelMaxDistance{40, 800};  // pixels
inline constexpr PcLimit kWheelStep{5, 120};          // pixels
inline constexpr PcLimit kSpokeCountFile{2, 12};
inline constexpr PcLimit kMenuHoldDurationFile{200, 8000};  // ms

// Compass. Radii in millionths; the outer radius stays at least the gap above the inner one.
inline constexpr PcLimit kInnerRadiusEdit{80000, 150000};
inline constexpr PcLimit kInnerRadiusFile{30000, 150000};
inline constexpr PcLimit kOuterRadius{90000, 250000};
inline constexpr int32_t kRadiusGapEdit = 30000;
inline constexpr int32_t kRadiusGapFile = 10000;
inline constexpr PcLimit kCompassSpeedEdit{15, 30};
inline constexpr PcLimit kCompassSpeedFile{1, 30};
inline constexpr PcLimit kForwardSectorEdit{25, 110};
inline constexpr PcLimit kForwardSectorFile{25, 140};
inline constexpr PcLimit kDiagonalSectorEdit{15, 60};  // each of the four and their mean
inline constexpr PcLimit kDiagonalSectorFile{15, 90};
inline constexpr PcLimit kMinSector{5, 95};
inline constexpr PcLimit kMaxSector{6, 100};  // and at least the minimum + 1
inline constexpr PcLimit kSectorSpeedEdit{1, 10};
inline constexpr PcLimit kSectorSpeedFile{1, 20};
inline constexpr PcLimit kMouseMax{5, 80};
inline constexpr PcLimit kMouseSpeed{5, 50};
inline constexpr PcLimit kCompassDuration{1000, 8000};  // ms
inline constexpr PcLimit kCompassExtraAFile{60, 960};
inline constexpr PcLimit kCompassExtraBFile{10, 150};

// Macros: a new macro's size lies above the element sizes; the steps' values.
inline constexpr int32_t kNewMacroSize = 70000;
inline constexpr PcLimit kMacroSizeFile{20000, 70000};
inline constexpr PcLimit kStepDuration{1, 5000};  // ms
inline constexpr PcLimit kSwipeDurationEdit{20, 200};
inline constexpr PcLimit kStepWait{0, 5000};  // ms
inline constexpr PcLimit kStepRepeat{1, 32};
inline constexpr PcLimit kRandomRadiusEdit{0, 120000};
inline constexpr PcLimit kRandomRadiusFile{0, 200000};

static_assert(kInnerRadiusFile.contains(kInnerRadiusEdit));
static_assert(kRadiusGapEdit >= kRadiusGapFile);
static_assert(kCompassSpeedFile.contains(kCompassSpeedEdit));
static_assert(kForwardSectorFile.contains(kForwardSectorEdit));
static_assert(kDiagonalSectorFile.contains(kDiagonalSectorEdit));
static_assert(kSectorSpeedFile.contains(kSectorSpeedEdit));
static_assert(kMouseFactorFile.contains(kMouseFactorEdit));
static_assert(kMacroSizeFile.contains(kNewMacroSize));
static_assert(kMacroSizeFile.contains(kElementSize));
static_assert(kStepDuration.contains(kSwipeDurationEdit));
static_assert(kRandomRadiusFile.contains(kRandomRadiusEdit));

}  // namespace pc_limits
