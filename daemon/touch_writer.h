#pragma once
// The slot table of the virtual touchscreen and the writers that keep it and the device in step.
// Slots 0..15 belong to the desktop program's packets, 16..31 to the mirrored physical fingers.
// Functions ending in _nolock expect mutex() held; the _safe ones take it themselves.
#include <array>
#include <bitset>
#include <cstdint>
#include <mutex>

#include "daemon/input_event_sink.h"

inline constexpr int kTouchSlotCount = 32;
inline constexpr int kPcSlotCount = 16;
inline constexpr int kMirrorSlotFirst = 16;
inline constexpr std::int32_t kFirstTrackingId = 100;
inline constexpr std::int32_t kTouchMajorValue = 80;
// Key codes a packet may press, 1..766.
inline constexpr std::int32_t kMaxKeyCode = 766;

struct TouchSlot {
    bool active = false;
    std::int32_t trackingId = -1;
    std::int32_t x = 0;
    std::int32_t y = 0;
};

class TouchWriter {
public:
    explicit TouchWriter(InputEventSink& sink) : sink_(sink) {}

    std::mutex& mutex() { return mutex_; }
    InputEventSink& sink() { return sink_; }
    const TouchSlot& slot(int index) const { return slots_[static_cast<std::size_t>(index)]; }
    std::int32_t next_tracking_id() const { return nextTrackingId_; }

    // slot 0..31, raw coordinates already inside the range; 1 when every write completed.
    int touch_down_nolock(int slot, std::int32_t x, std::int32_t y);
    int touch_move_nolock(int slot, std::int32_t x, std::int32_t y);
    int emit_slot_coords(int slot, std::int32_t x, std::int32_t y);
    // Button state for the number of pressed slots, then a sync report.
    void flush_touch();
    // Marks the slot released and writes its lift; no flush.
    void lift_slot_nolock(int slot);

    // One key or button event from a packet (code 1..766) and a sync report; the write results are
    // not checked. Every code a press leaves down is kept until its release, so that the keys of a
    // client that goes away can be let go: the phone repeats a held key for ever.
    void key_nolock(std::int32_t code, bool down);
    bool key_held(std::int32_t code) const;
    // Key-ups for every key held and one sync report; nothing when none is held.
    void release_keys_nolock();
    // Lifts every active PC slot (0..15) in order and flushes once, then lets go of the held keys,
    // under one lock: what a client leaves behind.
    void reset_pc_input_safe();
    // The same with the mirror slots too.
    void reset_all_input_safe();

private:
    bool write(std::uint16_t type, std::uint16_t code, std::int32_t value) {
        return sink_.write_event(type, code, value);
    }
    void reset_range_nolock(int endSlot);

    InputEventSink& sink_;
    std::mutex mutex_;
    std::array<TouchSlot, kTouchSlotCount> slots_{};
    std::int32_t nextTrackingId_ = kFirstTrackingId;
    std::bitset<kMaxKeyCode + 1> keysHeld_;
};
