#pragma once
// The per-picture decisions of the render pass, apart from the Direct3D calls that carry them out:
// what is drawn where, whether the upscale passes run, the centre-region quad and the view
// transform handed to the direct touch input.
#include <array>
#include <cstdint>

#include "app/shared/frame_record.h"
#include "render/letterbox.h"
#include "render/presenter_settings.h"

struct QuadVertex {
    float x, y, z, u, v;
};
static_assert(sizeof(QuadVertex) == 20, "the input layout's stride");
using QuadVertices = std::array<QuadVertex, 6>;

// The quad that covers the whole viewport, texture top-left at the top-left corner.
QuadVertices full_viewport_quad();

// The centre region grown by 2 pixels on each side and clipped to the full picture, in the video
// rectangle's device coordinates; the whole centre-region texture is stretched over it.
// The record must have a valid region.
QuadVertices roi_quad(const FrameRecord& roi);

struct UpscaleConstants {  // the 32-byte constant buffer of both upscale passes
    float srcSize[2];
    float dstSize[2];
    float srcTexelSize[2];
    float sharpness;
    float padding;
};
static_assert(sizeof(UpscaleConstants) == 32, "constant buffer layout");

inline constexpr float kDefaultSharpness = 0.28f;

UpscaleConstants upscale_constants(int srcWidth, int srcHeight, int dstWidth, int dstHeight, float sharpness);

// Destination size of the upscale passes for a video rectangle (each side rounded, at least 1),
// and whether upscaling applies: enabled, shaders ready, a source and a destination above 1.
struct UpscaleDecision {
    bool use = false;
    int dstWidth = 1;
    int dstHeight = 1;
};
UpscaleDecision decide_upscale(bool enabled, bool shadersReady, int srcWidth, int srcHeight, const VideoRect& rect);

// The picture size that sets the video rectangle: the main picture's, else the centre region's
// full size when the main picture has none.
struct VideoSize {
    int width = 0;
    int height = 0;
    bool valid() const { return width > 0 && height > 0; }
};
VideoSize video_size_for(const FrameRecord& main, const FrameRecord& roi);

// The centre-region picture is drawn over the main one only in the H.264 region mode, with a
// source to draw, and either over a main picture of exactly its full size or in the centre-only layout.
bool roi_quad_wanted(const PresenterSettings& settings, const FrameRecord& main, bool mainShown, const FrameRecord& roi,
                     bool roiSourceExists);

// Where the picture lies in the window, for mapping mouse positions onto the phone.
struct ViewTransform {
    bool valid = false;
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
    int pictureWidth = 0;
    int pictureHeight = 0;
};
