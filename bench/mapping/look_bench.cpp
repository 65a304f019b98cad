// The two input paths of mouse-look and the joystick, on the host logic path:
//  - a raw mouse message to the view lock's touch-move callback (locked, forced flush);
//  - a key-down to the compass's first move (touch down on the first tick, move on the next).
// Both report allocations per event, which should stay at zero.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "app/shared/win_messages.h"
#include "mapping/look/compass_controller.h"
#include "mapping/look/raw_input_stats.h"
#include "mapping/look/view_lock_controller.h"

namespace {
// Process-wide count that only goes up. Each benchmark reads it just before its loop and subtracts
// that reading afterwards, so allocations made while setting up are left out of the per-event
// figure.
std::atomic<std::uint64_t> g_allocations{0};
}  // namespace

// Counting replacements of the global allocation functions (malloc and free pair up here).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    // Relaxed order is enough: only the total matters, and no other data is published through this
    // counter.
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would be mistaken for running out of memory, so an empty
    // request asks for one byte.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

struct BenchWindow final : PcLookWindowServices {
    // The loop writes this before each message, and read_raw_mouse hands it out as the movement,
    // so the benchmark steers the mouse without real input.
    int dx = 1;
    bool window_exists(PcWindowHandle) override { return true; }
    bool client_size(PcWindowHandle, int& w, int& h) override {
        w = 1920;
        h = 1080;
        return true;
    }
    bool client_to_screen(PcWindowHandle, int&, int&) override { return true; }
    void start_timer(PcWindowHandle, std::uintptr_t, std::uint32_t) override {}
    void stop_timer(PcWindowHandle, std::uintptr_t) override {}
    bool register_raw_mouse(PcWindowHandle) override { return true; }
    bool unregister_raw_mouse() override { return true; }
    PcRawMouseEvent read_raw_mouse(std::intptr_t) override { return {PcRawMouseEvent::Status::Mouse, dx, 0, 0}; }
};

struct BenchCursor final : PcCursorControl {
    int count = 0;
    void set_cursor_pos(int, int) override {}
    void clip_cursor_to_point(int, int) override {}
    void release_cursor_clip() override {}
    // Returns the count after the change, as the Win32 ShowCursor does: from 0, showing gives 1
    // and hiding gives -1.
    int show_cursor(bool show) override { return show ? ++count : --count; }
};

struct BenchKeys final : PcKeyStateSource {
    bool w = false;
    // Only 0x57 can read as down; the other direction keys and the modifier always read as up.
    bool key_down(int vk) override { return w && vk == 0x57; }
};

void BM_RawMouseToViewLockMove(benchmark::State& state) {
    // A hand-driven clock in nanoseconds, starting at one second. The lambdas capture it by
    // reference, so adding to it moves time on for the controller and the stats alike.
    std::int64_t now = 1'000'000'000;
    BenchWindow window;
    BenchCursor cursor;
    PcMappingProfile profile;
    PcViewLock lock;
    lock.keys = {0x46};
    lock.left = 0;
    lock.right = 1000000;
    lock.slotMode = static_cast<PcLockSlotMode>(state.range(0));
    profile.locks.push_back(lock);
    PcLookServices s;
    s.nowNs = [&now] { return now; };
    s.window = &window;
    s.cursor = &cursor;
    PcViewLockController vl(s);
    std::uint64_t moves = 0;
    vl.set_callbacks({[](int, int, int) { return true; },
                      [&moves](int, int, int) {
                          ++moves;
                          return true;
                      },
                      [](int) { return true; },
                      {}});
    // The explicit reference return type matters: without it the lambda would return a copy of the
    // profile, and copying its vectors would add allocations.
    vl.set_profile_source([&profile]() -> const PcMappingProfile& { return profile; });
    PcWindowHandle handle = reinterpret_cast<PcWindowHandle>(0x10);
    vl.attach_window(handle);
    // The last callback holds a reference to vl, so vl must be declared before stats and outlive
    // it.
    PcRawInputStats stats({[&now] { return now; }, {}, {}, [&vl] { vl.flush_mouse_delta(true); }});
    vl.lock();
    now += 10'000'000;  // past the second finger's delay
    // Steps 0 to 199 move by +1 and steps 200 to 399 by -1, so the sum is back at 0 after every
    // 400 events.
    int step = 0;
    const std::uint64_t allocBefore = g_allocations.load();
    for (auto _ : state) {
        // Back and forth across the centre, so the finger never reaches the border.
        window.dx = (step++ / 200) % 2 == 0 ? 1 : -1;
        now += 125'000;  // an 8 kHz mouse
        stats.note_raw_input();
        vl.on_window_message(handle, winmsg::kInput, 0, 1);
        stats.flush_raw_input();
    }
    // 1.0 means one move callback per mouse message; a lower value means some messages led to
    // none.
    state.counters["moves_per_event"] =
        benchmark::Counter(static_cast<double>(moves) / static_cast<double>(state.iterations()));
    state.counters["allocs_per_event"] = benchmark::Counter(static_cast<double>(g_allocations.load() - allocBefore) /
                                                            static_cast<double>(state.iterations()));
}
BENCHMARK(BM_RawMouseToViewLockMove)->Arg(1)->Arg(2)->Arg(3);

void BM_KeyDownToCompassFirstMove(benchmark::State& state) {
    std::int64_t now = 1'000'000'000;
    BenchWindow window;
    BenchKeys keys;
    PcMappingProfile profile;
    PcCompass c;
    c.mode = static_cast<int>(state.range(0));
    c.groups[PcCompass::Up].keys = {0x57};
    c.groups[PcCompass::Left].keys = {0x41};
    c.groups[PcCompass::Down].keys = {0x53};
    c.groups[PcCompass::Right].keys = {0x44};
    c.groups[PcCompass::Modifier].keys = {0x10};
    profile.compasses.push_back(c);
    // Must not be zero: the xorshift below would then return zero for ever. The fixed start
    // repeats the same sequence in every run.
    std::uint64_t seed = 88172645463325252ull;
    PcLookServices s;
    s.nowNs = [&now] { return now; };
    s.random01 = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        // Keeps the top 53 bits, as many as a double holds exactly, and scales them by 2^-53. The
        // largest result is 1 - 2^-53, so 1.0 is never returned.
        return static_cast<double>(seed >> 11) * 0x1p-53;
    };
    s.window = &window;
    s.keyState = &keys;
    PcCompassController compass(s);
    bool moved = false;
    compass.set_callbacks({[](int, int, int) { return true; },
                           [&moved](int, int, int) {
                               moved = true;
                               return true;
                           },
                           [](int) { return true; }});
    compass.set_profile_source([&profile]() -> const PcMappingProfile& { return profile; });
    compass.set_screen_size(1920, 1080);
    PcWindowHandle handle = reinterpret_cast<PcWindowHandle>(0x10);
    const std::uint64_t allocBefore = g_allocations.load();
    for (auto _ : state) {
        // Set before the message so that the polled key state and the key-down agree whenever the
        // controller looks.
        keys.w = true;
        compass.on_window_message(handle, winmsg::kKeyDown, 0x57, 0);
        // Cleared before the first tick, so the loop below ends only on a move that belongs to
        // this press.
        moved = false;
        compass.tick();  // touch down
        while (!moved) {
            now += 1'000'000;
            compass.tick();  // the first move (shake mode waits out its 5 ms)
        }
        // Timed too (pausing the timer costs more than this): release and start over.
        keys.w = false;
        compass.on_window_message(handle, winmsg::kKeyUp, 0x57, 0);
        compass.reset();
        now += 100'000'000;
    }
    // The difference spans the whole loop, so allocations in the release and the reset count
    // towards the event too.
    state.counters["allocs_per_event"] = benchmark::Counter(static_cast<double>(g_allocations.load() - allocBefore) /
                                                            static_cast<double>(state.iterations()));
}
BENCHMARK(BM_KeyDownToCompassFirstMove)->Arg(1)->Arg(2);

}  // namespace

BENCHMARK_MAIN();
