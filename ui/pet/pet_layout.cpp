/*
 * Turns a base size, a scale and a pose into whole-pixel picture sizes and offsets, keeping the
 * scale within its limits and each scaled side at 1 pixel or more.
 */
#include "ui/pet/pet_layout.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

int scaled(int length, float scale) {
    const double v = static_cast<double>(length) * static_cast<double>(scale);
    // Written as a negated test so that a NaN product is caught along with one too large for int.
    if (!(v < static_cast<double>(std::numeric_limits<int>::max()))) return std::numeric_limits<int>::max();
    return std::max(1, static_cast<int>(v));
}

}  // namespace

float limit_pet_scale(float scale) {
    // NaN fails every comparison and would pass through min and max unchanged.
    if (std::isnan(scale)) return kPetScaleMin;
    return std::max(std::min(scale, kPetScaleMax), kPetScaleMin);
}

float pet_wheel_scale(float scale, int wheelDelta) {
    return limit_pet_scale(wheelDelta > 0 ? scale + kPetWheelStep : scale - kPetWheelStep);
}

PetSize pet_base_size(bool spriteZeroPresent, int width, int height) {
    if (!spriteZeroPresent || (width <= 1 && height <= 1)) return {kPetFallbackBaseSize, kPetFallbackBaseSize};
    return {width, height};
}

PetPictureLayout pet_picture_layout(PetSize base, float scale, const PetPose& pose) {
    PetPictureLayout l;
    l.spriteWidth = scaled(base.width, scale);
    l.spriteHeight = scaled(base.height, scale);
    const bool moving = pose.pose == kPetPoseMoving;
    l.pad = moving ? static_cast<int>(scale * static_cast<float>(kPetSwayPadPerScale)) : 0;
    l.width = l.spriteWidth + 2 * l.pad;
    l.height = l.spriteHeight;
    int sway = 0;
    // Base 240 at scale 0.3 gives sprite width 72, pad 15 and picture width 102; drawX is 15 at
    // rest, 30 swayed right and 0 swayed left.
    if (moving && pose.sway) sway = pose.facingRight ? l.pad : -l.pad;
    l.drawX = l.pad + sway;
    return l;
}

PetPoint pet_first_position(const PetVirtualScreen& screen, int pictureWidth) {
    return {screen.left + screen.width - pictureWidth - kPetEdgeInset, screen.top + kPetEdgeInset};
}
