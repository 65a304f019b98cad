#pragma once
// The display and touchscreen facts that the mapping and the log lines read.
#include <cstdint>
#include <string>

struct DisplayConfig {
    std::int32_t uiWidth = 0;
    std::int32_t uiHeight = 0;
    std::int32_t physWidth = 0;
    std::int32_t physHeight = 0;
    std::int32_t detectedRotation = -1;
    std::string rotationSource = "none";
};

// Raw axis range of the chosen touchscreen.
struct AxisRange {
    std::int32_t xmin = 0;
    std::int32_t ymin = 0;
    std::int32_t xmax = 0;
    std::int32_t ymax = 0;
};

// Range used when no touchscreen was found.
inline constexpr AxisRange kFallbackAxisRange{0, 0, 19040, 30400};
