#include "daemon/mirror_tracker.h"

#include <algorithm>

#include "daemon/input_codes.h"

using namespace input_codes;

void MirrorTracker::release_nolock(int f) {
  if (f < 0 || f >= kMirrorFingerCount) return;
  MirrorFinger& finger = fingers_[static_cast<std::size_t>(f)];
  if (finger.down && writer_.slot(f + kMirrorSlotFirst).active) {
    writer_.lift_slot_nolock(f + kMirrorSlotFirst);
  }
  // The position survives the release: evdev does not repeat an unchanged axis, so the next
  // contact at the same spot may bring no position event at all.
  finger.tracking = false;
  finger.down = false;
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

void MirrorTracker::position_nolock(bool isX, std::int32_t value) {
  MirrorFinger& finger = fingers_[static_cast<std::size_t>(current_)];
  if (isX) {
    finger.x = std::clamp(value, range_.xmin, std::max(range_.xmin, range_.xmax));
    finger.hasX = true;
  } else {
    finger.y = std::clamp(value, range_.ymin, std::max(range_.ymin, range_.ymax));
    finger.hasY = true;
  }
  if (!typeB_) finger.tracking = true;
  press_if_ready_nolock(current_);
}

void MirrorTracker::handle_event(std::uint16_t type, std::uint16_t code, std::int32_t value) {
  if (type == ev_abs) {
    if (code == abs_mt_slot) {
      if (typeB_) current_ = std::clamp(value, 0, kMirrorFingerCount - 1);
      return;
    }
    if (code == abs_mt_tracking_id) {
      std::lock_guard<std::mutex> lock(writer_.mutex());
      if (value < 0) {
        release_nolock(current_);
      } else {
        if (fingers_[static_cast<std::size_t>(current_)].down) release_nolock(current_);
        fingers_[static_cast<std::size_t>(current_)].tracking = true;
      }
      changed_ = true;
      return;
    }
    const bool isX = code == (typeB_ ? abs_mt_position_x : abs_x);
    const bool isY = code == (typeB_ ? abs_mt_position_y : abs_y);
    if (isX || isY) {
      std::lock_guard<std::mutex> lock(writer_.mutex());
      position_nolock(isX, value);
    }
    return;
  }
  if (type == ev_key && code == btn_touch && !typeB_) {
    std::lock_guard<std::mutex> lock(writer_.mutex());
    if (value == 0) {
      release_nolock(0);
      changed_ = true;
    } else {
      // A press at the old spot brings no position event; the frame's sync presses it.
      fingers_[0].tracking = true;
    }
    return;
  }
  if (type == ev_syn && code == syn_report) {
    std::lock_guard<std::mutex> lock(writer_.mutex());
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
