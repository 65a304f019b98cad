// How far behind the phone the audio queue lets playback fall, and what a chunk costs.
//
// BM_AudioQueueDelay runs a minute of 10 ms chunks through AudioOutputQueue against a wave output
// that plays in (virtual) real time. The sender's chunks arrive with random lateness (jitter) and
// the output can stall for a while every second; the counters give, for each chunk as it is
// written, the sound still queued ahead of it (its wait before it starts playing): the maximum,
// the mean, and the resets that kept it there.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <random>
#include <vector>

#include "mirror/audio_output_queue.h"

namespace {

constexpr double kChunkMs = 10.0;
constexpr std::size_t kChunkBytes = 1920;  // 10 ms at 48 kHz stereo 16-bit

// Plays the blocks written to it one after another at their real duration, on a clock the
// benchmark moves; a stall stops playback for its span.
class VirtualWaveOut : public WaveOutDevice {
public:
    struct Block : WaveOutBlock {
        double remainingMs;
        bool finished = false;
        explicit Block(double ms) : remainingMs(ms) {}
        bool done() const override { return finished; }
    };

    bool open() override { return true; }
    void set_volume(std::uint32_t) override {}
    std::unique_ptr<WaveOutBlock> write(std::vector<std::uint8_t> pcm) override {
        auto block = std::make_unique<Block>(static_cast<double>(pcm.size()) / kAudioBytesPerSecond * 1000.0);
        playing_.push_back(block.get());
        return block;
    }
    void reset() override {
        for (Block* b : playing_) b->finished = true;
        playing_.clear();
    }
    void close() override { reset(); }

    // Plays from the current time up to nowMs, except inside [stallFrom, stallTo).
    void advance(double nowMs, double stallFrom, double stallTo) {
        while (now_ < nowMs) {
            double until = nowMs;
            if (now_ < stallFrom && stallFrom < until) until = stallFrom;
            if (now_ >= stallFrom && now_ < stallTo) {
                now_ = std::min(stallTo, nowMs);
                continue;
            }
            double span = until - now_;
            while (span > 0 && !playing_.empty()) {
                Block* front = playing_.front();
                const double used = std::min(span, front->remainingMs);
                front->remainingMs -= used;
                span -= used;
                if (front->remainingMs <= 0) {
                    front->finished = true;
                    playing_.pop_front();
                }
            }
            now_ = until;
        }
    }
    // Sound still to play ahead of a block written now.
    double queued_ms() const {
        double total = 0;
        for (const Block* b : playing_) total += b->remainingMs;
        return total;
    }

private:
    double now_ = 0;
    std::deque<Block*> playing_;
};

void BM_AudioQueueDelay(benchmark::State& state) {
    const double jitterMs = static_cast<double>(state.range(0));
    const double stallMs = static_cast<double>(state.range(1));
    const std::atomic<std::int32_t> volume{100};
    const std::vector<std::uint8_t> chunk(kChunkBytes, 0);
    double maxAhead = 0, sumAhead = 0;
    std::uint64_t chunks = 0, resets = 0;
    for (auto _ : state) {
        VirtualWaveOut device;
        AudioOutputQueue queue(device, volume);
        std::mt19937 random(7);
        std::uniform_real_distribution<double> lateness(0.0, jitterMs);
        double lastArrival = 0;
        for (int i = 0; i < 6000; ++i) {  // one minute
            // Chunks leave the phone every 10 ms and arrive late by up to the jitter, in order.
            const double arrival = std::max(lastArrival, i * kChunkMs + lateness(random));
            lastArrival = arrival;
            const double second = static_cast<double>(static_cast<int>(arrival / 1000.0)) * 1000.0;
            device.advance(arrival, second + 500.0, second + 500.0 + stallMs);
            queue.play(chunk);
            const double ahead = device.queued_ms() - kChunkMs;  // what plays before this chunk
            maxAhead = std::max(maxAhead, ahead);
            sumAhead += ahead;
            ++chunks;
        }
        resets += queue.resets();
    }
    state.counters["max_wait_ms"] = maxAhead;
    state.counters["mean_wait_ms"] = sumAhead / static_cast<double>(chunks);
    state.counters["resets_per_min"] = static_cast<double>(resets) / static_cast<double>(state.iterations());
}
// {jitter ms, stall ms per second}
BENCHMARK(BM_AudioQueueDelay)
    ->Args({0, 0})
    ->Args({5, 0})
    ->Args({30, 0})
    ->Args({0, 200})
    ->Args({30, 200})
    ->Unit(benchmark::kMillisecond);

// The work per 10 ms chunk: reclaim, private copy, write.
void BM_AudioQueuePlayChunk(benchmark::State& state) {
    VirtualWaveOut device;
    const std::atomic<std::int32_t> volume{100};
    AudioOutputQueue queue(device, volume);
    const std::vector<std::uint8_t> chunk(kChunkBytes, 0);
    double now = 0;
    for (auto _ : state) {
        now += kChunkMs;
        device.advance(now, -1, -1);
        queue.play(chunk);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kChunkBytes));
}
BENCHMARK(BM_AudioQueuePlayChunk);

}  // namespace

BENCHMARK_MAIN();
