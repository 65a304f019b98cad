/*
 * Turns a slice of a decoder texture into a BGRA picture with the Direct3D 11 video processor. A
 * conversion first makes sure that processor and surfaces fit the input and output sizes, then
 * picks a free surface, blits into it and returns a picture that shares its texture and view. The
 * surface list and the pool's count describe the same surfaces by index, so they must change
 * together. All surfaces have the output size and belong to the current enumerator, which is why a
 * size change rebuilds the lot.
 */
#include "mirror/center_roi_gpu_converter_d3d11.h"

#include <cstdio>
#include <cstring>

#include "render/bgra_texture_d3d11.h"
#include "render/gpu_frame_resource_d3d11.h"

namespace {

// Colour-space bit fields of the video processor: BT.709 with nominal range 16-235 in, full-range
// RGB out.
constexpr UINT kInputColorSpaceBits = 20;
constexpr UINT kOutputColorSpaceBits = 36;

// The Direct3D type is a struct of bit fields, so the bits are copied in whole; the assertion
// stops the build if the sizes ever differ.
D3D11_VIDEO_PROCESSOR_COLOR_SPACE color_space(UINT bits) {
    D3D11_VIDEO_PROCESSOR_COLOR_SPACE cs{};
    static_assert(sizeof cs == sizeof bits, "the colour space is one 32-bit field");
    std::memcpy(&cs, &bits, sizeof bits);
    return cs;
}

}  // namespace

std::shared_ptr<GpuFrameResource> make_gpu_frame_resource(ID3D11Texture2D* texture, ID3D11ShaderResourceView* view) {
    auto frame = std::make_shared<D3D11GpuFrame>();
    frame->texture = texture;  // ComPtr assignment takes a reference
    frame->view = view;
    return frame;
}

CenterRoiGpuConverter::CenterRoiGpuConverter(ID3D11Device* device, ID3D11DeviceContext* context, DebugLineSink debug)
    : device_(device), context_(context), debug_(std::move(debug)) {}

void CenterRoiGpuConverter::report_failure(const char* text, long result) {
    // One line is logged until release() clears the flag, so a failure that repeats for each
    // picture on the same processor does not fill the log.
    if (failureReported_) return;
    failureReported_ = true;
    char line[200];
    std::snprintf(line, sizeof line, "[center-roi-video] FFmpeg GPU converter %s hr=0x%08lx\n",
                  text && *text ? text : "failed", static_cast<unsigned long>(result));
    if (debug_) debug_(line);
}

void CenterRoiGpuConverter::release() {
    // Pictures still held keep their own references on the textures they show.
    surfaces_.clear();
    // The pool must forget its surfaces along with the list, or a later pick could name an index
    // that no longer exists.
    pool_.reset(0);
    processor_.Reset();
    enumerator_.Reset();
    videoContext_.Reset();
    videoDevice_.Reset();
    failureReported_ = false;
}

// A failure can leave the surface partly filled, so callers drop it instead of using what was
// made. The output view comes from the current enumerator, so ensure() must have created that
// first.
bool CenterRoiGpuConverter::make_surface(Surface& s) {
    const D3D11_TEXTURE2D_DESC desc =
        bgra_texture_desc(outputWidth_, outputHeight_, D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE);
    HRESULT hr = device_->CreateTexture2D(&desc, nullptr, &s.texture);
    if (FAILED(hr)) {
        report_failure("CreateTexture2D output surface failed", hr);
        return false;
    }
    hr = device_->CreateShaderResourceView(s.texture.Get(), nullptr, &s.view);
    if (FAILED(hr)) {
        report_failure("CreateShaderResourceView output surface failed", hr);
        return false;
    }
    D3D11_VIDEO_PROCESSOR_OUTPUT_VIEW_DESC ov{};
    ov.ViewDimension = D3D11_VPOV_DIMENSION_TEXTURE2D;
    ov.Texture2D.MipSlice = 0;
    hr = videoDevice_->CreateVideoProcessorOutputView(s.texture.Get(), enumerator_.Get(), &ov, &s.outputView);
    if (FAILED(hr)) {
        report_failure("CreateVideoProcessorOutputView failed", hr);
        return false;
    }
    return true;
}

bool CenterRoiGpuConverter::ensure(int iw, int ih, int ow, int oh) {
    if (!usable() || iw <= 0 || ih <= 0 || ow <= 0 || oh <= 0) return false;
    // Equal sizes alone do not prove a finished build: they are stored before the first step that
    // can fail. After a failure the surface list is still empty, so the next call with the same
    // sizes builds again.
    if (iw == inputWidth_ && ih == inputHeight_ && ow == outputWidth_ && oh == outputHeight_ && processor_ &&
        enumerator_ && !surfaces_.empty())
        return true;
    release();
    inputWidth_ = iw;
    inputHeight_ = ih;
    outputWidth_ = ow;
    outputHeight_ = oh;
    HRESULT hr = device_.As(&videoDevice_);
    if (FAILED(hr)) {
        report_failure("QueryInterface ID3D11VideoDevice failed", hr);
        return false;
    }
    hr = context_.As(&videoContext_);
    if (FAILED(hr)) {
        report_failure("QueryInterface ID3D11VideoContext failed", hr);
        return false;
    }
    D3D11_VIDEO_PROCESSOR_CONTENT_DESC content{};
    content.InputFrameFormat = D3D11_VIDEO_FRAME_FORMAT_PROGRESSIVE;
    // Input and output rates are equal, so no frame-rate conversion is asked for.
    content.InputFrameRate = DXGI_RATIONAL{120, 1};
    content.InputWidth = static_cast<UINT>(iw);
    content.InputHeight = static_cast<UINT>(ih);
    content.OutputFrameRate = DXGI_RATIONAL{120, 1};
    content.OutputWidth = static_cast<UINT>(ow);
    content.OutputHeight = static_cast<UINT>(oh);
    content.Usage = D3D11_VIDEO_USAGE_PLAYBACK_NORMAL;
    hr = videoDevice_->CreateVideoProcessorEnumerator(&content, &enumerator_);
    if (FAILED(hr)) {
        report_failure("CreateVideoProcessorEnumerator failed", hr);
        return false;
    }
    hr = videoDevice_->CreateVideoProcessor(enumerator_.Get(), 0, &processor_);
    if (FAILED(hr)) {
        report_failure("CreateVideoProcessor failed", hr);
        return false;
    }
    const D3D11_VIDEO_PROCESSOR_COLOR_SPACE in = color_space(kInputColorSpaceBits);
    const D3D11_VIDEO_PROCESSOR_COLOR_SPACE out = color_space(kOutputColorSpaceBits);
    videoContext_->VideoProcessorSetStreamColorSpace(processor_.Get(), 0, &in);
    videoContext_->VideoProcessorSetOutputColorSpace(processor_.Get(), &out);
    // The source rectangle crops the decoder's texture (coded size) to the visible picture.
    const RECT visible{0, 0, ow, oh};
    // Source and target use the same rectangle, so the picture is cut and not scaled. With a
    // 1920x1088 texture and a visible size of 1920x1080, rows 1080 to 1087 are left out.
    videoContext_->VideoProcessorSetStreamSourceRect(processor_.Get(), 0, TRUE, &visible);
    videoContext_->VideoProcessorSetStreamDestRect(processor_.Get(), 0, TRUE, &visible);
    videoContext_->VideoProcessorSetOutputTargetRect(processor_.Get(), TRUE, &visible);

    surfaces_.resize(GpuSurfacePool::kInitialSurfaces);
    for (Surface& surface : surfaces_) {
        if (make_surface(surface)) continue;
        // One missing surface fails the whole build; the empty list makes the next ensure() start
        // over.
        surfaces_.clear();
        return false;
    }
    pool_.reset(surfaces_.size());
    char line[160];
    std::snprintf(line, sizeof line, "[center-roi-video] FFmpeg GPU converter ready inputTex=%dx%d output=%dx%d\n", iw,
                  ih, ow, oh);
    if (debug_) debug_(line);
    return true;
}

std::shared_ptr<GpuFrameResource> CenterRoiGpuConverter::convert(ID3D11Texture2D* texture, unsigned slice, int w,
                                                                 int h) {
    if (!texture || w <= 0 || h <= 0) return nullptr;
    D3D11_TEXTURE2D_DESC desc{};
    texture->GetDesc(&desc);
    if (desc.Width == 0 || desc.Height == 0) return nullptr;
    // The input size is read from the texture itself, so a decoder that moves to textures of
    // another size causes a rebuild here without being told.
    if (!ensure(static_cast<int>(desc.Width), static_cast<int>(desc.Height), w, h)) return nullptr;
    // Never a surface whose last picture someone still holds: it would change under the presenter.
    const int index = pool_.pick();
    Surface spare;
    // The pick has three outcomes. With 4 surfaces, 0 to 3 reuses one, 4 asks for a new one to be
    // added at the end, and a negative index means a surface outside the pool.
    if (index == static_cast<int>(surfaces_.size())) {
        if (!make_surface(spare)) return nullptr;
        surfaces_.push_back(spare);
        pool_.add();
    } else if (index < 0 && !make_surface(spare)) {
        return nullptr;  // all held and the pool full: a surface for this picture alone
    }
    // The reference is taken after push_back, which may move the list's elements; taken earlier it
    // could dangle.
    const Surface& surface = index >= 0 ? surfaces_[static_cast<std::size_t>(index)] : spare;
    if (!surface.texture || !surface.view || !surface.outputView) return nullptr;
    D3D11_VIDEO_PROCESSOR_INPUT_VIEW_DESC iv{};
    iv.FourCC = 0;
    iv.ViewDimension = D3D11_VPIV_DIMENSION_TEXTURE2D;
    iv.Texture2D.MipSlice = 0;
    // The decoder keeps many pictures in one texture array, and the slice says which of them to
    // read. The input view therefore belongs to this picture and is made anew for each conversion.
    iv.Texture2D.ArraySlice = slice;
    Microsoft::WRL::ComPtr<ID3D11VideoProcessorInputView> input;
    HRESULT hr = videoDevice_->CreateVideoProcessorInputView(texture, enumerator_.Get(), &iv, &input);
    if (FAILED(hr)) {
        report_failure("CreateVideoProcessorInputView failed", hr);
        return nullptr;
    }
    D3D11_VIDEO_PROCESSOR_STREAM stream{};
    stream.Enable = TRUE;
    stream.OutputIndex = 0;
    stream.InputFrameOrField = 0;
    stream.PastFrames = 0;
    stream.FutureFrames = 0;
    stream.pInputSurface = input.Get();
    hr = videoContext_->VideoProcessorBlt(processor_.Get(), surface.outputView.Get(), 0, 1, &stream);
    input.Reset();
    if (FAILED(hr)) {
        report_failure("VideoProcessorBlt failed", hr);
        return nullptr;
    }
    std::shared_ptr<GpuFrameResource> picture = make_gpu_frame_resource(surface.texture.Get(), surface.view.Get());
    // Lending comes after the blit has succeeded, so a failed conversion does not mark its surface
    // as held. With a negative index the surface is in no list, and its texture and view live on
    // through the picture's own references.
    pool_.lend(index, picture);
    return picture;
}
