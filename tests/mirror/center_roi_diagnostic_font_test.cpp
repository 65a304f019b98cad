// The diagnostic picture with the frame overlays' own 5x7 font, as start-up hands it in: the
// fixed lines must come out as white text on the dark red background.
#include <gtest/gtest.h>

#include <cstddef>

#include "mirror/center_roi_diagnostic.h"
#include "render/tiny_font.h"

namespace {

int overlay_font(std::uint8_t* pixels, int width, int height, int x, int y, std::string_view text, int scale,
                 std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
    return draw_tiny_text_opaque(pixels, width, height, x, y, text, scale, b0, b1, b2, b3);
}

TEST(CenterRoiDiagnosticWithOverlayFont, EveryLineOfTextIsDrawnInWhite) {
    const int width = 1080, height = 640;
    const auto picture = draw_diagnostic_picture(width, height, "ensure d3d11va fail", TinyTextDrawer{&overlay_font});
    ASSERT_TRUE(picture);
    ASSERT_EQ(picture->size(), static_cast<std::size_t>(width) * height * 4);

    // White pixels per text row band: six lines, each scale * 8 + 18 = 42 pixels apart.
    int bandsWithText = 0;
    for (int line = 0; line < 6; ++line) {
        const int top = kDiagnosticTextOrigin + line * 42;
        int white = 0;
        for (int y = top; y < top + 21 && y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const std::uint8_t* p = picture->data() + (static_cast<std::size_t>(y) * width + x) * 4;
                if (p[0] == 255 && p[1] == 255 && p[2] == 255) ++white;
            }
        if (white > 100) ++bandsWithText;
    }
    EXPECT_EQ(bandsWithText, 6);

    // Outside the text the background stays as it is.
    const std::uint8_t* corner = picture->data() + (static_cast<std::size_t>(height - 1) * width + width - 1) * 4;
    EXPECT_EQ(corner[0], kDiagnosticBackground[0]);
    EXPECT_EQ(corner[2], kDiagnosticBackground[2]);
}

}  // namespace
