// Screen-stream figures: split decode on the pool against one whole-picture decode, the time from
// the last received byte to publish through the receiver over loopback, and how late a good frame
// shows behind split frames that decode cleanly but slowly.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/shared/auto_reset_event.h"
#include "app/shared/monotonic_clock.h"
#include "app/shared/tcp_socket.h"
#include "mirror/frame_buffer_ring.h"
#include "mirror/screen_receiver.h"
#include "mirror/split_decode_pool.h"
#include "mirror/screen_stream.h"
#include "tests/tools/phonesim/frame_source.h"
#include "tests/tools/phonesim/hostile_jpegs.h"
#include "tests/tools/phonesim/screen_server.h"
#include "tests/tools/phonesim/zdm2_writer.h"

namespace {

constexpr int kWidth = 1080;
constexpr int kHeight = 2400;
constexpr int kQuality = 90;
constexpr int kWarmUpFrames = 16;

// A phone-like picture with texture: gradients, text-like noise blocks and a photo-like area.
const phonesim::Picture& busy_picture() {
    static const phonesim::Picture picture = [] {
        phonesim::Picture p = phonesim::test_pattern(kWidth, kHeight, 1234);
        std::mt19937 random(5);
        std::uniform_int_distribution<int> noise(-40, 40);
        for (int y = 200; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                std::uint8_t* px = &p.pixels[(static_cast<std::size_t>(y) * kWidth + x) * 4];
                if ((y / 600) % 2 == 0 || (x / 64 + y / 32) % 3 == 0)
                    for (int c = 0; c < 3; ++c)
                        px[c] = static_cast<std::uint8_t>(std::clamp(px[c] + noise(random), 0, 255));
            }
        return p;
    }();
    return picture;
}

struct SplitFixture {
    std::vector<phonesim::EncodedPart> parts;
    std::vector<std::uint8_t> whole;
};

const SplitFixture& fixture(int partCount) {
    static std::vector<std::pair<int, SplitFixture>> cache;
    for (auto& entry : cache)
        if (entry.first == partCount) return entry.second;
    SplitFixture f;
    const phonesim::Picture& p = busy_picture();
    phonesim::encode_jpeg(p.pixels.data(), kWidth, kWidth * 4, kHeight, kQuality, f.whole);
    for (const auto& r : phonesim::split_rectangles(
             kWidth, kHeight, partCount == 7 ? phonesim::SplitMode::Bands : phonesim::SplitMode::Tiles, partCount)) {
        phonesim::EncodedPart part;
        part.part = r;
        part.encodedWidth = r.width;
        part.encodedHeight = r.height;
        phonesim::encode_jpeg(&p.pixels[(static_cast<std::size_t>(r.y) * kWidth + r.x) * 4], r.width, kWidth * 4,
                              r.height, kQuality, part.jpeg);
        f.parts.push_back(std::move(part));
    }
    cache.emplace_back(partCount, std::move(f));
    return cache.back().second;
}

void BM_WholePictureSingleThread(benchmark::State& state) {
    const SplitFixture& f = fixture(7);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(kWidth) * kHeight * 4);
    tjhandle tj = tjInitDecompress();
    for (auto _ : state) {
        tjDecompress2(tj, f.whole.data(), f.whole.size(), out.data(), kWidth, kWidth * 4, kHeight, TJPF_BGRX,
                      TJFLAG_FASTDCT | TJFLAG_FASTUPSAMPLE);
        benchmark::ClobberMemory();
    }
    tjDestroy(tj);
    state.counters["jpeg_kb"] = static_cast<double>(f.whole.size()) / 1024.0;
}
BENCHMARK(BM_WholePictureSingleThread)->Unit(benchmark::kMillisecond)->UseRealTime();

// All parts handed to the pool at once (as when they arrive in one burst) until the last is done.
void BM_SplitDecodeOnPool(benchmark::State& state) {
    const int partCount = static_cast<int>(state.range(0));
    const SplitFixture& f = fixture(partCount);
    static SplitDecodePool pool;
    FrameBufferRing ring;
    for (auto _ : state) {
        state.PauseTiming();
        auto st = std::make_shared<StreamingSplitDecodeState>();
        st->frameWidth = kWidth;
        st->frameHeight = kHeight;
        st->stride = kWidth * 4;
        st->prepare(partCount);
        st->record.pixels = ring.acquire(static_cast<std::size_t>(kWidth) * kHeight * 4);
        st->buffer = st->record.pixels;
        for (int i = 0; i < partCount; ++i) {
            SplitPart& part = st->parts[static_cast<std::size_t>(i)];
            const auto& src = f.parts[static_cast<std::size_t>(i)];
            part.header.encodedWidth = src.encodedWidth;
            part.header.encodedHeight = src.encodedHeight;
            part.sub.partX = src.part.x;
            part.sub.partY = src.part.y;
            part.sub.partWidth = src.part.width;
            part.sub.partHeight = src.part.height;
            part.payload = src.jpeg;
        }
        state.ResumeTiming();
        for (int i = 0; i < partCount; ++i) pool.submit_part(st, i);
        std::atomic<bool> never{false};
        st->wait_complete(never);
    }
    state.counters["ring_allocations"] = static_cast<double>(ring.allocations());
}
BENCHMARK(BM_SplitDecodeOnPool)->Arg(7)->Arg(12)->Arg(24)->Unit(benchmark::kMillisecond)->UseRealTime();

// The machine's own ceiling for the same work: the parts of one frame decoded by plain threads,
// one thread per part started together, with no queue or hand-over. The pool's figure above can
// come no closer to the whole-picture time than this.
void BM_SplitDecodeBareThreads(benchmark::State& state) {
    const int partCount = static_cast<int>(state.range(0));
    const SplitFixture& f = fixture(partCount);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(kWidth) * kHeight * 4);
    std::vector<tjhandle> handles;
    for (int i = 0; i < partCount; ++i) handles.push_back(tjInitDecompress());
    for (auto _ : state) {
        std::vector<std::thread> threads;
        threads.reserve(static_cast<std::size_t>(partCount));
        for (int i = 0; i < partCount; ++i)
            threads.emplace_back([&, i] {
                const auto& part = f.parts[static_cast<std::size_t>(i)];
                std::uint8_t* destination =
                    out.data() +
                    (static_cast<std::size_t>(part.part.y) * kWidth + static_cast<std::size_t>(part.part.x)) * 4;
                tjDecompress2(handles[static_cast<std::size_t>(i)], part.jpeg.data(), part.jpeg.size(), destination,
                              part.part.width, kWidth * 4, part.part.height, TJPF_BGRX,
                              TJFLAG_FASTDCT | TJFLAG_FASTUPSAMPLE);
            });
        for (std::thread& t : threads) t.join();
        benchmark::ClobberMemory();
    }
    for (tjhandle h : handles) tjDestroy(h);
}
BENCHMARK(BM_SplitDecodeBareThreads)->Arg(7)->Arg(12)->Arg(24)->Unit(benchmark::kMillisecond)->UseRealTime();

// Through the whole receiver over loopback: time from the last byte written to the picture's
// publish, minus the decode stage the record reports (whole frames: the decode; split frames: the
// slowest part).
void receiver_round_trip(benchmark::State& state, phonesim::SplitMode mode, int parts) {
    phonesim::EncodeOptions o;
    o.width = kWidth;
    o.height = kHeight;
    o.quality = kQuality;
    o.mode = mode;
    o.parts = parts;
    o.partType = 7;
    phonesim::FrameEncoder encoder(o);
    std::uint16_t port = 0;
    const SocketHandle listener = tcp_listen_loopback(port);
    SharedViewState shared;
    AutoResetEvent ready;
    shared.frameReady = &ready;
    Receiver receiver(shared, "127.0.0.1", port, nullptr);
    receiver.start();
    const SocketHandle peer = tcp_accept(listener);
    std::vector<double> overheadMs;
    std::vector<double> beyondSpanMs;
    std::uint64_t last = 0;
    std::uint64_t n = 0;
    // One frame: encode untimed, send, wait for its publish. Returns the time beyond the decode
    // stage, and the time beyond the whole decode span (first part's start to last part's end:
    // what is left is the receive of the last bytes and the hand-over to publish).
    auto round_trip = [&](bool timed) {
        if (timed) state.PauseTiming();
        phonesim::EncodedFrame frame;
        encoder.encode(n, static_cast<std::int64_t>(n + 1) * 1000, frame);
        ++n;
        std::vector<std::uint8_t> wire;
        for (const auto& m : frame.messages) wire.insert(wire.end(), m.begin(), m.end());
        while (ready.wait_for(std::chrono::milliseconds(0))) {
        }
        if (timed) state.ResumeTiming();
        tcp_send_all(peer, wire.data(), wire.size());
        const std::int64_t sentNs = monotonic_ns();
        FrameRecord record;
        while (!shared.take(FrameSlot::Main, last, record)) ready.wait_for(std::chrono::milliseconds(50));
        const std::int64_t publishedNs = monotonic_ns();
        const double decodeMs = parts > 1 ? record.stageMs[6] : record.stageMs[4];
        const double total = elapsed_ms(publishedNs, sentNs);
        return std::pair<double, double>(total - decodeMs, total - record.stageMs[4]);
    };
    // The first frames of a connection fault in the ring's fresh buffers and the decoders' tables;
    // the figure is about the steady state, so they run before timing starts.
    for (int i = 0; i < kWarmUpFrames; ++i) round_trip(false);
    for (auto _ : state) {
        const auto [overhead, beyondSpan] = round_trip(true);
        overheadMs.push_back(overhead);
        beyondSpanMs.push_back(beyondSpan);
    }
    receiver.stop();
    tcp_close(peer);
    tcp_close(listener);
    std::sort(overheadMs.begin(), overheadMs.end());
    std::sort(beyondSpanMs.begin(), beyondSpanMs.end());
    if (!overheadMs.empty()) {
        state.counters["beyond_span_p50_ms"] = beyondSpanMs[beyondSpanMs.size() / 2];
        state.counters["beyond_span_p99_ms"] =
            beyondSpanMs[std::min(beyondSpanMs.size() - 1, beyondSpanMs.size() * 99 / 100)];
        state.counters["overhead_p50_ms"] = overheadMs[overheadMs.size() / 2];
        state.counters["overhead_p99_ms"] = overheadMs[std::min(overheadMs.size() - 1, overheadMs.size() * 99 / 100)];
    }
}

void BM_ReceiverWholeFrameToPublish(benchmark::State& state) {
    receiver_round_trip(state, phonesim::SplitMode::Whole, 1);
}
void BM_ReceiverSplitFrameToPublish(benchmark::State& state) {
    receiver_round_trip(state, phonesim::SplitMode::Tiles, static_cast<int>(state.range(0)));
}
BENCHMARK(BM_ReceiverWholeFrameToPublish)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1000);
BENCHMARK(BM_ReceiverSplitFrameToPublish)
    ->Arg(12)
    ->Arg(24)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1000);

// Split frames of two bands, a phone screen's JPEG that decodes cleanly but slowly (arithmetic
// coding, 500 DC scans restarting after every block: a whole frame's budget) and one row, sent
// whole or left unfinished for the next frame (the band alone); then a small good frame. The time
// from its send to its picture: behind frames left unfinished it does not wait (their decodes end
// as the next frame comes), behind complete ones it waits for them to be decoded and shown (four
// decode at once).
std::vector<std::uint8_t> band_message(std::int64_t frameId, int index, int height,
                                       const std::vector<std::uint8_t>& jpeg) {
    phonesim::WireHeader h;
    h.type = 7;
    h.encodedWidth = kWidth;
    h.encodedHeight = index == 0 ? kHeight : 1;
    h.payloadLength = static_cast<std::uint32_t>(jpeg.size());
    h.frameId = frameId;
    phonesim::WirePart p;
    p.index = index;
    p.count = 2;
    p.frameWidth = kWidth;
    p.frameHeight = kHeight + 1;
    p.y = index == 0 ? 0 : kHeight;
    p.width = kWidth;
    p.height = height;
    return phonesim::build_message(h, &p, jpeg);
}

void good_frame_behind_slow_frames(benchmark::State& state, bool complete) {
    static const std::vector<std::uint8_t> slow = phonesim::restart_marker_scans_jpeg(phonesim::JpegCoding::Arithmetic,
                                                                                      kWidth, kHeight, 3, false, 500,
                                                                                      kMaxScreenPayloadBytes - 4096);
    static const std::vector<std::uint8_t> row = [] {
        const phonesim::Picture p = phonesim::test_pattern(kWidth, 1, 1);
        std::vector<std::uint8_t> jpeg;
        phonesim::encode_jpeg(p.pixels.data(), kWidth, kWidth * 4, 1, kQuality, jpeg);
        return jpeg;
    }();
    // Split as well: a whole frame would be decoded beside the split frames and shown before them.
    static const std::vector<std::uint8_t> good = [] {
        std::vector<std::uint8_t> wire;
        for (int index = 0; index < 2; ++index) {
            const phonesim::Picture p = phonesim::test_pattern(64, 16, 2 + index);
            std::vector<std::uint8_t> jpeg;
            phonesim::encode_jpeg(p.pixels.data(), 64, 64 * 4, 16, kQuality, jpeg);
            phonesim::WireHeader h;
            h.type = 7;
            h.encodedWidth = 64;
            h.encodedHeight = 16;
            h.payloadLength = static_cast<std::uint32_t>(jpeg.size());
            h.frameId = 1000;
            phonesim::WirePart part;
            part.index = index;
            part.count = 2;
            part.frameWidth = 64;
            part.frameHeight = 32;
            part.y = 16 * index;
            part.width = 64;
            part.height = 16;
            const std::vector<std::uint8_t> m = phonesim::build_message(h, &part, jpeg);
            wire.insert(wire.end(), m.begin(), m.end());
        }
        return wire;
    }();
    const int frames = static_cast<int>(state.range(0));
    for (auto _ : state) {
        std::uint16_t port = 0;
        const SocketHandle listener = tcp_listen_loopback(port);
        SharedViewState shared;
        Receiver receiver(shared, "127.0.0.1", port, nullptr);
        receiver.start();
        const SocketHandle peer = tcp_accept(listener);
        for (int f = 1; f <= frames; ++f) {
            const std::vector<std::uint8_t> band = band_message(f, 0, kHeight, slow);
            tcp_send_all(peer, band.data(), band.size());
            if (!complete) continue;
            const std::vector<std::uint8_t> last = band_message(f, 1, 1, row);
            tcp_send_all(peer, last.data(), last.size());
        }
        const auto start = std::chrono::steady_clock::now();
        tcp_send_all(peer, good.data(), good.size());
        std::uint64_t taken = 0;
        FrameRecord record;
        while (!(shared.take(FrameSlot::Main, taken, record) && record.captureTimeNs == 1000) &&
               std::chrono::steady_clock::now() - start < std::chrono::seconds(60))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        receiver.stop();
        tcp_close(peer);
        tcp_close(listener);
    }
}

void BM_GoodFrameBehindSlowFramesLeftUnfinished(benchmark::State& state) {
    good_frame_behind_slow_frames(state, false);
}
void BM_GoodFrameBehindSlowCompleteFrames(benchmark::State& state) { good_frame_behind_slow_frames(state, true); }
BENCHMARK(BM_GoodFrameBehindSlowFramesLeftUnfinished)
    ->Arg(1)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK(BM_GoodFrameBehindSlowCompleteFrames)
    ->Arg(1)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

long resident_kb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return resident * 4;
}

// A 60 fps split stream with skip parts at phone size for ZANDREL_SOAK_SECONDS (default 20):
// resident memory after the first 5 s against the end shows whether the steady state allocates.
void BM_SteadyStateResidentMemory(benchmark::State& state) {
    int seconds = 20;
    if (const char* text = std::getenv("ZANDREL_SOAK_SECONDS")) seconds = std::clamp(std::atoi(text), 6, 3600);
    for (auto _ : state) {
        phonesim::ServerOptions options;
        options.encode.width = kWidth;
        options.encode.height = kHeight;
        options.encode.quality = kQuality;
        options.encode.mode = phonesim::SplitMode::Tiles;
        options.encode.parts = 12;
        options.encode.partType = 9;
        options.encode.skipUnchanged = true;
        options.fps = 60;
        phonesim::ScreenServer server(options);
        server.listen("127.0.0.1", 0);
        std::atomic<bool> stop{false};
        std::thread serving([&] { server.run(stop); });
        SharedViewState shared;
        Receiver receiver(shared, "127.0.0.1", server.port(), nullptr);
        receiver.start();
        std::uint64_t last = 0;
        long warm = 0;
        int shown = 0;
        const auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < std::chrono::seconds(seconds)) {
            FrameRecord record;
            if (shared.take(FrameSlot::Main, last, record)) ++shown;
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
            if (warm == 0 && std::chrono::steady_clock::now() - start > std::chrono::seconds(5)) warm = resident_kb();
        }
        const long end = resident_kb();
        receiver.stop();
        stop = true;
        serving.join();
        state.counters["rss_after_5s_kb"] = static_cast<double>(warm);
        state.counters["rss_end_kb"] = static_cast<double>(end);
        state.counters["pictures"] = shown;
        state.counters["frames_sent"] = server.framesSent.load();
    }
}
BENCHMARK(BM_SteadyStateResidentMemory)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
