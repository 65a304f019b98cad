// Runs of split frames through the decode pool, queued before any is done as the receiver queues
// them: each frame cut into its own grid of parts (so a part meets those of the frame before only
// in part), each part a JPEG, a damaged JPEG or a skip part, some frames with no frame before
// them (a connect). Every frame must complete, fail exactly when a part of it could not be made
// right, and hold the pixels a model of the rules gives wherever the model knows them: a decoded
// part its JPEG, a skip part or a failed part the frame before's rectangle, when every pixel of
// it there was right.
//
// The input is a list of frames: one byte for the grid (columns 1 + b % 4, rows 1 + b / 4 % 4, bit
// 0x10: no frame before), then one byte per part (b % 3: JPEG, damaged JPEG, skip part); a
// damaged JPEG takes two more bytes, a position in the JPEG and a value it is xored with there.
#include <turbojpeg.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "mirror/jpeg_decoder.h"
#include "mirror/split_decode_pool.h"

namespace {

constexpr int kSide = 32;
constexpr int kMaxFrames = 12;
constexpr std::size_t kFrameBytes = static_cast<std::size_t>(kSide) * kSide * 4;

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "split_sequence_fuzzer: %s\n", what);
    std::abort();
}

// What the frame's buffer must hold, and where the model knows it.
struct Model {
    std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(kFrameBytes, 0);
    std::vector<bool> known = std::vector<bool>(static_cast<std::size_t>(kSide) * kSide, false);
    bool failed = false;
};

bool rect_known(const Model* source, const SplitPartHeader& r) {
    if (!source) return false;
    for (int y = r.partY; y < r.partY + r.partHeight; ++y)
        for (int x = r.partX; x < r.partX + r.partWidth; ++x)
            if (!source->known[static_cast<std::size_t>(y) * kSide + x]) return false;
    return true;
}

void copy_rect(const std::vector<std::uint8_t>& from, std::vector<std::uint8_t>& to, const SplitPartHeader& r) {
    for (int y = r.partY; y < r.partY + r.partHeight; ++y) {
        const std::size_t offset = (static_cast<std::size_t>(y) * kSide + r.partX) * 4;
        std::memcpy(&to[offset], &from[offset], static_cast<std::size_t>(r.partWidth) * 4);
    }
}

void set_known(Model& m, const SplitPartHeader& r, bool known) {
    for (int y = r.partY; y < r.partY + r.partHeight; ++y)
        for (int x = r.partX; x < r.partX + r.partWidth; ++x) m.known[static_cast<std::size_t>(y) * kSide + x] = known;
}

std::vector<std::uint8_t> encode_rect(int frame, const SplitPartHeader& r) {
    std::vector<std::uint8_t> bgrx(static_cast<std::size_t>(r.partWidth) * r.partHeight * 4);
    for (int y = 0; y < r.partHeight; ++y)
        for (int x = 0; x < r.partWidth; ++x)
            for (int c = 0; c < 4; ++c)
                bgrx[(static_cast<std::size_t>(y) * r.partWidth + x) * 4 + c] =
                    static_cast<std::uint8_t>(frame * 53 + ((r.partX + x) / 8) * 29 + ((r.partY + y) / 8) * 71 +
                                              c * 40);
    tjhandle compressor = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    if (!compressor || tjCompress2(compressor, bgrx.data(), r.partWidth, r.partWidth * 4, r.partHeight, TJPF_BGRX, &out,
                                   &size, TJSAMP_420, 80, 0) != 0)
        broken("cannot encode a part");
    std::vector<std::uint8_t> jpeg(out, out + size);
    tjFree(out);
    tjDestroy(compressor);
    return jpeg;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static SplitDecodePool pool(3);
    static JpegDecoder reference;  // decodes as a worker does, to tell which damaged JPEGs still decode
    std::vector<std::shared_ptr<StreamingSplitDecodeState>> frames;
    std::vector<Model> models;
    std::size_t pos = 0;
    while (pos < size && static_cast<int>(frames.size()) < kMaxFrames) {
        const std::uint8_t grid = data[pos++];
        const int cols = 1 + grid % 4;
        const int rows = 1 + grid / 4 % 4;
        const bool first = (grid & 0x10) != 0 || frames.empty();
        const int count = cols * rows;
        if (count < 2) continue;  // a split frame has two parts at least
        auto state = std::make_shared<StreamingSplitDecodeState>();
        state->frameWidth = kSide;
        state->frameHeight = kSide;
        state->stride = kSide * 4;
        state->ordinal = frames.size() + 1;
        state->prepare(count);
        state->record.pixels = std::make_shared<PixelBuffer>(kFrameBytes, 0);
        state->buffer = state->record.pixels;
        if (!first) state->predecessor = frames.back();
        const Model* source = first ? nullptr : &models.back();
        Model model;
        for (int i = 0; i < count; ++i) {
            SplitPart& part = state->parts[static_cast<std::size_t>(i)];
            SplitPartHeader& r = part.sub;
            r.partIndex = i;
            r.partCount = count;
            r.frameWidth = kSide;
            r.frameHeight = kSide;
            r.partX = kSide * (i % cols) / cols;
            r.partWidth = kSide * (i % cols + 1) / cols - r.partX;
            r.partY = kSide * (i / cols) / rows;
            r.partHeight = kSide * (i / cols + 1) / rows - r.partY;
            part.header.encodedWidth = r.partWidth;
            part.header.encodedHeight = r.partHeight;
            const int kind = pos < size ? data[pos++] % 3 : 0;
            part.skip = kind == 2;
            bool decoded = false;
            if (!part.skip) {
                part.payload = encode_rect(static_cast<int>(frames.size()), r);
                if (kind == 1 && size - pos >= 2) {
                    part.payload[data[pos] % part.payload.size()] ^= static_cast<std::uint8_t>(data[pos + 1] | 1);
                    pos += 2;
                }
                std::vector<std::uint8_t> out(static_cast<std::size_t>(r.partWidth) * r.partHeight * 4);
                decoded = reference.decode_bgrx(part.payload.data(), part.payload.size(), out.data(), r.partWidth,
                                                r.partWidth * 4, r.partHeight);
                if (decoded) {
                    for (int y = 0; y < r.partHeight; ++y)
                        std::memcpy(&model.pixels[(static_cast<std::size_t>(r.partY + y) * kSide + r.partX) * 4],
                                    &out[static_cast<std::size_t>(y) * r.partWidth * 4],
                                    static_cast<std::size_t>(r.partWidth) * 4);
                    set_known(model, r, true);
                }
            }
            if (!decoded) {
                // A skip part, or a part that failed and takes the frame before's rectangle.
                if (!part.skip) model.failed = true;
                if (rect_known(source, r)) {
                    copy_rect(source->pixels, model.pixels, r);
                    set_known(model, r, true);
                } else {
                    model.failed = true;
                }
            }
        }
        frames.push_back(state);
        models.push_back(std::move(model));
        // Later parts first, so a part often waits for the frame before while that one's are queued.
        for (int i = count - 1; i >= 0; --i) {
            if (state->parts[static_cast<std::size_t>(i)].skip && !state->predecessor) {
                state->complete_part(i, false, 1, 1);  // as the receiver does: nothing to copy from
            } else if (!pool.submit_part(state, i)) {
                broken("a part was refused");
            }
        }
    }

    const std::atomic<bool> never{false};
    for (std::size_t n = 0; n < frames.size(); ++n) {
        StreamingSplitDecodeState& st = *frames[n];
        if (!st.wait_complete(never)) broken("a frame never completed");
        const Model& m = models[n];
        std::lock_guard<std::mutex> lock(st.mutex);
        if (st.failed != m.failed) broken(m.failed ? "a frame with a part not right came out" : "a right frame failed");
        for (std::size_t p = 0; p < m.known.size(); ++p)
            if (m.known[p] && std::memcmp(&(*st.buffer)[p * 4], &m.pixels[p * 4], 4) != 0)
                broken("a pixel differs from the model");
    }
    return 0;
}
