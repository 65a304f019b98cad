/*
 * Encodes a synthetic moving picture into H.264 access units through libavcodec, one picture per
 * call. Opening builds the codec context plus one frame and one packet that are reused from then
 * on. Each later call redraws the frame, stamps it with a running counter, sends it and drains the
 * encoder into the caller's buffer. A successful open has to come first, and opening again
 * releases the earlier state, so one object can move on to another size.
 */
#include "tests/tools/phonesim/h264_source.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

namespace phonesim {

H264Source::~H264Source() { close(); }

// Each of these calls accepts null and leaves its pointer null, so closing works twice in a row,
// before any open and after an open that stopped halfway.
void H264Source::close() {
    av_packet_free(&packet_);
    av_frame_free(&frame_);
    avcodec_free_context(&context_);
}

bool H264Source::open(int width, int height, int keyInterval) {
    close();
    // The 4:2:0 format stores chroma at half the width and height, so both must divide by two.
    if (width < 16 || height < 16 || width % 2 || height % 2) {
        error_ = "size must be even and at least 16x16";
        return false;
    }
    av_log_set_level(AV_LOG_ERROR);  // the encoder's statistics are noise here
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec) codec = avcodec_find_encoder(AV_CODEC_ID_H264);
    if (!codec) {
        error_ = "no H.264 encoder in this libavcodec";
        return false;
    }
    encoderName_ = codec->name;
    context_ = avcodec_alloc_context3(codec);
    if (!context_) return false;
    context_->width = width;
    context_->height = height;
    context_->pix_fmt = AV_PIX_FMT_YUV420P;
    context_->time_base = AVRational{1, 120};
    context_->framerate = AVRational{120, 1};
    context_->gop_size = keyInterval > 0 ? keyInterval : 60;
    // B-frames would make the encoder hold pictures back for reordering.
    context_->max_b_frames = 0;
    context_->thread_count = 1;
    av_opt_set(context_->priv_data, "preset", "ultrafast", 0);
    av_opt_set(context_->priv_data, "tune", "zerolatency", 0);
    const int opened = avcodec_open2(context_, codec, nullptr);
    if (opened < 0) {
        char text[64] = {};
        av_strerror(opened, text, sizeof text);
        error_ = std::string("encoder open failed: ") + text;
        close();
        return false;
    }
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (!frame_ || !packet_) return false;
    frame_->format = AV_PIX_FMT_YUV420P;
    frame_->width = width;
    frame_->height = height;
    if (av_frame_get_buffer(frame_, 0) < 0) {
        error_ = "no frame buffer";
        return false;
    }
    pts_ = 0;
    return true;
}

bool H264Source::next(AccessUnit& out) {
    // The encoder may still refer to the buffer of the last picture; this call then gives the
    // frame a new one.
    if (!context_ || av_frame_make_writable(frame_) < 0) return false;
    // A diagonal ramp that moves one step per picture, and flat chroma.
    const int t = static_cast<int>(pts_ % 256);
    // Rows are addressed by linesize, which may exceed the width. Since 4 * 64 is 256, the ramp
    // repeats every 64 pictures.
    for (int y = 0; y < frame_->height; ++y)
        for (int x = 0; x < frame_->width; ++x)
            frame_->data[0][y * frame_->linesize[0] + x] = static_cast<std::uint8_t>((x + y + 4 * t) & 0xFF);
    for (int p = 1; p <= 2; ++p)
        for (int y = 0; y < frame_->height / 2; ++y)
            for (int x = 0; x < frame_->width / 2; ++x)
                frame_->data[p][y * frame_->linesize[p] + x] = static_cast<std::uint8_t>(p == 1 ? 96 : 160);
    frame_->pts = pts_++;
    if (avcodec_send_frame(context_, frame_) < 0) return false;
    out.bytes.clear();
    out.keyFrame = false;
    while (true) {
        const int got = avcodec_receive_packet(context_, packet_);
        // EAGAIN is the normal end: the encoder wants another picture before it gives more.
        if (got == AVERROR(EAGAIN)) break;
        if (got < 0) return false;
        out.bytes.insert(out.bytes.end(), packet_->data, packet_->data + packet_->size);
        out.keyFrame = out.keyFrame || (packet_->flags & AV_PKT_FLAG_KEY) != 0;
        av_packet_unref(packet_);
    }
    return !out.bytes.empty();
}

}  // namespace phonesim
