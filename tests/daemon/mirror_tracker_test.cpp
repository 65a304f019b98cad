/*
 * Feeds kernel touch events into a MirrorTracker and compares what comes out of the TouchWriter
 * behind it. Finger n of the physical panel goes to writer slot 16 + n, under an id the writer
 * hands out from 100 upwards, not the kernel's. Type B devices name a slot and a tracking id; type
 * A devices list their contacts in order in each frame, or use the single-touch axes with
 * BTN_TOUCH. A SYN_REPORT ends the frame and leads to a flush, whose number is the count of
 * contacts then held, including those from the PC.
 */
#include "daemon/mirror_tracker.h"

#include <gtest/gtest.h>

#include "tests/daemon/recording_sink.h"

using namespace input_codes;
using ev::cat;

namespace {

// Members are initialised in declaration order, so the sink must precede the writer, and the
// writer and range the trackers. Both trackers share one writer, so a test should drive just one
// of them. GoogleTest builds a new fixture for each test, which restarts the ids at 100; clearing
// the sink forgets events but not contacts or ids.
class MirrorTest : public ::testing::Test {
protected:
    RecordingSink sink;
    TouchWriter writer{sink};
    AxisRange range{0, 0, 1079, 2399};
    MirrorTracker typeB{writer, range, true};
    MirrorTracker typeA{writer, range, false};

    void abs(MirrorTracker& t, std::uint16_t code, int v) { t.handle_event(ev_abs, code, v); }
    void syn(MirrorTracker& t) { t.handle_event(ev_syn, syn_report, 0); }
};

}  // namespace

TEST_F(MirrorTest, TypeBContactIsPressedOnSlot16WithTheDaemonsOwnId) {
    abs(typeB, abs_mt_slot, 0);
    abs(typeB, abs_mt_tracking_id, 55);
    abs(typeB, abs_mt_position_x, 500);
    EXPECT_TRUE(sink.events.empty()) << "no press before both coordinates";
    abs(typeB, abs_mt_position_y, 900);
    syn(typeB);
    EXPECT_EQ(sink.events, cat({ev::touch(16, 100, 500, 900), ev::flush(1)}));
    sink.clear();
    // A move sends the remembered y along and keeps id 100.
    abs(typeB, abs_mt_position_x, 510);
    syn(typeB);
    EXPECT_EQ(sink.events, cat({ev::touch(16, 100, 510, 900), ev::flush(1)}));
    sink.clear();
    abs(typeB, abs_mt_tracking_id, -1);
    syn(typeB);
    EXPECT_EQ(sink.events, cat({ev::lift(16), ev::flush(0)}));
}

TEST_F(MirrorTest, SlotNumbersAreClampedToTheSixteenFingers) {
    abs(typeB, abs_mt_slot, 20);
    EXPECT_EQ(typeB.current_finger(), 15);
    abs(typeB, abs_mt_slot, -3);
    EXPECT_EQ(typeB.current_finger(), 0);
    // Finger 15 is the last, giving writer slot 16 + 15 = 31.
    abs(typeB, abs_mt_slot, 20);
    abs(typeB, abs_mt_tracking_id, 1);
    abs(typeB, abs_mt_position_x, 1);
    abs(typeB, abs_mt_position_y, 2);
    syn(typeB);
    EXPECT_EQ(sink.events, cat({ev::touch(31, 100, 1, 2), ev::flush(1)}));
}

TEST_F(MirrorTest, PositionsAreClampedToTheRange) {
    abs(typeB, abs_mt_tracking_id, 1);
    abs(typeB, abs_mt_position_x, 5000);
    abs(typeB, abs_mt_position_y, -20);
    // No sync was sent: once the contact has an id and both coordinates, the touch is written at
    // once and the sync only adds the flush.
    EXPECT_EQ(sink.events, ev::touch(16, 100, 1079, 0));
}

TEST_F(MirrorTest, PositionsBeforeTheTrackingIdPressAtTheNextPosition) {
    abs(typeB, abs_mt_position_x, 100);
    abs(typeB, abs_mt_position_y, 200);
    EXPECT_TRUE(sink.events.empty());
    // The id alone presses nothing yet. The next x does, together with the y of 200 stored before
    // the contact began.
    abs(typeB, abs_mt_tracking_id, 9);
    abs(typeB, abs_mt_position_x, 101);
    EXPECT_EQ(sink.events, ev::touch(16, 100, 101, 200));
}

TEST_F(MirrorTest, ANewContactAtTheSameSpotIsPressedWithoutPositionEvents) {
    abs(typeB, abs_mt_tracking_id, 1);
    abs(typeB, abs_mt_position_x, 300);
    abs(typeB, abs_mt_position_y, 400);
    syn(typeB);
    abs(typeB, abs_mt_tracking_id, -1);
    syn(typeB);
    sink.clear();
    // evdev does not repeat the unchanged axes of the next contact
    abs(typeB, abs_mt_tracking_id, 2);
    // The sync is the last chance to press a contact that brought an id but no position; the
    // stored 300, 400 is used under the new id 101.
    syn(typeB);
    EXPECT_EQ(sink.events, cat({ev::touch(16, 101, 300, 400), ev::flush(1)}));
}

TEST_F(MirrorTest, ANewTrackingIdOnAPressedFingerReleasesItFirst) {
    abs(typeB, abs_mt_tracking_id, 1);
    abs(typeB, abs_mt_position_x, 300);
    abs(typeB, abs_mt_position_y, 400);
    syn(typeB);
    sink.clear();
    // The lift happens here, but the press waits for news of the position. Pressing at once would
    // first put the new contact at the old x of 300.
    abs(typeB, abs_mt_tracking_id, 2);
    abs(typeB, abs_mt_position_x, 310);
    syn(typeB);
    EXPECT_EQ(sink.events, cat({ev::lift(16), ev::touch(16, 101, 310, 400), ev::flush(1)}));
}

TEST_F(MirrorTest, HeldPcTouchAndMirroredFingerAreTwoContacts) {
    // The PC touch takes id 100 and stays held, so the mirrored finger gets 101 and the flush
    // counts 2.
    writer.touch_down_nolock(3, 1, 1);
    sink.clear();
    abs(typeB, abs_mt_tracking_id, 1);
    abs(typeB, abs_mt_position_x, 1);
    abs(typeB, abs_mt_position_y, 1);
    syn(typeB);
    EXPECT_EQ(sink.events, cat({ev::touch(16, 101, 1, 1), ev::flush(2)}));
}

TEST_F(MirrorTest, TypeABasicUsesSingleTouchAxesAndBtnTouch) {
    abs(typeA, abs_mt_slot, 4);  // ignored on a type A device
    EXPECT_EQ(typeA.current_finger(), 0);
    // The position alone is enough for a press here, without BTN_TOUCH 1.
    abs(typeA, abs_x, 10);
    abs(typeA, abs_y, 20);
    syn(typeA);
    EXPECT_EQ(sink.events, cat({ev::touch(16, 100, 10, 20), ev::flush(1)}));
    sink.clear();
    // The lift ends the contact but keeps its position, which the press below depends on.
    typeA.handle_event(ev_key, btn_touch, 0);
    syn(typeA);
    EXPECT_EQ(sink.events, cat({ev::lift(16), ev::flush(0)}));
    sink.clear();
    // the next press at the same spot brings only BTN_TOUCH 1
    typeA.handle_event(ev_key, btn_touch, 1);
    syn(typeA);
    EXPECT_EQ(sink.events, cat({ev::touch(16, 101, 10, 20), ev::flush(1)}));
}

// Protocol A with only the multi-touch axes: each SYN_MT_REPORT ends one contact, and a frame
// that reports contacts reports all of them.
class ProtocolATest : public MirrorTest {
protected:
    void contact(int x, int y) {
        abs(typeA, abs_mt_position_x, x);
        abs(typeA, abs_mt_position_y, y);
        typeA.handle_event(ev_syn, syn_mt_report, 0);
    }
    // Sends one whole frame. The loop over an empty list would send a sync alone, which means no
    // news rather than no contacts, so that case needs its own SYN_MT_REPORT.
    void frame(std::initializer_list<std::pair<int, int>> contacts) {
        for (const auto& [x, y] : contacts) contact(x, y);
        if (contacts.size() == 0) typeA.handle_event(ev_syn, syn_mt_report, 0);  // the empty frame
        syn(typeA);
    }
};

TEST_F(ProtocolATest, ContactsArePressedMovedAndLiftedInTheirFramesOrder) {
    frame({{100, 200}});
    EXPECT_EQ(sink.events, cat({ev::touch(16, 100, 100, 200), ev::flush(1)}));
    sink.clear();
    // Without tracking ids, contacts are matched by their place in the frame: the first stays
    // finger 0 with id 100, the second becomes finger 1 on slot 17 with id 101.
    frame({{110, 200}, {500, 900}});
    EXPECT_EQ(sink.events, cat({ev::touch(16, 100, 110, 200), ev::touch(17, 101, 500, 900), ev::flush(2)}));
    sink.clear();
    frame({{120, 210}});  // the second contact is gone
    // Which fingers are gone is known only once the frame ends, so the lift follows the touches.
    EXPECT_EQ(sink.events, cat({ev::touch(16, 100, 120, 210), ev::lift(17), ev::flush(1)}));
    sink.clear();
    frame({});  // SYN_MT_REPORT alone: nothing touches
    EXPECT_EQ(sink.events, cat({ev::lift(16), ev::flush(0)}));
    sink.clear();
    frame({{120, 210}});  // a new contact at the same spot is a new touch
    // The id is 102 because slot 17 already used 101.
    EXPECT_EQ(sink.events, cat({ev::touch(16, 102, 120, 210), ev::flush(1)}));
}

TEST_F(ProtocolATest, ALastContactWithoutItsMtReportAndBtnTouchZero) {
    abs(typeA, abs_mt_position_x, 7);
    abs(typeA, abs_mt_position_y, 8);
    syn(typeA);  // the sync ends the contact too
    EXPECT_EQ(sink.events, cat({ev::touch(16, 100, 7, 8), ev::flush(1)}));
    sink.clear();
    // A frame with other news but no contact report leaves the contacts as they are.
    typeA.handle_event(ev_abs, abs_mt_touch_major, 3);
    syn(typeA);
    EXPECT_TRUE(sink.events.empty());
    typeA.handle_event(ev_key, btn_touch, 0);
    syn(typeA);
    EXPECT_EQ(sink.events, cat({ev::lift(16), ev::flush(0)}));
}

TEST_F(ProtocolATest, TheSingleTouchCopyIsIgnoredOnceContactsAreReported) {
    contact(300, 400);
    // The device repeats the contact on the old axes. Both copies belong to one finger, so each
    // frame must give a single touch.
    abs(typeA, abs_x, 300);
    abs(typeA, abs_y, 400);
    typeA.handle_event(ev_key, btn_touch, 1);
    syn(typeA);
    contact(310, 400);
    abs(typeA, abs_x, 310);
    syn(typeA);
    EXPECT_EQ(sink.events,
              cat({ev::touch(16, 100, 300, 400), ev::flush(1), ev::touch(16, 100, 310, 400), ev::flush(1)}));
}

TEST_F(ProtocolATest, RepeatedTrackingIdsKeepTheContactANewOneStartsAnother) {
    abs(typeA, abs_mt_tracking_id, 5);
    contact(10, 10);
    syn(typeA);
    // The same kernel id keeps the writer's id 100.
    abs(typeA, abs_mt_tracking_id, 5);
    contact(20, 20);
    syn(typeA);
    // A changed id at the same place in the frame is another finger, so slot 16 is lifted before
    // it is pressed again as 101.
    abs(typeA, abs_mt_tracking_id, 6);
    contact(30, 30);
    syn(typeA);
    EXPECT_EQ(sink.events, cat({ev::touch(16, 100, 10, 10), ev::flush(1), ev::touch(16, 100, 20, 20), ev::flush(1),
                                ev::lift(16), ev::touch(16, 101, 30, 30), ev::flush(1)}));
}

TEST_F(ProtocolATest, MoreContactsThanFingersLeaveTheRestOut) {
    // Contacts 0 to 15 fill slots 16 to 31. Numbers 16 and 17 are dropped rather than replacing
    // the last finger, so slot 31 still holds x = 15.
    for (int i = 0; i < 18; ++i) contact(i, i);
    syn(typeA);
    int pressed = 0;
    for (int s = 16; s < kTouchSlotCount; ++s) pressed += writer.slot(s).active ? 1 : 0;
    EXPECT_EQ(pressed, 16);
    EXPECT_EQ(writer.slot(31).x, 15);
}

TEST_F(MirrorTest, OtherEventsAreIgnoredAndAQuietFrameIsNotFlushed) {
    typeB.handle_event(ev_abs, abs_mt_touch_major, 5);
    // A type B device tells contacts by tracking id, so BTN_TOUCH neither presses nor lifts
    // anything here.
    typeB.handle_event(ev_key, btn_touch, 1);
    typeB.handle_event(ev_key, btn_touch, 0);
    typeB.handle_event(ev_syn, syn_mt_report, 0);
    typeB.handle_event(ev_syn, 3 /* SYN_DROPPED */, 0);
    typeB.handle_event(ev_rel, rel_wheel, 1);
    syn(typeB);
    EXPECT_TRUE(sink.events.empty());
}

TEST_F(MirrorTest, ReleaseAllLiftsEveryMirroredFingerAndFlushesOnce) {
    for (int f = 0; f < 2; ++f) {
        abs(typeB, abs_mt_slot, f);
        abs(typeB, abs_mt_tracking_id, f + 1);
        abs(typeB, abs_mt_position_x, 1);
        abs(typeB, abs_mt_position_y, 1);
    }
    syn(typeB);
    // This PC contact must survive the release, hence the flush with 1 and no lift of slot 0.
    writer.touch_down_nolock(0, 1, 1);
    sink.clear();
    typeB.release_all();
    EXPECT_EQ(sink.events, cat({ev::lift(16), ev::lift(17), ev::flush(1)}));
}

// The reader starts after the physical device has been used: the kernel passes on only what
// changes, so the first contact may bring no slot and no position events at all.
TEST_F(MirrorTest, AFirstContactAtThePositionTheKernelHoldsIsPressedFromTheStartState) {
    MirrorDeviceState state;
    state.slot = 2;
    state.known[2] = true;
    state.x[2] = 700;
    state.y[2] = 5000;  // clamped like any position
    typeB.start_from(state);
    EXPECT_EQ(typeB.current_finger(), 2);
    EXPECT_TRUE(sink.events.empty()) << "the start state presses nothing";
    // The id is the only event of this contact; slot 2 and both coordinates come from the start
    // state, with y clamped from 5000 to 2399.
    abs(typeB, abs_mt_tracking_id, 61);
    syn(typeB);
    EXPECT_EQ(sink.events, cat({ev::touch(18, 100, 700, 2399), ev::flush(1)}));
    sink.clear();
    abs(typeB, abs_mt_slot, 0);  // a slot the start state has no position for waits for both
    abs(typeB, abs_mt_tracking_id, 62);
    abs(typeB, abs_mt_position_x, 10);
    syn(typeB);
    // The finger lacks a y, so nothing is pressed, yet the frame is flushed with just the contact
    // on slot 18 counted.
    EXPECT_EQ(sink.events, ev::flush(1));
}

TEST_F(MirrorTest, ABasicTypeAPressAtTheKernelsPositionIsPressedFromTheStartState) {
    MirrorDeviceState state;
    // Taking over this slot would make the tracker look for a position at finger 9, where none is
    // known, instead of finger 0.
    state.slot = 9;  // a type A device has no slots
    state.known[0] = true;
    state.x[0] = 150;
    state.y[0] = 200;
    typeA.start_from(state);
    EXPECT_EQ(typeA.current_finger(), 0);
    typeA.handle_event(ev_key, btn_touch, 1);
    syn(typeA);
    EXPECT_EQ(sink.events, cat({ev::touch(16, 100, 150, 200), ev::flush(1)}));
}
