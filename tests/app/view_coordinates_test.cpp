/*
 * Checks the conversion between pixels and the 0 to 1000000 scale. Both directions scale by extent
 * - 1, so the last pixel is exactly 1000000, and out-of-range input is clamped to the ends. The
 * final test ties the two together by converting pixels there and back.
 */
#include "app/shared/view_coordinates.h"

#include <gtest/gtest.h>

namespace {

// For 500000 on 1080, half of 1079 is 539.5, which rounds to 540. Extents of 1 and 0 both give
// pixel 0.
TEST(ViewCoordinates, NormalizedToPixelRoundsAndClamps) {
    struct Case {
        std::int64_t value, extent;
        int pixel;
    } const cases[] = {
        {500000, 1080, 540},
        {1000000, 1080, 1079},
        {0, 1080, 0},
        {123456, 1, 0},
        {500000, 0, 0},
        {-5, 1080, 0},
        {2000000, 1080, 1079},
        // 4K and hostile extents: the product exceeds 32 bits and must not wrap.
        {1000000, 3840, 3839},
        {999999, 2'000'000'000, 1'999'997'999},
        {1000000, 2'147'483'647, 2'147'483'646},
    };
    for (const Case& c : cases)
        EXPECT_EQ(normalized_to_pixel(c.value, c.extent), c.pixel) << c.value << " on " << c.extent;
}

// Pixel 1 of 3 is 1 / 2, so 500000; an extent of 1 would divide by zero and gives 0 instead.
TEST(ViewCoordinates, ClientPixelToNormalizedCoversTheWholeRange) {
    struct Case {
        std::int64_t pixel, extent;
        int value;
    } const cases[] = {
        {0, 720, 0},
        {719, 720, 1000000},
        {800, 720, 1000000},
        {-3, 720, 0},
        {0, 1, 0},
        {5, 1, 0},
        {1, 3, 500000},
        {359, 719, 500000},
        {3839, 3840, 1000000},
        {1'073'741'823, 2'147'483'647, 500000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pixel_to_normalized(c.pixel, c.extent), c.value) << c.pixel << " of " << c.extent;
    const NormalizedPoint p = client_pixel_to_normalized(719, 0, 720, 1);
    EXPECT_EQ(p.x, 1000000);
    EXPECT_EQ(p.y, 0);  // a window one pixel high gives 0 on that axis
}

TEST(ViewCoordinates, PixelSurvivesARoundTripThroughNormalized) {
    for (int extent : {2, 3, 720, 1080, 2400, 3840}) {
        // Small extents visit every pixel; 3840 goes in steps of 40, which keeps the loop short.
        for (int pixel = 0; pixel < extent; pixel += 1 + extent / 97) {
            EXPECT_EQ(normalized_to_pixel(pixel_to_normalized(pixel, extent), extent), pixel)
                << pixel << " of " << extent;
        }
    }
}

}  // namespace
