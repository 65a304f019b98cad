/*
 * Sends touches through the sink and keeps the busy flags in step: a down marks its slot after a
 * successful send, and an up frees it either way.
 */
#include "app/shared/touch_slots.h"

bool TouchSlotTable::touch_down(int slot, int x, int y) {
    if (!sink_.send_touch_down(slot, clamp_normalized_value(x), clamp_normalized_value(y))) {
        sink_.link_failed();
        return false;
    }
    set_busy(slot, true);
    return true;
}

bool TouchSlotTable::touch_move(int slot, int x, int y) {
    if (!sink_.send_touch_move(slot, clamp_normalized_value(x), clamp_normalized_value(y))) {
        sink_.link_failed();
        return false;
    }
    return true;
}

bool TouchSlotTable::touch_up(int slot) {
    const bool ok = sink_.send_touch_up(slot);
    set_busy(slot, false);
    if (!ok) sink_.link_failed();
    return ok;
}

int TouchSlotTable::next_free_slot(int avoidSlot) const {
    // The order leaves out 9 and 0, so -1 can come back while those are free.
    for (int slot : kFreeSlotOrder) {
        if (slot != avoidSlot && !busy(slot)) return slot;
    }
    return -1;
}

bool TouchSlotTable::tap_free_slot(int x, int y, int avoidSlot) {
    const int slot = next_free_slot(avoidSlot);
    if (slot < 0) return false;
    if (!touch_down(slot, x, y)) return false;
    // Once the down is sent, a failed up is reported but the result stays true.
    if (!sink_.send_touch_up(slot)) sink_.link_failed();
    set_busy(slot, false);
    return true;
}
