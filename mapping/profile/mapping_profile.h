#pragma once
// The mapping profile: how PC keys and the mouse become touches on the phone.
// Positions, sizes and radii are integers in millionths of the mirrored view (0..1000000 per
// axis, x to the right, y downwards). Key codes are Windows virtual-key codes held as plain ints.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "app/shared/touch_slot_range.h"
#include "mapping/profile/element_limits.h"

inline constexpr int kPcNormalizedMax = 1000000;

// Key codes and touch slots come from files as read; users check them before indexing a table,
// so an element with a code or slot outside these ranges stays inert instead of crashing.
inline constexpr int kPcMaxKeyCode = 255;
inline bool is_valid_pc_key_code(int code) { return code >= 1 && code <= kPcMaxKeyCode; }

// Label of a binding without keys.
inline constexpr char16_t kPcUnboundLabel[] = u"未绑定";

enum class PcTriggerKind : int32_t { Keyboard = 1, Mouse = 2 };

enum class PcMouseCode : int32_t {
    None = 0,
    Left = 1,
    Right = 2,
    Middle = 3,
    X1 = 4,
    X2 = 5,
    WheelUp = 6,
    WheelDown = 7
};

enum class PcBindingAction : int32_t { None = 0, Tap = 1, Hold = 2, DeviceKey = 3 };

// 1 and 2 make the view lock press its finger again safely.
enum class PcKeySpecialAction : int32_t { None = 0, GetIn = 1, GetOut = 2 };  // "无" "上车" "下车"

enum class PcLockSlotMode : int32_t { Single = 1, DualTogether = 2, DualSequence = 3 };

// 5 and 6 behave as items; 1 is accepted.
enum class PcMenuCategory : int32_t { Category1 = 1, Wheel = 2, Items = 3, Backpack = 4, Items5 = 5, Items6 = 6 };

enum class PcMacroStepKind : int32_t { Tap = 0, Swipe = 1, Wait = 2, Key = 3, Wheel = 4 };

// Ordered list of distinct positive key codes.
using PcKeyList = std::vector<int32_t>;

struct PcPoint {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const PcPoint&) const = default;
};

struct PcKeyBinding {
    std::string name;  // one token; the editor names new ones "key_" + n
    PcTriggerKind triggerKind = PcTriggerKind::Keyboard;
    int32_t primaryCode = 0;  // kind 1: the key when keys is empty; kind 2: the PcMouseCode
    PcKeyList keys;           // kind 1: all must be down; kind 2: modifiers held with the mouse code
    std::u16string label;
    PcBindingAction action = PcBindingAction::None;  // taken as read; only 0..3 act
    int32_t slot = 0;                                // slot given at creation; the key mapper picks its own
    int32_t x = 0, y = 0;                            // 0..1000000
    int32_t deviceKey = 0;                           // key sent to the phone by action 3 (only >= 1 is sent)
    bool consumeInput = false;
    int32_t size = pc_limits::kBindingSizeDefault;                // 20000..60000
    int32_t holdEffect = pc_limits::kHoldEffectDefault;           // 1..2
    PcKeySpecialAction specialAction = PcKeySpecialAction::None;  // 0..2
    int32_t rangeA = pc_limits::kRangeADefault;                   // 0..size
    int32_t rangeB = pc_limits::kRangeBDefault;                   // 0..size
    int32_t moveTiming = pc_limits::kMoveTimingDefault;           // 8..200

    bool operator==(const PcKeyBinding&) const = default;
};

struct PcViewLock {
    std::string name;
    PcKeyList keys;  // the combination that toggles the lock
    std::u16string label;
    int32_t centreX = 500000, centreY = 500000;
    int32_t left = 0, top = 0, right = kPcNormalizedMax, bottom = kPcNormalizedMax;  // left <= right, top <= bottom
    double sensitivityX = 0.5, sensitivityY = 0.5;                                   // 0.1..1.2
    int32_t repressDelayMs = 5;                                                      // taken as read (used as 2..40)
    int32_t primarySlot = 2;                                                         // taken as read
    int32_t auxSlot = 9;                                                             // taken as read
    PcLockSlotMode slotMode = PcLockSlotMode::DualSequence;                          // 1..3

    bool operator==(const PcViewLock&) const = default;
};

// One direction group of a compass: its keys and the label drawn for it.
struct PcCompassGroup {
    PcKeyList keys;
    std::u16string label;
    bool operator==(const PcCompassGroup&) const = default;
};

struct PcCompass {
    enum Group { Up = 0, Left = 1, Down = 2, Right = 3, Modifier = 4, GroupCount = 5 };
    enum Diagonal { UpLeft = 0, UpRight = 1, DownLeft = 2, DownRight = 3, DiagonalCount = 4 };

    std::string name;
    int32_t centreX = 240000, centreY = 760000;
    int32_t innerRadius = 100000;      // pc_limits::kInnerRadiusFile
    int32_t outerRadius = 230000;      // 90000..250000 and >= innerRadius + 10000
    int32_t speedX = 15, speedY = 15;  // 1..30
    int32_t extraA = 240;              // 60..960, file only
    int32_t extraB = 55;               // 10..150, file only
    int32_t forwardSector = 60;        // 25..140 "正向扇区"
    int32_t diagonalSector = 50;       // pc_limits::kDiagonalSectorFile "斜向扇区"
    std::array<int32_t, DiagonalCount> diagonalSectors{50, 50, 50, 50};  // each as diagonalSector
    int32_t minSector = 33;                                              // 5..95 "最小扇区"
    int32_t maxSector = 66;                                              // 6..100 and >= minSector + 1 "最大扇区"
    int32_t sectorSpeed = 2;                                             // pc_limits::kSectorSpeedFile "扇区速度"
    bool mouseSteady = false;                                            // "鼠标稳定"
    int32_t mouseMax = 33;                                               // 5..80 "鼠标最大"
    int32_t mouseSpeed = 25;                                             // 5..50 "鼠标速度"
    int32_t duration = 4000;                                             // 1000..8000 ms "持续秒"
    int32_t slot = 1;                                                    // 1..15
    int32_t mode = 2;                                                    // 1 fixed "固定", 2 shake "晃动"
    bool reverse = false;                                                // swaps which radius the modifier selects
    std::array<PcCompassGroup, GroupCount> groups{};                     // up, left, down, right, modifier
    // A negative coordinate means unset.
    std::array<PcPoint, DiagonalCount> diagonalPoints{PcPoint{-1, -1}, PcPoint{-1, -1}, PcPoint{-1, -1},
                                                      PcPoint{-1, -1}};

    PcCompass() = default;
    bool operator==(const PcCompass&) const = default;
};

struct PcMenu {
    std::string name;  // unique within a profile after reading
    bool enabled = true;
    PcMenuCategory category = PcMenuCategory::Wheel;  // 1..6
    int32_t mode = 1;                                 // 1..5
    int32_t cursorMode = 1;                           // 1..2; 2 treats the menu like an item menu
    int32_t passThroughA = 4, passThroughB = 4;       // 1..4
    PcKeyList keys;
    std::u16string label;
    int32_t centreX = 500000, centreY = 500000;
    int32_t size = pc_limits::kMenuSizeDefault;            // 20000..60000
    int32_t slot = 10;                                     // 1..15
    int32_t spokeCount = 6;                                // 2..12
    bool menuFlag = true;                                  // file only
    int32_t left = -1, top = -1, right = -1, bottom = -1;  // see normalise_menu_region
    PcPoint tapPoint{500000, 500000};
    PcPoint secondPoint{500000, 500000};
    PcPoint thirdPoint{500000, 500000};
    int32_t holdDurationMs = 1600;                  // 200..8000
    double mouseFactorX = 0.5, mouseFactorY = 0.5;  // 0.1..1.2
    bool wheelScroll = false;                       // "滚轮：开"
    bool wheelReverse = false;                      // "方向：反向"
    int32_t wheelSpeed = 5;                         // 1..10
    int32_t wheelMaxDistance = 200;                 // 40..800 pixels
    int32_t wheelStep = 20;                         // 5..120 pixels

    bool operator==(const PcMenu&) const = default;
};

struct PcMacroStep {
    int32_t id = 0;
    int32_t order = 0;                            // renumbered 1..n after reading
    PcMacroStepKind kind = PcMacroStepKind::Tap;  // 0..4
    int32_t slot = 1;                             // 1..15
    int32_t x1 = 0, y1 = 0;
    int32_t x2 = 0, y2 = 0;
    int32_t duration = 1;      // 1..5000 ms
    int32_t wait = 0;          // 0..5000 ms
    int32_t repeat = 1;        // 1..32
    int32_t randomRadius = 0;  // 0..200000
    int32_t nextId = 0;        // 0 none; taken as read
    int32_t keyCode = 0;       // taken as read
    int32_t wheelAmount = 0;   // taken as read

    bool operator==(const PcMacroStep&) const = default;
};

struct PcMacro {
    std::string name;  // steps find their macro by this name
    bool enabled = true;
    PcKeyList keys;
    PcMouseCode mouseCode = PcMouseCode::None;  // taken as read
    std::u16string label;
    int32_t triggerMode = 0;  // 1 hold, 0 press
    int32_t firstStepId = 0;
    int32_t slot = 1;  // 1..15
    int32_t x = 500000, y = 500000;
    int32_t size = 30000;            // pc_limits::kMacroSizeFile
    std::vector<PcMacroStep> steps;  // sorted by order
    bool macroFlag = false;

    bool operator==(const PcMacro&) const = default;
};

struct PcMappingProfile {
    std::string name = "default";
    std::vector<PcKeyBinding> bindings;
    std::vector<PcViewLock> locks;     // the first one acts
    std::vector<PcCompass> compasses;  // the first one acts
    std::vector<PcMenu> menus;

    // True when all four lists are empty; the name does not count.
    bool is_empty() const;
    // Empties the four lists and keeps the name.
    void clear_elements();

    bool operator==(const PcMappingProfile&) const = default;
};

// 0 for v <= 0, 1000000 for v >= 1000000, else v.
int32_t clamp_normalized(int64_t v);
// 250000 above 250000, 8000 at or below 8000, else v.
int32_t clamp_compass_radius(int64_t v);
// lo..hi, saturating.
int32_t pc_clamp(int64_t v, int32_t lo, int32_t hi);
double pc_clamp_double(double v, double lo, double hi);

// Makes the menu's region usable: keeps a valid stored one (clamped), else derives it from the
// category (a square around a wheel menu's centre, the whole view for the others); a wheel menu's
// region is widened to contain its centre.
void normalise_menu_region(PcMenu& menu);

// Sorts the steps by order (stable), renumbers order 1..n and, when firstStepId is below 1 and
// there is a step, sets it to the first step's id.
void renumber_macro_steps(PcMacro& macro);

// A view lock presses its two slots itself, and the daemon drives only the PC slots 0..15: a lock
// with a slot outside them (a hand-edited file) is never engaged.
bool view_lock_slots_valid(const PcViewLock& lock);
// The first view lock of the profile when it is one that will not be engaged, else null.
const PcViewLock* refused_view_lock(const PcMappingProfile& profile);
