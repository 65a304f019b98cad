#pragma once
// Drawing of the profile's own elements: key bindings, the view lock and the compass.

#include "mapping/profile/mapping_profile.h"
#include "ui/overlay/overlay_canvas.h"

void draw_binding_mark(OverlayCanvas& c, const PcKeyBinding& binding, bool selected, bool editMode);
void draw_lock_mark(OverlayCanvas& c, const PcViewLock& lock, bool editMode);
void draw_compass_mark(OverlayCanvas& c, const PcCompass& compass, bool editMode, bool selected);
