// The simulator's audio source: the tests above rely on its wire bytes and its pacing.
#include "tests/tools/phonesim/audio_source.h"

#include <gtest/gtest.h>

namespace {

using Clock = std::chrono::steady_clock;

// Replaces the socket and the clock for serve_audio_connection. Both callbacks hold a pointer to
// this object, so it has to stay in place while they are in use.
struct Capture {
    std::vector<std::uint8_t> bytes;
    std::vector<Clock::time_point> sleeps;
    std::function<bool(const void*, std::size_t)> send() {
        return [this](const void* d, std::size_t n) {
            const auto* p = static_cast<const std::uint8_t*>(d);
            bytes.insert(bytes.end(), p, p + n);
            return true;
        };
    }
    // Notes the requested wake time and returns at once, so pacing is checked as exact arithmetic
    // and no test really waits.
    std::function<void(Clock::time_point)> sleep() {
        return [this](Clock::time_point t) { sleeps.push_back(t); };
    }
};

// Reads b[at] to b[at + 3] without a bounds check, so the callers assert the size of the capture
// first.
std::uint32_t be32_at(const std::vector<std::uint8_t>& b, std::size_t at) {
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) |
           b[at + 3];
}

TEST(AudioSource, SendsBigEndianLengthsAndTheSequenceAcrossConnections) {
    AudioSourcePlan plan;
    plan.chunkBytes = {8, 4};
    plan.totalChunks = 3;
    plan.realTime = false;
    std::uint64_t frame = 0;
    Capture first;
    const AudioSourceResult r = serve_audio_connection(plan, first.send(), first.sleep(), frame);
    EXPECT_TRUE(r.completed);
    // The two sizes are used in turn, 8, 4, 8, each behind a 4-byte length, which puts the headers
    // at offsets 0, 12 and 20.
    ASSERT_EQ(first.bytes.size(), 4u + 8 + 4 + 4 + 4 + 8);
    EXPECT_EQ(be32_at(first.bytes, 0), 8u);
    EXPECT_EQ(be32_at(first.bytes, 12), 4u);
    EXPECT_EQ(be32_at(first.bytes, 20), 8u);
    // 20 payload bytes at 4 bytes per frame are 5 frames.
    EXPECT_EQ(frame, 5u);
    std::uint8_t expected[4];
    audio_source_frame(2, expected);
    EXPECT_TRUE(std::equal(expected, expected + 4, first.bytes.begin() + 16)) << "frame 2 opens the second chunk";

    Capture second;
    // The counter still holds 5 here, so the first payload after the new header must be frame 5
    // and not frame 0.
    serve_audio_connection(plan, second.send(), second.sleep(), frame);
    audio_source_frame(5, expected);
    EXPECT_TRUE(std::equal(expected, expected + 4, second.bytes.begin() + 4)) << "frames go on where they stopped";
}

TEST(AudioSource, NoFrameIsSilence) {
    // The indexes sit on both sides of the 16-bit wrap, where a pattern built from the low bits
    // alone could fall to zero.
    for (std::uint64_t i : {0ull, 1ull, 65535ull, 65536ull, (1ull << 30) - 1}) {
        std::uint8_t f[4];
        audio_source_frame(i, f);
        EXPECT_NE(f[2] | f[3], 0) << "frame " << i;
    }
}

TEST(AudioSource, RealTimePacingSendsEachChunkWhenThePreviousOnesHavePlayed) {
    AudioSourcePlan plan;  // 10 ms chunks
    plan.totalChunks = 4;
    std::uint64_t frame = 0;
    Capture c;
    serve_audio_connection(plan, c.send(), c.sleep(), frame);
    ASSERT_EQ(c.sleeps.size(), 4u);
    // Each time is compared with the first one, not with its neighbour, so a rounding error that
    // adds up would show: 10000, 20000, 30000 microseconds.
    for (std::size_t i = 1; i < c.sleeps.size(); ++i) {
        EXPECT_EQ(std::chrono::duration_cast<std::chrono::microseconds>(c.sleeps[i] - c.sleeps[0]).count(),
                  static_cast<long long>(i) * 10000);
    }
}

TEST(AudioSource, SendsTheBadLengthAfterTheChunksAskedFor) {
    AudioSourcePlan plan;
    plan.totalChunks = 10;
    plan.realTime = false;
    plan.badLengthAfterChunks = 2;
    plan.badLength = 6;
    std::uint64_t frame = 0;
    Capture c;
    const AudioSourceResult r = serve_audio_connection(plan, c.send(), c.sleep(), frame);
    EXPECT_EQ(r.chunksSent, 2u);
    EXPECT_EQ(r.pcmSent.size(), 2u * 1920);
    // A good chunk takes 4 + 1920 = 1924 bytes. The bad header is followed by 6 bytes of payload,
    // which pcmSent above does not count.
    ASSERT_EQ(c.bytes.size(), 2u * 1924 + 4 + 6);
    EXPECT_EQ(be32_at(c.bytes, 2 * 1924), 6u);
}

}  // namespace
