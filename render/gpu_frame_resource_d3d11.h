#pragma once
// A picture on the GPU as the centre-region decoder hands it over: a BGRA texture and its
// shader-resource view, released when the last record holding it lets go.
#include <d3d11.h>
#include <wrl/client.h>

#include "app/shared/frame_record.h"

struct D3D11GpuFrame : GpuFrameResource {
    Microsoft::WRL::ComPtr<ID3D11Texture2D> texture;
    Microsoft::WRL::ComPtr<ID3D11ShaderResourceView> view;
};

// The view of a GPU picture made by this program, or null.
inline ID3D11ShaderResourceView* gpu_frame_view(const GpuFrameResource* resource) {
    const auto* frame = dynamic_cast<const D3D11GpuFrame*>(resource);
    return frame ? frame->view.Get() : nullptr;
}
