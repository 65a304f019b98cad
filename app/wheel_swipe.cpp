#include "app/wheel_swipe.h"

#include <algorithm>
#include <cstdlib>

namespace {

int wheel_delta(std::uintptr_t wParam) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>((static_cast<std::uint64_t>(wParam) >> 16) & 0xFFFFu));
}
int low_signed(std::intptr_t lParam) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint64_t>(lParam) & 0xFFFFu));
}
int high_signed(std::intptr_t lParam) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>((static_cast<std::uint64_t>(lParam) >> 16) & 0xFFFFu));
}

}  // namespace

bool WheelSwipe::on_wheel(std::uintptr_t wParam, std::intptr_t lParam) {
    const int delta = wheel_delta(wParam);
    if (!host_.wheel_switch_on() || !host_.daemon_link_up() || host_.mouse_look_engaged() || delta == 0) return false;
    if (!state_.swipeActive && !put_finger_down(lParam)) return false;

    // Every message is one notch, whatever its delta; it counts from where the finger is now, so
    // notches faster than the glide do not pile up.
    const long long notch = state_.notch;
    const long long candidate = state_.currentY + (delta < 0 ? -notch : notch);
    if (std::llabs(candidate - state_.startY) <= state_.maxTravel) {
        state_.targetY = static_cast<int>(candidate);
        state_.lastNotchNs = nowNs_();
    } else {
        lift();
    }
    return true;
}

bool WheelSwipe::put_finger_down(std::intptr_t lParam) {
    int x = 0;
    int y = 0;
    if (!host_.map_screen_point(low_signed(lParam), high_signed(lParam), x, y)) return false;
    const int slot = slots_.next_free_slot(-1);
    if (slot < 0) return false;
    if (!host_.send_touch_down(slot, x, y)) {
        host_.link_failed();
        return false;
    }
    slots_.mark(slot, true);
    state_.slot = slot;
    state_.x = x;
    state_.startY = y;
    state_.currentY = y;
    state_.targetY = y;
    // Counted in the content of the press, which the finger's points stay in while it is held (a
    // picture turned meanwhile would make a notch of the same pixels twice as long there). A step of
    // nothing would glide for ever and the finger would never be lifted.
    state_.notch = host_.pixels_to_content_ppm(kNotchPixels);
    state_.step = std::max(host_.pixels_to_content_ppm(kStepPixels), 1);
    state_.maxTravel = host_.pixels_to_content_ppm(kMaxTravelPixels);
    state_.swipeActive = true;
    return true;
}

void WheelSwipe::tick() {
    if (!state_.swipeActive || state_.slot < 0) return;
    const std::int64_t now = nowNs_();
    if (state_.targetY != state_.currentY) {
        if (now - state_.lastStepNs < kStepIntervalNs) return;
        state_.lastStepNs = now;
        if (state_.targetY > state_.currentY) {
            state_.currentY = std::min(state_.currentY + state_.step, state_.targetY);
        } else {
            state_.currentY = std::max(state_.currentY - state_.step, state_.targetY);
        }
        host_.send_touch_move(state_.slot, state_.x, state_.currentY);
    }
    if (state_.targetY == state_.currentY && now - state_.lastNotchNs >= kRestBeforeLiftNs) release();
}

void WheelSwipe::release() {
    if (!state_.swipeActive || state_.slot < 0) return;
    lift();
}

void WheelSwipe::lift() {
    host_.send_touch_up(state_.slot);
    slots_.mark(state_.slot, false);
    state_.slot = -1;
    state_.swipeActive = false;
}
