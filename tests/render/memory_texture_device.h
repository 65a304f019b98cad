#pragma once
// A FrameTextureDevice in memory: textures with a padded row pitch, maps that can be made to fail,
// and a record of what was asked. Used by the intake tests and the upload benchmark.
#include <cstdint>
#include <map>
#include <vector>

#include "render/frame_texture_device.h"

struct FakeGpuPicture : GpuFrameResource {
    bool hasView = true;
};

class MemoryTextureDevice : public FrameTextureDevice {
public:
    struct Texture {
        int width = 0;
        int height = 0;
        std::uint32_t pitch = 0;
        std::vector<std::uint8_t> bytes;
        bool mapped = false;
    };

    std::uint32_t pitchPadding = 64;  // bytes added to each row, as drivers align rows
    bool failCreate = false;
    int failNextMaps = 0;  // this many maps fail, then maps work again
    std::int32_t failureCode = static_cast<std::int32_t>(0x887A0005u);
    int creates = 0;
    int releases = 0;
    int maps = 0;

    bool create_texture(TextureSlot slot, int width, int height) override {
        ++creates;
        if (failCreate) return false;
        Texture t;
        t.width = width;
        t.height = height;
        t.pitch = static_cast<std::uint32_t>(width) * 4u + pitchPadding;
        t.bytes.assign(static_cast<std::size_t>(t.pitch) * static_cast<std::size_t>(height), 0xCD);
        textures[slot] = std::move(t);
        return true;
    }
    void release_texture(TextureSlot slot) override {
        ++releases;
        textures.erase(slot);
    }
    bool map_texture(TextureSlot slot, MappedTexture& out, std::int32_t& errorCode) override {
        ++maps;
        auto it = textures.find(slot);
        if (it == textures.end() || failNextMaps > 0) {
            if (failNextMaps > 0) --failNextMaps;
            errorCode = failureCode;
            return false;
        }
        it->second.mapped = true;
        out.data = it->second.bytes.data();
        out.rowPitch = it->second.pitch;
        return true;
    }
    void unmap_texture(TextureSlot slot) override { textures[slot].mapped = false; }
    bool gpu_has_view(const GpuFrameResource& resource) const override {
        const auto* fake = dynamic_cast<const FakeGpuPicture*>(&resource);
        return fake != nullptr && fake->hasView;
    }

    bool has(TextureSlot slot) const { return textures.count(slot) != 0; }
    // Pixel (x, y) of a texture as B, G, R, X bytes packed little-endian.
    std::uint32_t pixel(TextureSlot slot, int x, int y) const {
        const Texture& t = textures.at(slot);
        const std::uint8_t* p =
            t.bytes.data() + static_cast<std::size_t>(t.pitch) * y + static_cast<std::size_t>(x) * 4;
        return static_cast<std::uint32_t>(p[0]) | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    }

    std::map<TextureSlot, Texture> textures;
};
