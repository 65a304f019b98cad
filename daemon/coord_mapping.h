#pragma once
// Turns a point in millionths of the screen as the user sees it into raw touchscreen units along
// the panel's natural axes, following the display rotation.
#include <cstdint>

#include "daemon/display_config.h"

inline constexpr std::int32_t kNormMax = 1000000;

// The rotation in force: the forced one when not negative, else the detected one; 0..3.
int effective_rotation(std::int32_t rotation, const DisplayConfig& display);

// Single-precision arithmetic in a fixed order (built without fused multiply-add so both
// architectures round alike). The result always lies inside the range.
void norm_to_raw_pair(std::int32_t nx, std::int32_t ny, const DisplayConfig& display, std::int32_t rotation,
                      const AxisRange& range, std::int32_t& rawX, std::int32_t& rawY);
