// The picture each rectangle of a split frame refers to: what shows, what a dropped frame leaves,
// black where nothing came, and the turns that resolve the frames in the order they arrived.
#include "mirror/reference_picture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr int kSide = 4;  // 4 x 4 pixels, one byte value per picture content
constexpr std::uint64_t kConnection = 7;
const PictureRect kTop{0, 0, kSide, kSide / 2};
const PictureRect kBottom{0, kSide / 2, kSide, kSide / 2};

std::shared_ptr<PixelBuffer> picture(std::uint8_t value, int width = kSide, int height = kSide) {
    return std::make_shared<PixelBuffer>(static_cast<std::size_t>(width) * height * 4, value);
}

// Each pixel's first byte, row by row.
std::vector<std::uint8_t> values(const PixelBuffer& p) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < p.size(); i += 4) out.push_back(p[i]);
    return out;
}

// Top half one value, bottom half another.
std::vector<std::uint8_t> halves(std::uint8_t top, std::uint8_t bottom) {
    std::vector<std::uint8_t> out(kSide * kSide, bottom);
    for (int i = 0; i < kSide * kSide / 2; ++i) out[static_cast<std::size_t>(i)] = top;
    return out;
}

// A frame of two halves: its buffer holds `decoded` where a part decoded, 99 elsewhere (what a
// reused buffer held).
SplitFrameAtTurn frame(PartOutcome top, PartOutcome bottom, std::uint8_t decoded, bool complete = true) {
    SplitFrameAtTurn f;
    f.width = kSide;
    f.height = kSide;
    f.complete = complete;
    f.pixels = picture(99);
    f.parts = {{kTop, top}, {kBottom, bottom}};
    for (const ResolvedPart& part : f.parts)
        if (part.outcome == PartOutcome::Decoded) {
            PixelBuffer content(f.pixels->size(), decoded);
            copy_rect(content, *f.pixels, kSide, part.rect);
        }
    return f;
}

class ReferencePictureTest : public ::testing::Test {
protected:
    ReferencePictureTest() { reference.restart(kConnection); }
    std::vector<std::uint8_t> reference_values() {
        int w = 0, h = 0;
        const auto p = reference.pixels(w, h);
        return p ? values(*p) : std::vector<std::uint8_t>{};
    }
    int acquired = 0;
    ReferencePicture reference{[this](std::size_t n) {
        ++acquired;
        return std::make_shared<PixelBuffer>(n, 55);
    }};
};

TEST_F(ReferencePictureTest, SkipPartsWithNothingReceivedYetAreBlackAndTheFrameShows) {
    SplitFrameAtTurn f = frame(PartOutcome::Skip, PartOutcome::Decoded, 10);
    EXPECT_TRUE(reference.resolve_split(kConnection, f));
    EXPECT_EQ(values(*f.pixels), halves(0, 10));
    EXPECT_EQ(reference_values(), halves(0, 10)) << "the frame shown is the reference";
}

TEST_F(ReferencePictureTest, SkipPartsTakeWhatTheFrameShownLastHeld) {
    const auto shown = picture(5);
    reference.take_shown(kConnection, shown, kSide, kSide);
    SplitFrameAtTurn f = frame(PartOutcome::Skip, PartOutcome::Decoded, 10);
    EXPECT_TRUE(reference.resolve_split(kConnection, f));
    EXPECT_EQ(values(*f.pixels), halves(5, 10));
    EXPECT_EQ(values(*shown), halves(5, 5)) << "a picture shown is never written";
    EXPECT_EQ(acquired, 0) << "a frame that shows needs no picture of the reference's own";
}

// A frame dropped for what is wrong with it: the rectangles its parts decoded are still the latest
// content there, so the next frame's skip parts take them, and the rest stays as last shown.
struct DroppedCase {
    const char* name;
    PartOutcome top;
    PartOutcome bottom;
    bool complete;
    std::vector<std::uint8_t> reference;  // after the dropped frame, over a shown picture of 5s
};

class DroppedFrame : public ReferencePictureTest, public ::testing::WithParamInterface<DroppedCase> {};

TEST_P(DroppedFrame, LeavesTheRectanglesItsPartsDecodedAndIsNotShown) {
    const DroppedCase& c = GetParam();
    const auto shown = picture(5);
    reference.take_shown(kConnection, shown, kSide, kSide);
    const SplitFrameAtTurn dropped = frame(c.top, c.bottom, 20, c.complete);
    EXPECT_FALSE(reference.resolve_split(kConnection, dropped));
    EXPECT_EQ(reference_values(), c.reference);
    EXPECT_EQ(values(*shown), halves(5, 5)) << "a picture shown is never written";

    SplitFrameAtTurn next = frame(PartOutcome::Skip, PartOutcome::Skip, 0);
    EXPECT_TRUE(reference.resolve_split(kConnection, next)) << "the next frame is judged on its own";
    EXPECT_EQ(values(*next.pixels), c.reference);
}

INSTANTIATE_TEST_SUITE_P(
    EveryWay, DroppedFrame,
    ::testing::Values(
        DroppedCase{"a_part_failed", PartOutcome::Failed, PartOutcome::Decoded, true, halves(5, 20)},
        DroppedCase{"cut_short", PartOutcome::Decoded, PartOutcome::Skip, false, halves(20, 5)},
        DroppedCase{"cut_short_with_nothing_decoded", PartOutcome::Skip, PartOutcome::Skip, false, halves(5, 5)},
        DroppedCase{"refused_after_a_part_decoded", PartOutcome::Decoded, PartOutcome::Failed, false, halves(20, 5)}),
    [](const ::testing::TestParamInfo<DroppedCase>& param) { return std::string(param.param.name); });

// Each leaves its rectangles in the one picture of the reference's own: the receiver's buffers
// count one such picture, however many frames are dropped in a row.
TEST_F(ReferencePictureTest, DroppedFramesInARowEachLeaveTheirRectangles) {
    reference.take_shown(kConnection, picture(5), kSide, kSide);
    EXPECT_FALSE(reference.resolve_split(kConnection, frame(PartOutcome::Decoded, PartOutcome::Failed, 20)));
    EXPECT_FALSE(reference.resolve_split(kConnection, frame(PartOutcome::Skip, PartOutcome::Decoded, 30, false)));
    EXPECT_FALSE(reference.resolve_split(kConnection, frame(PartOutcome::Failed, PartOutcome::Skip, 40)));
    EXPECT_EQ(reference_values(), halves(20, 30));
    EXPECT_EQ(acquired, 1) << "a picture of the reference's own for each frame dropped";

    SplitFrameAtTurn next = frame(PartOutcome::Skip, PartOutcome::Decoded, 50);
    EXPECT_TRUE(reference.resolve_split(kConnection, next));
    EXPECT_EQ(values(*next.pixels), halves(20, 50));
    EXPECT_FALSE(reference.resolve_split(kConnection, frame(PartOutcome::Decoded, PartOutcome::Failed, 60)));
    EXPECT_EQ(values(*next.pixels), halves(20, 50)) << "a picture shown is never written";
    EXPECT_EQ(reference_values(), halves(60, 50));
}

TEST_F(ReferencePictureTest, ANewSizeOrConnectionStartsFromBlack) {
    reference.take_shown(kConnection, picture(5), kSide, kSide);
    SplitFrameAtTurn wide = frame(PartOutcome::Skip, PartOutcome::Decoded, 10);
    wide.width = kSide * 2;
    wide.height = kSide / 2;
    wide.parts = {{{0, 0, kSide, kSide / 2}, PartOutcome::Skip}, {{kSide, 0, kSide, kSide / 2}, PartOutcome::Skip}};
    EXPECT_TRUE(reference.resolve_split(kConnection, wide));
    EXPECT_EQ(values(*wide.pixels), std::vector<std::uint8_t>(kSide * kSide, 0));

    reference.take_shown(kConnection, picture(5), kSide, kSide);
    reference.restart(kConnection + 1);
    EXPECT_TRUE(reference_values().empty());
    SplitFrameAtTurn f = frame(PartOutcome::Skip, PartOutcome::Decoded, 10);
    EXPECT_TRUE(reference.resolve_split(kConnection + 1, f));
    EXPECT_EQ(values(*f.pixels), halves(0, 10));
}

// A connection made again after a silence goes on from the picture kept through it; its frames
// still take their turns from the first on, and the old connection's are done.
TEST_F(ReferencePictureTest, AConnectionResumedAfterASilenceKeepsTheReference) {
    reference.take_shown(kConnection, picture(5), kSide, kSide);
    reference.resume(kConnection + 1);
    EXPECT_EQ(reference_values(), halves(5, 5));
    EXPECT_TRUE(reference.await_turn(kConnection + 1, 1, [] { return false; }));
    EXPECT_FALSE(reference.await_turn(kConnection, 1, [] { return false; }));
    SplitFrameAtTurn f = frame(PartOutcome::Skip, PartOutcome::Decoded, 10);
    EXPECT_TRUE(reference.resolve_split(kConnection + 1, f));
    EXPECT_EQ(values(*f.pixels), halves(5, 10));
}

TEST_F(ReferencePictureTest, ADroppedFrameOfANewSizeLeavesOnlyItsDecodedRectangles) {
    reference.take_shown(kConnection, picture(5, kSide * 2, kSide), kSide * 2, kSide);
    EXPECT_FALSE(reference.resolve_split(kConnection, frame(PartOutcome::Decoded, PartOutcome::Failed, 20)));
    EXPECT_EQ(reference_values(), halves(20, 0));
}

// A frame at its turn when its connection ends: it has no reference any more, so it neither shows
// (its skip parts would be black where the phone's picture is not) nor changes the new one.
TEST_F(ReferencePictureTest, AFrameOfAnEndedConnectionChangesNothingAndDoesNotShow) {
    reference.take_shown(kConnection, picture(5), kSide, kSide);
    reference.take_shown(kConnection - 1, picture(6), kSide, kSide);
    EXPECT_FALSE(reference.resolve_split(kConnection - 1, frame(PartOutcome::Decoded, PartOutcome::Failed, 20)));
    SplitFrameAtTurn late = frame(PartOutcome::Skip, PartOutcome::Decoded, 10);
    EXPECT_FALSE(reference.resolve_split(kConnection - 1, late));
    EXPECT_EQ(values(*late.pixels), halves(99, 10)) << "its skip part was filled";
    EXPECT_EQ(reference_values(), halves(5, 5));
}

TEST(ReferencePictureTurns, FramesAreResolvedInTheOrderTheyArrived) {
    ReferencePicture reference{[](std::size_t n) { return std::make_shared<PixelBuffer>(n); }};
    reference.restart(kConnection);
    const auto never = [] { return false; };
    EXPECT_TRUE(reference.await_turn(kConnection, 1, never));
    std::atomic<bool> thirdTurn{false};
    std::thread third([&] { thirdTurn = reference.await_turn(kConnection, 3, never); });
    reference.pass_turn(kConnection, 2);  // dropped unseen, ahead of frame 1
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(thirdTurn.load()) << "frame 3 went before frame 1 was resolved";
    reference.pass_turn(kConnection, 1);
    third.join();
    EXPECT_TRUE(thirdTurn.load());
    reference.pass_turn(kConnection, 3);
    EXPECT_TRUE(reference.await_turn(kConnection, 4, never));
}

TEST(ReferencePictureTurns, AWaitEndsOnCancelAndOnANewConnection) {
    ReferencePicture reference{[](std::size_t n) { return std::make_shared<PixelBuffer>(n); }};
    reference.restart(kConnection);
    std::atomic<bool> cancel{false};
    std::atomic<int> ended{0};
    std::thread cancelled([&] {
        EXPECT_FALSE(reference.await_turn(kConnection, 5, [&] { return cancel.load(); }));
        ended += 1;
    });
    std::thread replaced([&] {
        EXPECT_FALSE(reference.await_turn(kConnection, 5, [] { return false; }));
        ended += 1;
    });
    cancel = true;
    reference.restart(kConnection + 1);
    cancelled.join();
    replaced.join();
    EXPECT_EQ(ended.load(), 2);
    EXPECT_TRUE(reference.await_turn(kConnection + 1, 1, [] { return false; })) << "the new connection starts at 1";
}

}  // namespace
