#pragma once
// The PC side's touch slots 0..15: the mapping profile stores them, the slot table owns them.

inline constexpr int kPcTouchSlotCount = 16;  // PC touch slots 0..15
inline bool is_valid_pc_touch_slot(int slot) { return slot >= 0 && slot < kPcTouchSlotCount; }
