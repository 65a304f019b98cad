// The pet picture's size and place, and the scale limits of the setters and the wheel.
#include "ui/pet/pet_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr PetSize kIdleSprite{595, 435};

// Fields that are not passed keep the defaults of PetPose, so a layout case differs from another
// in these three alone.
PetPose in_pose(int id, bool sway = false, bool facingRight = false) {
    PetPose p;
    p.pose = id;
    p.sway = sway;
    p.facingRight = facingRight;
    return p;
}

// Each side is the sprite's side times the scale with the fraction dropped: at 0.3, 595 gives
// 178.5 and 435 gives 130.5.
TEST(PetPictureLayout, IdlePictureAtTheInitialScaleIs178By130) {
    const PetPictureLayout l = pet_picture_layout(kIdleSprite, kPetScaleInitial, in_pose(kPetPoseIdle));
    EXPECT_EQ(l, (PetPictureLayout{178, 130, 0, 178, 130, 0}));
}

// drawX is the expected left edge of the sprite inside the picture; name becomes the suffix of the
// test's name.
struct SwayCase {
    const char* name;
    bool sway;
    bool facingRight;
    int drawX;
};

class MovementPoseLayout : public ::testing::TestWithParam<SwayCase> {};

// The pad of 15 is added left and right, so 178 becomes 208 while the height stays 130. At rest
// the sprite starts at 15; a sway shifts it by the whole pad, to 30 or to 0, and at 30 it ends
// exactly at the picture's edge (30 + 178 = 208).
TEST_P(MovementPoseLayout, IsFifteenPixelsWiderOnEachSideAndSwaysByThePad) {
    const SwayCase c = GetParam();
    const PetPictureLayout l =
        pet_picture_layout(kIdleSprite, kPetScaleInitial, in_pose(kPetPoseMoving, c.sway, c.facingRight));
    EXPECT_EQ(l.pad, 15);
    EXPECT_EQ(l.width, 208);
    EXPECT_EQ(l.height, 130);
    EXPECT_EQ(l.spriteWidth, 178);
    EXPECT_EQ(l.drawX, c.drawX);
}

INSTANTIATE_TEST_SUITE_P(Sway, MovementPoseLayout,
                         ::testing::Values(SwayCase{"Still", false, true, 15}, SwayCase{"Right", true, true, 30},
                                           SwayCase{"Left", true, false, 0}),
                         [](const auto& p) { return std::string(p.param.name); });

// Half of 595 by 435 is 297.5 by 217.5, so this also pins that sizes are cut and not rounded up.
TEST(PetPictureLayout, SwayOutsideTheMovementPoseMovesNothing) {
    const PetPictureLayout l = pet_picture_layout(kIdleSprite, 0.5f, in_pose(kPetPoseLeftHeld, true, true));
    EXPECT_EQ(l.pad, 0);
    EXPECT_EQ(l.drawX, 0);
    EXPECT_EQ(l.width, 297);
    EXPECT_EQ(l.height, 217);
}

// A 2 by 3 sprite would be cut to nothing at the smallest scale, so each side is held at one
// pixel.
TEST(PetPictureLayout, NeverSmallerThanOnePixel) {
    const PetPictureLayout l = pet_picture_layout({2, 3}, kPetScaleMin, in_pose(kPetPoseIdle));
    EXPECT_EQ(l.spriteWidth, 1);
    EXPECT_EQ(l.spriteHeight, 1);
}

// A sprite that is reported missing has its size arguments ignored, and a 1 by 1 sprite counts as
// missing too.
TEST(PetBaseSize, IsSpriteZerosSizeOr240WhenMissingOrTiny) {
    EXPECT_EQ(pet_base_size(true, 595, 435), (PetSize{595, 435}));
    EXPECT_EQ(pet_base_size(false, 595, 435), (PetSize{240, 240}));
    EXPECT_EQ(pet_base_size(true, 1, 1), (PetSize{240, 240}));
    EXPECT_EQ(pet_base_size(true, 0, 0), (PetSize{240, 240}));
}

// The rectangle is left, top, width and height. In the second case the right edge is -1920 + 3200
// = 1280, and 1280 - 208 - 20 gives 1052.
TEST(PetFirstPosition, IsTwentyPixelsInFromTheTopRightOfTheVirtualScreen) {
    EXPECT_EQ(pet_first_position({0, 0, 1280, 1024}, 178), (PetPoint{1082, 20}));
    // A monitor left of the primary one makes the virtual screen start below zero.
    EXPECT_EQ(pet_first_position({-1920, -200, 3200, 1280}, 208), (PetPoint{1052, -180}));
}

TEST(PetScaleLimits, SetterLimitsToTenthAndOne) {
    EXPECT_FLOAT_EQ(limit_pet_scale(5.0f), 1.0f);
    EXPECT_FLOAT_EQ(limit_pet_scale(0.01f), 0.1f);
    EXPECT_FLOAT_EQ(limit_pet_scale(0.42f), 0.42f);
    EXPECT_FLOAT_EQ(limit_pet_scale(-3.0f), 0.1f);
    EXPECT_FLOAT_EQ(limit_pet_scale(std::numeric_limits<float>::infinity()), 1.0f);
    // NaN compares false with both limits, so a plain clamp would let it through; it has to end at
    // the lower limit.
    EXPECT_FLOAT_EQ(limit_pet_scale(std::numeric_limits<float>::quiet_NaN()), 0.1f);
}

TEST(PetScaleLimits, WheelStepsByFiveHundredthsWithinTheLimits) {
    EXPECT_NEAR(pet_wheel_scale(0.3f, 120), 0.35f, 1e-6);
    EXPECT_NEAR(pet_wheel_scale(0.3f, -120), 0.25f, 1e-6);
    EXPECT_NEAR(pet_wheel_scale(0.3f, 0), 0.25f, 1e-6) << "a zero delta counts as a step down";
    EXPECT_FLOAT_EQ(pet_wheel_scale(0.98f, 120), 1.0f);
    EXPECT_FLOAT_EQ(pet_wheel_scale(0.12f, -120), 0.1f);
    float s = kPetScaleInitial;
    // Forty steps of 0.05 cover far more than the range from 0.1 to 1, so the value must stop
    // exactly at the limit.
    for (int i = 0; i < 40; ++i) s = pet_wheel_scale(s, 120);
    EXPECT_FLOAT_EQ(s, 1.0f);
    for (int i = 0; i < 40; ++i) s = pet_wheel_scale(s, -120);
    EXPECT_FLOAT_EQ(s, 0.1f);
}

}  // namespace
