/*
 * Drives the startup notice's model by hand, each on_timer() call counting as one second, and
 * checks its geometry and text helpers without opening a window. The model starts in a
 * three-second countdown that blocks both close requests and button clicks. The tick that ends it
 * starts a second three-second count, which ends in the Close result. Each test makes its own
 * model, so a test of the unlocked state must tick it three times first.
 */
#include "ui/notice/startup_notice.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/shared/win_messages.h"

namespace {

using TimerResult = StartupNoticeModel::TimerResult;

constexpr int kClientW = 420;
constexpr int kClientH = 240;
// The button of a 420 x 240 client area: (140, 148) to (280, 188).
constexpr int kButtonX = 210;
constexpr int kButtonY = 168;

TEST(StartupNotice, CountsDownThreeSecondsThenClosesItselfThreeSecondsLater) {
    StartupNoticeModel m;
    EXPECT_EQ(m.button_text(), u"3 秒后可关闭");
    struct Tick {
        TimerResult result;
        int countdown;
        int autoClose;
        const char16_t* button;
    };
    // Each row is the state after one tick. The third tick does two things at once: the countdown
    // reaches 0 and auto-close is set to 3, so Close comes on tick 6.
    const std::vector<Tick> expected = {
        {TimerResult::Repaint, 2, 0, u"2 秒后可关闭"}, {TimerResult::Repaint, 1, 0, u"1 秒后可关闭"},
        {TimerResult::Repaint, 0, 3, u"我知道了"},     {TimerResult::Nothing, 0, 2, u"我知道了"},
        {TimerResult::Nothing, 0, 1, u"我知道了"},     {TimerResult::Close, 0, 0, u"我知道了"},
    };
    for (std::size_t second = 0; second < expected.size(); ++second) {
        SCOPED_TRACE(second + 1);
        EXPECT_EQ(m.on_timer(), expected[second].result);
        EXPECT_EQ(m.countdown(), expected[second].countdown);
        EXPECT_EQ(m.auto_close(), expected[second].autoClose);
        EXPECT_EQ(m.button_text(), expected[second].button);
    }
    // A late tick after the close asks for nothing more.
    EXPECT_EQ(m.on_timer(), TimerResult::Nothing);
}

TEST(StartupNotice, CloseRequestsAreRefusedOnlyDuringTheCountdown) {
    StartupNoticeModel m;
    for (int second = 0; second < 3; ++second) {
        // Checked before the tick, so the refusals cover countdown values 3, 2 and 1.
        EXPECT_FALSE(m.allows_close());
        m.on_timer();
    }
    EXPECT_TRUE(m.allows_close());
}

TEST(StartupNotice, ClicksOnTheButtonDoNothingUntilTheCountdownEnds) {
    StartupNoticeModel m;
    for (int second = 0; second < 3; ++second) {
        EXPECT_FALSE(m.closes_on_click(kButtonX, kButtonY, kClientW, kClientH));
        m.on_timer();
    }
    EXPECT_TRUE(m.closes_on_click(kButtonX, kButtonY, kClientW, kClientH));
}

struct ClickCase {
    int x;
    int y;
    bool closes;
};
class StartupNoticeClick : public ::testing::TestWithParam<ClickCase> {};

// The button rectangle holds its left and top edges, not its right and bottom ones.
TEST_P(StartupNoticeClick, OnlyAClickInsideTheButtonClosesTheNotice) {
    StartupNoticeModel m;
    // The countdown must be over first, or a click inside would be refused as well and the
    // position would decide nothing.
    for (int second = 0; second < 3; ++second) m.on_timer();
    EXPECT_EQ(m.closes_on_click(GetParam().x, GetParam().y, kClientW, kClientH), GetParam().closes);
}
// The hits are the first and last pixels inside. The next four misses each cross one edge while
// the other coordinate stays in range.
INSTANTIATE_TEST_SUITE_P(Positions, StartupNoticeClick,
                         ::testing::Values(ClickCase{140, 148, true}, ClickCase{279, 187, true},
                                           ClickCase{280, 168, false}, ClickCase{210, 188, false},
                                           ClickCase{139, 168, false}, ClickCase{210, 147, false},
                                           ClickCase{10, 10, false}, ClickCase{-210, 168, false}));

TEST(StartupNotice, ButtonSitsCentredNearTheBottomOfAnyClientArea) {
    // The button is 140 x 40 and ends 52 above the client's bottom: 240 - 52 = 188. An odd
    // remainder rounds down: (301 - 140) / 2 = 80.
    EXPECT_EQ(startup_notice::button_rect(420, 240), (NoticeRect{140, 148, 280, 188}));
    EXPECT_EQ(startup_notice::button_rect(301, 100), (NoticeRect{80, 8, 220, 48}));
}

TEST(StartupNotice, WindowIsCentredOnThePrimaryScreen) {
    // Half of what the 420 x 240 notice leaves free, rounded down: (1921 - 420) / 2 = 750.
    EXPECT_EQ(startup_notice::window_position(1280, 1024), (NoticePoint{430, 392}));
    EXPECT_EQ(startup_notice::window_position(1921, 1081), (NoticePoint{750, 420}));
    // A screen smaller than the notice puts it partly off the top-left corner rather than off-centre.
    EXPECT_EQ(startup_notice::window_position(400, 200), (NoticePoint{-10, -20}));
}

TEST(StartupNotice, EscapeAndF4AreSwallowedAndOtherKeysAreNot) {
    EXPECT_TRUE(StartupNoticeModel::swallows_key(vk::kEscape));
    EXPECT_TRUE(StartupNoticeModel::swallows_key(vk::kF4));
    EXPECT_FALSE(StartupNoticeModel::swallows_key(vk::kReturn));
    EXPECT_FALSE(StartupNoticeModel::swallows_key(vk::kMenu));
}

TEST(StartupNotice, CountdownTextShowsTheSecondsLeft) {
    EXPECT_EQ(startup_notice::countdown_text(3), u"3 秒后可关闭");
    EXPECT_EQ(startup_notice::countdown_text(12), u"12 秒后可关闭");
    // The helper formats 0 like any other number; the change to the other label shows only in
    // button_text().
    EXPECT_EQ(startup_notice::countdown_text(0), u"0 秒后可关闭");
}

TEST(StartupNotice, TextsStayAboveTheButton) {
    const NoticeRect button = startup_notice::button_rect(kClientW, kClientH);
    EXPECT_LE(startup_notice::title_rect(kClientW).bottom, startup_notice::line_rect(kClientW).top);
    EXPECT_LE(startup_notice::line_rect(kClientW).bottom, button.top);
}

}  // namespace
