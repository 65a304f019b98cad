/*
 * Exercises NormalKeyOptionsForm without a window, sending clicks and keys straight to the form
 * and reading back record() and the painted text. Stepping keeps the radius within 20000 to 60000
 * and lowering it pulls larger ranges down, while the hold effect decides which hint is painted.
 * The form only reports what an input means and goes on answering after a cancel or confirm.
 */
#include "ui/dialogs/normal_key_options.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/shared/win_messages.h"
#include "option_dialog_test_support.h"

namespace {

using namespace normal_key_options;

// A 480 x 400 client puts the 440 x 352 card at (20, 24).
constexpr FormClient kClient{480, 400};
// The far edges follow from the card's size: 20 + 440 = 460 and 24 + 352 = 376.
constexpr int32_t L = 20, T = 24, R = 460, B = 376;

TEST(NormalKeyOptions, HitTestFindsEachControlByItsRectangle) {
    const NormalKeyOptionsForm form{PcNormalKeyOptions{}};
    // Right edges are exclusive: the close mark still answers at R - 11 but not at R - 10. The 0
    // rows also cover the gaps, such as L + 125 between kNoAction, which reaches L + 119, and
    // kGetIn, which starts at L + 132.
    struct Case {
        int32_t x, y, control;
    };
    const std::vector<Case> cases{
        {R - 36, T + 10, kClose},
        {R - 11, T + 35, kClose},
        {R - 10, T + 20, 0},
        {L + 24, B - 48, kCancel},
        {L + 135, B - 15, kCancel},
        {L + 136, B - 30, 0},
        {R - 136, B - 48, kConfirm},
        {R - 25, B - 15, kConfirm},
        {L + 24, T + 74, kRandomMove},
        {L + 205, T + 107, kRandomMove},
        {L + 210, T + 90, 0},
        {L + 218, T + 74, kFixedCentre},
        {R - 25, T + 107, kFixedCentre},
        {L + 24, T + 138, kRadiusMinus},
        {L + 63, T + 169, kRadiusMinus},
        {L + 100, T + 150, 0} /* the value box */,
        {R - 64, T + 138, kRadiusPlus},
        {R - 25, T + 169, kRadiusPlus},
        {L + 24, T + 212, kNoAction},
        {L + 119, T + 245, kNoAction},
        {L + 125, T + 230, 0},
        {L + 132, T + 212, kGetIn},
        {L + 247, T + 245, kGetIn},
        {L + 260, T + 212, kGetOut},
        {R - 25, T + 245, kGetOut},
        {R - 24, T + 230, 0},
        {5, 5, 0},
    };
    const std::vector<DialogControl> controls = form.controls(kClient.width, kClient.height);
    for (const Case& c : cases) EXPECT_EQ(hit_test_controls(controls, c.x, c.y), c.control) << c.x << "," << c.y;
}

TEST(NormalKeyOptions, LoweringTheRadiusDragsTheRangesDownAndRaisingItLeavesThem) {
    PcNormalKeyOptions seed;
    seed.radius = 22000;
    seed.rangeA = 30000;
    seed.rangeB = 1800;
    NormalKeyOptionsForm form(seed);
    EXPECT_EQ(click_control(form, kClient, kRadiusMinus), DialogOutcome::Repaint);
    EXPECT_EQ(form.record().radius, 21000);
    // rangeA is cut to the new radius, min(30000, 21000) = 21000, so that it does not reach beyond
    // the circle.
    EXPECT_EQ(form.record().rangeA, 21000);
    click_control(form, kClient, kRadiusMinus);
    // The first two clicks take the radius from 22000 to 21000 and 20000; this third one finds it
    // at the lower limit.
    click_control(form, kClient, kRadiusMinus);
    EXPECT_EQ(form.record().radius, 20000) << "stops at 20000";
    EXPECT_EQ(form.record().rangeA, 20000);
    EXPECT_EQ(form.record().rangeB, 1800) << "a range inside the circle stays";
    click_control(form, kClient, kRadiusPlus);
    EXPECT_EQ(form.record().radius, 21000);
    EXPECT_EQ(form.record().rangeA, 20000) << "raising the radius does not restore the range";
}

TEST(NormalKeyOptions, ARadiusAboveTheRangeShowsTheLimitAndTheFirstStepLandsInside) {
    PcNormalKeyOptions seed;
    seed.radius = 75000;
    NormalKeyOptionsForm form(seed);
    EXPECT_TRUE(shows(form, kClient, u"半径 60"));
    click_control(form, kClient, kRadiusMinus);
    // The expected value shows that the seed is not clamped on opening: 75000 - 1000 = 74000 is
    // then limited to 60000, whereas a seed already cut to 60000 would end at 59000.
    EXPECT_EQ(form.record().radius, 60000);
    for (int i = 0; i < 3; ++i) click_control(form, kClient, kRadiusPlus);
    EXPECT_EQ(form.record().radius, 60000) << "stops at 60000";
}

TEST(NormalKeyOptions, OptionGroupsSelectAndTheHintFollowsTheHoldEffect) {
    PcNormalKeyOptions seed;
    seed.moveTiming = 44;
    NormalKeyOptionsForm form(seed);
    EXPECT_TRUE(drawn_selected(form, kClient, u"随机移动"));
    EXPECT_FALSE(drawn_selected(form, kClient, u"不随机移动"));
    EXPECT_TRUE(shows(form, kClient, u"随机移动：按下点和移动点都限制在按钮圆形范围内"));
    click_control(form, kClient, kFixedCentre);
    EXPECT_EQ(form.record().holdEffect, 2);
    EXPECT_TRUE(drawn_selected(form, kClient, u"不随机移动"));
    EXPECT_TRUE(shows(form, kClient, u"不随机移动：固定中心按下，松开抬起，范围只用于编辑/命中"));
    // kNoAction comes last so that its 0 has to replace the 1 left by kGetIn; clicked first, it
    // could pass merely because the field already held 0.
    const struct {
        int32_t control;
        int32_t action;
        const char16_t* text;
    } specials[] = {{kGetOut, 2, u"下车"}, {kGetIn, 1, u"上车"}, {kNoAction, 0, u"无"}};
    for (const auto& s : specials) {
        click_control(form, kClient, s.control);
        EXPECT_EQ(form.record().specialAction, s.action);
        EXPECT_TRUE(drawn_selected(form, kClient, s.text));
    }
    EXPECT_EQ(form.record().moveTiming, 44) << "passes through";
}

TEST(NormalKeyOptions, TheCloseMarkCancelAndEscCancelConfirmAndEnterConfirm) {
    NormalKeyOptionsForm form{PcNormalKeyOptions{}};
    EXPECT_EQ(click_control(form, kClient, kClose), DialogOutcome::Cancel);
    EXPECT_EQ(click_control(form, kClient, kCancel), DialogOutcome::Cancel);
    EXPECT_EQ(form.key(vk::kEscape), DialogOutcome::Cancel);
    // The earlier cancels have not locked the form; holding on to the first answer is what
    // DialogDecision does.
    EXPECT_EQ(click_control(form, kClient, kConfirm), DialogOutcome::Confirm);
    EXPECT_EQ(form.key(vk::kReturn), DialogOutcome::Confirm);
    EXPECT_EQ(form.key('A'), DialogOutcome::None);
    // No press came before this release, and (5, 5) lies outside the card, so nothing is
    // triggered.
    EXPECT_EQ(form.release(5, 5, kClient.width, kClient.height), DialogOutcome::None);
}

}  // namespace
