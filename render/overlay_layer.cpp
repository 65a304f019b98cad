/*
 * Builds the overlay picture in CPU memory and keeps a texture of matching size in step with it.
 * Each update first decides whether a rebuild is due, then lets the mapping drawer fill the
 * picture, draws the region box over it and uploads the result. An empty result releases the
 * texture. Setters only request a rebuild, which the next update carries out.
 */
#include "render/overlay_layer.h"

#include <algorithm>
#include <cmath>

#include "render/roi_box.h"

namespace {

constexpr std::int64_t kFirstBoxBackdateNs = 2'000'000'000;
constexpr float kLargestSide = 16384.0f;  // beyond any texture the device takes

int side_of(float v) {
    if (!(v >= 1.0f)) return 1;  // also NaN
    // Clamped before the cast, since converting a float beyond the range of int is undefined.
    return static_cast<int>(std::min(v, kLargestSide));
}

std::size_t bytes_for(int w, int h) { return static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4u; }

}  // namespace

// Dating the last box build two seconds back lets the first box appear without waiting for any
// refresh interval up to that length.
OverlayLayer::OverlayLayer(OverlayTexture& texture, std::int64_t steadyNowNs)
    : texture_(texture), lastBoxBuildNs_(steadyNowNs - kFirstBoxBackdateNs) {}

void OverlayLayer::set_mapping_picture(MappingPictureDrawer drawer) {
    drawer_ = std::move(drawer);
    refresh_ = true;
}

void OverlayLayer::set_mapping_ui_hidden(bool hidden) {
    if (hidden != mappingUiHidden_) refresh_ = true;
    mappingUiHidden_ = hidden;
}

bool OverlayLayer::update(const OverlayFrame& f) {
    static const OverlaySettings kDefaults;
    const OverlaySettings& settings = f.settings ? *f.settings : kDefaults;
    const int w = side_of(f.videoWidth);
    const int h = side_of(f.videoHeight);
    const bool sizeChanged = w != width_ || h != height_;
    const bool boxWanted = f.diagnosticsVisible && settings.regionH264 && f.pictureWidth > 0 && f.pictureHeight > 0;
    const bool boxDue = boxWanted && f.steadyNowNs - lastBoxBuildNs_ >= settings.refresh_interval_ns();
    // Comparing with the previous box state also forces a rebuild when the box is switched off,
    // which erases it from the picture.
    if (!sizeChanged && boxWanted == boxShownLast_ && !refresh_ && !boxDue) return false;

    OverlayImage image;
    image.width = w;
    image.height = h;
    if (!mappingUiHidden_ && drawer_) {
        image.drewAnything = drawer_(w, h, image);
        // A picture that does not cover its size is never read.
        if (image.width != w || image.height != h || image.pixels.size() != bytes_for(w, h)) {
            image.width = w;
            image.height = h;
            image.pixels.clear();
            image.drewAnything = false;
        }
    }
    // Cleared before the upload because creating a texture below sets it again.
    refresh_ = false;

    if (!image.drewAnything || image.pixels.empty()) {
        image.pixels.clear();
        image.drewAnything = false;
        // The box needs a canvas even when the mapping picture is absent, so one of all-zero
        // pixels is made for it.
        if (boxWanted) {
            image.pixels.assign(bytes_for(w, h), 0);
            image.drewAnything = true;
        }
    }
    if (!image.pixels.empty() && boxWanted) {
        static const RoiStreamStats kNoStats;
        static const FrameRecord kNoRecord;
        const RoiBoxInputs box{true, &settings, f.roiStats ? f.roiStats : &kNoStats,
                               f.roiRecord ? f.roiRecord : &kNoRecord};
        draw_roi_box(image.pixels.data(), w, h, w * 4, f.pictureWidth, f.pictureHeight, box);
    }

    width_ = image.width;
    height_ = image.height;
    drewAnything_ = image.drewAnything;
    pixels_ = std::move(image.pixels);

    if (pixels_.empty()) {
        if (has_texture()) texture_.release();
        textureWidth_ = 0;
        textureHeight_ = 0;
    } else if (w > 1 && h > 1) {
        if (has_texture() && textureWidth_ == w && textureHeight_ == h && texture_.exists_at(w, h)) {
            texture_.update(pixels_.data(), w * 4);
        } else {
            texture_.release();
            // Zeroed before the attempt, so after a failed create the sizes do not match and the
            // next rebuild tries again.
            textureWidth_ = 0;
            textureHeight_ = 0;
            if (texture_.create(w, h)) {
                textureWidth_ = w;
                textureHeight_ = h;
                refresh_ = true;  // the next pass builds once more into the new texture
                texture_.update(pixels_.data(), w * 4);
            }
        }
    }
    boxShownLast_ = boxWanted;
    // Any rebuild that includes the box restarts its refresh interval, whatever caused that
    // rebuild.
    if (boxWanted) lastBoxBuildNs_ = f.steadyNowNs;
    return true;
}
