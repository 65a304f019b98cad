#pragma once
// Drawing of menus, macros with their step chains, the macro help and the step panel.

#include "mapping/profile/mapping_profile.h"
#include "ui/overlay/overlay_canvas.h"

void draw_menu_mark(OverlayCanvas& c, const PcMenu& menu, bool editMode, bool selected);
// selected is meant for edit mode only.
void draw_macro_mark(OverlayCanvas& c, const PcMacro& macro, bool selected, int32_t selectedStepId, bool editMode);
void draw_macro_help(OverlayCanvas& c, const OverlayRect& tile);
void draw_step_panel(OverlayCanvas& c, const PcMacroStep& step);
