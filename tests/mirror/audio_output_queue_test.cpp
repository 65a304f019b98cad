/*
 * Drives an output queue against a fake sound device and reads the result from the counters and
 * the call log the device shares with the test. A chunk handed to play opens the output if needed,
 * has the volume applied first and then waits as a block until the device marks it done. The cases
 * cover the volume arithmetic, the limit on waiting blocks, failed opens and writes, and the order
 * of steps on close. Since the device plays nothing by itself, a block finishes only when a test
 * says so or a reset hands it back.
 */
#include "mirror/audio_output_queue.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "fake_wave_out.h"

namespace {

// Filling a chunk with one repeated value lets a test tell from the written bytes which chunk
// reached the device.
std::vector<std::uint8_t> chunk_of(std::uint8_t value, std::size_t bytes = 1920) {
    return std::vector<std::uint8_t>(bytes, value);
}

struct VolumeCase {
    std::int32_t percent;
    std::uint32_t word;
};

class AudioVolumeWord : public ::testing::TestWithParam<VolumeCase> {};

TEST_P(AudioVolumeWord, GivesTheSameSixteenBitVolumeToBothChannels) {
    EXPECT_EQ(audio_volume_word(GetParam().percent), GetParam().word) << "volume " << GetParam().percent;
}

// Each 16-bit half is percent * 65535 / 100 rounded down: 50 gives 32767 (0x7FFF) and 1 gives 655
// (0x028F). Out-of-range input is clamped to 0 or 100, and the two INT32 extremes would overflow
// 32 bits if multiplied before clamping.
INSTANTIATE_TEST_SUITE_P(Table, AudioVolumeWord,
                         ::testing::Values(VolumeCase{50, 0x7FFF7FFFu}, VolumeCase{100, 0xFFFFFFFFu}, VolumeCase{0, 0u},
                                           VolumeCase{30, 0x4CCC4CCCu}, VolumeCase{1, 0x028F028Fu}, VolumeCase{-5, 0u},
                                           VolumeCase{150, 0xFFFFFFFFu}, VolumeCase{INT32_MIN, 0u},
                                           VolumeCase{INT32_MAX, 0xFFFFFFFFu}));

class AudioOutputQueueTest : public ::testing::Test {
protected:
    // The queue follows later changes to this atomic, so it must outlive the queue, as must the
    // device; members are destroyed in reverse order, which is why the queue comes last.
    std::atomic<std::int32_t> volume{30};
    FakeWaveOut device;
    std::shared_ptr<FakeWaveOut::Shared> s = device.shared();
    AudioOutputQueue queue{device, volume};
};

TEST_F(AudioOutputQueueTest, OpeningAppliesTheCurrentVolumeOnce) {
    ASSERT_TRUE(queue.ensure_open());
    // With the output already open the call still returns true but opens nothing and sets no
    // volume.
    ASSERT_TRUE(queue.ensure_open());
    EXPECT_EQ(s->opens, 1);
    ASSERT_EQ(s->volumeCalls.size(), 1u);
    EXPECT_EQ(s->volumeCalls[0], audio_volume_word(30));
}

TEST_F(AudioOutputQueueTest, VolumeIsSetOnlyWhenTheClampedValueChanges) {
    queue.play(chunk_of(1));
    queue.play(chunk_of(2));
    ASSERT_EQ(s->volumeCalls.size(), 1u) << "an unchanged volume must not be set again";

    volume = 50;
    queue.play(chunk_of(3));
    ASSERT_EQ(s->volumeCalls.size(), 2u);
    EXPECT_EQ(s->volumeCalls[1], 0x7FFF7FFFu);

    volume = 150;
    queue.play(chunk_of(4));
    volume = 100;  // clamps to the value already applied
    queue.play(chunk_of(5));
    // Opening at 30 made the first call, 50 the second and 150, clamped to 100, the third; the
    // plain 100 adds none.
    ASSERT_EQ(s->volumeCalls.size(), 3u);
    EXPECT_EQ(s->volumeCalls[2], 0xFFFFFFFFu);

    // The new volume is in place before the chunk is written.
    const auto volumeAt = std::find(s->calls.begin(), s->calls.end(), "volume") - s->calls.begin();
    EXPECT_LT(volumeAt, std::find(s->calls.begin(), s->calls.end(), "write") - s->calls.begin());
}

TEST_F(AudioOutputQueueTest, AStalledOutputIsResetWhenMoreThanFourBlocksArePending) {
    for (std::uint8_t i = 1; i <= 5; ++i) queue.play(chunk_of(i));
    EXPECT_EQ(s->resets, 0) << "five blocks may be queued";
    EXPECT_EQ(queue.pending_blocks(), 5u);

    // The limit is tested before the new chunk is added: the fifth found four blocks pending and
    // was accepted, the sixth finds five, so the queue resets first and then writes the sixth.
    queue.play(chunk_of(6));
    EXPECT_EQ(s->resets, 1);
    EXPECT_EQ(queue.resets(), 1u);
    EXPECT_EQ(queue.pending_blocks(), 1u) << "playback restarts with the new chunk alone";
    EXPECT_EQ(s->liveBlocks, 1) << "the dropped blocks are freed";
    ASSERT_EQ(s->written.size(), 6u);
    EXPECT_EQ(s->written.back(), chunk_of(6));
}

TEST_F(AudioOutputQueueTest, AnOutputThatKeepsUpIsNeverReset) {
    for (int i = 0; i < 200; ++i) {
        queue.play(chunk_of(static_cast<std::uint8_t>(i)));
        // Marks the oldest block done but does not free it; that is left to the next play.
        s->play(1);
    }
    EXPECT_EQ(s->resets, 0);
    EXPECT_EQ(s->liveBlocks, 1) << "a played block is freed when the next chunk comes; only the last waits";
}

TEST_F(AudioOutputQueueTest, OnlyPlayedBlocksAtTheFrontAreReclaimed) {
    for (std::uint8_t i = 1; i <= 5; ++i) queue.play(chunk_of(i));
    // Blocks finish in order on a real device; a later one done early still waits behind the front.
    s->play(1);
    // The front block is reclaimed before the limit is tested, so five pending become four and the
    // new chunk makes five again.
    queue.play(chunk_of(6));
    EXPECT_EQ(s->resets, 0) << "one played block makes room for one more";
    EXPECT_EQ(queue.pending_blocks(), 5u);
}

TEST_F(AudioOutputQueueTest, AFailedWriteDropsOnlyThatChunk) {
    queue.play(chunk_of(1));
    s->writeSucceeds = false;
    queue.play(chunk_of(2));
    s->writeSucceeds = true;
    queue.play(chunk_of(3));
    EXPECT_EQ(queue.dropped_chunks(), 1u);
    EXPECT_EQ(queue.pending_blocks(), 2u);
    EXPECT_TRUE(queue.is_open());
}

TEST_F(AudioOutputQueueTest, WithoutAnOutputEveryChunkIsDroppedAndTheOpenTriedAgain) {
    s->openSucceeds = false;
    queue.play(chunk_of(1));
    queue.play(chunk_of(2));
    // The fake counts attempts here, failed ones included.
    EXPECT_EQ(s->opens, 2);
    EXPECT_EQ(queue.dropped_chunks(), 2u);
    EXPECT_TRUE(s->written.empty());
    EXPECT_TRUE(s->volumeCalls.empty());

    s->openSucceeds = true;
    queue.play(chunk_of(3));
    EXPECT_EQ(s->opens, 3);
    EXPECT_EQ(s->written.size(), 1u);
    EXPECT_EQ(s->volumeCalls.size(), 1u);
}

TEST_F(AudioOutputQueueTest, CloseResetsFreesEveryBlockAndThenClosesTheOutput) {
    for (std::uint8_t i = 1; i <= 3; ++i) queue.play(chunk_of(i));
    // Forgets the calls made while playing, so that the comparison below sees the close sequence
    // alone.
    s->calls.clear();
    queue.close();
    EXPECT_EQ(s->liveBlocks, 0);
    EXPECT_FALSE(s->blockFreedWhileClosed) << "a header must be unprepared while its output is open";
    EXPECT_EQ(s->calls, (std::vector<std::string>{"reset", "free", "free", "free", "close"}));
    EXPECT_FALSE(queue.is_open());

    // A closed queue opens again with the next chunk and applies the volume again.
    const std::size_t volumeCallsBefore = s->volumeCalls.size();
    queue.play(chunk_of(4));
    EXPECT_EQ(s->opens, 2);
    // The volume is still 30, so the extra call shows that closing also forgets the value last
    // applied.
    EXPECT_EQ(s->volumeCalls.size(), volumeCallsBefore + 1);
}

// A reset may return before the output has handed back every block (WinMM under Wine marks some
// done from its own thread a moment later): the queue frees none of them before it is done, on the
// reset of a stalled output and on close alike.
struct HeldAfterResetCase {
    const char* name;
    // How many blocks stay with the output after each reset.
    int holds;
    int polls;  // 0: never handed back
};

class AudioOutputQueueHeldAfterReset : public ::testing::TestWithParam<HeldAfterResetCase> {
protected:
    std::atomic<std::int32_t> volume{30};
    FakeWaveOut device;
    std::shared_ptr<FakeWaveOut::Shared> s = device.shared();
};

TEST_P(AudioOutputQueueHeldAfterReset, FreesABlockOnlyOnceTheOutputHasHandedItBack) {
    s->resetHolds = GetParam().holds;
    // A count far beyond what the test can reach stands for a block that is never handed back.
    s->heldPolls = GetParam().polls > 0 ? GetParam().polls : 1 << 30;
    {
        // The inner scope destroys the queue before the live blocks are counted, so the count
        // includes whatever its destructor frees.
        AudioOutputQueue queue(device, volume);
        for (std::uint8_t i = 1; i <= 6; ++i) queue.play(chunk_of(i));
        ASSERT_EQ(s->resets, 1);
        EXPECT_FALSE(s->blockFreedBeforeDone) << "a stalled output's reset freed a block it still held";
        // Blocks the output still holds do not count as pending, even when they are never handed
        // back.
        EXPECT_EQ(queue.pending_blocks(), 1u) << "playback restarts with the new chunk alone";

        // Three more chunks bring the pending count to four, below the limit, so the next reset is
        // the one made by close.
        for (std::uint8_t i = 7; i <= 9; ++i) queue.play(chunk_of(i));
        queue.close();
        EXPECT_FALSE(s->blockFreedBeforeDone) << "close freed a block the output still held";
        EXPECT_EQ(s->calls.back(), "close");
        EXPECT_FALSE(queue.is_open());
    }
    // Two resets take place, one for the stall and one in close, and each leaves its held blocks
    // behind. With one block held for good, two stay allocated: the queue gives them up instead of
    // freeing memory the output may still use.
    const int neverHandedBack = GetParam().polls > 0 ? 0 : 2 * GetParam().holds;
    EXPECT_EQ(s->liveBlocks, neverHandedBack) << "every block handed back is freed, and only those";
}

INSTANTIATE_TEST_SUITE_P(Table, AudioOutputQueueHeldAfterReset,
                         ::testing::Values(HeldAfterResetCase{"OneHeldForAMoment", 1, 3},
                                           HeldAfterResetCase{"ThreeHeldForAMoment", 3, 5},
                                           HeldAfterResetCase{"OneNeverHandedBack", 1, 0}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
