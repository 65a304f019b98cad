#pragma once
// The small 5 x 7 bitmap font of the diagnostic overlays and the centre-region failure picture:
// digits, the lower-case letters the labels need, ". - | :" and the space.
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

// Seven rows, top first; the low 5 bits are the columns, 0x10 the leftmost.
using TinyGlyph = std::array<std::uint8_t, 7>;

inline constexpr int kTinyGlyphAdvance = 6;  // pixels per character at scale 1

// The glyph of a character; a character outside the table gets the space glyph.
const TinyGlyph& find_tiny_glyph(char c);

// Blended text, lower-cased first; each set bit is a scale x scale square. Returns the advance,
// 6 x scale x the number of characters. Clipped to the picture, never wrapped.
int draw_tiny_text(std::uint8_t* pixels, int width, int height, int stride, int x, int y, std::string_view text,
                   int scale, std::uint8_t blue, std::uint8_t green, std::uint8_t red, std::uint8_t alpha);

// Solid text into a picture of rows width x 4 bytes, the four bytes written as given; not
// lower-cased, so upper-case letters draw blank.
int draw_tiny_text_opaque(std::uint8_t* pixels, int width, int height, int x, int y, std::string_view text, int scale,
                          std::uint8_t byte0, std::uint8_t byte1, std::uint8_t byte2, std::uint8_t byte3);
int draw_tiny_text_opaque(std::vector<std::uint8_t>& buffer, int width, int height, int x, int y, std::string_view text,
                          int scale, std::uint8_t byte0, std::uint8_t byte1, std::uint8_t byte2, std::uint8_t byte3);
