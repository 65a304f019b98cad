#pragma once
// The PC side's touch slots 0..15: the mapping profile stores them, the slot table owns them.

#include <array>

inline constexpr int kPcTouchSlotCount = 16;  // PC touch slots 0..15
inline bool is_valid_pc_touch_slot(int slot) { return slot >= 0 && slot < kPcTouchSlotCount; }

// Where a touch that has no slot of its own (a tap, the wheel swipe, a macro whose slot is held)
// looks for a free one, from the top down; 9 and 0 are left to the view lock and the mouse touch.
inline constexpr std::array<int, 14> kFreeSlotOrder{15, 14, 13, 12, 11, 10, 8, 7, 6, 5, 4, 3, 2, 1};
