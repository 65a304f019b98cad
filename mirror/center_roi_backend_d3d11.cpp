/*
 * Connects FFmpeg's hardware decoding to a Direct3D 11 device, so that decoded pictures stay on
 * the GPU. The backend first gives FFmpeg a device context, then finds the texture and array slice
 * inside a decoded frame and passes them to the converter; diagnostic pictures drawn on the CPU
 * take a separate upload path. The receiver builder holds the device and context in a decoder
 * factory, and the backend with its COM scope is created when that factory runs. That ties the
 * backend to the thread calling the factory, which must also be the one that destroys it.
 */
#include "mirror/center_roi_backend_d3d11.h"

#include <d3d10.h>
#include <objbase.h>
#include <windows.h>
#include <wrl/client.h>

#include <cstdio>

#include "mirror/center_roi_gpu_converter_d3d11.h"
#include "render/bgra_texture_d3d11.h"
#include "render/gpu_frame_resource_d3d11.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/hwcontext.h>
#include <libavutil/hwcontext_d3d11va.h>
#include <libavutil/pixfmt.h>
}

using Microsoft::WRL::ComPtr;

namespace {

// COM for the thread that builds the backend, undone when the backend goes (after every COM
// object of the decoder was released).
class ComThreadScope {
public:
    // S_FALSE, meaning COM was already initialised on this thread, also counts as success and
    // needs its own CoUninitialize. If the thread already has another apartment model the call
    // fails, and the destructor then leaves COM alone.
    ComThreadScope() : initialised_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {}
    ~ComThreadScope() {
        if (initialised_) CoUninitialize();
    }
    ComThreadScope(const ComThreadScope&) = delete;
    ComThreadScope& operator=(const ComThreadScope&) = delete;

private:
    bool initialised_;
};

// The texture of a Direct3D 11 frame and its array slice; a reference is held while it lives.
struct FrameTextureRef {
    ComPtr<ID3D11Texture2D> texture;
    unsigned slice = 0;
};

// Handles the two layouts FFmpeg uses for Direct3D 11 frames. Another format, or a legacy frame
// without a view, gives a null texture, which callers take as no GPU picture.
FrameTextureRef texture_of(const AVFrame& frame, int format) {
    FrameTextureRef out;
    if (format == AV_PIX_FMT_D3D11) {
        // Assigning the raw pointer to the ComPtr adds a reference; the frame keeps its own.
        out.texture = reinterpret_cast<ID3D11Texture2D*>(frame.data[0]);
        // FFmpeg stores the array index itself in this pointer field, so a value of 3 means slice
        // 3 and is not an address to follow.
        out.slice = static_cast<unsigned>(reinterpret_cast<std::intptr_t>(frame.data[1]));
    } else if (format == AV_PIX_FMT_D3D11VA_VLD) {
        // The legacy format carries a decoder output view instead of a texture, so both slice and
        // texture have to be asked from the view.
        auto* view = reinterpret_cast<ID3D11VideoDecoderOutputView*>(frame.data[3]);
        if (!view) return out;
        D3D11_VIDEO_DECODER_OUTPUT_VIEW_DESC desc{};
        view->GetDesc(&desc);
        out.slice = desc.Texture2D.ArraySlice;
        ComPtr<ID3D11Resource> resource;
        view->GetResource(&resource);
        if (resource) resource.As(&out.texture);
    }
    return out;
}

// Must be created and destroyed on the same thread, because com_ initialises and releases COM for
// the thread it runs on.
class D3D11Backend final : public CenterRoiGpuBackend {
public:
    D3D11Backend(ID3D11Device* device, ID3D11DeviceContext* context, DebugLineSink debug)
        : device_(device), context_(context), debug_(debug), converter_(device, context, debug) {}

    // On success the caller owns the reference in out and releases it with av_buffer_unref. On
    // failure out holds nothing to free, and the result is a negative FFmpeg code.
    int create_hw_device(AVBufferRef** out) override {
        *out = nullptr;
        // With no device to share, FFmpeg creates its own; its textures then belong to a different
        // device from the presenter's.
        if (!device_) return av_hwdevice_ctx_create(out, AV_HWDEVICE_TYPE_D3D11VA, nullptr, nullptr, 0);
        AVBufferRef* ref = av_hwdevice_ctx_alloc(AV_HWDEVICE_TYPE_D3D11VA);
        if (!ref) return AVERROR(ENOMEM);
        auto* hw = reinterpret_cast<AVHWDeviceContext*>(ref->data);
        auto* d3d = hw ? static_cast<AVD3D11VADeviceContext*>(hw->hwctx) : nullptr;
        if (!d3d) {
            av_buffer_unref(&ref);
            return AVERROR(EINVAL);
        }
        // FFmpeg releases what it holds when the context goes.
        d3d->device = device_.Get();
        // The device context takes over one reference and releases it when freed. Without this
        // AddRef that release would use up the reference held by device_.
        d3d->device->AddRef();
        if (context_) {
            d3d->device_context = context_.Get();
            d3d->device_context->AddRef();
        }
        // The device has to be filled in before this call, since initialisation works on the
        // device it finds. If no immediate context was given, FFmpeg fetches it from the device.
        const int result = av_hwdevice_ctx_init(ref);
        if (result < 0) {
            av_buffer_unref(&ref);
            return result;
        }
        debug("[center-roi-video] FFmpeg D3D11VA using renderer D3D11 device\n");
        *out = ref;
        return 0;
    }

    // The size reported is that of the whole texture, which can exceed the visible picture because
    // decoders align it: 1080 visible lines usually sit in a texture 1088 high.
    FrameTexture frame_texture(const AVFrame& frame, int format) override {
        FrameTexture t;
        const FrameTextureRef ref = texture_of(frame, format);
        if (!ref.texture) return t;
        D3D11_TEXTURE2D_DESC desc{};
        ref.texture->GetDesc(&desc);
        t.present = true;
        t.width = desc.Width;
        t.height = desc.Height;
        t.slice = ref.slice;
        return t;
    }

    bool converter_usable() const override { return converter_.usable(); }

    std::shared_ptr<GpuFrameResource> convert(const AVFrame& frame, int format, int width, int height) override {
        // The local reference keeps the texture alive through the conversion, even when it was
        // obtained from a legacy view.
        const FrameTextureRef ref = texture_of(frame, format);
        return converter_.convert(ref.texture.Get(), ref.slice, width, height);
    }

    bool has_view(const GpuFrameResource* resource) const override { return gpu_frame_view(resource) != nullptr; }

    bool has_device() const override { return device_ != nullptr; }

    std::shared_ptr<GpuFrameResource> upload_picture(const PixelBuffer& bgra, int w, int h) override {
        // A buffer too short for the stated size is refused, as CreateTexture2D would read past
        // its end. A 1280 by 720 picture needs 3686400 bytes. The widening comes before the
        // multiplication so the product is not formed in int.
        if (!device_ || bgra.size() < static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4) return nullptr;
        const D3D11_TEXTURE2D_DESC desc = bgra_texture_desc(w, h, D3D11_BIND_SHADER_RESOURCE);
        D3D11_SUBRESOURCE_DATA initial{};
        initial.pSysMem = bgra.data();
        // Rows are tightly packed at 4 bytes a pixel, so a width of 1280 gives a pitch of 5120.
        initial.SysMemPitch = static_cast<UINT>(w) * 4;
        ComPtr<ID3D11Texture2D> texture;
        // The pixels are copied during creation, so bgra need not outlive this call.
        HRESULT hr = device_->CreateTexture2D(&desc, &initial, &texture);
        char line[160];
        if (FAILED(hr)) {
            std::snprintf(line, sizeof line,
                          "[center-roi-video] hardfail diagnostic CreateTexture2D failed hr=0x%08lx\n",
                          static_cast<unsigned long>(hr));
            debug(line);
            return nullptr;
        }
        ComPtr<ID3D11ShaderResourceView> view;
        hr = device_->CreateShaderResourceView(texture.Get(), nullptr, &view);
        if (FAILED(hr)) {
            std::snprintf(line, sizeof line,
                          "[center-roi-video] hardfail diagnostic CreateShaderResourceView failed hr=0x%08lx\n",
                          static_cast<unsigned long>(hr));
            debug(line);
            return nullptr;
        }
        return make_gpu_frame_resource(texture.Get(), view.Get());
    }

private:
    void debug(const std::string& line) const {
        if (debug_) debug_(line);
    }

    ComThreadScope com_;  // first member: the last to go
    ComPtr<ID3D11Device> device_;
    ComPtr<ID3D11DeviceContext> context_;
    DebugLineSink debug_;
    // Declared last, so it is destroyed first, while the device, the context and COM are still
    // there.
    CenterRoiGpuConverter converter_;
};

}  // namespace

void write_center_roi_debug_line(const std::string& line) { OutputDebugStringA(line.c_str()); }

std::unique_ptr<CenterRoiGpuBackend> make_d3d11_center_roi_backend(ID3D11Device* device, ID3D11DeviceContext* context,
                                                                   DebugLineSink debug) {
    return std::make_unique<D3D11Backend>(device, context, std::move(debug));
}

// Nothing is decoded or initialised for COM here; that waits until the receiver calls the factory.
std::unique_ptr<CenterRoiVideoReceiver> make_d3d11_center_roi_receiver(SharedViewState& shared, ID3D11Device* device,
                                                                       ID3D11DeviceContext* context,
                                                                       TinyTextDrawer drawer,
                                                                       PrepareScreenForward prepareForward,
                                                                       CenterRoiReceiverOptions options) {
    // Held by the decoder factory, so the receiver references both from construction to destruction.
    ComPtr<ID3D11Device> heldDevice(device);
    ComPtr<ID3D11DeviceContext> heldContext(context);
    // The lambda captures the ComPtrs by value, so each copy of the factory holds its own
    // references. The raw pointers passed in may be released by the caller once this function
    // returns.
    auto makeDecoder = [heldDevice, heldContext, drawer]() -> std::unique_ptr<RoiPacketDecoder> {
        auto backend = make_d3d11_center_roi_backend(heldDevice.Get(), heldContext.Get(), &write_center_roi_debug_line);
        // The main thread renders on the same immediate context meanwhile.
        ComPtr<ID3D10Multithread> multithread;
        // Comes before the decoder exists, so no decoding can touch the shared context
        // unprotected. A null device skips it.
        if (heldDevice && SUCCEEDED(heldDevice.As(&multithread))) multithread->SetMultithreadProtected(TRUE);
        return std::make_unique<CenterRoiDecoder>(std::move(backend), &write_center_roi_debug_line, drawer);
    };
    return std::make_unique<CenterRoiVideoReceiver>(shared, std::move(prepareForward), std::move(makeDecoder),
                                                    &write_center_roi_debug_line, options);
}
