// The split decode pool over a run of frames, each a skip part or a JPEG per band, queued before
// any is done and resolved against the reference picture in turn: a band that fails to decode
// keeps what was shown there, so the frames after show it, however many workers the pool has; and
// the pool's shut-down with parts still queued.
#include "mirror/split_decode_pool.h"

#include "mirror/reference_picture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/mirror/one_part_frame.h"
#include "tests/tools/phonesim/frame_source.h"
#include "tests/tools/phonesim/jpeg_damage.h"

namespace {

constexpr int kWidth = 64;
constexpr int kBands = 4;
constexpr int kBandRows = 16;
constexpr int kHeight = kBands * kBandRows;

enum class Band { Jpeg, Damaged, Skip };

std::shared_ptr<StreamingSplitDecodeState> make_frame(const phonesim::Picture& picture,
                                                      const std::vector<Band>& bands) {
    auto state = std::make_shared<StreamingSplitDecodeState>();
    state->frameWidth = kWidth;
    state->frameHeight = kHeight;
    state->stride = kWidth * 4;
    state->prepare(kBands);
    state->record.pixels = std::make_shared<PixelBuffer>(static_cast<std::size_t>(kWidth) * kHeight * 4, 0);
    state->buffer = state->record.pixels;
    state->complete = true;
    for (int i = 0; i < kBands; ++i) {
        SplitPart& part = state->parts[static_cast<std::size_t>(i)];
        part.sub.partIndex = i;
        part.sub.partCount = kBands;
        part.sub.frameWidth = kWidth;
        part.sub.frameHeight = kHeight;
        part.sub.partX = 0;
        part.sub.partY = i * kBandRows;
        part.sub.partWidth = kWidth;
        part.sub.partHeight = kBandRows;
        part.header.encodedWidth = kWidth;
        part.header.encodedHeight = kBandRows;
        part.skip = bands[static_cast<std::size_t>(i)] == Band::Skip;
        if (part.skip) continue;
        const std::size_t offset = static_cast<std::size_t>(i) * kBandRows * kWidth * 4;
        EXPECT_TRUE(phonesim::encode_jpeg(&picture.pixels[offset], kWidth, kWidth * 4, kBandRows, 80, part.payload));
        if (bands[static_cast<std::size_t>(i)] == Band::Damaged) {
            EXPECT_TRUE(phonesim::damage_jpeg(part.payload, phonesim::JpegDamage::HuffmanByte));
        }
    }
    return state;
}

bool done_within(StreamingSplitDecodeState& state, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(state.mutex);
            if (state.completedCount >= state.partCount) return true;
        }
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

bool failed(StreamingSplitDecodeState& state) {
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.failed;
}

// The frame at its turn, once its parts are done: whether it shows.
bool resolve(ReferencePicture& reference, StreamingSplitDecodeState& state) {
    SplitFrameAtTurn frame;
    frame.pixels = state.record.pixels;
    frame.width = state.frameWidth;
    frame.height = state.frameHeight;
    frame.complete = state.complete;
    std::lock_guard<std::mutex> lock(state.mutex);
    for (std::size_t i = 0; i < state.parts.size(); ++i) {
        const SplitPartHeader& r = state.parts[i].sub;
        frame.parts.push_back({{r.partX, r.partY, r.partWidth, r.partHeight},
                               state.parts[i].skip ? PartOutcome::Skip
                               : state.decodeOk[i] ? PartOutcome::Decoded
                                                   : PartOutcome::Failed});
    }
    return reference.resolve_split(1, frame);
}

class DamagedBandsInARow : public ::testing::TestWithParam<int> {};

// Frame 0 decodes every band; frames 1..5 send band 1 damaged and the others as skip parts; the
// last frame is all skip parts. Every part is queued before any frame is resolved.
TEST_P(DamagedBandsInARow, TheFrameAfterThemShowsTheLastBandsThatDecoded) {
    SplitDecodePool pool(GetParam());
    ReferencePicture reference{[](std::size_t n) { return std::make_shared<PixelBuffer>(n); }};
    reference.restart(1);
    const phonesim::Picture first = phonesim::test_pattern(kWidth, kHeight, 0);
    std::vector<std::shared_ptr<StreamingSplitDecodeState>> frames;
    frames.push_back(make_frame(first, {Band::Jpeg, Band::Jpeg, Band::Jpeg, Band::Jpeg}));
    for (int n = 1; n <= 5; ++n) {
        const phonesim::Picture picture = phonesim::test_pattern(kWidth, kHeight, static_cast<std::uint64_t>(n));
        frames.push_back(make_frame(picture, {Band::Skip, Band::Damaged, Band::Skip, Band::Skip}));
    }
    frames.push_back(make_frame(first, {Band::Skip, Band::Skip, Band::Skip, Band::Skip}));
    for (const auto& frame : frames)
        for (int i = kBands - 1; i >= 0; --i) {
            if (frame->parts[static_cast<std::size_t>(i)].skip) {
                EXPECT_FALSE(pool.submit_part(frame, i)) << "a skip part has nothing to decode";
                frame->complete_part(i, true, 1, 1);
            } else {
                ASSERT_TRUE(pool.submit_part(frame, i)) << "part " << i;
            }
        }

    for (std::size_t n = 0; n < frames.size(); ++n) {
        ASSERT_TRUE(done_within(*frames[n], std::chrono::seconds(60))) << "frame " << n << " never completed";
        EXPECT_EQ(failed(*frames[n]), n != 0 && n + 1 != frames.size()) << "frame " << n;
        EXPECT_EQ(resolve(reference, *frames[n]), !failed(*frames[n])) << "frame " << n;
    }
    EXPECT_EQ(*frames.back()->buffer, *frames.front()->buffer) << "the frame after the damaged ones";
}

INSTANTIATE_TEST_SUITE_P(OneAndManyWorkers, DamagedBandsInARow, ::testing::Values(1, SplitDecodePool::kWorkers),
                         [](const ::testing::TestParamInfo<int>& param) {
                             return std::to_string(param.param) + "_workers";
                         });

int completed(StreamingSplitDecodeState& state) {
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.completedCount;
}

// Nothing is published once the receiver stops, so its end does not wait for the parts still
// queued to be decoded, only for those under way. Here the one worker, once it takes the first
// task, is held by the decode of a large picture while the pool shuts down; the frames queued
// behind it are never decoded.
TEST(SplitDecodePoolShutdown, LeavesThePartsStillQueuedUndecoded) {
    SplitDecodePool pool(1);
    constexpr int kLargeSide = 4096;
    const phonesim::Picture large = phonesim::test_pattern(kLargeSide, kLargeSide, 0);
    auto held = std::make_shared<StreamingSplitDecodeState>();
    held->frameWidth = kLargeSide;
    held->frameHeight = kLargeSide;
    held->stride = kLargeSide * 4;
    held->prepare(1);
    held->record.pixels = std::make_shared<PixelBuffer>(large.pixels.size(), 0);
    SplitPart& part = held->parts[0];
    part.sub.partWidth = kLargeSide;
    part.sub.partHeight = kLargeSide;
    part.header.encodedWidth = kLargeSide;
    part.header.encodedHeight = kLargeSide;
    ASSERT_TRUE(phonesim::encode_jpeg(large.pixels.data(), kLargeSide, kLargeSide * 4, kLargeSide, 98, part.payload));
    const phonesim::Picture picture = phonesim::test_pattern(kWidth, kHeight, 0);
    std::vector<std::shared_ptr<StreamingSplitDecodeState>> queued;
    for (int n = 0; n < 8; ++n) queued.push_back(make_frame(picture, {Band::Jpeg, Band::Jpeg, Band::Jpeg, Band::Jpeg}));
    ASSERT_TRUE(pool.submit_part(held, 0));
    for (const auto& frame : queued)
        for (int i = 0; i < kBands; ++i) ASSERT_TRUE(pool.submit_part(frame, i));
    pool.shutdown();
    for (std::size_t n = 0; n < queued.size(); ++n) EXPECT_EQ(completed(*queued[n]), 0) << "queued frame " << n;
}

}  // namespace

// A part of type 8 or 9 is decoded at its JPEG's size into a worker's scratch buffer, then scaled
// into its rectangle. A part of the frame size limit needs 256 MiB there: a worker that kept such a
// buffer for its life would, over frames that each send one, leave the program holding one per
// worker (24 of them). After a huge part a worker keeps no buffer of its size.
std::size_t resident_bytes() {
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    unsigned long pages = 0;
    unsigned long resident = 0;
    const int read = std::fscanf(f, "%lu %lu", &pages, &resident);
    std::fclose(f);
    return read == 2 ? static_cast<std::size_t>(resident) * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) : 0;
}

TEST(SplitDecodePoolScratch, AWorkerKeepsNoBufferOfAHugeScaledPartAfterIt) {
    constexpr int kSide = 4096;  // decoded at 4095 x 4095: 64 MiB of scratch, shown at 4096 x 4096
    constexpr std::size_t kScratchBytes = static_cast<std::size_t>(kSide - 1) * (kSide - 1) * 4;
    const phonesim::Picture picture = phonesim::test_pattern(kSide - 1, kSide - 1, 3);
    std::vector<std::uint8_t> jpeg;
    ASSERT_TRUE(phonesim::encode_jpeg(picture.pixels.data(), kSide - 1, (kSide - 1) * 4, kSide - 1, 50, jpeg));
    SplitDecodePool pool(1);
    const OnePartFrame frame{kSide, kSide, 0, 0, kSide, kSide, kSide - 1, kSide - 1};
    ASSERT_TRUE(decode_one_part(pool, jpeg.data(), jpeg.size(), {64, 64, 0, 0, 64, 64, 32, 32}) == nullptr)
        << "a JPEG of another size than its part decoded";  // the worker runs, its decoder made
    const std::size_t before = resident_bytes();
    ASSERT_GT(before, 0u);
    ASSERT_NE(decode_one_part(pool, jpeg.data(), jpeg.size(), frame), nullptr);
    // The worker lets go of the part's frame (as large) once it is done with the task.
    std::size_t after = resident_bytes();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (after >= before + kScratchBytes / 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        after = resident_bytes();
    }
    EXPECT_LT(after, before + kScratchBytes / 2)
        << "the worker holds " << (after - before) / (1024 * 1024) << " MiB more after the part";
}
