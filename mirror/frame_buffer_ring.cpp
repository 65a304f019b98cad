#include "mirror/frame_buffer_ring.h"

#include <new>

std::shared_ptr<PixelBuffer> FrameBufferRing::acquire(std::size_t n) {
    if (n == 0) return {};
    try {
        for (int i = 0; i < kSlots; ++i) {
            const int s = (next_ + i) % kSlots;
            std::shared_ptr<PixelBuffer>& slot = slots_[s];
            if (!slot) {
                slot = std::make_shared<PixelBuffer>();
            } else if (slot.use_count() != 1) {
                continue;
            }
            if (slot->capacity() < n) ++allocations_;
            slot->resize(n);
            next_ = (s + 1) % kSlots;
            return slot;
        }
        // All four are still held elsewhere: the ring lets go of one and hands out a fresh buffer.
        auto fresh = std::make_shared<PixelBuffer>(n);
        ++allocations_;
        slots_[next_] = fresh;
        next_ = (next_ + 1) % kSlots;
        return fresh;
    } catch (const std::bad_alloc&) {
        return {};
    }
}
