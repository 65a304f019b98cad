/*
 * Draws short strings by turning each character into a 5 x 7 bit pattern and each set bit into a
 * filled square. The drawing calls share one template, which walks the text and hands every square
 * to a callback; the callback decides whether it is blended or written solid. Placement and the
 * returned advance are therefore the same for both styles, and only the blended one lower-cases
 * its text.
 */
#include "render/tiny_font.h"

#include <algorithm>
#include <cstdint>

#include "render/pixel_primitives.h"

namespace {

struct GlyphEntry {
    char character;
    TinyGlyph rows;
};

constexpr GlyphEntry kGlyphs[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {'3', {0x1E, 0x01, 0x01, 0x0E, 0x01, 0x01, 0x1E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {'5', {0x1F, 0x10, 0x10, 0x1E, 0x01, 0x01, 0x1E}},
    {'6', {0x0E, 0x10, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x01, 0x0E}},
    {'a', {0x00, 0x00, 0x0E, 0x01, 0x0F, 0x11, 0x0F}},
    {'c', {0x00, 0x00, 0x0E, 0x10, 0x10, 0x10, 0x0E}},
    {'d', {0x01, 0x01, 0x0F, 0x11, 0x11, 0x11, 0x0F}},
    {'e', {0x00, 0x00, 0x0E, 0x11, 0x1F, 0x10, 0x0E}},
    {'i', {0x04, 0x00, 0x0C, 0x04, 0x04, 0x04, 0x0E}},
    {'k', {0x10, 0x10, 0x12, 0x14, 0x18, 0x14, 0x12}},
    {'b', {0x10, 0x10, 0x1E, 0x11, 0x11, 0x11, 0x1E}},
    {'f', {0x06, 0x08, 0x1C, 0x08, 0x08, 0x08, 0x08}},
    {'g', {0x00, 0x00, 0x0F, 0x11, 0x0F, 0x01, 0x0E}},
    {'h', {0x10, 0x10, 0x1E, 0x11, 0x11, 0x11, 0x11}},
    {'l', {0x0C, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'t', {0x08, 0x08, 0x1C, 0x08, 0x08, 0x09, 0x06}},
    {'u', {0x00, 0x00, 0x11, 0x11, 0x11, 0x13, 0x0D}},
    {'w', {0x00, 0x00, 0x11, 0x15, 0x15, 0x15, 0x0A}},
    {'n', {0x00, 0x00, 0x1E, 0x11, 0x11, 0x11, 0x11}},
    {'o', {0x00, 0x00, 0x0E, 0x11, 0x11, 0x11, 0x0E}},
    {'p', {0x00, 0x00, 0x1E, 0x11, 0x1E, 0x10, 0x10}},
    {'q', {0x00, 0x00, 0x0F, 0x11, 0x0F, 0x01, 0x01}},
    {'r', {0x00, 0x00, 0x16, 0x19, 0x10, 0x10, 0x10}},
    {'s', {0x00, 0x00, 0x0F, 0x10, 0x0E, 0x01, 0x1E}},
    {'v', {0x00, 0x00, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'x', {0x00, 0x00, 0x11, 0x0A, 0x04, 0x0A, 0x11}},
    {'m', {0x00, 0x00, 0x1B, 0x15, 0x15, 0x15, 0x15}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x06, 0x06}},
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
    {'|', {0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {':', {0x00, 0x06, 0x06, 0x00, 0x06, 0x06, 0x00}},
    {' ', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
};
static_assert(sizeof(kGlyphs) / sizeof(kGlyphs[0]) == 38, "the font's table");

// Stands in for characters without an entry: with no bit set it draws no square, yet the character
// still takes its full advance.
constexpr TinyGlyph kSpace{};

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Positions of glyph cells in 64 bits: a hostile x or scale cannot wrap into the picture.
int to_int(std::int64_t v) {
    // Half the int range on each side, so the width or height of a square made from two results
    // still fits: 1073741823 - (-1073741824) = 2147483647, exactly the largest int.
    return static_cast<int>(std::clamp<std::int64_t>(v, INT32_MIN / 2, INT32_MAX / 2));
}

template <typename Square>
int draw_glyphs(int x, int y, std::string_view text, int scale, bool lowerCase, Square square) {
    // Zero and negative scales draw, and count in the returned advance, as scale 1.
    if (scale < 1) scale = 1;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const TinyGlyph& g = find_tiny_glyph(lowerCase ? lower(text[i]) : text[i]);
        // Widened before multiplying, so long text or a large scale is not computed in int. With x
        // = 10 and scale = 2, character 3 starts at 10 + 3 * 6 * 2 = 46; its last column covers 54
        // to 56, and 56 to 58 stays blank as the gap to the next character.
        const std::int64_t gx = static_cast<std::int64_t>(x) + static_cast<std::int64_t>(i) * kTinyGlyphAdvance * scale;
        for (int r = 0; r < 7; ++r) {
            for (int c = 0; c < 5; ++c) {
                if ((g[static_cast<std::size_t>(r)] & (0x10 >> c)) == 0) continue;
                const std::int64_t sx = gx + static_cast<std::int64_t>(scale) * c;
                const std::int64_t sy = static_cast<std::int64_t>(y) + static_cast<std::int64_t>(scale) * r;
                square(to_int(sx), to_int(sy), to_int(sx + scale), to_int(sy + scale));
            }
        }
    }
    return to_int(static_cast<std::int64_t>(kTinyGlyphAdvance) * scale * static_cast<std::int64_t>(text.size()));
}

}  // namespace

// Linear scan with an exact, case-sensitive match. The reference is to static storage, so it stays
// valid after the call.
const TinyGlyph& find_tiny_glyph(char c) {
    for (const GlyphEntry& e : kGlyphs) {
        if (e.character == c) return e.rows;
    }
    return kSpace;
}

int draw_tiny_text(std::uint8_t* pixels, int width, int height, int stride, int x, int y, std::string_view text,
                   int scale, std::uint8_t blue, std::uint8_t green, std::uint8_t red, std::uint8_t alpha) {
    return draw_glyphs(x, y, text, scale, true, [&](int x0, int y0, int x1, int y1) {
        blend_fill_rect(pixels, width, height, stride, x0, y0, x1, y1, blue, green, red, alpha);
    });
}

int draw_tiny_text_opaque(std::uint8_t* pixels, int width, int height, int x, int y, std::string_view text, int scale,
                          std::uint8_t byte0, std::uint8_t byte1, std::uint8_t byte2, std::uint8_t byte3) {
    // Tested inside the callback rather than by an early return, so a picture that cannot be drawn
    // into still yields the text's advance.
    const bool fits = pixels && width > 0 && height > 0;
    return draw_glyphs(x, y, text, scale, false, [&](int x0, int y0, int x1, int y1) {
        if (fits) solid_fill_rect(pixels, width, height, width * 4, x0, y0, x1, y1, byte0, byte1, byte2, byte3);
    });
}

int draw_tiny_text_opaque(std::vector<std::uint8_t>& buffer, int width, int height, int x, int y,
                          std::string_view text, int scale, std::uint8_t byte0, std::uint8_t byte1,
                          std::uint8_t byte2, std::uint8_t byte3) {
    // The sign tests come first because a negative size cast to size_t would become huge. A 100 x
    // 50 picture needs 100 * 50 * 4 = 20000 bytes; a shorter buffer is passed on as null, which
    // draws nothing and still returns the advance.
    const bool fits = width > 0 && height > 0 &&
                      buffer.size() >= static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4u;
    return draw_tiny_text_opaque(fits ? buffer.data() : nullptr, width, height, x, y, text, scale, byte0, byte1, byte2,
                                 byte3);
}
