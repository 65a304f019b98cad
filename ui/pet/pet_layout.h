#pragma once
// Sizes and places of the desktop pet's picture: the scale limits, the picture's size for a pose,
// the first placement at the top-right of the virtual screen and the wheel's scale steps.
#include "ui/pet/pet_pose.h"

inline constexpr float kPetScaleInitial = 0.3f;
inline constexpr float kPetScaleMin = 0.1f;
inline constexpr float kPetScaleMax = 1.0f;
inline constexpr float kPetWheelStep = 0.05f;
inline constexpr int kPetFallbackBaseSize = 240;  // when sprite 0 is missing
inline constexpr int kPetSwayPadPerScale = 50;    // room for the sway of the movement pose
inline constexpr int kPetEdgeInset = 20;          // first placement: this far in from the right and top

struct PetPoint {
    int x = 0;
    int y = 0;
    bool operator==(const PetPoint&) const = default;
};

struct PetSize {
    int width = 0;
    int height = 0;
    bool operator==(const PetSize&) const = default;
};

// The bounding rectangle of all monitors, in screen pixels.
struct PetVirtualScreen {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// At most 1.0, then at least 0.1 (a value that is not a number becomes 0.1).
float limit_pet_scale(float scale);

// One wheel notch in move mode: +0.05 for a positive delta, -0.05 otherwise, limited.
float pet_wheel_scale(float scale, int wheelDelta);

// The size every sprite is drawn at before scaling: sprite 0's natural size, or 240 x 240 when
// sprite 0 is missing or not larger than 1 x 1.
PetSize pet_base_size(bool spriteZeroPresent, int width, int height);

struct PetPictureLayout {
    int spriteWidth = 1;   // w: the sprite is drawn into w x h
    int spriteHeight = 1;  // h
    int pad = 0;           // room on each side in the movement pose
    int width = 1;         // the picture: w + 2 * pad
    int height = 1;        // the picture: h
    int drawX = 0;         // left edge of the sprite in the picture: pad + the sway offset
    bool operator==(const PetPictureLayout&) const = default;
};

PetPictureLayout pet_picture_layout(PetSize base, float scale, const PetPose& pose);

// First placement: the picture's top-right corner 20 pixels in from the virtual screen's
// top-right corner.
PetPoint pet_first_position(const PetVirtualScreen& screen, int pictureWidth);
