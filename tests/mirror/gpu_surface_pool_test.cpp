// The rule of the centre-region converter's output surfaces: a surface is written only when no
// picture made from it is still held anywhere; otherwise another surface is used or made.
#include "mirror/gpu_surface_pool.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <vector>

namespace {

struct Picture : GpuFrameResource {
    explicit Picture(int s) : surface(s) {}
    int surface;
};

// One conversion as the converter does it: pick, make a surface when asked, lend the picture.
std::shared_ptr<GpuFrameResource> convert(GpuSurfacePool& pool, int& made) {
    const int index = pool.pick();
    if (index == static_cast<int>(pool.size())) {
        pool.add();
        ++made;
    }
    auto picture = std::make_shared<Picture>(index);
    pool.lend(index, picture);
    return picture;
}

int surface_of(const std::shared_ptr<GpuFrameResource>& p) { return static_cast<const Picture&>(*p).surface; }

TEST(GpuSurfacePool, PicturesLetGoAtOnceReuseTheThreeSurfacesInTurn) {
    GpuSurfacePool pool;
    pool.reset(GpuSurfacePool::kInitialSurfaces);
    int made = 0;
    std::vector<int> used;
    for (int i = 0; i < 7; ++i) used.push_back(surface_of(convert(pool, made)));
    EXPECT_EQ(used, (std::vector<int>{0, 1, 2, 0, 1, 2, 0}));
    EXPECT_EQ(made, 0);
}

TEST(GpuSurfacePool, AHeldPictureKeepsItsSurfaceUntilItIsLetGo) {
    GpuSurfacePool pool;
    pool.reset(3);
    int made = 0;
    std::shared_ptr<GpuFrameResource> shown = convert(pool, made);  // surface 0, still on screen
    std::vector<int> used;
    for (int i = 0; i < 4; ++i) used.push_back(surface_of(convert(pool, made)));
    EXPECT_EQ(used, (std::vector<int>{1, 2, 1, 2}));
    EXPECT_TRUE(pool.held(0));
    shown.reset();
    EXPECT_FALSE(pool.held(0));
    EXPECT_EQ(surface_of(convert(pool, made)), 0);
    EXPECT_EQ(made, 0);
}

TEST(GpuSurfacePool, EverySurfaceHeldMakesANewOneAndAFullPoolAsksForAPictureOfItsOwn) {
    GpuSurfacePool pool;
    pool.reset(3);
    int made = 0;
    std::vector<std::shared_ptr<GpuFrameResource>> held;
    for (std::size_t i = 0; i < GpuSurfacePool::kMaxSurfaces; ++i) held.push_back(convert(pool, made));
    EXPECT_EQ(made, static_cast<int>(GpuSurfacePool::kMaxSurfaces) - 3);
    EXPECT_EQ(pool.size(), GpuSurfacePool::kMaxSurfaces);
    for (std::size_t i = 0; i < held.size(); ++i) EXPECT_EQ(surface_of(held[i]), static_cast<int>(i));
    EXPECT_EQ(pool.pick(), -1) << "the pool does not grow past its limit";
    held[5].reset();
    EXPECT_EQ(pool.pick(), 5);
}

// The synchronised mode: up to eight pictures wait in the pairing queue while one is shown and
// one sits in the slot. No picture may ever be written over while any of them holds it.
TEST(GpuSurfacePool, ThePairingQueueNeverSeesItsPicturesOverwritten) {
    GpuSurfacePool pool;
    pool.reset(3);
    int made = 0;
    std::deque<std::shared_ptr<GpuFrameResource>> queue;
    std::shared_ptr<GpuFrameResource> shown;
    std::shared_ptr<GpuFrameResource> slot;
    for (int step = 0; step < 200; ++step) {
        const int index = pool.pick();
        ASSERT_GE(index, 0);
        if (index < static_cast<int>(pool.size())) {
            ASSERT_FALSE(pool.held(index)) << "step " << step;
        }
        for (const auto& p : queue) ASSERT_NE(surface_of(p), index) << "a queued picture's surface, step " << step;
        if (shown) {
            ASSERT_NE(surface_of(shown), index);
        }
        if (slot) {
            ASSERT_NE(surface_of(slot), index);
        }
        if (index == static_cast<int>(pool.size())) {
            pool.add();
            ++made;
        }
        auto picture = std::make_shared<Picture>(index);
        pool.lend(index, picture);
        // The slot hands its picture to the queue; the queue keeps eight; now and then one is shown.
        if (slot) queue.push_back(std::move(slot));
        slot = std::move(picture);
        if (queue.size() > 8) queue.pop_front();
        if (step % 5 == 0 && !queue.empty()) {
            shown = std::move(queue.front());
            queue.pop_front();
        }
    }
    EXPECT_LE(pool.size(), 11u) << "eight queued, one shown, one in the slot and the one being written";
    EXPECT_EQ(made, static_cast<int>(pool.size()) - 3);
}

}  // namespace
