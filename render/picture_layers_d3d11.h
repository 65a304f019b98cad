#pragma once
// The Direct3D 11 objects of the statistics panel and the overlay layer: the panel's vertex
// buffer, texture and premultiplied-alpha blend state (shared with the overlay layer), and the
// overlay layer's texture. The render pass has bound the shaders, input layout and sampler.
#include <d3d11.h>
#include <wrl/client.h>

#include <cstdint>
#include <vector>

#include "render/overlay_layer.h"
#include "render/render_plan.h"

class PictureLayersD3D11 final : public OverlayTexture {
public:
    // The panel's vertex buffer, texture, view and blend state; false when any fails.
    bool create_panel_resources(ID3D11Device* device, ID3D11DeviceContext* context);
    void release_all();

    // The panel's resources were made (its texture may still be remade by an upload).
    bool panel_ready() const { return panelVertices_ != nullptr; }
    // The panel texture's top rows (those the panel uses) from kPanelMaxWidth x surfaceRows pixels;
    // a texture of other rows is made again at that size first. False when nothing went up.
    bool upload_panel(const std::vector<std::uint8_t>& pixels, int rows, int surfaceRows);
    void draw_panel(const QuadVertices& quad);
    // The overlay picture over the whole viewport (the video rectangle).
    void draw_overlay();

    // OverlayTexture
    bool exists_at(int width, int height) const override;
    bool create(int width, int height) override;
    void update(const std::uint8_t* pixels, int rowPitch) override;
    void release() override;

private:
    void draw_blended(ID3D11ShaderResourceView* view, const QuadVertices& quad);
    bool create_panel_texture(int rows);

    ID3D11Device* device_ = nullptr;
    ID3D11DeviceContext* context_ = nullptr;
    Microsoft::WRL::ComPtr<ID3D11Buffer> panelVertices_;
    Microsoft::WRL::ComPtr<ID3D11Texture2D> panelTexture_;
    Microsoft::WRL::ComPtr<ID3D11ShaderResourceView> panelView_;
    int panelRows_ = 0;
    Microsoft::WRL::ComPtr<ID3D11BlendState> blend_;
    Microsoft::WRL::ComPtr<ID3D11Texture2D> overlayTexture_;
    Microsoft::WRL::ComPtr<ID3D11ShaderResourceView> overlayView_;
    int overlayWidth_ = 0;
    int overlayHeight_ = 0;
};
