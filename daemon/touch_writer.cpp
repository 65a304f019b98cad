/*
 * Turns touches and keys into input events while keeping a table of what is pressed, so that
 * everything left down can be released later. Presses, moves and lifts only queue a slot's state;
 * the device's readers act on it at the sync report, which flush_touch() sends after one or more
 * slot changes. Keys carry their own sync report. The PC packets and the mirror share this table,
 * the current slot of the device and the tracking ids, which is why each sequence has to run under
 * the one mutex.
 */
#include "daemon/touch_writer.h"

#include <limits>

#include "daemon/input_codes.h"

using namespace input_codes;

int TouchWriter::touch_down_nolock(int slot, std::int32_t x, std::int32_t y) {
    TouchSlot& s = slots_[static_cast<std::size_t>(slot)];
    // A second press of an active slot keeps its id, so it reads as the same finger moving. A new
    // contact takes the next id: 100, then 101.
    if (!s.active) {
        s.active = true;
        s.trackingId = nextTrackingId_;
        // Counting up past the declared 0..65535 is what the device has always seen; only the
        // int32 wrap itself would be undefined, so stop there.
        if (nextTrackingId_ < std::numeric_limits<std::int32_t>::max()) ++nextTrackingId_;
    }
    s.x = x;
    s.y = y;
    // The slot goes first: the tracking id and the axes that follow apply to the slot selected
    // last.
    if (!write(ev_abs, abs_mt_slot, slot)) return 0;
    if (!write(ev_abs, abs_mt_tracking_id, s.trackingId)) return 0;
    return emit_slot_coords(slot, x, y);
}

int TouchWriter::touch_move_nolock(int slot, std::int32_t x, std::int32_t y) {
    TouchSlot& s = slots_[static_cast<std::size_t>(slot)];
    // A move for a slot that is not pressed becomes a press, so a lost press does not lose the
    // whole gesture.
    if (!s.active) return touch_down_nolock(slot, x, y);
    s.x = x;
    s.y = y;
    if (!write(ev_abs, abs_mt_slot, slot)) return 0;
    if (!write(ev_abs, abs_mt_tracking_id, s.trackingId)) return 0;
    return emit_slot_coords(slot, x, y);
}

int TouchWriter::emit_slot_coords(int slot, std::int32_t x, std::int32_t y) {
    if (!write(ev_abs, abs_mt_slot, slot)) return 0;
    if (!write(ev_abs, abs_mt_position_x, x)) return 0;
    if (!write(ev_abs, abs_mt_position_y, y)) return 0;
    // The plain axes serve readers that follow a single contact; with several slots written before
    // a flush, the last one sets them.
    if (!write(ev_abs, abs_x, x)) return 0;
    if (!write(ev_abs, abs_y, y)) return 0;
    if (!write(ev_abs, abs_mt_touch_major, kTouchMajorValue)) return 0;
    if (!write(ev_abs, abs_mt_pressure, 1)) return 0;
    return 1;
}

void TouchWriter::flush_touch() {
    int n = 0;
    for (const TouchSlot& s : slots_) {
        if (s.active) ++n;
    }
    // Counts all 32 slots, PC and mirror together. With five pressed, both quadtap and quinttap
    // are 1.
    if (!write(ev_key, btn_touch, n > 0 ? 1 : 0)) return;
    if (!write(ev_key, btn_tool_finger, n == 1 ? 1 : 0)) return;
    if (!write(ev_key, btn_tool_doubletap, n == 2 ? 1 : 0)) return;
    if (!write(ev_key, btn_tool_tripletap, n == 3 ? 1 : 0)) return;
    if (!write(ev_key, btn_tool_quadtap, n > 3 ? 1 : 0)) return;
    if (!write(ev_key, btn_tool_quinttap, n > 4 ? 1 : 0)) return;
    write(ev_syn, syn_report, 0);
}

void TouchWriter::lift_slot_nolock(int slot) {
    TouchSlot& s = slots_[static_cast<std::size_t>(slot)];
    // The table is cleared whether or not the writes succeed, so the next press of this slot gets
    // a fresh id.
    s.active = false;
    s.trackingId = -1;
    if (write(ev_abs, abs_mt_slot, slot)) write(ev_abs, abs_mt_tracking_id, -1);
}

void TouchWriter::reset_range_nolock(int endSlot) {
    for (int i = 0; i < endSlot; ++i) {
        if (slots_[static_cast<std::size_t>(i)].active) lift_slot_nolock(i);
    }
    // Flushed even if nothing was lifted. After a PC reset, fingers still down in the mirror slots
    // keep BTN_TOUCH at 1.
    flush_touch();
}

namespace {

// The touch buttons follow the number of pressed slots with every flush; they are not a key
// anybody holds.
bool is_touch_button(std::int32_t code) {
    return code == btn_touch || code == btn_tool_finger || code == btn_tool_doubletap || code == btn_tool_tripletap ||
           code == btn_tool_quadtap || code == btn_tool_quinttap;
}

}  // namespace

void TouchWriter::key_nolock(std::int32_t code, bool down) {
    // Also the bounds check for keysHeld_, which has bits 0..766.
    if (code < 1 || code > kMaxKeyCode) return;
    write(ev_key, static_cast<std::uint16_t>(code), down ? 1 : 0);
    write(ev_syn, syn_report, 0);
    if (!is_touch_button(code)) keysHeld_.set(static_cast<std::size_t>(code), down);
}

bool TouchWriter::key_held(std::int32_t code) const {
    return code >= 1 && code <= kMaxKeyCode && keysHeld_.test(static_cast<std::size_t>(code));
}

void TouchWriter::release_keys_nolock() {
    if (keysHeld_.none()) return;
    for (std::size_t code = 1; code < keysHeld_.size(); ++code) {
        if (keysHeld_.test(code)) write(ev_key, static_cast<std::uint16_t>(code), 0);
    }
    keysHeld_.reset();
    write(ev_syn, syn_report, 0);
}

void TouchWriter::reset_pc_input_safe() {
    std::lock_guard<std::mutex> lock(mutex_);
    reset_range_nolock(kPcSlotCount);
    release_keys_nolock();
}

void TouchWriter::reset_all_input_safe() {
    std::lock_guard<std::mutex> lock(mutex_);
    reset_range_nolock(kTouchSlotCount);
    release_keys_nolock();
}
