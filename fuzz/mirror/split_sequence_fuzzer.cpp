// Runs of split frames through the decode pool, queued before any is done as the receiver queues
// them: each frame cut into its own grid of parts, each part a JPEG, a damaged JPEG, a JPEG of
// many scans or a skip part (which the pool refuses: its rectangle is filled at its frame's turn).
// Every part handed to the pool must be done, a good JPEG decoded where it lies, one of many scans
// failed; a damaged JPEG may go either way. Each frame first waits for room as the receiver waits
// before it opens one: the wait always ends (libFuzzer's timeout), with fewer than four frames left
// in the pool. What a frame shows and what it leaves for the frames after it is the reference
// picture's (split_stream_fuzzer drives the whole receiver for that).
//
// The input is a list of frames: one byte for the grid (columns 1 + b % 4, rows 1 + b / 4 % 4, bit
// 0x20: queued without waiting for room, bit 0x40: only the first half of its parts come), then
// one byte per part (b % 3: JPEG, damaged JPEG, skip part; a JPEG whose byte has bit 0x80 set
// carries many scans more); a damaged JPEG takes two more bytes, a position in the JPEG and a
// value it is xored with there.
#include <turbojpeg.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "mirror/jpeg_decoder.h"
#include "mirror/split_decode_pool.h"
#include "tests/tools/phonesim/idle_scans.h"

namespace {

constexpr int kSide = 32;
constexpr int kMaxFrames = 12;
constexpr std::size_t kFrameBytes = static_cast<std::size_t>(kSide) * kSide * 4;
// As many frames as the receiver lets have parts in the pool before it opens the next one.
constexpr std::size_t kRoomFrames = 4;
constexpr std::uint8_t kWithoutRoom = 0x20;
constexpr std::uint8_t kCutShort = 0x40;

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "split_sequence_fuzzer: %s\n", what);
    std::abort();
}

enum Kind { kJpeg = 0, kDamaged = 1, kSkip = 2, kManyScans = 3 };
constexpr std::uint8_t kManyScansBit = 0x80;
constexpr int kIdleScans = 600;  // beyond the library's limit whatever the part's size

// A frame as queued: what each part is, and the good JPEGs decoded where they lie.
struct Sent {
    std::shared_ptr<StreamingSplitDecodeState> state;
    bool cut = false;
    int arrived = 0;  // parts that came
    std::vector<int> kinds;
    std::vector<std::uint8_t> jpegPixels = std::vector<std::uint8_t>(kFrameBytes, 0);
};

std::size_t at(int x, int y) { return static_cast<std::size_t>(y) * kSide + static_cast<std::size_t>(x); }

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

// Waits until the frame's first `parts` parts are done.
void wait_parts(StreamingSplitDecodeState& st, int parts) {
    std::unique_lock<std::mutex> lock(st.mutex);
    while (st.completedCount < parts) st.doneCondition.wait_for(lock, std::chrono::milliseconds(5));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static SplitDecodePool pool(3);
    static JpegDecoder reference;  // good JPEGs only: what a worker makes of them
    std::vector<Sent> sent;
    std::size_t pos = 0;
    while (pos < size && static_cast<int>(sent.size()) < kMaxFrames) {
        const std::uint8_t grid = data[pos++];
        const int cols = 1 + grid % 4;
        const int rows = 1 + grid / 4 % 4;
        const int count = cols * rows;
        if (count < 2) continue;  // a split frame has two parts at least
        Sent frame;
        frame.cut = (grid & kCutShort) != 0;
        frame.arrived = frame.cut ? (count + 1) / 2 : count;
        if ((grid & kWithoutRoom) == 0) {
            if (!pool.wait_for_room(kRoomFrames, [] { return false; })) broken("the wait for room was cancelled");
            if (pool.frames_with_work() >= kRoomFrames) broken("the wait for room ended with the pool full");
        }
        auto state = std::make_shared<StreamingSplitDecodeState>();
        state->frameWidth = kSide;
        state->frameHeight = kSide;
        state->stride = kSide * 4;
        state->ordinal = sent.size() + 1;
        state->prepare(count);
        state->record.pixels = std::make_shared<PixelBuffer>(kFrameBytes, 0);
        state->buffer = state->record.pixels;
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
            const std::uint8_t b = pos < size ? data[pos++] : 0;
            int kind = b % 3;
            if (kind == kDamaged && size - pos < 2) kind = kJpeg;
            if (kind == kJpeg && (b & kManyScansBit) != 0) kind = kManyScans;
            frame.kinds.push_back(kind);
            part.skip = kind == kSkip;
            if (part.skip) continue;
            part.payload = encode_rect(static_cast<int>(sent.size()), r);
            if (kind == kManyScans) {
                if (!phonesim::add_idle_scans(part.payload, kIdleScans)) broken("cannot add scans to a part");
                continue;
            }
            if (kind == kDamaged) {
                part.payload[data[pos] % part.payload.size()] ^= static_cast<std::uint8_t>(data[pos + 1] | 1);
                pos += 2;
                continue;
            }
            if (!reference.decode_bgrx(part.payload.data(), part.payload.size(),
                                       &frame.jpegPixels[at(r.partX, r.partY) * 4], r.partWidth, kSide * 4,
                                       r.partHeight))
                broken("a good part does not decode");
        }
        frame.state = state;
        sent.push_back(std::move(frame));
        // Later parts first, so a part often waits for the frame before while that one's are queued.
        for (int i = count - 1; i >= count - frame.arrived; --i) {
            const bool taken = pool.submit_part(state, i);
            if (taken == state->parts[static_cast<std::size_t>(i)].skip)
                broken(taken ? "a skip part was taken for a decode" : "a part was refused");
            if (!taken) state->complete_part(i, true, 1, 1);  // as the receiver does
        }
    }

    const std::atomic<bool> never{false};
    for (std::size_t n = 0; n < sent.size(); ++n) {
        StreamingSplitDecodeState& st = *sent[n].state;
        if (sent[n].cut) {
            wait_parts(st, sent[n].arrived);
        } else if (!st.wait_complete(never)) {
            broken("a frame never completed");
        }
        std::lock_guard<std::mutex> lock(st.mutex);
        for (int i = st.partCount - sent[n].arrived; i < st.partCount; ++i) {
            const SplitPartHeader& r = st.parts[static_cast<std::size_t>(i)].sub;
            const int kind = sent[n].kinds[static_cast<std::size_t>(i)];
            const bool decoded = st.decodeOk[static_cast<std::size_t>(i)];
            if (kind == kManyScans && decoded) broken("a part of many scans was decoded");
            if (kind != kJpeg) continue;
            if (!decoded) broken("a good part failed");
            for (int y = r.partY; y < r.partY + r.partHeight; ++y)
                if (std::memcmp(&(*st.buffer)[at(r.partX, y) * 4], &sent[n].jpegPixels[at(r.partX, y) * 4],
                                static_cast<std::size_t>(r.partWidth) * 4) != 0)
                    broken("a good part's pixels differ from its JPEG");
        }
    }
    // Every part is done, so no frame keeps the pool's room.
    while (pool.frames_with_work() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 0;
}
