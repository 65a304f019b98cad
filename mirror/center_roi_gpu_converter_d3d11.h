#pragma once
// Converts a decoded picture (one slice of the decoder's texture array) into a BGRA texture with a
// shader-resource view through the Direct3D 11 video processor, cropping to the visible size.
// Output surfaces are written in turn, skipping any whose picture is still held (GpuSurfacePool).
#include <d3d11.h>
#include <wrl/client.h>

#include <vector>
#include <cstdint>
#include <memory>

#include "app/shared/frame_record.h"
#include "mirror/center_roi_stream.h"
#include "mirror/gpu_surface_pool.h"

// A new GPU picture holding a reference on both; the last owner releases the view, then the texture.
std::shared_ptr<GpuFrameResource> make_gpu_frame_resource(ID3D11Texture2D* texture, ID3D11ShaderResourceView* view);

class CenterRoiGpuConverter {
public:
    CenterRoiGpuConverter(ID3D11Device* device, ID3D11DeviceContext* context, DebugLineSink debug);
    ~CenterRoiGpuConverter() { release(); }
    CenterRoiGpuConverter(const CenterRoiGpuConverter&) = delete;
    CenterRoiGpuConverter& operator=(const CenterRoiGpuConverter&) = delete;

    bool usable() const { return device_ && context_; }
    // Processor and surfaces for these sizes; rebuilt only when one changes.
    bool ensure(int inputWidth, int inputHeight, int outputWidth, int outputHeight);
    // The converted picture, or null on failure.
    std::shared_ptr<GpuFrameResource> convert(ID3D11Texture2D* texture, unsigned arraySlice, int width, int height);
    void release();

private:
    void report_failure(const char* text, long result);

    struct Surface {
        Microsoft::WRL::ComPtr<ID3D11Texture2D> texture;
        Microsoft::WRL::ComPtr<ID3D11ShaderResourceView> view;
        Microsoft::WRL::ComPtr<ID3D11VideoProcessorOutputView> outputView;
    };
    // A BGRA surface of the output size with its two views; false (and a reported failure) otherwise.
    bool make_surface(Surface& surface);

    Microsoft::WRL::ComPtr<ID3D11Device> device_;
    Microsoft::WRL::ComPtr<ID3D11DeviceContext> context_;
    DebugLineSink debug_;
    Microsoft::WRL::ComPtr<ID3D11VideoDevice> videoDevice_;
    Microsoft::WRL::ComPtr<ID3D11VideoContext> videoContext_;
    Microsoft::WRL::ComPtr<ID3D11VideoProcessorEnumerator> enumerator_;
    Microsoft::WRL::ComPtr<ID3D11VideoProcessor> processor_;
    int inputWidth_ = 0, inputHeight_ = 0, outputWidth_ = 0, outputHeight_ = 0;
    bool failureReported_ = false;
    std::vector<Surface> surfaces_;
    GpuSurfacePool pool_;
};
