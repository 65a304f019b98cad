#include "mirror/audio_output_queue.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace {
// How long a reset's blocks may take to be handed back before they are let go unfreed.
constexpr std::chrono::milliseconds kResetHandBackLimit{1000};
constexpr std::chrono::milliseconds kResetHandBackPoll{1};
}  // namespace

int clamp_audio_volume(std::int32_t percent) { return static_cast<int>(std::clamp<std::int32_t>(percent, 0, 100)); }

std::uint32_t audio_volume_word(std::int32_t percent) {
    const std::uint32_t half = static_cast<std::uint32_t>(clamp_audio_volume(percent)) * 65535u / 100u;
    return half | (half << 16);
}

AudioOutputQueue::AudioOutputQueue(WaveOutDevice& device, const std::atomic<std::int32_t>& volume)
    : device_(device), volume_(volume) {}

AudioOutputQueue::~AudioOutputQueue() { close(); }

void AudioOutputQueue::apply_volume(int percent) {
    device_.set_volume(audio_volume_word(percent));
    appliedVolume_ = percent;
}

bool AudioOutputQueue::ensure_open() {
    if (open_) return true;
    if (!device_.open()) return false;
    open_ = true;
    apply_volume(clamp_audio_volume(volume_.load()));
    return true;
}

void AudioOutputQueue::reclaim_played() {
    // Only the front is looked at: blocks finish in the order written.
    while (!blocks_.empty() && blocks_.front()->done()) blocks_.pop_front();
}

void AudioOutputQueue::drop_all_pending() {
    device_.reset();
    // The reset may return while the output is still handing back a block it had taken (WinMM
    // under Wine marks those done from its own thread a moment later), and it writes to the block
    // until then: each is freed only once done, and one never handed back is let go unfreed.
    const auto allDone = [this] {
        return std::all_of(blocks_.begin(), blocks_.end(), [](const auto& block) { return block->done(); });
    };
    const auto deadline = std::chrono::steady_clock::now() + kResetHandBackLimit;
    while (!allDone() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(kResetHandBackPoll);
    for (auto& block : blocks_) {
        if (!block->done()) static_cast<void>(block.release());
    }
    blocks_.clear();
}

void AudioOutputQueue::play(std::span<const std::uint8_t> chunk) {
    if (!ensure_open()) {
        ++droppedChunks_;
        return;
    }
    const int volume = clamp_audio_volume(volume_.load());
    if (volume != appliedVolume_) apply_volume(volume);

    reclaim_played();
    if (blocks_.size() > kMaxPendingAudioBlocks) {
        drop_all_pending();
        ++resets_;
    }

    // The receive buffer is reused for the next chunk, so the block keeps a copy of its own.
    std::unique_ptr<WaveOutBlock> block = device_.write(std::vector<std::uint8_t>(chunk.begin(), chunk.end()));
    if (!block) {
        ++droppedChunks_;
        return;
    }
    blocks_.push_back(std::move(block));
}

void AudioOutputQueue::close() {
    if (!open_) return;
    drop_all_pending();
    device_.close();
    open_ = false;
}
