/*
 * Converts between pixels and normalised coordinates, clamping input to its range and rounding to
 * the nearest step.
 */
#include "app/shared/view_coordinates.h"

#include <algorithm>

// Everything in 64 bits: a 4K extent times a million already exceeds 32 bits.

int clamp_normalized_value(std::int64_t value) {
    return static_cast<int>(std::clamp<std::int64_t>(value, 0, kNormalizedMax));
}

int pixel_to_normalized(std::int64_t pixel, std::int64_t extent) {
    if (extent <= 1) return 0;
    const std::int64_t last = extent - 1;
    const std::int64_t p = std::clamp<std::int64_t>(pixel, 0, last);
    // Adding last / 2 rounds to nearest: pixel 2 of extent 4 gives 2000001 / 3, or 666667.
    return clamp_normalized_value((p * kNormalizedMax + last / 2) / last);
}

int normalized_to_pixel(std::int64_t value, std::int64_t extent) {
    const std::int64_t v = clamp_normalized_value(value);
    const std::int64_t size = std::max<std::int64_t>(extent, 1);
    // The value 500000 on an extent of 1920 gives 960000000 / 1000000, pixel 960.
    const std::int64_t p = ((size - 1) * v + kNormalizedMax / 2) / kNormalizedMax;
    if (size < 2) return 0;
    return static_cast<int>(std::clamp<std::int64_t>(p, 0, size - 1));
}

NormalizedPoint client_pixel_to_normalized(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height) {
    return {pixel_to_normalized(x, width), pixel_to_normalized(y, height)};
}
