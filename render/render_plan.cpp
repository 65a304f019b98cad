/*
 * Stateless arithmetic that turns frame records, settings and the video rectangle into vertices,
 * shader constants and yes/no decisions. The size from video_size_for determines the video
 * rectangle, which decide_upscale rounds to whole pixels. roi_quad_wanted tells whether the
 * geometry from roi_quad is to be drawn.
 */
#include "render/render_plan.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr int kRoiGrowPixels = 2;
}

QuadVertices full_viewport_quad() {
    return QuadVertices{
        {{-1, 1, 0, 0, 0}, {1, 1, 0, 1, 0}, {1, -1, 0, 1, 1}, {-1, 1, 0, 0, 0}, {1, -1, 0, 1, 1}, {-1, -1, 0, 0, 1}}};
}

// Example: roiX 100, roiWidth 200, fullWidth 1000 gives pixels 98 to 302, so x runs from -0.804 to
// -0.396. The sums are widened to 64 bits so that position plus size cannot overflow an int.
QuadVertices roi_quad(const FrameRecord& roi) {
    const std::int64_t left = std::max<std::int64_t>(static_cast<std::int64_t>(roi.roiX) - kRoiGrowPixels, 0);
    const std::int64_t top = std::max<std::int64_t>(static_cast<std::int64_t>(roi.roiY) - kRoiGrowPixels, 0);
    const std::int64_t right =
        std::min<std::int64_t>(static_cast<std::int64_t>(roi.roiX) + roi.roiWidth + kRoiGrowPixels, roi.fullWidth);
    const std::int64_t bottom =
        std::min<std::int64_t>(static_cast<std::int64_t>(roi.roiY) + roi.roiHeight + kRoiGrowPixels, roi.fullHeight);
    const float fw = static_cast<float>(std::max(roi.fullWidth, 1));
    const float fh = static_cast<float>(std::max(roi.fullHeight, 1));
    auto nx = [fw](std::int64_t px) { return static_cast<float>(px) * 2.0f / fw - 1.0f; };
    // Picture rows count downwards but device y points up, so row 0 maps to 1 and row fullHeight
    // to -1.
    auto ny = [fh](std::int64_t py) { return 1.0f - static_cast<float>(py) * 2.0f / fh; };
    const float l = nx(left), r = nx(right), t = ny(top), b = ny(bottom);
    return QuadVertices{
        {{l, t, 0, 0, 0}, {r, t, 0, 1, 0}, {r, b, 0, 1, 1}, {l, t, 0, 0, 0}, {r, b, 0, 1, 1}, {l, b, 0, 0, 1}}};
}

UpscaleConstants upscale_constants(int srcWidth, int srcHeight, int dstWidth, int dstHeight, float sharpness) {
    UpscaleConstants c{};
    c.srcSize[0] = static_cast<float>(srcWidth);
    c.srcSize[1] = static_cast<float>(srcHeight);
    c.dstSize[0] = static_cast<float>(dstWidth);
    c.dstSize[1] = static_cast<float>(dstHeight);
    // An empty source gives a texel size of 0 instead of a division by zero.
    c.srcTexelSize[0] = srcWidth > 0 ? 1.0f / static_cast<float>(srcWidth) : 0.0f;
    c.srcTexelSize[1] = srcHeight > 0 ? 1.0f / static_cast<float>(srcHeight) : 0.0f;
    c.sharpness = std::clamp(sharpness, 0.0f, 1.0f);
    c.padding = 0.0f;
    return c;
}

UpscaleDecision decide_upscale(bool enabled, bool shadersReady, int srcWidth, int srcHeight, const VideoRect& rect) {
    UpscaleDecision d;
    d.dstWidth = std::max(1, static_cast<int>(std::lround(rect.width)));
    d.dstHeight = std::max(1, static_cast<int>(std::lround(rect.height)));
    // The sizes above were raised to at least 1, so an empty rectangle shows up as 1 and is
    // refused here.
    d.use = enabled && shadersReady && srcWidth > 0 && srcHeight > 0 && d.dstWidth > 1 && d.dstHeight > 1;
    return d;
}

VideoSize video_size_for(const FrameRecord& main, const FrameRecord& roi) {
    if (main.width > 0 && main.height > 0) return VideoSize{main.width, main.height};
    if (roi.has_valid_roi()) return VideoSize{roi.fullWidth, roi.fullHeight};
    return VideoSize{};
}

bool roi_quad_wanted(const PresenterSettings& settings, const FrameRecord& main, bool mainShown, const FrameRecord& roi,
                     bool roiSourceExists) {
    if (!settings.regionH264 || !roi.has_valid_roi() || !roiSourceExists) return false;
    // The quad is placed as fractions of the region's full size, so over a main picture of another
    // size it would cover the wrong part.
    const bool overMatchingMain = mainShown && main.width == roi.fullWidth && main.height == roi.fullHeight;
    return overMatchingMain || settings.centre_only_layout();
}
