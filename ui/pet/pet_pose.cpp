/*
 * Each tick turns the raw input into a wanted pose, commits it once it has lasted through the
 * debounce, then advances the animation of the pose in force.
 */
#include "ui/pet/pet_pose.h"

namespace {

// The left button beats the movement keys, which beat the right button. With A and D both held,
// the pet faces right.
int wanted_pose(PetPose& p, const PetInput& in) {
    if (in.leftButton) {
        p.rightLatched = false;
        return kPetPoseLeftHeld;
    }
    if (in.keyW || in.keyA || in.keyS || in.keyD) {
        p.rightLatched = false;
        p.facingRight = in.keyD;
        return kPetPoseMoving;
    }
    return (p.rightLatched || in.rightButton) ? kPetPoseRightClick : kPetPoseIdle;
}

}  // namespace

void update_pet_pose(PetPose& p, const PetInput& input, std::int64_t nowNs) {
    const int wanted = wanted_pose(p, input);
    // Returning to the current pose cancels a pending change: a left button released for 300 ms
    // and pressed again never leaves its pose.
    if (wanted == p.pose) {
        p.candidate = wanted;
        p.candidateSince = nowNs;
    } else {
        if (wanted != p.candidate) {
            p.candidate = wanted;
            p.candidateSince = nowNs;
        }
        const std::int64_t needed = p.pose == kPetPoseIdle ? kPetDebounceFromIdleNs : kPetDebounceOtherNs;
        if (nowNs - p.candidateSince >= needed) {
            p.pose = wanted;
            if (wanted == kPetPoseRightClick) {
                // Latched only on commit, so a right press shorter than the debounce leaves no
                // trace.
                p.rightLatched = true;
                p.frameFlip = false;
                p.sway = false;
                p.lastFlip = nowNs;
                return;
            }
        }
    }

    if (p.pose == kPetPoseLeftHeld || p.pose == kPetPoseMoving) {
        if (nowNs - p.lastFlip > kPetAnimationStepNs) {
            if (p.pose == kPetPoseLeftHeld) {
                p.frameFlip = !p.frameFlip;
            } else {
                p.sway = !p.sway;
            }
            p.lastFlip = nowNs;
        }
    } else {
        p.frameFlip = false;
        p.sway = false;
        // Kept current while nothing animates, so the first step comes a full interval after the
        // animation starts.
        p.lastFlip = nowNs;
    }
}

int pet_sprite_for_pose(const PetPose& p) {
    switch (p.pose) {
        case kPetPoseLeftHeld: return p.frameFlip ? 2 : 1;
        case kPetPoseRightClick: return 3;
        case kPetPoseMoving: return 4;
        default: return 0;
    }
}
