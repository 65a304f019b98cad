/*
 * Exercises the hand-over of frames and status text between threads through SharedViewState, here
 * from a single thread. A record published into a slot waits there until take moves it out, and
 * take also compares the slot's sequence with the last one the caller has seen. Publishing signals
 * an attached event, and status text goes to an attached sink as well as being kept for display.
 * Each test builds its own state, so nothing carries over. The last test covers the bounds check
 * for a region inside a full frame.
 */
#include "app/shared/shared_view_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/shared/auto_reset_event.h"

namespace {

// The buffer size repeats the height of 2 and uses four elements per pixel, so the default width
// of 4 gives 4 * 2 * 4 = 32. Change the height and the size together.
FrameRecord record_with(std::uint64_t sequence, int width = 4) {
    FrameRecord r;
    r.sequence = sequence;
    r.width = width;
    r.height = 2;
    r.pixels = std::make_shared<PixelBuffer>(static_cast<size_t>(width) * 2 * 4, 0);
    return r;
}

TEST(SharedViewState, StartsWithEmptySlotsAndTheConnectingText) {
    SharedViewState s;
    EXPECT_TRUE(s.mainFrame.empty());
    EXPECT_EQ(s.mainFrame.parts, 1);
    EXPECT_EQ(s.partsPerFrame, 1);
    EXPECT_EQ(s.status_text(), u"connecting to android");
    EXPECT_EQ(s.controlSocket, kInvalidSocketHandle);
    EXPECT_EQ(s.videoSocket, kInvalidSocketHandle);
    EXPECT_FALSE(s.quit_requested());
}

// The second publish replaces the first before anyone takes it. Sequence 2 with width 8 shows that
// the whole record was replaced, and take moves last from 0 to 2.
TEST(SharedViewState, PresenterOnlyEverSeesTheNewestPublishedRecord) {
    SharedViewState s;
    s.publish(FrameSlot::Main, record_with(1));
    s.publish(FrameSlot::Main, record_with(2, 8));
    std::uint64_t last = 0;
    FrameRecord out;
    ASSERT_TRUE(s.take(FrameSlot::Main, last, out));
    EXPECT_EQ(out.sequence, 2u);
    EXPECT_EQ(out.width, 8);
    EXPECT_EQ(last, 2u);
    // The slot keeps an empty record; a second take finds nothing.
    EXPECT_TRUE(s.mainFrame.empty());
    FrameRecord again;
    EXPECT_FALSE(s.take(FrameSlot::Main, last, again));
}

// A fresh flag alone is not enough: the slot's sequence equals last, so take returns false and
// must leave both the record and the flag in place.
TEST(SharedViewState, FreshSlotWithTheSequenceTakenLastIsLeftAlone) {
    SharedViewState s;
    s.publish(FrameSlot::Roi, record_with(2'000'000'001));
    std::uint64_t last = 2'000'000'001;
    FrameRecord out;
    EXPECT_FALSE(s.take(FrameSlot::Roi, last, out));
    EXPECT_TRUE(s.roiFresh);
    EXPECT_EQ(s.roiFrame.sequence, 2'000'000'001u);
}

TEST(SharedViewState, MovingARecordCarriesThePixelsWithoutCopying) {
    SharedViewState s;
    FrameRecord r = record_with(5);
    // The address is read before the move, because r no longer holds the buffer afterwards.
    const PixelBuffer* buffer = r.pixels.get();
    s.publish(FrameSlot::Main, std::move(r));
    std::uint64_t last = 0;
    FrameRecord out;
    ASSERT_TRUE(s.take(FrameSlot::Main, last, out));
    EXPECT_EQ(out.pixels.get(), buffer);
    // A count of one shows that the slot gave up its reference instead of sharing the buffer with
    // the taker.
    EXPECT_EQ(out.pixels.use_count(), 1);
}

TEST(SharedViewState, ClearDropsTheRecordAndTheFreshFlag) {
    SharedViewState s;
    s.publish(FrameSlot::Main, record_with(3));
    s.clear(FrameSlot::Main);
    EXPECT_FALSE(s.mainFresh);
    EXPECT_TRUE(s.mainFrame.empty());
}

// An auto-reset event holds at most one pending signal, so two publishes end one wait. A consumer
// therefore cannot count frames by its wake-ups. The zero time-outs turn both waits into polls.
TEST(SharedViewState, SeveralPublishesBeforeAWaitLeaveOneSignal) {
    SharedViewState s;
    AutoResetEvent event;
    s.frameReady = &event;
    s.publish(FrameSlot::Main, record_with(1));
    s.publish(FrameSlot::Main, record_with(2));
    EXPECT_TRUE(event.wait_for(std::chrono::milliseconds(0)));
    EXPECT_FALSE(event.wait_for(std::chrono::milliseconds(0)));
}

// Only the first call gets true, which lets one caller act on the change; the flag stays set after
// the second call.
TEST(SharedViewState, QuitIsSetOnceByExchange) {
    SharedViewState s;
    EXPECT_TRUE(s.request_quit());
    EXPECT_FALSE(s.request_quit());
    EXPECT_TRUE(s.quit_requested());
}

// The region's origin and size are in the coordinates of the full frame, fullW by fullH.
struct RoiCase {
    const char* what;
    bool hasRoi;
    int fullW, fullH, x, y, w, h;
    bool valid;
};

class RecordedStatusLines : public StatusLineSink {
public:
    std::vector<std::u16string> lines;
    void write(const std::u16string& text) override { lines.push_back(text); }
};

// A repeat is judged against the text shown just before, not against all earlier ones, so the
// final "adb preparing" is written again. StatusRepeat::Written skips that check. Seven calls give
// five lines.
TEST(SharedViewState, EveryStatusShownReachesTheStatusLinesARepeatedStateOnce) {
    SharedViewState s;
    RecordedStatusLines log;
    // The state holds a plain pointer, so the sink has to live as long as status text is being
    // set.
    s.statusLines = &log;
    s.set_status_text(u"adb preparing");
    s.set_status_text(u"adb preparing");  // the same state again: nothing new to tell
    s.set_status_text(u"jpeg decode failed");
    s.set_status_text(u"jpeg decode failed");
    s.set_status_text(u"已保存到槽位2", StatusRepeat::Written);
    s.set_status_text(u"已保存到槽位2", StatusRepeat::Written);  // a second save says it again
    s.set_status_text(u"adb preparing");
    EXPECT_EQ(log.lines, (std::vector<std::u16string>{u"adb preparing", u"jpeg decode failed", u"已保存到槽位2",
                                                      u"已保存到槽位2", u"adb preparing"}));
    EXPECT_EQ(s.status_text(), u"adb preparing");
}

TEST(SharedViewState, WithoutStatusLinesTheStatusIsStillShown) {
    SharedViewState s;
    s.set_status_text(u"connected to android");
    EXPECT_EQ(s.status_text(), u"connected to android");
}

// Edges are inclusive: 440 + 640 = 1080 and 1920 + 480 = 2400 still fit, while 500 + 640 = 1140
// does not. In the last case the true sum is 4294966000, which wrapped to 32 bits would be -1296
// and pass as smaller than 1080, so the check must not depend on a 32-bit sum.
TEST(FrameRecord, RegionValidityFollowsTheGeometryRules) {
    const RoiCase cases[] = {
        {"inside", true, 1080, 2400, 100, 200, 640, 480, true},
        {"touching the right and bottom edges", true, 1080, 2400, 440, 1920, 640, 480, true},
        {"no region flag", false, 1080, 2400, 100, 200, 640, 480, false},
        {"past the right edge", true, 1080, 2400, 500, 0, 640, 480, false},
        {"past the bottom edge", true, 1080, 2400, 0, 2000, 640, 480, false},
        {"negative origin", true, 1080, 2400, -1, 0, 640, 480, false},
        {"empty region", true, 1080, 2400, 0, 0, 0, 480, false},
        {"empty full size", true, 0, 2400, 0, 0, 10, 10, false},
        {"sum that would wrap in 32 bits", true, 1080, 2400, 2147483000, 0, 2147483000, 10, false},
    };
    for (const RoiCase& c : cases) {
        FrameRecord r;
        r.hasRoi = c.hasRoi;
        r.fullWidth = c.fullW;
        r.fullHeight = c.fullH;
        r.roiX = c.x;
        r.roiY = c.y;
        r.roiWidth = c.w;
        r.roiHeight = c.h;
        EXPECT_EQ(r.has_valid_roi(), c.valid) << c.what;
    }
}

}  // namespace
