#pragma once
// Replays the physical touchscreen's fingers on the virtual device's slots 16..31: finger n of
// the physical device uses slot n + 16. One tracker per reader; every change happens with the
// touch writer's mutex held.
//
// A device without ABS_MT_SLOT speaks protocol A. When it reports ABS_MT_POSITION_X/Y, each
// contact of a frame (ended by SYN_MT_REPORT) is finger 0, 1, ... in the order it was reported,
// and a finger missing from a frame that carries contacts is lifted; the single-touch axes are
// then left alone, since such devices only repeat their first contact there. A device that never
// reports the multi-touch axes is followed on ABS_X/ABS_Y and BTN_TOUCH as one finger.
#include <array>
#include <cstdint>

#include "daemon/display_config.h"
#include "daemon/touch_writer.h"

inline constexpr int kMirrorFingerCount = 16;

struct MirrorFinger {
    bool tracking = false;
    bool down = false;
    bool hasX = false;
    bool hasY = false;
    std::int32_t x = 0;
    std::int32_t y = 0;
    // Protocol A: the tracking id the device last gave this contact, -1 for none. Such devices
    // repeat it in every frame; only a change means a new contact.
    std::int32_t physicalId = -1;
};

// What the physical device already holds when the reader starts. evdev passes on only values that
// changed, so a first contact at a position the kernel already holds would come without its
// coordinates, and a type B device names its slot only when it switches to another one.
struct MirrorDeviceState {
    int slot = 0;                                  // type B: the slot the device's events address now
    std::array<bool, kMirrorFingerCount> known{};  // x and y hold the kernel's values for that finger
    std::array<std::int32_t, kMirrorFingerCount> x{};
    std::array<std::int32_t, kMirrorFingerCount> y{};
};

class MirrorTracker {
public:
    // typeB: the physical device reports ABS_MT_SLOT; otherwise it is read as a basic type A device.
    MirrorTracker(TouchWriter& writer, const AxisRange& range, bool typeB)
        : writer_(writer), range_(range), typeB_(typeB) {}

    // Before the first event: the device's current slot and positions (raw; clamped to the range).
    void start_from(const MirrorDeviceState& state);
    void handle_event(std::uint16_t type, std::uint16_t code, std::int32_t value);
    // The reader ends: lift every mirrored finger and flush once.
    void release_all();

    const MirrorFinger& finger(int index) const { return fingers_[static_cast<std::size_t>(index)]; }
    int current_finger() const { return current_; }

private:
    void release_nolock(int finger);
    void position_nolock(bool isX, std::int32_t value);
    void press_if_ready_nolock(int finger);
    void tracking_id_nolock(std::int32_t value);
    // Protocol A with multi-touch axes.
    void contact_position_nolock(bool isX, std::int32_t value);
    void finish_contact_nolock();
    void end_contact_frame_nolock();
    std::int32_t clamp_axis(bool isX, std::int32_t value) const;

    TouchWriter& writer_;
    AxisRange range_;
    bool typeB_;
    int current_ = 0;
    bool changed_ = false;
    std::array<MirrorFinger, kMirrorFingerCount> fingers_{};
    // Protocol A frame state.
    bool contactAxes_ = false;  // the device has reported ABS_MT_POSITION_X/Y
    bool frameHasContacts_ = false;
    bool contactOpen_ = false;  // positions of the current contact arrived, its SYN_MT_REPORT not yet
    std::array<bool, kMirrorFingerCount> seenInFrame_{};
};
