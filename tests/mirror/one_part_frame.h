#pragma once
// A split frame of a single part, built as the receiver builds one, run through a decode pool.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "mirror/split_decode_pool.h"

struct OnePartFrame {
    int frameWidth = 0;
    int frameHeight = 0;
    int x = 0;  // where the part lands, and how large it is shown
    int y = 0;
    int width = 0;
    int height = 0;
    int encodedWidth = 0;  // the JPEG's own size
    int encodedHeight = 0;
};

// The frame's pixels once the part's JPEG is decoded into it; null when the part failed.
inline std::shared_ptr<PixelBuffer> decode_one_part(SplitDecodePool& pool, const std::uint8_t* jpeg, std::size_t size,
                                                    const OnePartFrame& f) {
    auto state = std::make_shared<StreamingSplitDecodeState>();
    state->frameWidth = f.frameWidth;
    state->frameHeight = f.frameHeight;
    state->stride = f.frameWidth * 4;
    state->prepare(1);
    state->record.pixels =
        std::make_shared<PixelBuffer>(static_cast<std::size_t>(state->stride) * static_cast<std::size_t>(f.frameHeight),
                                      0);
    state->buffer = state->record.pixels;
    SplitPart& part = state->parts[0];
    part.header.encodedWidth = f.encodedWidth;
    part.header.encodedHeight = f.encodedHeight;
    part.sub.partX = f.x;
    part.sub.partY = f.y;
    part.sub.partWidth = f.width;
    part.sub.partHeight = f.height;
    part.payload.assign(jpeg, jpeg + size);
    const std::atomic<bool> never{false};
    if (part.payload.empty() || !pool.submit_part(state, 0) || !state->wait_complete(never)) return nullptr;
    std::lock_guard<std::mutex> lock(state->mutex);
    return state->failed ? nullptr : state->buffer;
}
