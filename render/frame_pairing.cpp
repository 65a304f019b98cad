/*
 * Matches main and centre-region records whose capture times lie close enough together. The
 * capture rate gives the tolerance, trimming bounds the queues and discards stale fronts, and an
 * exhaustive search then picks the closest pair. Both queues are expected oldest first, since
 * dropping from the front relies on it. Discarded records are added to the caller's drop counters.
 */
#include "render/frame_pairing.h"

#include <algorithm>

namespace {
constexpr std::int64_t kNsPerSecond = 1'000'000'000;
constexpr int kMinRate = 30;
constexpr int kMaxRate = 240;
constexpr std::int64_t kToleranceExtraNs = 1'000'000;
constexpr std::int64_t kHalfFrameCapNs = 11'000'000;
constexpr std::int64_t kMaxToleranceNs = 12'000'000;
constexpr std::int64_t kMinToleranceNs = 4'000'000;

// Both times are above 0, so their difference cannot overflow whatever the sender stamped.
std::int64_t time_distance(std::int64_t a, std::int64_t b) { return a > b ? a - b : b - a; }

// The checks for positive times must stay ahead of time_distance, which relies on them. Comparing
// the full size keeps a region cut from a picture of another size off this main picture.
bool qualifies(const FrameRecord& main, const FrameRecord& roi, std::int64_t toleranceNs) {
    return main.sequence != 0 && roi.sequence != 0 && main.captureTimeNs > 0 && roi.captureTimeNs > 0 &&
           roi.has_valid_roi() && main.width == roi.fullWidth && main.height == roi.fullHeight &&
           time_distance(roi.captureTimeNs, main.captureTimeNs) <= toleranceNs;
}
}  // namespace

std::int64_t pairing_tolerance_ns(int screenFps) {
    int rate = screenFps;
    if (rate > kMaxRate) rate = kMaxRate;
    // Also turns a zero or negative rate into 30, which keeps the division below defined.
    if (rate <= kMinRate) rate = kMinRate;
    // At 60 fps half a frame is 8,333,333 ns and the tolerance 9,333,333 ns. At 30 fps the half
    // exceeds the 11 ms cap and gives 12 ms; at 240 fps 3,083,333 ns is raised to 4 ms.
    const std::int64_t half = (kNsPerSecond / rate) / 2;
    const std::int64_t tolerance = half < kHalfFrameCapNs ? half + kToleranceExtraNs : kMaxToleranceNs;
    return std::max(tolerance, kMinToleranceNs);
}

void trim_frame_queues(FrameQueue& mainQueue, FrameQueue& roiQueue, std::int64_t toleranceNs, PairingDrops& drops) {
    while (mainQueue.size() > kMaxQueuedFrames) {
        mainQueue.pop_front();
        ++drops.main;
    }
    while (roiQueue.size() > kMaxQueuedFrames) {
        roiQueue.pop_front();
        ++drops.roi;
    }
    while (!mainQueue.empty() && !roiQueue.empty()) {
        const std::int64_t mainTime = mainQueue.front().captureTimeNs;
        const std::int64_t roiTime = roiQueue.front().captureTimeNs;
        // Without a capture time the age of a front cannot be judged, so it stays until the size
        // limit or a later match removes it.
        if (mainTime <= 0 || roiTime <= 0) break;
        // With a 9 ms tolerance, a main front at 100 ms facing a region front at 120 ms is
        // dropped: later region records should be newer still.
        if (roiTime > mainTime && roiTime - mainTime > toleranceNs) {
            mainQueue.pop_front();
            ++drops.main;
        } else if (mainTime > roiTime && mainTime - roiTime > toleranceNs) {
            roiQueue.pop_front();
            ++drops.roi;
        } else {
            break;
        }
    }
}

bool pair_frames_by_timestamp(FrameQueue& mainQueue, FrameQueue& roiQueue, std::int64_t toleranceNs,
                              FrameRecord& outMain, FrameRecord& outRoi, PairingDrops& drops) {
    if (mainQueue.empty() || roiQueue.empty()) return false;
    bool found = false;
    std::size_t bestMain = 0;
    std::size_t bestRoi = 0;
    std::int64_t bestDistance = 0;
    for (std::size_t i = 0; i < mainQueue.size(); ++i) {
        for (std::size_t j = 0; j < roiQueue.size(); ++j) {
            if (!qualifies(mainQueue[i], roiQueue[j], toleranceNs)) continue;
            const std::int64_t distance = time_distance(roiQueue[j].captureTimeNs, mainQueue[i].captureTimeNs);
            if (!found || distance < bestDistance) {
                found = true;
                bestMain = i;
                bestRoi = j;
                bestDistance = distance;
            }
        }
    }
    if (!found) return false;
    // Both records are moved out before erasing, because the erased range includes the matched
    // elements.
    outMain = std::move(mainQueue[bestMain]);
    outRoi = std::move(roiQueue[bestRoi]);
    mainQueue.erase(mainQueue.begin(), mainQueue.begin() + static_cast<std::ptrdiff_t>(bestMain) + 1);
    roiQueue.erase(roiQueue.begin(), roiQueue.begin() + static_cast<std::ptrdiff_t>(bestRoi) + 1);
    // Only the records skipped ahead of the match count as drops: a match at index 2 erases three
    // records and counts two.
    drops.main += static_cast<int>(bestMain);
    drops.roi += static_cast<int>(bestRoi);
    return true;
}
