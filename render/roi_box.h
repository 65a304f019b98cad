#pragma once
// The centre-region box: where the H.264 centre video lies in the picture, drawn into the
// overlay layer's picture with its bit rate and size.
#include <cstdint>

#include "app/shared/frame_record.h"
#include "app/shared/shared_view_state.h"
#include "render/overlay_settings.h"
#include "render/pixel_primitives.h"

// (n x clamp(p, low, high) + 50) / 100 in 64-bit arithmetic.
int percent_of(int n, int p, int low, int high);

// The H.264 region in frame pixels for a W x H frame: the shown centre-region record's region
// when its full size is the frame's, else the configured band (bottom) or centred box. False
// without the H.264 region type, for an empty frame, or when the result is 4 pixels or less
// wide or high.
bool compute_roi_rect(const OverlaySettings& settings, const FrameRecord& roiRecord, int frameWidth, int frameHeight,
                      PixelRect& out);

// What the box shows and where it comes from.
struct RoiBoxInputs {
    bool diagnosticsVisible = false;
    const OverlaySettings* settings = nullptr;
    const RoiStreamStats* roiStats = nullptr;  // the statistics snapshot's centre-region figures
    const FrameRecord* roiRecord = nullptr;    // the centre-region picture shown
};

// Draws the box into a premultiplied picture of width x height (rows of stride bytes) that
// covers a frame of frameWidth x frameHeight.
void draw_roi_box(std::uint8_t* pixels, int width, int height, int stride, int frameWidth, int frameHeight,
                  const RoiBoxInputs& inputs);
