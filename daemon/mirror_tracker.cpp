#include "daemon/mirror_tracker.h"

#include <algorithm>

#include "daemon/input_codes.h"

using namespace input_codes;

namespace {

bool finger_index(int f) { return f >= 0 && f < kMirrorFingerCount; }

}  // namespace

void MirrorTracker::release_nolock(int f) {
    if (!finger_index(f)) return;
    MirrorFinger& finger = fingers_[static_cast<std::size_t>(f)];
    if (finger.down && writer_.slot(f + kMirrorSlotFirst).active) {
        writer_.lift_slot_nolock(f + kMirrorSlotFirst);
    }
    // The position survives the release: evdev does not repeat an unchanged axis, so the next
    // contact at the same spot may bring no position event at all.
    finger.tracking = false;
    finger.down = false;
    finger.physicalId = -1;
}

void MirrorTracker::press_if_ready_nolock(int f) {
    MirrorFinger& finger = fingers_[static_cast<std::size_t>(f)];
    if (!finger.tracking || !finger.hasX || !finger.hasY) return;
    int complete = 0;
    if (finger.down) {
        complete = writer_.touch_move_nolock(f + kMirrorSlotFirst, finger.x, finger.y);
    } else {
        finger.down = true;
        complete = writer_.touch_down_nolock(f + kMirrorSlotFirst, finger.x, finger.y);
    }
    if (complete) changed_ = true;
}

std::int32_t MirrorTracker::clamp_axis(bool isX, std::int32_t value) const {
    return isX ? std::clamp(value, range_.xmin, std::max(range_.xmin, range_.xmax))
               : std::clamp(value, range_.ymin, std::max(range_.ymin, range_.ymax));
}

void MirrorTracker::position_nolock(bool isX, std::int32_t value) {
    MirrorFinger& finger = fingers_[static_cast<std::size_t>(current_)];
    if (isX) {
        finger.x = clamp_axis(true, value);
        finger.hasX = true;
    } else {
        finger.y = clamp_axis(false, value);
        finger.hasY = true;
    }
    if (!typeB_) finger.tracking = true;
    press_if_ready_nolock(current_);
}

void MirrorTracker::tracking_id_nolock(std::int32_t value) {
    if (!finger_index(current_)) return;
    MirrorFinger& finger = fingers_[static_cast<std::size_t>(current_)];
    if (value < 0) {
        release_nolock(current_);
    } else if (typeB_ || finger.physicalId != value) {
        // Type B sends an id only for a new contact; protocol A repeats it every frame.
        if (finger.down) release_nolock(current_);
        finger.tracking = true;
        finger.physicalId = value;
    } else {
        return;  // the same contact as in the last frame
    }
    changed_ = true;
}

void MirrorTracker::contact_position_nolock(bool isX, std::int32_t value) {
    contactAxes_ = true;
    frameHasContacts_ = true;
    if (!finger_index(current_)) return;  // more contacts than fingers: the rest are left out
    MirrorFinger& finger = fingers_[static_cast<std::size_t>(current_)];
    if (isX) {
        finger.x = clamp_axis(true, value);
        finger.hasX = true;
    } else {
        finger.y = clamp_axis(false, value);
        finger.hasY = true;
    }
    contactOpen_ = true;
}

// The contact's values are complete: press or move its finger once, with both of this frame's
// coordinates.
void MirrorTracker::finish_contact_nolock() {
    if (contactOpen_ && finger_index(current_)) {
        seenInFrame_[static_cast<std::size_t>(current_)] = true;
        fingers_[static_cast<std::size_t>(current_)].tracking = true;
        press_if_ready_nolock(current_);
    }
    contactOpen_ = false;
}

// A frame that reports contacts reports all of them: a finger it leaves out has been lifted.
void MirrorTracker::end_contact_frame_nolock() {
    finish_contact_nolock();
    if (frameHasContacts_) {
        for (int f = 0; f < kMirrorFingerCount; ++f) {
            const MirrorFinger& finger = fingers_[static_cast<std::size_t>(f)];
            if (!seenInFrame_[static_cast<std::size_t>(f)] && (finger.tracking || finger.down)) {
                release_nolock(f);
                changed_ = true;
            }
        }
    }
    seenInFrame_.fill(false);
    frameHasContacts_ = false;
    current_ = 0;
}

void MirrorTracker::start_from(const MirrorDeviceState& state) {
    std::lock_guard<std::mutex> lock(writer_.mutex());
    if (typeB_) current_ = std::clamp(state.slot, 0, kMirrorFingerCount - 1);
    for (int f = 0; f < kMirrorFingerCount; ++f) {
        const auto i = static_cast<std::size_t>(f);
        if (!state.known[i]) continue;
        MirrorFinger& finger = fingers_[i];
        finger.x = clamp_axis(true, state.x[i]);
        finger.y = clamp_axis(false, state.y[i]);
        finger.hasX = true;
        finger.hasY = true;
    }
}

void MirrorTracker::handle_event(std::uint16_t type, std::uint16_t code, std::int32_t value) {
    if (type == ev_abs) {
        if (code == abs_mt_slot) {
            if (typeB_) current_ = std::clamp(value, 0, kMirrorFingerCount - 1);
            return;
        }
        if (code == abs_mt_tracking_id) {
            std::lock_guard<std::mutex> lock(writer_.mutex());
            tracking_id_nolock(value);
            return;
        }
        const bool mtX = code == abs_mt_position_x;
        const bool mtY = code == abs_mt_position_y;
        if (!typeB_ && (mtX || mtY)) {
            std::lock_guard<std::mutex> lock(writer_.mutex());
            contact_position_nolock(mtX, value);
            return;
        }
        const bool isX = typeB_ ? mtX : (code == abs_x && !contactAxes_);
        const bool isY = typeB_ ? mtY : (code == abs_y && !contactAxes_);
        if (isX || isY) {
            std::lock_guard<std::mutex> lock(writer_.mutex());
            position_nolock(isX, value);
        }
        return;
    }
    if (type == ev_key && code == btn_touch && !typeB_) {
        std::lock_guard<std::mutex> lock(writer_.mutex());
        if (value == 0) {
            // Nothing touches the screen any more.
            for (int f = 0; f < kMirrorFingerCount; ++f) release_nolock(f);
            contactOpen_ = false;
            changed_ = true;
        } else if (!contactAxes_) {
            // A press at the old spot brings no position event; the frame's sync presses it.
            fingers_[0].tracking = true;
        }
        return;
    }
    if (type == ev_syn && code == syn_mt_report && !typeB_ && contactAxes_) {
        std::lock_guard<std::mutex> lock(writer_.mutex());
        frameHasContacts_ = true;
        finish_contact_nolock();
        if (current_ < kMirrorFingerCount) ++current_;
        return;
    }
    if (type == ev_syn && code == syn_report) {
        std::lock_guard<std::mutex> lock(writer_.mutex());
        if (!typeB_ && contactAxes_) end_contact_frame_nolock();
        // A contact whose position did not change since the last one is pressed at its frame's end.
        for (int f = 0; f < kMirrorFingerCount; ++f) {
            const MirrorFinger& finger = fingers_[static_cast<std::size_t>(f)];
            if (finger.tracking && !finger.down && finger.hasX && finger.hasY) {
                press_if_ready_nolock(f);
            }
        }
        if (changed_) {
            writer_.flush_touch();
            changed_ = false;
        }
    }
}

void MirrorTracker::release_all() {
    std::lock_guard<std::mutex> lock(writer_.mutex());
    for (int f = 0; f < kMirrorFingerCount; ++f) release_nolock(f);
    writer_.flush_touch();
}
