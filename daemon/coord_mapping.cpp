/*
 * Turns a normalized touch point into raw touch-panel units. The point is clamped, scaled to UI
 * pixels, rescaled to the physical size, turned by the effective rotation, then stretched over
 * each raw axis range. Nothing is kept between calls, so the result depends on the arguments
 * alone.
 */
#include "daemon/coord_mapping.h"

#include <algorithm>
#include <cmath>

namespace {

std::int32_t clamp_norm(std::int32_t v) { return std::clamp(v, 0, kNormMax); }

// Span of an axis computed in 64 bits so extreme ranges cannot overflow; at least 1.
float axis_span(std::int32_t minimum, std::int32_t maximum) {
    const std::int64_t span = static_cast<std::int64_t>(maximum) - minimum;
    return static_cast<float>(span > 1 ? span : 1);
}

// Rounds half away from zero and clamps before converting, so the conversion never leaves the
// int32 range (which would be undefined, and differs between x86-64 and AArch64 in practice).
std::int32_t to_raw(float value, std::int32_t minimum, std::int32_t maximum) {
    double rounded = std::round(static_cast<double>(value));
    // Negated so that NaN, which fails every comparison, ends at maximum instead of reaching the
    // cast.
    if (!(rounded <= maximum)) rounded = maximum;
    if (rounded < minimum) rounded = minimum;
    return static_cast<std::int32_t>(rounded);
}

}  // namespace

// A non-negative rotation overrides the detected one; if both are negative, 0 is used. The mask
// wraps larger values, so 5 acts as 1.
int effective_rotation(std::int32_t rotation, const DisplayConfig& display) {
    std::int32_t r = rotation >= 0 ? rotation : display.detectedRotation;
    if (r < 0) r = 0;
    return r & 3;
}

void norm_to_raw_pair(std::int32_t nx, std::int32_t ny, const DisplayConfig& display, std::int32_t rotation,
                      const AxisRange& range, std::int32_t& rawX, std::int32_t& rawY) {
    nx = clamp_norm(nx);
    ny = clamp_norm(ny);
    const int r = effective_rotation(rotation, display);

    const float W = static_cast<float>(std::max(display.uiWidth, 1));
    const float H = static_cast<float>(std::max(display.uiHeight, 1));
    // Pixels run from 0 to W - 1, so a width of 1 puts every nx at pixel 0.
    const float maxPx = std::max(W - 1.0f, 0.0f);
    const float maxPy = std::max(H - 1.0f, 0.0f);
    float px = (static_cast<float>(nx) / 1000000.0f) * maxPx;
    float py = (static_cast<float>(ny) / 1000000.0f) * maxPy;
    px = std::clamp(px, 0.0f, maxPx);
    py = std::clamp(py, 0.0f, maxPy);

    // Each physical dimension falls back to its UI counterpart on its own.
    const std::int32_t physW = display.physWidth > 0 ? display.physWidth : display.uiWidth;
    const std::int32_t physH = display.physHeight > 0 ? display.physHeight : display.uiHeight;
    const float PW = static_cast<float>(std::max(physW, 1));
    const float PH = static_cast<float>(std::max(physH, 1));
    // With a UI width of 1080 and a physical width of 1440, pixel 540 becomes 720.
    const float sx = px * PW / W;
    const float sy = py * PH / H;

    float numX = sx, denX = PW, numY = sy, denY = PH;
    // Odd rotations swap the axes, and each denominator must move with its numerator. In case 1
    // the UI origin gives numX = PH and numY = 0, hence raw xmax and ymin.
    switch (r) {
        case 1:
            numX = PH - sy;
            denX = PH;
            numY = sx;
            denY = PW;
            break;
        case 2:
            numX = PW - sx;
            denX = PW;
            numY = PH - sy;
            denY = PH;
            break;
        case 3:
            numX = sy;
            denX = PH;
            numY = PW - sx;
            denY = PW;
            break;
        default: break;
    }

    const float spanX = axis_span(range.xmin, range.xmax);
    const float spanY = axis_span(range.ymin, range.ymax);
    const float fx = spanX * numX / std::max(denX, 1.0f) + static_cast<float>(range.xmin);
    const float fy = spanY * numY / std::max(denY, 1.0f) + static_cast<float>(range.ymin);
    rawX = to_raw(fx, range.xmin, range.xmax);
    rawY = to_raw(fy, range.ymin, range.ymax);
}
