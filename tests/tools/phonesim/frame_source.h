#pragma once
// Generated pictures and their encoding into screen-stream messages.
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tests/tools/phonesim/zdm2_writer.h"

namespace phonesim {

enum class SplitMode { Whole, Bands, Tiles };

struct EncodeOptions {
    int width = 720;
    int height = 1280;
    int quality = 80;
    SplitMode mode = SplitMode::Whole;
    int parts = 4;               // 2..24 for bands and tiles
    int partType = 7;            // 3..9; tiles need 7..9
    bool skipUnchanged = false;  // parts equal to the previous picture go out as skip parts (types 6..9)
    int scaleDivisor = 1;        // types 8/9: parts are encoded this many times smaller
    bool shuffle = false;        // parts leave in random order
    int senderPartCount = 8;
};

struct Picture;
// Drawn into every generated picture before it is encoded (the fake daemon's touch dots).
using PictureOverlay = std::function<void(Picture&)>;

// BGRX picture, rows of width * 4 bytes.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};

// Animated test pattern: a fixed gradient, a square moving along the top edge and the frame
// number drawn as large digits in the top-left corner. Everything below the top 160 rows stays
// the same from frame to frame, so lower parts can go out as skip parts.
Picture test_pattern(int width, int height, std::uint64_t frameNumber);

struct EncodedPart {
    WirePart part;
    bool skip = false;
    int encodedWidth = 0;
    int encodedHeight = 0;
    std::vector<std::uint8_t> jpeg;
};

struct EncodedFrame {
    Picture picture;
    std::vector<EncodedPart> parts;                   // one entry with index 0 for a whole frame, in sending order
    std::vector<std::vector<std::uint8_t>> messages;  // wire bytes, in sending order
};

// Rectangles of a frame split into n bands or tiles (n >= 1).
std::vector<WirePart> split_rectangles(int width, int height, SplitMode mode, int n);

bool encode_jpeg(const std::uint8_t* bgrx, int width, int pitch, int height, int quality,
                 std::vector<std::uint8_t>& out);

class FrameEncoder {
public:
    explicit FrameEncoder(EncodeOptions options, std::uint32_t seed = 1);
    void set_overlay(PictureOverlay overlay) { overlay_ = std::move(overlay); }
    // The next frame of the pattern as messages; frameId and sender times come from nowNs.
    bool encode(std::uint64_t frameNumber, std::int64_t nowNs, EncodedFrame& out);
    // Forgets the previous picture (a new connection starts without skip parts).
    void reset() { previous_.pixels.clear(); }
    const EncodeOptions& options() const { return options_; }

private:
    EncodeOptions options_;
    PictureOverlay overlay_;
    Picture previous_;
    std::mt19937 random_;
};

// Malformed messages the simulator can send on request.
std::vector<std::string> malformed_kinds();
// False for an unknown kind.
bool malformed_message(const std::string& kind, std::vector<std::uint8_t>& out);

}  // namespace phonesim
