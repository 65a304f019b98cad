#pragma once
// The table of busy touch slots 0..15 and the touch operations the mapping controllers call.
#include <array>
#include <cstddef>

#include "app/shared/view_coordinates.h"
#include "app/shared/touch_slot_range.h"

// What the touch operations send through: the direct touch input maps a normalised view point onto
// the phone's content and writes it to the daemon. Each call reports whether the send succeeded.
class TouchSink {
public:
    virtual ~TouchSink() = default;
    virtual bool send_touch_down(int slot, int x, int y) = 0;
    virtual bool send_touch_move(int slot, int x, int y) = 0;
    virtual bool send_touch_up(int slot) = 0;
    // A send failed: the daemon link is down.
    virtual void link_failed() = 0;
};

class TouchSlotTable {
public:
    explicit TouchSlotTable(TouchSink& sink) : sink_(sink) {}

    bool touch_down(int slot, int x, int y);
    bool touch_move(int slot, int x, int y);
    // Frees the slot whether or not the send succeeded, so a reconnect never finds it stuck busy.
    bool touch_up(int slot);
    // A down and an immediate up on the first free slot of the tap order that is not avoidSlot.
    bool tap_free_slot(int x, int y, int avoidSlot);

    bool busy(int slot) const { return in_range(slot) && busy_[static_cast<std::size_t>(slot)]; }
    void clear() { busy_.fill(false); }
    // For a finger that is sent apart from these operations (the wheel swipe).
    void mark(int slot, bool isBusy) { set_busy(slot, isBusy); }
    // The slot a tap would use now, or -1.
    int next_free_slot(int avoidSlot) const;

private:
    static bool in_range(int slot) { return slot >= 0 && slot < kPcTouchSlotCount; }
    void set_busy(int slot, bool value) {
        if (in_range(slot)) busy_[static_cast<std::size_t>(slot)] = value;
    }

    TouchSink& sink_;
    std::array<bool, kPcTouchSlotCount> busy_{};
};
