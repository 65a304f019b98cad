#pragma once
// Pairing of main and centre-region pictures by capture time in the synchronised mode.
#include <cstddef>
#include <cstdint>
#include <deque>

#include "app/shared/frame_record.h"

inline constexpr std::size_t kMaxQueuedFrames = kMaxPairingQueueFrames;

using FrameQueue = std::deque<FrameRecord>;

struct PairingDrops {
    int main = 0;
    int roi = 0;
};

// How far apart (ns) two capture times may lie and still show as one picture: half a frame at the
// capture rate plus 1 ms, between 4 and 12 ms.
std::int64_t pairing_tolerance_ns(int screenFps);

// Keeps each queue at kMaxQueuedFrames, then drops fronts that are too old to ever pair with the
// other queue's front.
void trim_frame_queues(FrameQueue& mainQueue, FrameQueue& roiQueue, std::int64_t toleranceNs, PairingDrops& drops);

// Finds the closest qualifying pair (first found on a tie), moves both out and drops everything
// queued before them. False when no pair qualifies; the queues are then left as they were.
bool pair_frames_by_timestamp(FrameQueue& mainQueue, FrameQueue& roiQueue, std::int64_t toleranceNs,
                              FrameRecord& outMain, FrameRecord& outRoi, PairingDrops& drops);
