// The screen receiver's picture buffers: however long a stream runs, whole or split, with a
// presenter that holds only the picture it shows or a full pairing queue as well, the receiver
// allocates no more buffers than its ring keeps, so after warm-up none per frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <thread>
#include <vector>

#include "app/shared/auto_reset_event.h"
#include "app/shared/tcp_socket.h"
#include "mirror/screen_receiver.h"
#include "tests/tools/phonesim/frame_source.h"
#include "tests/tools/phonesim/jpeg_damage.h"

namespace {

using namespace std::chrono_literals;
using phonesim::EncodedFrame;
using phonesim::EncodeOptions;
using phonesim::FrameEncoder;
using phonesim::SplitMode;

struct Holding {
    const char* name;
    SplitMode mode;
    std::size_t presenterHolds;  // pictures the presenter keeps: the shown one, plus its pairing queue
    bool stillTopHalf = false;   // the top half never changes: sent as skip parts
    int cutShortEvery = 0;       // every so many frames the first goes in full (0: none)
    int cutShortInARow = 1;      // and this many after it go without their last part
};

class ReceiverBuffers : public ::testing::TestWithParam<Holding> {};

TEST_P(ReceiverBuffers, AllocateNoMoreThanTheRingKeeps) {
    const Holding& c = GetParam();
    SharedViewState shared;
    AutoResetEvent ready;
    shared.frameReady = &ready;
    std::uint16_t port = 0;
    const SocketHandle listener = tcp_listen_loopback(port);
    ASSERT_NE(listener, kInvalidSocketHandle);
    Receiver receiver(shared, "127.0.0.1", port, nullptr);
    receiver.start();
    const SocketHandle peer = tcp_accept(listener);
    ASSERT_NE(peer, kInvalidSocketHandle);

    // The presenter: takes each new picture and lets go of the oldest it holds.
    constexpr std::int64_t kFrameIdStep = 1'000'000;
    constexpr int kFrames = 90;
    std::atomic<bool> done{false};
    std::atomic<std::int64_t> lastShown{0};
    std::thread presenter([&] {
        std::deque<FrameRecord> held;
        std::uint64_t lastTaken = 0;
        while (!done.load()) {
            FrameRecord r;
            if (!shared.take(FrameSlot::Main, lastTaken, r)) {
                std::this_thread::sleep_for(1ms);
                continue;
            }
            lastShown = r.captureTimeNs;
            held.push_back(std::move(r));
            while (held.size() > c.presenterHolds) held.pop_front();
        }
    });

    EncodeOptions o;
    o.width = 320;
    o.height = 480;
    o.mode = c.mode;
    o.parts = 12;
    o.skipUnchanged = c.stillTopHalf;
    FrameEncoder encoder(o, 5);
    if (c.stillTopHalf)
        encoder.set_overlay([](phonesim::Picture& p) {
            std::fill(p.pixels.begin(), p.pixels.begin() + static_cast<std::ptrdiff_t>(p.pixels.size() / 2), 90);
        });
    auto next = std::chrono::steady_clock::now();
    for (int n = 0; n < kFrames; ++n) {
        EncodedFrame frame;
        ASSERT_TRUE(encoder.encode(static_cast<std::uint64_t>(n), (n + 1) * kFrameIdStep, frame));
        if (c.stillTopHalf && n > 0) {
            ASSERT_TRUE(frame.parts.front().skip) << "frame " << n;
        }
        // A frame cut short is dropped, and its rectangles become a reference picture of its own.
        const bool cutShort = c.cutShortEvery > 0 && n % c.cutShortEvery >= 1 &&
                              n % c.cutShortEvery <= c.cutShortInARow && n + 1 < kFrames;
        if (cutShort) frame.messages.pop_back();
        std::this_thread::sleep_until(next);
        next += 10ms;
        for (const auto& m : frame.messages) ASSERT_TRUE(tcp_send_all(peer, m.data(), m.size()));
    }
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (lastShown.load() != kFrames * kFrameIdStep && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(2ms);
    done = true;
    presenter.join();
    receiver.stop();
    tcp_close(peer);
    tcp_close(listener);

    EXPECT_EQ(lastShown.load(), kFrames * kFrameIdStep) << "the last frame never reached the presenter";
    EXPECT_GE(shared.frameBufferAllocations.load(), 1u);
    EXPECT_LE(shared.frameBufferAllocations.load(), static_cast<std::uint64_t>(kScreenFrameBufferCapacity))
        << c.name << ": picture buffers were allocated again while the stream ran";
}

INSTANTIATE_TEST_SUITE_P(
    Streams, ReceiverBuffers,
    ::testing::Values(
        Holding{"whole_shown_only", SplitMode::Whole, 1},
        Holding{"whole_with_pairing_queue", SplitMode::Whole, 1 + kMaxPairingQueueFrames},
        Holding{"bands12_shown_only", SplitMode::Bands, 1},
        Holding{"bands12_with_half_the_pairing_queue", SplitMode::Bands, 1 + kMaxPairingQueueFrames / 2},
        Holding{"bands12_still_top_half_with_pairing_queue", SplitMode::Bands, 1 + kMaxPairingQueueFrames, true},
        Holding{"bands12_still_top_half_cut_short_every_third", SplitMode::Bands, 1 + kMaxPairingQueueFrames, true, 3},
        Holding{"bands12_still_top_half_three_cut_short_in_a_row", SplitMode::Bands, 1 + kMaxPairingQueueFrames, true,
                4, 3}),
    [](const ::testing::TestParamInfo<Holding>& param) { return std::string(param.param.name); });

// A sender far faster than the decoding: every part carries scans that change nothing but take the
// decoder a while, and all frames go out at once. The receiver takes a new frame in only once the
// pool has room, so the frames in it, and the buffers they hold, stay as few as the ring keeps,
// instead of one more per frame read; the last frame still comes out.
constexpr std::int64_t kFrameIdStep = 1'000'000;
constexpr int kBurstFrames = 60;

// kBurstFrames split frames of four bands, each band carrying scans that change nothing but take
// the decoder a while (within its limit at this size), as one run of bytes.
std::vector<std::uint8_t> slow_split_burst() {
    constexpr int kSlowScans = 480;
    EncodeOptions o;
    o.width = 720;
    o.height = 1280;
    o.mode = SplitMode::Bands;
    o.parts = 4;
    FrameEncoder encoder(o, 5);
    std::vector<std::uint8_t> burst;
    for (int n = 0; n < kBurstFrames; ++n) {
        EncodedFrame frame;
        EXPECT_TRUE(encoder.encode(static_cast<std::uint64_t>(n), (n + 1) * kFrameIdStep, frame));
        for (auto& m : frame.messages) {
            EXPECT_TRUE(phonesim::damage_message_jpeg(m, phonesim::JpegDamage::ManyScans, kSlowScans));
            burst.insert(burst.end(), m.begin(), m.end());
        }
    }
    return burst;
}

TEST(ReceiverBuffersUnderLoad, ASenderFasterThanTheDecodingIsHeldBackNotBuffered) {
    // Made before the receiver connects: a connection silent for long is made again.
    const std::vector<std::uint8_t> burst = slow_split_burst();
    SharedViewState shared;
    std::uint16_t port = 0;
    const SocketHandle listener = tcp_listen_loopback(port);
    ASSERT_NE(listener, kInvalidSocketHandle);
    Receiver receiver(shared, "127.0.0.1", port, nullptr);
    receiver.start();
    const SocketHandle peer = tcp_accept(listener);
    ASSERT_NE(peer, kInvalidSocketHandle);

    constexpr int kFrames = kBurstFrames;
    ASSERT_TRUE(tcp_send_all(peer, burst.data(), burst.size()));

    std::int64_t lastShown = 0;
    std::uint64_t lastTaken = 0;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (lastShown != kFrames * kFrameIdStep && std::chrono::steady_clock::now() < deadline) {
        FrameRecord r;
        if (shared.take(FrameSlot::Main, lastTaken, r)) lastShown = r.captureTimeNs;
        else std::this_thread::sleep_for(2ms);
    }
    receiver.stop();
    tcp_close(peer);
    tcp_close(listener);

    EXPECT_EQ(lastShown, kFrames * kFrameIdStep) << "the last frame never came out";
    EXPECT_LE(shared.frameBufferAllocations.load(), static_cast<std::uint64_t>(kScreenFrameBufferCapacity))
        << "the receiver took in frames faster than it decoded them, each with a buffer of its own";
}

// Stopped while it holds such a sender back: the stop ends the wait, and the receiver goes at once.
TEST(ReceiverBuffersUnderLoad, AStopWhileTheSenderIsHeldBackEndsTheReceiver) {
    const std::vector<std::uint8_t> burst = slow_split_burst();
    SharedViewState shared;
    std::uint16_t port = 0;
    const SocketHandle listener = tcp_listen_loopback(port);
    ASSERT_NE(listener, kInvalidSocketHandle);
    {
        Receiver receiver(shared, "127.0.0.1", port, nullptr);
        receiver.start();
        const SocketHandle peer = tcp_accept(listener);
        ASSERT_NE(peer, kInvalidSocketHandle);
        ASSERT_TRUE(tcp_send_all(peer, burst.data(), burst.size()));
        std::uint64_t lastTaken = 0;
        FrameRecord first;
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!shared.take(FrameSlot::Main, lastTaken, first) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(2ms);
        EXPECT_GT(first.captureTimeNs, 0) << "no frame came out";
        receiver.stop();
        receiver.stop();
        tcp_close(peer);
    }  // destroyed right after the stop, with parts still queued
    tcp_close(listener);
}

}  // namespace
