#pragma once
// The daemon lays every touch point onto its touchscreen with the rotation and the screen size it
// was told last, including the moves of a finger pressed before it was told another. A finger held
// across such a change (F8, the picture turning) keeps the frame it went down in: its points are
// carried into the frame the daemon holds now, so it goes on where it is and moves only as its own
// moves ask.
#include <array>
#include <cstdint>
#include <optional>

#include "app/shared/touch_slot_range.h"

// How the daemon maps millionths of the screen: the rotation (0..3) and the screen size it was
// told; not known while no picture was announced on the link.
struct DaemonTouchFrame {
    std::int32_t rotation = -1;
    std::int32_t width = 0;
    std::int32_t height = 0;

    bool known() const { return rotation >= 0 && rotation <= 3 && width >= 1 && height >= 1; }
    bool operator==(const DaemonTouchFrame& other) const {
        return rotation == other.rotation && width == other.width && height == other.height;
    }
    bool operator!=(const DaemonTouchFrame& other) const { return !(*this == other); }
};

// The point that the daemon, mapping in `to`, puts where it put (x, y) mapping in `from`; the point
// is left as it is when either frame is not known.
void carry_touch_point(const DaemonTouchFrame& from, const DaemonTouchFrame& to, std::int32_t& x, std::int32_t& y);

// The frame each PC finger went down in, from its press (or the move that presses a slot the
// daemon has up) to its lift.
class HeldTouchFrames {
public:
    void press(std::int32_t slot, const DaemonTouchFrame& frame);
    // The point of a move of `slot`, carried into `now` from the frame the finger went down in.
    void move(std::int32_t slot, const DaemonTouchFrame& now, std::int32_t& x, std::int32_t& y);
    void lift(std::int32_t slot);
    // The daemon lifted every PC finger (a release, a new link).
    void lift_all();

private:
    std::array<std::optional<DaemonTouchFrame>, kPcTouchSlotCount> frames_{};
};
