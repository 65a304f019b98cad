#pragma once
// What the end of the centre-region stream leaves in the shared view state, where the presenter
// sees it: no picture in the region's slot, its figures at zero, and a new region generation.
#include "app/shared/shared_view_state.h"

// The stream ended, or stayed quiet for a second: the presenter stops drawing the region's last
// picture over the live main picture, and the statistics no longer call it active.
void end_roi_stream_in_view(SharedViewState& shared);
