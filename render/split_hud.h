#pragma once
// The split overlay: each part of a split JPEG frame tinted, outlined and labelled with its sender
// core, JPEG quality, size and sender time, drawn into the presenter's own copy of the picture.
#include <cstdint>

#include "app/shared/shared_view_state.h"
#include "render/frame_intake.h"
#include "render/overlay_settings.h"
#include "render/pixel_primitives.h"

// The two regions a tile is measured against, in picture pixels.
struct SplitRegions {
    bool h264Present = false;  // the H.264 video covers this region
    PixelRect h264;
    bool centrePresent = false;  // the finer JPEG centre region
    PixelRect centre;
};

SplitRegions split_regions(const OverlaySettings& settings, int width, int height);

enum TileClass : int {
    kOuterTile = 0,
    kCentreTile = 1,
    kVideoTile = 2,  // under the H.264 video: not drawn
};

// A tile at least half inside the H.264 region is a video tile, else one at least half inside the
// JPEG centre region a centre tile, else an outer tile. The tile is clipped to the picture first.
int classify_tile_against_roi(const PixelRect& tile, int width, int height, const SplitRegions& regions);

class SplitHud {
public:
    // The copy of the figures is stale and refreshes at the next draw.
    void invalidate() { valid_ = false; }

    // Draws into a picture of width x height (rows of stride bytes) while diagnosticsVisible.
    // The labels keep their figures between refreshes (once per hudRefreshMs, or when the number
    // of parts changes). nowNs is the steady clock.
    void draw(std::uint8_t* pixels, int width, int height, int stride, bool diagnosticsVisible,
              const StatisticsSnapshot& snapshot, const OverlaySettings& settings, std::int64_t nowNs);

    bool valid() const { return valid_; }
    int entry_count() const { return entryCount_; }

private:
    SplitStats figures_;
    int entryCount_ = 0;
    bool valid_ = false;
    std::int64_t refreshedNs_ = 0;
};
