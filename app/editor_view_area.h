#pragma once
// Where the mapping editor finds the overlay picture in the client area.
#include "render/render_plan.h"
#include "ui/editor/mapping_editor.h"

// The video rectangle of the last picture drawn, as the overlay layer covers it (a picture of the
// rectangle's whole pixels from its rounded corner), or the whole client area while no picture
// has been drawn, when the overlay covers the client.
EditorViewArea editor_view_area(int clientWidth, int clientHeight, const ViewTransform& shown);
