#pragma once
// Reusable pixel buffers: a buffer is handed out again only when nothing but the ring holds it.
// The ring grows one buffer at a time, up to its capacity, and only while every buffer it has is
// held elsewhere; sized for what the pipeline can hold at once, a steady stream allocates nothing.
#include <cstddef>
#include <memory>
#include <vector>

#include "app/shared/frame_record.h"

class FrameBufferRing {
public:
    static constexpr int kDefaultCapacity = 4;

    explicit FrameBufferRing(int capacity = kDefaultCapacity);

    // A buffer of exactly n bytes (contents not cleared); empty for 0 or when memory runs out.
    std::shared_ptr<PixelBuffer> acquire(std::size_t n);

    int capacity() const { return static_cast<int>(slots_.size()); }
    // Frame-sized allocations so far: new buffers and reused ones that had to grow.
    std::size_t allocations() const { return allocations_; }

private:
    std::vector<std::shared_ptr<PixelBuffer>> slots_;
    int next_ = 0;
    std::size_t allocations_ = 0;
};
