#pragma once
// The wheel as a finger: the first notch puts a finger down under the cursor, every notch moves
// its target up or down the phone, the finger glides there in small steps and is lifted after a
// short rest or when it would travel too far from where it went down.
#include <cstdint>
#include <functional>

#include "app/shared/touch_slots.h"

// What the wheel swipe reaches. Positions are millionths of the phone's content.
class WheelSwipeHost {
public:
    virtual ~WheelSwipeHost() = default;
    virtual bool wheel_switch_on() = 0;
    virtual bool daemon_link_up() = 0;
    // Mouse-look holds the cursor hidden: the wheel is not a finger then.
    virtual bool mouse_look_engaged() = 0;
    // A cursor position in screen coordinates onto the content; false off the content.
    virtual bool map_screen_point(int screenX, int screenY, int& x, int& y) = 0;
    virtual int pixels_to_content_ppm(int pixels) = 0;
    virtual bool send_touch_down(int slot, int x, int y) = 0;
    virtual bool send_touch_move(int slot, int x, int y) = 0;
    virtual bool send_touch_up(int slot) = 0;
    // The first touch down failed: the daemon link is down.
    virtual void link_failed() = 0;
};

struct WheelSwipeState {
    bool swipeActive = false;
    int slot = -1;
    int x = 0;
    int startY = 0;
    int notch = 0;      // what a notch moves the target, in content millionths
    int step = 0;       // one glide step in content millionths
    int maxTravel = 0;  // the farthest the finger may get from startY
    int currentY = 0;   // y last sent
    int targetY = 0;
    std::int64_t lastStepNs = 0;
    std::int64_t lastNotchNs = 0;
};

class WheelSwipe {
public:
    static constexpr int kNotchPixels = 150;
    static constexpr int kStepPixels = 15;
    static constexpr int kMaxTravelPixels = 450;
    static constexpr std::int64_t kStepIntervalNs = 10'000'000;
    static constexpr std::int64_t kRestBeforeLiftNs = 300'000'000;

    // nowNs: the steady clock in nanoseconds.
    WheelSwipe(WheelSwipeHost& host, TouchSlotTable& slots, std::function<std::int64_t()> nowNs)
        : host_(host), slots_(slots), nowNs_(std::move(nowNs)) {}

    // A WM_MOUSEWHEEL (wParam: delta in the signed high word; lParam: cursor in screen
    // coordinates, signed 16-bit x and y); true when the wheel was taken.
    bool on_wheel(std::uintptr_t wParam, std::intptr_t lParam);
    // One step of the glide, or the lift after the rest; called on every pass of the run loop.
    void tick();
    // Lifts the finger when one is down.
    void release();
    // The daemon already lifted every touch (a reconnect): back to idle without sending.
    void forget() { state_ = WheelSwipeState{}; }

    const WheelSwipeState& state() const { return state_; }

private:
    bool put_finger_down(std::intptr_t lParam);
    void lift();

    WheelSwipeHost& host_;
    TouchSlotTable& slots_;
    std::function<std::int64_t()> nowNs_;
    WheelSwipeState state_;
};
