#include "mirror/frame_buffer_ring.h"

#include <new>

FrameBufferRing::FrameBufferRing(int capacity) : slots_(static_cast<std::size_t>(capacity < 1 ? 1 : capacity)) {}

std::shared_ptr<PixelBuffer> FrameBufferRing::acquire(std::size_t n) {
    if (n == 0) return {};
    const int count = capacity();
    try {
        // A buffer nobody else holds, from the slot after the one handed out last.
        for (int i = 0; i < count; ++i) {
            const int s = (next_ + i) % count;
            std::shared_ptr<PixelBuffer>& slot = slots_[static_cast<std::size_t>(s)];
            if (!slot || slot.use_count() != 1) continue;
            if (slot->capacity() < n) ++allocations_;
            slot->resize(n);
            next_ = (s + 1) % count;
            return slot;
        }
        // Every buffer is held: a new one, kept in a free slot while there is one.
        auto fresh = std::make_shared<PixelBuffer>(n);
        ++allocations_;
        int s = next_;
        for (int i = 0; i < count; ++i) {
            if (!slots_[static_cast<std::size_t>((next_ + i) % count)]) {
                s = (next_ + i) % count;
                break;
            }
        }
        // With none free the ring lets go of one; its other holders still hold it.
        slots_[static_cast<std::size_t>(s)] = fresh;
        next_ = (s + 1) % count;
        return fresh;
    } catch (const std::bad_alloc&) {
        return {};
    }
}
