// How long the decoder whole frames and split parts go through takes over the costliest JPEGs a
// frame may carry: pictures a real encoder writes at the phone's size and at the frame size limit,
// and hand-made ones that stay within the decoder's scan limit but make each scan or each byte cost
// the most (idle scans, empty ones, arithmetic coding restarted on every block, restart markers
// that each set the decoder on a block of zeros), and ones of many tables or fill bytes. Each
// figure is one decode: the longest a frame can hold the decode thread or a pool worker (a stop
// ends it within a row of blocks). Those the library warns about are given up at the first warning; the restart markers
// of arithmetic DC scans draw none, the costliest JPEG that decodes. A split frame's tiles share one
// frame's budget: the last figures set a frame of 24 such tiles beside the same picture sent whole.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <cstdint>
#include <random>
#include <vector>

#include "mirror/jpeg_decoder.h"
#include "mirror/scan_budget.h"
#include "mirror/screen_stream.h"
#include "tests/tools/phonesim/hostile_jpegs.h"
#include "tests/tools/phonesim/idle_scans.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using phonesim::JpegCoding;

constexpr int kPhoneWidth = 1080;
constexpr int kPhoneHeight = 2400;
constexpr int kLargestWidth = 16384;  // 64 Mpixel: the frame size limit
constexpr int kLargestHeight = 4096;
constexpr std::size_t kPayloadLimit = kMaxScreenPayloadBytes;

// A picture a real encoder writes: gradients with noise of the given strength.
Bytes encoded(int width, int height, int quality, int noise, bool progressive) {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    std::mt19937 random(1);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                rgb[(static_cast<std::size_t>(y) * width + x) * 3 + c] =
                    static_cast<std::uint8_t>((x * (c + 1) + y) / 8 +
                                              (noise > 0 ? static_cast<int>(random() % static_cast<unsigned>(noise))
                                                         : 0));
    tjhandle compressor = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    tjCompress2(compressor, rgb.data(), width, width * 3, height, TJPF_RGB, &jpeg, &size, TJSAMP_420, quality,
                progressive ? TJFLAG_PROGRESSIVE : 0);
    Bytes out(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(compressor);
    return out;
}

// A real picture with its own tables redefined, or fill bytes put in, up to the payload limit.
Bytes padded(Bytes jpeg, bool tables) {
    Bytes padding;
    if (tables) {
        Bytes dqt = {0xFF, 0xDB, 0, 67, 0};  // a table of 1s, the same one again and again
        dqt.insert(dqt.end(), 64, 1);
        while (padding.size() + dqt.size() + jpeg.size() <= kPayloadLimit)
            padding.insert(padding.end(), dqt.begin(), dqt.end());
    } else {
        padding.assign(kPayloadLimit - jpeg.size(), 0xFF);
    }
    jpeg.insert(jpeg.begin() + 2, padding.begin(), padding.end());
    return jpeg;
}

void decode(benchmark::State& state, const Bytes& jpeg, int width, int height) {
    JpegDecoder decoder;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    bool ok = false;
    for (auto _ : state) ok = decoder.decode_bgrx(jpeg.data(), jpeg.size(), out.data(), width, width * 4, height);
    state.SetLabel(std::to_string(jpeg.size() / 1024) + " KiB, " + (ok ? "decoded" : "refused or failed"));
}

void BM_RealBaseline_Phone(benchmark::State& s) {
    static const Bytes j = encoded(kPhoneWidth, kPhoneHeight, 90, 16, false);
    decode(s, j, kPhoneWidth, kPhoneHeight);
}
void BM_RealProgressive_Phone(benchmark::State& s) {
    static const Bytes j = encoded(kPhoneWidth, kPhoneHeight, 95, 64, true);
    decode(s, j, kPhoneWidth, kPhoneHeight);
}
void BM_RealBaseline_Largest(benchmark::State& s) {
    static const Bytes j = encoded(kLargestWidth, kLargestHeight, 90, 16, false);
    decode(s, j, kLargestWidth, kLargestHeight);
}
void BM_RealProgressive_Largest(benchmark::State& s) {
    static const Bytes j = encoded(kLargestWidth, kLargestHeight, 75, 40, true);
    decode(s, j, kLargestWidth, kLargestHeight);
}
void BM_IdleScans500_Phone(benchmark::State& s) {
    static const Bytes j = [] {
        Bytes b = encoded(kPhoneWidth, kPhoneHeight, 90, 16, false);
        phonesim::add_idle_scans(b, 490);
        return b;
    }();
    decode(s, j, kPhoneWidth, kPhoneHeight);
}
void BM_IdleScansAtTheLimit_Largest(benchmark::State& s) {
    static const Bytes j = [] {
        Bytes b = encoded(kLargestWidth, kLargestHeight, 75, 40, false);
        phonesim::add_idle_scans(b, 9);  // with the transform's 10, the 19 the limit allows here
        return b;
    }();
    decode(s, j, kLargestWidth, kLargestHeight);
}
void BM_EmptyHuffmanScans500_Phone(benchmark::State& s) {
    static const Bytes j = phonesim::empty_scans_jpeg(JpegCoding::Huffman, kPhoneWidth, kPhoneHeight, 1, 500, 0);
    decode(s, j, kPhoneWidth, kPhoneHeight);
}
void BM_ArithmeticRestartEveryBlock500_Phone(benchmark::State& s) {
    static const Bytes j = phonesim::empty_scans_jpeg(JpegCoding::Arithmetic, kPhoneWidth, kPhoneHeight, 3, 500, 1);
    decode(s, j, kPhoneWidth, kPhoneHeight);
}
void BM_ArithmeticRestartEveryBlock19_Largest(benchmark::State& s) {
    static const Bytes j = phonesim::empty_scans_jpeg(JpegCoding::Arithmetic, kLargestWidth, kLargestHeight, 3, 19, 1);
    decode(s, j, kLargestWidth, kLargestHeight);
}
void BM_RestartMarkerPerBlock_PayloadLimit_Phone(benchmark::State& s) {
    static const Bytes j = phonesim::restart_marker_scans_jpeg(JpegCoding::Huffman, kPhoneWidth, kPhoneHeight, 1, true,
                                                               500, kPayloadLimit);
    decode(s, j, kPhoneWidth, kPhoneHeight);
}
void BM_ArithmeticDcRestartMarkers_PayloadLimit_Phone(benchmark::State& s) {
    static const Bytes j = phonesim::restart_marker_scans_jpeg(JpegCoding::Arithmetic, kPhoneWidth, kPhoneHeight, 3,
                                                               false, 500, kPayloadLimit);
    decode(s, j, kPhoneWidth, kPhoneHeight);
}
void BM_ArithmeticDcRestartMarkers_PayloadLimit_Largest(benchmark::State& s) {
    static const Bytes j = phonesim::restart_marker_scans_jpeg(JpegCoding::Arithmetic, kLargestWidth, kLargestHeight, 3,
                                                               false, 19, kPayloadLimit);
    decode(s, j, kLargestWidth, kLargestHeight);
}
void BM_ScansBehindRestartRecovery_Largest(benchmark::State& s) {
    static const Bytes j = phonesim::scans_behind_restart_recovery_jpeg(kLargestWidth, kLargestHeight, 499);
    decode(s, j, kLargestWidth, kLargestHeight);
}
void BM_TablesToPayloadLimit_Phone(benchmark::State& s) {
    static const Bytes j = padded(encoded(kPhoneWidth, kPhoneHeight, 90, 16, false), true);
    decode(s, j, kPhoneWidth, kPhoneHeight);
}
void BM_FillBytesToPayloadLimit_Phone(benchmark::State& s) {
    static const Bytes j = padded(encoded(kPhoneWidth, kPhoneHeight, 90, 16, false), false);
    decode(s, j, kPhoneWidth, kPhoneHeight);
}

// A split frame of 24 tiles of the largest frame, decoded one tile after the other on one decoder:
// what the frame costs the pool's workers together. Each tile takes as many DC scans of the costliest
// JPEG that decodes as fit the budget a tile had on its own (465 of its 4096 x 680 pixels) and its
// message's payload limit, or, for a frame whose parts carry together no more than one whole frame,
// that frame's share of the payload limit.
constexpr int kTileColumns = 4;
constexpr int kTileRows = 6;
constexpr int kTileWidth = kLargestWidth / kTileColumns;
constexpr int kTileHeight = 680;  // 6 rows of them: 4080 rows, within the frame size limit
constexpr int kTiles = kTileColumns * kTileRows;

void decode_tiles(benchmark::State& state, const Bytes& tile, bool sharedBudget) {
    JpegDecoder decoder;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(kTileWidth) * kTileHeight * 4);
    int decoded = 0;
    for (auto _ : state) {
        ScanBudget frame;
        decoded = 0;
        for (int i = 0; i < kTiles; ++i) {
            ScanBudget own;
            decoded += decoder.decode_bgrx(tile.data(), tile.size(), out.data(), kTileWidth, kTileWidth * 4,
                                           kTileHeight, sharedBudget ? &frame : &own);
        }
    }
    state.SetLabel(std::to_string(kTiles) + " x " + std::to_string(tile.size() / 1024) + " KiB, " +
                   std::to_string(decoded) + " decoded");
}

const Bytes& tile_at_its_own_limits() {
    static const Bytes j = phonesim::restart_marker_scans_jpeg(
        JpegCoding::Arithmetic, kTileWidth, kTileHeight, 3, false,
        static_cast<int>(kFrameScanPixels / (static_cast<std::uint64_t>(kTileWidth) * kTileHeight)), kPayloadLimit);
    return j;
}

// Each tile within the budget it had on its own: 24 frames' worth of scans for one frame.
void BM_SplitTilesEachAtItsOwnBudget_Largest(benchmark::State& s) { decode_tiles(s, tile_at_its_own_limits(), false); }
// The same tiles sharing one frame's budget: those beyond it are refused before they decode.
void BM_SplitTilesSharingTheFrameBudget_Largest(benchmark::State& s) {
    decode_tiles(s, tile_at_its_own_limits(), true);
}
// The costliest split frame the receiver takes whole: its parts within one frame's payload limit
// together, every tile decoding; beside BM_ArithmeticDcRestartMarkers_PayloadLimit_Largest, the
// same picture sent whole.
void BM_SplitTilesWithinTheFramePayload_Largest(benchmark::State& s) {
    static const Bytes j = phonesim::restart_marker_scans_jpeg(JpegCoding::Arithmetic, kTileWidth, kTileHeight, 3,
                                                               false, 500, kPayloadLimit / kTiles);
    decode_tiles(s, j, true);
}

}  // namespace

BENCHMARK(BM_RealBaseline_Phone)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RealProgressive_Phone)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RealBaseline_Largest)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RealProgressive_Largest)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_IdleScans500_Phone)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_IdleScansAtTheLimit_Largest)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_EmptyHuffmanScans500_Phone)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ArithmeticRestartEveryBlock500_Phone)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ArithmeticRestartEveryBlock19_Largest)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RestartMarkerPerBlock_PayloadLimit_Phone)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ArithmeticDcRestartMarkers_PayloadLimit_Phone)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ArithmeticDcRestartMarkers_PayloadLimit_Largest)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ScansBehindRestartRecovery_Largest)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TablesToPayloadLimit_Phone)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FillBytesToPayloadLimit_Phone)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SplitTilesEachAtItsOwnBudget_Largest)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SplitTilesSharingTheFrameBudget_Largest)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SplitTilesWithinTheFramePayload_Largest)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
