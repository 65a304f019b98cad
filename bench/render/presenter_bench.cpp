// Presenter figures on the host logic path: the upload of a phone-sized picture through a mapped
// texture, and how soon the run loop's intake sees a picture after a receiver publishes it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "app/shared/auto_reset_event.h"
#include "app/shared/monotonic_clock.h"
#include "render/frame_intake.h"
#include "tests/render/memory_texture_device.h"

namespace {

FrameRecord picture(std::uint64_t seq, const std::shared_ptr<PixelBuffer>& pixels, int w, int h) {
    FrameRecord r;
    r.sequence = seq;
    r.width = w;
    r.height = h;
    r.pixels = pixels;
    return r;
}

// Publish + intake of a 1080 x 2400 BGRX picture: take under the mutex, map, row copy, unmap.
// Arg: bytes of row padding in the mapped texture (0: one block copy; 256: row by row).
void BM_UploadPortrait1080x2400(benchmark::State& state) {
    constexpr int kW = 1080;
    constexpr int kH = 2400;
    MemoryTextureDevice device;
    device.pitchPadding = static_cast<std::uint32_t>(state.range(0));
    FrameIntake intake(device, [] { return monotonic_ns(); });
    SharedViewState shared;
    PresenterSettings settings;
    auto pixels = std::make_shared<PixelBuffer>(static_cast<std::size_t>(kW) * kH * 4, 0x5A);
    std::uint64_t seq = 0;
    shared.publish(FrameSlot::Main, picture(++seq, pixels, kW, kH));
    intake.intake(shared, settings);  // first pass creates the texture
    double uploadMsSum = 0;
    for (auto _ : state) {
        shared.publish(FrameSlot::Main, picture(++seq, pixels, kW, kH));
        const IntakeResult r = intake.intake(shared, settings);
        benchmark::DoNotOptimize(r);
        uploadMsSum += intake.upload_ms();
    }
    state.counters["upload_ms"] = uploadMsSum / static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kW * kH * 4);
}
BENCHMARK(BM_UploadPortrait1080x2400)->Arg(0)->Arg(256)->Unit(benchmark::kMillisecond);

// A receiver thread publishes a picture about every 2 ms and signals the frame-ready event; the
// main thread runs the run loop's idle pattern (two yields, then a wait of at most 1 ms on the
// event) and intake. One iteration is one picture; the counters are publish-to-intake latencies.
void BM_WakeAfterPublishToIntake(benchmark::State& state) {
    MemoryTextureDevice device;
    FrameIntake intake(device, [] { return monotonic_ns(); });
    SharedViewState shared;
    AutoResetEvent frameReady;
    shared.frameReady = &frameReady;
    PresenterSettings settings;
    auto pixels = std::make_shared<PixelBuffer>(64 * 64 * 4, 0x11);
    std::atomic<bool> stop{false};
    std::thread producer([&] {
        std::uint64_t seq = 0;
        while (!stop.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            FrameRecord r = picture(++seq, pixels, 64, 64);
            r.captureTimeNs = monotonic_ns();  // the publish moment rides along
            shared.publish(FrameSlot::Main, std::move(r));
        }
    });
    std::vector<double> latenciesUs;
    latenciesUs.reserve(static_cast<std::size_t>(state.max_iterations));
    for (auto _ : state) {
        int idle = 0;
        for (;;) {
            if (intake.intake(shared, settings).newPicture) {
                latenciesUs.push_back(static_cast<double>(monotonic_ns() - intake.main_record().captureTimeNs) / 1e3);
                break;
            }
            if (idle < 2) {
                ++idle;
                std::this_thread::yield();
            } else {
                idle = 0;
                frameReady.wait_for(std::chrono::milliseconds(1));
            }
        }
    }
    stop.store(true);
    producer.join();
    std::sort(latenciesUs.begin(), latenciesUs.end());
    auto at = [&](double p) {
        return latenciesUs.empty()
                   ? 0.0
                   : latenciesUs[static_cast<std::size_t>(p * static_cast<double>(latenciesUs.size() - 1))];
    };
    state.counters["p50_us"] = at(0.50);
    state.counters["p99_us"] = at(0.99);
    state.counters["max_us"] = at(1.0);
}
BENCHMARK(BM_WakeAfterPublishToIntake)->Iterations(2000)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
