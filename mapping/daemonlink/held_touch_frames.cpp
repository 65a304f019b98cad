/*
 * Converts touch points between two screen frames by way of the touchscreen's own axes, and stores
 * for each slot the frame to convert from. A move turns its point into panel shares with the
 * stored frame, then back into millionths with the current one, overwriting the caller's x and y.
 * Moves never replace a stored frame, so rounding does not build up.
 */
#include "mapping/daemonlink/held_touch_frames.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kMillion = 1000000.0;
constexpr std::int32_t kMillionths = 1000000;

// The daemon scales millionths by side - 1 pixels and divides by the side: the share of the
// screen a value lands on.
double screen_share(std::int32_t value, std::int32_t side) {
    const double s = std::max(side, 1);
    return value / kMillion * std::max(s - 1, 0.0) / s;
}

std::int32_t from_screen_share(double share, std::int32_t side) {
    const double s = std::max(side, 1);
    // A side of one pixel would divide by zero below.
    if (s <= 1) return 0;
    const double value = std::round(share * s / (s - 1) * kMillion);
    // A mirrored 0 has share 1, past the last pixel: on side 1080 it gives 1000927, cut to
    // 1000000.
    return static_cast<std::int32_t>(std::clamp(value, 0.0, kMillion));
}

// The screen's shares (x, y) turned as the daemon turns them onto the touchscreen's own axes.
void to_panel(std::int32_t rotation, double x, double y, double& a, double& b) {
    switch (rotation) {
        case 1: a = 1 - y, b = x; break;
        case 2: a = 1 - x, b = 1 - y; break;
        case 3: a = y, b = 1 - x; break;
        default: a = x, b = y; break;
    }
}

// Must stay the exact inverse of to_panel, case by case. From rotation 0 at 1080x2400 to rotation
// 1 at 2400x1080, (250000, 500000) becomes (500000, 750927).
void from_panel(std::int32_t rotation, double a, double b, double& x, double& y) {
    switch (rotation) {
        case 1: x = b, y = 1 - a; break;
        case 2: x = 1 - a, y = 1 - b; break;
        case 3: x = 1 - b, y = a; break;
        default: x = a, y = b; break;
    }
}

}  // namespace

void carry_touch_point(const DaemonTouchFrame& from, const DaemonTouchFrame& to, std::int32_t& x, std::int32_t& y) {
    if (!from.known() || !to.known() || from == to) return;
    double a = 0;
    double b = 0;
    to_panel(from.rotation, screen_share(std::clamp(x, 0, kMillionths), from.width),
             screen_share(std::clamp(y, 0, kMillionths), from.height), a, b);
    double sx = 0;
    double sy = 0;
    from_panel(to.rotation, a, b, sx, sy);
    x = from_screen_share(sx, to.width);
    y = from_screen_share(sy, to.height);
}

void HeldTouchFrames::press(std::int32_t slot, const DaemonTouchFrame& frame) {
    // An unknown frame is stored too; that finger's moves then pass unchanged until its lift.
    if (is_valid_pc_touch_slot(slot)) frames_[static_cast<std::size_t>(slot)] = frame;
}

void HeldTouchFrames::move(std::int32_t slot, const DaemonTouchFrame& now, std::int32_t& x, std::int32_t& y) {
    if (!is_valid_pc_touch_slot(slot)) return;
    std::optional<DaemonTouchFrame>& held = frames_[static_cast<std::size_t>(slot)];
    if (!held) {
        held = now;
        return;
    }
    carry_touch_point(*held, now, x, y);
}

void HeldTouchFrames::lift(std::int32_t slot) {
    if (is_valid_pc_touch_slot(slot)) frames_[static_cast<std::size_t>(slot)].reset();
}

void HeldTouchFrames::lift_all() { frames_.fill(std::nullopt); }
