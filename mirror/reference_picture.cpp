#include "mirror/reference_picture.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>

namespace {

// How often a wait for a turn looks whether it was cancelled (the quit flag wakes nobody).
constexpr std::chrono::milliseconds kTurnWaitStep{5};

std::size_t picture_bytes(int width, int height) {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
}

bool rect_inside(const PixelBuffer& picture, int width, const PictureRect& r) {
    if (width <= 0 || r.x < 0 || r.y < 0 || r.width <= 0 || r.height <= 0) return false;
    if (static_cast<std::int64_t>(r.x) + r.width > width) return false;
    const std::uint64_t end = (static_cast<std::uint64_t>(r.y) + static_cast<std::uint64_t>(r.height)) *
                              static_cast<std::uint64_t>(width) * 4;
    return end <= picture.size();
}

}  // namespace

void copy_rect(const PixelBuffer& from, PixelBuffer& to, int width, const PictureRect& r) {
    if (!rect_inside(from, width, r) || !rect_inside(to, width, r)) return;
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    const std::size_t rowBytes = static_cast<std::size_t>(r.width) * 4;
    for (int row = 0; row < r.height; ++row) {
        const std::size_t offset = static_cast<std::size_t>(r.y + row) * stride + static_cast<std::size_t>(r.x) * 4;
        std::memcpy(to.data() + offset, from.data() + offset, rowBytes);
    }
}

void clear_rect(PixelBuffer& to, int width, const PictureRect& r) {
    if (!rect_inside(to, width, r)) return;
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    const std::size_t rowBytes = static_cast<std::size_t>(r.width) * 4;
    for (int row = 0; row < r.height; ++row)
        std::memset(to.data() + static_cast<std::size_t>(r.y + row) * stride + static_cast<std::size_t>(r.x) * 4, 0,
                    rowBytes);
}

void ReferencePicture::restart(std::uint64_t connection) { begin(connection, false); }

void ReferencePicture::resume(std::uint64_t connection) { begin(connection, true); }

void ReferencePicture::begin(std::uint64_t connection, bool keepBase) {
    Base old;  // let go outside the lock
    {
        std::lock_guard<std::mutex> lock(mutex_);
        connection_ = connection;
        resolved_ = 0;
        passedAhead_.clear();
        if (!keepBase) {
            old = std::move(base_);
            base_ = Base{};
        }
    }
    turnPassed_.notify_all();
}

bool ReferencePicture::await_turn(std::uint64_t connection, std::uint64_t ordinal,
                                  const std::function<bool()>& cancelled) {
    for (;;) {
        if (cancelled()) return false;  // asked without the lock: it may take locks of its own
        std::unique_lock<std::mutex> lock(mutex_);
        if (connection != connection_) return false;
        if (resolved_ + 1 >= ordinal) return true;
        turnPassed_.wait_for(lock, kTurnWaitStep);
    }
}

void ReferencePicture::pass_turn(std::uint64_t connection, std::uint64_t ordinal) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (connection != connection_ || ordinal <= resolved_) return;
        if (ordinal != resolved_ + 1) {
            passedAhead_.push_back(ordinal);
            return;
        }
        resolved_ = ordinal;
        // Frames resolved ahead of this one follow it at once.
        for (auto next = std::find(passedAhead_.begin(), passedAhead_.end(), resolved_ + 1); next != passedAhead_.end();
             next = std::find(passedAhead_.begin(), passedAhead_.end(), resolved_ + 1)) {
            resolved_ += 1;
            passedAhead_.erase(next);
        }
    }
    turnPassed_.notify_all();
}

bool ReferencePicture::base_for(std::uint64_t connection, int width, int height, Base& base) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (connection != connection_) return false;
    if (base_.width == width && base_.height == height) base = base_;
    return true;
}

void ReferencePicture::install(std::uint64_t connection, Base base) {
    Base old;  // let go outside the lock
    std::lock_guard<std::mutex> lock(mutex_);
    if (connection != connection_) return;
    old = std::move(base_);
    base_ = std::move(base);
}

void ReferencePicture::take_shown(std::uint64_t connection, std::shared_ptr<PixelBuffer> pixels, int width,
                                  int height) {
    if (!pixels || pixels->size() < picture_bytes(width, height)) return;
    install(connection, Base{std::move(pixels), width, height, nullptr});
}

bool ReferencePicture::resolve_split(std::uint64_t connection, const SplitFrameAtTurn& frame) {
    const bool shows = frame.complete && frame.pixels &&
                       frame.pixels->size() >= picture_bytes(frame.width, frame.height) &&
                       std::none_of(frame.parts.begin(), frame.parts.end(),
                                    [](const ResolvedPart& p) { return p.outcome == PartOutcome::Failed; });
    Base base;
    // A frame whose connection ended meanwhile has no reference any more: it is not shown.
    if (!base_for(connection, frame.width, frame.height, base)) return false;
    if (shows) {
        // The buffer is the frame's alone until it is published: the still rectangles go in now.
        for (const ResolvedPart& part : frame.parts) {
            if (part.outcome != PartOutcome::Skip) continue;
            if (base.pixels) copy_rect(*base.pixels, *frame.pixels, frame.width, part.rect);
            else clear_rect(*frame.pixels, frame.width, part.rect);
        }
        install(connection, Base{frame.pixels, frame.width, frame.height, nullptr});
        return true;
    }
    const bool anyDecoded = frame.pixels &&
                            std::any_of(frame.parts.begin(), frame.parts.end(),
                                        [](const ResolvedPart& p) { return p.outcome == PartOutcome::Decoded; });
    if (!anyDecoded) {
        // Nothing new to keep; a frame of another size still means the reference is gone.
        if (!base.pixels) install(connection, Base{});
        return false;
    }
    // Rare (a frame dropped): a picture of the reference's own, the one before with the decoded
    // rectangles replaced. The frame's buffer is not it, since rectangles no part covered (parts
    // that never came) hold whatever the reused buffer held.
    std::shared_ptr<PixelBuffer> merged = base.own;  // written only here, at the turns
    if (!merged) {
        try {
            merged = acquire_(picture_bytes(frame.width, frame.height));
        } catch (const std::bad_alloc&) {
            merged.reset();
        }
        if (!merged || merged->size() < picture_bytes(frame.width, frame.height)) return false;  // keeps the one before
        if (base.pixels) std::memcpy(merged->data(), base.pixels->data(), picture_bytes(frame.width, frame.height));
        else std::memset(merged->data(), 0, picture_bytes(frame.width, frame.height));
    }
    for (const ResolvedPart& part : frame.parts)
        if (part.outcome == PartOutcome::Decoded) copy_rect(*frame.pixels, *merged, frame.width, part.rect);
    install(connection, Base{merged, frame.width, frame.height, merged});
    return false;
}

std::shared_ptr<const PixelBuffer> ReferencePicture::pixels(int& width, int& height) {
    std::lock_guard<std::mutex> lock(mutex_);
    width = base_.width;
    height = base_.height;
    return base_.pixels;
}
