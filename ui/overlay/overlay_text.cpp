/*
 * Turns a caption into blended pixels. draw_overlay_text picks the current font, lets
 * fit_overlay_text shorten the string, rasterizes the result, places it inside the canvas and
 * blends the coverage in the wanted colour. The font is an installed one, else the platform's,
 * else the block font defined here, which builds its bitmaps from a glyph table. The installed
 * font is a plain global pointer without a lock, so changing it affects every later caption.
 */
#include "ui/overlay/overlay_text.h"

#include "ui/overlay/overlay_text_platform.h"

#include <array>
#include <string>

namespace {

constexpr int kCellWidth = 6;
constexpr int kWideCellWidth = 12;
constexpr int kLineHeight = 12;
constexpr int kGlyphTop = 2;

struct BlockGlyph {
    char16_t ch;
    std::array<uint8_t, 7> rows;  // low 5 bits are the columns, 0x10 the leftmost
};

constexpr BlockGlyph kGlyphs[] = {
    {u'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {u'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {u'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {u'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {u'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {u'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {u'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {u'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {u'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {u'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {u'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {u'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {u'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}},
    {u'D', {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C}},
    {u'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
    {u'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {u'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}},
    {u'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {u'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {u'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {u'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}},
    {u'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {u'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}},
    {u'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {u'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {u'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {u'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}},
    {u'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {u'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
    {u'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {u'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {u'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {u'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}},
    {u'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {u'Y', {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04}},
    {u'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    {u'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
    {u'+', {0x00, 0x04, 0x04, 0x1F, 0x04, 0x04, 0x00}},
    {u':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}},
    {u'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
    {u'/', {0x01, 0x01, 0x02, 0x04, 0x08, 0x10, 0x10}},
    {u'_', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1F}},
    {u'\u00B7', {0x00, 0x00, 0x00, 0x0C, 0x0C, 0x00, 0x00}},
    {kOverlayEllipsis, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x15}},
    {u' ', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
};

// Lower-case Latin letters borrow the capital shapes. Null means that the table lacks the
// character, and rasterize then draws a box instead.
const BlockGlyph* find_glyph(char16_t ch) {
    if (ch >= u'a' && ch <= u'z') ch = static_cast<char16_t>(ch - u'a' + u'A');
    for (const BlockGlyph& g : kGlyphs)
        if (g.ch == ch) return &g;
    return nullptr;
}

// CJK, full-width forms and the like take a double cell.
bool is_wide(char16_t ch) { return ch >= 0x2E80 && !(ch >= 0xD800 && ch <= 0xDFFF); }

// Low surrogates ride along with their high one and take no room of their own.
int cell_width(char16_t ch) {
    // A surrogate pair thus measures 12 + 0 = 12, the same as one wide character.
    if (ch >= 0xDC00 && ch <= 0xDFFF) return 0;
    if (ch >= 0xD800 && ch <= 0xDBFF) return kWideCellWidth;
    return is_wide(ch) ? kWideCellWidth : kCellWidth;
}

const OverlayBlockFont& block_font() {
    static const OverlayBlockFont font;
    return font;
}

// Not owned here; null means that no font is installed and the default is used.
const OverlayTextRasterizer* g_overlayTextRasterizer = nullptr;

// All four edges are inclusive and nothing is clipped, so the box must lie wholly inside the
// bitmap.
void outline_box(OverlayTextBitmap& b, int left, int top, int right, int bottom) {
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x)
            if (y == top || y == bottom || x == left || x == right)
                b.coverage[static_cast<size_t>(y) * static_cast<size_t>(b.width) + static_cast<size_t>(x)] = 255;
}

}  // namespace

bool OverlayBlockFont::measure(std::u16string_view text, int& width, int& height) const {
    // One Latin letter and one CJK character give 6 + 12 = 18. An empty text is 0 wide but still
    // 12 high, and measuring never fails.
    width = 0;
    for (char16_t ch : text) width += cell_width(ch);
    height = kLineHeight;
    return true;
}

OverlayTextBitmap OverlayBlockFont::rasterize(std::u16string_view text) const {
    OverlayTextBitmap b;
    // The bitmap width is the sum of the same cell widths that advance x below, which keeps each
    // glyph and box within its row.
    measure(text, b.width, b.height);
    b.coverage.assign(static_cast<size_t>(b.width) * static_cast<size_t>(b.height), 0);
    int x = 0;
    for (char16_t ch : text) {
        const int w = cell_width(ch);
        // Without this skip a low surrogate would draw a second box, which at the end of the text
        // would run past the row.
        if (w == 0) continue;
        if (const BlockGlyph* g = find_glyph(ch)) {
            // Shifting 0x10 right by c tests the columns from left to right; the cell's last
            // column stays blank.
            for (int r = 0; r < 7; ++r)
                for (int c = 0; c < 5; ++c)
                    if (g->rows[static_cast<size_t>(r)] & (0x10 >> c))
                        b.coverage[static_cast<size_t>(kGlyphTop + r) * static_cast<size_t>(b.width) +
                                   static_cast<size_t>(x + c)] = 255;
        } else if (w == kWideCellWidth) {
            outline_box(b, x + 1, 1, x + w - 2, kLineHeight - 2);
        } else {
            // The same 5 x 7 area as a real glyph, so unknown narrow characters line up with the
            // letters.
            outline_box(b, x, kGlyphTop, x + 4, kGlyphTop + 6);
        }
        x += w;
    }
    return b;
}

const OverlayTextRasterizer& overlay_text_rasterizer() {
    if (g_overlayTextRasterizer) return *g_overlayTextRasterizer;
    // The platform is asked once and the answer is kept, null included. An installed font returns
    // earlier and does not trigger the question.
    static const OverlayTextRasterizer* const platform = platform_overlay_text_rasterizer();
    return platform ? *platform : block_font();
}

void set_overlay_text_rasterizer(const OverlayTextRasterizer* rasterizer) { g_overlayTextRasterizer = rasterizer; }

std::u16string fit_overlay_text(const OverlayTextRasterizer& font, std::u16string_view text, int maxWidth) {
    int w = 0, h = 0;
    // A text that cannot be measured is passed on whole rather than cut blindly.
    if (!font.measure(text, w, h) || w <= maxWidth) return std::u16string(text);
    // The longest cut that fits with the ellipsis, found by halving: a longer cut is never
    // narrower, and a label may be thousands of code units long.
    const auto candidate = [&](std::size_t n) {
        // Never leave half of a surrogate pair before the ellipsis.
        if (n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
        return std::u16string(text.substr(0, n)) + kOverlayEllipsis;
    };
    const auto fits = [&](const std::u16string& line) { return font.measure(line, w, h) && w <= maxWidth; };
    // Starts as the bare ellipsis, which is returned even when maxWidth is too small for it.
    std::u16string best(1, kOverlayEllipsis);
    // The full length is left out because it has already failed. With the block font, ABCDEFGH (48
    // wide) and maxWidth 30, the halving tries 3 (24, fits), 5 (36, too wide) and 4 (30, fits),
    // and returns ABCD with the ellipsis.
    std::size_t low = 0, high = text.empty() ? 0 : text.size() - 1;  // the cuts still in question
    while (!text.empty() && low <= high) {
        const std::size_t mid = low + (high - low) / 2;
        std::u16string line = candidate(mid);
        if (fits(line)) {
            best = std::move(line);
            low = mid + 1;
        } else if (mid == 0) {
            // The indices are unsigned, so mid - 1 would wrap to a huge value here.
            break;
        } else {
            high = mid - 1;
        }
    }
    return best;
}

OverlayPixel place_overlay_text(const OverlayRect& rect, int textWidth, int textHeight, int boundsWidth,
                                int boundsHeight) {
    int cx = rect.mid_x();
    int cy = rect.mid_y();
    // Near the left border, a centre of 5 with a text 30 wide moves to 15, so the text starts at
    // 0. Near the right, a centre of 95 with width 31 in an image of 100 moves to 84 and the text
    // covers 69 to 100; rounding the right half up accounts for the odd pixel.
    if (cx < textWidth / 2) cx += textWidth / 2 - cx;
    else if (boundsWidth < cx + (textWidth + 1) / 2) cx -= cx + (textWidth + 1) / 2 - boundsWidth;
    if (cy < textHeight / 2) cy += textHeight / 2 - cy;
    else if (boundsHeight < cy + (textHeight + 1) / 2) cy -= cy + (textHeight + 1) / 2 - boundsHeight;
    return {cx - textWidth / 2, cy - textHeight / 2};
}

void draw_overlay_text(OverlayCanvas& canvas, const OverlayRect& rect, std::u16string_view text, uint32_t argb) {
    if (text.empty()) return;
    const OverlayTextRasterizer& font = overlay_text_rasterizer();
    const std::u16string line = fit_overlay_text(font, text, rect.width());
    const OverlayTextBitmap bitmap = font.rasterize(line);
    // A font may return an empty bitmap when it fails, and blend_mask gets only a raw pointer with
    // the dimensions, so the buffer must be proved large enough first.
    if (bitmap.width <= 0 || bitmap.height <= 0 ||
        bitmap.coverage.size() < static_cast<size_t>(bitmap.width) * static_cast<size_t>(bitmap.height))
        return;
    int w = bitmap.width, h = bitmap.height;
    // Plain centring is the fallback when measuring fails; it is not moved back inside the canvas.
    OverlayPixel at{rect.mid_x() - w / 2, rect.mid_y() - h / 2};
    // measure overwrites w and h for placement only; the blend keeps the bitmap's own size.
    if (font.measure(line, w, h)) at = place_overlay_text(rect, w, h, canvas.width(), canvas.height());
    canvas.blend_mask(at.x, at.y, bitmap.width, bitmap.height, bitmap.coverage.data(), argb);
}
