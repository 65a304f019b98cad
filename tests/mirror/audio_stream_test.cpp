/*
 * Checks how a length-prefixed audio stream is cut into chunks, with an in-memory byte queue in
 * place of the socket. Lengths are tested first on their own, as big-endian signed values that
 * must be positive, a multiple of 4 and at most 262144. Then read_audio_chunk is run over whole
 * streams, where it takes the 4-byte length, judges it and only then asks for the payload. The
 * queue's read position shows how far a read got, which is how the tests prove that a bad length
 * stops it early.
 */
#include "mirror/audio_stream.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

std::vector<std::uint8_t> be32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v)};
}

// A byte stream read the way the socket reads it: whole requests or nothing.
struct ByteStream {
    std::vector<std::uint8_t> bytes;
    std::size_t at = 0;
    std::size_t largestRequest = 0;

    // Writes a header and exactly as many payload bytes as it announces; tests that need a
    // mismatch edit bytes afterwards.
    void add_chunk(std::uint32_t length, std::uint8_t fill) {
        auto header = be32(length);
        bytes.insert(bytes.end(), header.begin(), header.end());
        bytes.insert(bytes.end(), length, fill);
    }
    // The returned callback points at this stream, so the stream must outlive it. A request that
    // cannot be met in full returns false and leaves the position alone, and since the position
    // moves only after that check, the subtraction cannot wrap below zero.
    std::function<bool(void*, std::size_t)> reader() {
        return [this](void* buffer, std::size_t n) {
            largestRequest = std::max(largestRequest, n);
            if (bytes.size() - at < n) return false;
            std::memcpy(buffer, bytes.data() + at, n);
            at += n;
            return true;
        };
    }
};

struct LengthCase {
    // Unsigned, so that the table can spell out wire values whose top bit makes the decoded length
    // negative.
    std::uint32_t wire;
    bool valid;
};

class AudioChunkLength : public ::testing::TestWithParam<LengthCase> {};

TEST_P(AudioChunkLength, AcceptsOnlyWholeSampleFramesUpTo256KiB) {
    const auto header = be32(GetParam().wire);
    const std::int32_t length = read_audio_chunk_length(std::span<const std::uint8_t, 4>(header.data(), 4));
    EXPECT_EQ(audio_chunk_length_valid(length), GetParam().valid) << "wire length 0x" << std::hex << GetParam().wire;
}

// The rows separate the rules: 262148 is a multiple of 4 and fails on size alone, 1922 is small
// enough and fails on alignment alone, and 0x80000780 is 1920 with the sign bit set.
INSTANTIATE_TEST_SUITE_P(Table, AudioChunkLength,
                         ::testing::Values(LengthCase{0, false}, LengthCase{4, true}, LengthCase{1920, true},
                                           LengthCase{262144, true}, LengthCase{262145, false},
                                           LengthCase{262148, false}, LengthCase{0x80000000u, false},
                                           LengthCase{0xFFFFFFFFu, false}, LengthCase{0x80000780u, false},
                                           // a part of a sample frame would shift every later sample
                                           LengthCase{1, false}, LengthCase{2, false}, LengthCase{3, false},
                                           LengthCase{1922, false}, LengthCase{262143, false}));

TEST(AudioChunkLength, IsReadBigEndianAsASignedValue) {
    const std::uint8_t header[4] = {0x00, 0x04, 0x00, 0x00};
    EXPECT_EQ(read_audio_chunk_length(header), 262144);
    // -4 is a multiple of 4, so a check of the alignment alone would let this value through.
    const std::uint8_t negative[4] = {0xFF, 0xFF, 0xFF, 0xFC};
    EXPECT_EQ(read_audio_chunk_length(negative), -4);
}

TEST(AudioChunkRead, ReadsChunksOfAnySizeBackToBack) {
    ByteStream stream;
    stream.add_chunk(4, 0x11);
    stream.add_chunk(262144, 0x22);
    stream.add_chunk(1920, 0x33);
    auto reader = stream.reader();
    std::vector<std::uint8_t> pcm;
    // The same buffer serves a small, a large and a medium chunk, so it has to shrink as well as
    // grow; stale bytes from the large one would show in the size check.
    for (auto [size, fill] : {std::pair<std::size_t, std::uint8_t>{4, 0x11}, {262144, 0x22}, {1920, 0x33}}) {
        ASSERT_EQ(read_audio_chunk(reader, pcm), AudioChunkRead::Chunk);
        ASSERT_EQ(pcm.size(), size);
        EXPECT_EQ(pcm.front(), fill);
        EXPECT_EQ(pcm.back(), fill);
    }
    // Running dry exactly between two chunks gives the same result as a close inside one.
    EXPECT_EQ(read_audio_chunk(reader, pcm), AudioChunkRead::ConnectionEnded);
}

TEST(AudioChunkRead, ABadLengthIsReportedBeforeAnyPayloadIsRead) {
    for (std::uint32_t bad : {0u, 262145u, 0x80000000u, 6u}) {
        ByteStream stream;
        stream.bytes = be32(bad);
        // There are 64 more bytes ready to be read, so a position of 4 below means the reader
        // chose to stop, not that it ran out.
        stream.bytes.resize(stream.bytes.size() + 64, 0x44);
        auto reader = stream.reader();
        std::vector<std::uint8_t> pcm;
        EXPECT_EQ(read_audio_chunk(reader, pcm), AudioChunkRead::BadLength) << "length " << bad;
        EXPECT_EQ(stream.at, 4u) << "length " << bad;
        EXPECT_TRUE(pcm.empty()) << "nothing is allocated for a bad length " << bad;
    }
}

TEST(AudioChunkRead, APeerCloseInsideAChunkEndsTheConnection) {
    ByteStream stream;
    stream.add_chunk(1920, 0x55);
    // The header still promises 1920 bytes but 1919 remain, so the payload request fails.
    stream.bytes.resize(stream.bytes.size() - 1);
    auto reader = stream.reader();
    std::vector<std::uint8_t> pcm;
    EXPECT_EQ(read_audio_chunk(reader, pcm), AudioChunkRead::ConnectionEnded);

    ByteStream headerOnly;
    // Half a header: the length itself cannot be read, and this must not be reported as a bad
    // length.
    headerOnly.bytes = {0x00, 0x00};
    auto reader2 = headerOnly.reader();
    EXPECT_EQ(read_audio_chunk(reader2, pcm), AudioChunkRead::ConnectionEnded);
}

}  // namespace
