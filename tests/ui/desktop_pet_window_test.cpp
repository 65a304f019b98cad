// The pet's shared record and the pet thread's decisions: what a tick shows, the first placement,
// drags and the wheel in move mode.
#include "ui/pet/desktop_pet_window.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

constexpr std::int64_t kMs = 1'000'000;
constexpr PetVirtualScreen kScreen{0, 0, 1280, 1024};

// Only the addresses are used, so that each sprite has a non-null image pointer of its own without
// a picture being loaded.
int g_spriteImages[kPetSpriteCount];

PetRuntime runtime_with_sprites() {
    PetRuntime rt;
    const int sizes[kPetSpriteCount][2] = {{595, 435}, {609, 494}, {652, 474}, {696, 423}, {721, 579}};
    for (int i = 0; i < kPetSpriteCount; ++i)
        rt.sprites[static_cast<std::size_t>(i)] = {&g_spriteImages[i], sizes[i][0], sizes[i][1]};
    return rt;
}

TEST(PetSharedRecord, StateBeforeAnythingMadeItIsOffAtTheOriginAtThreeTenths) {
    PcDesktopPetWindow pet;
    const PetState s = pet.get_state();
    EXPECT_EQ(s.mode, 0);
    EXPECT_EQ(s.x, 0);
    EXPECT_EQ(s.y, 0);
    EXPECT_FLOAT_EQ(s.scale, 0.3f);
    auto shared = make_pet_shared();
    EXPECT_EQ(shared->mode, 0);
    EXPECT_FLOAT_EQ(shared->scale, 0.3f);
}

TEST(PetSharedRecord, SettersStoreWhatGetStateReturns) {
    PcDesktopPetWindow pet;
    pet.set_mode(2);
    pet.set_position(-40, 700);
    pet.set_scale(0.55f);
    const PetState s = pet.get_state();
    EXPECT_EQ(s.mode, 2);
    EXPECT_EQ(s.x, -40);
    EXPECT_EQ(s.y, 700);
    EXPECT_FLOAT_EQ(s.scale, 0.55f);
}

TEST(PetSharedRecord, SetScaleKeepsTheScaleBetweenATenthAndOne) {
    PcDesktopPetWindow pet;
    pet.set_scale(5.0f);
    EXPECT_FLOAT_EQ(pet.get_state().scale, 1.0f);
    pet.set_scale(0.01f);
    EXPECT_FLOAT_EQ(pet.get_state().scale, 0.1f);
}

// stop may come before start and may be repeated. It leaves the shared record alone, so the mode
// and position set after start can still be read once the thread has ended.
TEST(PetSharedRecord, StartAndStopKeepTheLastStateAndMayRepeat) {
    PcDesktopPetWindow pet;
    pet.stop();  // nothing started: nothing to do
    pet.start(nullptr);
    pet.set_mode(1);
    pet.set_position(5, 6);
    pet.stop();
    pet.stop();
    EXPECT_FALSE(pet.running());
    EXPECT_EQ(pet.get_state().mode, 1);
    EXPECT_EQ(pet.get_state().x, 5);
    EXPECT_EQ(pet.window_handle(), nullptr);
}

// Each call to tick moves the clock on by 33 ms and passes the same runtime, so what one tick
// leaves there carries over to the next. The decisions are called straight from the test, without
// start and without a window.
class PetThreadDecisions : public ::testing::Test {
protected:
    PetTickPlan tick(const PetInput& in = {}) {
        now += 33 * kMs;
        return pet.tick(rt, in, now);
    }

    PcDesktopPetWindow pet;
    PetRuntime rt = runtime_with_sprites();
    std::int64_t now = 1000 * kMs;
};

// hide marks the change from shown to hidden, so a pet that has not been shown yet asks for
// neither show nor hide.
TEST_F(PetThreadDecisions, ModeZeroKeepsTheWindowHiddenAndDrawsNothing) {
    for (int i = 0; i < 5; ++i) {
        const PetTickPlan p = tick();
        EXPECT_FALSE(p.show);
        EXPECT_FALSE(p.hide);
        EXPECT_FALSE(p.render);
    }
    pet.set_mode(0);
    EXPECT_FALSE(tick().render);
}

// show and clickThrough are orders given once, when the mode changes. The second tick leaves them
// unset, so the window is not switched again, but it still asks for a render.
TEST_F(PetThreadDecisions, ShownModeShowsOnceHalfTransparentAndClickThrough) {
    pet.set_mode(1);
    const PetTickPlan first = tick();
    EXPECT_TRUE(first.show);
    ASSERT_TRUE(first.clickThrough.has_value());
    EXPECT_TRUE(*first.clickThrough);
    EXPECT_TRUE(first.render);
    EXPECT_EQ(first.sprite, 0);
    EXPECT_FLOAT_EQ(first.opacity, 0.5f);

    const PetTickPlan second = tick();
    EXPECT_FALSE(second.show);
    EXPECT_FALSE(second.clickThrough.has_value());
    EXPECT_TRUE(second.render);
}

TEST_F(PetThreadDecisions, MoveModeIsOpaqueAndTakesClicksThenOffHidesIt) {
    pet.set_mode(1);
    tick();
    pet.set_mode(2);
    const PetTickPlan move = tick();
    ASSERT_TRUE(move.clickThrough.has_value());
    EXPECT_FALSE(*move.clickThrough);
    EXPECT_FLOAT_EQ(move.opacity, 1.0f);

    pet.set_mode(0);
    const PetTickPlan off = tick();
    EXPECT_TRUE(off.hide);
    EXPECT_FALSE(off.render);
    EXPECT_FALSE(tick().hide) << "hidden once";
}

TEST_F(PetThreadDecisions, TicksFollowThePoseOfTheHeldInput) {
    pet.set_mode(1);
    PetInput l;
    l.leftButton = true;
    tick(l);
    tick(l);
    EXPECT_EQ(tick(l).sprite, 1);
}

TEST_F(PetThreadDecisions, FirstRenderPlacesAtTopRightReplacingALoadedPosition) {
    pet.set_position(300, 400);  // a slot loaded before the pet was first shown
    pet.set_mode(1);
    const PetTickPlan p = tick();
    const PetRenderPlan r = pet.prepare_render(rt, p.state, p.sprite, kScreen);
    // 595 x 0.3 = 178.5 and 435 x 0.3 = 130.5 lose their fractions. The pet then stands 20 pixels
    // from the top and right edges, at x = 1280 - 178 - 20 = 1082.
    EXPECT_EQ(r.layout.width, 178);
    EXPECT_EQ(r.layout.height, 130);
    EXPECT_EQ(r.position, (PetPoint{1280 - 178 - 20, 20}));
    EXPECT_TRUE(r.spriteValid);
    // The chosen place is also written to the shared record, so the loaded 300, 400 is gone from
    // there too.
    EXPECT_EQ(pet.get_state().x, 1082);
    EXPECT_EQ(pet.get_state().y, 20);

    // A slot loaded while the pet is visible moves it.
    pet.set_position(10, 30);
    const PetTickPlan later = tick();
    EXPECT_EQ(pet.prepare_render(rt, later.state, later.sprite, kScreen).position, (PetPoint{10, 30}));
}

// Sprite 4 is 721 x 579 but is laid out with the 595 x 435 of sprite 0, so a change of pose does
// not change the size.
TEST_F(PetThreadDecisions, BaseSizeIsTakenFromSpriteZeroForEverySprite) {
    pet.set_mode(1);
    PetState s = tick().state;
    s.scale = 1.0f;
    const PetRenderPlan r = pet.prepare_render(rt, s, 4, kScreen);
    EXPECT_EQ(r.layout.spriteWidth, 595);
    EXPECT_EQ(r.layout.spriteHeight, 435);
}

TEST_F(PetThreadDecisions, MissingSpritesGiveATransparentPictureOfTheFallbackSize) {
    PetRuntime bare;
    pet.set_mode(1);
    const PetState s = pet.get_state();
    const PetRenderPlan r = pet.prepare_render(bare, s, 0, kScreen);
    EXPECT_FALSE(r.spriteValid);
    EXPECT_EQ(r.layout.width, 72);  // 240 x 0.3
    // Five sprites give the indices 0 to 4; an index on either side is answered like a missing
    // picture.
    EXPECT_FALSE(pet.prepare_render(rt, s, 5, kScreen).spriteValid);
    EXPECT_FALSE(pet.prepare_render(rt, s, -1, kScreen).spriteValid);
}

TEST_F(PetThreadDecisions, DragInMoveModeMovesByTheCursorsTravel) {
    pet.set_mode(2);
    pet.set_position(1000, 50);
    // The drag works from the window and cursor positions at its start: x = 1000 + (900 - 1010) =
    // 890 and y = 50 + (160 - 60) = 150. Had the refused second call replaced the starting cursor,
    // x would come out as 1900.
    EXPECT_TRUE(pet.begin_drag(rt, {1010, 60}));
    EXPECT_FALSE(pet.begin_drag(rt, {0, 0})) << "a drag runs already";
    pet.drag_to(rt, {900, 160}, true);
    EXPECT_EQ(pet.get_state().x, 890);
    EXPECT_EQ(pet.get_state().y, 150);
    pet.drag_to(rt, {0, 0}, false);  // a move without the left button held is not part of the drag
    EXPECT_EQ(pet.get_state().x, 890);
    EXPECT_TRUE(pet.end_drag(rt));
    EXPECT_FALSE(pet.end_drag(rt));
    pet.drag_to(rt, {0, 0}, true);
    EXPECT_EQ(pet.get_state().x, 890) << "the drag has ended";
}

// drag_to depends on a begin_drag that succeeded; after a refusal even a move with the left button
// held leaves the position alone.
TEST_F(PetThreadDecisions, NoDragOutsideMoveMode) {
    pet.set_mode(1);
    EXPECT_FALSE(pet.begin_drag(rt, {10, 10}));
    pet.drag_to(rt, {500, 500}, true);
    EXPECT_EQ(pet.get_state().x, 0);
}

TEST_F(PetThreadDecisions, WheelScalesOnlyInMoveModeAndNotDuringADrag) {
    pet.set_mode(1);
    pet.wheel(rt, 120);
    EXPECT_FLOAT_EQ(pet.get_state().scale, 0.3f);
    pet.set_mode(2);
    pet.wheel(rt, 120);
    // One notch of 120 changes the scale by 0.05, so 0.3 goes to 0.35 and two notches back give
    // 0.25. Repeated float steps are not exact, hence the tolerance.
    EXPECT_NEAR(pet.get_state().scale, 0.35f, 1e-6);
    pet.wheel(rt, -120);
    pet.wheel(rt, -120);
    EXPECT_NEAR(pet.get_state().scale, 0.25f, 1e-6);
    ASSERT_TRUE(pet.begin_drag(rt, {0, 0}));
    pet.wheel(rt, 120);
    EXPECT_NEAR(pet.get_state().scale, 0.25f, 1e-6);
    pet.end_drag(rt);
    // Thirty notches would add 1.5 to the 0.25, but the scale stops at 1, and on the way down at
    // 0.1.
    for (int i = 0; i < 30; ++i) pet.wheel(rt, 120);
    EXPECT_FLOAT_EQ(pet.get_state().scale, 1.0f);
    for (int i = 0; i < 30; ++i) pet.wheel(rt, -120);
    EXPECT_FLOAT_EQ(pet.get_state().scale, 0.1f);
}

}  // namespace
