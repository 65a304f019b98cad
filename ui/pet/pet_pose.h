#pragma once
// The desktop pet's pose: which picture it shows for the mouse buttons and movement keys held
// anywhere on the desktop, with a debounce so short presses do not make it flicker.
#include <cstdint>

// What the pet sees of the input on one tick (asynchronous button and key state).
struct PetInput {
    bool leftButton = false;
    bool rightButton = false;
    bool keyW = false;
    bool keyA = false;
    bool keyS = false;
    bool keyD = false;
};

enum PetPoseId : int {
    kPetPoseIdle = 0,
    kPetPoseLeftHeld = 1,
    kPetPoseRightClick = 2,
    kPetPoseMoving = 3,
};

inline constexpr std::int64_t kPetDebounceFromIdleNs = 50'000'000;
inline constexpr std::int64_t kPetDebounceOtherNs = 500'000'000;
// An animation step happens once more than this has passed since the last one (so every 200 ms).
inline constexpr std::int64_t kPetAnimationStepNs = 199'999'999;

struct PetPose {
    int pose = kPetPoseIdle;
    int candidate = kPetPoseIdle;     // pose waiting for its debounce
    std::int64_t candidateSince = 0;  // steady-clock ns since the candidate has been seen
    bool rightLatched = false;        // pose 2 stays until the left button or a movement key ends it
    bool frameFlip = false;           // second picture of pose 1
    bool sway = false;                // sway offset of pose 3
    bool facingRight = false;         // D was held when the pose was last evaluated as 3
    std::int64_t lastFlip = 0;        // steady-clock ns of the last animation step
};

// One tick of the pose at steady-clock time nowNs.
void update_pet_pose(PetPose& pose, const PetInput& input, std::int64_t nowNs);

// The sprite a pose shows: 0 idle, 1 or 2 (alternating) left button, 3 right click, 4 moving.
int pet_sprite_for_pose(const PetPose& pose);
