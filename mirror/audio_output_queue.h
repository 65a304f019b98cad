#pragma once
// The audio thread's playback state: the wave output (open only while connected), the blocks
// written to it in order, and the volume last applied. Keeps the queue short so the sound never
// lags far behind the picture: a backlog is thrown away rather than played late.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>

#include "mirror/wave_out.h"

// After reclaiming played blocks, at most this many may still be pending when a new one is added;
// more than this resets the output.
inline constexpr std::size_t kMaxPendingAudioBlocks = 4;

// The settings' percentage limited to 0..100.
int clamp_audio_volume(std::int32_t percent);
// The waveOut volume word for a percentage: v * 65535 / 100 in both 16-bit halves (v clamped).
std::uint32_t audio_volume_word(std::int32_t percent);

class AudioOutputQueue {
public:
    // volume is read (without a lock) before every chunk; the device is used by the caller's
    // thread only.
    AudioOutputQueue(WaveOutDevice& device, const std::atomic<std::int32_t>& volume);
    ~AudioOutputQueue();
    AudioOutputQueue(const AudioOutputQueue&) = delete;
    AudioOutputQueue& operator=(const AudioOutputQueue&) = delete;

    // True when the output is open, opening it when closed; a fresh open applies the current volume.
    bool ensure_open();

    // Plays one chunk: opens the output if needed (drops the chunk when it cannot), applies a changed
    // volume, reclaims played blocks from the front, resets when more than four are still pending,
    // then writes a private copy of the chunk.
    void play(std::span<const std::uint8_t> chunk);

    // Resets the output (handing back every pending block), frees every block once done and
    // closes it.
    void close();

    bool is_open() const { return open_; }
    std::size_t pending_blocks() const { return blocks_.size(); }
    // Totals since construction, for tests and the statistics of a run.
    std::uint64_t resets() const { return resets_; }
    std::uint64_t dropped_chunks() const { return droppedChunks_; }

private:
    void apply_volume(int percent);
    void reclaim_played();
    void drop_all_pending();

    WaveOutDevice& device_;
    const std::atomic<std::int32_t>& volume_;
    bool open_ = false;
    int appliedVolume_ = -1;
    std::deque<std::unique_ptr<WaveOutBlock>> blocks_;
    std::uint64_t resets_ = 0;
    std::uint64_t droppedChunks_ = 0;
};
