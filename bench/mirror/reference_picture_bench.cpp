// What a split frame's turn costs on the publish thread: its skip parts copied from the reference
// (a phone picture of 24 tiles, from none to all of them still), and a dropped frame's rectangles
// merged into a reference picture of its own (a whole copy first).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "mirror/reference_picture.h"

namespace {

constexpr int kWidth = 1080;
constexpr int kHeight = 2400;
constexpr int kColumns = 4;
constexpr int kRows = 6;  // 24 tiles of 270 x 400
constexpr std::uint64_t kConnection = 1;

std::shared_ptr<PixelBuffer> phone_picture(std::uint8_t value) {
    return std::make_shared<PixelBuffer>(static_cast<std::size_t>(kWidth) * kHeight * 4, value);
}

// A frame of 24 tiles whose first `still` tiles are skip parts and the rest decoded.
SplitFrameAtTurn tiles(int still, bool complete) {
    SplitFrameAtTurn f;
    f.pixels = phone_picture(7);
    f.width = kWidth;
    f.height = kHeight;
    f.complete = complete;
    for (int i = 0; i < kColumns * kRows; ++i) {
        const PictureRect r{(i % kColumns) * (kWidth / kColumns), (i / kColumns) * (kHeight / kRows), kWidth / kColumns,
                            kHeight / kRows};
        f.parts.push_back({r, i < still ? PartOutcome::Skip : PartOutcome::Decoded});
    }
    return f;
}

// A frame that shows: its still tiles copied from the picture shown before it.
void BM_SkipTilesAtTheirTurn_Phone(benchmark::State& state) {
    ReferencePicture reference{[](std::size_t n) { return std::make_shared<PixelBuffer>(n); }};
    reference.restart(kConnection);
    const SplitFrameAtTurn frame = tiles(static_cast<int>(state.range(0)), true);
    const std::shared_ptr<PixelBuffer> shown = phone_picture(5);
    for (auto _ : state) {
        reference.take_shown(kConnection, shown, kWidth, kHeight);
        benchmark::DoNotOptimize(reference.resolve_split(kConnection, frame));
    }
}
BENCHMARK(BM_SkipTilesAtTheirTurn_Phone)->Arg(0)->Arg(12)->Arg(24)->Unit(benchmark::kMillisecond);

// A frame cut short: the picture before, with its decoded tiles, becomes a reference of its own.
void BM_DroppedFrameLeavesItsTiles_Phone(benchmark::State& state) {
    std::shared_ptr<PixelBuffer> spare = phone_picture(0);  // as the ring hands one back
    ReferencePicture reference{[&spare](std::size_t) { return spare; }};
    reference.restart(kConnection);
    const SplitFrameAtTurn frame = tiles(12, false);
    const std::shared_ptr<PixelBuffer> shown = phone_picture(5);
    for (auto _ : state) {
        reference.take_shown(kConnection, shown, kWidth, kHeight);
        benchmark::DoNotOptimize(reference.resolve_split(kConnection, frame));
    }
}
BENCHMARK(BM_DroppedFrameLeavesItsTiles_Phone)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
