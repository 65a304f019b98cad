#pragma once
// Anti-aliased drawing into a premultiplied BGRA buffer (bytes blue, green, red, alpha). Colours
// are 32-bit ARGB with straight alpha; every shape is blended source-over with per-pixel coverage.
// Pixel (x, y) is sampled at its integer coordinates, so a shape described by the rect
// (x - r, y - r, x + r, y + r) is centred exactly on pixel (x, y).

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ui/overlay/mapping_overlay_layout.h"

// A colour with its alpha byte replaced.
constexpr uint32_t with_alpha(uint32_t argb, uint32_t alpha) { return (argb & 0x00FFFFFFu) | (alpha << 24); }

class OverlayCanvas {
public:
    // The buffer must hold height rows of stride bytes, each at least width * 4.
    OverlayCanvas(uint8_t* pixels, int width, int height, int stride);

    int width() const { return width_; }
    int height() const { return height_; }
    void clear();
    // Premultiplied bytes of a pixel as 0xAARRGGBB (0 outside the image).
    uint32_t pixel(int x, int y) const;

    // Ellipse inscribed in the rect (left, top, left + w, top + h).
    void fill_ellipse(double left, double top, double w, double h, uint32_t argb);
    void stroke_ellipse(double left, double top, double w, double h, uint32_t argb, double pen);
    // A dotted outline: dots and gaps as long as the pen is wide.
    void stroke_ellipse_dotted(double left, double top, double w, double h, uint32_t argb, double pen);
    void fill_rounded_rect(const OverlayRect& rect, int radius, uint32_t argb);
    void stroke_rounded_rect(const OverlayRect& rect, int radius, uint32_t argb, double pen);
    // Flat-capped line.
    void line(double x0, double y0, double x1, double y1, uint32_t argb, double pen);
    // Part of the ring between two radii around (cx, cy) within angle +- halfWidth.
    void fill_ring_sector(double cx, double cy, double inner, double outer, double angle, double halfWidth,
                          uint32_t argb);
    void stroke_ring_sector(double cx, double cy, double inner, double outer, double angle, double halfWidth,
                            uint32_t argb, double pen);
    // A coverage mask (one byte per pixel, 255 = fully covered) placed with its top-left at (x, y).
    void blend_mask(int x, int y, int maskWidth, int maskHeight, const uint8_t* mask, uint32_t argb);

    // True once any shape has put a pixel into the image.
    bool touched() const { return touched_; }
    // Pixels whose coverage was worked out so far: what the drawing cost.
    std::size_t visited() const { return visited_; }

private:
    // Works out coverage over the box's rows, in each only in the columns runs(y) gives.
    template <typename Runs, typename Coverage>
    void paint(double minX, double minY, double maxX, double maxY, uint32_t argb, Runs runs, Coverage coverage);
    void blend(int x, int y, uint32_t argb, double coverage);

    uint8_t* pixels_;
    int width_;
    int height_;
    int stride_;
    bool touched_ = false;
    std::size_t visited_ = 0;
};
