/*
 * Drives the raw input counters with a fake clock and counting hooks, so the time and numbers of a
 * report can be worked out by hand. Messages are counted first, then an update call returns text
 * once a measuring window ends: after a quiet gap, after about a quarter second of steady traffic,
 * or when forced. Further tests pass noted motion through the flush hook to a real view lock
 * controller, and check which key messages an open free-cursor menu hands to that controller.
 */
#include "mapping/look/raw_input_stats.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/shared/win_messages.h"
#include "look_test_support.h"
#include "mapping/look/view_lock_controller.h"

using namespace looktest;
using ::testing::HasSubstr;

namespace {

// Each UTF-16 unit from 128 up becomes one '?', so the ASCII labels and digits the tests search
// for stay intact.
std::string narrow(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) out += c < 128 ? static_cast<char>(c) : '?';
    return out;
}

class RawInputStatsTest : public ::testing::Test {
protected:
    RawInputStatsTest() {
        PcRawInputHooks hooks;
        hooks.nowNs = [this] { return clock.ns; };
        hooks.flushMenuMotion = [this] { ++menuFlushes; };
        hooks.takeMenuCounters = [this] {
            ++takes;
            // Hands the counts over and zeroes them, so a message already taken cannot enter a
            // second report.
            PcMenuRawCounters c = menu;
            menu = PcMenuRawCounters{};
            return c;
        };
        hooks.flushViewLock = [this] { ++viewLockFlushes; };
        stats.set_hooks(std::move(hooks));
        base = clock.ns;
    }

    // Times are absolute from base, not steps: at(101) after at(100) moves the clock by 1 ms.
    void at(double ms) { clock.ns = base + static_cast<std::int64_t>(ms * 1'000'000.0); }
    // One WM_INPUT while a menu owns the mouse, then the report check the window procedure makes.
    std::optional<std::u16string> menu_message(double ms) {
        at(ms);
        stats.count_menu_raw_input();
        stats.count_menu_offer(true);
        menu.rawEvents += 1;
        menu.flushes += 1;
        menu.sumX += 3;
        menu.sumY -= 2;
        return stats.update_raw_input_stats(false);
    }

    FakeClock clock;
    std::int64_t base = 0;
    PcMenuRawCounters menu;
    int menuFlushes = 0, takes = 0, viewLockFlushes = 0;
    // Declared last, so it is destroyed before the clock and counters that its hooks reach through
    // this.
    PcRawInputStats stats;
};

TEST_F(RawInputStatsTest, FiftyMessagesOverAHundredMsReportOnceEightyMsAfterTheLast) {
    // Steps of 100/49 ms put message 0 at 0 ms and message 49 at 100 ms, too short a span for a
    // report on length alone.
    for (int i = 0; i < 50; ++i) ASSERT_FALSE(menu_message(i * 100.0 / 49.0).has_value()) << i;
    std::optional<std::u16string> report;
    double reportedAt = 0;
    for (double t = 101; t < 400 && !report; t += 1) {
        at(t);
        report = stats.update_raw_input_stats(false);
        reportedAt = t;
    }
    ASSERT_TRUE(report.has_value());
    // The last message came at 100 ms. The checks from 101 to 179 ms stay silent and the one at
    // 180 ms reports.
    EXPECT_EQ(reportedAt, 180);
    const std::string text = narrow(*report);
    EXPECT_THAT(text, HasSubstr("=100 "));    // span in ms
    EXPECT_THAT(text, HasSubstr("/s=500 "));  // (50 x 1000 + 50) / 100
    EXPECT_THAT(text, HasSubstr("X=150 Y=-100"));
    // By now 130 update calls have run, 50 with messages and 80 without, yet only the report
    // flushed the menu's motion.
    EXPECT_EQ(menuFlushes, 1);
    EXPECT_EQ(stats.totals().events, 50u);
    EXPECT_EQ(stats.totals().raw, 50u);
    EXPECT_FALSE(stats.window_open());
    at(600);
    EXPECT_FALSE(stats.update_raw_input_stats(true).has_value());  // nothing measured since
}

TEST_F(RawInputStatsTest, SteadyMessagesReportAboutEveryQuarterSecondWithTheOverallAverage) {
    std::vector<double> reports;
    for (int t = 0; t <= 1000; ++t) {
        std::optional<std::u16string> r;
        // A message every 4 ms never leaves an 80 ms gap, so these reports come from the length of
        // the window instead.
        if (t % 4 == 0) r = menu_message(t);
        else {
            at(t);
            r = stats.update_raw_input_stats(false);
        }
        if (r) reports.push_back(t);
    }
    ASSERT_GE(reports.size(), 3u);
    ASSERT_LE(reports.size(), 4u);
    for (std::size_t i = 1; i < reports.size(); ++i) {
        EXPECT_GE(reports[i] - reports[i - 1], 250);
        EXPECT_LE(reports[i] - reports[i - 1], 256);
    }
    const auto& totals = stats.totals();
    EXPECT_GT(totals.events, 180u);
    // Adding half the divisor rounds to the nearest whole rate: 189 events in 744 ms would give
    // 189372 / 744 = 254. The check for three reports above keeps the divisor from being zero.
    const std::uint64_t average = (totals.events * 1000 + totals.ms / 2) / totals.ms;
    EXPECT_NEAR(static_cast<double>(average), 250.0, 10.0);
}

TEST_F(RawInputStatsTest, ASingleMessageCountsAsOneMillisecondAtAThousandPerSecond) {
    menu_message(10);
    at(10);
    // The clock still stands at the message's own time, so the span is 0 ms. It is counted as 1
    // ms, which gives the rate a divisor: 1 x 1000 / 1 = 1000.
    const auto report = stats.update_raw_input_stats(true);
    ASSERT_TRUE(report.has_value());
    EXPECT_THAT(narrow(*report), HasSubstr("/s=1000 "));
    EXPECT_EQ(stats.totals().ms, 1u);
}

TEST_F(RawInputStatsTest, ClosingTheMenuForcesAReportAndOpeningOneResetsTheTotals) {
    menu_message(0);
    menu_message(5);
    at(6);
    // Only 1 ms has passed since the last message and 6 ms since the first, so the force flag
    // alone brings this report.
    ASSERT_TRUE(stats.update_raw_input_stats(true).has_value());  // menu closed
    EXPECT_EQ(stats.totals().events, 2u);
    menu.rawEvents = 7;
    stats.reset_raw_input_stats();  // menu opened
    EXPECT_EQ(stats.totals().events, 0u);
    EXPECT_EQ(stats.totals().ms, 0u);
    EXPECT_EQ(menu.rawEvents, 0u);  // the menu's counters were taken and dropped
    EXPECT_FALSE(stats.window_open());
}

TEST_F(RawInputStatsTest, FlushAsksTheViewLockOnlyAfterRawInputArrived) {
    stats.flush_raw_input();
    EXPECT_EQ(viewLockFlushes, 0);
    // One note allows one flush: the first call below uses it up and the second finds nothing to
    // do.
    stats.note_raw_input();
    stats.flush_raw_input();
    stats.flush_raw_input();
    EXPECT_EQ(viewLockFlushes, 1);
    stats.note_raw_input();
    // The reset drops the pending note without flushing, so the count stays at 1.
    stats.reset_raw_input_activity();
    stats.flush_raw_input();
    EXPECT_EQ(viewLockFlushes, 1);
}

// Raw motion outside menus reaches the view lock's touches through the forced flush at once.
TEST(RawInputRouting, NotedMotionIsFlushedToTheViewLockWithoutWaitingTwoMs) {
    FakeClock clock;
    FakeWindow window;
    FakeCursor cursor;
    Recorder rec;
    rec.clock = &clock;
    PcMappingProfile profile;
    PcViewLock lock;
    lock.keys = {0x46};
    lock.slotMode = PcLockSlotMode::Single;
    profile.locks.push_back(lock);
    PcLookServices s;
    s.nowNs = [&] { return clock.ns; };
    s.window = &window;
    s.cursor = &cursor;
    PcViewLockController vl(s);
    vl.set_callbacks({[&](int sl, int x, int y) { return rec.down(sl, x, y); },
                      [&](int sl, int x, int y) { return rec.move(sl, x, y); },
                      [&](int sl) { return rec.up(sl); },
                      {}});
    vl.set_profile_source([&]() -> const PcMappingProfile& { return profile; });
    vl.attach_window(window.handle);
    // The two menu hooks stay empty because only the note and flush path runs here. The last hook
    // holds vl by reference, so stats must not flush once vl is gone.
    PcRawInputStats stats({[&] { return clock.ns; }, {}, {}, [&] { vl.flush_mouse_delta(true); }});
    vl.lock();
    // The window procedure: note, offer to the view lock, flush.
    stats.note_raw_input();
    EXPECT_TRUE(vl.on_raw_input(window.handle, window.motion(4, 0)));
    stats.flush_raw_input();
    ASSERT_EQ(rec.events.size(), 2u);
    EXPECT_EQ(rec.events[1].kind, TouchEvent::Move);
    // The clock never moves in this test, so equal stamps show that the move did not wait for time
    // to pass.
    EXPECT_EQ(rec.events[1].ns, rec.events[0].ns);
}

// ---- keys while a free-cursor menu is open --------------------------------------------------

class FreeMouseMenuKeys : public ::testing::Test {
protected:
    FreeMouseMenuKeys() {
        PcViewLock lock;
        lock.keys = {kToggle};
        profile.locks.push_back(lock);
        PcLookServices s;
        s.nowNs = [this] { return clock.ns; };
        vl = std::make_unique<PcViewLockController>(s);
        vl->set_callbacks({[this](int sl, int x, int y) { return rec.down(sl, x, y); },
                           {},
                           [this](int sl) { return rec.up(sl); },
                           {}});
        vl->set_profile_source([this]() -> const PcMappingProfile& { return profile; });
    }
    bool route(unsigned msg, int code, bool open = true, int state = kPcMenuStateFreeCursor) {
        // A marker value: a 0 found afterwards was written by the routing call, not left from
        // before.
        result = 42;
        return route_key_in_free_mouse_menu(
            msg, static_cast<std::uintptr_t>(code), 0, open, state, *vl, nullptr, [this] { ++menuResets; }, &result);
    }

    static constexpr int kToggle = 0x56;
    FakeClock clock;
    Recorder rec;
    PcMappingProfile profile;
    std::unique_ptr<PcViewLockController> vl;
    int menuResets = 0;
    std::intptr_t result = 0;
};

TEST_F(FreeMouseMenuKeys, TheToggleKeyIsTakenByTheViewLockAndResetsTheMenu) {
    EXPECT_TRUE(route(winmsg::kKeyDown, kToggle));
    EXPECT_TRUE(vl->locked());
    EXPECT_EQ(menuResets, 1);
    EXPECT_EQ(result, 0);
    // Its release goes down the normal chain.
    EXPECT_FALSE(route(winmsg::kKeyUp, kToggle));
    EXPECT_EQ(menuResets, 1);
}

TEST_F(FreeMouseMenuKeys, OtherKeysAndOtherMenuStatesGoDownTheNormalChain) {
    // Each call breaks one condition and keeps the others: another key, another menu state, no
    // open menu, then a character message in place of a key press.
    EXPECT_FALSE(route(winmsg::kKeyDown, 0x41));
    EXPECT_FALSE(route(winmsg::kKeyDown, kToggle, true, 1));
    EXPECT_FALSE(route(winmsg::kKeyDown, kToggle, false));
    EXPECT_FALSE(route(winmsg::kChar, kToggle));
    EXPECT_FALSE(vl->locked());
    EXPECT_EQ(menuResets, 0);
}

}  // namespace
