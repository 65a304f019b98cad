#pragma once
// Where the presenter drew the picture, handed on once per drawn picture: to the direct touch
// input (mouse positions onto the phone) and, as the size of the phone's content in picture
// pixels, to the compass, whose radius is a number of those pixels.
#include "mapping/daemonlink/direct_touch_input.h"
#include "mapping/look/compass_controller.h"
#include "render/render_plan.h"

void hand_view_transform(const ViewTransform& view, PcDirectTouchInput& touch, PcCompassController& compass);

// The content's size for the compass in the geometry its held finger went down in (this moment's
// while it holds none): a held joystick must not move by the bars' width when the phone's size
// comes and the next picture is drawn.
void hand_compass_content_size(const PcDirectTouchInput& touch, PcCompassController& compass);

// The run loop's tick of the compass, its content size handed first: the phone's size comes or
// changes (a late answer, a redeploy, another phone) with no picture drawn on a still screen.
void tick_compass(const PcDirectTouchInput& touch, PcCompassController& compass);
