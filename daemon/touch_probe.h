#pragma once
// Choosing the phone's own touchscreen among the evdev devices: its raw range becomes the range of
// the virtual touchscreen, its path is what the mirror grabs.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "daemon/daemon_log.h"
#include "daemon/display_config.h"

inline constexpr int kProbeDeviceCount = 128;

// What the probe learns of one device. A query that failed leaves its bits clear, its range
// at the failure values (minimum 0, maximum -1).
struct EvdevAbsRange {
    std::int32_t minimum = 0;
    std::int32_t maximum = -1;
};

struct EvdevDeviceInfo {
    std::string name;  // as the kernel reports it, empty when unreadable
    bool direct = false;
    bool hasMtX = false, hasMtY = false, hasAbsX = false, hasAbsY = false;
    bool hasMtSlot = false, hasTrackingId = false, hasBtnTouch = false;
    EvdevAbsRange absX, absY, mtX, mtY;
};

// Reads one device's capabilities; the probe's only contact with the system.
class EvdevQuery {
public:
    virtual ~EvdevQuery() = default;
    // False when /dev/input/event<index> cannot be opened.
    virtual bool read_device(int index, EvdevDeviceInfo& info) = 0;
};

struct TouchCandidate {
    std::string path;
    std::string name;
    bool direct = false;
    bool hasMtX = false, hasMtY = false, hasAbsX = false, hasAbsY = false;
    bool hasMtSlot = false, hasTrackingId = false, hasBtnTouch = false;
    AxisRange range;
    std::int32_t score = 0;
};

struct TouchProbeResult {
    AxisRange range = kFallbackAxisRange;
    std::string path;
    std::string name;
};

bool contains_any(std::string_view text, const std::vector<std::string_view>& words);
std::string lower_ascii(std::string_view text);

// The candidate for one device, or nothing when it is rejected.
std::optional<TouchCandidate> evaluate_touch_device(const std::string& path, const EvdevDeviceInfo& info);

// Ranking: score, then axis area, then path bytewise; true when a goes first.
bool touch_candidate_before(const TouchCandidate& a, const TouchCandidate& b);

TouchProbeResult choose_touch_candidate(std::vector<TouchCandidate> candidates, const DaemonLog& log);

TouchProbeResult detect_touch_range(EvdevQuery& query, const DaemonLog& log);
