// What a frame may cost the receiver, however it is split: the scans of its parts share one
// frame's budget and their bytes one frame's payload limit, and a stop ends the decodes under way
// instead of waiting for them (a JPEG that decodes cleanly but slowly holds a decoder for a second).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/shared/auto_reset_event.h"
#include "app/shared/tcp_socket.h"
#include "mirror/jpeg_decoder.h"
#include "mirror/jpeg_scan_count.h"
#include "mirror/scan_budget.h"
#include "mirror/screen_receiver.h"
#include "mirror/screen_stream.h"
#include "tests/tools/phonesim/frame_source.h"
#include "tests/tools/phonesim/hostile_jpegs.h"
#include "tests/tools/phonesim/idle_scans.h"
#include "tests/tools/phonesim/zdm2_writer.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

constexpr std::int64_t kFrameIdStep = 1'000'000'000;
constexpr int kSplitType = 7;

template <typename Predicate>
bool wait_until(Predicate predicate, std::chrono::milliseconds timeout = 60s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (predicate()) return true;
        std::this_thread::sleep_for(2ms);
    }
    return predicate();
}

Bytes picture_jpeg(int width, int height, std::uint64_t frameNumber) {
    const phonesim::Picture picture = phonesim::test_pattern(width, height, frameNumber);
    Bytes jpeg;
    EXPECT_TRUE(phonesim::encode_jpeg(picture.pixels.data(), width, width * 4, height, 80, jpeg));
    return jpeg;
}

// A grid of columns x rows equal tiles, each carrying the JPEG made for it.
struct Grid {
    int columns;
    int rows;
    int tileWidth;
    int tileHeight;
    int width() const { return columns * tileWidth; }
    int height() const { return rows * tileHeight; }
    int parts() const { return columns * rows; }
};

Bytes split_frame(const Grid& g, std::int64_t frameId, const std::vector<Bytes>& jpegs) {
    Bytes wire;
    for (int i = 0; i < g.parts(); ++i) {
        const Bytes& jpeg = jpegs[static_cast<std::size_t>(i)];
        phonesim::WireHeader h;
        h.type = kSplitType;
        h.encodedWidth = g.tileWidth;
        h.encodedHeight = g.tileHeight;
        h.payloadLength = static_cast<std::uint32_t>(jpeg.size());
        h.frameId = frameId;
        phonesim::WirePart p;
        p.index = i;
        p.count = g.parts();
        p.frameWidth = g.width();
        p.frameHeight = g.height();
        p.x = i % g.columns * g.tileWidth;
        p.y = i / g.columns * g.tileHeight;
        p.width = g.tileWidth;
        p.height = g.tileHeight;
        const Bytes m = phonesim::build_message(h, &p, jpeg);
        wire.insert(wire.end(), m.begin(), m.end());
    }
    return wire;
}

Bytes whole_frame(std::int64_t frameId, int width, int height, const Bytes& jpeg) {
    phonesim::WireHeader h;
    h.encodedWidth = width;
    h.encodedHeight = height;
    h.payloadLength = static_cast<std::uint32_t>(jpeg.size());
    h.frameId = frameId;
    return phonesim::build_message(h, nullptr, jpeg);
}

// A good tile picture per part.
std::vector<Bytes> good_tiles(const Grid& g, std::uint64_t frameNumber) {
    std::vector<Bytes> jpegs;
    for (int i = 0; i < g.parts(); ++i) jpegs.push_back(picture_jpeg(g.tileWidth, g.tileHeight, frameNumber + i));
    return jpegs;
}

class FrameBudgetLoopback : public ::testing::Test {
protected:
    void SetUp() override {
        options.silenceLimit = std::chrono::minutes(10);
        shared.frameReady = &ready;
        listener = tcp_listen_loopback(port);
        ASSERT_NE(listener, kInvalidSocketHandle);
        receiver = std::make_unique<Receiver>(shared, "127.0.0.1", port, nullptr, options);
        receiver->start();
        peer = tcp_accept(listener);
        ASSERT_NE(peer, kInvalidSocketHandle);
    }
    void TearDown() override {
        receiver.reset();
        tcp_close(peer);
        tcp_close(listener);
    }
    bool send(const Bytes& bytes) { return tcp_send_all(peer, bytes.data(), bytes.size()); }
    // Takes pictures until the one of that frame id shows.
    bool take_frame(std::int64_t frameId, std::chrono::milliseconds timeout = 60s) {
        return wait_until(
            [&] {
                FrameRecord r;
                while (shared.take(FrameSlot::Main, lastTaken, r))
                    if (r.captureTimeNs == frameId) return true;
                return false;
            },
            timeout);
    }
    // The first frame shows, or is dropped with that status and never shows (its picture would come
    // before the status: the status is set once every part is done).
    void expect_shown_or_dropped(bool shows, const char16_t* dropStatus) {
        if (shows) {
            EXPECT_TRUE(take_frame(kFrameIdStep)) << status();
            return;
        }
        EXPECT_TRUE(wait_until([&] { return shared.status_text() == dropStatus; })) << status();
        EXPECT_FALSE(take_frame(kFrameIdStep, 0ms)) << "the frame was shown";
    }
    std::string status() {
        const std::u16string s = shared.status_text();
        return std::string(s.begin(), s.end());
    }

    ScreenReceiverOptions options;
    SharedViewState shared;
    AutoResetEvent ready;
    SocketHandle listener = kInvalidSocketHandle;
    SocketHandle peer = kInvalidSocketHandle;
    std::uint16_t port = 0;
    std::unique_ptr<Receiver> receiver;
    std::uint64_t lastTaken = 0;
};

// 24 tiles of 360 x 320, whose JPEGs each take `scans` scans in all (idle ones beyond their own):
// at 500, the library's limit and each tile's own, the frame costs 24 x 500 scans of a tile,
// over the frame's 500 of a phone screen (22.5 tiles' worth); at 450 it fits.
struct BudgetCase {
    const char* name;
    int scans;
    bool shows;
};

class SplitFrameScanBudget : public FrameBudgetLoopback, public ::testing::WithParamInterface<BudgetCase> {};

TEST_P(SplitFrameScanBudget, TheFrameShowsExactlyWhenItsPartsFitOneFramesBudget) {
    const BudgetCase& c = GetParam();
    const Grid g{6, 4, 360, 320};
    ASSERT_GT(static_cast<std::uint64_t>(g.parts()) * 500 * g.tileWidth * g.tileHeight, kFrameScanPixels);
    ASSERT_LE(static_cast<std::uint64_t>(g.parts()) * 450 * g.tileWidth * g.tileHeight, kFrameScanPixels);
    std::vector<Bytes> jpegs = good_tiles(g, 0);
    for (Bytes& jpeg : jpegs) {
        ASSERT_TRUE(phonesim::add_idle_scans(jpeg, 0));
        const int own = static_cast<int>(count_jpeg_scans(jpeg.data(), jpeg.size()));
        ASSERT_TRUE(phonesim::add_idle_scans(jpeg, c.scans - own));
    }
    ASSERT_TRUE(send(split_frame(g, kFrameIdStep, jpegs)));
    expect_shown_or_dropped(c.shows, kStatusSplitPartFailed);
    ASSERT_TRUE(send(split_frame(g, 2 * kFrameIdStep, good_tiles(g, 100))));
    EXPECT_TRUE(take_frame(2 * kFrameIdStep)) << "the frame after it: " << status();
}

INSTANTIATE_TEST_SUITE_P(TilesOfALargeFrame, SplitFrameScanBudget,
                         ::testing::Values(BudgetCase{"each_tile_at_its_own_limit", 500, false},
                                           BudgetCase{"within_the_frame_budget", 450, true}),
                         [](const ::testing::TestParamInfo<BudgetCase>& p) { return std::string(p.param.name); });

// The payloads of a split frame's parts together may be as large as one whole frame's: two bands
// whose JPEGs (padded with fill bytes, which change nothing) add up to the limit show; one byte
// more and the frame is refused as it arrives, and the next frame shows.
struct PayloadCase {
    const char* name;
    std::size_t extraBytes;
    bool shows;
};

class SplitFramePayload : public FrameBudgetLoopback, public ::testing::WithParamInterface<PayloadCase> {};

Bytes padded_to(Bytes jpeg, std::size_t size) {
    jpeg.insert(jpeg.begin() + 2, size - jpeg.size(), 0xFF);  // fill bytes before the second marker
    return jpeg;
}

TEST_P(SplitFramePayload, PartsTogetherMayCarryWhatAWholeFrameMay) {
    const PayloadCase& c = GetParam();
    const Grid g{1, 2, 64, 32};
    const std::size_t half = kMaxScreenPayloadBytes / 2;
    std::vector<Bytes> jpegs = good_tiles(g, 0);
    jpegs[0] = padded_to(jpegs[0], half);
    jpegs[1] = padded_to(jpegs[1], half + c.extraBytes);
    ASSERT_TRUE(send(split_frame(g, kFrameIdStep, jpegs)));
    expect_shown_or_dropped(c.shows, kStatusSplitStateInvalid);
    ASSERT_TRUE(send(split_frame(g, 2 * kFrameIdStep, good_tiles(g, 100))));
    EXPECT_TRUE(take_frame(2 * kFrameIdStep)) << "the frame after it: " << status();
}

INSTANTIATE_TEST_SUITE_P(TwoBands, SplitFramePayload,
                         ::testing::Values(PayloadCase{"at_the_whole_frame_limit", 0, true},
                                           PayloadCase{"one_byte_over", 1, false}),
                         [](const ::testing::TestParamInfo<PayloadCase>& p) { return std::string(p.param.name); });

// A stop while decodes of JPEGs that decode cleanly but slowly are under way (arithmetic coding,
// 500 DC scans each restarting after every block, a second or so each at these sizes): it ends
// them, whole frame or split, rather than waiting for them; no decode runs once it returned.
struct StopCase {
    const char* name;
    bool split;
};

class StopDuringSlowDecodes : public FrameBudgetLoopback, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopDuringSlowDecodes, EndsTheDecodesUnderWayUnfinished) {
    using phonesim::JpegCoding;
    const JpegDecodeCounts before = jpeg_decode_counts();
    if (GetParam().split) {
        const Grid g{1, 2, 1080, 1200};
        const Bytes slow = phonesim::restart_marker_scans_jpeg(JpegCoding::Arithmetic, g.tileWidth, g.tileHeight, 3,
                                                               false, 500, kMaxScreenPayloadBytes / 2);
        ASSERT_TRUE(send(split_frame(g, kFrameIdStep, {slow, slow})));
    } else {
        const Bytes slow = phonesim::restart_marker_scans_jpeg(JpegCoding::Arithmetic, 1080, 2400, 3, false, 500,
                                                               kMaxScreenPayloadBytes);
        ASSERT_TRUE(send(whole_frame(kFrameIdStep, 1080, 2400, slow)));
    }
    ASSERT_TRUE(wait_until([&] { return jpeg_decode_counts().running > before.running; })) << status();
    receiver->stop();
    const JpegDecodeCounts after = jpeg_decode_counts();
    EXPECT_EQ(after.running, before.running) << "a decode still runs after the stop returned";
    EXPECT_GT(after.cancelled, before.cancelled) << "the stop waited for the decodes to end by themselves";
}

INSTANTIATE_TEST_SUITE_P(WholeAndSplit, StopDuringSlowDecodes,
                         ::testing::Values(StopCase{"whole_frame", false}, StopCase{"two_bands", true}),
                         [](const ::testing::TestParamInfo<StopCase>& p) { return std::string(p.param.name); });

}  // namespace
