#pragma once
// A phone's touchscreen as tessild keeps it, run by tessild's own dispatch: the display it detected
// at its start (the phone upright, width x height pixels, one raw unit a pixel), what the Config
// packets told it since, the rotation mapping and the slot writer. The fake daemon and the
// desktop-side desks read from it where a finger is on the touchscreen.
#include <cstdint>

#include "daemon/command_dispatch.h"

class DispatchTouchscreen {
public:
    DispatchTouchscreen(std::int32_t width, std::int32_t height)
        : display_{width, height, width, height, 0, "dumpsys"}, range_{0, 0, width - 1, height - 1} {}
    DispatchTouchscreen(const DispatchTouchscreen&) = delete;
    DispatchTouchscreen& operator=(const DispatchTouchscreen&) = delete;

    void apply(const InputDaemonPacket& packet) { dispatch_packet(context_, packet); }
    // A PC slot that holds a finger (false for any other slot).
    bool holds(std::int32_t slot) const { return slot >= 0 && slot < kPcSlotCount && writer_.slot(slot).active; }
    const TouchSlot& slot(std::int32_t slot) const { return writer_.slot(slot); }
    const DisplayConfig& display() const { return display_; }
    std::int32_t rotation() const { return rotation_; }
    const AxisRange& range() const { return range_; }
    // Lifts every PC finger and key, as tessild does when its client goes.
    void end_client() { writer_.reset_pc_input_safe(); }

private:
    class NoDevice final : public InputEventSink {
    public:
        bool write_event(std::uint16_t, std::uint16_t, std::int32_t) override { return true; }
    };
    NoDevice device_;
    TouchWriter writer_{device_};
    DisplayConfig display_;
    std::int32_t rotation_ = -1;
    AxisRange range_;
    CommandContext context_{display_, rotation_, range_, writer_, nullptr, nullptr};
};
