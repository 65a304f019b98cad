/*
 * Uploads two CPU-drawn pictures, the statistics panel and the overlay, to textures and blends
 * them over what the render target already holds. Both draws end in draw_blended(), which shares
 * one vertex buffer and one blend state, so the overlay cannot be drawn before
 * create_panel_resources() has succeeded. The two textures live separately: release() drops the
 * overlay's alone, release_all() drops everything. Shaders, input layout, sampler, viewport and
 * render target must be bound by the caller.
 */
#include "render/picture_layers_d3d11.h"

#include <algorithm>
#include <cstring>

#include "render/bgra_texture_d3d11.h"
#include "render/stats_panel.h"

namespace {

constexpr UINT kStride = sizeof(QuadVertex);

}  // namespace

bool PictureLayersD3D11::create_panel_resources(ID3D11Device* device, ID3D11DeviceContext* context) {
    // Plain pointers that hold no reference: release_all() has to run before the owner lets go of
    // the device and context.
    device_ = device;
    context_ = context;
    if (device_ == nullptr || context_ == nullptr) return false;
    D3D11_BUFFER_DESC vb{};
    vb.ByteWidth = sizeof(QuadVertices);
    vb.Usage = D3D11_USAGE_DYNAMIC;
    vb.BindFlags = D3D11_BIND_VERTEX_BUFFER;
    vb.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    D3D11_BLEND_DESC blend{};
    D3D11_RENDER_TARGET_BLEND_DESC& rt = blend.RenderTarget[0];
    rt.BlendEnable = TRUE;
    // The source colour is already multiplied by its alpha, so it is added whole and just the
    // background is scaled. A source of 60 with alpha 128 over 200 gives 60 + 200 * 127 / 255,
    // about 160.
    rt.SrcBlend = D3D11_BLEND_ONE;
    rt.DestBlend = D3D11_BLEND_INV_SRC_ALPHA;
    rt.BlendOp = D3D11_BLEND_OP_ADD;
    rt.SrcBlendAlpha = D3D11_BLEND_ONE;
    rt.DestBlendAlpha = D3D11_BLEND_INV_SRC_ALPHA;
    rt.BlendOpAlpha = D3D11_BLEND_OP_ADD;
    rt.RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL;
    if (FAILED(device_->CreateBuffer(&vb, nullptr, &panelVertices_)) || !create_panel_texture(kPanelFirstRows) ||
        FAILED(device_->CreateBlendState(&blend, &blend_))) {
        release_all();
        return false;
    }
    return true;
}

bool PictureLayersD3D11::create_panel_texture(int rows) {
    panelView_.Reset();
    panelTexture_.Reset();
    // The row count stays 0 until both texture and view exist, so after a failure the next
    // upload_panel() sees a mismatch and tries again.
    panelRows_ = 0;
    const D3D11_TEXTURE2D_DESC tex = bgra_texture_desc(kPanelMaxWidth, rows, D3D11_BIND_SHADER_RESOURCE);
    if (FAILED(device_->CreateTexture2D(&tex, nullptr, &panelTexture_)) ||
        FAILED(device_->CreateShaderResourceView(panelTexture_.Get(), nullptr, &panelView_))) {
        panelView_.Reset();
        panelTexture_.Reset();
        return false;
    }
    panelRows_ = rows;
    return true;
}

void PictureLayersD3D11::release_all() {
    release();
    blend_.Reset();
    panelView_.Reset();
    panelTexture_.Reset();
    panelRows_ = 0;
    panelVertices_.Reset();
    device_ = nullptr;
    context_ = nullptr;
}

bool PictureLayersD3D11::upload_panel(const std::vector<std::uint8_t>& pixels, int rows, int surfaceRows) {
    if (!panel_ready() || surfaceRows < 1 || rows < 1) return false;
    if (pixels.size() < static_cast<std::size_t>(kPanelMaxWidth) * static_cast<std::size_t>(surfaceRows) * 4u)
        return false;
    // The panel grew taller than the texture: a failed remake leaves no panel until a build that
    // makes it.
    if ((surfaceRows != panelRows_ || !panelTexture_) && !create_panel_texture(surfaceRows)) return false;
    // The box is left, top, front, right, bottom, back. With rows 120 and surfaceRows 256 it
    // covers the top 120 rows; the 136 below keep what they held.
    const D3D11_BOX box{0, 0, 0, static_cast<UINT>(kPanelMaxWidth), static_cast<UINT>(std::min(rows, surfaceRows)), 1};
    context_->UpdateSubresource(panelTexture_.Get(), 0, &box, pixels.data(), kPanelMaxWidth * 4, 0);
    return true;
}

void PictureLayersD3D11::draw_panel(const QuadVertices& quad) {
    if (panelView_ && panelVertices_) draw_blended(panelView_.Get(), quad);
}

void PictureLayersD3D11::draw_overlay() {
    if (overlayView_ && panelVertices_) draw_blended(overlayView_.Get(), full_viewport_quad());
}

void PictureLayersD3D11::draw_blended(ID3D11ShaderResourceView* view, const QuadVertices& quad) {
    D3D11_MAPPED_SUBRESOURCE mapped{};
    // Discarding gives the buffer fresh memory, so the overlay's quad and the panel's quad can
    // pass through the same buffer in one frame without disturbing a draw still queued.
    if (FAILED(context_->Map(panelVertices_.Get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped))) return;
    std::memcpy(mapped.pData, quad.data(), sizeof(quad));
    context_->Unmap(panelVertices_.Get(), 0);
    const float factors[4] = {0, 0, 0, 0};
    context_->OMSetBlendState(blend_.Get(), factors, 0xFFFFFFFFu);
    ID3D11Buffer* vb = panelVertices_.Get();
    const UINT offset = 0;
    context_->IASetVertexBuffers(0, 1, &vb, &kStride, &offset);
    context_->PSSetShaderResources(0, 1, &view);
    context_->Draw(6, 0);
    // A bound view keeps its texture alive, so the slot is emptied, and blending goes back to the
    // default opaque state.
    ID3D11ShaderResourceView* none = nullptr;
    context_->PSSetShaderResources(0, 1, &none);
    context_->OMSetBlendState(nullptr, factors, 0xFFFFFFFFu);
}

bool PictureLayersD3D11::exists_at(int width, int height) const {
    return overlayTexture_ && overlayView_ && overlayWidth_ == width && overlayHeight_ == height;
}

bool PictureLayersD3D11::create(int width, int height) {
    // The old texture goes first, so any failure below leaves no overlay texture and exists_at()
    // answers false for a real size.
    release();
    if (device_ == nullptr || width < 1 || height < 1) return false;
    const D3D11_TEXTURE2D_DESC desc = bgra_texture_desc(width, height, D3D11_BIND_SHADER_RESOURCE);
    if (FAILED(device_->CreateTexture2D(&desc, nullptr, &overlayTexture_)) ||
        FAILED(device_->CreateShaderResourceView(overlayTexture_.Get(), nullptr, &overlayView_))) {
        release();
        return false;
    }
    overlayWidth_ = width;
    overlayHeight_ = height;
    return true;
}

void PictureLayersD3D11::update(const std::uint8_t* pixels, int rowPitch) {
    if (overlayTexture_ && pixels != nullptr) {
        context_->UpdateSubresource(overlayTexture_.Get(), 0, nullptr, pixels, static_cast<UINT>(rowPitch), 0);
    }
}

void PictureLayersD3D11::release() {
    overlayView_.Reset();
    overlayTexture_.Reset();
    overlayWidth_ = 0;
    overlayHeight_ = 0;
}
