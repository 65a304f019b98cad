/*
 * Fills and frames rectangles in a pixel buffer owned by the caller. Both fills go through
 * for_each_pixel(), which clips the rectangle and hands each remaining pixel to a small paint
 * function; both frame functions cut the frame into four strips and call a fill for each. Nothing
 * is kept between calls, and a null buffer or a stride shorter than a row of pixels draws nothing.
 */
#include "render/pixel_primitives.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

struct Clipped {
    int x0, y0, x1, y1;
    bool empty() const { return x0 >= x1 || y0 >= y1; }
};

Clipped clip(int width, int height, int x0, int y0, int x1, int y1) {
    return Clipped{std::clamp(x0, 0, std::max(width, 0)), std::clamp(y0, 0, std::max(height, 0)),
                   std::clamp(x1, 0, std::max(width, 0)), std::clamp(y1, 0, std::max(height, 0))};
}

std::uint8_t* pixel_at(std::uint8_t* pixels, int stride, int x, int y) {
    // The offset is computed in pointer width: row 20000 at a stride of 120000 is 2.4 billion
    // bytes in, more than an int holds.
    return pixels + static_cast<std::ptrdiff_t>(y) * stride + static_cast<std::ptrdiff_t>(x) * 4;
}

template <typename Paint>
void for_each_pixel(std::uint8_t* pixels, int width, int height, int stride, int x0, int y0, int x1, int y1,
                    Paint paint) {
    if (pixels == nullptr || static_cast<std::int64_t>(stride) < static_cast<std::int64_t>(width) * 4) return;
    const Clipped c = clip(width, height, x0, y0, x1, y1);
    if (c.empty()) return;
    for (int y = c.y0; y < c.y1; ++y) {
        std::uint8_t* p = pixel_at(pixels, stride, c.x0, y);
        for (int x = c.x0; x < c.x1; ++x, p += 4) paint(p);
    }
}

// Strips overlap at the corners: each strip is drawn on its own, as the outline is four fills.
// Edges moved by the thickness in 64 bits, so extreme coordinates cannot wrap.
int shifted(int v, int by) {
    const std::int64_t r = static_cast<std::int64_t>(v) + by;
    return static_cast<int>(std::clamp<std::int64_t>(r, INT32_MIN, INT32_MAX));
}

// For 10,10..50,40 and t = 3 the strips are rows 10..13 and 37..40, then columns 10..13 and
// 47..50.
template <typename Fill>
void four_strips(int x0, int y0, int x1, int y1, int t, Fill fill) {
    fill(x0, y0, x1, shifted(y0, t));
    fill(x0, shifted(y1, -t), x1, y1);
    fill(x0, y0, shifted(x0, t), y1);
    fill(shifted(x1, -t), y0, x1, y1);
}

}  // namespace

void blend_fill_rect(std::uint8_t* pixels, int width, int height, int stride, int x0, int y0, int x1, int y1,
                     std::uint8_t blue, std::uint8_t green, std::uint8_t red, std::uint8_t alpha) {
    const int a = alpha;
    // The weights add up to 255, so the result fits a byte. Colour 200 at alpha 128 over 100 gives
    // (25600 + 12700) / 255 = 150.
    const int keep = 255 - a;
    const int cb = blue * a, cg = green * a, cr = red * a;
    for_each_pixel(pixels, width, height, stride, x0, y0, x1, y1, [&](std::uint8_t* p) {
        p[0] = static_cast<std::uint8_t>((cb + p[0] * keep) / 255);
        p[1] = static_cast<std::uint8_t>((cg + p[1] * keep) / 255);
        p[2] = static_cast<std::uint8_t>((cr + p[2] * keep) / 255);
        p[3] = 255;
    });
}

void solid_fill_rect(std::uint8_t* pixels, int width, int height, int stride, int x0, int y0, int x1, int y1,
                     std::uint8_t blue, std::uint8_t green, std::uint8_t red, std::uint8_t alpha) {
    for_each_pixel(pixels, width, height, stride, x0, y0, x1, y1, [&](std::uint8_t* p) {
        p[0] = blue;
        p[1] = green;
        p[2] = red;
        p[3] = alpha;
    });
}

void draw_rect_outline(std::uint8_t* pixels, int width, int height, int stride, int x0, int y0, int x1, int y1,
                       int thickness, std::uint8_t blue, std::uint8_t green, std::uint8_t red, std::uint8_t alpha) {
    // Corners are blended twice: colour 200 at alpha 128 over 0 gives 100 along the edges but 150
    // in the corners.
    four_strips(x0, y0, x1, y1, thickness, [&](int a0, int b0, int a1, int b1) {
        blend_fill_rect(pixels, width, height, stride, a0, b0, a1, b1, blue, green, red, alpha);
    });
}

void draw_rect_border(std::uint8_t* pixels, int width, int height, int stride, int x0, int y0, int x1, int y1,
                      int thickness, std::uint8_t blue, std::uint8_t green, std::uint8_t red, std::uint8_t alpha) {
    // A plain store with alpha 0 would overwrite the picture beneath with transparent pixels.
    if (alpha == 0) return;
    four_strips(x0, y0, x1, y1, thickness, [&](int a0, int b0, int a1, int b1) {
        solid_fill_rect(pixels, width, height, stride, a0, b0, a1, b1, blue, green, red, alpha);
    });
}
