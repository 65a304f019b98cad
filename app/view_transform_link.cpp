/*
 * Passes the drawn picture's placement to the touch input, then reads the content size back from
 * there for the compass, so the touch input must be updated first.
 */
#include "app/view_transform_link.h"

void hand_view_transform(const ViewTransform& view, PcDirectTouchInput& touch, PcCompassController& compass) {
    if (!view.valid) return;
    touch.set_view_transform(view.x, view.y, view.width, view.height, view.pictureWidth, view.pictureHeight);
    hand_compass_content_size(touch, compass);
}

void hand_compass_content_size(const PcDirectTouchInput& touch, PcCompassController& compass) {
    std::int32_t width = 0;
    std::int32_t height = 0;
    // Slot -1 asks for the current geometry, no finger being held.
    const int slot = compass.touching() ? compass.slot() : -1;
    if (touch.finger_content_size(slot, width, height) && width > 1 && height > 1)
        compass.set_screen_size(width, height);
}

void tick_compass(const PcDirectTouchInput& touch, PcCompassController& compass) {
    hand_compass_content_size(touch, compass);
    compass.tick();
}
