/*
 * A TouchWriter writes into a RecordingSink, and the tests compare the exact event sequence as
 * well as the state the writer keeps. That state is a contact and tracking id per slot, the next
 * id to hand out, and the set of held keys. Downs, moves and lifts write only the slot's own
 * events; a separate flush reports the number of contacts and ends with the sync. The resets
 * combine these steps: lift the slots, flush, then release held keys. Failing sinks show how the
 * state and the written events may part.
 */
#include "daemon/touch_writer.h"

#include <gtest/gtest.h>

#include "tests/daemon/recording_sink.h"

using ev::cat;

class TouchWriterTest : public ::testing::Test {
protected:
    // Members are constructed in the order they are declared, so the sink must stay above the
    // writer that receives it.
    RecordingSink sink;
    TouchWriter writer{sink};
};

TEST_F(TouchWriterTest, FirstContactsGetIds100And101AndARepressKeepsItsId) {
    EXPECT_EQ(writer.touch_down_nolock(0, 10, 20), 1);
    EXPECT_EQ(writer.touch_down_nolock(1, 30, 40), 1);
    // Slot 0 is still down, so it keeps id 100 and uses up no new one. After two distinct contacts
    // the next id is therefore 102. The return value 1 means that every event was written.
    EXPECT_EQ(writer.touch_down_nolock(0, 11, 21), 1);
    EXPECT_EQ(sink.events, cat({ev::touch(0, 100, 10, 20), ev::touch(1, 101, 30, 40), ev::touch(0, 100, 11, 21)}));
    EXPECT_EQ(writer.next_tracking_id(), 102);
}

TEST_F(TouchWriterTest, MoveOnAReleasedSlotIsADown) {
    writer.touch_move_nolock(4, 1, 2);
    EXPECT_TRUE(writer.slot(4).active);
    EXPECT_EQ(sink.events, ev::touch(4, 100, 1, 2));
    sink.clear();
    // The second move repeats the slot and the id 100 instead of sending coordinates alone, so a
    // down and a move look the same in the stream.
    writer.touch_move_nolock(4, 3, 4);
    EXPECT_EQ(sink.events, ev::touch(4, 100, 3, 4));
}

TEST_F(TouchWriterTest, FlushReportsTheNumberOfContacts) {
    struct Case {
        int pressed;
    } cases[] = {{0}, {1}, {2}, {3}, {4}, {5}, {6}};
    for (const Case& c : cases) {
        RecordingSink s;
        TouchWriter w(s);
        // Steps of 5 spread the contacts over slots 0 to 25, so the count has to cover them all.
        // With five or more contacts both the quadtap and the quinttap buttons are set.
        for (int i = 0; i < c.pressed; ++i) w.touch_down_nolock(i * 5, 0, 0);  // PC and mirror slots
        s.clear();
        w.flush_touch();
        EXPECT_EQ(s.events, ev::flush(c.pressed)) << c.pressed << " contacts";
    }
}

TEST_F(TouchWriterTest, LiftWritesSlotAndMinusOneWithoutFlush) {
    writer.touch_down_nolock(2, 5, 5);
    sink.clear();
    writer.lift_slot_nolock(2);
    // No sync follows, so the lift is not complete for a reader of the events until the caller
    // flushes.
    EXPECT_EQ(sink.events, ev::lift(2));
    EXPECT_FALSE(writer.slot(2).active);
    EXPECT_EQ(writer.slot(2).trackingId, -1);
}

TEST_F(TouchWriterTest, ResetsLiftInOrderAndAlwaysFlush) {
    writer.reset_pc_input_safe();
    EXPECT_EQ(sink.events, ev::flush(0));
    writer.touch_down_nolock(7, 0, 0);
    // Slot 3 is pressed after slot 7 but lifted before it: the order is by slot number, not by
    // time. Slot 20 survives the first reset, which is why that flush reports one contact.
    writer.touch_down_nolock(3, 0, 0);
    writer.touch_down_nolock(20, 0, 0);
    sink.clear();
    writer.reset_pc_input_safe();
    EXPECT_EQ(sink.events, cat({ev::lift(3), ev::lift(7), ev::flush(1)}));
    EXPECT_TRUE(writer.slot(20).active);
    sink.clear();
    writer.reset_all_input_safe();
    EXPECT_EQ(sink.events, cat({ev::lift(20), ev::flush(0)}));
}

TEST_F(TouchWriterTest, AnIncompleteWriteStopsTheSequenceButTheSlotIsCounted) {
    // A down makes nine writes, so 0 to 8 puts the failure on each of them in turn. With failFrom
    // 3, three events are recorded and the fourth attempt is the last.
    for (int failAt = 0; failAt < 9; ++failAt) {
        RecordingSink s;
        TouchWriter w(s);
        s.failFrom = failAt;
        EXPECT_EQ(w.touch_down_nolock(0, 1, 2), 0) << failAt;
        EXPECT_EQ(static_cast<int>(s.events.size()), failAt);
        EXPECT_EQ(s.attempts, failAt + 1) << "no write after the failed one";
        // The slot counts as down even if none of its events got out. Otherwise a partly written
        // contact would be skipped by the next reset and could stay pressed on the device.
        EXPECT_TRUE(w.slot(0).active);
        EXPECT_EQ(w.slot(0).trackingId, 100);
        s.failFrom = -1;
        s.clear();
        w.reset_pc_input_safe();
        EXPECT_EQ(s.events, cat({ev::lift(0), ev::flush(0)}));
    }
    RecordingSink s;
    TouchWriter w(s);
    w.touch_down_nolock(0, 0, 0);
    s.clear();
    // clear() empties the events but not the attempt count, so the limit is relative: the down
    // used 9 attempts, 10 and 11 go through, and the 12th fails.
    s.failFrom = s.attempts + 2;
    w.flush_touch();
    EXPECT_EQ(s.events.size(), 2u) << "flush stops at its first incomplete write";
    s.failFrom = s.attempts;  // the slot selection fails: no tracking id write
    s.clear();
    w.lift_slot_nolock(0);
    EXPECT_TRUE(s.events.empty());
    // The slot is released in the writer's state although the lift never reached the sink.
    EXPECT_FALSE(w.slot(0).active);
}

// What a client's packets press stays known until released, so that it can be let go when the
// client goes away: the phone repeats a held key.
TEST_F(TouchWriterTest, HeldKeysAreLetGoInCodeOrderWithOneSync) {
    using namespace input_codes;
    writer.key_nolock(key_w, true);
    writer.key_nolock(btn_left, true);
    writer.key_nolock(key_a, true);
    writer.key_nolock(key_b, true);
    writer.key_nolock(key_b, false);
    // Held keys form a set and not a count, so the second press of this key still leads to a
    // single release.
    writer.key_nolock(key_a, true);  // pressed twice, released once
    EXPECT_TRUE(writer.key_held(key_w));
    EXPECT_FALSE(writer.key_held(key_b));
    sink.clear();
    writer.release_keys_nolock();
    EXPECT_EQ(sink.events, (std::vector<Ev>{{ev_key, key_w, 0}, {ev_key, key_a, 0}, {ev_key, btn_left, 0}, ev::syn()}));
    EXPECT_FALSE(writer.key_held(key_w));
    sink.clear();
    // Unlike the touch flush, which is written even with no contacts, releasing no keys writes no
    // sync either.
    writer.release_keys_nolock();
    EXPECT_TRUE(sink.events.empty()) << "nothing held, nothing written";
}

TEST_F(TouchWriterTest, TheTouchButtonsAreLeftToTheFlush) {
    using namespace input_codes;
    for (const int code :
         {btn_touch, btn_tool_finger, btn_tool_doubletap, btn_tool_tripletap, btn_tool_quadtap, btn_tool_quinttap}) {
        writer.key_nolock(code, true);
        EXPECT_FALSE(writer.key_held(code)) << code;
    }
    sink.clear();
    // Had these buttons been kept as held keys, their releases and a second sync would follow the
    // flush.
    writer.reset_pc_input_safe();
    EXPECT_EQ(sink.events, ev::flush(0)) << "the flush already says how many fingers are down";
}

TEST_F(TouchWriterTest, AnInputResetLiftsTheTouchesThenLetsGoOfTheKeys) {
    using namespace input_codes;
    writer.touch_down_nolock(4, 0, 0);
    writer.touch_down_nolock(17, 0, 0);
    writer.key_nolock(key_space, true);
    sink.clear();
    writer.reset_pc_input_safe();
    // The keys come after the flush and bring their own sync, so the events end in two separate
    // reports. The flush still counts one contact, slot 17.
    EXPECT_EQ(sink.events, cat({ev::lift(4), ev::flush(1), {{ev_key, key_space, 0}, ev::syn()}}));
    EXPECT_TRUE(writer.slot(17).active) << "a mirrored finger is not the client's";
    writer.key_nolock(key_enter, true);
    sink.clear();
    writer.reset_all_input_safe();
    // key_space is absent because the first reset already forgot it; only the key pressed since
    // then is released.
    EXPECT_EQ(sink.events, cat({ev::lift(17), ev::flush(0), {{ev_key, key_enter, 0}, ev::syn()}}));
}
