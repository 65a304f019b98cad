// The hard-failure diagnostic picture: size clamping, background, the six lines and where they go.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mirror/center_roi_diagnostic.h"

namespace {

struct DrawCall {
    int x, y, scale;
    // An owned copy, because the view passed to the font need not outlive the call.
    std::string text;
    std::uint8_t b0, b1, b2, b3;
};

// Records what the font is asked to draw, and marks each drawn character with a solid cell so the
// picture shows where text went.
struct RecordingDrawer {
    std::vector<DrawCall> calls;
    // The callback refers to this recorder, which must therefore outlive the drawing call.
    TinyTextDrawer drawer() {
        return [this](std::uint8_t* p, int w, int h, int x, int y, std::string_view text, int scale, std::uint8_t b0,
                      std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
            calls.push_back({x, y, scale, std::string(text), b0, b1, b2, b3});
            for (std::size_t i = 0; i < text.size(); ++i) {
                // Spaces are left unpainted, so the background shows through them.
                if (text[i] == ' ') continue;
                // A character cell is 5 units wide plus 1 unit of gap. At scale 3 the second
                // character starts 18 pixels after the first.
                const int cx = x + static_cast<int>(i) * 6 * scale;
                // Clipped on the bottom and right only; x and y must not be negative.
                for (int yy = y; yy < y + 7 * scale && yy < h; ++yy)
                    for (int xx = cx; xx < cx + 5 * scale && xx < w; ++xx) {
                        std::uint8_t* px = p + (static_cast<std::size_t>(yy) * w + xx) * 4;
                        px[0] = b0, px[1] = b1, px[2] = b2, px[3] = b3;
                    }
            }
            return static_cast<int>(text.size()) * 6 * scale;
        };
    }
};

// Takes a pixel index, not a byte offset. The strong value, 92, is in the third byte, so red is
// stored third, after blue and green.
bool is_background(const PixelBuffer& p, std::size_t pixel) {
    return p[pixel * 4] == 18 && p[pixel * 4 + 1] == 18 && p[pixel * 4 + 2] == 92 && p[pixel * 4 + 3] == 255;
}

TEST(DiagnosticPicture, SmallCodecSizeGivesTheMinimumPictureAtScale3) {
    RecordingDrawer rec;
    const auto picture = draw_diagnostic_picture(256, 144, "ensure d3d11va fail", rec.drawer());
    ASSERT_TRUE(picture);
    // Both sides are raised to the minimum, 320 x 180, at 4 bytes per pixel.
    EXPECT_EQ(picture->size(), 320u * 180u * 4u);
    ASSERT_EQ(rec.calls.size(), 6u);
    for (const DrawCall& c : rec.calls) EXPECT_EQ(c.scale, 3);
    // The line distance follows the scale: 3 * 8 + 18 = 42.
    EXPECT_EQ(rec.calls[1].y - rec.calls[0].y, 3 * 8 + 18);
}

TEST(DiagnosticPicture, FullHdPictureUsesScale4AndLines50Apart) {
    RecordingDrawer rec;
    const auto picture = draw_diagnostic_picture(1920, 1080, "x", rec.drawer());
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->size(), 1920u * 1080u * 4u);
    ASSERT_EQ(rec.calls.size(), 6u);
    // Starts at 48 and steps by 4 * 8 + 18 = 50.
    const int expectedY[] = {48, 98, 148, 198, 248, 298};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(rec.calls[i].x, 48);
        EXPECT_EQ(rec.calls[i].y, expectedY[i]);
        EXPECT_EQ(rec.calls[i].scale, 4);
        EXPECT_EQ(rec.calls[i].b0, 255);
        EXPECT_EQ(rec.calls[i].b3, 255);
    }
    // The larger text begins at a width of exactly 1600.
    EXPECT_EQ(diagnostic_text_scale(1599), 3);
    EXPECT_EQ(diagnostic_text_scale(1600), 4);
}

TEST(DiagnosticPicture, SizesClampToTheirRanges) {
    EXPECT_EQ(clamp_diagnostic_width(-5), 320);
    EXPECT_EQ(clamp_diagnostic_width(100000), 3840);
    EXPECT_EQ(clamp_diagnostic_height(0), 180);
    EXPECT_EQ(clamp_diagnostic_height(5000), 2160);
    // An empty drawer must be tolerated and not called. The largest picture takes 3840 * 2160 * 4
    // = 33177600 bytes.
    const auto picture = draw_diagnostic_picture(100000, 100000, "x", TinyTextDrawer{});
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->size(), 3840u * 2160u * 4u);
}

TEST(DiagnosticPicture, EveryPixelOutsideTheTextIsTheOpaqueDarkRed) {
    const auto bare = draw_diagnostic_picture(320, 180, "anything", TinyTextDrawer{});
    ASSERT_TRUE(bare);
    // ASSERT rather than EXPECT, so a wrong background stops at the first pixel instead of
    // reporting all 57600.
    for (std::size_t i = 0; i < 320u * 180u; ++i) ASSERT_TRUE(is_background(*bare, i)) << "pixel " << i;

    RecordingDrawer rec;
    const auto picture = draw_diagnostic_picture(640, 360, "abc", rec.drawer());
    ASSERT_TRUE(picture);
    // Text starts at (48, 48): the first cell of "ffmpeg" is white, the corner stays background.
    const std::size_t textPixel = 48u * 640u + 48u;
    EXPECT_EQ((*picture)[textPixel * 4], 255);
    EXPECT_EQ((*picture)[textPixel * 4 + 2], 255);
    EXPECT_TRUE(is_background(*picture, 0));
    // Pixel (47, 47) is diagonally next to the first text pixel, so an origin one pixel too early
    // would be caught here.
    EXPECT_TRUE(is_background(*picture, 47u * 640u + 47u));
    EXPECT_TRUE(is_background(*picture, 359u * 640u + 639u));
}

TEST(DiagnosticPicture, LinesNameTheFailureAndCutTheReasonAt96Bytes) {
    RecordingDrawer rec;
    const std::string reason(200, 'q');
    ASSERT_TRUE(draw_diagnostic_picture(1280, 720, reason, rec.drawer()));
    ASSERT_EQ(rec.calls.size(), 6u);
    EXPECT_EQ(rec.calls[0].text, "ffmpeg d3d11va hard fail");
    EXPECT_EQ(rec.calls[1].text, "not gpu zero copy video");
    // The limit applies to the reason alone; with its 8-character prefix the drawn line is 104
    // characters long.
    EXPECT_EQ(rec.calls[2].text, "reason: " + std::string(96, 'q'));
    EXPECT_EQ(rec.calls[3].text, "see debugview for exact hr");
    EXPECT_EQ(rec.calls[4].text, "no media foundation fallback");
    EXPECT_EQ(rec.calls[5].text, "no cpu video fallback");
}

TEST(DiagnosticLineText, CapitalsAreLoweredAndCharactersWithoutGlyphBecomeSpaces) {
    EXPECT_EQ(diagnostic_line_text("Send Packet FAIL"), "send packet fail");
    // '=' and '_' become spaces rather than vanishing, so the rest of the text keeps its column.
    EXPECT_EQ(diagnostic_line_text("hr=0x8000_4005"), "hr 0x8000 4005");
    // The marks that do have a glyph pass through unchanged: full stop, hyphen, bar and colon.
    EXPECT_EQ(diagnostic_line_text("a.b-c|d:e 09"), "a.b-c|d:e 09");
    // The text is handled byte by byte, so one three-byte character leaves three spaces.
    EXPECT_EQ(diagnostic_line_text("\xE4\xB8\xAD"), "   ") << "every byte of a UTF-8 character is blank";
}

TEST(DiagnosticLine, AdvancesEvenWithoutAFont) {
    // Sized to match the canvas below, 4 bytes per pixel, since the canvas holds only a bare
    // pointer and the dimensions.
    PixelBuffer pixels(320 * 180 * 4);
    DiagnosticCanvas canvas;
    canvas.pixels = pixels.data();
    canvas.width = 320;
    canvas.height = 180;
    canvas.scale = 3;
    draw_diagnostic_line(canvas, "abc");
    // The canvas starts at y = 48 by default, and one line at scale 3 moves it by 42. If a missing
    // font skipped this step, later lines would land on top of each other.
    EXPECT_EQ(canvas.y, 48 + 42);
    // Each line starts at the left margin again, so x must not move with the text.
    EXPECT_EQ(canvas.x, 48);
}

}  // namespace
