#pragma once
// The overlay layer: one premultiplied BGRA picture the size of the video rectangle holding the
// key-mapping picture and the diagnostic centre-region box, rebuilt only when something changed
// and kept in a texture that the render pass draws over the video each frame.
#include <cstdint>
#include <functional>
#include <vector>

#include "app/shared/frame_record.h"
#include "app/shared/shared_view_state.h"
#include "render/overlay_settings.h"

// A picture of width x height, rows of width x 4 bytes (blue, green, red, alpha, premultiplied).
struct OverlayImage {
    int width = 0;
    int height = 0;
    bool drewAnything = false;
    std::vector<std::uint8_t> pixels;  // empty when nothing was drawn
};

// Draws the key-mapping picture (the live profile with the editor's state) at width x height into
// the image; true when anything was drawn.
using MappingPictureDrawer = std::function<bool(int width, int height, OverlayImage& image)>;

// The layer's texture on the GPU.
class OverlayTexture {
public:
    virtual ~OverlayTexture() = default;
    // The texture and its view exist at exactly width x height.
    virtual bool exists_at(int width, int height) const = 0;
    virtual bool create(int width, int height) = 0;
    virtual void update(const std::uint8_t* pixels, int rowPitch) = 0;
    virtual void release() = 0;
};

struct OverlayFrame {
    float videoWidth = 1;  // the video rectangle
    float videoHeight = 1;
    bool diagnosticsVisible = false;
    const OverlaySettings* settings = nullptr;
    int pictureWidth = 0;  // the main picture shown (0 when none)
    int pictureHeight = 0;
    const RoiStreamStats* roiStats = nullptr;
    const FrameRecord* roiRecord = nullptr;
    std::int64_t steadyNowNs = 0;
};

class OverlayLayer {
public:
    OverlayLayer(OverlayTexture& texture, std::int64_t steadyNowNs);

    void set_mapping_picture(MappingPictureDrawer drawer);
    // The mapping picture changed (profile, macros, editor state, toolbar, window size).
    void request_refresh() { refresh_ = true; }
    void set_mapping_ui_hidden(bool hidden);

    // Rebuilds and uploads the picture when needed; true when it rebuilt.
    bool update(const OverlayFrame& frame);

    bool refresh_pending() const { return refresh_; }
    bool mapping_ui_hidden() const { return mappingUiHidden_; }
    int width() const { return width_; }
    int height() const { return height_; }
    bool drew_anything() const { return drewAnything_; }
    const std::vector<std::uint8_t>& pixels() const { return pixels_; }
    bool has_texture() const { return textureWidth_ > 0 && textureHeight_ > 0; }
    bool box_shown() const { return boxShownLast_; }

private:
    OverlayTexture& texture_;
    MappingPictureDrawer drawer_;
    bool refresh_ = true;
    bool mappingUiHidden_ = false;
    int width_ = 0;
    int height_ = 0;
    bool drewAnything_ = false;
    std::vector<std::uint8_t> pixels_;
    int textureWidth_ = 0;
    int textureHeight_ = 0;
    bool boxShownLast_ = false;
    std::int64_t lastBoxBuildNs_;
};
