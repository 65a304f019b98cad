/*
 * Draws text with the platform's own rasterizer and checks the outcome loosely enough to hold for
 * any installed font. One test asks the rasterizer directly for a measure and a coverage bitmap,
 * the other goes through draw_overlay_text into a plain pixel buffer.
 */
#include "ui/overlay/overlay_text_platform.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Exact widths depend on the fonts of the machine; only that real glyphs come out is checked.
TEST(OverlayTextGdi, PlatformFontIsTheOverlayDefaultAndDrawsInk) {
    const OverlayTextRasterizer* font = platform_overlay_text_rasterizer();
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(&overlay_text_rasterizer(), font);
    int w = 0, h = 0;
    ASSERT_TRUE(font->measure(u"Key", w, h));
    EXPECT_GT(w, 10);
    EXPECT_GE(h, 10);
    const OverlayTextBitmap bitmap = font->rasterize(u"W");
    ASSERT_GT(bitmap.width, 0);
    ASSERT_EQ(bitmap.coverage.size(), static_cast<size_t>(bitmap.width) * static_cast<size_t>(bitmap.height));
    int inked = 0;
    // The comparison adds 0 or 1, so this counts the pixels with more than half coverage.
    for (uint8_t c : bitmap.coverage) inked += c > 128;
    EXPECT_GT(inked, 5);
    EXPECT_TRUE(font->rasterize(u"").coverage.empty());
}

TEST(OverlayTextGdi, TextDrawnWithThePlatformFontLandsInItsRect) {
    std::vector<uint8_t> pixels(100 * 40 * 4, 0);
    // The last argument is the row length in bytes: 100 pixels of 4 bytes make 400.
    OverlayCanvas canvas(pixels.data(), 100, 40, 400);
    draw_overlay_text(canvas, {20, 10, 80, 30}, u"LOCK", 0xFFFFFFFF);
    ASSERT_TRUE(canvas.touched());
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 100; ++x)
            if (canvas.pixel(x, y) >> 24) {
                EXPECT_GE(x, 20);
                EXPECT_LE(x, 80);
            }
}

}  // namespace
