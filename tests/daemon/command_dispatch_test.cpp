/*
 * Checks how command packets turn into input events by comparing what a recording sink received
 * with the exact sequence expected. Tests use two routes over one context: run hands a packet
 * straight to dispatch_packet, while feed encodes it and passes bytes to a PacketSession, which
 * gathers 36 of them and checks the header before acting. Both routes share the writer's touch
 * table, the rotation and the display sizes, so one command's effects carry into the next within a
 * test. The closing part checks command_well_formed, which judges a packet without a context or a
 * sink.
 */
#include "daemon/command_dispatch.h"

#include <gtest/gtest.h>

#include <limits>

#include "tests/daemon/recording_sink.h"

using namespace input_codes;
using ev::cat;

namespace {

// Declaration order matters here, because members are initialised from top to bottom: writer needs
// sink, context needs display, rotation, range and writer, and session needs context. googletest
// builds a fresh fixture for each test, so slots, tracking ids and counters start over.
class DispatchTest : public ::testing::Test {
protected:
    RecordingSink sink;
    TouchWriter writer{sink};
    DisplayConfig display{1080, 2400, 1080, 2400, 0, "dumpsys-input"};
    std::int32_t rotation = 0;
    // The maxima are inclusive, so a 1080 by 2400 display ends at 1079 and 2399.
    AxisRange range{0, 0, 1079, 2399};
    std::string log;
    bool detectOk = false;
    int detectValue = 0;
    int detections = 0;
    CommandContext context{display,
                           rotation,
                           range,
                           writer,
                           [this](int& r, std::string& source) {
                               // Counted before the outcome is chosen, so a failed attempt counts
                               // too. On failure r and source stay untouched, which lets a test
                               // see whether the dispatcher kept the old rotation.
                               ++detections;
                               if (!detectOk) return false;
                               r = detectValue;
                               source = "dumpsys-window";
                               return true;
                           },
                           [this](const std::string& line) { log += line; }};
    bool stop = false;
    // The two callbacks share one flag: the second sets it when a command asks to stop, and the
    // first lets the session read it back.
    PacketSession session{context, [this] { return stop; }, [this] { stop = true; }};

    DispatchResult run(InputDaemonCommand c, int p0 = 0, int p1 = 0, int p2 = 0, int p3 = 0, int p4 = 0) {
        return dispatch_packet(context, make_input_daemon_packet(c, p0, p1, p2, p3, p4));
    }
    // Passes the bytes from `from` up to but not including `to`, so one packet can be split over
    // several calls. The result is the session's own: true to go on reading, false to end the
    // connection.
    bool feed(const InputDaemonPacket& p, std::size_t from = 0, std::size_t to = 36) {
        const auto bytes = encode_input_daemon_packet(p);
        return session.consume(bytes.data() + from, to - from);
    }
};

}  // namespace

TEST_F(DispatchTest, TouchDownMapsThenWritesDownAndFlush) {
    run(InputDaemonCommand::TouchDown, 0, 500000, 500000);
    EXPECT_EQ(sink.events, cat({ev::touch(0, 100, 539, 1199), ev::flush(1)}));
    sink.clear();
    // The move keeps tracking id 100 from the down, since it is the same contact. Full scale,
    // 1000000, is expected at 1078 and 2398, one short of the axis maxima.
    run(InputDaemonCommand::TouchMove, 0, 1000000, 1000000);
    EXPECT_EQ(sink.events, cat({ev::touch(0, 100, 1078, 2398), ev::flush(1)}));
    sink.clear();
    // A move on a slot that was never pressed starts a contact there, with the next tracking id,
    // 101. The flush argument rises to 2 because slot 0 is still down.
    run(InputDaemonCommand::TouchMove, 15, 0, 0);
    EXPECT_EQ(sink.events, cat({ev::touch(15, 101, 0, 0), ev::flush(2)}));
}

TEST_F(DispatchTest, SlotsOutsideThePcRangeAreIgnored) {
    // Slots 0 to 15 belong to the client. 16 is the first one past that range, and the negative
    // values show that the lower bound is checked before a slot is used as an index.
    for (int slot : {16, 31, -1, std::numeric_limits<int>::min()}) {
        run(InputDaemonCommand::TouchDown, slot, 1, 1);
        run(InputDaemonCommand::TouchMove, slot, 1, 1);
        run(InputDaemonCommand::TouchUp, slot);
    }
    EXPECT_TRUE(sink.events.empty());
}

TEST_F(DispatchTest, TouchUpLiftsAndFlushesEvenWhenNotPressed) {
    // With nothing pressed in slot 3 there is no lift to write, yet the flush is still sent. After
    // a real down, the same command writes the lift first.
    run(InputDaemonCommand::TouchUp, 3);
    EXPECT_EQ(sink.events, ev::flush(0));
    run(InputDaemonCommand::TouchDown, 3, 0, 0);
    sink.clear();
    run(InputDaemonCommand::TouchUp, 3);
    EXPECT_EQ(sink.events, cat({ev::lift(3), ev::flush(0)}));
}

TEST_F(DispatchTest, KeyTable) {
    // The state is reduced to 0 or 1: both 5 and -1 count as pressed. Codes 1 to 766 pass, while
    // 0, 767 and -30 produce no events, not even a syn.
    struct Case {
        int code, down;
        std::vector<Ev> events;
    } cases[] = {
        {30, 5, {{ev_key, key_a, 1}, ev::syn()}},
        {30, 0, {{ev_key, key_a, 0}, ev::syn()}},
        {1, -1, {{ev_key, 1, 1}, ev::syn()}},
        {766, 1, {{ev_key, 766, 1}, ev::syn()}},
        {0, 1, {}},
        {767, 1, {}},
        {-30, 1, {}},
    };
    for (const Case& c : cases) {
        sink.clear();
        run(InputDaemonCommand::Key, c.code, c.down);
        EXPECT_EQ(sink.events, c.events) << c.code;
    }
}

TEST_F(DispatchTest, WheelWritesNotchesAndHiResSaturated) {
    // One notch is 120 high-resolution units, so -2 notches give -240. Both values go out in the
    // same report, closed by one syn.
    run(InputDaemonCommand::Wheel, -2);
    EXPECT_EQ(sink.events, (std::vector<Ev>{{ev_rel, rel_wheel, -2}, {ev_rel, rel_wheel_hi_res, -240}, ev::syn()}));
    sink.clear();
    run(InputDaemonCommand::Wheel, 0);
    EXPECT_TRUE(sink.events.empty());
    run(InputDaemonCommand::Wheel, std::numeric_limits<int>::max());
    ASSERT_EQ(sink.events.size(), 3u);
    EXPECT_EQ(sink.events[1].value, std::numeric_limits<int>::max());
    sink.clear();
    run(InputDaemonCommand::Wheel, std::numeric_limits<int>::min());
    EXPECT_EQ(sink.events[1].value, std::numeric_limits<int>::min());
    // 17895697 * 120 = 2147483640 still fits in an int. One notch more would give 2147483760,
    // above the maximum of 2147483647, so the value is held at the limit instead of wrapping to a
    // negative scroll.
    EXPECT_EQ(wheel_hi_res_value(17895697), 2147483640);
    EXPECT_EQ(wheel_hi_res_value(17895698), std::numeric_limits<int>::max());
}

TEST_F(DispatchTest, ReleasePcTouchesLeavesMirrorSlots) {
    run(InputDaemonCommand::TouchDown, 2, 0, 0);
    // Slot 16 is pressed through the writer because the dispatcher ignores it as a client slot.
    // The release then lifts slot 2 alone, and flush(1) shows that the mirror contact is still
    // counted as down.
    writer.touch_down_nolock(16, 5, 5);
    sink.clear();
    EXPECT_EQ(run(InputDaemonCommand::ReleasePcTouches), DispatchResult::Continue);
    EXPECT_EQ(sink.events, cat({ev::lift(2), ev::flush(1)}));
}

TEST_F(DispatchTest, ReleaseAllAndStopLiftsMirrorSlotsTooAndStops) {
    run(InputDaemonCommand::TouchDown, 2, 0, 0);
    writer.touch_down_nolock(16, 5, 5);
    sink.clear();
    EXPECT_EQ(run(InputDaemonCommand::ReleaseAllAndStop), DispatchResult::Stop);
    // Here the mirror slot is lifted as well, in ascending slot order and with one flush at the
    // end, which leaves no contact down.
    EXPECT_EQ(sink.events, cat({ev::lift(2), ev::lift(16), ev::flush(0)}));
}

TEST_F(DispatchTest, UnknownCommandsAreIgnored) {
    for (int code : {0, 1, 9, 11, 255}) {
        InputDaemonPacket p = make_input_daemon_packet(InputDaemonCommand::TouchDown, 0, 1, 1);
        // The raw byte is overwritten after the packet is built, so the touch parameters stay
        // valid and the command value alone causes the packet to be ignored. Ignoring it still
        // returns Continue, so the session would carry on.
        p.command = static_cast<std::uint8_t>(code);
        EXPECT_EQ(dispatch_packet(context, p), DispatchResult::Continue);
    }
    EXPECT_TRUE(sink.events.empty());
    EXPECT_TRUE(log.empty());
}

TEST_F(DispatchTest, ConfigForcedRotationAndSizes) {
    // The parameters are rotation, UI width and height, then physical width and height. A rotation
    // of 1 is taken as given, so the detector is not called.
    run(InputDaemonCommand::Config, 1, 2400, 1080, 1080, 2400);
    EXPECT_EQ(log,
              "tessild: CONFIG ui=2400x1080 phys=1080x2400 raw=(0..1079,0..2399) rotation=1 "
              "source=pc-forced transform=old-display_transform\n");
    EXPECT_EQ(rotation, 1);
    EXPECT_EQ(display.detectedRotation, 1);
    EXPECT_EQ(detections, 0);
    sink.clear();
    run(InputDaemonCommand::TouchDown, 0, 250000, 100000);
    // The new rotation applies to the very next touch. A quarter of the 2400 width is 600 and
    // becomes raw y, while a tenth of the 1080 height is 108 and is counted back from 1079, giving
    // raw x 971.
    EXPECT_EQ(sink.events, cat({ev::touch(0, 100, 971, 600), ev::flush(1)}));
}

TEST_F(DispatchTest, ConfigSizesOnlyAsPositivePairs) {
    // A size is taken as a pair or not at all: 1080 by 0 leaves the UI height at 2400, and -5 by
    // 720 leaves the physical height at 2400. The two pairs are independent, so the later call
    // changes the UI size while the physical one stays.
    run(InputDaemonCommand::Config, 0, 1080, 0, -5, 720);
    EXPECT_EQ(display.uiWidth, 1080);
    EXPECT_EQ(display.uiHeight, 2400);
    EXPECT_EQ(display.physWidth, 1080);
    EXPECT_EQ(display.physHeight, 2400);
    run(InputDaemonCommand::Config, 0, 720, 1600, 0, 0);
    EXPECT_EQ(display.uiWidth, 720);
    EXPECT_EQ(display.physWidth, 1080);
}

TEST_F(DispatchTest, ConfigDetectionFailureChangesNothingButStillLogs) {
    rotation = 2;
    display.detectedRotation = 2;
    display.rotationSource = "pc-forced";
    // 4 is not a rotation from 0 to 3, so detection is tried. It fails here, and the forced
    // rotation and its source survive, as the log line shows.
    run(InputDaemonCommand::Config, 4, 0, 0, 0, 0);
    EXPECT_EQ(detections, 1);
    EXPECT_EQ(rotation, 2);
    EXPECT_EQ(log,
              "tessild: CONFIG ui=1080x2400 phys=1080x2400 raw=(0..1079,0..2399) rotation=2 "
              "source=pc-forced transform=old-display_transform\n");
}

TEST_F(DispatchTest, ConfigDetectionSuccessReplacesAForcedRotation) {
    rotation = 2;
    detectOk = true;
    detectValue = 3;
    // -1 asks for detection. On success the shared rotation, the display's copy and the source
    // text change together, so the log and the touch mapping agree on the rotation in use.
    run(InputDaemonCommand::Config, -1, 0, 0, 0, 0);
    EXPECT_EQ(rotation, 3);
    EXPECT_EQ(display.detectedRotation, 3);
    EXPECT_EQ(display.rotationSource, "dumpsys-window");
    EXPECT_NE(log.find("rotation=3 source=dumpsys-window"), std::string::npos);
}

TEST_F(DispatchTest, SessionRunsAPacketOnceWhenItsLastByteArrives) {
    const auto p = make_input_daemon_packet(InputDaemonCommand::Wheel, 1);
    // One byte is held as pending and nothing runs. The remaining 35 complete the packet, whose
    // three events are the wheel, its high-resolution value and the syn.
    EXPECT_TRUE(feed(p, 0, 1));
    EXPECT_TRUE(sink.events.empty());
    EXPECT_EQ(session.pending_bytes(), 1u);
    EXPECT_TRUE(feed(p, 1, 36));
    EXPECT_EQ(sink.events.size(), 3u);
    // Byte by byte, and two packets in one read.
    sink.clear();
    for (std::size_t i = 0; i < 36; ++i) EXPECT_TRUE(feed(p, i, i + 1));
    EXPECT_EQ(sink.events.size(), 3u);
    sink.clear();
    const auto a = encode_input_daemon_packet(p);
    std::vector<std::uint8_t> two(a.begin(), a.end());
    two.insert(two.end(), a.begin(), a.end());
    EXPECT_TRUE(session.consume(two.data(), two.size()));
    EXPECT_EQ(sink.events.size(), 6u);
}

TEST_F(DispatchTest, SessionEndsOnABadHeaderWithoutRunningIt) {
    InputDaemonPacket bad = make_input_daemon_packet(InputDaemonCommand::Wheel, 1);
    for (int which = 0; which < 3; ++which) {
        // Rebuilt on each pass so that a single header field differs from a good packet. The wheel
        // command itself is valid, so any event in the sink would mean it ran despite the header.
        bad = make_input_daemon_packet(InputDaemonCommand::Wheel, 1);
        if (which == 0) bad.magic = 0x5353;
        if (which == 1) bad.magic = 0x0054;
        if (which == 2) bad.version = 1;
        EXPECT_FALSE(feed(bad)) << which;
    }
    EXPECT_TRUE(sink.events.empty());
}

TEST_F(DispatchTest, SessionStopsAfterReleaseAllAndStopAndIgnoresWhatFollows) {
    const auto a = encode_input_daemon_packet(make_input_daemon_packet(InputDaemonCommand::ReleaseAllAndStop));
    const auto b = encode_input_daemon_packet(make_input_daemon_packet(InputDaemonCommand::Wheel, 1));
    std::vector<std::uint8_t> both(a.begin(), a.end());
    both.insert(both.end(), b.begin(), b.end());
    // Both packets arrive in one read, so the session has to stop in the middle of its buffer. The
    // lone flush(0) comes from the release, and no wheel events follow it.
    EXPECT_FALSE(session.consume(both.data(), both.size()));
    EXPECT_TRUE(stop);
    EXPECT_EQ(sink.events, ev::flush(0));
}

TEST_F(DispatchTest, EndingAClientLiftsItsTouchesAndDropsAHalfPacket) {
    feed(make_input_daemon_packet(InputDaemonCommand::TouchDown, 5, 0, 0));
    // 20 of 36 bytes are left pending. If they survived end_client, the first 16 bytes of the next
    // packet would complete them as a wheel of 1, which is why the value 2 is checked below.
    feed(make_input_daemon_packet(InputDaemonCommand::Wheel, 1), 0, 20);
    sink.clear();
    session.end_client();
    EXPECT_EQ(sink.events, cat({ev::lift(5), ev::flush(0)}));
    EXPECT_EQ(session.pending_bytes(), 0u);
    sink.clear();
    feed(make_input_daemon_packet(InputDaemonCommand::Wheel, 2));
    ASSERT_EQ(sink.events.size(), 3u);
    EXPECT_EQ(sink.events[0].value, 2);
}

// A key or button left down by a client would keep repeating on the phone: every way the
// desktop program ends what it holds lets go of them too.
TEST_F(DispatchTest, ReleasePcTouchesAndTheClientsEndLetGoOfHeldKeysAndButtons) {
    // The releases share one syn. key_s is missing from the list because press lets it go again,
    // so a key that is already up gets no second release.
    const std::vector<Ev> ups{{ev_key, key_a, 0}, {ev_key, btn_left, 0}, ev::syn()};
    const auto press = [this] {
        feed(make_input_daemon_packet(InputDaemonCommand::TouchDown, 1, 0, 0));
        feed(make_input_daemon_packet(InputDaemonCommand::Key, key_a, 1));
        feed(make_input_daemon_packet(InputDaemonCommand::Key, btn_left, 1));
        feed(make_input_daemon_packet(InputDaemonCommand::Key, key_s, 1));
        feed(make_input_daemon_packet(InputDaemonCommand::Key, key_s, 0));
        sink.clear();
    };
    press();
    // The keys were pressed through the session but are released by a direct dispatch, so the
    // record of held keys is reached through the shared context. Touches are lifted and flushed
    // before the keys.
    run(InputDaemonCommand::ReleasePcTouches);
    EXPECT_EQ(sink.events, cat({ev::lift(1), ev::flush(0), ups}));
    sink.clear();
    run(InputDaemonCommand::ReleasePcTouches);
    EXPECT_EQ(sink.events, ev::flush(0)) << "released once";

    press();
    session.end_client();
    EXPECT_EQ(sink.events, cat({ev::lift(1), ev::flush(0), ups}));

    press();
    EXPECT_EQ(run(InputDaemonCommand::ReleaseAllAndStop), DispatchResult::Stop);
    EXPECT_EQ(sink.events, cat({ev::lift(1), ev::flush(0), ups}));
}

TEST_F(DispatchTest, AFailedTouchWriteStopsTheTouchButTheFlushStillRuns) {
    // failOnly holds attempt numbers counted from 1. A down writes its slot selection first and
    // its tracking id second. When the second write fails the position is skipped, but the flush
    // still runs and counts the slot.
    sink.failOnly = {2};  // the tracking id of the down
    run(InputDaemonCommand::TouchDown, 4, 0, 0);
    EXPECT_EQ(sink.events, cat({{ev::slot(4)}, ev::flush(1)}));
    EXPECT_TRUE(writer.slot(4).active) << "the table counts the slot, so a reset can lift it";
    sink.clear();
    // Tracking id -1 acts on whichever slot is currently selected, so sending it after a failed
    // selection could lift another finger. The table entry is cleared all the same.
    sink.failOnly = {sink.attempts + 1};  // the slot selection of the lift
    run(InputDaemonCommand::TouchUp, 4);
    EXPECT_EQ(sink.events, ev::flush(0)) << "no tracking id -1 without its slot selection";
    EXPECT_FALSE(writer.slot(4).active);
}

TEST_F(DispatchTest, KeyAndWheelWritesAreNotChecked) {
    // The key event is lost but the syn after it is still written. The wheel case behaves alike
    // with both of its value writes failing, unlike a touch, where a failure ends the sequence.
    sink.failOnly = {1};
    run(InputDaemonCommand::Key, 30, 1);
    EXPECT_EQ(sink.events, std::vector<Ev>{ev::syn()});
    sink.clear();
    sink.failOnly = {sink.attempts + 1, sink.attempts + 2};
    run(InputDaemonCommand::Wheel, 1);
    EXPECT_EQ(sink.events, std::vector<Ev>{ev::syn()});
}

namespace {

// Sets a parameter word after the packet is built, which reaches words beyond the five that the
// builder is given here. The index is not checked, so it must lie within params.
InputDaemonPacket with_param(InputDaemonPacket p, int index, std::int32_t value) {
    p.params[static_cast<std::size_t>(index)] = value;
    return p;
}

// Takes a raw byte rather than the enum, so values that name no command can be tried. The other
// fields keep their defaults.
InputDaemonPacket with_command(std::uint8_t command) {
    InputDaemonPacket p;
    p.command = command;
    return p;
}

struct WellFormedCase {
    const char* name;
    InputDaemonPacket packet;
    bool wellFormed;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// WellFormedCase. Without it, a failure would print the struct's raw bytes instead of the case
// name.
void PrintTo(const WellFormedCase& c, std::ostream* os) { *os << c.name; }

class WellFormed : public testing::TestWithParam<WellFormedCase> {};

}  // namespace

// What a new connection's first packet must be to take over: a command as the desktop program
// writes it, not merely the right three header bytes.
TEST_P(WellFormed, OnlyACommandTheDispatcherActsOnWithItsUnreadParametersZero) {
    const WellFormedCase& c = GetParam();
    EXPECT_EQ(command_well_formed(c.packet), c.wellFormed);
}

// The check is stricter than dispatching: slot 16, key code 767 and a wheel of 0 are silently
// ignored there but make a packet malformed here. A word the command does not read must be zero,
// so TouchUp fails with 7 in its second word, and Config, which reads five words, fails with the
// last one set.
INSTANTIATE_TEST_SUITE_P(
    Cases, WellFormed,
    testing::Values(
        WellFormedCase{"ReleasePcTouches", make_input_daemon_packet(InputDaemonCommand::ReleasePcTouches), true},
        WellFormedCase{"Config", make_input_daemon_packet(InputDaemonCommand::Config, -1, 1080, 2400, 0, 0), true},
        WellFormedCase{"TouchDown", make_input_daemon_packet(InputDaemonCommand::TouchDown, 15, 0, 1000000), true},
        WellFormedCase{"TouchMove", make_input_daemon_packet(InputDaemonCommand::TouchMove, 0, 500000, 1), true},
        WellFormedCase{"TouchUp", make_input_daemon_packet(InputDaemonCommand::TouchUp, 3), true},
        WellFormedCase{"KeyDown", make_input_daemon_packet(InputDaemonCommand::Key, kMaxKeyCode, 1), true},
        WellFormedCase{"KeyUp", make_input_daemon_packet(InputDaemonCommand::Key, 1, 0), true},
        WellFormedCase{"Wheel", make_input_daemon_packet(InputDaemonCommand::Wheel, -2), true},
        WellFormedCase{"ReleaseAllAndStop", make_input_daemon_packet(InputDaemonCommand::ReleaseAllAndStop), true},
        WellFormedCase{"CommandZero", with_command(0), false}, WellFormedCase{"CommandOne", with_command(1), false},
        WellFormedCase{"CommandNine", with_command(9), false}, WellFormedCase{"CommandEleven", with_command(11), false},
        WellFormedCase{"Command255", with_command(255), false},
        WellFormedCase{"TouchDownOfSlot16", make_input_daemon_packet(InputDaemonCommand::TouchDown, 16, 0, 0), false},
        WellFormedCase{"TouchUpOfSlotMinus1", make_input_daemon_packet(InputDaemonCommand::TouchUp, -1), false},
        WellFormedCase{"KeyCode0", make_input_daemon_packet(InputDaemonCommand::Key, 0, 1), false},
        WellFormedCase{"KeyCode767", make_input_daemon_packet(InputDaemonCommand::Key, kMaxKeyCode + 1, 1), false},
        WellFormedCase{"WheelOfNoNotch", make_input_daemon_packet(InputDaemonCommand::Wheel, 0), false},
        WellFormedCase{"ReleaseWithAParameter",
                       with_param(make_input_daemon_packet(InputDaemonCommand::ReleasePcTouches), 0, 1), false},
        WellFormedCase{"TouchUpWithASecondParameter",
                       with_param(make_input_daemon_packet(InputDaemonCommand::TouchUp, 3), 1, 7), false},
        WellFormedCase{"ConfigWithTheLastWordSet",
                       with_param(make_input_daemon_packet(InputDaemonCommand::Config, 0, 1, 1, 1, 1), 7, 1), false},
        WellFormedCase{"ADifferentMagic",
                       [] {
                           InputDaemonPacket p = make_input_daemon_packet(InputDaemonCommand::ReleasePcTouches);
                           // The magic alone is changed, on a command that is accepted above, so
                           // the header check has to be what turns it down.
                           p.magic = 0x4154;
                           return p;
                       }(),
                       false},
        WellFormedCase{"ADifferentVersion",
                       [] {
                           InputDaemonPacket p = make_input_daemon_packet(InputDaemonCommand::ReleasePcTouches);
                           p.version = 3;
                           return p;
                       }(),
                       false}),
    [](const testing::TestParamInfo<WellFormedCase>& p) { return std::string(p.param.name); });
