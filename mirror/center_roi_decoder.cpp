/*
 * Turns H.264 packets into frame records that hold either a GPU texture or a diagnostic picture
 * saying why there is none. ensure_decoder must succeed for the stream's size before decode_packet
 * is called; a packet is then sent, finished frames are drained, and the backend converts their
 * textures. Send and receive errors flush the codec but keep it open, while a size change or a key
 * frame without a picture rebuilds it. The sequence number and the last diagnostic picture outlive
 * such rebuilds. The codec and its frames are shared state without a lock, so calls must not
 * overlap.
 */
#include "mirror/center_roi_decoder.h"

#include <climits>
#include <cstdio>

#include "devicelink/adb_text.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

namespace {

bool is_d3d11_format(int f) { return f == AV_PIX_FMT_D3D11VA_VLD || f == AV_PIX_FMT_D3D11; }

// FFmpeg calls this while decoding, when it settles the output format. The opaque pointer was set
// to the decoder in ensure_decoder, which is why the decoder must keep its address while the codec
// is open.
AVPixelFormat get_format_callback(AVCodecContext* context, const AVPixelFormat* offered) {
    auto* decoder = static_cast<CenterRoiDecoder*>(context->opaque);
    static_assert(sizeof(AVPixelFormat) == sizeof(int), "pixel formats travel as int");
    return static_cast<AVPixelFormat>(decoder->pick_hw_format(reinterpret_cast<const int*>(offered)));
}

}  // namespace

std::string ffmpeg_error_text(int code) {
    char text[64] = {};
    // Codes FFmpeg has no text for come out as a number, such as "error -12345".
    if (av_strerror(code, text, sizeof text) < 0) return "error " + std::to_string(code);
    return text;
}

// Null means there is no device, or the drawing or upload failed; the caller then falls back to a
// CPU picture. Drawing and upload must use the same clamped size, or the buffer would not match
// the texture.
std::shared_ptr<GpuFrameResource> make_diagnostic_texture(CenterRoiGpuBackend& backend, int width, int height,
                                                          const std::string& text, const TinyTextDrawer& drawer) {
    if (!backend.has_device()) return nullptr;
    const int w = clamp_diagnostic_width(width);
    const int h = clamp_diagnostic_height(height);
    const std::shared_ptr<PixelBuffer> picture = draw_diagnostic_picture(w, h, text, drawer);
    if (!picture) return nullptr;
    return backend.upload_picture(*picture, w, h);
}

CenterRoiDecoder::CenterRoiDecoder(std::unique_ptr<CenterRoiGpuBackend> backend, DebugLineSink debug,
                                   TinyTextDrawer drawer)
    : backend_(std::move(backend)), debug_(std::move(debug)), drawer_(std::move(drawer)) {}

CenterRoiDecoder::~CenterRoiDecoder() { close(); }

// Works on a half-built decoder and when called twice, because these FFmpeg functions accept null
// and clear the pointer they free. sequence_, lastError_ and lastDiagnostic_ are left as they are.
void CenterRoiDecoder::close() {
    av_packet_free(&packet_);
    av_frame_free(&frame_);
    av_frame_free(&spareFrame_);
    // Also drops the codec's own reference to the hardware device; the device goes once the last
    // reference to it is released.
    avcodec_free_context(&codecContext_);
    av_buffer_unref(&hwDevice_);
    codecWidth_ = 0;
    codecHeight_ = 0;
    hwFormatSelected_ = false;
    // The one-time log lines may appear again for the next decoder.
    softwareFailLogged_ = publishedLogged_ = gpuFailLogged_ = frameFormatLogged_ = false;
}

// Cheap to call before each packet: an unchanged size returns at once. Any other size first tears
// down the old decoder, so a zero or negative size ends with no decoder at all.
bool CenterRoiDecoder::ensure_decoder(int w, int h) {
    if (codecContext_ && w == codecWidth_ && h == codecHeight_) return true;
    close();
    if (w <= 0 || h <= 0) return false;
    // A failed set-up below leaves the size at 0 so the next packet tries again.
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (!codec) {
        debug("[center-roi-video] FFmpeg H.264 decoder not found\n");
        return false;
    }
    // A missing backend is treated as a failed device, so no decoder is opened without hardware
    // set-up.
    const int hw = backend_ ? backend_->create_hw_device(&hwDevice_) : AVERROR(EINVAL);
    if (hw < 0) {
        debug("[center-roi-video] FFmpeg D3D11VA device create failed: " + ffmpeg_error_text(hw) + "\n");
        close();
        return false;
    }
    codecContext_ = avcodec_alloc_context3(codec);
    if (!codecContext_) {
        close();
        return false;
    }
    codecContext_->opaque = this;
    // Must be in place before decoding starts; otherwise FFmpeg's default choice would decide the
    // output format.
    codecContext_->get_format = get_format_callback;
    if (hwDevice_) {
        // A second reference, owned by the codec context, so hwDevice_ and the context can be
        // released independently.
        codecContext_->hw_device_ctx = av_buffer_ref(hwDevice_);
        if (!codecContext_->hw_device_ctx) {
            close();
            return false;
        }
    }
    // Frame threading would hold back pictures, about one for each extra thread, and so add delay
    // to a live stream.
    codecContext_->thread_count = 1;
    codecContext_->thread_type = 0;
    codecContext_->flags |= AV_CODEC_FLAG_LOW_DELAY;
    codecContext_->flags2 |= AV_CODEC_FLAG2_FAST;
    codecContext_->width = w;
    codecContext_->height = h;
    const int opened = avcodec_open2(codecContext_, codec, nullptr);
    if (opened < 0) {
        debug("[center-roi-video] FFmpeg avcodec_open2 failed: " + ffmpeg_error_text(opened) + "\n");
        close();
        return false;
    }
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
    spareFrame_ = av_frame_alloc();
    if (!packet_ || !frame_ || !spareFrame_) {
        close();
        return false;
    }
    // The size is stored last, so the early return above can match only a decoder whose every part
    // was set up.
    codecWidth_ = w;
    codecHeight_ = h;
    char line[160];
    std::snprintf(
        line, sizeof line,
        "[center-roi-video] FFmpeg D3D11VA zero-copy decoder ready codec=%dx%d low_delay=1 output=GPU texture\n", w, h);
    debug(line);
    return true;
}

bool CenterRoiDecoder::ensure_decoder_afresh(int w, int h) {
    close();
    return ensure_decoder(w, h);
}

int CenterRoiDecoder::pick_hw_format(const int* offered) {
    // The texture-array format of the hardware device context comes first, wherever it is offered;
    // the legacy ad-hoc format only when it is the one Direct3D 11 format on the list.
    for (const AVPixelFormat wanted : {AV_PIX_FMT_D3D11, AV_PIX_FMT_D3D11VA_VLD}) {
        // The outer loop is over the preference and the inner one over the offer, so the order of
        // the list doesn't decide. Offered legacy, D3D11, YUV420P, the first pass skips the legacy
        // entry and returns D3D11.
        for (const int* f = offered; f && *f != AV_PIX_FMT_NONE; ++f) {
            if (*f != wanted) continue;
            hwFormatSelected_ = true;
            debug("[center-roi-video] FFmpeg selected D3D11VA hardware pixel format\n");
            return *f;
        }
    }
    hwFormatSelected_ = false;
    debug("[center-roi-video] FFmpeg D3D11VA pixel format unavailable; using software output\n");
    // Takes the first format offered, or YUV420P for a null or empty list. Frames that arrive in a
    // software format become diagnostic pictures in frame_to_records.
    return offered && *offered != AV_PIX_FMT_NONE ? *offered : AV_PIX_FMT_YUV420P;
}

// Appends to records and never clears them. False means the packet was unusable, was rejected, or
// the rebuild failed; true doesn't promise a picture, since a packet other than a key frame may
// give none.
bool CenterRoiDecoder::decode_packet(const std::uint8_t* data, std::size_t size, std::int64_t timestamp, bool keyFrame,
                                     std::vector<FrameRecord>& records) {
    // The upper limit is there because FFmpeg's packet size is an int.
    if (!codecContext_ || !packet_ || !frame_ || !data || size == 0 || size > static_cast<std::size_t>(INT_MAX))
        return false;
    // The count is compared later because records may already hold frames from earlier packets.
    const std::size_t before = records.size();
    if (!send_and_drain(data, size, timestamp, records)) return false;
    // Diagnostic records count as output too, so a failed GPU conversion doesn't cause a rebuild.
    // A receive error that left no record does, if the packet was a key frame.
    if (!keyFrame || records.size() != before) return true;
    // A key frame decodes on its own, and this stream holds no picture back: one that gives none
    // has met a decoder that damaged packets before it left holding pictures back (a reorder
    // depth that only grows, which neither a flush nor the key frame's own parameter sets take
    // back). A decoder built afresh for the same size shows it at once.
    const int w = codecWidth_;
    // Both sizes are copied first because the rebuild closes the decoder, which sets the members
    // to 0.
    const int h = codecHeight_;
    debug("[center-roi-video] FFmpeg key frame gave no picture, decoder rebuilt\n");
    if (!ensure_decoder_afresh(w, h)) return false;
    // The result is final even if there is still no picture, so a packet causes at most one
    // rebuild.
    return send_and_drain(data, size, timestamp, records);
}

bool CenterRoiDecoder::send_and_drain(const std::uint8_t* data, std::size_t size, std::int64_t timestamp,
                                      std::vector<FrameRecord>& records) {
    // Clears fields left from an earlier packet before the new ones are set.
    av_packet_unref(packet_);
    // Not owned: the send copies it into a padded buffer of its own.
    packet_->data = const_cast<std::uint8_t*>(data);
    packet_->size = static_cast<int>(size);
    packet_->pts = timestamp;
    packet_->dts = timestamp;
    int sent = avcodec_send_packet(codecContext_, packet_);
    // EAGAIN means the codec takes no input until its finished frames are collected. The packet
    // was not consumed, so it is sent once more after draining.
    if (sent == AVERROR(EAGAIN)) {
        drain_frames(records);
        if (!codecContext_) return false;
        sent = avcodec_send_packet(codecContext_, packet_);
    }
    if (sent < 0) {
        lastError_ = "send packet fail " + ffmpeg_error_text(sent);
        debug("[center-roi-video] FFmpeg packet rejected, skip and resync: " + lastError_ + "\n");
        // The flush drops reference pictures, so decoding can recover at a later key frame.
        // Records drained before the second attempt stay in the list although the result is false.
        flush();
        return false;
    }
    // Detaches the caller's data, so packet_ keeps no pointer to it after the call.
    av_packet_unref(packet_);
    drain_frames(records);
    return true;
}

// Collects pictures until the codec wants more input, so one packet can add several records or
// none.
void CenterRoiDecoder::drain_frames(std::vector<FrameRecord>& records) {
    av_frame_unref(frame_);
    while (true) {
        const int got = avcodec_receive_frame(codecContext_, frame_);
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return;
        if (got < 0) {
            lastError_ = "receive frame fail " + ffmpeg_error_text(got);
            debug("[center-roi-video] FFmpeg receive failed, skip and resync: " + lastError_ + "\n");
            // A receive error keeps the records already added and is reported through lastError_
            // alone, not through a return value.
            flush();
            return;
        }
        if (!frame_to_records(frame_, records)) {
            records.push_back(make_diagnostic_frame(lastError_));
            return;
        }
        // Releasing the frame returns its texture slice to the decoder's pool; the record must
        // therefore rest on the converted resource and not on this frame.
        av_frame_unref(frame_);
    }
}

// Adds exactly one record for a frame that isn't null: the converted texture, or a diagnostic
// picture naming the step that failed. A picture without a usable texture still returns true.
bool CenterRoiDecoder::frame_to_records(const AVFrame* frame, std::vector<FrameRecord>& records) {
    if (!frame) return false;
    const int f = frame->format;
    CenterRoiGpuBackend::FrameTexture texture;
    if (is_d3d11_format(f) && backend_) texture = backend_->frame_texture(*frame, f);
    std::string reason;
    if (texture.present && backend_->converter_usable()) {
        if (!frameFormatLogged_) {
            frameFormatLogged_ = true;
            char line[200];
            std::snprintf(line, sizeof line,
                          "[center-roi-video] FFmpeg D3D11 frame fmt=%d tex=%ux%u arraySlice=%u visible=%dx%d\n", f,
                          texture.width, texture.height, texture.slice, codecWidth_, codecHeight_);
            debug(line);
        }
        // Passes the stream's size and not the texture's, so alignment padding stays out: for 1920
        // by 1080, the extra lines of a 1088-line texture are not part of the requested picture.
        std::shared_ptr<GpuFrameResource> gpu = backend_->convert(*frame, f, codecWidth_, codecHeight_);
        // A resource without a view cannot be drawn, so it is handled like a failed conversion.
        if (gpu && backend_->has_view(gpu.get())) {
            if (!publishedLogged_) {
                publishedLogged_ = true;
                debug("[center-roi-video] FFmpeg D3D11VA zero-copy frame published as GPU texture\n");
            }
            FrameRecord record;
            record.width = codecWidth_;
            record.height = codecHeight_;
            record.gpu = std::move(gpu);
            record.parts = 1;
            // Real and diagnostic frames share this counter, so numbers keep rising across
            // failures and rebuilds.
            record.sequence = ++sequence_;
            records.push_back(std::move(record));
            return true;
        }
        reason = "gpu convert failed fmt " + std::to_string(f);
    } else if (texture.present) {
        reason = "gpu converter unavailable";
    } else if (is_d3d11_format(f)) {
        reason = "no d3d11 texture fmt " + std::to_string(f);
    } else {
        reason = "software output fmt " + std::to_string(f);
    }
    bool& once = is_d3d11_format(f) ? gpuFailLogged_ : softwareFailLogged_;
    if (!once) {
        once = true;
        debug(kRoiDebugHardFailPrefix + reason + "\n");
    }
    records.push_back(make_diagnostic_frame(reason));
    return true;
}

// Keeps the codec open at its size but forgets its references and pending output. Frames already
// in records are unaffected.
void CenterRoiDecoder::flush() {
    if (codecContext_) avcodec_flush_buffers(codecContext_);
    if (packet_) av_packet_unref(packet_);
    if (frame_) av_frame_unref(frame_);
    if (spareFrame_) av_frame_unref(spareFrame_);
}

// Builds a displayable record for a failure and remembers the picture, so a fault repeated on many
// packets doesn't redraw and upload it each time.
FrameRecord CenterRoiDecoder::make_diagnostic_frame(const std::string& reason, int width, int height) {
    const std::string text = reason.empty() ? std::string(kDiagnosticUnknownReason) : reason;
    lastError_ = text;
    int w = width;
    int h = height;
    // Width and height fall back separately: the requested value, then the codec's, then 1280 by
    // 720. With a width of 0, a height of 600 and no decoder, the picture is 1280 by 600.
    if (w < 1) w = codecWidth_ >= 1 ? codecWidth_ : 1280;
    if (h < 1) h = codecHeight_ >= 1 ? codecHeight_ : 720;
    debug(kRoiDebugHardFailPrefix + text + "\n");
    FrameRecord record;
    const DiagnosticPicture& last = lastDiagnostic_;
    // The last condition matters when drawing failed before: a remembered entry without any
    // picture is not reused, so the next call tries again.
    if (last.text == text && last.width == w && last.height == h && (last.gpu || last.pixels)) {
        record.gpu = last.gpu;
        record.pixels = last.pixels;
    } else {
        if (backend_) record.gpu = make_diagnostic_texture(*backend_, w, h, text, drawer_);
        // A non-null gpu implies a backend, so the second test cannot reach a null one. The CPU
        // picture carries an added prefix, which shows that the texture failed as well.
        if (!record.gpu || !backend_->has_view(record.gpu.get())) {
            record.gpu.reset();
            record.pixels = draw_diagnostic_picture(w, h, kDiagnosticTextureFailPrefix + text, drawer_);
        }
        // Stored under the plain text and the size before clamping, because the comparison above
        // uses those values.
        lastDiagnostic_ = DiagnosticPicture{text, w, h, record.gpu, record.pixels};
    }
    // Clamped again to match the picture, which was drawn at the clamped size.
    record.width = clamp_diagnostic_width(w);
    record.height = clamp_diagnostic_height(h);
    record.failed = true;
    record.failureText = utf8_to_utf16(text);
    record.parts = 1;
    // A reused picture still gets a new number, so it counts as a new frame.
    record.sequence = ++sequence_;
    return record;
}

// False for a record that has just CPU pixels, and for a GPU resource whose view is missing.
bool CenterRoiDecoder::has_gpu_picture(const FrameRecord& record) const {
    return record.gpu && backend_ && backend_->has_view(record.gpu.get());
}
