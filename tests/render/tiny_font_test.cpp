/*
 * Exercises the tiny bitmap font through its glyph lookup and its two drawing routes: blended text
 * into a TestPicture with an explicit stride, and opaque text into a byte vector addressed by
 * width alone. Both start from zeroed pixels, so a nonzero byte shows where a cell was drawn. The
 * cases cover glyph shape, advance, scaling, letter case and clipping.
 */
#include "render/tiny_font.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/render/overlay_pixels.h"

namespace {

// Renders a glyph's set cells as '#' rows from a picture drawn at scale 1 at (ox, oy).
std::string cells(const TestPicture& pic, int ox, int oy) {
    std::string out;
    for (int r = 0; r < 7; ++r) {
        // Only the alpha byte decides whether a cell is set, so the colour drawn does not matter,
        // but an alpha of 0 would read as blank.
        for (int c = 0; c < 5; ++c) out += pic.at(ox + c, oy + r)[3] != 0 ? '#' : '.';
        if (r < 6) out += ' ';
    }
    return out;
}

TEST(TinyFont, EveryCharacterOfTheTableHasItsGlyphAndOthersDrawAsSpace) {
    const std::string table = "0123456789acdeikbfghltuwnopqrsvxm.-|: ";
    int drawnGlyphs = 0;
    for (char c : table) drawnGlyphs += find_tiny_glyph(c) != TinyGlyph{} ? 1 : 0;
    // The table has 38 characters, so 37 must differ from the empty glyph.
    EXPECT_EQ(drawnGlyphs, static_cast<int>(table.size()) - 1);  // all but the space have cells
    for (char c : std::string("jyzQ?_A")) EXPECT_EQ(find_tiny_glyph(c), TinyGlyph{}) << c;
}

TEST(TinyFont, GlyphShapesReadLeftmostColumnFromBit0x10) {
    TestPicture pic(32, 8);
    draw_tiny_text(pic.data(), 32, 8, pic.stride, 0, 0, "4k", 1, 255, 255, 255, 255);
    EXPECT_EQ(cells(pic, 0, 0), "...#. ..##. .#.#. #..#. ##### ...#. ...#.");
    // The second glyph starts at x 6: five columns of cells plus one blank column.
    EXPECT_EQ(cells(pic, 6, 0), "#.... #.... #..#. #.#.. ##... #.#.. #..#.");
}

TEST(TinyFont, AdvanceIsSixPixelsPerCharacterTimesScale) {
    TestPicture pic(64, 32);
    EXPECT_EQ(draw_tiny_text(pic.data(), 64, 32, pic.stride, 0, 0, "h264", 1, 1, 1, 1, 255), 24);
    EXPECT_EQ(draw_tiny_text(pic.data(), 64, 32, pic.stride, 0, 0, "ab", 3, 1, 1, 1, 255), 36);
    std::vector<std::uint8_t> buffer(64 * 32 * 4);
    // The return value is the advance, 3 characters * 6 * scale 2 = 36, and it counts y and z
    // although they have no cells.
    EXPECT_EQ(draw_tiny_text_opaque(buffer, 64, 32, 0, 0, "xyz", 2, 1, 2, 3, 4), 36);
}

TEST(TinyFont, ScaledCellsAreSquares) {
    TestPicture pic(16, 16);
    draw_tiny_text(pic.data(), 16, 16, pic.stride, 1, 1, "|", 2, 255, 255, 255, 255);
    // '|' is column 2 of every row: at scale 2 the x range 1 + 4 .. 1 + 6 over 14 rows.
    EXPECT_EQ(pic.count_not(5, 1, 7, 15, bgra(255, 255, 255, 255)), 0);
    EXPECT_EQ(pic.count_not(0, 0, 5, 16, 0), 0);
    EXPECT_EQ(pic.count_not(7, 0, 16, 16, 0), 0);
}

TEST(TinyFont, BlendedTextIsLowerCasedButOpaqueTextLeavesUpperCaseBlank) {
    TestPicture upper(24, 8);
    TestPicture lower(24, 8);
    draw_tiny_text(upper.data(), 24, 8, upper.stride, 0, 0, "CPU", 1, 10, 20, 30, 255);
    draw_tiny_text(lower.data(), 24, 8, lower.stride, 0, 0, "cpu", 1, 10, 20, 30, 255);
    EXPECT_EQ(upper.bytes, lower.bytes);

    // None of the four colour bytes is zero, so a single drawn cell would show up in the zeroed
    // buffer.
    std::vector<std::uint8_t> opaque(24 * 8 * 4, 0);
    draw_tiny_text_opaque(opaque, 24, 8, 0, 0, "CPU", 1, 1, 2, 3, 4);
    for (std::uint8_t b : opaque) ASSERT_EQ(b, 0);
}

TEST(TinyFont, OpaqueTextWritesTheFourBytesAsGiven) {
    std::vector<std::uint8_t> buffer(8 * 8 * 4, 0);
    draw_tiny_text_opaque(buffer, 8, 8, 0, 0, "-", 1, 9, 8, 7, 6);
    // '-' fills row 3 over all five columns.
    for (int x = 0; x < 5; ++x) {
        const std::uint8_t* p = &buffer[static_cast<std::size_t>((3 * 8 + x) * 4)];
        EXPECT_EQ(p[0], 9);
        EXPECT_EQ(p[1], 8);
        EXPECT_EQ(p[2], 7);
        EXPECT_EQ(p[3], 6);
    }
}

TEST(TinyFont, TextIsClippedAtBothEdgesNotWrapped) {
    TestPicture left(12, 8);
    draw_tiny_text(left.data(), 12, 8, left.stride, -3, 0, "0", 1, 255, 255, 255, 255);
    // Columns 3 and 4 of '0' remain at x 0 and 1; row 0 of '0' is .###. so x 0 is set.
    EXPECT_NE(left.pixel(0, 0), 0u);
    EXPECT_EQ(left.count_not(2, 0, 12, 8, 0), 0);

    // The first '0' spans x 4 to 8 in a picture 8 wide. Unclipped, its last column would land at x
    // 0 of the next row, inside the area checked below.
    TestPicture right(8, 8);
    draw_tiny_text(right.data(), 8, 8, right.stride, 4, 0, "00", 1, 255, 255, 255, 255);
    // Nothing reappears at the left of the picture or on the next rows.
    EXPECT_EQ(right.count_not(0, 0, 4, 8, 0), 0);
}

TEST(TinyFont, OpaqueTextIntoATooSmallBufferDrawsNothing) {
    std::vector<std::uint8_t> buffer(10, 0);
    // An 8 x 8 picture needs 256 bytes and the buffer has 10. The advance is still returned, so it
    // does not tell whether anything was drawn.
    EXPECT_EQ(draw_tiny_text_opaque(buffer, 8, 8, 0, 0, "8", 1, 1, 1, 1, 1), 6);
    for (std::uint8_t b : buffer) EXPECT_EQ(b, 0);
}

}  // namespace
