#pragma once
// Where the presenter drew the picture, handed on once per drawn picture: to the direct touch
// input (mouse positions onto the phone) and, as the size of the phone's content in picture
// pixels, to the compass, whose radius is a number of those pixels.
#include "mapping/daemonlink/direct_touch_input.h"
#include "mapping/look/compass_controller.h"
#include "render/render_plan.h"

void hand_view_transform(const ViewTransform& view, PcDirectTouchInput& touch, PcCompassController& compass);
