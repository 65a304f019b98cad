#pragma once
// The centre-region H.264 decoder: FFmpeg's H.264 decoder driven with a hardware device of the
// presenter's GPU, turning every decoded picture into a GPU record, or into a hard-failure
// diagnostic record when the picture cannot stay on the GPU. There is no software fallback.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/shared/frame_record.h"
#include "mirror/center_roi_diagnostic.h"
#include "mirror/center_roi_stream.h"

struct AVBufferRef;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;

inline constexpr std::uint64_t kRoiSequenceStart = 2'000'000'000ull;

// What the receiver needs of a decoder; CenterRoiDecoder is the real one, tests script fakes.
class RoiPacketDecoder {
public:
    virtual ~RoiPacketDecoder() = default;
    // Whether a decoder for this visible size is ready (rebuilt when the size changes).
    virtual bool ensure_decoder(int codecWidth, int codecHeight) = 0;
    // False when the decoder rejected the packet; appends the records it produced. keyFrame is
    // the sender's word that the packet decodes on its own.
    virtual bool decode_packet(const std::uint8_t* data, std::size_t size, std::int64_t timestamp, bool keyFrame,
                               std::vector<FrameRecord>& records) = 0;
    virtual void flush() = 0;
    // A hard-failure record; width and height of 0 or less stand for the codec size.
    virtual FrameRecord make_diagnostic_frame(const std::string& reason, int width = 0, int height = 0) = 0;
    // Whether a record's GPU resource carries a view the presenter can draw.
    virtual bool has_gpu_picture(const FrameRecord& record) const = 0;
};

// The device side of the decoder: the Direct3D 11 edge on Windows, fakes in tests.
class CenterRoiGpuBackend {
public:
    virtual ~CenterRoiGpuBackend() = default;

    // Makes the hardware device context for a new decoder and writes its own success line: 0 with
    // *out set, or a negative FFmpeg error. *out may stay null only for a backend without hardware
    // (tests), which leaves the decoder to offer software pictures.
    virtual int create_hw_device(AVBufferRef** out) = 0;

    struct FrameTexture {
        bool present = false;  // the frame carries a decoder texture
        unsigned width = 0, height = 0, slice = 0;
    };
    // The texture a Direct3D 11 frame of pixel format pixFmt carries.
    virtual FrameTexture frame_texture(const AVFrame& frame, int pixFmt) = 0;
    // The converter holds its device and context.
    virtual bool converter_usable() const = 0;
    // The frame's picture converted and cropped to width x height; null or without a view on failure.
    virtual std::shared_ptr<GpuFrameResource> convert(const AVFrame& frame, int pixFmt, int width, int height) = 0;
    virtual bool has_view(const GpuFrameResource* resource) const = 0;

    // The diagnostic picture uploaded into a texture with a view; null when that fails or there is
    // no device (then the record carries the CPU pixels).
    virtual bool has_device() const = 0;
    virtual std::shared_ptr<GpuFrameResource> upload_picture(const PixelBuffer& bgra, int width, int height) = 0;
};

// The diagnostic picture as a texture: empty without a device, at the clamped size.
std::shared_ptr<GpuFrameResource> make_diagnostic_texture(CenterRoiGpuBackend& backend, int width, int height,
                                                          const std::string& text, const TinyTextDrawer& drawer);

// FFmpeg's text for an error code.
std::string ffmpeg_error_text(int code);

class CenterRoiDecoder final : public RoiPacketDecoder {
public:
    CenterRoiDecoder(std::unique_ptr<CenterRoiGpuBackend> backend, DebugLineSink debug, TinyTextDrawer drawer);
    ~CenterRoiDecoder() override;
    CenterRoiDecoder(const CenterRoiDecoder&) = delete;
    CenterRoiDecoder& operator=(const CenterRoiDecoder&) = delete;

    bool ensure_decoder(int codecWidth, int codecHeight) override;
    // A key frame that gives no picture is decoded once more on a decoder built afresh (see
    // decode_packet in the source).
    bool decode_packet(const std::uint8_t* data, std::size_t size, std::int64_t timestamp, bool keyFrame,
                       std::vector<FrameRecord>& records) override;
    void flush() override;
    FrameRecord make_diagnostic_frame(const std::string& reason, int width = 0, int height = 0) override;
    bool has_gpu_picture(const FrameRecord& record) const override;
    void close();

    const std::string& last_error() const { return lastError_; }
    int codec_width() const { return codecWidth_; }
    int codec_height() const { return codecHeight_; }
    bool hw_format_selected() const { return hwFormatSelected_; }

    // The format callback: AV_PIX_FMT_D3D11 when offered, else AV_PIX_FMT_D3D11VA_VLD, else the first
    // format offered (software).
    int pick_hw_format(const int* offered);
    // One decoded frame as a GPU record or a hard-failure record; false only without a frame.
    bool frame_to_records(const AVFrame* frame, std::vector<FrameRecord>& records);

private:
    bool ensure_decoder_afresh(int codecWidth, int codecHeight);
    bool send_and_drain(const std::uint8_t* data, std::size_t size, std::int64_t timestamp,
                        std::vector<FrameRecord>& records);
    void drain_frames(std::vector<FrameRecord>& records);
    void debug(const std::string& line) const {
        if (debug_) debug_(line);
    }

    std::unique_ptr<CenterRoiGpuBackend> backend_;
    DebugLineSink debug_;
    TinyTextDrawer drawer_;
    AVCodecContext* codecContext_ = nullptr;
    AVBufferRef* hwDevice_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVFrame* spareFrame_ = nullptr;
    int codecWidth_ = 0;
    int codecHeight_ = 0;
    bool hwFormatSelected_ = false;
    bool softwareFailLogged_ = false;
    bool publishedLogged_ = false;
    bool gpuFailLogged_ = false;
    bool frameFormatLogged_ = false;
    std::string lastError_ = "not yet";
    std::uint64_t sequence_ = kRoiSequenceStart;
    // The last failure picture: a failure that repeats with the same text and size shows it again
    // instead of drawing a new texture for every packet.
    struct DiagnosticPicture {
        std::string text;
        int width = 0;
        int height = 0;
        std::shared_ptr<GpuFrameResource> gpu;
        std::shared_ptr<PixelBuffer> pixels;
    };
    DiagnosticPicture lastDiagnostic_;
};
