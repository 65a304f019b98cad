// The pet's pose over time: debounce, the right-click latch, the animation steps and the facing.
#include "ui/pet/pet_pose.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Times in these tests are nanoseconds.
constexpr std::int64_t kMs = 1'000'000;
constexpr std::int64_t kTickNs = 33 * kMs;

PetInput none() { return {}; }
PetInput left() {
    PetInput in;
    in.leftButton = true;
    return in;
}
PetInput right() {
    PetInput in;
    in.rightButton = true;
    return in;
}
PetInput keyD() {
    PetInput in;
    in.keyD = true;
    return in;
}
PetInput keyA() {
    PetInput in;
    in.keyA = true;
    return in;
}

// Drives the pose with 33 ms timer ticks, as the pet window's timer does.
class PoseClock : public ::testing::Test {
protected:
    // Ticks until `untilNs` (inclusive of the last tick not past it).
    void hold(const PetInput& in, std::int64_t durationNs) {
        // The clock is left at the last tick and not at the end of the duration: 100 ms runs three
        // ticks and stops at 99 ms. The first tick comes 33 ms after the old time, so a newly held
        // input is first seen there.
        const std::int64_t end = now + durationNs;
        while (now + kTickNs <= end) {
            now += kTickNs;
            update_pet_pose(pose, in, now);
        }
    }
    // Makes a single update at a chosen time, for limits that fall between two 33 ms ticks. It
    // moves the clock as well, so a later hold continues from there.
    void tick_at(const PetInput& in, std::int64_t t) {
        now = t;
        update_pet_pose(pose, in, now);
    }

    PetPose pose;
    std::int64_t now = 1000 * kMs;
};

TEST_F(PoseClock, IdleStaysIdleWithNoInput) {
    hold(none(), 2000 * kMs);
    EXPECT_EQ(pose.pose, kPetPoseIdle);
    EXPECT_EQ(pet_sprite_for_pose(pose), 0);
}

TEST_F(PoseClock, LeftButtonShowsItsPoseAfterFiftyMillisecondsFromIdle) {
    tick_at(none(), now);
    // The debounce runs from the first tick that sees the button, which is why the times are
    // counted from here.
    const std::int64_t pressed = now + kMs;
    tick_at(left(), pressed);
    tick_at(left(), pressed + 49 * kMs);
    EXPECT_EQ(pose.pose, kPetPoseIdle);
    tick_at(left(), pressed + 50 * kMs);
    EXPECT_EQ(pose.pose, kPetPoseLeftHeld);
    EXPECT_EQ(pet_sprite_for_pose(pose), 1);
}

TEST_F(PoseClock, LeftButtonPoseAlternatesItsTwoSpritesEveryTwoHundredMilliseconds) {
    tick_at(none(), now);
    const std::int64_t entered = now + 50 * kMs;
    tick_at(left(), now + kMs);
    // This tick is 50 ms after the one that first saw the button, just enough to enter the pose.
    tick_at(left(), entered + kMs);
    ASSERT_EQ(pose.pose, kPetPoseLeftHeld);
    const std::int64_t flipBase = pose.lastFlip;  // the last idle tick set it
    tick_at(left(), flipBase + 199'999'999);
    EXPECT_EQ(pet_sprite_for_pose(pose), 1) << "exactly 199.999999 ms is not yet a step";
    tick_at(left(), flipBase + 200 * kMs);
    EXPECT_EQ(pet_sprite_for_pose(pose), 2);
    // A step restarts the 200 ms: the sprite changed at 200, so 300 is too early and 401 is late
    // enough for the next change.
    tick_at(left(), flipBase + 300 * kMs);
    EXPECT_EQ(pet_sprite_for_pose(pose), 2);
    tick_at(left(), flipBase + 401 * kMs);
    EXPECT_EQ(pet_sprite_for_pose(pose), 1);
}

// Leaving a held pose needs 500 ms of the new input, ten times the wait from idle, so the pose
// does not flicker between quick clicks.
TEST_F(PoseClock, ReleasingTheLeftButtonReturnsToIdleOnlyAfterFiveHundredMilliseconds) {
    hold(left(), 300 * kMs);
    ASSERT_EQ(pose.pose, kPetPoseLeftHeld);
    const std::int64_t released = now + kMs;
    tick_at(none(), released);
    tick_at(none(), released + 499 * kMs);
    EXPECT_EQ(pose.pose, kPetPoseLeftHeld);
    tick_at(none(), released + 500 * kMs);
    EXPECT_EQ(pose.pose, kPetPoseIdle);
    EXPECT_FALSE(pose.frameFlip);
}

TEST_F(PoseClock, ShortRightClickChangesNothing) {
    tick_at(right(), now + kMs);
    // The button has been seen for 39 ms here, short of the 50 ms, so neither the pose nor the
    // latch is set.
    tick_at(right(), now + 40 * kMs);
    hold(none(), 1000 * kMs);
    EXPECT_EQ(pose.pose, kPetPoseIdle);
    EXPECT_FALSE(pose.rightLatched);
}

TEST_F(PoseClock, RightClickPoseStaysAfterReleaseUntilLeftOrMovementEndsIt) {
    const std::int64_t pressed = now + kMs;
    tick_at(right(), pressed);
    tick_at(right(), pressed + 50 * kMs);
    ASSERT_EQ(pose.pose, kPetPoseRightClick);
    EXPECT_TRUE(pose.rightLatched);
    EXPECT_EQ(pet_sprite_for_pose(pose), 3);
    hold(none(), 3000 * kMs);
    EXPECT_EQ(pose.pose, kPetPoseRightClick) << "the latch keeps the pose after the button is up";

    // A movement key ends the latch; the pose follows once the key has stayed held 500 ms.
    const std::int64_t key = now + kMs;
    tick_at(keyA(), key);
    EXPECT_FALSE(pose.rightLatched);
    tick_at(keyA(), key + 499 * kMs);
    EXPECT_EQ(pose.pose, kPetPoseRightClick);
    tick_at(keyA(), key + 500 * kMs);
    EXPECT_EQ(pose.pose, kPetPoseMoving);
    EXPECT_EQ(pet_sprite_for_pose(pose), 4);
}

// The left press lasts a single tick, yet it drops the latch, so idle can become the next pose.
// The first hold ends with idle seen for 462 ms; the second passes 500 ms.
TEST_F(PoseClock, ALeftPressShorterThanTheDebounceStillEndsTheLatch) {
    hold(right(), 100 * kMs);
    ASSERT_EQ(pose.pose, kPetPoseRightClick);
    tick_at(left(), now + kMs);
    hold(none(), 499 * kMs);
    EXPECT_EQ(pose.pose, kPetPoseRightClick);
    hold(none(), 100 * kMs);
    EXPECT_EQ(pose.pose, kPetPoseIdle);
}

TEST_F(PoseClock, EnteringTheRightClickPoseClearsTheAnimation) {
    // D is seen at 33 ms and the pose starts at 99 ms. The last idle tick, at 66 ms, is the base
    // of the animation, so the tick at 297 ms is the first one past 200 ms and turns the sway on.
    hold(keyD(), 300 * kMs);
    ASSERT_EQ(pose.pose, kPetPoseMoving);
    ASSERT_TRUE(pose.sway);
    const std::int64_t pressed = now + kMs;
    tick_at(right(), pressed);
    tick_at(right(), pressed + 500 * kMs);
    ASSERT_EQ(pose.pose, kPetPoseRightClick);
    EXPECT_FALSE(pose.sway);
    EXPECT_FALSE(pose.frameFlip);
    EXPECT_EQ(pose.lastFlip, pressed + 500 * kMs);
}

TEST_F(PoseClock, MovementPoseSwaysAndFacesTheWayOfD) {
    hold(keyD(), 100 * kMs);
    ASSERT_EQ(pose.pose, kPetPoseMoving);
    EXPECT_TRUE(pose.facingRight);
    const bool before = pose.sway;
    // Seven ticks bring exactly one sway step; a second one would put the value back and hide the
    // change.
    hold(keyD(), 231 * kMs);
    EXPECT_NE(pose.sway, before);

    PetInput aAndD = keyA();
    aAndD.keyD = true;
    // The facing follows the keys at once, without a debounce, and D wins when both keys are down.
    tick_at(keyA(), now + kMs);
    EXPECT_FALSE(pose.facingRight);
    tick_at(aAndD, now + kMs);
    EXPECT_TRUE(pose.facingRight);
}

TEST_F(PoseClock, LeftButtonWinsOverMovementKeysAndTheRightButton) {
    PetInput all = left();
    all.rightButton = true;
    all.keyW = true;
    hold(all, 100 * kMs);
    EXPECT_EQ(pose.pose, kPetPoseLeftHeld);
}

TEST_F(PoseClock, ACandidateThatChangesRestartsItsDebounce) {
    hold(left(), 100 * kMs);
    ASSERT_EQ(pose.pose, kPetPoseLeftHeld);
    const std::int64_t t = now + kMs;
    tick_at(keyD(), t);
    // Idle replaces the movement key as the candidate, so its 500 ms start here. Counted from t,
    // the pose would already have ended at 700 ms.
    tick_at(none(), t + 300 * kMs);
    tick_at(none(), t + 700 * kMs);
    EXPECT_EQ(pose.pose, kPetPoseLeftHeld) << "idle was seen only 400 ms";
    tick_at(none(), t + 800 * kMs);
    EXPECT_EQ(pose.pose, kPetPoseIdle);
}

}  // namespace
