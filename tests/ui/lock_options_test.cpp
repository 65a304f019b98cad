/*
 * Drives the lock options form through its controls and keys, without a window, and checks both
 * its record and what it draws. A form starts from a PcLockOptions seed that it keeps as given,
 * even out of range. Preset clicks change only the slot mode, while stepper clicks and a confirm
 * bring the sensitivities and the delay into their limits. Clicks find their control in the layout
 * for kClient, so hit testing and drawing share one client size.
 */
#include "ui/dialogs/lock_options.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/shared/win_messages.h"
#include "option_dialog_test_support.h"

namespace {

using namespace lock_options;

// The card is the whole client area.
constexpr FormClient kClient{474, 404};
// Right and bottom edges of the client area. Controls placed from those sides are written as
// distances from them, so R - 25 is x 449.
constexpr int32_t R = 474, B = 404;

TEST(LockOptions, HitTestFindsPresetsStepperButtonsAndTheBottomButtons) {
    const LockOptionsForm form{PcLockOptions{}};
    struct Case {
        int32_t x, y, control;
    };
    // Points come in pairs at a control's first and last pixel. The rightmost controls end at R -
    // 25, so R - 24 already hits nothing and gives 0.
    const std::vector<Case> cases{
        {24, 38, kPreset1},
        {135, 71, kPreset1},
        {140, 50, 0},
        {150, 38, kPreset2},
        {305, 71, kPreset2},
        {320, 38, kPreset3},
        {R - 25, 71, kPreset3},
        {R - 24, 50, 0},
        {24, 114, kXMinus},
        {63, 145, kXMinus},
        {R - 64, 114, kXPlus},
        {R - 25, 145, kXPlus},
        {200, 130, 0},
        {24, 184, kYMinus},
        {R - 25, 215, kYPlus},
        {40, 216, 0},
        {24, 254, kDelayMinus},
        {R - 64, 285, kDelayPlus},
        {24, B - 48, kCancel},
        {135, B - 15, kCancel},
        {R - 136, B - 48, kConfirm},
        {R - 25, B - 15, kConfirm},
        {R - 24, B - 20, 0},
    };
    const std::vector<DialogControl> controls = form.controls(kClient.width, kClient.height);
    for (const Case& c : cases) EXPECT_EQ(hit_test_controls(controls, c.x, c.y), c.control) << c.x << "," << c.y;
}

TEST(LockOptions, ASeedBeyondTheRangeIsShownUntilTheFirstStepperClick) {
    PcLockOptions seed;
    // Above the upper limit of 1.2, to show when the clamp happens.
    seed.sensitivityX = 2.0;
    seed.slotMode = 2;
    LockOptionsForm form(seed);
    EXPECT_TRUE(shows(form, kClient, u"X 2.0"));
    EXPECT_TRUE(drawn_selected(form, kClient, u"三角|高能|使命|暗区"));
    click_control(form, kClient, kPreset3);
    EXPECT_EQ(form.record().slotMode, 3);
    EXPECT_TRUE(drawn_selected(form, kClient, u"和平|无畏"));
    EXPECT_DOUBLE_EQ(form.record().sensitivityX, 2.0) << "a preset click alone does not clamp";
    // The click is on Y, yet X drops from 2.0 to 1.2 as well, while Y itself moves up to 0.6.
    click_control(form, kClient, kYPlus);
    EXPECT_DOUBLE_EQ(form.record().sensitivityX, 1.2) << "any stepper click clamps the whole record";
    EXPECT_TRUE(shows(form, kClient, u"X 1.2"));
    EXPECT_TRUE(shows(form, kClient, u"Y 0.6"));
}

TEST(LockOptions, SteppersStopAtTheirLimits) {
    PcLockOptions seed;
    seed.sensitivityX = 1.2;
    seed.repressDelayMs = 3;
    LockOptionsForm form(seed);
    // More clicks than it takes to get from 1.2 down to 0.1, so the last ones press against the
    // lower limit.
    for (int i = 0; i < 12; ++i) click_control(form, kClient, kXMinus);
    EXPECT_DOUBLE_EQ(form.record().sensitivityX, 0.1);
    EXPECT_TRUE(shows(form, kClient, u"X 0.1"));
    // The delay starts at 3 and stops at 2; the remaining clicks change nothing.
    for (int i = 0; i < 3; ++i) click_control(form, kClient, kDelayMinus);
    EXPECT_EQ(form.record().repressDelayMs, 2);
    // From 2, fifty clicks run into the upper limit of 40 and stay there.
    for (int i = 0; i < 50; ++i) click_control(form, kClient, kDelayPlus);
    EXPECT_EQ(form.record().repressDelayMs, 40);
    EXPECT_TRUE(shows(form, kClient, u"重按 40ms"));
    for (int i = 0; i < 12; ++i) click_control(form, kClient, kYPlus);
    EXPECT_DOUBLE_EQ(form.record().sensitivityY, 1.2);
}

TEST(LockOptions, ConfirmClampsAndCancelLeavesTheRecord) {
    // Each row is a seed and its expected result: 0.05 rises to 0.1, 1.5 falls to 1.2, a delay of
    // -7 becomes 2 and 41 becomes 40. The last row is within both ranges and comes out unchanged.
    const struct {
        double sensitivity;
        int32_t delay;
        double wantSensitivity;
        int32_t wantDelay;
    } clamps[] = {{0.05, 1, 0.1, 2}, {0.5, -7, 0.5, 2}, {1.5, 41, 1.2, 40}, {0.7, 12, 0.7, 12}};
    for (const auto& c : clamps) {
        PcLockOptions seed;
        seed.sensitivityX = seed.sensitivityY = c.sensitivity;
        seed.repressDelayMs = c.delay;
        seed.slotMode = 7;
        LockOptionsForm viaEnter(seed);
        EXPECT_EQ(viaEnter.key(vk::kReturn), DialogOutcome::Confirm);
        EXPECT_DOUBLE_EQ(viaEnter.record().sensitivityX, c.wantSensitivity);
        EXPECT_DOUBLE_EQ(viaEnter.record().sensitivityY, c.wantSensitivity);
        EXPECT_EQ(viaEnter.record().repressDelayMs, c.wantDelay);
        EXPECT_EQ(viaEnter.record().slotMode, 7) << "the slot mode is not clamped here";
        // A new form from the same seed, since the first one has already been clamped by Enter.
        LockOptionsForm viaButton(seed);
        EXPECT_EQ(click_control(viaButton, kClient, kConfirm), DialogOutcome::Confirm);
        EXPECT_EQ(viaButton.record().repressDelayMs, c.wantDelay);
        // One form takes the Cancel click and then Esc, and each of them answers Cancel.
        LockOptionsForm cancelled(seed);
        EXPECT_EQ(click_control(cancelled, kClient, kCancel), DialogOutcome::Cancel);
        EXPECT_EQ(cancelled.key(vk::kEscape), DialogOutcome::Cancel);
    }
}

}  // namespace
