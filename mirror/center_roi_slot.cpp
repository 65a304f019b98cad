/*
 * Clears the region's picture and statistics under one hold of frameMutex, so a reader locking it
 * never sees half the change.
 */
#include "mirror/center_roi_slot.h"

void end_roi_stream_in_view(SharedViewState& shared) {
    {
        std::lock_guard<std::mutex> lock(shared.frameMutex);
        shared.roiStats = RoiStreamStats{};
        shared.roiFrame = FrameRecord{};
        shared.roiFresh = false;
        shared.roiGeneration += 1;
    }
    shared.signal_frame_ready();
}
