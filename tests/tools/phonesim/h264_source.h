#pragma once
// Real H.264 access units for the centre-region port: a moving test picture encoded with the
// machine's libavcodec H.264 encoder (libx264 when present), low delay, one access unit per
// picture in the byte-stream format with the parameter sets in front of each key frame.
#include <cstdint>
#include <string>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace phonesim {

struct AccessUnit {
    std::vector<std::uint8_t> bytes;
    bool keyFrame = false;
};

class H264Source {
public:
    H264Source() = default;
    ~H264Source();
    H264Source(const H264Source&) = delete;
    H264Source& operator=(const H264Source&) = delete;

    // False (and error() says why) when no H.264 encoder opens for this size; width and height
    // must be even.
    bool open(int width, int height, int keyInterval);
    // The next picture's access unit; false when the encoder failed.
    bool next(AccessUnit& out);
    const std::string& error() const { return error_; }
    const std::string& encoder_name() const { return encoderName_; }

private:
    void close();

    AVCodecContext* context_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    std::int64_t pts_ = 0;
    std::string error_;
    std::string encoderName_;
};

}  // namespace phonesim
