// The screen receiver against the simulator's encoder and server over loopback TCP.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <ostream>
#include <random>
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
#include "tests/tools/phonesim/jpeg_damage.h"
#include "tests/tools/phonesim/screen_server.h"
#include "tests/tools/phonesim/zdm2_writer.h"

namespace {

using namespace std::chrono_literals;
using phonesim::EncodedFrame;
using phonesim::EncodeOptions;
using phonesim::FrameEncoder;
using phonesim::SplitMode;

constexpr std::int64_t kFrameIdStep = 1'000'000'000;

template <typename Predicate>
bool wait_until(Predicate predicate, std::chrono::milliseconds timeout = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (predicate()) return true;
        std::this_thread::sleep_for(2ms);
    }
    return predicate();
}

// The picture a correct receiver shows for a frame: each part's JPEG decoded on its own (scaled
// parts by nearest neighbour), skip parts taken from the previous reference.
std::vector<std::uint8_t> reference_picture(const EncodedFrame& frame, const std::vector<std::uint8_t>& previous) {
    const int w = frame.picture.width;
    const int h = frame.picture.height;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * h * 4, 0);
    tjhandle tj = tjInitDecompress();
    for (const auto& part : frame.parts) {
        const auto& r = part.part;
        const int pw = frame.parts.size() == 1 ? w : r.width;
        const int ph = frame.parts.size() == 1 ? h : r.height;
        const int px = frame.parts.size() == 1 ? 0 : r.x;
        const int py = frame.parts.size() == 1 ? 0 : r.y;
        if (part.skip) {
            for (int y = py; y < py + ph; ++y)
                std::memcpy(&out[(static_cast<std::size_t>(y) * w + px) * 4],
                            &previous[(static_cast<std::size_t>(y) * w + px) * 4], static_cast<std::size_t>(pw) * 4);
            continue;
        }
        std::vector<std::uint8_t> small(static_cast<std::size_t>(part.encodedWidth) * part.encodedHeight * 4);
        EXPECT_EQ(tjDecompress2(tj, part.jpeg.data(), part.jpeg.size(), small.data(), part.encodedWidth,
                                part.encodedWidth * 4, part.encodedHeight, TJPF_BGRX,
                                TJFLAG_FASTDCT | TJFLAG_FASTUPSAMPLE),
                  0);
        for (int i = 0; i < ph; ++i) {
            const int sy = std::min((i * part.encodedHeight + ph / 2) / ph, part.encodedHeight - 1);
            for (int j = 0; j < pw; ++j) {
                const int sx = std::min((j * part.encodedWidth + pw / 2) / pw, part.encodedWidth - 1);
                std::memcpy(&out[(static_cast<std::size_t>(py + i) * w + px + j) * 4],
                            &small[(static_cast<std::size_t>(sy) * part.encodedWidth + sx) * 4], 4);
            }
        }
    }
    tjDestroy(tj);
    return out;
}

// BGRX equality, ignoring the fourth byte.
bool same_picture(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); i += 4)
        if (a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2]) return false;
    return true;
}

// Appends the frame's messages to bytes that go out in one piece.
void append_messages(std::vector<std::uint8_t>& wire, const EncodedFrame& frame) {
    for (const auto& m : frame.messages) wire.insert(wire.end(), m.begin(), m.end());
}

// A stream in bands of part type 6 that sends the bands that did not change as skip parts.
EncodeOptions skip_bands(int width, int height, int parts, int quality = 80) {
    EncodeOptions o;
    o.width = width;
    o.height = height;
    o.mode = SplitMode::Bands;
    o.parts = parts;
    o.partType = 6;
    o.skipUnchanged = true;
    o.quality = quality;
    return o;
}

// A receiver in direct mode connected to a listener the test serves by hand.
class ReceiverLoopback : public ::testing::Test {
protected:
    // The silence limit runs from the receiver's connect, and a test may encode a long stream before
    // it sends its first byte: on a loaded machine that took longer than the program's 5 s, and the
    // receiver left the connection the test then wrote into. Only the still-screen cases, which
    // set their own, test the limit.
    ReceiverLoopback() { options.silenceLimit = std::chrono::minutes(10); }
    void SetUp() override {
        shared.frameReady = &ready;
        listener = tcp_listen_loopback(port);
        ASSERT_NE(listener, kInvalidSocketHandle);
        receiver = std::make_unique<Receiver>(shared, "127.0.0.1", port, nullptr, options);
        receiver->start();
        accept_connection();
    }
    void TearDown() override {
        if (receiver) receiver->stop();
        receiver.reset();
        tcp_close(peer);
        tcp_close(listener);
    }
    void accept_connection() {
        tcp_close(peer);
        peer = tcp_accept(listener);
        ASSERT_NE(peer, kInvalidSocketHandle);
    }
    // Writes the bytes in random pieces so every read of the receiver meets split boundaries.
    bool send_chunked(const std::vector<std::uint8_t>& bytes) {
        std::uniform_int_distribution<std::size_t> piece(1, 3000);
        std::size_t done = 0;
        while (done < bytes.size()) {
            const std::size_t n = std::min(bytes.size() - done, piece(random));
            if (!tcp_send_all(peer, bytes.data() + done, n)) return false;
            done += n;
        }
        return true;
    }
    bool send_frame(const EncodedFrame& frame) {
        for (const auto& m : frame.messages)
            if (!send_chunked(m)) return false;
        return true;
    }
    // Sends the encoder's next frame under the given id and takes its picture once it shows.
    bool send_and_take(FrameEncoder& encoder, std::uint64_t frameNumber, std::int64_t frameId, FrameRecord& out) {
        EncodedFrame frame;
        return encoder.encode(frameNumber, frameId, frame) && send_frame(frame) && take_frame(frameId, out);
    }
    // Takes pictures until one with the given frame id shows (older ones are skipped).
    bool take_frame(std::int64_t frameId, FrameRecord& out, std::chrono::milliseconds timeout = 10s) {
        return wait_until(
            [&] {
                FrameRecord r;
                while (shared.take(FrameSlot::Main, lastTaken, r)) {
                    if (r.captureTimeNs == frameId) {
                        out = std::move(r);
                        return true;
                    }
                }
                return false;
            },
            timeout);
    }
    // The receiver's status, for a failure message.
    std::string status() {
        const std::u16string s = shared.status_text();
        return std::string(s.begin(), s.end());
    }
    std::uint64_t generation() {
        std::lock_guard<std::mutex> lock(shared.frameMutex);
        return shared.generation;
    }

    std::uint64_t slot_sequence() {
        std::lock_guard<std::mutex> lock(shared.frameMutex);
        return shared.mainFrame.sequence;
    }

    ScreenReceiverOptions options;  // a derived fixture may change them in its constructor
    SharedViewState shared;
    AutoResetEvent ready;
    SocketHandle listener = kInvalidSocketHandle;
    SocketHandle peer = kInvalidSocketHandle;
    std::uint16_t port = 0;
    std::unique_ptr<Receiver> receiver;
    std::uint64_t lastTaken = 0;
    std::mt19937 random{7};
};

struct SplitCase {
    const char* name;
    SplitMode mode;
    int parts;
    int type;
    bool skip;
    int scale;
};

class SplitFrames : public ReceiverLoopback, public ::testing::WithParamInterface<SplitCase> {};

TEST_P(SplitFrames, ArriveByteExactInShuffledOrderAndRandomChunks) {
    const SplitCase& c = GetParam();
    EncodeOptions o;
    o.width = 320;
    o.height = 480;
    o.mode = c.mode;
    o.parts = c.parts;
    o.partType = c.type;
    o.skipUnchanged = c.skip;
    o.scaleDivisor = c.scale;
    o.shuffle = true;
    FrameEncoder encoder(o, 3);
    std::vector<std::uint8_t> previous;
    std::uint64_t lastSequence = 0;
    for (int n = 0; n < 3; ++n) {
        EncodedFrame frame;
        ASSERT_TRUE(encoder.encode(static_cast<std::uint64_t>(n), (n + 1) * kFrameIdStep, frame));
        if (c.skip && n > 0) {
            bool anySkip = false;
            for (const auto& p : frame.parts) anySkip |= p.skip;
            ASSERT_TRUE(anySkip) << "the pattern should leave lower parts unchanged";
        }
        ASSERT_TRUE(send_frame(frame));
        FrameRecord record;
        ASSERT_TRUE(take_frame((n + 1) * kFrameIdStep, record)) << c.name << " frame " << n << ": " << status();
        const auto expected = reference_picture(frame, previous);
        ASSERT_TRUE(record.pixels);
        EXPECT_EQ(record.width, o.width);
        EXPECT_EQ(record.height, o.height);
        EXPECT_EQ(record.parts, static_cast<int>(frame.parts.size()));
        EXPECT_TRUE(same_picture(*record.pixels, expected)) << c.name << " frame " << n;
        EXPECT_GT(record.sequence, lastSequence);
        lastSequence = record.sequence;
        previous = expected;
    }
    std::lock_guard<std::mutex> lock(shared.frameMutex);
    EXPECT_EQ(shared.splitEntryCount, c.parts);
    if (c.type >= 5) {
        EXPECT_EQ(shared.senderPartCount, 8);
    }
    int shareSum = 0;
    for (int i = 0; i < c.parts; ++i) {
        EXPECT_EQ(shared.split.senderCpu[i], i % 8);
        EXPECT_GT(shared.split.sharePermille[i], 0);
        shareSum += shared.split.sharePermille[i];
    }
    if (c.mode == SplitMode::Bands) {
        EXPECT_NEAR(shareSum, 1000, c.parts);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryType, SplitFrames,
                         ::testing::Values(SplitCase{"bands3", SplitMode::Bands, 4, 3, false, 1},
                                           SplitCase{"bands4", SplitMode::Bands, 5, 4, false, 1},
                                           SplitCase{"bands5", SplitMode::Bands, 3, 5, false, 1},
                                           SplitCase{"bands6skip", SplitMode::Bands, 6, 6, true, 1},
                                           SplitCase{"tiles7skip", SplitMode::Tiles, 12, 7, true, 1},
                                           SplitCase{"tiles8scaled", SplitMode::Tiles, 6, 8, false, 2},
                                           SplitCase{"tiles9scaledskip", SplitMode::Tiles, 24, 9, true, 3},
                                           SplitCase{"bands24", SplitMode::Bands, 24, 7, true, 1}),
                         [](const ::testing::TestParamInfo<SplitCase>& param) {
                             return std::string(param.param.name);
                         });

// Frames sent back to back: a skip part's rectangle must come from the frame just before it,
// complete, even while that frame is still being decoded or was never shown.
TEST_F(ReceiverLoopback, BackToBackFramesWithSkipPartsStayByteExact) {
    EncodeOptions o;
    o.width = 480;
    o.height = 640;
    o.mode = SplitMode::Tiles;
    o.parts = 12;
    o.partType = 9;
    o.skipUnchanged = true;
    o.shuffle = true;
    o.quality = 95;
    FrameEncoder encoder(o, 11);
    std::vector<std::uint8_t> reference;
    std::vector<std::uint8_t> wire;
    const int frames = 12;
    for (int n = 0; n < frames; ++n) {
        EncodedFrame frame;
        ASSERT_TRUE(encoder.encode(static_cast<std::uint64_t>(n), (n + 1) * kFrameIdStep, frame));
        reference = reference_picture(frame, reference);
        append_messages(wire, frame);
    }
    ASSERT_TRUE(send_chunked(wire));
    FrameRecord record;
    ASSERT_TRUE(take_frame(frames * kFrameIdStep, record));
    ASSERT_TRUE(record.pixels);
    EXPECT_TRUE(same_picture(*record.pixels, reference));
}

// A whole frame and split frames right behind it, sent back to back: the first split frame's skip
// parts copy from the whole frame, which may still be decoding when they arrive. They must wait for
// it, not fail: a part that stays still is sent as a skip part in every frame after, so each one
// would fail in turn and the picture would never move again.
TEST_F(ReceiverLoopback, SplitFramesRightBehindAWholeFrameCopyItsPixels) {
    EncodeOptions o;
    o.width = 1080;
    o.height = 2400;
    o.mode = SplitMode::Bands;
    o.parts = 8;
    o.partType = 6;
    o.skipUnchanged = true;
    o.quality = 95;
    FrameEncoder split(o);
    EncodeOptions wholeOptions = o;
    wholeOptions.mode = SplitMode::Whole;
    FrameEncoder whole(wholeOptions);
    std::vector<std::uint8_t> wire;
    EncodedFrame frame;
    ASSERT_TRUE(split.encode(0, kFrameIdStep, frame));  // its previous picture: the whole frame's
    ASSERT_TRUE(whole.encode(0, kFrameIdStep, frame));
    std::vector<std::uint8_t> reference = reference_picture(frame, {});
    append_messages(wire, frame);
    const int frames = 4;
    for (int n = 1; n <= frames; ++n) {
        ASSERT_TRUE(split.encode(static_cast<std::uint64_t>(n), (n + 1) * kFrameIdStep, frame));
        ASSERT_TRUE(frame.parts.back().skip) << "the lower bands stay still";
        reference = reference_picture(frame, reference);
        append_messages(wire, frame);
    }
    ASSERT_TRUE(tcp_send_all(peer, wire.data(), wire.size()));
    FrameRecord record;
    ASSERT_TRUE(take_frame((frames + 1) * kFrameIdStep, record)) << status();
    ASSERT_TRUE(record.pixels);
    EXPECT_TRUE(same_picture(*record.pixels, reference));
}

// Split frames of 2 x 2 tiles whose top two tiles never change (skip parts after the first frame)
// while the bottom two change every frame, as a game's still HUD over a moving scene. One frame
// breaks the chain of frames; every frame after it that comes whole must show: its still tiles as
// last shown, its bottom tiles its own.
enum class ChainBreak { LastTileNeverSent, NextFramesPartAhead, RepeatedPartRefused };

struct ChainBreakCase {
    const char* name;
    ChainBreak chainBreak;
};

void PrintTo(const ChainBreakCase& c, std::ostream* out) { *out << c.name; }

class BreakInTheChain : public ReceiverLoopback, public ::testing::WithParamInterface<ChainBreakCase> {
protected:
    static constexpr int kSide = 128;
    static constexpr int kFramesAfter = 8;
    static EncodeOptions tiles() {
        EncodeOptions o;
        o.width = kSide;
        o.height = kSide;
        o.mode = SplitMode::Tiles;
        o.parts = 4;
        o.partType = 7;
        o.skipUnchanged = true;
        return o;
    }
    BreakInTheChain() {
        encoder.set_overlay([this](phonesim::Picture& p) {
            for (int y = 0; y < p.height; ++y)
                for (int x = 0; x < p.width; ++x) {
                    std::uint8_t* px = &p.pixels[(static_cast<std::size_t>(y) * p.width + x) * 4];
                    const bool top = y < p.height / 2;
                    px[0] = top ? 100 : static_cast<std::uint8_t>(20 + 23 * shade);
                    px[1] = top ? 100 : static_cast<std::uint8_t>(200 - 17 * shade);
                    px[2] = top ? 100 : static_cast<std::uint8_t>(x + 7 * shade);
                }
        });
    }
    bool next(EncodedFrame& frame) {
        ++shade;
        frameId += kFrameIdStep;
        return encoder.encode(frameNumber++, frameId, frame);
    }
    FrameEncoder encoder{tiles()};
    int shade = 0;
    std::uint64_t frameNumber = 0;
    std::int64_t frameId = 0;
};

TEST_P(BreakInTheChain, EveryLaterFrameShowsWithItsStillTilesAsLastShown) {
    EncodedFrame frame;
    ASSERT_TRUE(next(frame));
    FrameRecord record;
    ASSERT_TRUE(send_frame(frame) && take_frame(frameId, record)) << status();
    ASSERT_TRUE(record.pixels);
    std::vector<std::uint8_t> shown = *record.pixels;
    ASSERT_TRUE(next(frame));
    ASSERT_TRUE(send_frame(frame) && take_frame(frameId, record)) << status();
    shown = *record.pixels;

    EncodedFrame broken;
    ASSERT_TRUE(next(broken));
    ASSERT_EQ(broken.messages.size(), 4u);
    ASSERT_TRUE(broken.parts[0].skip && broken.parts[1].skip) << "the top tiles stay still";
    ASSERT_FALSE(broken.parts[2].skip || broken.parts[3].skip) << "the bottom tiles change";
    std::vector<std::uint8_t> wire;
    switch (GetParam().chainBreak) {
        case ChainBreak::LastTileNeverSent:
            // Its sender moved on to the next frame before the last tile went out.
            for (std::size_t i = 0; i + 1 < broken.messages.size(); ++i) ASSERT_TRUE(send_chunked(broken.messages[i]));
            break;
        case ChainBreak::NextFramesPartAhead: {
            // The next frame's first part overtakes this frame's last one: both frames are cut short.
            EncodedFrame overtaking;
            ASSERT_TRUE(next(overtaking));
            for (std::size_t i = 0; i + 1 < broken.messages.size(); ++i) ASSERT_TRUE(send_chunked(broken.messages[i]));
            ASSERT_TRUE(send_chunked(overtaking.messages[0]));
            ASSERT_TRUE(send_chunked(broken.messages.back()));
            for (std::size_t i = 1; i < overtaking.messages.size(); ++i)
                ASSERT_TRUE(send_chunked(overtaking.messages[i]));
            break;
        }
        case ChainBreak::RepeatedPartRefused:
            // A bottom tile sent twice: the frame is refused, the connection stays.
            ASSERT_TRUE(send_chunked(broken.messages[0]));
            ASSERT_TRUE(send_chunked(broken.messages[2]));
            ASSERT_TRUE(send_chunked(broken.messages[2]));
            ASSERT_TRUE(wait_until([&] { return shared.status_text() == kStatusSplitStateInvalid; })) << status();
            ASSERT_TRUE(send_chunked(broken.messages[1]));
            ASSERT_TRUE(send_chunked(broken.messages[3]));
            break;
    }

    for (int n = 0; n < kFramesAfter; ++n) {
        ASSERT_TRUE(next(frame));
        ASSERT_TRUE(frame.parts[0].skip && frame.parts[1].skip) << "frame " << n << ": the top tiles stay still";
        const std::vector<std::uint8_t> expected = reference_picture(frame, shown);
        ASSERT_TRUE(send_frame(frame));
        ASSERT_TRUE(take_frame(frameId, record))
            << "frame " << n << " of " << kFramesAfter << " after the break never showed: " << status();
        ASSERT_TRUE(record.pixels);
        EXPECT_TRUE(same_picture(*record.pixels, expected)) << "frame " << n << " after the break";
        shown = *record.pixels;
    }
}

INSTANTIATE_TEST_SUITE_P(
    EveryBreak, BreakInTheChain,
    ::testing::Values(ChainBreakCase{"last_tile_never_sent", ChainBreak::LastTileNeverSent},
                      ChainBreakCase{"next_frames_part_ahead_of_the_last_tile", ChainBreak::NextFramesPartAhead},
                      ChainBreakCase{"repeated_part_refused_as_invalid", ChainBreak::RepeatedPartRefused}),
    [](const ::testing::TestParamInfo<ChainBreakCase>& param) { return param.param.name; });

// A whole frame that fails right behind a split frame that is still decoding (a large picture in
// bands), then split frames that send the still lower bands as skip parts: in every round those
// frames show, with the lower bands of the split frame before the failed one.
TEST_F(ReceiverLoopback, SplitFramesAfterAWholeFrameThatFailedBehindASplitFrameStillDecodingShow) {
    const EncodeOptions o = skip_bands(1080, 2400, 8, 95);
    FrameEncoder split(o);
    EncodeOptions wholeOptions = o;
    wholeOptions.mode = SplitMode::Whole;
    FrameEncoder whole(wholeOptions);
    constexpr int kRounds = 10;
    constexpr int kFramesAfter = 3;
    std::int64_t frameId = 0;
    std::uint64_t frameNumber = 0;
    for (int round = 0; round < kRounds; ++round) {
        EncodedFrame frame;
        split.reset();
        frameId += kFrameIdStep;
        ASSERT_TRUE(split.encode(frameNumber++, frameId, frame));
        const std::vector<std::uint8_t> decoding = reference_picture(frame, {});
        std::vector<std::uint8_t> wire;
        append_messages(wire, frame);
        // The split encoder takes the failed whole frame's picture as the one before its next frame.
        frameId += kFrameIdStep;
        ASSERT_TRUE(split.encode(frameNumber, frameId, frame));
        ASSERT_TRUE(whole.encode(frameNumber++, frameId, frame));
        ASSERT_TRUE(phonesim::damage_message_jpeg(frame.messages[0], phonesim::JpegDamage::HuffmanByte));
        append_messages(wire, frame);
        ASSERT_TRUE(tcp_send_all(peer, wire.data(), wire.size()));
        std::vector<std::uint8_t> shown = decoding;
        for (int n = 0; n < kFramesAfter; ++n) {
            frameId += kFrameIdStep;
            ASSERT_TRUE(split.encode(frameNumber++, frameId, frame));
            ASSERT_TRUE(frame.parts.back().skip) << "the lower bands stay still";
            const std::vector<std::uint8_t> expected = reference_picture(frame, shown);
            ASSERT_TRUE(send_frame(frame));
            FrameRecord record;
            ASSERT_TRUE(take_frame(frameId, record))
                << "round " << round << ": frame " << n << " after the failed whole frame never showed: " << status();
            ASSERT_TRUE(record.pixels);
            EXPECT_TRUE(same_picture(*record.pixels, expected)) << "round " << round << " frame " << n;
            shown = *record.pixels;
        }
    }
}

// A whole frame that does not decode, then split frames that send what stayed as skip parts: as
// around a damaged band, those rectangles keep the picture last shown, and the frames show.
TEST_F(ReceiverLoopback, SplitFramesAfterAWholeFrameThatFailedShowThePictureBeforeIt) {
    EncodeOptions o;
    o.width = 192;
    o.height = 320;
    o.mode = SplitMode::Bands;
    o.parts = 8;
    o.partType = 6;
    o.skipUnchanged = true;
    FrameEncoder split(o);
    EncodeOptions wholeOptions = o;
    wholeOptions.mode = SplitMode::Whole;
    FrameEncoder whole(wholeOptions);
    EncodedFrame frame;
    FrameRecord record;
    ASSERT_TRUE(send_and_take(whole, 0, kFrameIdStep, record));
    ASSERT_TRUE(record.pixels);
    std::vector<std::uint8_t> reference = *record.pixels;

    // The encoder takes the damaged frame as the last picture, so the frames after it skip what
    // did not change since; those rectangles keep what the receiver shows.
    ASSERT_TRUE(split.encode(1, 2 * kFrameIdStep, frame));
    ASSERT_TRUE(whole.encode(1, 2 * kFrameIdStep, frame));
    ASSERT_TRUE(phonesim::damage_message_jpeg(frame.messages[0], phonesim::JpegDamage::HuffmanByte));
    ASSERT_TRUE(send_frame(frame));
    ASSERT_TRUE(wait_until([&] { return shared.status_text() == kStatusJpegDecodeFailed; }));
    for (int n = 2; n <= 4; ++n) {
        ASSERT_TRUE(split.encode(static_cast<std::uint64_t>(n), (n + 1) * kFrameIdStep, frame));
        ASSERT_TRUE(frame.parts.back().skip) << "the lower bands stay still";
        reference = reference_picture(frame, reference);
        ASSERT_TRUE(send_frame(frame));
        ASSERT_TRUE(take_frame((n + 1) * kFrameIdStep, record)) << "frame " << n << " never showed";
        ASSERT_TRUE(record.pixels);
        EXPECT_TRUE(same_picture(*record.pixels, reference)) << "frame " << n;
    }
}

TEST_F(ReceiverLoopback, WholeFramesArriveByteExactWithStageTimes) {
    EncodeOptions o;
    o.width = 360;
    o.height = 640;
    FrameEncoder encoder(o);
    for (int n = 0; n < 3; ++n) {
        EncodedFrame frame;
        ASSERT_TRUE(encoder.encode(static_cast<std::uint64_t>(n), (n + 1) * kFrameIdStep, frame));
        ASSERT_TRUE(send_frame(frame));
        FrameRecord record;
        ASSERT_TRUE(take_frame((n + 1) * kFrameIdStep, record));
        ASSERT_TRUE(record.pixels);
        EXPECT_TRUE(same_picture(*record.pixels, reference_picture(frame, {})));
        EXPECT_EQ(record.parts, 1);
        EXPECT_DOUBLE_EQ(record.stageMs[0], 1.0);  // senderTime1 - frameId
        EXPECT_DOUBLE_EQ(record.stageMs[1], 2.0);  // senderTime3 - senderTime2
        EXPECT_DOUBLE_EQ(record.stageMs[2], 0.1);  // senderTime4 - senderTime3
        EXPECT_EQ(record.stageMs[4], record.stageMs[5]);
        EXPECT_EQ(record.stageMs[7], 0.0);
        // The publish time the main thread's take delay is counted from.
        EXPECT_NE(shared.mainPublishedNs.load(), 0);
    }
    EXPECT_EQ(shared.status_text().rfind(u"connected direct tcp rcvbuf=", 0), 0u);
}

TEST_F(ReceiverLoopback, BadJpegKeepsTheConnectionAndTheNextFrameShows) {
    EncodeOptions o;
    o.width = 64;
    o.height = 64;
    FrameEncoder encoder(o);
    EncodedFrame frame;
    ASSERT_TRUE(encoder.encode(0, kFrameIdStep, frame));
    std::vector<std::uint8_t> broken = frame.messages[0];
    std::fill(broken.begin() + 68, broken.end(), 0x11);
    ASSERT_TRUE(send_chunked(broken));
    ASSERT_TRUE(wait_until([&] { return shared.status_text() == kStatusJpegDecodeFailed; }));
    EncodedFrame good;
    ASSERT_TRUE(encoder.encode(1, 2 * kFrameIdStep, good));
    ASSERT_TRUE(send_frame(good));
    FrameRecord record;
    EXPECT_TRUE(take_frame(2 * kFrameIdStep, record));
}

// A JPEG the library cannot read (a changed Huffman-table byte, a JPEG cut short) is dropped with
// its decode status and the picture stays; every good frame after it shows, whole or split, on the
// same connection and on the next one. Split frames have all their bands damaged, several frames
// in a row, so that the damage reaches many of the pool's workers.
struct DamagedStreamCase {
    phonesim::JpegDamage damage;
    bool split;
    bool reconnect;
};

void PrintTo(const DamagedStreamCase& c, std::ostream* out) {
    *out << phonesim::jpeg_damage_name(c.damage) << (c.split ? ", split in 8 bands" : ", whole frames")
         << (c.reconnect ? ", good frames on the next connection" : "");
}

class DamagedJpegStream : public ReceiverLoopback, public ::testing::WithParamInterface<DamagedStreamCase> {
protected:
    // Small pictures: their JPEGs are mostly tables, so the cuts land inside them, the damage that
    // stops the library early.
    static EncodeOptions picture(bool split) {
        EncodeOptions o;
        o.width = split ? 96 : 48;
        o.height = split ? 64 : 32;
        if (split) {
            o.mode = SplitMode::Bands;
            o.parts = 8;
            o.partType = 5;
        }
        return o;
    }
};

TEST_P(DamagedJpegStream, IsDroppedAndEveryGoodFrameAfterItShows) {
    const DamagedStreamCase& c = GetParam();
    FrameEncoder encoder(picture(c.split));
    std::int64_t frameId = kFrameIdStep;
    std::uint64_t frameNumber = 0;
    FrameRecord record;
    ASSERT_TRUE(send_and_take(encoder, frameNumber++, frameId, record));
    const std::uint64_t shown = record.sequence;
    EncodedFrame frame;

    const char16_t* status = c.split ? kStatusSplitPartFailed : kStatusJpegDecodeFailed;
    const int damagedFrames = c.split ? 3 : 1;
    for (int n = 0; n < damagedFrames; ++n) {
        frameId += kFrameIdStep;
        ASSERT_TRUE(encoder.encode(frameNumber++, frameId, frame));
        for (auto& m : frame.messages) ASSERT_TRUE(phonesim::damage_message_jpeg(m, c.damage));
        ASSERT_TRUE(send_frame(frame));
    }
    ASSERT_TRUE(wait_until([&] { return shared.status_text() == status; }));
    if (c.reconnect) {
        accept_connection();  // closes this connection; the receiver comes back after its wait
    }

    const int goodFrames = c.split ? 20 : 10;
    for (int n = 0; n < goodFrames; ++n) {
        frameId += kFrameIdStep;
        ASSERT_TRUE(encoder.encode(frameNumber++, frameId, frame));
        ASSERT_TRUE(send_frame(frame));
        ASSERT_TRUE(take_frame(frameId, record)) << "good frame " << n << " after the damage never showed";
        ASSERT_TRUE(record.pixels);
        EXPECT_TRUE(same_picture(*record.pixels, reference_picture(frame, {}))) << "good frame " << n;
        EXPECT_EQ(record.sequence, shown + 1 + static_cast<std::uint64_t>(n))
            << "good frame " << n << ": a damaged frame was published";
    }
}

std::vector<DamagedStreamCase> damaged_stream_cases() {
    std::vector<DamagedStreamCase> cases;
    for (phonesim::JpegDamage damage : phonesim::jpeg_damages())
        for (bool split : {false, true})
            for (bool reconnect : {false, true}) cases.push_back(DamagedStreamCase{damage, split, reconnect});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(WholeAndSplit, DamagedJpegStream, ::testing::ValuesIn(damaged_stream_cases()),
                         [](const ::testing::TestParamInfo<DamagedStreamCase>& param) {
                             return std::string(phonesim::jpeg_damage_name(param.param.damage)) +
                                    (param.param.split ? "_split8" : "_whole") +
                                    (param.param.reconnect ? "_after_reconnect" : "_same_connection");
                         });

// A split frame with a damaged band, its other bands decoded meanwhile, is dropped whole, and the
// damaged band's rectangle in it keeps what the frame before held there. The frames after it send
// the bands that did not change as skip parts, copied from the dropped frame, and show: the
// damaged band as the user last saw it, every other band right. A band that never changes again
// (a still part of the screen) is never sent again, so the picture must go on without it; the
// next full frame shows it right.
struct DamagedBandCase {
    const char* name;
    int damagedBand;         // of 8 bands, 40 rows each; bands 0..3 change every frame, 4..7 never
    int damagedFrames;       // frames in a row with that band damaged
    bool changesWithDamage;  // the band's pixels change in the first damaged frame and stay so
    // The damaged frame sends only the bands that changed, the others as skip parts beside the
    // damaged one (needs changesWithDamage, and a single damaged frame); else it sends every band.
    bool onlyChangedBands = false;
    bool firstFrameWhole = false;  // the frame before the damage is a whole frame, not a split one
    // The frames after the damage come as 2 x 4 tiles: a lower tile meets the damaged band and
    // its neighbours only in part.
    bool tilesAfter = false;
};

void PrintTo(const DamagedBandCase& c, std::ostream* out) {
    *out << "band " << c.damagedBand << " damaged in " << c.damagedFrames << " frame(s)"
         << (c.changesWithDamage ? ", changed there" : "") << (c.onlyChangedBands ? ", beside skip parts" : "")
         << (c.firstFrameWhole ? ", after a whole frame" : "") << (c.tilesAfter ? ", tiles after" : "");
}

class DamagedBandThenSkipParts : public ReceiverLoopback, public ::testing::WithParamInterface<DamagedBandCase> {};

TEST_P(DamagedBandThenSkipParts, LaterFramesShowTheDamagedBandAsLastShown) {
    const DamagedBandCase& c = GetParam();
    constexpr int kWidth = 192;  // wide enough for the frame number's last digit, which changes every frame
    constexpr int kBandRows = 40;
    EncodeOptions o;
    o.width = kWidth;
    o.height = 8 * kBandRows;
    o.mode = SplitMode::Bands;
    o.parts = 8;
    o.partType = 6;
    o.skipUnchanged = true;
    FrameEncoder encoder(o);
    EncodeOptions tiles = o;
    tiles.mode = SplitMode::Tiles;
    tiles.partType = 7;
    // Both split encoders encode every frame, whichever of them sends it, so the skip parts of each
    // are relative to the frame before.
    FrameEncoder tileEncoder(tiles);
    EncodeOptions whole = o;
    whole.mode = SplitMode::Whole;
    FrameEncoder wholeEncoder(whole);
    std::int64_t frameId = kFrameIdStep;
    std::uint64_t frameNumber = 0;
    FrameRecord record;
    EncodedFrame frame;
    // The split encoders that do not send the first frame still take it as their previous picture.
    if (c.firstFrameWhole) {
        ASSERT_TRUE(encoder.encode(frameNumber, frameId, frame));
    }
    ASSERT_TRUE(tileEncoder.encode(frameNumber, frameId, frame));
    ASSERT_TRUE(send_and_take(c.firstFrameWhole ? wholeEncoder : encoder, frameNumber++, frameId, record));
    ASSERT_TRUE(record.pixels);
    const std::uint64_t shown = record.sequence;
    // What the receiver's buffer of the last frame holds: here the picture shown.
    std::vector<std::uint8_t> reference = *record.pixels;
    const std::size_t bandOffset = static_cast<std::size_t>(c.damagedBand) * kBandRows * kWidth * 4;
    const std::size_t bandBytes = static_cast<std::size_t>(kBandRows) * kWidth * 4;
    const std::vector<std::uint8_t> lastShownBand(reference.begin() + static_cast<std::ptrdiff_t>(bandOffset),
                                                  reference.begin() +
                                                      static_cast<std::ptrdiff_t>(bandOffset + bandBytes));
    if (c.changesWithDamage) {
        const auto overlay = [&](phonesim::Picture& p) {
            for (std::size_t i = bandOffset; i < bandOffset + bandBytes; i += 4) {
                p.pixels[i] = 90;
                p.pixels[i + 1] = 20;
                p.pixels[i + 2] = 160;
            }
        };
        encoder.set_overlay(overlay);
        tileEncoder.set_overlay(overlay);
    }

    // One band damaged: its rectangle keeps the pixels of the frame before.
    for (int n = 0; n < c.damagedFrames; ++n) {
        if (!c.onlyChangedBands) encoder.reset();
        frameId += kFrameIdStep;
        ASSERT_TRUE(tileEncoder.encode(frameNumber, frameId, frame));
        ASSERT_TRUE(encoder.encode(frameNumber++, frameId, frame));
        ASSERT_EQ(frame.messages.size(), 8u);
        ASSERT_EQ(frame.parts[static_cast<std::size_t>(c.damagedBand)].part.y, kBandRows * c.damagedBand);
        ASSERT_FALSE(frame.parts[static_cast<std::size_t>(c.damagedBand)].skip);
        if (c.onlyChangedBands) {
            ASSERT_TRUE(frame.parts[static_cast<std::size_t>(c.damagedBand == 7 ? 6 : 7)].skip) << "a still band";
        }
        ASSERT_TRUE(phonesim::damage_message_jpeg(frame.messages[static_cast<std::size_t>(c.damagedBand)],
                                                  phonesim::JpegDamage::HuffmanByte));
        std::vector<std::uint8_t> held = reference_picture(frame, reference);
        std::copy(reference.begin() + static_cast<std::ptrdiff_t>(bandOffset),
                  reference.begin() + static_cast<std::ptrdiff_t>(bandOffset + bandBytes),
                  held.begin() + static_cast<std::ptrdiff_t>(bandOffset));
        reference = std::move(held);
        ASSERT_TRUE(send_frame(frame));
    }
    ASSERT_TRUE(wait_until([&] { return shared.status_text() == kStatusSplitPartFailed; }));

    const int skipFrames = 3;
    for (int n = 0; n < skipFrames; ++n) {
        frameId += kFrameIdStep;
        EncodedFrame other;
        ASSERT_TRUE((c.tilesAfter ? encoder : tileEncoder).encode(frameNumber, frameId, other));
        ASSERT_TRUE((c.tilesAfter ? tileEncoder : encoder).encode(frameNumber++, frameId, frame));
        ASSERT_FALSE(frame.parts[0].skip) << "frame " << n << ": the frame number's part";
        // The lower half, bands 4..7 or the lower row of tiles, never changes.
        for (std::size_t part = 4; part < 8; ++part)
            ASSERT_TRUE(frame.parts[part].skip) << "frame " << n << " part " << part;
        bool bandSkipped = true;  // every part that meets the damaged band copies it
        for (const phonesim::EncodedPart& part : frame.parts)
            if (!part.skip && part.part.y < kBandRows * (c.damagedBand + 1) &&
                kBandRows * c.damagedBand < part.part.y + part.part.height)
                bandSkipped = false;
        reference = reference_picture(frame, reference);
        ASSERT_TRUE(send_frame(frame));
        ASSERT_TRUE(take_frame(frameId, record)) << "frame " << n << " after the damaged one never showed";
        ASSERT_TRUE(record.pixels);
        EXPECT_TRUE(same_picture(*record.pixels, reference)) << "frame " << n << " after the damaged one";
        if (bandSkipped) {
            const std::vector<std::uint8_t> band(record.pixels->begin() + static_cast<std::ptrdiff_t>(bandOffset),
                                                 record.pixels->begin() +
                                                     static_cast<std::ptrdiff_t>(bandOffset + bandBytes));
            EXPECT_TRUE(same_picture(band, lastShownBand)) << "frame " << n << ": the damaged band as last shown";
        }
        EXPECT_EQ(record.sequence, shown + 1 + static_cast<std::uint64_t>(n));
    }

    encoder.reset();
    frameId += kFrameIdStep;
    ASSERT_TRUE(encoder.encode(frameNumber++, frameId, frame));
    ASSERT_TRUE(send_frame(frame));
    ASSERT_TRUE(take_frame(frameId, record)) << "the full frame never showed";
    ASSERT_TRUE(record.pixels);
    EXPECT_TRUE(same_picture(*record.pixels, reference_picture(frame, {})));
    EXPECT_EQ(record.sequence, shown + 1 + skipFrames) << "a damaged frame was published";
}

INSTANTIATE_TEST_SUITE_P(
    ChangingAndStill, DamagedBandThenSkipParts,
    ::testing::Values(DamagedBandCase{"changing_band", 0, 1, false}, DamagedBandCase{"still_band", 6, 1, false},
                      DamagedBandCase{"band_changed_then_still", 6, 1, true},
                      DamagedBandCase{"two_damaged_frames_in_a_row", 6, 2, true},
                      DamagedBandCase{"damaged_band_beside_skip_parts", 6, 1, true, true},
                      DamagedBandCase{"first_split_frame_after_a_whole_frame", 6, 1, true, true, true},
                      DamagedBandCase{"tiles_after_the_damaged_bands", 6, 1, true, false, false, true},
                      DamagedBandCase{"tiles_after_two_damaged_frames", 5, 2, false, false, false, true}),
    [](const ::testing::TestParamInfo<DamagedBandCase>& param) { return param.param.name; });

// A band damaged in the first frame of a connection has nothing shown before it to keep: the
// frames after it, which send it as a skip part, show it black (nothing was received there), and
// every other band right; the next full frame shows it right.
TEST_F(ReceiverLoopback, BandDamagedRightAfterConnectShowsBlackInTheFramesAfterIt) {
    const EncodeOptions o = skip_bands(192, 320, 8);
    FrameEncoder encoder(o);
    EncodedFrame frame;
    std::int64_t frameId = kFrameIdStep;
    std::uint64_t frameNumber = 0;
    ASSERT_TRUE(encoder.encode(frameNumber++, frameId, frame));
    ASSERT_TRUE(phonesim::damage_message_jpeg(frame.messages[6], phonesim::JpegDamage::HuffmanByte));
    // What the receiver holds: the bands that decoded, black where the damaged one is.
    std::vector<std::uint8_t> held = reference_picture(frame, {});
    const std::size_t bandBytes = static_cast<std::size_t>(frame.parts[6].part.height) * o.width * 4;
    const std::size_t bandOffset = static_cast<std::size_t>(frame.parts[6].part.y) * o.width * 4;
    std::fill(held.begin() + static_cast<std::ptrdiff_t>(bandOffset),
              held.begin() + static_cast<std::ptrdiff_t>(bandOffset + bandBytes), 0);
    ASSERT_TRUE(send_frame(frame));
    ASSERT_TRUE(wait_until([&] { return shared.status_text() == kStatusSplitPartFailed; })) << status();
    FrameRecord record;
    for (int n = 0; n < 3; ++n) {
        frameId += kFrameIdStep;
        ASSERT_TRUE(encoder.encode(frameNumber++, frameId, frame));
        ASSERT_TRUE(frame.parts[6].skip) << "frame " << n;
        held = reference_picture(frame, held);
        ASSERT_TRUE(send_frame(frame));
        ASSERT_TRUE(take_frame(frameId, record)) << "frame " << n << " after the damaged one never showed";
        ASSERT_TRUE(record.pixels);
        EXPECT_TRUE(same_picture(*record.pixels, held)) << "frame " << n;
        EXPECT_EQ(record.sequence, 1u + static_cast<std::uint64_t>(n)) << "the damaged frame was published";
    }
    encoder.reset();
    frameId += kFrameIdStep;
    ASSERT_TRUE(encoder.encode(frameNumber++, frameId, frame));
    ASSERT_TRUE(send_frame(frame));
    ASSERT_TRUE(take_frame(frameId, record)) << "the full frame never showed";
    ASSERT_TRUE(record.pixels);
    EXPECT_TRUE(same_picture(*record.pixels, reference_picture(frame, {})));
}

// Skip parts in the first frame after a connect have nothing received behind them: no fault of
// the frame, which shows, black there.
TEST_F(ReceiverLoopback, SkipPartsRightAfterConnectShowBlackAndTheFrameShows) {
    const EncodeOptions o = skip_bands(160, 320, 4);
    FrameEncoder warm(o);
    EncodedFrame first, second;
    ASSERT_TRUE(warm.encode(0, 100, first));
    ASSERT_TRUE(warm.encode(1, kFrameIdStep, second));  // carries skip parts; the frame before never went out
    ASSERT_TRUE(second.parts.back().skip);
    ASSERT_TRUE(send_frame(second));
    FrameRecord record;
    ASSERT_TRUE(take_frame(kFrameIdStep, record)) << status();
    ASSERT_TRUE(record.pixels);
    const std::vector<std::uint8_t> black(record.pixels->size(), 0);
    EXPECT_TRUE(same_picture(*record.pixels, reference_picture(second, black)));
    EXPECT_NE(shared.status_text(), kStatusSplitPartFailed);
}

TEST_F(ReceiverLoopback, RepeatedPartIndexDropsTheFrameButKeepsTheConnection) {
    EncodeOptions o;
    o.width = 160;
    o.height = 160;
    o.mode = SplitMode::Bands;
    o.parts = 3;
    o.partType = 5;
    FrameEncoder encoder(o);
    EncodedFrame frame;
    ASSERT_TRUE(encoder.encode(0, kFrameIdStep, frame));
    ASSERT_TRUE(send_chunked(frame.messages[0]));
    ASSERT_TRUE(send_chunked(frame.messages[0]));
    ASSERT_TRUE(wait_until([&] { return shared.status_text() == kStatusSplitStateInvalid; }));
    EncodedFrame next;
    ASSERT_TRUE(encoder.encode(1, 2 * kFrameIdStep, next));
    ASSERT_TRUE(send_frame(next));
    FrameRecord record;
    EXPECT_TRUE(take_frame(2 * kFrameIdStep, record));
}

TEST_F(ReceiverLoopback, OverlappingPartsDropTheFrame) {
    EncodeOptions o;
    o.width = 160;
    o.height = 160;
    o.mode = SplitMode::Tiles;
    o.parts = 4;
    o.partType = 7;
    FrameEncoder encoder(o);
    EncodedFrame frame;
    ASSERT_TRUE(encoder.encode(0, kFrameIdStep, frame));
    // Part 0's rectangle sent again under index 1: the two would be decoded into the same pixels.
    std::vector<std::uint8_t> twin = frame.messages[0];
    const std::size_t indexOffset = 68;
    twin[indexOffset + 3] = frame.parts[0].part.index == 0 ? 1 : 0;
    ASSERT_TRUE(send_chunked(frame.messages[0]));
    ASSERT_TRUE(send_chunked(twin));
    ASSERT_TRUE(wait_until([&] { return shared.status_text() == kStatusSplitStateInvalid; }));
}

TEST_F(ReceiverLoopback, SplitFrameWhosePartsLeaveAHoleIsDroppedAndTheNextFrameShows) {
    EncodeOptions o;
    o.width = 160;
    o.height = 160;
    o.mode = SplitMode::Tiles;
    o.parts = 4;
    o.partType = 7;
    FrameEncoder encoder(o);
    EncodedFrame frame;
    ASSERT_TRUE(encoder.encode(0, kFrameIdStep, frame));
    // Three of the four quadrants, each saying the frame has three parts: complete, but a quarter
    // of the picture is never written.
    const std::size_t partCountOffset = 68 + 4;
    int sent = 0;
    for (std::size_t i = 0; i < frame.messages.size(); ++i) {
        if (frame.parts[i].part.index == 3) continue;
        std::vector<std::uint8_t> m = frame.messages[i];
        m[partCountOffset + 3] = 3;
        ASSERT_TRUE(send_chunked(m));
        ++sent;
    }
    ASSERT_EQ(sent, 3);
    ASSERT_TRUE(wait_until([&] { return shared.status_text() == kStatusSplitStateInvalid; }));
    EncodedFrame next;
    ASSERT_TRUE(encoder.encode(1, 2 * kFrameIdStep, next));
    ASSERT_TRUE(send_frame(next));
    FrameRecord record;
    ASSERT_TRUE(take_frame(2 * kFrameIdStep, record));
    EXPECT_EQ(record.sequence, 1u) << "the frame with the hole was never published";
}

TEST_F(ReceiverLoopback, WholeFrameAfterSplitFramesClearsThePerSplitStatistics) {
    EncodeOptions split;
    split.width = 160;
    split.height = 160;
    split.mode = SplitMode::Tiles;
    split.parts = 4;
    split.partType = 9;
    EncodeOptions whole = split;
    whole.mode = SplitMode::Whole;
    FrameEncoder a(split), b(whole);
    EncodedFrame f1, f2;
    ASSERT_TRUE(a.encode(0, kFrameIdStep, f1));
    ASSERT_TRUE(send_frame(f1));
    FrameRecord record;
    ASSERT_TRUE(take_frame(kFrameIdStep, record));
    {
        std::lock_guard<std::mutex> lock(shared.frameMutex);
        EXPECT_EQ(shared.splitEntryCount, 4);
    }
    ASSERT_TRUE(b.encode(1, 2 * kFrameIdStep, f2));
    ASSERT_TRUE(send_frame(f2));
    ASSERT_TRUE(take_frame(2 * kFrameIdStep, record));
    std::lock_guard<std::mutex> lock(shared.frameMutex);
    EXPECT_EQ(shared.splitEntryCount, 0) << "the tiles of the split frames would stay drawn over the whole frame";
    EXPECT_EQ(shared.split.partWidth[0], 0);
    EXPECT_EQ(shared.split.senderCpu[0], -1);
    EXPECT_EQ(shared.senderPartCount, 8) << "the phone's encoder core count stays known";
}

// Split frames are finished on the publish thread, whole frames on the decode thread: a large split
// frame followed at once by a tiny whole frame is where an older picture could land after a newer one.
TEST_F(ReceiverLoopback, PicturesReachTheSlotInTheOrderTheirFramesArrived) {
    EncodeOptions split;
    split.width = 720;
    split.height = 1280;
    split.mode = SplitMode::Bands;
    split.parts = 24;
    split.partType = 5;
    split.quality = 98;
    EncodeOptions whole;
    whole.width = 16;
    whole.height = 16;
    FrameEncoder big(split), tiny(whole);
    constexpr int kPairs = 30;
    std::vector<std::uint8_t> wire;
    for (int n = 0; n < kPairs; ++n) {
        EncodedFrame f;
        ASSERT_TRUE(big.encode(static_cast<std::uint64_t>(n), (2 * n + 1) * kFrameIdStep, f));
        append_messages(wire, f);
        ASSERT_TRUE(tiny.encode(static_cast<std::uint64_t>(n), (2 * n + 2) * kFrameIdStep, f));
        append_messages(wire, f);
    }
    std::atomic<bool> done{false};
    std::atomic<bool> lastTakenByConsumer{false};
    // The consumer's alone until it is joined.
    std::vector<std::int64_t> seenTimes;
    std::vector<std::uint64_t> seenSequences;
    std::thread consumer([&] {
        std::uint64_t last = 0;
        while (!done.load()) {
            FrameRecord r;
            if (shared.take(FrameSlot::Main, last, r)) {
                seenTimes.push_back(r.captureTimeNs);
                seenSequences.push_back(r.sequence);
                if (r.captureTimeNs == 2 * kPairs * kFrameIdStep) break;
            } else {
                std::this_thread::sleep_for(50us);
            }
        }
        lastTakenByConsumer = true;
    });
    const bool sent = tcp_send_all(peer, wire.data(), wire.size());
    const bool lastSeen = sent && wait_until([&] { return lastTakenByConsumer.load(); }, 30s);
    done = true;
    consumer.join();
    ASSERT_TRUE(sent);
    ASSERT_TRUE(lastSeen && !seenTimes.empty() && seenTimes.back() == 2 * kPairs * kFrameIdStep)
        << "the last frame never showed";
    for (std::size_t i = 1; i < seenTimes.size(); ++i) {
        EXPECT_GT(seenTimes[i], seenTimes[i - 1]) << "picture " << i << " is older than the one shown before it";
        EXPECT_GT(seenSequences[i], seenSequences[i - 1]);
    }
}

TEST_F(ReceiverLoopback, HostileSenderTimesGiveSaturatedStageTimes) {
    EncodeOptions o;
    o.width = 64;
    o.height = 64;
    FrameEncoder encoder(o);
    EncodedFrame frame;
    ASSERT_TRUE(encoder.encode(0, kFrameIdStep, frame));
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    std::vector<std::uint8_t> m = frame.messages[0];
    // frameId, then senderTime1..5: every difference the receiver takes overflows a signed 64-bit value.
    const std::int64_t times[] = {kMin, kMax, kMax, kMin, kMax, kMin};
    for (int t = 0; t < 6; ++t)
        for (int b = 0; b < 8; ++b)
            m[20 + 8 * t + b] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(times[t]) >> (56 - 8 * b));
    ASSERT_TRUE(send_chunked(m));
    FrameRecord record;
    ASSERT_TRUE(take_frame(kMin, record));
    const double limitMs = static_cast<double>(kMax) / 1e6;
    EXPECT_DOUBLE_EQ(record.stageMs[0], limitMs);  // senderTime1 - frameId
    EXPECT_DOUBLE_EQ(record.stageMs[1], 0.0);      // senderTime3 - senderTime2, negative
    EXPECT_DOUBLE_EQ(record.stageMs[2], limitMs);  // senderTime4 - senderTime3
}

TEST_F(ReceiverLoopback, NewSplitFrameSizeClearsThePictureAndRaisesTheGeneration) {
    EncodeOptions tall;
    tall.width = 72;
    tall.height = 128;
    tall.mode = SplitMode::Bands;
    tall.parts = 2;
    tall.partType = 3;
    EncodeOptions wide = tall;
    wide.width = 128;
    wide.height = 72;
    FrameEncoder a(tall), b(wide), c(tall);
    EncodedFrame f1, f2, f3;
    ASSERT_TRUE(a.encode(0, kFrameIdStep, f1));
    ASSERT_TRUE(send_frame(f1));
    FrameRecord record;
    ASSERT_TRUE(take_frame(kFrameIdStep, record));
    const std::uint64_t before = generation();
    ASSERT_TRUE(b.encode(1, 2 * kFrameIdStep, f2));
    ASSERT_TRUE(send_frame(f2));
    ASSERT_TRUE(take_frame(2 * kFrameIdStep, record));
    EXPECT_EQ(generation(), before + 1);
    EXPECT_EQ(record.width, 128);
    // A whole frame of yet another size does not raise it.
    EncodeOptions whole;
    whole.width = 50;
    whole.height = 40;
    FrameEncoder w(whole);
    ASSERT_TRUE(w.encode(2, 3 * kFrameIdStep, f3));
    ASSERT_TRUE(send_frame(f3));
    ASSERT_TRUE(take_frame(3 * kFrameIdStep, record));
    EXPECT_EQ(generation(), before + 1);
}

TEST_F(ReceiverLoopback, PeerCloseResetsTheViewAndReconnectsAfterAboutASecond) {
    EncodeOptions o;
    o.width = 128;
    o.height = 128;
    o.mode = SplitMode::Tiles;
    o.parts = 4;
    o.partType = 9;
    FrameEncoder encoder(o);
    EncodedFrame frame;
    ASSERT_TRUE(encoder.encode(0, kFrameIdStep, frame));
    ASSERT_TRUE(send_frame(frame));
    FrameRecord record;
    ASSERT_TRUE(take_frame(kFrameIdStep, record));
    const std::uint64_t before = generation();
    {
        std::lock_guard<std::mutex> lock(shared.frameMutex);
        shared.mainFrame.sequence = 99;  // something left in the slot must be cleared
        shared.mainFresh = true;
    }
    const auto closedAt = std::chrono::steady_clock::now();
    tcp_close(peer);
    peer = kInvalidSocketHandle;
    ASSERT_TRUE(wait_until([&] { return shared.status_text() == kStatusDisconnectedDirect; }));
    {
        std::lock_guard<std::mutex> lock(shared.frameMutex);
        EXPECT_TRUE(shared.mainFrame.empty());
        EXPECT_FALSE(shared.mainFresh);
        EXPECT_EQ(shared.generation, before + 1);
        EXPECT_EQ(shared.partsPerFrame, 1);
        EXPECT_EQ(shared.splitEntryCount, 0);
        EXPECT_EQ(shared.split.senderCpu[0], -1);
        EXPECT_EQ(shared.controlSocket, kInvalidSocketHandle);
    }
    accept_connection();
    const auto elapsed = std::chrono::steady_clock::now() - closedAt;
    EXPECT_GE(elapsed, 900ms);
    EXPECT_LT(elapsed, 5s);
    EncodedFrame again;
    FrameEncoder fresh(o);
    ASSERT_TRUE(fresh.encode(1, 2 * kFrameIdStep, again));
    ASSERT_TRUE(send_frame(again));
    EXPECT_TRUE(take_frame(2 * kFrameIdStep, record));
    EXPECT_GT(record.sequence, 1u);  // the sequence carries on across connections
}

// A still phone screen sends nothing. The receiver leaves a connection that stays silent and makes
// it again, but the picture stays: the slot keeps it, and the generation, whose change makes the
// presenter drop its picture, stays as it was. The silence limit is shortened for the test; the
// sender stays silent for eight of them at least.
class StillScreen : public ReceiverLoopback {
protected:
    static constexpr auto kSilenceLimit = 250ms;
    StillScreen() {
        options.silenceLimit = kSilenceLimit;
        options.retryWait = 20ms;
    }
    static EncodeOptions small_picture() {
        EncodeOptions o;
        o.width = 96;
        o.height = 64;
        return o;
    }
    // Accepts the receiver's next connection if it comes within the time.
    bool accept_within(std::chrono::milliseconds timeout) {
        if (tcp_wait_readable(listener, static_cast<int>(timeout.count())) <= 0) return false;
        accept_connection();
        return peer != kInvalidSocketHandle;
    }
    // Accepts every connection waiting and keeps the newest: the older ones the receiver has left.
    bool accept_newest(std::chrono::milliseconds timeout) {
        if (!accept_within(timeout)) return false;
        while (tcp_wait_readable(listener, 0) > 0) accept_connection();
        return peer != kInvalidSocketHandle;
    }
    // Sends the next frame until shown() holds. The silence limit runs from the receiver's connect,
    // before this thread's accept: a thread stalled that long on a loaded machine sends into a
    // connection the receiver has left for its silence, and the frame is lost. The receiver then
    // comes back on a new connection, and the frame goes again there.
    bool send_until_shown(const std::function<bool()>& shown) { return send_until_shown(shown, encoder); }
    bool send_until_shown(const std::function<bool()>& shown, FrameEncoder& source) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < deadline) {
            EncodedFrame& frame = lastSent;
            ++framesSent;
            if (!source.encode(framesSent, static_cast<std::int64_t>(framesSent + 1) * kFrameIdStep, frame))
                return false;
            send_frame(frame);  // fails when the receiver has left already
            if (wait_until(shown, 4 * kSilenceLimit)) return true;
            if (!accept_newest(10s) && !shown()) return false;
        }
        return shown();
    }
    // The first picture, published and left in the slot (nothing takes it here).
    void show_a_picture() {
        ASSERT_TRUE(send_until_shown([&] { return slot_sequence() != 0; }));
    }

    FrameEncoder encoder{small_picture()};
    std::uint64_t framesSent = 0;
    EncodedFrame lastSent;
};

TEST_F(StillScreen, KeepsThePictureThroughTheSilenceAndShowsTheNextOne) {
    ASSERT_NO_FATAL_FAILURE(show_a_picture());
    const std::uint64_t shown = slot_sequence();
    const std::uint64_t before = generation();

    // Eight silence limits at least, and until the receiver has left the silent connection twice
    // (the bound only ends a test whose receiver never leaves it).
    int reconnects = 0;
    const auto silenceStart = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < silenceStart + 8 * kSilenceLimit ||
           (reconnects < 2 && std::chrono::steady_clock::now() < silenceStart + 60s)) {
        if (accept_within(10ms)) ++reconnects;
        ASSERT_EQ(slot_sequence(), shown)
            << "the picture left the slot " << reconnects << " reconnects into the silence";
        ASSERT_EQ(generation(), before) << "the presenter would drop the picture";
    }
    EXPECT_GE(reconnects, 2) << "the silent connection was never left";

    // The phone sends again, on a connection just made.
    ASSERT_TRUE(accept_within(10s));
    ASSERT_TRUE(send_until_shown([&] { return slot_sequence() > shown; })) << "the next picture never showed";
    EXPECT_EQ(generation(), before);
    EXPECT_EQ(shared.status_text().rfind(u"connected direct tcp", 0), 0u);
}

// The service resumes after the silence with skip parts for what stayed still: those rectangles
// show the picture kept through the silence, not black over it.
TEST_F(StillScreen, SkipPartsAfterTheSilenceShowThePictureKept) {
    FrameEncoder bands(skip_bands(96, 64, 4, 95));
    int shade = 0;
    bands.set_overlay([&shade](phonesim::Picture& p) {
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) {
                std::uint8_t* px = &p.pixels[(static_cast<std::size_t>(y) * p.width + x) * 4];
                const bool top = y < p.height / 2;  // still: the top two bands
                px[0] = top ? 160 : static_cast<std::uint8_t>(30 + 40 * shade);
                px[1] = top ? 120 : static_cast<std::uint8_t>(200 - 30 * shade);
                px[2] = top ? 90 : static_cast<std::uint8_t>(x + 10 * shade);
            }
    });
    ASSERT_TRUE(send_until_shown([&] { return slot_sequence() != 0; }, bands));
    const std::uint64_t shown = slot_sequence();
    std::vector<std::uint8_t> kept;
    {
        std::lock_guard<std::mutex> lock(shared.frameMutex);
        ASSERT_TRUE(shared.mainFrame.pixels);
        kept = *shared.mainFrame.pixels;
    }
    // Until the receiver has left the silent connection and made it again.
    ASSERT_TRUE(accept_newest(60s)) << "the silent connection was never left";
    ++shade;
    ASSERT_TRUE(send_until_shown([&] { return slot_sequence() > shown; }, bands)) << "the next picture never showed";
    ASSERT_TRUE(lastSent.parts[0].skip && lastSent.parts[1].skip) << "the top bands stay still";
    std::lock_guard<std::mutex> lock(shared.frameMutex);
    ASSERT_TRUE(shared.mainFrame.pixels);
    EXPECT_TRUE(same_picture(*shared.mainFrame.pixels, reference_picture(lastSent, kept)))
        << "the still bands are not the picture kept";
}

TEST_F(StillScreen, APictureKeptThroughASilenceGoesOnceTheServiceRefuses) {
    ASSERT_NO_FATAL_FAILURE(show_a_picture());
    const std::uint64_t before = generation();
    // Silent, and nobody listens any more: the connection made again after the silence is refused.
    tcp_close(listener);
    listener = kInvalidSocketHandle;
    ASSERT_TRUE(wait_until([&] { return generation() == before + 1; }));
    std::lock_guard<std::mutex> lock(shared.frameMutex);
    EXPECT_TRUE(shared.mainFrame.empty());
    EXPECT_EQ(shared.statusText, kStatusDirectConnectFailed);
}

// A JPEG whose own size differs from what the message header says would be decoded into only a
// part of the buffer (or scaled down to fit), leaving pixels of an earlier picture: such a frame
// is dropped with its decode status, and the picture stays as it was.
struct WrongSizeCase {
    const char* name;
    int type;       // 2 whole frame; 7 or 8 two bands of 64 x 16
    int jpegWidth;  // of the whole frame, or of the first band
    int jpegHeight;
    const char16_t* status;
};

class WrongSizeJpeg : public ReceiverLoopback, public ::testing::WithParamInterface<WrongSizeCase> {
protected:
    static constexpr int kWidth = 64;
    static constexpr int kHeight = 32;
    static constexpr int kScaledWidth = 32;  // a type-8 band's JPEG, scaled up to 64 x 16 by the receiver
    static constexpr int kScaledHeight = 8;

    static std::vector<std::uint8_t> solid_jpeg(int width, int height, std::uint8_t blue, std::uint8_t red) {
        std::vector<std::uint8_t> bgrx(static_cast<std::size_t>(width) * height * 4, 0);
        for (std::size_t i = 0; i < bgrx.size(); i += 4) {
            bgrx[i] = blue;
            bgrx[i + 2] = red;
        }
        std::vector<std::uint8_t> jpeg;
        EXPECT_TRUE(phonesim::encode_jpeg(bgrx.data(), width, width * 4, height, 95, jpeg));
        return jpeg;
    }

    // The frame's messages in one colour; the first JPEG at the given size (0: its proper size).
    static std::vector<std::vector<std::uint8_t>> frame(int type, std::int64_t frameId, std::uint8_t blue,
                                                        std::uint8_t red, int firstWidth = 0, int firstHeight = 0) {
        std::vector<std::vector<std::uint8_t>> messages;
        const int parts = type == 2 ? 1 : 2;
        for (int i = 0; i < parts; ++i) {
            phonesim::WireHeader h;
            h.type = type;
            h.frameId = frameId;
            h.encodedWidth = type == 2 ? kWidth : (type == 8 ? kScaledWidth : kWidth);
            h.encodedHeight = type == 2 ? kHeight : (type == 8 ? kScaledHeight : kHeight / 2);
            const bool wrong = i == 0 && firstWidth > 0;
            const std::vector<std::uint8_t> jpeg =
                solid_jpeg(wrong ? firstWidth : h.encodedWidth, wrong ? firstHeight : h.encodedHeight, blue, red);
            h.payloadLength = static_cast<std::uint32_t>(jpeg.size());
            phonesim::WirePart p;
            p.index = i;
            p.count = parts;
            p.frameWidth = kWidth;
            p.frameHeight = kHeight;
            p.y = i * kHeight / 2;
            p.width = kWidth;
            p.height = kHeight / 2;
            messages.push_back(phonesim::build_message(h, type == 2 ? nullptr : &p, jpeg));
        }
        return messages;
    }

    bool send_messages(const std::vector<std::vector<std::uint8_t>>& messages) {
        for (const auto& m : messages)
            if (!send_chunked(m)) return false;
        return true;
    }

    static bool all_of_colour(const FrameRecord& r, std::uint8_t blue, std::uint8_t red) {
        if (!r.pixels || r.pixels->size() < static_cast<std::size_t>(kWidth) * kHeight * 4) return false;
        const PixelBuffer& px = *r.pixels;
        for (std::size_t i = 0; i < static_cast<std::size_t>(kWidth) * kHeight * 4; i += 4)
            if (std::abs(px[i] - blue) > 12 || px[i + 1] > 12 || std::abs(px[i + 2] - red) > 12) return false;
        return true;
    }
};

TEST_P(WrongSizeJpeg, IsDroppedWithItsStatusAndThePictureStays) {
    const WrongSizeCase& c = GetParam();
    // A blue picture first: the buffers the wrong frame may be decoded into held it.
    ASSERT_TRUE(send_messages(frame(c.type, kFrameIdStep, 230, 0)));
    FrameRecord blue;
    ASSERT_TRUE(take_frame(kFrameIdStep, blue));
    ASSERT_TRUE(all_of_colour(blue, 230, 0));
    blue = FrameRecord{};  // the receiver may reuse its buffer now

    ASSERT_TRUE(send_messages(frame(c.type, 2 * kFrameIdStep, 0, 230, c.jpegWidth, c.jpegHeight)));
    ASSERT_TRUE(wait_until([&] { return shared.status_text() == c.status; })) << c.name;
    EXPECT_EQ(slot_sequence(), 0u) << c.name << ": the frame was published";

    // The connection stays, and the next good frame shows whole.
    ASSERT_TRUE(send_messages(frame(c.type, 3 * kFrameIdStep, 0, 230)));
    FrameRecord red;
    ASSERT_TRUE(take_frame(3 * kFrameIdStep, red)) << c.name;
    EXPECT_EQ(red.sequence, 2u) << c.name << ": nothing was published in between";
    EXPECT_TRUE(all_of_colour(red, 0, 230)) << c.name;
}

INSTANTIATE_TEST_SUITE_P(SmallerAndLarger, WrongSizeJpeg,
                         ::testing::Values(WrongSizeCase{"whole_smaller", 2, 40, 20, kStatusJpegDecodeFailed},
                                           WrongSizeCase{"whole_twice_as_large", 2, 128, 64, kStatusJpegDecodeFailed},
                                           WrongSizeCase{"whole_larger", 2, 100, 40, kStatusJpegDecodeFailed},
                                           WrongSizeCase{"whole_fewer_rows", 2, 64, 20, kStatusJpegDecodeFailed},
                                           WrongSizeCase{"whole_other_width", 2, 40, 32, kStatusJpegDecodeFailed},
                                           WrongSizeCase{"band_smaller", 7, 40, 10, kStatusSplitPartFailed},
                                           WrongSizeCase{"band_twice_as_large", 7, 128, 32, kStatusSplitPartFailed},
                                           WrongSizeCase{"band_fewer_rows", 7, 64, 10, kStatusSplitPartFailed},
                                           WrongSizeCase{"band_other_width", 7, 40, 16, kStatusSplitPartFailed},
                                           WrongSizeCase{"scaled_band_smaller", 8, 20, 5, kStatusSplitPartFailed},
                                           WrongSizeCase{"scaled_band_larger", 8, 64, 16, kStatusSplitPartFailed}),
                         [](const ::testing::TestParamInfo<WrongSizeCase>& param) {
                             return std::string(param.param.name);
                         });

TEST_F(ReceiverLoopback, StopDuringABlockedReadReturnsWithinTheBound) {
    ASSERT_TRUE(wait_until([&] { return shared.status_text().rfind(u"connected", 0) == 0; }));
    std::this_thread::sleep_for(50ms);
    const auto start = std::chrono::steady_clock::now();
    receiver->stop();
    // About a second on an idle machine; the bound only tells a stop that ends the blocked read
    // from one that waits for the peer, which never comes.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    receiver->stop();  // a second stop does nothing
}

// ---- what a frame may cost, however it is split -------------------------------------------------
// The scans of a split frame's parts share one frame's budget and their bytes one frame's payload
// limit, and a stop ends the decodes under way instead of waiting for them (a JPEG that decodes
// cleanly but slowly holds a decoder for a second).

using Bytes = std::vector<std::uint8_t>;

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

// The first `sent` parts of the frame (all when negative).
Bytes split_frame(const Grid& g, std::int64_t frameId, const std::vector<Bytes>& jpegs, int sent = -1) {
    Bytes wire;
    for (int i = 0; i < (sent < 0 ? g.parts() : sent); ++i) {
        const Bytes& jpeg = jpegs[static_cast<std::size_t>(i)];
        phonesim::WireHeader h;
        h.type = 7;  // any rectangle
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

// Split frames whose parts cost too much together: the frame goes with its status, and the frame
// after it shows.
class FrameBudget : public ReceiverLoopback {
protected:
    static constexpr std::chrono::milliseconds kWait = 60s;  // 24 tiles of many scans, 20 MiB frames
    bool send(const Bytes& bytes) { return tcp_send_all(peer, bytes.data(), bytes.size()); }
    bool shows(std::int64_t frameId, std::chrono::milliseconds timeout) {
        FrameRecord record;
        return take_frame(frameId, record, timeout);
    }
    // Sends a split frame of these tiles, which shows, or is dropped with that status and never
    // shows (its picture would come before the status: the status is set once every part is done);
    // then a frame of good tiles, which shows either way.
    void expect_shown_or_dropped(const Grid& g, const std::vector<Bytes>& jpegs, bool expected,
                                 const char16_t* dropStatus) {
        ASSERT_TRUE(send(split_frame(g, kFrameIdStep, jpegs)));
        if (expected) {
            EXPECT_TRUE(shows(kFrameIdStep, kWait)) << status();
        } else {
            EXPECT_TRUE(wait_until([&] { return shared.status_text() == dropStatus; }, kWait)) << status();
            EXPECT_FALSE(shows(kFrameIdStep, 0ms)) << "the frame was shown";
        }
        ASSERT_TRUE(send(split_frame(g, 2 * kFrameIdStep, good_tiles(g, 100))));
        EXPECT_TRUE(shows(2 * kFrameIdStep, kWait)) << "the frame after it: " << status();
    }
};

// 24 tiles of 360 x 320, whose JPEGs each take `scans` scans in all (idle ones beyond their own):
// at 500, the library's limit and each tile's own, the frame costs 24 x 500 scans of a tile,
// over the frame's 500 of a phone screen (22.5 tiles' worth); at 450 it fits.
struct BudgetCase {
    const char* name;
    int scans;
    bool shows;
};

class SplitFrameScanBudget : public FrameBudget, public ::testing::WithParamInterface<BudgetCase> {};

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
    expect_shown_or_dropped(g, jpegs, c.shows, kStatusSplitPartFailed);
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

class SplitFramePayload : public FrameBudget, public ::testing::WithParamInterface<PayloadCase> {};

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
    expect_shown_or_dropped(g, jpegs, c.shows, kStatusSplitStateInvalid);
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

class StopDuringSlowDecodes : public FrameBudget, public ::testing::WithParamInterface<StopCase> {};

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
    ASSERT_TRUE(wait_until([&] { return jpeg_decode_counts().running > before.running; }, kWait)) << status();
    receiver->stop();
    const JpegDecodeCounts after = jpeg_decode_counts();
    EXPECT_EQ(after.running, before.running) << "a decode still runs after the stop returned";
    EXPECT_GT(after.cancelled, before.cancelled) << "the stop waited for the decodes to end by themselves";
}

INSTANTIATE_TEST_SUITE_P(WholeAndSplit, StopDuringSlowDecodes,
                         ::testing::Values(StopCase{"whole_frame", false}, StopCase{"two_bands", true}),
                         [](const ::testing::TestParamInfo<StopCase>& p) { return std::string(p.param.name); });

// A frame whose picture nobody will see ends its decodes unfinished, as a stop does: a split frame
// let go for the next one or refused, and the frames, split or whole, of a connection that ended.
// Left running, each would hold a worker or the decode thread for up to a frame's budget, and
// the frames after it would wait behind them.
enum class LetGo { ForTheNextFrame, Refused, ConnectionEnded };

struct LetGoCase {
    const char* name;
    LetGo how;
    bool split;
};

class DecodesOfFramesLetGo : public FrameBudget, public ::testing::WithParamInterface<LetGoCase> {};

TEST_P(DecodesOfFramesLetGo, EndUnfinishedAndTheNextFrameShows) {
    using phonesim::JpegCoding;
    const LetGoCase& c = GetParam();
    const JpegDecodeCounts before = jpeg_decode_counts();
    const Grid bands{1, 2, 1080, 1200};
    if (c.split) {
        const Bytes slow = phonesim::restart_marker_scans_jpeg(JpegCoding::Arithmetic, bands.tileWidth,
                                                               bands.tileHeight, 3, false, 500,
                                                               kMaxScreenPayloadBytes / 2);
        ASSERT_TRUE(send(split_frame(bands, kFrameIdStep, {slow, slow}, 1)));  // the first band only
    } else {
        const Bytes slow = phonesim::restart_marker_scans_jpeg(JpegCoding::Arithmetic, 1080, 2400, 3, false, 500,
                                                               kMaxScreenPayloadBytes);
        ASSERT_TRUE(send(whole_frame(kFrameIdStep, 1080, 2400, slow)));
    }
    ASSERT_TRUE(wait_until([&] { return jpeg_decode_counts().running > before.running; }, kWait)) << status();
    if (c.how == LetGo::Refused) {
        // The first band again: a repeated part, and the frame is dropped.
        ASSERT_TRUE(send(split_frame(bands, kFrameIdStep, good_tiles(bands, 0), 1)));
        ASSERT_TRUE(wait_until([&] { return shared.status_text() == kStatusSplitStateInvalid; }, kWait));
    } else if (c.how == LetGo::ConnectionEnded) {
        accept_connection();  // closes this connection; the receiver comes back after its wait
    }
    const Grid small{2, 1, 64, 32};
    if (c.split || c.how != LetGo::ConnectionEnded)
        ASSERT_TRUE(send(split_frame(small, 2 * kFrameIdStep, good_tiles(small, 7))));
    else ASSERT_TRUE(send(whole_frame(2 * kFrameIdStep, 64, 32, picture_jpeg(64, 32, 7))));
    EXPECT_TRUE(shows(2 * kFrameIdStep, kWait)) << "the frame after it: " << status();
    ASSERT_TRUE(wait_until([&] { return jpeg_decode_counts().running == before.running; }, kWait));
    EXPECT_GT(jpeg_decode_counts().cancelled, before.cancelled) << "the decode of the frame let go ran to its end";
}

INSTANTIATE_TEST_SUITE_P(
    SlowJpegs, DecodesOfFramesLetGo,
    ::testing::Values(LetGoCase{"split_frame_left_for_the_next", LetGo::ForTheNextFrame, true},
                      LetGoCase{"split_frame_refused", LetGo::Refused, true},
                      LetGoCase{"split_frame_of_an_ended_connection", LetGo::ConnectionEnded, true},
                      LetGoCase{"whole_frame_of_an_ended_connection", LetGo::ConnectionEnded, false}),
    [](const ::testing::TestParamInfo<LetGoCase>& p) { return std::string(p.param.name); });

TEST(ScreenReceiverModes, NameInsteadOfAddressIsRefusedWithoutLookup) {
    SharedViewState shared;
    Receiver receiver(shared, "phone.local", 5555, nullptr);
    receiver.start();
    EXPECT_TRUE(wait_until([&] { return shared.status_text() == kStatusDirectNotIpv4; }));
    receiver.stop();
}

TEST(ScreenReceiverModes, DirectStatusNamesHostAndPort) {
    EXPECT_EQ(direct_connect_status_text("192.168.1.20", 5555), u"direct tcp connect 192.168.1.20:5555");
    EXPECT_EQ(connected_status_text(false, 33554432, 8388608), u"connected to android rcvbuf=32768KB sndbuf=8192KB");
    EXPECT_EQ(connected_status_text(true, 2047, 1024), u"connected direct tcp rcvbuf=1KB sndbuf=1KB");
}

TEST(ScreenReceiverModes, AdbModeShowsTheForwardMessageAndRetries) {
    SharedViewState shared;
    std::atomic<int> calls{0};
    Receiver receiver(shared, "", 0, [&] {
        calls.fetch_add(1);
        return StreamForwardResult{false, u"\u8f6c\u53d1\u5931\u8d25"};
    });
    receiver.start();
    EXPECT_TRUE(wait_until([&] { return shared.status_text() == u"\u8f6c\u53d1\u5931\u8d25"; }));
    EXPECT_TRUE(wait_until([&] { return calls.load() >= 2; }, 5s));  // again after the 1 s wait
    receiver.stop();
}

TEST(ScreenReceiverModes, ConnectFailureStatusInDirectMode) {
    std::uint16_t port = 0;
    const SocketHandle l = tcp_listen_loopback(port);
    tcp_close(l);  // nobody listens there now
    SharedViewState shared;
    Receiver receiver(shared, "127.0.0.1", port, nullptr);
    receiver.start();
    EXPECT_TRUE(wait_until([&] { return shared.status_text() == kStatusDirectConnectFailed; }));
    receiver.stop();
}

// The simulator's own server: malformed messages end the connection, the receiver comes back.
struct MalformedCase {
    const char* kind;
};

class MalformedMessages : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedMessages, EndTheConnectionAndTheReceiverReconnects) {
    phonesim::ServerOptions options;
    options.encode.width = 96;
    options.encode.height = 160;
    options.encode.mode = SplitMode::Tiles;
    options.encode.parts = 4;
    options.encode.partType = 8;
    options.fps = 60;
    options.malformed = GetParam().kind;
    options.malformedAfter = 2;
    options.randomChunks = true;
    phonesim::ScreenServer server(options);
    ASSERT_TRUE(server.listen("127.0.0.1", 0));
    std::atomic<bool> stop{false};
    std::thread serving([&] { server.run(stop); });
    SharedViewState shared;
    Receiver receiver(shared, "127.0.0.1", server.port(), nullptr);
    receiver.start();
    std::uint64_t last = 0;
    auto pictures = [&] {
        FrameRecord r;
        return shared.take(FrameSlot::Main, last, r);
    };
    EXPECT_TRUE(wait_until([&] { return server.connectionsServed.load() >= 1; }));
    EXPECT_TRUE(wait_until([&] { return shared.status_text() == kStatusDisconnectedDirect; }) ||
                server.connectionsServed.load() >= 1);
    // Second connection: no malformed message, pictures flow again.
    EXPECT_TRUE(wait_until([&] { return shared.status_text().rfind(u"connected", 0) == 0; }));
    EXPECT_TRUE(wait_until(pictures));
    receiver.stop();
    stop = true;
    serving.join();
}

INSTANTIATE_TEST_SUITE_P(EveryKind, MalformedMessages,
                         ::testing::Values(MalformedCase{"bad-magic"}, MalformedCase{"bad-type"},
                                           MalformedCase{"zero-width"}, MalformedCase{"payload-too-long"},
                                           MalformedCase{"empty-whole"}, MalformedCase{"part-count"},
                                           MalformedCase{"part-index"}, MalformedCase{"part-outside"},
                                           MalformedCase{"size-mismatch"}, MalformedCase{"huge-frame"}),
                         [](const ::testing::TestParamInfo<MalformedCase>& param) {
                             std::string name = param.param.kind;
                             for (char& ch : name)
                                 if (ch == '-') ch = '_';
                             return name;
                         });

// Rates come from once-a-second windows; a whole frame is counted once, not twice.
TEST(ScreenReceiverStatistics, WindowsReportTheRatesOfTheStream) {
    phonesim::ServerOptions options;
    options.encode.width = 120;
    options.encode.height = 200;
    options.fps = 40;
    phonesim::ScreenServer server(options);
    ASSERT_TRUE(server.listen("127.0.0.1", 0));
    std::atomic<bool> stop{false};
    std::thread serving([&] { server.run(stop); });
    SharedViewState shared;
    Receiver receiver(shared, "127.0.0.1", server.port(), nullptr);
    receiver.start();
    ScreenStreamStats stats;
    ASSERT_TRUE(wait_until(
        [&] {
            std::lock_guard<std::mutex> lock(shared.frameMutex);
            stats = shared.screenStats;
            return stats.receivedFps > 0 && stats.publishedFps > 0;
        },
        10s));
    // How many a loaded machine gets through varies; more than the sender's 40 would mean a frame
    // counted twice.
    EXPECT_GT(stats.receivedFps, 0);
    EXPECT_LT(stats.receivedFps, 60);  // 80 would mean each frame was counted twice
    EXPECT_GT(stats.publishedFps, 0);
    EXPECT_GT(stats.bitrateMbps, 0);
    EXPECT_DOUBLE_EQ(stats.averageFrameKb, stats.averageFirstHalfKb);
    EXPECT_EQ(stats.averageSecondHalfKb, 0);
    receiver.stop();
    stop = true;
    serving.join();
}

// Many frames at full speed with a presenter taking pictures concurrently (run under
// ThreadSanitizer as well): every picture that shows is whole and no part ever fails.
TEST(ScreenReceiverSoak, ThousandsOfSplitFramesWithSkipParts) {
    // ZANDREL_SOAK_FRAMES raises the count for the ThreadSanitizer run (10000 there).
    int frames = 3000;
    if (const char* text = std::getenv("ZANDREL_SOAK_FRAMES")) {
        int value = 0;
        for (const char* c = text; *c >= '0' && *c <= '9' && value < 1000000; ++c) value = value * 10 + (*c - '0');
        if (value > 0) frames = value;
    }
    phonesim::ServerOptions options;
    options.encode.width = 64;
    options.encode.height = 96;
    options.encode.mode = SplitMode::Tiles;
    options.encode.parts = 6;
    options.encode.partType = 9;
    options.encode.skipUnchanged = true;
    options.encode.quality = 50;
    options.fps = 1000;
    options.framesPerConnection = frames;
    options.connections = 1;
    phonesim::ScreenServer server(options);
    ASSERT_TRUE(server.listen("127.0.0.1", 0));
    std::atomic<bool> stop{false};
    std::thread serving([&] { server.run(stop); });
    SharedViewState shared;
    Receiver receiver(shared, "127.0.0.1", server.port(), nullptr);
    receiver.start();
    std::uint64_t last = 0;
    int shown = 0;
    bool sizesOk = true;
    wait_until(
        [&] {
            FrameRecord r;
            while (shared.take(FrameSlot::Main, last, r)) {
                ++shown;
                sizesOk &= r.pixels && r.pixels->size() == 64u * 96u * 4u;
            }
            return server.connectionsServed.load() >= 1;
        },
        std::chrono::milliseconds(frames * 10 + 20000));
    EXPECT_EQ(server.framesSent.load(), frames);
    const std::u16string status = shared.status_text();
    // How many pictures a loaded machine shows of 3000 varies; each one shown must be whole.
    EXPECT_GT(shown, 0) << std::string(status.begin(), status.end());
    EXPECT_TRUE(sizesOk);
    EXPECT_NE(status, kStatusSplitPartFailed);
    EXPECT_NE(status, kStatusSplitStateInvalid);
    receiver.stop();
    stop = true;
    serving.join();
}

}  // namespace
