#pragma once
// What the mapping controllers are handed instead of reading the platform themselves: clocks,
// random sources and the few window services (client size, window timers, raw-input reads).
#include <cstdint>
#include <functional>

#include "mapping/controllers/key_codes.h"

using PcNowNs = std::function<std::int64_t()>;    // monotonic nanoseconds
using PcTickMs = std::function<std::uint64_t()>;  // millisecond tick count
using PcUniform01 = std::function<double()>;      // uniform reals in [0, 1)
using PcRand15 = std::function<int()>;            // integers 0..32767

// A 32-bit Mersenne Twister with the given seed, drawn as uniform reals in [0, 1) (53 bits).
PcUniform01 make_mt19937_uniform(std::uint32_t seed);
// The process-wide C generator limited to 0..32767 on every build (its range differs between C
// libraries); whoever calls srand seeds it.
int pc_process_rand15();

struct PcWindowServices {
    // Client size of the window; false when it cannot be read.
    std::function<bool(PcWindowHandle, int& width, int& height)> clientSize;
    std::function<void(PcWindowHandle, std::uintptr_t id, std::uint32_t periodMs)> startTimer;
    std::function<void(PcWindowHandle, std::uintptr_t id)> stopTimer;
};

// One raw-input event read from its handle.
struct PcRawMouseRead {
    enum class Status { Mouse, ReadFailed, NotMouse };
    Status status = Status::ReadFailed;
    std::int32_t dx = 0;  // lLastX
    std::int32_t dy = 0;  // lLastY
    // dx and dy are a position, not a motion (MOUSE_MOVE_ABSOLUTE: remote desktops, tablets, and
    // Wine's first event over an unclipped window).
    bool absolute = false;
};
using PcRawInputReader = std::function<PcRawMouseRead(PcLParam rawInputHandle)>;

// The Windows edge (controller_services_win32.cpp). The monotonic clock is app/monotonic_clock.h's.
#ifdef _WIN32
PcWindowServices pc_win32_window_services();
PcRawMouseRead pc_win32_read_raw_mouse(PcLParam rawInputHandle);
// GetTickCount64.
std::uint64_t pc_win32_tick_ms();
// Low 32 bits of the performance counter XOR those of the tick count, for the macro runner.
std::uint32_t pc_win32_macro_seed();
#endif
