#pragma once
// Four reusable pixel buffers: a buffer is handed out again only when nothing but the ring holds
// it, so a steady stream allocates no picture buffers.
#include <array>
#include <cstddef>
#include <memory>

#include "app/shared/frame_record.h"

class FrameBufferRing {
public:
    static constexpr int kSlots = 4;

    // A buffer of exactly n bytes (contents not cleared); empty for 0 or when memory runs out.
    std::shared_ptr<PixelBuffer> acquire(std::size_t n);

    // Buffers this ring has allocated so far (for tests and benchmarks of the steady state).
    std::size_t allocations() const { return allocations_; }

private:
    std::array<std::shared_ptr<PixelBuffer>, kSlots> slots_{};
    int next_ = 0;
    std::size_t allocations_ = 0;
};
