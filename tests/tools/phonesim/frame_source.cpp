/*
 * Produces numbered synthetic frames and packs them into wire messages: a picture is drawn from
 * the frame number, an overlay may add to it, and the result goes out whole or cut into
 * rectangles, as JPEG behind a header. The encoder keeps the last picture it finished, so a
 * rectangle whose pixels did not change can be sent without a payload. Any shuffle happens before
 * the messages are built, so parts and messages share one order. A separate function builds single
 * messages that are invalid in a chosen way.
 */
#include "tests/tools/phonesim/frame_source.h"

#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace phonesim {

namespace {

// 3x5 digit glyphs, one bit per cell, top row first.
const std::uint16_t kDigits[10] = {0x7B6F, 0x2492, 0x73E7, 0x73CF, 0x5BC9, 0x79CF, 0x79EF, 0x7249, 0x7BEF, 0x7BCF};

void fill_rect(Picture& p, int x0, int y0, int w, int h, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
    for (int y = std::max(0, y0); y < std::min(p.height, y0 + h); ++y)
        for (int x = std::max(0, x0); x < std::min(p.width, x0 + w); ++x) {
            std::uint8_t* px = &p.pixels[(static_cast<std::size_t>(y) * p.width + x) * 4];
            px[0] = b;
            px[1] = g;
            px[2] = r;
            px[3] = 255;
        }
}

}  // namespace

Picture test_pattern(int width, int height, std::uint64_t frameNumber) {
    Picture p;
    p.width = width;
    p.height = height;
    p.pixels.resize(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* px = &p.pixels[(static_cast<std::size_t>(y) * width + x) * 4];
            px[0] = static_cast<std::uint8_t>(x * 255 / std::max(1, width - 1));
            px[1] = static_cast<std::uint8_t>(y * 255 / std::max(1, height - 1));
            px[2] = static_cast<std::uint8_t>(((x / 40) + (y / 40)) % 2 ? 200 : 60);
            px[3] = 255;
        }
    const int band = std::min(height, 160);
    fill_rect(p, 0, 0, width, band, 30, 30, 30);
    const int square = std::min(band, 64);
    const int travel = std::max(1, width - square);
    // Moves 8 pixels a frame and wraps before the square leaves the picture: at width 1080 travel
    // is 1016, so frame 126 puts it at 1008 and frame 127 back at 0.
    const int sx = static_cast<int>((frameNumber * 8) % static_cast<std::uint64_t>(travel));
    fill_rect(p, sx, band - square, square, square, 40, 200, 250);
    // Frame number, six digits, each cell 8x8 pixels.
    std::uint64_t n = frameNumber;
    // Filled from the right, lowest digit first; leading zeros are drawn and only the last six
    // digits show, so 1234567 reads 234567. A digit is three cells wide plus one cell of gap,
    // hence the step of 32 pixels.
    for (int d = 5; d >= 0; --d) {
        const std::uint16_t glyph = kDigits[n % 10];
        n /= 10;
        for (int cell = 0; cell < 15; ++cell)
            if (glyph & (1u << (14 - cell)))
                fill_rect(p, 8 + d * 32 + (cell % 3) * 8, 8 + (cell / 3) * 8, 8, 8, 255, 255, 255);
    }
    return p;
}

// A mode other than Tiles and Whole gives n full-width rows. n below 1 gives an empty list, except
// in Whole mode, which does not use n.
std::vector<WirePart> split_rectangles(int width, int height, SplitMode mode, int n) {
    std::vector<WirePart> rects;
    int rows = n;
    int cols = 1;
    if (mode == SplitMode::Tiles) {
        rows = 1;
        // Ends with the largest divisor of n not above its square root, so the grid is as near
        // square as n allows: 6 gives 2 rows of 3, 5 gives one row of 5.
        for (int r = 1; r * r <= n; ++r)
            if (n % r == 0) rows = r;
        cols = n / rows;
    } else if (mode == SplitMode::Whole) {
        rows = 1;
    }
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            WirePart part;
            // Each part ends where the next begins, because both edges come from the same formula:
            // width 100 in 3 columns gives widths 33, 33 and 34, with no gap or overlap.
            part.x = width * c / cols;
            part.width = width * (c + 1) / cols - part.x;
            part.y = height * r / rows;
            part.height = height * (r + 1) / rows - part.y;
            part.index = static_cast<std::int32_t>(rects.size());
            part.count = rows * cols;
            part.frameWidth = width;
            part.frameHeight = height;
            rects.push_back(part);
        }
    return rects;
}

// pitch is the byte distance between source rows, which lets a rectangle be encoded straight out
// of a larger picture. out is written only on success.
bool encode_jpeg(const std::uint8_t* bgrx, int width, int pitch, int height, int quality,
                 std::vector<std::uint8_t>& out) {
    tjhandle handle = tjInitCompress();
    if (!handle) return false;
    // Starting from null makes TurboJPEG allocate the buffer itself, so it is released with tjFree
    // and not with free or delete.
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    const int rc = tjCompress2(handle, bgrx, width, pitch, height, TJPF_BGRX, &jpeg, &size, TJSAMP_420, quality, 0);
    if (rc == 0) out.assign(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(handle);
    return rc == 0;
}

FrameEncoder::FrameEncoder(EncodeOptions options, std::uint32_t seed) : options_(options), random_(seed) {}

bool FrameEncoder::encode(std::uint64_t frameNumber, std::int64_t nowNs, EncodedFrame& out) {
    const EncodeOptions& o = options_;
    out = EncodedFrame{};
    out.picture = test_pattern(o.width, o.height, frameNumber);
    if (overlay_) overlay_(out.picture);
    WireHeader header;
    // The frame is identified by nowNs, so two frames given the same time share an id; the frame
    // number travels only in times[4]. The stage times are fixed offsets, not measurements.
    header.frameId = nowNs;
    header.times[0] = nowNs + 1000000;  // capture done
    header.times[1] = nowNs + 1100000;  // encode start
    header.times[2] = nowNs + 3100000;  // encode done
    header.times[3] = nowNs + 3200000;  // queued for the socket
    header.times[4] = static_cast<std::int64_t>(frameNumber);
    const int pitch = o.width * 4;
    if (o.mode == SplitMode::Whole) {
        EncodedPart whole;
        if (!encode_jpeg(out.picture.pixels.data(), o.width, pitch, o.height, o.quality, whole.jpeg)) return false;
        whole.encodedWidth = o.width;
        whole.encodedHeight = o.height;
        whole.part.width = o.width;
        whole.part.height = o.height;
        header.type = 2;
        header.encodedWidth = o.width;
        header.encodedHeight = o.height;
        header.payloadLength = static_cast<std::uint32_t>(whole.jpeg.size());
        out.messages.push_back(build_message(header, nullptr, whole.jpeg));
        out.parts.push_back(std::move(whole));
        previous_ = out.picture;
        return true;
    }
    const bool canSkip = o.skipUnchanged && o.partType >= 6 && !previous_.pixels.empty() &&
                         previous_.width == o.width && previous_.height == o.height;
    const int divisor = (o.partType >= 8 && o.scaleDivisor > 1) ? o.scaleDivisor : 1;
    for (WirePart rect : split_rectangles(o.width, o.height, o.mode, o.parts)) {
        EncodedPart part;
        rect.senderCpu = rect.index % 8;
        rect.valueC = rect.index * 10;
        rect.senderPartCount = o.senderPartCount;
        rect.senderMicros = 1500 + 100 * rect.index;
        // Starting from canSkip keeps the loop from running when skipping is off. Rows are
        // compared one by one because a rectangle's rows are not adjacent in memory.
        bool same = canSkip;
        for (int y = rect.y; same && y < rect.y + rect.height; ++y) {
            const std::size_t offset = (static_cast<std::size_t>(y) * o.width + rect.x) * 4;
            same = std::memcmp(&out.picture.pixels[offset], &previous_.pixels[offset],
                               static_cast<std::size_t>(rect.width) * 4) == 0;
        }
        part.skip = same;
        part.encodedWidth = std::max(1, rect.width / divisor);
        part.encodedHeight = std::max(1, rect.height / divisor);
        if (!part.skip) {
            const std::uint8_t* origin = &out.picture.pixels[(static_cast<std::size_t>(rect.y) * o.width + rect.x) * 4];
            if (divisor == 1) {
                if (!encode_jpeg(origin, rect.width, pitch, rect.height, o.quality, part.jpeg)) return false;
            } else {
                // Shrink by dropping pixels; the receiver scales back up.
                std::vector<std::uint8_t> small(static_cast<std::size_t>(part.encodedWidth) * part.encodedHeight * 4);
                // Takes the top-left pixel of each divisor-sized block. The encoded size is
                // rounded down, so the source stays inside the rectangle: width 101 with divisor 2
                // gives 50 columns, the last from x = 98.
                for (int y = 0; y < part.encodedHeight; ++y)
                    for (int x = 0; x < part.encodedWidth; ++x)
                        std::memcpy(&small[(static_cast<std::size_t>(y) * part.encodedWidth + x) * 4],
                                    origin + static_cast<std::size_t>(y * divisor) * pitch +
                                        static_cast<std::size_t>(x * divisor) * 4,
                                    4);
                if (!encode_jpeg(small.data(), part.encodedWidth, part.encodedWidth * 4, part.encodedHeight, o.quality,
                                 part.jpeg))
                    return false;
            }
        }
        part.part = rect;
        out.parts.push_back(std::move(part));
    }
    if (o.shuffle) std::shuffle(out.parts.begin(), out.parts.end(), random_);
    // header is shared by the messages, so the fields that differ between parts are set again each
    // time. A skipped part still gets a message, with payload length 0.
    for (int order = 0; order < static_cast<int>(out.parts.size()); ++order) {
        EncodedPart& part = out.parts[static_cast<std::size_t>(order)];
        header.type = o.partType;
        header.encodedWidth = part.encodedWidth;
        header.encodedHeight = part.encodedHeight;
        header.payloadLength = static_cast<std::uint32_t>(part.jpeg.size());
        part.part.diagnostics[1] = order;  // send_order
        out.messages.push_back(build_message(header, &part.part, part.jpeg));
    }
    // Reached only when the whole frame succeeded; after a failed encode the next frame is still
    // compared with the last finished one.
    previous_ = out.picture;
    return true;
}

std::vector<std::string> malformed_kinds() {
    return {"bad-magic",  "bad-type",   "zero-width",   "payload-too-long", "empty-whole",
            "part-count", "part-index", "part-outside", "size-mismatch",    "huge-frame"};
}

// Starts from consistent fields and changes only what the kind names. An unknown kind returns
// false and leaves out untouched.
bool malformed_message(const std::string& kind, std::vector<std::uint8_t>& out) {
    WireHeader h;
    h.type = 2;
    h.encodedWidth = 64;
    h.encodedHeight = 64;
    h.payloadLength = 16;
    WirePart p;
    p.index = 0;
    p.count = 2;
    p.frameWidth = 64;
    p.frameHeight = 64;
    p.width = 64;
    p.height = 32;
    bool usePart = false;
    if (kind == "bad-magic") {
        h.magic = 0x5A444D31u;
    } else if (kind == "bad-type") {
        h.type = 10;
    } else if (kind == "zero-width") {
        h.encodedWidth = 0;
    } else if (kind == "payload-too-long") {
        // One byte more than 20 MiB is claimed, while only 16 bytes follow.
        h.payloadLength = 20u * 1024u * 1024u + 1u;
    } else if (kind == "empty-whole") {
        h.payloadLength = 0;
    } else if (kind == "huge-frame") {
        h.encodedWidth = 20000;
        h.encodedHeight = 20000;
    } else {
        // These kinds start from the upper half of a 64x64 frame in two parts, with the encoded
        // size equal to the part's.
        usePart = true;
        h.type = 7;
        h.encodedWidth = 64;
        h.encodedHeight = 32;
        if (kind == "part-count") {
            p.count = 25;
        } else if (kind == "part-index") {
            p.index = 2;
        } else if (kind == "part-outside") {
            p.x = 1;  // one pixel past the right edge
        } else if (kind == "size-mismatch") {
            // Half the part's width; encode sends a reduced size only with types 8 and up, and
            // this is type 7.
            h.encodedWidth = 32;
        } else {
            return false;
        }
    }
    // The payload bytes follow, so a receiver that accepted the header would read garbage next.
    out = build_message(h, usePart ? &p : nullptr, std::vector<std::uint8_t>(16, 0xAB));
    return true;
}

}  // namespace phonesim
