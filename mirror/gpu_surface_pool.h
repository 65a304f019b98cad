#pragma once
// Which output surface the centre-region converter writes next. A surface whose last picture is
// still held somewhere (shown by the presenter, waiting in the synchronised mode's queue, left in
// the shared slot) is not written again while it is held; when every surface is held, one more is
// made, up to a limit, and past the limit the caller makes a surface for that one picture.
#include <cstddef>
#include <memory>
#include <vector>

#include "app/shared/frame_record.h"

class GpuSurfacePool {
public:
    static constexpr std::size_t kInitialSurfaces = 3;
    // The synchronised queue holds 8 records, the presenter and the slot one each: room to spare.
    static constexpr std::size_t kMaxSurfaces = 16;

    // Starts over with count surfaces, none lent out (the converter has just made them).
    void reset(std::size_t count);
    // The index of the surface to write next: one that nothing holds, tried in turn after the last
    // one used; size() when all are held and a new one must be made (then add() it); -1 when all
    // are held and the pool is full.
    int pick();
    // The surface the caller made after pick returned size().
    void add();
    // The picture handed out from a surface; the surface is free again once the picture is gone.
    void lend(int index, const std::shared_ptr<GpuFrameResource>& picture);

    std::size_t size() const { return lent_.size(); }
    bool held(int index) const;

private:
    std::vector<std::weak_ptr<GpuFrameResource>> lent_;
    std::size_t next_ = 0;
};
