/*
 * Remembers each surface's last picture by weak reference, so a surface becomes free by itself
 * when the picture's last owner lets go. The caller picks an index, calls add if it equals size(),
 * then lends.
 */
#include "mirror/gpu_surface_pool.h"

void GpuSurfacePool::reset(std::size_t count) {
    lent_.assign(count, {});
    next_ = 0;
}

int GpuSurfacePool::pick() {
    const std::size_t n = lent_.size();
    for (std::size_t i = 0; i < n; ++i) {
        // With three surfaces and next_ at 2, the order tried is 2, 0, 1.
        const std::size_t s = (next_ + i) % n;
        if (!lent_[s].expired()) continue;
        next_ = (s + 1) % n;
        return static_cast<int>(s);
    }
    return n < kMaxSurfaces ? static_cast<int>(n) : -1;
}

void GpuSurfacePool::add() {
    lent_.emplace_back();
    next_ = 0;  // the new surface is the last one; the turn starts again at the front
}

void GpuSurfacePool::lend(int index, const std::shared_ptr<GpuFrameResource>& picture) {
    if (index < 0 || static_cast<std::size_t>(index) >= lent_.size()) return;
    lent_[static_cast<std::size_t>(index)] = picture;
}

bool GpuSurfacePool::held(int index) const {
    return index >= 0 && static_cast<std::size_t>(index) < lent_.size() &&
           !lent_[static_cast<std::size_t>(index)].expired();
}
