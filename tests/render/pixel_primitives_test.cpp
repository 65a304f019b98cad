/*
 * Draws rectangles into small in-memory pictures and compares single pixels and whole areas with
 * expected bytes. Two ways of writing are covered: blending, which mixes with what is there and
 * leaves the pixel opaque, and storing, which puts the four bytes down unchanged. The rectangles
 * are half-open, and clipping is tested at the edges, in the row padding and at the limits of the
 * integer range.
 */
#include "render/pixel_primitives.h"

#include <gtest/gtest.h>

#include "tests/render/overlay_pixels.h"

namespace {

TEST(BlendFillRect, MixesEachChannelByAlphaAndMakesThePixelOpaque) {
    TestPicture pic(4, 4);
    for (int i = 0; i < 16; ++i) {
        pic.bytes[static_cast<std::size_t>(i) * 4 + 0] = 100;
        pic.bytes[static_cast<std::size_t>(i) * 4 + 1] = 0;
        pic.bytes[static_cast<std::size_t>(i) * 4 + 2] = 255;
        // An alpha that is neither 0 nor 255 shows whether the fill really sets it to 255.
        pic.bytes[static_cast<std::size_t>(i) * 4 + 3] = 7;
    }
    blend_fill_rect(pic.data(), 4, 4, pic.stride, 1, 1, 3, 3, 200, 255, 0, 64);
    // (C * a + c * (255 - a)) / 255, truncated.
    EXPECT_EQ(pic.pixel(1, 1), bgra((200 * 64 + 100 * 191) / 255, (255 * 64) / 255, (255 * 191) / 255, 255));
    EXPECT_EQ(pic.pixel(2, 2), pic.pixel(1, 1));
    EXPECT_EQ(pic.pixel(0, 0), bgra(100, 0, 255, 7));  // half-open: x1, y1 are outside
    EXPECT_EQ(pic.pixel(3, 3), bgra(100, 0, 255, 7));
}

TEST(BlendFillRect, ClipsToThePictureAndNeverTouchesRowPadding) {
    // Eight bytes of padding make the stride 20, so bytes 12 to 19 of a row belong to no pixel and
    // must stay 0.
    TestPicture pic(3, 2, 0, 8);
    blend_fill_rect(pic.data(), 3, 2, pic.stride, -5, -5, 100, 100, 255, 255, 255, 255);
    EXPECT_EQ(pic.count_not(0, 0, 3, 2, bgra(255, 255, 255, 255)), 0);
    for (int row = 0; row < 2; ++row)
        for (int b = 12; b < pic.stride; ++b) EXPECT_EQ(pic.bytes[static_cast<std::size_t>(row * pic.stride + b)], 0);
}

TEST(BlendFillRect, EmptyOrInvertedRectanglesDrawNothing) {
    TestPicture pic(4, 4);
    // In turn: zero width, right edge before left edge, and a rectangle wholly to the right of the
    // picture.
    blend_fill_rect(pic.data(), 4, 4, pic.stride, 2, 2, 2, 4, 255, 255, 255, 255);
    blend_fill_rect(pic.data(), 4, 4, pic.stride, 3, 3, 1, 1, 255, 255, 255, 255);
    blend_fill_rect(pic.data(), 4, 4, pic.stride, 10, 0, 20, 4, 255, 255, 255, 255);
    EXPECT_EQ(pic.count_not(0, 0, 4, 4, 0), 0);
}

TEST(DrawRectOutline, DrawsFourStripsOfTheThicknessInside) {
    TestPicture pic(10, 8);
    draw_rect_outline(pic.data(), 10, 8, pic.stride, 1, 1, 9, 7, 2, 255, 255, 255, 255);
    const std::uint32_t white = bgra(255, 255, 255, 255);
    EXPECT_EQ(pic.pixel(1, 1), white);
    EXPECT_EQ(pic.pixel(8, 6), white);
    EXPECT_EQ(pic.pixel(2, 2), white);
    EXPECT_EQ(pic.pixel(5, 2), white);  // top strip, second row
    EXPECT_EQ(pic.pixel(3, 3), 0u);     // inside stays
    EXPECT_EQ(pic.pixel(0, 0), 0u);     // outside stays
    // Strips two pixels thick inside 1..9 by 1..7 leave the hollow 3..7 by 3..5, checked here in
    // full.
    EXPECT_EQ(pic.count_not(3, 3, 7, 5, 0), 0);
}

TEST(DrawRectOutline, CornersBlendOnceForEachStripThatCoversThem) {
    TestPicture pic(6, 6);
    draw_rect_outline(pic.data(), 6, 6, pic.stride, 0, 0, 6, 6, 1, 255, 0, 0, 128);
    // The corner lies in the top and the left strip: blended twice.
    const int once = 255 * 128 / 255;
    // One pass gives 128; the second gives (32640 + 128 * 127) / 255 = 191.75, stored as 191.
    const int twice = (255 * 128 + once * 127) / 255;
    EXPECT_EQ(pic.at(0, 0)[0], twice);
    EXPECT_EQ(pic.at(3, 0)[0], once);
}

TEST(DrawRectBorder, StoresTheBytesAsGivenAndNothingAtAlphaZero) {
    TestPicture pic(6, 6, 9);
    draw_rect_border(pic.data(), 6, 6, pic.stride, 0, 0, 6, 6, 1, 1, 2, 3, 4);
    // The alpha byte stays 4, unlike in the blending functions, which would make it 255.
    EXPECT_EQ(pic.pixel(0, 0), bgra(1, 2, 3, 4));
    EXPECT_EQ(pic.pixel(5, 3), bgra(1, 2, 3, 4));
    EXPECT_EQ(pic.pixel(2, 2), bgra(9, 9, 9, 9));

    TestPicture untouched(6, 6, 9);
    draw_rect_border(untouched.data(), 6, 6, untouched.stride, 0, 0, 6, 6, 2, 1, 2, 3, 0);
    EXPECT_EQ(untouched.count_not(0, 0, 6, 6, bgra(9, 9, 9, 9)), 0);
}

TEST(DrawRectBorder, ExtremeCoordinatesAreClippedWithoutWrapping) {
    TestPicture pic(4, 4);
    // The width of this rectangle does not fit in 32 bits, so a plain x1 - x0 would overflow. Its
    // strips lie at the far ends of the range and the picture sits in the hollow between them.
    draw_rect_border(pic.data(), 4, 4, pic.stride, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, 3, 1, 1, 1, 1);
    EXPECT_EQ(pic.count_not(0, 0, 4, 4, 0), 0);  // every strip lies outside the picture
    solid_fill_rect(pic.data(), 4, 4, pic.stride, INT32_MIN, 1, INT32_MAX, 2, 5, 6, 7, 8);
    EXPECT_EQ(pic.count_not(0, 1, 4, 2, bgra(5, 6, 7, 8)), 0);
}

}  // namespace
