// The Direct3D 11 edge of the presenter: device, swap chain, fixed pipeline objects, the render
// pass and present. Decisions (intake, pairing, letterbox, upscale, quads, timings) are made by
// the portable parts; this file carries them out.
#include "render/presenter.h"

#include <windows.h>
#include <d3d10.h>
#include <d3d11.h>
#include <d3dcompiler.h>
#include <dxgi1_5.h>
#include <wrl/client.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

#include "app/shared/monotonic_clock.h"
#include "assets/picture_ps.h"
#include "assets/picture_vs.h"
#include "assets/upscale_pass1_ps.h"
#include "assets/upscale_pass2_ps.h"
#include "render/bgra_texture_d3d11.h"
#include "render/frame_texture_device_d3d11.h"
#include "render/gpu_frame_resource_d3d11.h"
#include "render/panel_text_gdi.h"
#include "render/picture_layers_d3d11.h"
#include "render/split_hud.h"
#include "render/stats_panel.h"
#include "render/window_fit_win32.h"

using Microsoft::WRL::ComPtr;

namespace {

constexpr UINT kSwapChainBuffers = 3;
constexpr UINT kQuadBytes = sizeof(QuadVertices);
constexpr UINT kVertexStride = sizeof(QuadVertex);
constexpr UINT kShaderCompileFlags = D3DCOMPILE_OPTIMIZATION_LEVEL3 | D3DCOMPILE_ENABLE_STRICTNESS;  // 0x8800
// Clearing the back buffer with this also colours whatever part of the client area the video
// rectangle leaves free.
constexpr float kBlack[4] = {0.0f, 0.0f, 0.0f, 1.0f};

// A second clock beside monotonic_ns(). The panel, the overlay, and the constructor, reset() and
// roll_second() of the interval statistics take this one; render and present times, including
// those given to record_new_picture(), come from monotonic_ns(). Keep each in its place, as
// differences are meaningful within one clock.
std::int64_t steady_now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void debug_line(const std::u16string& text) { OutputDebugStringW(reinterpret_cast<const wchar_t*>(text.c_str())); }

// D3DCompile from the system's compiler library, looked up once; absent, upscaling stays off.
using D3DCompileFn = HRESULT(WINAPI*)(LPCVOID, SIZE_T, LPCSTR, const D3D_SHADER_MACRO*, ID3DInclude*, LPCSTR, LPCSTR,
                                      UINT, UINT, ID3DBlob**, ID3DBlob**);
// The static is filled by the first call, and a failed lookup is remembered as null as well. The
// library is not freed, because the returned pointer leads into it.
D3DCompileFn d3d_compile() {
    static D3DCompileFn fn = [] {
        HMODULE module = LoadLibraryW(L"d3dcompiler_47.dll");
        return module ? reinterpret_cast<D3DCompileFn>(reinterpret_cast<void*>(GetProcAddress(module, "D3DCompile")))
                      : nullptr;
    }();
    return fn;
}

// The source must be null-terminated, since its length comes from strlen. The result lands in out
// at the last step, so a failed compile leaves it untouched and the caller decides what to do
// without the shader.
bool compile_upscale_shader(ID3D11Device* device, const char* source, const char* entry, ID3D11PixelShader** out) {
    if (device == nullptr || source == nullptr || entry == nullptr || out == nullptr) return false;
    D3DCompileFn compile = d3d_compile();
    if (compile == nullptr) return false;
    ComPtr<ID3DBlob> code;
    ComPtr<ID3DBlob> errors;
    const HRESULT hr = compile(source, std::strlen(source), nullptr, nullptr, nullptr, entry, "ps_4_0",
                               kShaderCompileFlags, 0, &code, &errors);
    if (FAILED(hr) || !code) {
        if (errors && errors->GetBufferSize() > 0) {
            OutputDebugStringA("[Zandrel] FSR-style shader compile failed:\n");
            // The blob is copied by its stated size, so the text passed on is sure to end in a
            // null.
            std::string text(static_cast<const char*>(errors->GetBufferPointer()), errors->GetBufferSize());
            OutputDebugStringA(text.c_str());
            OutputDebugStringA("\n");
        }
        return false;
    }
    return SUCCEEDED(device->CreatePixelShader(code->GetBufferPointer(), code->GetBufferSize(), nullptr, out));
}

// The main quad spans the whole viewport, so the viewport decides where a picture lands: with x
// 100 and width 800, the quad's left edge falls on pixel 100 and its right edge on 900.
void set_viewport(ID3D11DeviceContext* context, const VideoRect& r) {
    D3D11_VIEWPORT vp{};
    vp.TopLeftX = r.x;
    vp.TopLeftY = r.y;
    vp.Width = r.width;
    vp.Height = r.height;
    vp.MinDepth = 0.0f;
    vp.MaxDepth = 1.0f;
    context->RSSetViewports(1, &vp);
}

// Direct3D 11 does not let a texture be read and drawn into at the same time. The upscale texture
// plays both parts in turn, so slot 0 is emptied after use.
void unbind_source(ID3D11DeviceContext* context) {
    ID3D11ShaderResourceView* none = nullptr;
    context->PSSetShaderResources(0, 1, &none);
}

}  // namespace

// Declaration order matters here: intake is built on textures and overlay on layers, so textures
// and layers must stay above them. The hooks handed to intake capture this, so the object must
// stay at one address, which the owning unique_ptr provides.
struct Presenter::Impl {
    // No device exists yet at this point; textures receives it in create_device_and_swap_chain().
    // The outer hooks are tested when they are called, so a presenter built without hooks simply
    // skips them.
    explicit Impl(PresenterHooks h)
        : hooks(std::move(h)),
          intake(
              textures, [] { return monotonic_ns(); },
              IntakeHooks{[this](int w, int hgt) {
                              if (hooks.frameSize) hooks.frameSize(w, hgt);
                          },
                          [this] { fit_window_to_video(false); },
                          [this](const StatisticsSnapshot& s) {
                              if (hooks.statisticsChanged) hooks.statisticsChanged(s);
                          },
                          nullptr,  // drawing into the picture (diagnostic overlays) joins here
                          [](const std::u16string& line) { debug_line(line); }}),
          stats(steady_now_ns()) {}

    PresenterHooks hooks;
    PresenterSettings settings;
    HWND window = nullptr;

    ComPtr<ID3D11Device> device;
    ComPtr<ID3D11DeviceContext> context;
    ComPtr<IDXGISwapChain1> swapChain;
    ComPtr<IDXGISwapChain2> swapChain2;
    ComPtr<ID3D11RenderTargetView> backBufferView;
    ComPtr<ID3D11VertexShader> vertexShader;
    ComPtr<ID3D11PixelShader> pixelShader;
    ComPtr<ID3D11InputLayout> inputLayout;
    ComPtr<ID3D11PixelShader> upscalePass1;
    ComPtr<ID3D11PixelShader> upscalePass2;
    ComPtr<ID3D11Buffer> upscaleConstants;
    ComPtr<ID3D11Buffer> quadVertices;
    ComPtr<ID3D11Buffer> roiVertices;
    ComPtr<ID3D11SamplerState> sampler;
    ComPtr<ID3D11Texture2D> upscaleTexture;
    ComPtr<ID3D11RenderTargetView> upscaleTarget;
    ComPtr<ID3D11ShaderResourceView> upscaleView;
    // Size of the present upscale texture, 0 when there is none; ensure_upscale_target() compares
    // against it.
    int upscaleWidth = 0;
    int upscaleHeight = 0;
    // Cleared when an upscale shader or its constant buffer cannot be made. The user's wish is
    // kept apart in upscaleWanted, and upscaling needs both.
    bool upscaleEnabled = true;
    bool upscaleWanted = true;
    float sharpness = kDefaultSharpness;
    bool tearingSupported = false;
    // The full-viewport quad does not change, so it is written once. A failed write leaves this
    // false and the next render tries again.
    bool quadReady = false;

    FrameTextureDeviceD3D11 textures;
    FrameIntake intake;
    FrameIntervalStats stats;
    ViewTransform viewTransform;

    OverlaySettings overlaySettings;
    bool statsPanelVisible = false;  // the main window turns it on (its hotkey's initial state)
    bool diagnosticsVisible = false;
    PanelNames panelNames;
    PictureLayersD3D11 layers;
    StatsPanel panel{steady_now_ns()};
    std::vector<std::u16string> panelLines;  // the text of the panel's last build
    int panelWidthLimit = 0;                 // and the room it was laid out to
    int panelHeightLimit = 0;
    // True when the texture holds the picture of panelLines. False turns off the same-text
    // shortcut in build_stats_panel(), so the next due build draws and uploads again.
    bool panelBuilt = false;
    OverlayLayer overlay{layers, steady_now_ns()};
    SplitHud splitHud;

    bool captureFrames = false;
    std::vector<std::uint8_t> captured;
    int capturedWidth = 0;
    int capturedHeight = 0;
    // Set with each copy and cleared when it is taken, so one copy is handed out at most once; a
    // newer copy replaces one that nobody took.
    bool capturedFresh = false;

    bool create_device_and_swap_chain();
    bool create_back_buffer_view();
    bool create_shaders();
    bool create_sampler();
    bool ensure_upscale_target(int width, int height);
    void release_upscale_target();
    void resize_swap_chain();
    bool fit_window_to_video(bool force);
    bool write_vertices(ID3D11Buffer* buffer, const QuadVertices& vertices);
    void render_frame(bool newPicture);
    void draw_main_picture(ID3D11ShaderResourceView* source, int srcWidth, int srcHeight, const VideoRect& rect);
    void draw_picture_layers(const VideoRect& rect, const VideoRect& full);
    void build_stats_panel(int clientWidth, int clientHeight);
    void update_picture_drawing();
    void capture_back_buffer();
    void release_all();
};

// Builds everything in order of need: the device, the factory reached through it, the tearing
// check that the swap chain flags depend on, the swap chain, and the two quad buffers. textures
// gets the device last. A false return leaves what was already made in place for release_all().
bool Presenter::Impl::create_device_and_swap_chain() {
    const UINT flags = D3D11_CREATE_DEVICE_BGRA_SUPPORT | D3D11_CREATE_DEVICE_VIDEO_SUPPORT;
    const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0};
    D3D_FEATURE_LEVEL got{};
    HRESULT hr = D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, flags, levels, 2, D3D11_SDK_VERSION,
                                   &device, &got, &context);
    if (hr == E_INVALIDARG) {  // runtimes that do not know 11_1 refuse the whole list
        hr = D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, flags, levels + 1, 1, D3D11_SDK_VERSION,
                               &device, &got, &context);
    }
    if (FAILED(hr) || !device || !context) return false;

    ComPtr<ID3D10Multithread> multithread;
    // With protection on, the runtime takes a lock around context calls, which the sharing with
    // the decoder's thread relies on. A device without this interface is still accepted.
    if (SUCCEEDED(device.As(&multithread))) multithread->SetMultithreadProtected(TRUE);

    // The swap chain has to come from the factory that belongs to the device's own adapter, so the
    // factory is found by going from the device to its adapter to the adapter's parent.
    ComPtr<IDXGIDevice> dxgiDevice;
    ComPtr<IDXGIAdapter> adapter;
    ComPtr<IDXGIFactory2> factory;
    if (FAILED(device.As(&dxgiDevice)) || FAILED(dxgiDevice->GetAdapter(&adapter)) ||
        FAILED(adapter->GetParent(IID_PPV_ARGS(&factory)))) {
        return false;
    }
    // Without IDXGIFactory5 the flag stays false, and the swap chain and Present both do without
    // tearing.
    ComPtr<IDXGIFactory5> factory5;
    if (SUCCEEDED(factory.As(&factory5))) {
        BOOL allow = FALSE;
        tearingSupported =
            SUCCEEDED(factory5->CheckFeatureSupport(DXGI_FEATURE_PRESENT_ALLOW_TEARING, &allow, sizeof(allow))) &&
            allow != FALSE;
    }

    DXGI_SWAP_CHAIN_DESC1 desc{};
    // A width and height of 0 take the size of the window's client area.
    desc.Width = 0;
    desc.Height = 0;
    desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    desc.Stereo = FALSE;
    desc.SampleDesc.Count = 1;
    desc.SampleDesc.Quality = 0;
    desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    desc.BufferCount = kSwapChainBuffers;
    desc.Scaling = DXGI_SCALING_STRETCH;
    // After a flip-discard present the old contents of the back buffer cannot be relied on. That
    // is why render_frame() redraws the whole picture each time and takes its capture before
    // Present. This mode also requires a sample count of 1.
    desc.SwapEffect = DXGI_SWAP_EFFECT_FLIP_DISCARD;
    desc.AlphaMode = DXGI_ALPHA_MODE_IGNORE;
    // Present may ask for tearing only if the swap chain was created with this flag, and
    // resize_swap_chain() has to pass the same flag again.
    desc.Flags = tearingSupported ? DXGI_SWAP_CHAIN_FLAG_ALLOW_TEARING : 0;
    if (FAILED(factory->CreateSwapChainForHwnd(device.Get(), window, &desc, nullptr, nullptr, &swapChain))) {
        return false;
    }
    if (SUCCEEDED(swapChain.As(&swapChain2))) swapChain2->SetMaximumFrameLatency(1);

    // The result is not checked, since a missing view is not fatal: render_frame() tries again
    // when it finds none.
    create_back_buffer_view();

    // One description serves both buffers, the main picture's quad and the centre region's.
    // Dynamic usage with CPU write access is what lets write_vertices() map them.
    D3D11_BUFFER_DESC vb{};
    vb.ByteWidth = kQuadBytes;
    vb.Usage = D3D11_USAGE_DYNAMIC;
    vb.BindFlags = D3D11_BIND_VERTEX_BUFFER;
    vb.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    if (FAILED(device->CreateBuffer(&vb, nullptr, &quadVertices)) ||
        FAILED(device->CreateBuffer(&vb, nullptr, &roiVertices))) {
        return false;
    }
    textures.attach(device.Get(), context.Get());
    return true;
}

// In a flip-model Direct3D 11 swap chain, buffer 0 stands for the current back buffer after each
// present, so one view lasts until the next resize. On failure the view stays null, which is the
// sign render_frame() looks for.
bool Presenter::Impl::create_back_buffer_view() {
    backBufferView.Reset();
    ComPtr<ID3D11Texture2D> buffer;
    if (FAILED(swapChain->GetBuffer(0, IID_PPV_ARGS(&buffer)))) return false;
    return SUCCEEDED(device->CreateRenderTargetView(buffer.Get(), nullptr, &backBufferView));
}

// The picture shaders and the input layout are required, and failing to make them returns false.
// The upscale shaders are extra: they are compiled at run time, and their failure still returns
// true.
bool Presenter::Impl::create_shaders() {
    if (FAILED(device->CreateVertexShader(kPictureVertexShader, sizeof(kPictureVertexShader), nullptr,
                                          &vertexShader)) ||
        FAILED(device->CreatePixelShader(kPicturePixelShader, sizeof(kPicturePixelShader), nullptr, &pixelShader))) {
        vertexShader.Reset();
        pixelShader.Reset();
        return false;
    }
    // The position takes three floats, 12 bytes, so the texture coordinates start at offset 12 and
    // end at 20. QuadVertex must keep this order and these offsets, or the shader reads the wrong
    // values.
    const D3D11_INPUT_ELEMENT_DESC layout[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 12, D3D11_INPUT_PER_VERTEX_DATA, 0},
    };
    // The layout is checked against the input signature inside the vertex shader's bytecode, hence
    // the bytecode is passed again.
    if (FAILED(device->CreateInputLayout(layout, 2, kPictureVertexShader, sizeof(kPictureVertexShader),
                                         &inputLayout))) {
        vertexShader.Reset();
        pixelShader.Reset();
        return false;
    }

    // Both passes are compiled even if the first fails, so the debug output shows the errors of
    // both.
    const bool pass1 = compile_upscale_shader(device.Get(), kUpscalePass1Source, "main", upscalePass1.GetAddressOf());
    const bool pass2 = compile_upscale_shader(device.Get(), kUpscalePass2Source, "main", upscalePass2.GetAddressOf());
    D3D11_BUFFER_DESC cb{};
    cb.ByteWidth = sizeof(UpscaleConstants);
    cb.Usage = D3D11_USAGE_DEFAULT;
    cb.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
    const bool constants = SUCCEEDED(device->CreateBuffer(&cb, nullptr, &upscaleConstants));
    // Upscaling is all or nothing. If one piece is missing the others are dropped too, so
    // draw_main_picture() finds shadersReady false and draws the picture directly.
    if (!pass1 || !pass2 || !constants) {
        upscalePass1.Reset();
        upscalePass2.Reset();
        upscaleConstants.Reset();
        upscaleEnabled = false;
        OutputDebugStringA("[Zandrel] upscale shaders unavailable; pictures are drawn without upscaling\n");
    }
    return true;
}

bool Presenter::Impl::create_sampler() {
    D3D11_SAMPLER_DESC desc{};
    desc.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
    // Clamping keeps linear filtering at the border from mixing in pixels of the opposite edge.
    desc.AddressU = D3D11_TEXTURE_ADDRESS_CLAMP;
    desc.AddressV = D3D11_TEXTURE_ADDRESS_CLAMP;
    desc.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
    desc.MaxAnisotropy = 1;
    desc.ComparisonFunc = D3D11_COMPARISON_NEVER;
    desc.MinLOD = 0.0f;
    desc.MaxLOD = D3D11_FLOAT32_MAX;
    return SUCCEEDED(device->CreateSamplerState(&desc, &sampler));
}

bool Presenter::Impl::ensure_upscale_target(int width, int height) {
    // A texture cannot have a side of 0, so 0 or a negative size becomes 1. The stored size is the
    // corrected one, so asking for 0 again matches the existing texture instead of rebuilding it.
    width = width < 2 ? 1 : width;
    height = height < 2 ? 1 : height;
    if (upscaleTexture && upscaleTarget && upscaleView && upscaleWidth == width && upscaleHeight == height) return true;
    release_upscale_target();
    const D3D11_TEXTURE2D_DESC desc =
        bgra_texture_desc(width, height, D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE);
    // If a later step fails, the earlier objects go as well, so texture, target and view exist
    // together or not at all.
    if (FAILED(device->CreateTexture2D(&desc, nullptr, &upscaleTexture)) ||
        FAILED(device->CreateRenderTargetView(upscaleTexture.Get(), nullptr, &upscaleTarget)) ||
        FAILED(device->CreateShaderResourceView(upscaleTexture.Get(), nullptr, &upscaleView))) {
        release_upscale_target();
        return false;
    }
    upscaleWidth = width;
    upscaleHeight = height;
    return true;
}

void Presenter::Impl::release_upscale_target() {
    // The context's bindings hold references of their own; without emptying them first the texture
    // would outlive the Reset calls below. The check covers a release before any device was made.
    if (context) {
        unbind_source(context.Get());
        context->OMSetRenderTargets(0, nullptr, nullptr);
    }
    upscaleView.Reset();
    upscaleTarget.Reset();
    upscaleTexture.Reset();
    upscaleWidth = 0;
    upscaleHeight = 0;
}

// ResizeBuffers fails while anything still refers to a back buffer, so both the view and the
// context's binding of it have to go first.
void Presenter::Impl::resize_swap_chain() {
    if (!swapChain) return;
    backBufferView.Reset();
    context->OMSetRenderTargets(0, nullptr, nullptr);
    const UINT flags = tearingSupported ? DXGI_SWAP_CHAIN_FLAG_ALLOW_TEARING : 0;
    // The zeros and the unknown format mean: keep the number of buffers, take the client area's
    // size, keep the format.
    if (FAILED(swapChain->ResizeBuffers(0, 0, 0, DXGI_FORMAT_UNKNOWN, flags))) return;
    create_back_buffer_view();  // a failure leaves no view: the next render tries again
}

// force clears the fitted mark, which makes the window due again for the same picture size. The
// mark is set after the window really was fitted, so a failed attempt is repeated at the next
// call. The intake also calls this through its hook, without force.
bool Presenter::Impl::fit_window_to_video(bool force) {
    if (force) intake.set_fitted_to_video(false);
    const FrameRecord& main = intake.main_record();
    if (window == nullptr || !window_fit_due(settings.fullScreen, intake.fitted_to_video(), main.width, main.height)) {
        return false;
    }
    if (!fit_window_to_picture(window, main.width, main.height)) return false;
    intake.set_fitted_to_video(true);
    return true;
}

// Discard hands back fresh memory with undefined contents, so the whole quad is written each time.
// The null test comes first and keeps Map from being called on a missing buffer.
bool Presenter::Impl::write_vertices(ID3D11Buffer* buffer, const QuadVertices& vertices) {
    D3D11_MAPPED_SUBRESOURCE mapped{};
    if (buffer == nullptr || FAILED(context->Map(buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped))) return false;
    std::memcpy(mapped.pData, vertices.data(), sizeof(vertices));
    context->Unmap(buffer, 0);
    return true;
}

// Draws source into rect, either directly or in two passes: pass one draws it into the upscale
// texture at the planned size, pass two draws that texture into rect on the back buffer. Expects
// the back buffer, the rect viewport, the input layout, the vertex shader and the sampler to be
// bound already.
void Presenter::Impl::draw_main_picture(ID3D11ShaderResourceView* source, int srcWidth, int srcHeight,
                                        const VideoRect& rect) {
    ID3D11Buffer* vb = quadVertices.Get();
    const UINT offset = 0;
    context->IASetVertexBuffers(0, 1, &vb, &kVertexStride, &offset);
    const bool shadersReady = upscalePass1 && upscalePass2 && upscaleConstants;
    const UpscaleDecision plan =
        decide_upscale(upscaleEnabled && upscaleWanted, shadersReady, srcWidth, srcHeight, rect);
    if (plan.use && ensure_upscale_target(plan.dstWidth, plan.dstHeight)) {
        const UpscaleConstants constants =
            upscale_constants(srcWidth, srcHeight, plan.dstWidth, plan.dstHeight, sharpness);
        context->UpdateSubresource(upscaleConstants.Get(), 0, nullptr, &constants, 0, 0);
        ID3D11Buffer* cb = upscaleConstants.Get();

        ID3D11RenderTargetView* target = upscaleTarget.Get();
        context->OMSetRenderTargets(1, &target, nullptr);
        // Pass one fills the upscale texture from its own corner, so the viewport starts at 0,0
        // instead of at the video rectangle's place in the window.
        set_viewport(context.Get(),
                     VideoRect{0, 0, static_cast<float>(plan.dstWidth), static_cast<float>(plan.dstHeight)});
        context->ClearRenderTargetView(target, kBlack);
        context->PSSetShader(upscalePass1.Get(), nullptr, 0);
        context->PSSetConstantBuffers(0, 1, &cb);
        context->PSSetShaderResources(0, 1, &source);
        context->Draw(6, 0);
        unbind_source(context.Get());

        // The back buffer is bound before the upscale texture becomes the source. While the
        // texture is still the target, the runtime would put null in the shader slot and pass two
        // would sample nothing.
        ID3D11RenderTargetView* back = backBufferView.Get();
        context->OMSetRenderTargets(1, &back, nullptr);
        set_viewport(context.Get(), rect);
        context->PSSetShader(upscalePass2.Get(), nullptr, 0);
        context->PSSetConstantBuffers(0, 1, &cb);
        ID3D11ShaderResourceView* upscaled = upscaleView.Get();
        context->PSSetShaderResources(0, 1, &upscaled);
        context->Draw(6, 0);
        unbind_source(context.Get());
        // The plain picture shader goes back in place of the upscale shader, so both ways out of
        // this method leave the same one bound.
        context->PSSetShader(pixelShader.Get(), nullptr, 0);
        return;
    }
    context->PSSetShader(pixelShader.Get(), nullptr, 0);
    context->PSSetShaderResources(0, 1, &source);
    context->Draw(6, 0);
    unbind_source(context.Get());
}

// The overlay layer over the video rectangle, then the statistics panel over the full viewport.
void Presenter::Impl::draw_picture_layers(const VideoRect& rect, const VideoRect& full) {
    const FrameRecord& main = intake.main_record();
    // The frame carries pointers into the intake and to overlaySettings, so it is meant for this
    // one update call.
    OverlayFrame frame;
    frame.videoWidth = rect.width;
    frame.videoHeight = rect.height;
    frame.diagnosticsVisible = diagnosticsVisible;
    frame.settings = &overlaySettings;
    frame.pictureWidth = main.width;
    frame.pictureHeight = main.height;
    frame.roiStats = &intake.snapshot().roi;
    frame.roiRecord = &intake.roi_record();
    frame.steadyNowNs = steady_now_ns();
    // May create or refill the overlay texture through layers, so it has to come before
    // draw_overlay().
    overlay.update(frame);
    ID3D11RenderTargetView* back = backBufferView.Get();
    context->OMSetRenderTargets(1, &back, nullptr);
    set_viewport(context.Get(), rect);
    context->PSSetShader(pixelShader.Get(), nullptr, 0);
    layers.draw_overlay();

    // The overlay picture is laid out in the video rectangle, but the panel's quad is computed for
    // the whole client area, so the viewport changes between them.
    set_viewport(context.Get(), full);
    if (!statsPanelVisible) return;
    build_stats_panel(static_cast<int>(full.width), static_cast<int>(full.height));
    // The panel is drawn from its last build, also in the frames where no new build was due.
    if (panel.width() > 0 && panel.height() > 0) {
        layers.draw_panel(panel.quad(static_cast<int>(full.width), static_cast<int>(full.height)));
    }
}

// Refreshes the panel's texture in three stages, each able to stop the work: is a build due, has
// the text or the room changed, and did the upload succeed. Text is composed anew for each due
// build, while drawing and uploading it happen just for a change.
void Presenter::Impl::build_stats_panel(int clientWidth, int clientHeight) {
    const std::int64_t now = steady_now_ns();
    if (!layers.panel_ready() || !panel.build_due(now, overlaySettings)) return;
    const FrameRecord& main = intake.main_record();
    StatsPanelInputs in;
    in.snapshot = &intake.snapshot();
    in.status = intake.status_copy();
    in.pictureWidth = main.width;
    in.pictureHeight = main.height;
    in.mainSequence = main.sequence;
    in.roiSequence = intake.roi_record().sequence;
    in.mainCaptureNs = main.captureTimeNs;
    in.roiCaptureNs = intake.roi_record().captureTimeNs;
    in.lastMainTimings = intake.last_main_timings();
    in.timings = stats.timings();
    in.skippedShown = intake.skipped_shown();
    in.settings = overlaySettings;
    std::vector<std::u16string> lines = compose_stats_panel_lines(in, panelNames);
    // Marked before the comparison, so unchanged text also waits for the next due time instead of
    // being composed again in the next frame.
    panel.mark_built(now);
    // The same text in the same room gives the same picture: an idle window does not redraw it.
    const int widthLimit = StatsPanel::width_limit(clientWidth);
    const int heightLimit = StatsPanel::height_limit(clientHeight);
    // The limits are compared, not the client size, so a resize that leaves both limits alone does
    // not redraw the panel.
    if (panelBuilt && lines == panelLines && widthLimit == panelWidthLimit && heightLimit == panelHeightLimit) return;
    // Lives for this one build; its destructor frees the GDI objects.
    PanelTextRasterizerGdi text;
    panel.render_text(lines, text, widthLimit, heightLimit);
    const bool uploaded = layers.upload_panel(panel.pixels(), panel.height(), panel.surface_rows());
    panelLines = std::move(lines);
    panelWidthLimit = widthLimit;
    panelHeightLimit = heightLimit;
    // After a failed upload this is false, so the next due build draws again even if the text is
    // the same.
    panelBuilt = uploaded && panel.width() > 0;
}

// The split overlay goes into the presenter's copy of each main picture while the diagnostics are on.
void Presenter::Impl::update_picture_drawing() {
    if (!diagnosticsVisible) {
        intake.set_draw_into_picture(nullptr);
        return;
    }
    // The function reads the snapshot, the settings and the visibility when it runs, so changed
    // settings reach the next picture without installing it again. Rows are packed, hence a stride
    // of width * 4.
    intake.set_draw_into_picture([this](std::uint8_t* bgra, int width, int height, const FrameRecord&) {
        splitHud.draw(bgra, width, height, width * 4, diagnosticsVisible, intake.snapshot(), overlaySettings,
                      steady_now_ns());
    });
}

// Draws one complete frame from the bottom up: black, main picture, centre region, overlay, panel.
// Then it presents and records the times. The pictures come from what the last intake left, so
// calling it again without a new picture repaints the same one.
void Presenter::Impl::render_frame(bool newPicture) {
    // A resize whose buffers could not be remade (the window changing size under it) leaves no
    // view; waiting for another resize would leave the picture black for good.
    if (!backBufferView) resize_swap_chain();
    if (!backBufferView) return;
    const std::int64_t t0 = monotonic_ns();
    RECT client{};
    GetClientRect(window, &client);
    const int clientW = client.right - client.left;
    const int clientH = client.bottom - client.top;
    const VideoRect full = full_viewport(clientW, clientH);

    const FrameRecord& main = intake.main_record();
    const FrameRecord& roi = intake.roi_record();
    const VideoSize videoSize = video_size_for(main, roi);
    const VideoRect rect = compute_video_rect(clientW, clientH, videoSize.width, videoSize.height,
                                              settings.stretchToFill, settings.fullScreen);
    // Without a valid size the last transform is kept and the hook is not called.
    if (videoSize.valid()) {
        viewTransform = ViewTransform{true, rect.x, rect.y, rect.width, rect.height, videoSize.width, videoSize.height};
        if (hooks.viewTransform) hooks.viewTransform(viewTransform);
    }
    if (!quadReady) quadReady = write_vertices(quadVertices.Get(), full_viewport_quad());

    ID3D11RenderTargetView* back = backBufferView.Get();
    context->OMSetRenderTargets(1, &back, nullptr);
    set_viewport(context.Get(), full);
    // The clear covers the whole target whatever the viewport is, which also removes what a
    // flip-discard present left behind.
    context->ClearRenderTargetView(back, kBlack);
    set_viewport(context.Get(), rect);
    const float noFactors[4] = {0, 0, 0, 0};
    context->OMSetBlendState(nullptr, noFactors, 0xFFFFFFFFu);
    context->IASetInputLayout(inputLayout.Get());
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    context->VSSetShader(vertexShader.Get(), nullptr, 0);
    context->PSSetShader(pixelShader.Get(), nullptr, 0);
    ID3D11SamplerState* samp = sampler.Get();
    context->PSSetSamplers(0, 1, &samp);

    // A picture held on the GPU comes before the uploaded texture, which counts only once it has
    // been filled. With neither, the main picture is skipped and the frame stays black there. The
    // centre region chooses its source below in the same way.
    ID3D11ShaderResourceView* mainSource = gpu_frame_view(intake.held_main_gpu().get());
    if (mainSource == nullptr && intake.main_texture_filled()) mainSource = textures.view(TextureSlot::Main);
    if (mainSource != nullptr && quadReady) draw_main_picture(mainSource, main.width, main.height, rect);

    ID3D11ShaderResourceView* roiSource = gpu_frame_view(intake.held_roi_gpu().get());
    if (roiSource == nullptr && intake.roi_texture_filled()) roiSource = textures.view(TextureSlot::Roi);
    // The centre region's quad is written again for each frame, as it is computed from the current
    // record. It is placed inside the rect viewport, so it moves and scales with the video.
    if (roi_quad_wanted(settings, main, mainSource != nullptr, roi, roiSource != nullptr) &&
        write_vertices(roiVertices.Get(), roi_quad(roi))) {
        context->OMSetRenderTargets(1, &back, nullptr);
        set_viewport(context.Get(), rect);
        context->PSSetShader(pixelShader.Get(), nullptr, 0);
        context->OMSetBlendState(nullptr, noFactors, 0xFFFFFFFFu);
        ID3D11Buffer* vb = roiVertices.Get();
        const UINT offset = 0;
        context->IASetVertexBuffers(0, 1, &vb, &kVertexStride, &offset);
        context->PSSetShaderResources(0, 1, &roiSource);
        context->Draw(6, 0);
        unbind_source(context.Get());
    }

    draw_picture_layers(rect, full);

    // The processor time spent issuing the draw commands, not the time the GPU needs for them:
    // 2,500,000 ns gives 2.5 ms. It is taken here so that neither the capture nor the present is
    // counted.
    const double renderMs = std::max(0.0, static_cast<double>(monotonic_ns() - t0) / 1e6);
    if (captureFrames) capture_back_buffer();
    const std::int64_t presentStart = monotonic_ns();
    // Interval 0 presents without waiting for the vertical blank; the tearing flag is allowed with
    // that interval alone.
    swapChain->Present(0, tearingSupported ? DXGI_PRESENT_ALLOW_TEARING : 0);
    const std::int64_t presentEnd = monotonic_ns();
    stats.record_present(main.stageMs, intake.upload_ms(), renderMs, elapsed_ms(presentEnd, presentStart));
    // A plain redraw counts as a present, but not in the intervals between new pictures.
    if (newPicture) {
        stats.record_new_picture(t0, presentEnd);
        intake.publish_skipped_count();
    }
    // The intake's counters roll over on the same signal as the interval statistics, so both cover
    // the same second.
    if (stats.roll_second(steady_now_ns())) intake.roll_second();
}

// The back buffer cannot be read by the processor, so it is copied to a staging texture and read
// from there. An early return leaves the previous capture and its fresh mark as they were.
void Presenter::Impl::capture_back_buffer() {
    ComPtr<ID3D11Texture2D> buffer;
    if (FAILED(swapChain->GetBuffer(0, IID_PPV_ARGS(&buffer)))) return;
    D3D11_TEXTURE2D_DESC desc{};
    // CopyResource needs the same size and format on both sides, so the description is taken over
    // and just the usage and access fields change.
    buffer->GetDesc(&desc);
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    desc.MiscFlags = 0;
    ComPtr<ID3D11Texture2D> staging;
    if (FAILED(device->CreateTexture2D(&desc, nullptr, &staging))) return;
    context->CopyResource(staging.Get(), buffer.Get());
    D3D11_MAPPED_SUBRESOURCE mapped{};
    // Waits until the GPU has finished the copy, so capturing slows down each render while it is
    // on.
    if (FAILED(context->Map(staging.Get(), 0, D3D11_MAP_READ, 0, &mapped))) return;
    const std::size_t rowBytes = static_cast<std::size_t>(desc.Width) * 4u;
    captured.resize(rowBytes * desc.Height);
    // Rows are copied one by one because the driver may space them wider than the picture: 1366
    // pixels need 5464 bytes, but RowPitch can be larger.
    for (UINT y = 0; y < desc.Height; ++y) {
        std::memcpy(captured.data() + rowBytes * y,
                    static_cast<const std::uint8_t*>(mapped.pData) + mapped.RowPitch * y, rowBytes);
    }
    context->Unmap(staging.Get(), 0);
    capturedWidth = static_cast<int>(desc.Width);
    capturedHeight = static_cast<int>(desc.Height);
    capturedFresh = true;
}

// Lets go of everything in an order that keeps the device and context alive until their users are
// done: layers holds plain pointers to them, and release_upscale_target() still makes context
// calls. Running it a second time finds empty pointers, so shutdown() followed by the destructor
// works.
void Presenter::Impl::release_all() {
    intake.reset_video_state();  // lets go of held GPU pictures and the picture textures
    layers.release_all();
    // The panel's texture is gone, so the remembered text must not let a later build skip the
    // upload.
    panelBuilt = false;
    panelLines.clear();
    release_upscale_target();
    textures.release_all();
    sampler.Reset();
    upscaleConstants.Reset();
    upscalePass1.Reset();
    upscalePass2.Reset();
    quadVertices.Reset();
    roiVertices.Reset();
    inputLayout.Reset();
    pixelShader.Reset();
    vertexShader.Reset();
    backBufferView.Reset();
    swapChain2.Reset();
    swapChain.Reset();
    // Drops the references the context itself still holds to bound shaders, buffers and views.
    if (context) context->ClearState();
    context.Reset();
    device.Reset();
    textures.attach(nullptr, nullptr);
    // A new vertex buffer would start without the quad.
    quadReady = false;
}

Presenter::Presenter(PresenterHooks hooks) : impl_(std::make_unique<Impl>(std::move(hooks))) {}

Presenter::~Presenter() { shutdown(); }

bool Presenter::initialize(std::intptr_t window) {
    impl_->window = reinterpret_cast<HWND>(window);
    if (impl_->window == nullptr) return false;
    // The chain stops at the first failure, and the order matters: the later steps use the device
    // made by the first. What was made before a failure stays until shutdown().
    return impl_->create_device_and_swap_chain() && impl_->create_shaders() && impl_->create_sampler() &&
           impl_->layers.create_panel_resources(impl_->device.Get(), impl_->context.Get());
}

void Presenter::shutdown() {
    if (impl_) impl_->release_all();
}

void Presenter::configure(const PresenterSettings& settings) { impl_->settings = settings; }

IntakeResult Presenter::pull_frames(SharedViewState& shared) {
    // The intake may call the hooks while it runs, so the window can be refitted before this
    // returns.
    const IntakeResult result = impl_->intake.intake(shared, impl_->settings);
    // A new stream generation starts the render timings and interval statistics over as well.
    if (result.videoReset) impl_->stats.reset(steady_now_ns());
    if (result.videoReset) impl_->splitHud.invalidate();
    return result;
}

void Presenter::render(bool newPicture) {
    // No context means initialize() has not made a device or shutdown() has released it; the call
    // then does nothing.
    if (impl_->context) impl_->render_frame(newPicture);
}

void Presenter::resize() {
    impl_->resize_swap_chain();
    // The overlay is drawn for the size of the video rectangle, which may change with the client
    // area.
    impl_->overlay.request_refresh();
}

bool Presenter::fit_window_to_video(bool force) { return impl_->fit_window_to_video(force); }

void Presenter::clear_roi_frame(SharedViewState& shared) { impl_->intake.clear_roi_frame(shared); }

void Presenter::clear_pairing_queues() { impl_->intake.clear_pairing_queues(); }

bool Presenter::pairing_pending() const { return !impl_->intake.main_queue().empty(); }

void Presenter::set_presented_fps(double fps) { impl_->intake.set_presented_fps(fps); }

void Presenter::set_upscale_wanted(bool wanted) { impl_->upscaleWanted = wanted; }

PresenterStatistics Presenter::statistics() const {
    const FrameIntake& in = impl_->intake;
    PresenterStatistics s;
    s.stream = in.snapshot();
    s.status = in.status_copy();
    s.lastMainTimings = in.last_main_timings();
    s.timings = impl_->stats.timings();
    s.uploadMode = in.upload_mode();
    s.uploadRowPitch = in.upload_row_pitch();
    s.uploads = in.upload_counters();
    s.previousUploads = in.previous_upload_counters();
    s.mainDropped = in.main_dropped();
    s.roiDropped = in.roi_dropped();
    s.skippedShown = in.skipped_shown();
    s.mainSequence = in.main_record().sequence;
    s.roiSequence = in.roi_record().sequence;
    s.mainCaptureNs = in.main_record().captureTimeNs;
    s.roiCaptureNs = in.roi_record().captureTimeNs;
    s.pictureWidth = in.main_record().width;
    s.pictureHeight = in.main_record().height;
    // Tells whether the shaders could be built, not whether the user wants upscaling or the last
    // picture was upscaled.
    s.upscaleAvailable = impl_->upscaleEnabled;
    s.tearingSupported = impl_->tearingSupported;
    return s;
}

ViewTransform Presenter::view_transform() const { return impl_->viewTransform; }

// No reference is added for the caller, so the pointer is good until shutdown(). It is null before
// initialize() has made a device.
void* Presenter::device() const { return impl_->device.Get(); }

void* Presenter::immediate_context() const { return impl_->context.Get(); }

void Presenter::configure_overlays(const OverlaySettings& settings) {
    // The panel picks up the new settings at its next due build, while the overlay is told to
    // rebuild at once.
    impl_->overlaySettings = settings;
    impl_->overlay.request_refresh();
}

void Presenter::set_overlay_visibility(bool statsPanelVisible, bool diagnosticsVisible) {
    impl_->statsPanelVisible = statsPanelVisible;
    // The panel's switch is already stored at this point. The drawing function is installed or
    // removed just when the diagnostics really change; the overlay learns of the change from the
    // next OverlayFrame.
    if (diagnosticsVisible == impl_->diagnosticsVisible) return;
    impl_->diagnosticsVisible = diagnosticsVisible;
    impl_->update_picture_drawing();
}

void Presenter::set_mapping_ui_hidden(bool hidden) { impl_->overlay.set_mapping_ui_hidden(hidden); }

void Presenter::request_overlay_refresh() { impl_->overlay.request_refresh(); }

void Presenter::set_mapping_picture(MappingPictureDrawer drawer) {
    impl_->overlay.set_mapping_picture(std::move(drawer));
}

void Presenter::set_panel_names(PanelNames names) { impl_->panelNames = std::move(names); }

// Switching capture off keeps the last copy, which can still be taken once.
void Presenter::set_frame_capture(bool enabled) { impl_->captureFrames = enabled; }

bool Presenter::take_captured_frame(std::vector<std::uint8_t>& bgra, int& width, int& height) {
    // Without a fresh copy the caller's buffer and sizes are left untouched.
    if (!impl_->capturedFresh) return false;
    bgra = impl_->captured;
    width = impl_->capturedWidth;
    height = impl_->capturedHeight;
    impl_->capturedFresh = false;
    return true;
}
