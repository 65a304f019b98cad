#include "app/view_transform_link.h"

void hand_view_transform(const ViewTransform& view, PcDirectTouchInput& touch, PcCompassController& compass) {
    if (!view.valid) return;
    touch.set_view_transform(view.x, view.y, view.width, view.height, view.pictureWidth, view.pictureHeight);
    std::int32_t width = 0;
    std::int32_t height = 0;
    touch.oriented_phone_size(width, height);
    if (width > 1 && height > 1) compass.set_screen_size(width, height);
}
