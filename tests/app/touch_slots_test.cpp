/*
 * Drives a TouchSlotTable through presses, taps and lifts and compares the commands it sends,
 * logged as text by a fake sink, with its busy marks. A tap is a down and an up on one free slot,
 * which ends up free again. Refused sends must be reported to the sink and must not leave a slot
 * marked busy.
 */
#include "app/shared/touch_slots.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class RecordingSink : public TouchSink {
public:
    // A refused send is still logged, so sent shows attempts, not successes; the setting can
    // change in the middle of a test.
    bool failSends = false;
    int linkFailures = 0;
    std::vector<std::string> sent;

    bool send_touch_down(int slot, int x, int y) override {
        sent.push_back("down " + std::to_string(slot) + " " + std::to_string(x) + "," + std::to_string(y));
        return !failSends;
    }
    bool send_touch_move(int slot, int x, int y) override {
        sent.push_back("move " + std::to_string(slot) + " " + std::to_string(x) + "," + std::to_string(y));
        return !failSends;
    }
    bool send_touch_up(int slot) override {
        sent.push_back("up " + std::to_string(slot));
        return !failSends;
    }
    void link_failed() override { ++linkFailures; }
};

TEST(TouchSlots, TapTakesTheFirstFreeSlotOfTheOrder) {
    RecordingSink sink;
    TouchSlotTable table(sink);
    // Occupies 15 down to 10, so the tap must land on 8: the order passes over 9.
    for (int slot = 15; slot >= 10; --slot) ASSERT_TRUE(table.touch_down(slot, 1, 1));
    sink.sent.clear();
    ASSERT_TRUE(table.tap_free_slot(500000, 250000, -1));
    EXPECT_EQ(sink.sent, (std::vector<std::string>{"down 8 500000,250000", "up 8"}));
    EXPECT_FALSE(table.busy(8));
}

TEST(TouchSlots, TapAvoidsTheNamedSlot) {
    RecordingSink sink;
    TouchSlotTable table(sink);
    ASSERT_TRUE(table.tap_free_slot(1, 2, 15));
    EXPECT_EQ(sink.sent.front(), "down 14 1,2");
}

TEST(TouchSlots, TapWithEveryOrderedSlotBusyDoesNothing) {
    RecordingSink sink;
    TouchSlotTable table(sink);
    // These 14 slots are the whole tap order; with them held, a tap has nowhere to go.
    for (int slot : {15, 14, 13, 12, 11, 10, 8, 7, 6, 5, 4, 3, 2, 1}) ASSERT_TRUE(table.touch_down(slot, 0, 0));
    sink.sent.clear();
    EXPECT_FALSE(table.tap_free_slot(0, 0, -1));
    EXPECT_TRUE(sink.sent.empty());
    EXPECT_EQ(table.next_free_slot(-1), -1);  // 9 and 0 are never picked for taps
}

TEST(TouchSlots, UpFreesTheSlotEvenWhenTheLinkIsDown) {
    RecordingSink sink;
    TouchSlotTable table(sink);
    ASSERT_TRUE(table.touch_down(3, 10, 10));
    // Set only after the press, so the down succeeds and the up alone fails.
    sink.failSends = true;
    EXPECT_FALSE(table.touch_up(3));
    EXPECT_FALSE(table.busy(3));
    EXPECT_EQ(sink.linkFailures, 1);
}

TEST(TouchSlots, FailedDownLeavesTheSlotFreeAndReportsTheLink) {
    RecordingSink sink;
    sink.failSends = true;
    TouchSlotTable table(sink);
    EXPECT_FALSE(table.touch_down(4, 10, 10));
    EXPECT_FALSE(table.busy(4));
    EXPECT_FALSE(table.tap_free_slot(10, 10, -1));
    // One report from the refused down and one from the refused tap.
    EXPECT_EQ(sink.linkFailures, 2);
}

TEST(TouchSlots, CoordinatesAreClampedAndSlotsOutsideTheTableAreNotMarked) {
    RecordingSink sink;
    TouchSlotTable table(sink);
    // Slot 20 is sent but never marked; -7 is raised to 0 and 1500000 cut to 1000000.
    ASSERT_TRUE(table.touch_down(20, -7, 1'500'000));
    EXPECT_EQ(sink.sent.back(), "down 20 0,1000000");
    EXPECT_FALSE(table.busy(20));
    table.touch_down(2, 0, 0);
    table.clear();
    EXPECT_FALSE(table.busy(2));
}

}  // namespace
