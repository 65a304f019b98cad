// The small pieces of the picture path: buffer ring, statistics windows, part scaling.
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "mirror/drop_oldest_queue.h"
#include "mirror/frame_buffer_ring.h"
#include "mirror/screen_stream_stats.h"
#include "mirror/split_decode_pool.h"

namespace {

TEST(FrameBufferRing, ReusesABufferOnlyWhenNothingElseHoldsIt) {
    FrameBufferRing ring(4);
    // A request for no bytes gives no buffer, so callers have to expect null.
    EXPECT_EQ(ring.acquire(0), nullptr);
    auto a = ring.acquire(100);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->size(), 100u);
    // Kept only to compare addresses once the buffer has been let go; it is never dereferenced.
    PixelBuffer* first = a.get();
    a.reset();
    // The free buffer is handed out again before the ring grows.
    std::vector<std::shared_ptr<PixelBuffer>> held;
    for (int i = 0; i < 4; ++i) held.push_back(ring.acquire(100));
    EXPECT_EQ(held[0].get(), first);
    // One buffer from before and three new ones: the first of the four requests was served by
    // reuse.
    EXPECT_EQ(ring.allocations(), 4u);
    // All four held: a fifth is allocated, and none of the held ones is handed out.
    auto fifth = ring.acquire(100);
    for (auto& b : held) EXPECT_NE(b.get(), fifth.get());
    EXPECT_EQ(ring.allocations(), 5u);
}

TEST(FrameBufferRing, GrowsOnlyAsFarAsTheBuffersHeldAtOnce) {
    struct Case {
        int capacity;
        std::size_t holders;  // pictures held downstream at any time (queues, presenter)
    };
    // In each case the holders plus one fit into the ring; 4 with 3 and 18 with 17 use it to the
    // last place.
    for (const Case c : {Case{4, 1}, Case{4, 3}, Case{18, 3}, Case{18, 17}}) {
        FrameBufferRing ring(c.capacity);
        std::deque<std::shared_ptr<PixelBuffer>> downstream;
        for (int i = 0; i < 200; ++i) {
            // The next buffer is taken while the earlier pictures are still held, which is where
            // the extra one comes from: with 3 holders, four buffers serve all 200 pictures.
            auto next = ring.acquire(4096);
            ASSERT_TRUE(next);
            downstream.push_back(std::move(next));
            if (downstream.size() > c.holders) downstream.pop_front();
        }
        // One buffer per picture held at once plus the one being filled, then none.
        EXPECT_EQ(ring.allocations(), c.holders + 1) << c.capacity << " " << c.holders;
    }
}

// Six pictures stay held but the ring has room for four, so its places can all be taken when the
// next is asked for. Seven allocations would do if the surplus buffers were kept for reuse; more
// than ten shows that they are not.
TEST(FrameBufferRing, AFullRingAllocatesForEveryPicture) {
    FrameBufferRing ring(4);
    std::deque<std::shared_ptr<PixelBuffer>> downstream;
    for (int i = 0; i < 20; ++i) {
        downstream.push_back(ring.acquire(4096));
        if (downstream.size() > 6) downstream.pop_front();
    }
    EXPECT_GT(ring.allocations(), 10u);
}

TEST(FrameBufferRing, ResizesAReusedBufferToTheExactSize) {
    FrameBufferRing ring;
    ring.acquire(1000);
    // Each result is dropped at the end of its statement, so the buffers are free again with sizes
    // of 1000 or 10. The next request must not pass on either size.
    for (int i = 0; i < 3; ++i) ring.acquire(10);
    auto again = ring.acquire(40);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->size(), 40u);
}

TEST(HandOverQueues, ThirdWholeFrameDropsTheFirstAndTheRestStayInOrder) {
    std::deque<int> frames;
    // The third argument is the limit: with 1 and 2 waiting, pushing 3 removes 1 from the front.
    for (int frame : {1, 2, 3}) push_dropping_oldest(frames, frame, 2);
    EXPECT_EQ(frames, (std::deque<int>{2, 3}));
}

TEST(HandOverQueues, AtMostFourFinishedSplitFramesWait) {
    std::deque<int> frames;
    for (int frame = 1; frame <= 6; ++frame) push_dropping_oldest(frames, frame, 4);
    EXPECT_EQ(frames, (std::deque<int>{3, 4, 5, 6}));
}

TEST(ScreenStreamStats, OneSecondWindowOfThirtyWholeFrames) {
    ReceivedFrameWindow window;
    window.reset(0);
    ReceivedWindowFigures figures;
    // The 29th call comes at 957 ms, so none of these closes the window.
    for (int i = 1; i < 30; ++i) EXPECT_FALSE(window.account(51200, 51200, 0, 1, i * 33'000'000ll, figures));
    // The frame that closes the window is counted in it, which makes 30 in one second: 30 * 51200
    // * 8 = 12288000 bits.
    ASSERT_TRUE(window.account(51200, 51200, 0, 1, 1'000'000'000ll, figures));
    EXPECT_DOUBLE_EQ(figures.receivedFps, 30);
    EXPECT_DOUBLE_EQ(figures.bitrateMbps, 12.288);
    EXPECT_DOUBLE_EQ(figures.averageFrameKb, 50);
    EXPECT_DOUBLE_EQ(figures.averageFirstHalfKb, 50);
    EXPECT_DOUBLE_EQ(figures.averageSecondHalfKb, 0);
    EXPECT_EQ(figures.partsPerFrame, 1);
    // The next window starts empty.
    EXPECT_FALSE(window.account(1, 1, 0, 6, 1'500'000'000ll, figures));
    // This window began when the last one closed, at one second, so it is full at exactly two and
    // holds these two frames.
    ASSERT_TRUE(window.account(1, 0, 1, 6, 2'000'000'000ll, figures));
    EXPECT_DOUBLE_EQ(figures.receivedFps, 2);
    EXPECT_EQ(figures.partsPerFrame, 6);
}

TEST(ScreenStreamStats, PublishedRateOnlyAdvancesWithPictures) {
    PublishedFrameWindow window;
    window.reset(0);
    double fps = -1;
    EXPECT_FALSE(window.count(500'000'000ll, fps));
    // The caller's value is left alone while the window is open.
    EXPECT_EQ(fps, -1);
    // Each call counts one picture and the rate is worked out only then, over the real time: two
    // pictures in two seconds.
    ASSERT_TRUE(window.count(2'000'000'000ll, fps));
    EXPECT_DOUBLE_EQ(fps, 1.0);
}

TEST(SplitPartScaling, NearestNeighbourRowsAndColumnsWithClamping) {
    // 100x50 source whose pixel holds its own column and row, scaled into 200x100.
    const int sw = 100, sh = 50, w = 200, h = 100;
    std::vector<std::uint8_t> source(static_cast<std::size_t>(sw) * sh * 4);
    for (int y = 0; y < sh; ++y)
        for (int x = 0; x < sw; ++x) {
            // Both coordinates stay below 256, so each fits its byte and the result tells which
            // source pixel was taken.
            source[(y * sw + x) * 4 + 0] = static_cast<std::uint8_t>(x);
            source[(y * sw + x) * 4 + 1] = static_cast<std::uint8_t>(y);
        }
    // The stride is 832 bytes while the part fills 800, so a scaler that took the width for the
    // stride would misplace every row after the first.
    const int stride = (w + 8) * 4;  // a wider frame around the part
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(stride) * h, 0xEE);
    scale_nearest_bgrx(source.data(), sw, sh, frame.data(), stride, w, h);
    auto row_of = [&](int i) { return frame[static_cast<std::size_t>(i) * stride + 1]; };
    auto col_of = [&](int j) { return frame[static_cast<std::size_t>(j) * 4]; };
    // Truncating 1 * 50 / 100 would give row 0; the expected rows are rounded. Rounding row 99
    // would give 50, one past the source, so it is clamped to 49.
    EXPECT_EQ(row_of(1), 1);
    EXPECT_EQ(row_of(2), 1);
    EXPECT_EQ(row_of(3), 2);
    EXPECT_EQ(row_of(99), 49);
    EXPECT_EQ(col_of(199), 99);
    EXPECT_EQ(col_of(0), 0);
    // Nothing right of the part was touched.
    EXPECT_EQ(frame[static_cast<std::size_t>(w) * 4], 0xEE);
}

TEST(SplitDecodeState, CompletionAggregatesTimes) {
    StreamingSplitDecodeState st;
    st.prepare(3);
    // Parts may finish in any order, so the earliest start and the latest end are found by
    // comparison, not taken from the first and last calls.
    st.complete_part(0, true, 100, 150);
    st.complete_part(2, true, 90, 200);
    st.complete_part(1, false, 120, 130);
    EXPECT_EQ(st.completedCount, 3);
    // One failed part marks the whole frame, yet its time still goes into the sums.
    EXPECT_TRUE(st.failed);
    EXPECT_EQ(st.minDecodeStartNs, 90);
    EXPECT_EQ(st.maxDecodeEndNs, 200);
    // The sum of the parts' own times, 170, which is more than the 110 between first start and
    // last end because the parts overlap.
    EXPECT_EQ(st.totalDecodeNs, 50 + 110 + 10);
    EXPECT_EQ(st.maxDecodeNs, 110);
}

}  // namespace
