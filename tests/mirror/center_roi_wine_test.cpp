// The centre-region receiver on a real Direct3D 11 device under Wine, against phonesim's
// centre-region port running natively (port handed in by run_center_roi_under_wine.py). Wine has
// no ID3D11VideoDevice, so the GPU road must fail cleanly into the hard-failure picture, uploaded
// as a texture the presenter can draw.
#include <d3d11.h>
#include <gtest/gtest.h>
#include <wrl/client.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "mirror/center_roi_backend_d3d11.h"
#include "mirror/center_roi_gpu_converter_d3d11.h"
#include "render/gpu_frame_resource_d3d11.h"

extern "C" {
#include <libavutil/buffer.h>
}

namespace {

using Microsoft::WRL::ComPtr;
using namespace std::chrono_literals;

// Reads a decimal port from the environment. Unset, empty, too large or containing anything but
// digits all give 0, which the caller takes as no port.
int port_from(const char* name) {
    const char* text = std::getenv(name);
    if (!text) return 0;
    int value = 0;
    for (const char* c = text; *c; ++c) {
        // The range is tested before the next digit is added, so the value never exceeds 655359
        // and a long string of digits cannot overflow the int.
        if (*c < '0' || *c > '9' || value > 65535) return 0;
        value = value * 10 + (*c - '0');
    }
    // The loop does not test the value after its last digit: "70000" leaves it with 70000 and is
    // turned down here.
    return value <= 65535 ? value : 0;
}

// Asks the predicate about every 5 ms on the calling thread until it holds or the time is up. The
// steady clock keeps the limit independent of changes to the system time.
template <typename Predicate>
bool wait_until(Predicate predicate, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (predicate()) return true;
        std::this_thread::sleep_for(5ms);
    }
    // One last look, so that a condition met during the final sleep still counts, and a zero
    // timeout still asks once.
    return predicate();
}

struct Device {
    ComPtr<ID3D11Device> device;
    ComPtr<ID3D11DeviceContext> context;
    bool make() {
        const UINT flags = D3D11_CREATE_DEVICE_BGRA_SUPPORT | D3D11_CREATE_DEVICE_VIDEO_SUPPORT;
        HRESULT hr = D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, flags, nullptr, 0, D3D11_SDK_VERSION,
                                       &device, nullptr, &context);
        // A driver without video support can refuse the first set of flags altogether. The second
        // try drops only that flag, since these tests need an ordinary device that can draw and
        // copy.
        if (FAILED(hr))
            hr = D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT,
                                   nullptr, 0, D3D11_SDK_VERSION, &device, nullptr, &context);
        return SUCCEEDED(hr);
    }
};

// The picture's texture read back through a staging copy, BGRA rows of width * 4 bytes.
std::vector<std::uint8_t> read_back(Device& d, ID3D11ShaderResourceView* view, int& w, int& h) {
    ComPtr<ID3D11Resource> resource;
    // Adds a reference to the resource, which the ComPtr gives back on return.
    view->GetResource(&resource);
    ComPtr<ID3D11Texture2D> texture;
    resource.As(&texture);
    D3D11_TEXTURE2D_DESC desc{};
    texture->GetDesc(&desc);
    w = static_cast<int>(desc.Width);
    h = static_cast<int>(desc.Height);
    // A staging texture may be read by the CPU but may have no bind flags. Size, format and mip
    // levels stay as they were, because CopyResource needs both textures to match.
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    ComPtr<ID3D11Texture2D> staging;
    // Failure returns an empty vector although the width and height are already set, so a caller
    // must check the number of bytes before indexing.
    if (FAILED(d.device->CreateTexture2D(&desc, nullptr, &staging))) return {};
    d.context->CopyResource(staging.Get(), texture.Get());
    D3D11_MAPPED_SUBRESOURCE mapped{};
    // Mapping for reading waits until the GPU has finished the copy queued above.
    if (FAILED(d.context->Map(staging.Get(), 0, D3D11_MAP_READ, 0, &mapped))) return {};
    std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * h * 4);
    // Copied row by row, since the driver may pad its rows: RowPitch can be more than the width *
    // 4 bytes of the packed result.
    for (int y = 0; y < h; ++y)
        std::memcpy(&out[static_cast<std::size_t>(y) * w * 4],
                    static_cast<std::uint8_t*>(mapped.pData) + y * mapped.RowPitch, static_cast<std::size_t>(w) * 4);
    d.context->Unmap(staging.Get(), 0);
    return out;
}

// Marks every character cell solid, so the read-back shows where the text went.
int block_drawer(std::uint8_t* p, int w, int h, int x, int y, std::string_view text, int scale, std::uint8_t b0,
                 std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A space draws nothing but keeps its column, as positions come from the character index.
        if (text[i] == ' ') continue;
        const int cx = x + static_cast<int>(i) * 6 * scale;
        // A cell is 5 by 7 units in a step of 6; at scale 3 that is 15 by 21 pixels every 18. Only
        // the right and bottom edges are clipped, so x and y must not be negative.
        for (int yy = y; yy < y + 7 * scale && yy < h; ++yy)
            for (int xx = cx; xx < cx + 5 * scale && xx < w; ++xx) {
                std::uint8_t* px = p + (static_cast<std::size_t>(yy) * w + xx) * 4;
                px[0] = b0, px[1] = b1, px[2] = b2, px[3] = b3;
            }
    }
    // The advance width, including the gap after the last character and anything clipped: four
    // characters at scale 3 give 72.
    return static_cast<int>(text.size()) * 6 * scale;
}

TEST(CenterRoiUnderWine, GpuRoadFailsIntoTheDiagnosticTextureWithTheStreamGeometry) {
    const int port = port_from("PHONESIM_ROI_PORT");
    ASSERT_GT(port, 0) << "PHONESIM_ROI_PORT not set";
    Device d;
    ASSERT_TRUE(d.make());
    SharedViewState shared;
    CenterRoiReceiverOptions options;
    options.port = static_cast<std::uint16_t>(port);
    auto receiver = make_d3d11_center_roi_receiver(shared, d.device.Get(), d.context.Get(), &block_drawer, {}, options);
    receiver->start();
    ASSERT_TRUE(wait_until([&] { return receiver->counters().published.load() >= 3; }, 30s));
    FrameRecord record;
    std::u16string status;
    {
        // The receiver may still be publishing, so the picture and its status are taken under the
        // same lock and the record is moved out of the shared slot.
        std::lock_guard<std::mutex> lock(shared.frameMutex);
        record = std::move(shared.roiFrame);
        status = shared.statusText;
    }
    // Stop before the read-back: the receiver was given the same immediate context, which Direct3D
    // 11 does not allow two threads to use at once.
    receiver->stop();
    EXPECT_TRUE(record.failed);
    EXPECT_EQ(record.failureText, u"ensure d3d11va fail");
    EXPECT_EQ(status, u"Hybrid JPEG + ROI: FFmpeg D3D11VA HARD FAIL: ensure d3d11va fail");
    // The picture has the size of the region, 640 by 360, not that of the full screen, so it can
    // be placed where the stream says.
    EXPECT_EQ(record.width, 640);
    EXPECT_EQ(record.height, 360);
    EXPECT_TRUE(record.has_valid_roi());
    EXPECT_EQ(record.codecWidth, 640);
    EXPECT_EQ(record.fullWidth, 1080);
    EXPECT_GT(record.captureTimeNs, 0);
    // Sequence numbers of this receiver count from a base of two thousand million, and at least
    // three pictures have been published by now.
    EXPECT_GE(record.sequence, 2'000'000'003u);
    EXPECT_FALSE(record.pixels) << "the diagnostic picture travels as a texture";
    ID3D11ShaderResourceView* view = gpu_frame_view(record.gpu.get());
    ASSERT_NE(view, nullptr);
    int w = 0, h = 0;
    const auto pixels = read_back(d, view, w, h);
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 360);
    // Also catches a failed read-back, which gives no bytes, before the lookups below index into
    // them.
    ASSERT_EQ(pixels.size(), 640u * 360u * 4u);
    const auto at = [&](int x, int y) { return &pixels[(static_cast<std::size_t>(y) * w + x) * 4]; };
    // Bytes are in BGRA order, so 18, 18, 92, 255 is an opaque dark red. The opposite corner is
    // checked below to show that the fill covers the whole picture.
    EXPECT_EQ(at(0, 0)[0], 18);
    EXPECT_EQ(at(0, 0)[1], 18);
    EXPECT_EQ(at(0, 0)[2], 92);
    EXPECT_EQ(at(0, 0)[3], 255);
    EXPECT_EQ(at(639, 359)[2], 92);
    EXPECT_EQ(at(48, 48)[0], 255) << "the first text cell at (48, 48)";
    EXPECT_EQ(at(48, 48)[2], 255);
    EXPECT_EQ(at(48, 48 + 42)[1], 255) << "the second line 3 * 8 + 18 lower";
}

TEST(CenterRoiUnderWine, NoVideoDeviceMeansTheHardwareDeviceAndTheConverterBothFail) {
    Device d;
    ASSERT_TRUE(d.make());
    std::vector<std::string> lines;
    // The sink refers to the vector, which is declared before the backends and the converter and
    // so outlives them.
    const DebugLineSink sink = [&](const std::string& l) { lines.push_back(l); };
    auto backend = make_d3d11_center_roi_backend(d.device.Get(), d.context.Get(), sink);
    AVBufferRef* hw = nullptr;
    EXPECT_LT(backend->create_hw_device(&hw), 0);
    EXPECT_EQ(hw, nullptr);
    // Without a device of its own to wrap, the backend leaves it to FFmpeg to create one.
    auto own = make_d3d11_center_roi_backend(nullptr, nullptr, sink);
    EXPECT_LT(own->create_hw_device(&hw), 0) << "FFmpeg's own D3D11VA device fails the same way";
    // Does nothing on a null reference, and releases the device should a call have succeeded after
    // all.
    av_buffer_unref(&hw);

    CenterRoiGpuConverter converter(d.device.Get(), d.context.Get(), sink);
    // A plain BGRA texture is enough as input, because the converter gives up at the query for the
    // video device.
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = 64;
    desc.Height = 64;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    ComPtr<ID3D11Texture2D> texture;
    ASSERT_TRUE(SUCCEEDED(d.device->CreateTexture2D(&desc, nullptr, &texture)));
    EXPECT_FALSE(converter.convert(texture.Get(), 0, 64, 64));
    // The second call must try the set-up again and report it again, so a failure is not
    // remembered silently.
    EXPECT_FALSE(converter.convert(texture.Get(), 0, 64, 64));
    // The backends write to the same sink, so only lines that start with this text are counted;
    // the error code after "0x" is left open.
    int queryLines = 0;
    for (const auto& l : lines)
        queryLines +=
            l.rfind("[center-roi-video] FFmpeg GPU converter QueryInterface ID3D11VideoDevice failed hr=0x", 0) == 0;
    EXPECT_EQ(queryLines, 2) << "each failed set-up writes its one line";

    // The diagnostic upload itself works on this device.
    PixelBuffer picture(320 * 180 * 4, 0x40);
    // The picture is packed, 320 * 4 bytes to a row, and is uploaded without any video support.
    auto gpu = backend->upload_picture(picture, 320, 180);
    EXPECT_TRUE(backend->has_view(gpu.get()));
}

}  // namespace
