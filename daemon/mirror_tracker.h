#pragma once
// Replays the physical touchscreen's fingers on the virtual device's slots 16..31: finger n of
// the physical device uses slot n + 16. One tracker per reader; every change happens with the
// touch writer's mutex held.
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
};

class MirrorTracker {
 public:
  // typeB: the physical device reports ABS_MT_SLOT; otherwise it is read as a basic type A device.
  MirrorTracker(TouchWriter& writer, const AxisRange& range, bool typeB)
      : writer_(writer), range_(range), typeB_(typeB) {}

  void handle_event(std::uint16_t type, std::uint16_t code, std::int32_t value);
  // The reader ends: lift every mirrored finger and flush once.
  void release_all();

  const MirrorFinger& finger(int index) const {
    return fingers_[static_cast<std::size_t>(index)];
  }
  int current_finger() const { return current_; }

 private:
  void release_nolock(int finger);
  void position_nolock(bool isX, std::int32_t value);
  void press_if_ready_nolock(int finger);

  TouchWriter& writer_;
  AxisRange range_;
  bool typeB_;
  int current_ = 0;
  bool changed_ = false;
  std::array<MirrorFinger, kMirrorFingerCount> fingers_{};
};
