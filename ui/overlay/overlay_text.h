#pragma once
// Overlay text: one font for every caption, centred in its rect on one line, cut with an ellipsis
// when too wide and moved back inside the image when centring would push it over the border.
// Glyphs come from an OverlayTextRasterizer: the platform's font where there is one (GDI on
// Windows), else the built-in block font, which has digits, Latin letters and a few signs and
// shows every other character (CJK included) as an outlined box of its width.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ui/overlay/overlay_canvas.h"

// One line of text as coverage bytes (255 = ink), width x height, rows top to bottom.
struct OverlayTextBitmap {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> coverage;
};

class OverlayTextRasterizer {
public:
    virtual ~OverlayTextRasterizer() = default;
    // Size of one line in whole pixels; false when the text cannot be measured.
    virtual bool measure(std::u16string_view text, int& width, int& height) const = 0;
    virtual OverlayTextBitmap rasterize(std::u16string_view text) const = 0;
};

// 5 x 7 glyphs in 6-pixel cells on a 12-pixel line; wide characters take 12-pixel cells.
class OverlayBlockFont final : public OverlayTextRasterizer {
public:
    bool measure(std::u16string_view text, int& width, int& height) const override;
    OverlayTextBitmap rasterize(std::u16string_view text) const override;
};

// The font the overlay draws with. Main thread only, like the rest of the overlay.
const OverlayTextRasterizer& overlay_text_rasterizer();
// Installs a font (kept by the caller for as long as it is installed); null restores the default.
void set_overlay_text_rasterizer(const OverlayTextRasterizer* rasterizer);

// The ellipsis character that ends a cut text.
inline constexpr char16_t kOverlayEllipsis = u'\u2026';

// The text cut so that it fits maxWidth pixels, ending with the ellipsis when anything was cut.
std::u16string fit_overlay_text(const OverlayTextRasterizer& font, std::u16string_view text, int maxWidth);

// Where a text of textWidth x textHeight centred in rect lands (its top-left corner) in a
// boundsWidth x boundsHeight image, after moving the rect back inside the image.
OverlayPixel place_overlay_text(const OverlayRect& rect, int textWidth, int textHeight, int boundsWidth,
                                int boundsHeight);

// Draws the text centred in rect in the colour; nothing for an empty text.
void draw_overlay_text(OverlayCanvas& canvas, const OverlayRect& rect, std::u16string_view text, uint32_t argb);
