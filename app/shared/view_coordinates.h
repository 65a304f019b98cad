#pragma once
// Normalised view coordinates: integers 0..1000000 on each axis (500000 is the centre).
#include <cstdint>

inline constexpr int kNormalizedMax = 1'000'000;

int clamp_normalized_value(std::int64_t value);

// Client pixel to normalised value on one axis of a client extent; 0 when the extent is at most 1.
int pixel_to_normalized(std::int64_t pixel, std::int64_t extent);

// Normalised value to a pixel of an extent: ((extent - 1) * v + 500000) / 1000000, clamped to the extent.
int normalized_to_pixel(std::int64_t value, std::int64_t extent);

struct NormalizedPoint {
    int x = 0;
    int y = 0;
};

// Both axes of a client rectangle of width x height.
NormalizedPoint client_pixel_to_normalized(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height);
