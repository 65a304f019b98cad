#pragma once
// Rectangles drawn on the CPU into 32-bit pictures (blue, green, red, alpha; rows of stride bytes).
// Rectangles are half-open (x0 <= x < x1, y0 <= y < y1) and clipped to the picture.
#include <cstdint>

struct PixelRect {
    int x0 = 0;
    int y0 = 0;
    int x1 = 0;
    int y1 = 0;
    int width() const { return x1 - x0; }
    int height() const { return y1 - y0; }
};

// Each colour channel becomes (C * alpha + c * (255 - alpha)) / 255; the alpha byte becomes 255.
void blend_fill_rect(std::uint8_t* pixels, int width, int height, int stride, int x0, int y0, int x1, int y1,
                     std::uint8_t blue, std::uint8_t green, std::uint8_t red, std::uint8_t alpha);

// The four bytes stored as they are.
void solid_fill_rect(std::uint8_t* pixels, int width, int height, int stride, int x0, int y0, int x1, int y1,
                     std::uint8_t blue, std::uint8_t green, std::uint8_t red, std::uint8_t alpha);

// Four blended strips of the given thickness along the inside of the rectangle.
void draw_rect_outline(std::uint8_t* pixels, int width, int height, int stride, int x0, int y0, int x1, int y1,
                       int thickness, std::uint8_t blue, std::uint8_t green, std::uint8_t red, std::uint8_t alpha);

// The same strips as plain stores; nothing at all when alpha is 0.
void draw_rect_border(std::uint8_t* pixels, int width, int height, int stride, int x0, int y0, int x1, int y1,
                      int thickness, std::uint8_t blue, std::uint8_t green, std::uint8_t red, std::uint8_t alpha);
