/*
 * Walks the event devices by number, turns each plausible touchscreen into a scored candidate and
 * returns the best one's range, path and name. Rejection comes first, by capability, name and
 * empty range; only the survivors are ranked. The ranking gives the same choice for the same set
 * of devices, whatever order they were read in. When nothing survives, the result keeps its
 * default range and empty strings.
 */
#include "daemon/touch_probe.h"

#include <algorithm>

#include "daemon/daemon_log.h"

namespace {

// Matched as substrings of a lower-cased name, so entries in these lists must be lower case.
// "tessil" also keeps out the daemon's own device, which is named tessil-touch.
const std::vector<std::string_view> kVirtualWords{"virtual", "uinput", "tessil", "oai-virtual"};
const std::vector<std::string_view> kPointerWords{"mouse",    "trackpad",         "touchpad",
                                                  "keyboard", "consumer control", "system control"};
const std::vector<std::string_view> kOtherSensorWords{"fingerprint", "pwrkey",  "power", "haptic",
                                                      "vibrator",    "headset", "jack"};

bool empty_range(const AxisRange& r) { return r.xmax <= r.xmin || r.ymax <= r.ymin; }

// Widened before subtracting, since the difference of two int32 limits may not fit in int32. A
// range of 0..19040 by 0..30400 gives 578816000.
std::int64_t axis_area(const AxisRange& r) {
    const std::int64_t w = static_cast<std::int64_t>(r.xmax) - r.xmin;
    const std::int64_t h = static_cast<std::int64_t>(r.ymax) - r.ymin;
    if (w <= 0 || h <= 0) return 0;
    return w * h;
}

}  // namespace

bool contains_any(std::string_view text, const std::vector<std::string_view>& words) {
    for (std::string_view w : words) {
        if (text.find(w) != std::string_view::npos) return true;
    }
    return false;
}

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::optional<TouchCandidate> evaluate_touch_device(const std::string& path, const EvdevDeviceInfo& info) {
    const bool mtPair = info.hasMtX && info.hasMtY;
    const bool absPair = info.hasAbsX && info.hasAbsY;
    // The X and Y axes must come from the same family: an MT X with only a plain Y is no pair.
    if (!info.direct || !(mtPair || absPair)) return std::nullopt;
    const std::string lower = lower_ascii(info.name);
    if (contains_any(lower, kVirtualWords) || contains_any(lower, kPointerWords) ||
        contains_any(lower, kOtherSensorWords)) {
        return std::nullopt;
    }

    TouchCandidate c;
    c.path = path;
    c.name = info.name;
    c.direct = info.direct;
    c.hasMtX = info.hasMtX;
    c.hasMtY = info.hasMtY;
    c.hasAbsX = info.hasAbsX;
    c.hasAbsY = info.hasAbsY;
    c.hasMtSlot = info.hasMtSlot;
    c.hasTrackingId = info.hasTrackingId;
    c.hasBtnTouch = info.hasBtnTouch;

    bool haveRange = false;
    // The plain axes win when their range is usable. If they are missing or empty, as after a
    // failed query (0..-1), the MT range is taken instead.
    if (absPair) {
        c.range = {info.absX.minimum, info.absY.minimum, info.absX.maximum, info.absY.maximum};
        haveRange = !empty_range(c.range);
    }
    if (!haveRange && mtPair) {
        c.range = {info.mtX.minimum, info.mtY.minimum, info.mtX.maximum, info.mtY.maximum};
    }
    if (empty_range(c.range)) return std::nullopt;

    // A device with everything scores 174; one with plain axes and BTN_TOUCH only scores 130.
    c.score = 110 + (mtPair ? 24 : 0) + (absPair ? 12 : 0) + (c.hasTrackingId ? 12 : 0) + (c.hasMtSlot ? 8 : 0) +
              (c.hasBtnTouch ? 8 : 0);
    return c;
}

bool touch_candidate_before(const TouchCandidate& a, const TouchCandidate& b) {
    if (a.score != b.score) return a.score > b.score;
    const std::int64_t areaA = axis_area(a.range);
    const std::int64_t areaB = axis_area(b.range);
    if (areaA != areaB) return areaA > areaB;
    // Bytewise order puts event10 before event2; it only has to be the same every time.
    return a.path < b.path;
}

TouchProbeResult choose_touch_candidate(std::vector<TouchCandidate> candidates, const DaemonLog& log) {
    TouchProbeResult result;
    if (candidates.empty()) {
        log("tessild: touch probe failed, fallback raw old-default 0..19040,0..30400\n");
        return result;
    }
    std::stable_sort(candidates.begin(), candidates.end(), touch_candidate_before);
    result.range = candidates.front().range;
    result.path = candidates.front().path;
    result.name = candidates.front().name;
    return result;
}

TouchProbeResult detect_touch_range(EvdevQuery& query, const DaemonLog& log) {
    std::vector<TouchCandidate> candidates;
    for (int n = 0; n < kProbeDeviceCount; ++n) {
        EvdevDeviceInfo info;
        // A number that cannot be read is skipped and does not end the search, because event
        // numbers can have gaps.
        if (!query.read_device(n, info)) continue;
        if (auto c = evaluate_touch_device("/dev/input/event" + std::to_string(n), info)) {
            candidates.push_back(std::move(*c));
        }
    }
    return choose_touch_candidate(std::move(candidates), log);
}
