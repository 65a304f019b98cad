/*
 * Holds one dynamic texture with its view per slot and gives the CPU write access to it. A slot is
 * created first, then mapped, written and unmapped for each picture, and its view is bound for
 * drawing. Failed creation leaves the slot empty, which map_texture reports as E_POINTER.
 */
#include "render/frame_texture_device_d3d11.h"

#include "render/bgra_texture_d3d11.h"
#include "render/gpu_frame_resource_d3d11.h"

// Existing textures are left alone, so those of a previous device must go through release_all.
void FrameTextureDeviceD3D11::attach(ID3D11Device* device, ID3D11DeviceContext* context) {
    device_ = device;
    context_ = context;
}

void FrameTextureDeviceD3D11::release_all() {
    main_ = Texture{};
    roi_ = Texture{};
}

bool FrameTextureDeviceD3D11::create_texture(TextureSlot slot, int width, int height) {
    Texture& t = at(slot);
    // The old texture goes first, so every failure below leaves the slot empty.
    t = Texture{};
    if (device_ == nullptr || width <= 0 || height <= 0) return false;
    const D3D11_TEXTURE2D_DESC desc =
        bgra_texture_desc(width, height, D3D11_BIND_SHADER_RESOURCE, D3D11_USAGE_DYNAMIC, D3D11_CPU_ACCESS_WRITE);
    if (FAILED(device_->CreateTexture2D(&desc, nullptr, &t.texture))) return false;
    if (FAILED(device_->CreateShaderResourceView(t.texture.Get(), nullptr, &t.view))) {
        t = Texture{};
        return false;
    }
    return true;
}

void FrameTextureDeviceD3D11::release_texture(TextureSlot slot) { at(slot) = Texture{}; }

bool FrameTextureDeviceD3D11::map_texture(TextureSlot slot, MappedTexture& out, std::int32_t& errorCode) {
    Texture& t = at(slot);
    if (context_ == nullptr || !t.texture) {
        errorCode = static_cast<std::int32_t>(E_POINTER);
        return false;
    }
    // Pixel shader slot 0 stays unbound afterwards, even if the map fails, so drawing has to bind
    // its view again.
    ID3D11ShaderResourceView* none = nullptr;
    context_->PSSetShaderResources(0, 1, &none);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    // Discard makes the previous contents undefined: the caller must write the whole picture.
    const HRESULT hr = context_->Map(t.texture.Get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped);
    if (FAILED(hr)) {
        errorCode = static_cast<std::int32_t>(hr);
        return false;
    }
    out.data = static_cast<std::uint8_t*>(mapped.pData);
    out.rowPitch = mapped.RowPitch;
    return true;
}

void FrameTextureDeviceD3D11::unmap_texture(TextureSlot slot) {
    Texture& t = at(slot);
    if (context_ != nullptr && t.texture) context_->Unmap(t.texture.Get(), 0);
}

bool FrameTextureDeviceD3D11::gpu_has_view(const GpuFrameResource& resource) const {
    return gpu_frame_view(&resource) != nullptr;
}

// A borrowed pointer, null for an empty slot; it holds no reference of its own.
ID3D11ShaderResourceView* FrameTextureDeviceD3D11::view(TextureSlot slot) const { return at(slot).view.Get(); }
