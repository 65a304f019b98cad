/*
 * Checks the arithmetic that places video and region pictures on screen, comparing returned values
 * only, without a graphics device. A region record goes through the size and permission checks and
 * then becomes six vertices, in which pixel positions map to -1..1 and y is flipped. The upscale
 * tests cover the constants and the decision to run.
 */
#include "render/render_plan.h"

#include <gtest/gtest.h>

namespace {

// The full size matters as much as the rectangle: it is the divisor that turns region pixels into
// viewport coordinates.
FrameRecord region(int x, int y, int w, int h, int fullW, int fullH) {
    FrameRecord r;
    r.sequence = 2'000'000'001;
    r.hasRoi = true;
    r.roiX = x;
    r.roiY = y;
    r.roiWidth = w;
    r.roiHeight = h;
    r.fullWidth = fullW;
    r.fullHeight = fullH;
    return r;
}

TEST(RoiQuad, GrowsTwoPixelsAndClipsAtTheFrameEdges) {
    // roiX = 1: the grown left edge is clamped to 0; touching the right edge: not grown beyond it.
    const QuadVertices q = roi_quad(region(1, 100, 99, 50, 100, 200));
    // Vertices 0, 1, 2 and 5 are top left, top right, bottom right and bottom left. The left edge
    // 1 - 2 would be -1, and the right edge 1 + 99 + 2 would be 102, so both are clipped.
    EXPECT_FLOAT_EQ(q[0].x, -1.0f);                    // left at x = 0
    EXPECT_FLOAT_EQ(q[1].x, 1.0f);                     // right at x = 100
    EXPECT_FLOAT_EQ(q[0].y, 1.0f - 98.0f * 2 / 200);   // top grown to 98
    EXPECT_FLOAT_EQ(q[2].y, 1.0f - 152.0f * 2 / 200);  // bottom grown to 152
    // Texture coordinates still end at exactly 0 and 1, so growing the quad stretches the region's
    // picture slightly instead of sampling outside it.
    EXPECT_FLOAT_EQ(q[2].u, 1.0f);
    EXPECT_FLOAT_EQ(q[2].v, 1.0f);
    EXPECT_FLOAT_EQ(q[5].u, 0.0f);
    EXPECT_FLOAT_EQ(q[5].v, 1.0f);
}

TEST(RoiQuad, ACentredRegionGrowsOnEverySide) {
    const QuadVertices q = roi_quad(region(40, 80, 20, 40, 100, 200));
    // No clipping here: 40 - 2 = 38 and 40 + 20 + 2 = 62 across, 80 - 2 = 78 and 80 + 40 + 2 = 122
    // down.
    EXPECT_FLOAT_EQ(q[0].x, 38.0f * 2 / 100 - 1);
    EXPECT_FLOAT_EQ(q[1].x, 62.0f * 2 / 100 - 1);
    EXPECT_FLOAT_EQ(q[0].y, 1 - 78.0f * 2 / 200);
    EXPECT_FLOAT_EQ(q[5].y, 1 - 122.0f * 2 / 200);
}

TEST(FullViewportQuad, CoversTheViewportWithTheTextureUpright) {
    const QuadVertices q = full_viewport_quad();
    EXPECT_FLOAT_EQ(q[0].x, -1);
    EXPECT_FLOAT_EQ(q[0].y, 1);
    EXPECT_FLOAT_EQ(q[0].v, 0);
    EXPECT_FLOAT_EQ(q[5].y, -1);
    EXPECT_FLOAT_EQ(q[5].v, 1);
}

TEST(Upscale, ConstantsCarrySizesReciprocalsAndClampedSharpness) {
    const UpscaleConstants c = upscale_constants(1080, 2400, 411, 915, 1.7f);
    EXPECT_FLOAT_EQ(c.srcSize[0], 1080);
    EXPECT_FLOAT_EQ(c.dstSize[1], 915);
    EXPECT_FLOAT_EQ(c.srcTexelSize[1], 1.0f / 2400);
    EXPECT_FLOAT_EQ(c.sharpness, 1.0f);
    EXPECT_FLOAT_EQ(upscale_constants(1, 1, 2, 2, -0.5f).sharpness, 0.0f);
    EXPECT_FLOAT_EQ(upscale_constants(1, 1, 2, 2, kDefaultSharpness).sharpness, 0.28f);
}

TEST(Upscale, RunsOnlyWithShadersASourceAndADestinationAboveOnePixel) {
    const VideoRect rect{0, 0, 410.6f, 914.4f};
    const UpscaleDecision d = decide_upscale(true, true, 1080, 2400, rect);
    EXPECT_TRUE(d.use);
    // Sizes go to the nearest pixel: 410.6 becomes 411 and 914.4 becomes 914. A width of 1.4
    // becomes 1, which is refused below.
    EXPECT_EQ(d.dstWidth, 411);
    EXPECT_EQ(d.dstHeight, 914);
    EXPECT_FALSE(decide_upscale(false, true, 1080, 2400, rect).use);
    EXPECT_FALSE(decide_upscale(true, false, 1080, 2400, rect).use);
    EXPECT_FALSE(decide_upscale(true, true, 0, 2400, rect).use);
    EXPECT_FALSE(decide_upscale(true, true, 1080, 2400, VideoRect{0, 0, 1.4f, 500}).use);
}

TEST(VideoSize, FallsBackToTheRegionsFullSizeWithoutAMainPicture) {
    FrameRecord main;
    EXPECT_FALSE(video_size_for(main, FrameRecord{}).valid());
    const FrameRecord roi = region(0, 0, 10, 10, 1080, 2400);
    EXPECT_EQ(video_size_for(main, roi).width, 1080);
    main.width = 720;
    main.height = 1600;
    EXPECT_EQ(video_size_for(main, roi).width, 720);
}

TEST(RoiQuadWanted, NeedsH264ASourceAndAMatchingMainPictureOrTheCentreOnlyLayout) {
    PresenterSettings s;
    s.regionH264 = true;
    FrameRecord main;
    main.width = 1080;
    main.height = 2400;
    const FrameRecord roi = region(100, 100, 200, 200, 1080, 2400);
    EXPECT_TRUE(roi_quad_wanted(s, main, true, roi, true));
    EXPECT_FALSE(roi_quad_wanted(s, main, true, roi, false));
    EXPECT_FALSE(roi_quad_wanted(s, main, false, roi, true));
    // 2408 rows against the main picture's 2400: a mismatch in one dimension is enough to refuse
    // the quad.
    FrameRecord coded = region(100, 100, 200, 200, 1080, 2408);
    EXPECT_FALSE(roi_quad_wanted(s, main, true, coded, true));
    // With the centre-only layout at position 0, neither the matching size nor the third argument
    // is required any more.
    s.centreOnly = true;
    s.videoPosition = 0;
    EXPECT_TRUE(roi_quad_wanted(s, main, false, coded, true));
    s.regionH264 = false;
    EXPECT_FALSE(roi_quad_wanted(s, main, true, roi, true));
}

}  // namespace
