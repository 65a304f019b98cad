/*
 * Checks helpers shared by the option dialogs: a decision that only its first decide() call can
 * set, sizes scaled from a base of 96 dpi, and numbers turned into text.
 */
#include "ui/dialogs/option_dialog_form.h"

#include <gtest/gtest.h>

namespace {

TEST(OptionDialogFrame, ADecisionIsTakenOnce) {
    DialogDecision cancelFirst;
    EXPECT_TRUE(cancelFirst.decide(false));
    EXPECT_FALSE(cancelFirst.decide(true)) << "a confirm after Esc changes nothing";
    EXPECT_TRUE(cancelFirst.decided());
    EXPECT_FALSE(cancelFirst.confirmed());
    DialogDecision confirmFirst;
    EXPECT_FALSE(confirmFirst.confirmed());
    EXPECT_TRUE(confirmFirst.decide(true));
    EXPECT_FALSE(confirmFirst.decide(false)) << "the window's destruction after a confirm is no cancel";
    EXPECT_TRUE(confirmFirst.confirmed());
}

TEST(OptionDialogFrame, WindowSizesScaleWithTheOwnersDpi) {
    EXPECT_EQ(scale_to_dpi(480, 96), 480);
    // 480 * 144 / 96 = 720.
    EXPECT_EQ(scale_to_dpi(480, 144), 720);
    EXPECT_EQ(scale_to_dpi(430, 120), 538);  // 537.5 rounds up
    EXPECT_EQ(scale_to_dpi(600, 0), 600) << "no device context counts as 96";
}

TEST(OptionDialogFrame, ValueTexts) {
    EXPECT_EQ(format_tenths(0.5), u"0.5");
    EXPECT_EQ(format_tenths(1.2), u"1.2");
    // In binary floating point the sum is slightly above 0.3; rounding to one decimal hides the
    // tail.
    EXPECT_EQ(format_tenths(0.1 + 0.2), u"0.3");
    EXPECT_EQ(format_decimal(-40), u"-40");
}

}  // namespace
