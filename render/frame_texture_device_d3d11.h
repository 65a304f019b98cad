/*
 * Declares a texture device that owns its two textures through ComPtr but only borrows the
 * Direct3D device and context.
 */
#pragma once
// The two dynamic picture textures of frame intake on a Direct3D 11 device.
#include <d3d11.h>
#include <wrl/client.h>

#include "render/frame_texture_device.h"

class FrameTextureDeviceD3D11 : public FrameTextureDevice {
public:
    // Null pointers are accepted; creating and mapping then fail by returning false.
    void attach(ID3D11Device* device, ID3D11DeviceContext* context);
    void release_all();

    bool create_texture(TextureSlot slot, int width, int height) override;
    void release_texture(TextureSlot slot) override;
    bool map_texture(TextureSlot slot, MappedTexture& out, std::int32_t& errorCode) override;
    void unmap_texture(TextureSlot slot) override;
    bool gpu_has_view(const GpuFrameResource& resource) const override;

    ID3D11ShaderResourceView* view(TextureSlot slot) const;

private:
    // Texture and view are filled and cleared together, so a slot that was created successfully
    // can be both written and drawn.
    struct Texture {
        Microsoft::WRL::ComPtr<ID3D11Texture2D> texture;
        Microsoft::WRL::ComPtr<ID3D11ShaderResourceView> view;
    };
    Texture& at(TextureSlot slot) { return slot == TextureSlot::Main ? main_ : roi_; }
    const Texture& at(TextureSlot slot) const { return slot == TextureSlot::Main ? main_ : roi_; }

    // Not reference counted: both must outlive their use here or be replaced through attach.
    ID3D11Device* device_ = nullptr;
    ID3D11DeviceContext* context_ = nullptr;
    Texture main_;
    Texture roi_;
};
