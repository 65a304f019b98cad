// Feeds arbitrary bytes through the screen-stream parser and the part placement the receiver
// does: every accepted part is decoded (or scaled, or copied as a skip part) into its frame's
// buffer, so a bounds check that lets a hostile header through shows as a sanitizer report.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "mirror/jpeg_decoder.h"
#include "mirror/reference_picture.h"
#include "mirror/screen_stream.h"
#include "mirror/split_decode_pool.h"

namespace {
// This is 1,048,576 pixels, or 4 MiB at four bytes each; larger whole pictures and split frames
// are stepped over without being decoded.
constexpr std::int64_t kFuzzMaxPixels = 1 << 20;  // keep allocations small while fuzzing
}

// The decoder lives across inputs while the frame buffers start empty for each one. A header that
// fails its check, or a payload cut short, ends the input, since the start of the next packet can
// no longer be found.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static JpegDecoder decoder;
    std::size_t pos = 0;
    std::vector<std::uint8_t> frame;
    std::vector<std::uint8_t> previous;
    std::vector<std::uint8_t> scratch;
    int frameWidth = 0;
    int frameHeight = 0;
    // pos never passes size, because each advance follows a check of what is left, so the unsigned
    // subtraction cannot wrap.
    while (size - pos >= kScreenStreamHeaderSize) {
        const ScreenStreamHeader h = parse_screen_stream_header(data + pos);
        pos += kScreenStreamHeaderSize;
        if (validate_screen_stream_header(h) != StreamCheck::Ok) return 0;
        const std::int64_t pixels = static_cast<std::int64_t>(h.encodedWidth) * h.encodedHeight;
        if (h.type == kScreenTypeWholeFrame) {
            if (size - pos < h.payloadLength) return 0;
            if (pixels <= kFuzzMaxPixels) {
                std::vector<std::uint8_t> out(static_cast<std::size_t>(pixels) * 4);
                decoder.decode_bgrx(data + pos, h.payloadLength, out.data(), h.encodedWidth, h.encodedWidth * 4,
                                    h.encodedHeight);
            }
            pos += h.payloadLength;
            continue;
        }
        const std::size_t subSize = split_part_header_size(h.type);
        if (size - pos < subSize) return 0;
        const SplitPartHeader p = parse_split_part_header(h.type, data + pos);
        pos += subSize;
        if (validate_split_part_header(h, p) != StreamCheck::Ok) return 0;
        if (size - pos < h.payloadLength) return 0;
        const std::int64_t framePixels = static_cast<std::int64_t>(p.frameWidth) * p.frameHeight;
        if (framePixels > kFuzzMaxPixels) {
            pos += h.payloadLength;
            continue;
        }
        // A new frame size starts from zeroed pixels and forgets the previous picture, so a skip
        // part never copies from a buffer with another layout.
        if (p.frameWidth != frameWidth || p.frameHeight != frameHeight) {
            frameWidth = p.frameWidth;
            frameHeight = p.frameHeight;
            frame.assign(static_cast<std::size_t>(framePixels) * 4, 0);
            previous.clear();
        }
        const int stride = p.frameWidth * 4;
        // In a frame 100 pixels wide, a part at x 10, y 2 starts at byte 2 * 400 + 10 * 4 = 840.
        std::uint8_t* destination =
            frame.data() + static_cast<std::size_t>(p.partY) * stride + static_cast<std::size_t>(p.partX) * 4;
        // With no finished picture of this size yet, a skip part leaves its rectangle as it is.
        if (is_skip_part(h)) {
            if (!previous.empty())
                copy_rect(previous, frame, frameWidth, {p.partX, p.partY, p.partWidth, p.partHeight});
        } else if (h.encodedWidth == p.partWidth && h.encodedHeight == p.partHeight) {
            // The stride is the frame's, not the part's, so each decoded row lands below the last
            // one inside the rectangle.
            decoder.decode_bgrx(data + pos, h.payloadLength, destination, p.partWidth, stride, p.partHeight);
        } else {
            // The scratch buffer is sized by the encoded picture, and a failed decode is not
            // scaled into the frame.
            scratch.resize(static_cast<std::size_t>(pixels) * 4);
            if (decoder.decode_bgrx(data + pos, h.payloadLength, scratch.data(), h.encodedWidth, h.encodedWidth * 4,
                                    h.encodedHeight))
                scale_nearest_bgrx(scratch.data(), h.encodedWidth, h.encodedHeight, destination, stride, p.partWidth,
                                   p.partHeight);
        }
        pos += h.payloadLength;
        // The highest part index closes the frame, whether or not the other parts came. The frame
        // is copied, not cleared, so later parts draw over its pixels.
        if (p.partIndex == p.partCount - 1) previous = frame;
    }
    return 0;
}
