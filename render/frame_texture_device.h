#pragma once
// The seam between frame intake and the GPU: two dynamic picture textures (the main picture and a
// CPU centre-region picture) that take new pixels only through a map with discard.
#include <cstddef>
#include <cstdint>

#include "app/shared/frame_record.h"

enum class TextureSlot { Main, Roi };

struct MappedTexture {
    std::uint8_t* data = nullptr;
    std::uint32_t rowPitch = 0;  // bytes from one row to the next, at least width * 4
};

class FrameTextureDevice {
public:
    virtual ~FrameTextureDevice() = default;
    // A width x height BGRA texture with CPU write access and a shader-resource view.
    virtual bool create_texture(TextureSlot slot, int width, int height) = 0;
    virtual void release_texture(TextureSlot slot) = 0;
    // Unbinds the picture from the pixel shader and maps with discard; on failure errorCode holds
    // the platform's code.
    virtual bool map_texture(TextureSlot slot, MappedTexture& out, std::int32_t& errorCode) = 0;
    virtual void unmap_texture(TextureSlot slot) = 0;
    // Whether a GPU picture carries a view this device can draw.
    virtual bool gpu_has_view(const GpuFrameResource& resource) const = 0;
};

// Copies rows of rowBytes from a tightly packed source into a pitched destination: one block when
// the pitches agree, else row by row.
void copy_picture_rows(std::uint8_t* dst, std::size_t dstPitch, const std::uint8_t* src, std::size_t rowBytes,
                       int rows);
