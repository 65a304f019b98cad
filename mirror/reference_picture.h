#pragma once
// The picture each rectangle of a split frame refers to: for a skip part (a rectangle the phone did
// not change), what the window last showed there, whatever happened to the frames between, for as
// long as the connection and the picture's size stay the same.
//
// Every frame of a connection, whole or split, is resolved against the reference exactly once, in
// the order the frames arrived (a turn per frame). A frame that shows becomes the reference. A
// split frame dropped for a part that failed, cut short by the next frame or refused as invalid
// still brings the latest content of the rectangles its parts decoded: the reference keeps its own
// picture then, the one before with those rectangles replaced, never shown by itself. Where nothing
// was received yet (right after a connect or a size change) the reference is black; a connection
// made again after a silence goes on from the picture kept through it.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "app/shared/frame_record.h"

struct PictureRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// What became of one part of a split frame, at its frame's turn.
enum class PartOutcome { Decoded, Skip, Failed };

struct ResolvedPart {
    PictureRect rect;
    PartOutcome outcome = PartOutcome::Failed;
};

// A split frame at its turn: its pixels (the parts that decoded are in place) and what came of
// each part that arrived. complete: every part arrived and the frame was not refused.
struct SplitFrameAtTurn {
    std::shared_ptr<PixelBuffer> pixels;
    int width = 0;
    int height = 0;
    bool complete = false;
    std::vector<ResolvedPart> parts;
};

class ReferencePicture {
public:
    // Where pixel buffers for a picture of the reference's own come from (the receiver's ring).
    using BufferSource = std::function<std::shared_ptr<PixelBuffer>(std::size_t bytes)>;
    explicit ReferencePicture(BufferSource acquire) : acquire_(std::move(acquire)) {}

    // A connection starts (or ends): nothing is referred to, no frame of it resolved yet. Waits of
    // another connection end.
    void restart(std::uint64_t connection);
    // As restart, but the reference stays: the connection goes on from the picture the window kept
    // through a silence, whose still rectangles the service may send as skip parts.
    void resume(std::uint64_t connection);

    // Waits until every frame of the connection that arrived before this one is resolved; false
    // when cancelled() reads true or the connection is no longer the current one.
    bool await_turn(std::uint64_t connection, std::uint64_t ordinal, const std::function<bool()>& cancelled);
    // The frame is resolved: after its turn, or one that never gets a turn (dropped unseen).
    void pass_turn(std::uint64_t connection, std::uint64_t ordinal);

    // At its turn: a whole frame that decoded shows, and is the reference from now on.
    void take_shown(std::uint64_t connection, std::shared_ptr<PixelBuffer> pixels, int width, int height);
    // At its turn: a split frame that shows (true) gets its skip parts from the reference and is
    // the reference from now on. One that does not show leaves the rectangles its parts decoded
    // in the reference. Call with the turn held; a frame of a connection that ended never shows.
    bool resolve_split(std::uint64_t connection, const SplitFrameAtTurn& frame);

    // The reference's pixels and size (null before anything was received); for tests.
    std::shared_ptr<const PixelBuffer> pixels(int& width, int& height);

private:
    struct Base {
        std::shared_ptr<const PixelBuffer> pixels;
        int width = 0;
        int height = 0;
        // The same picture when it is the reference's own (never shown): the next frame dropped
        // writes its rectangles into it, so frames dropped in a row need no second one.
        std::shared_ptr<PixelBuffer> own;
    };
    // The reference for a frame of this size, left empty when it is of another size or none;
    // false when the connection is no longer the current one.
    bool base_for(std::uint64_t connection, int width, int height, Base& base);
    void install(std::uint64_t connection, Base base);
    void begin(std::uint64_t connection, bool keepBase);

    BufferSource acquire_;
    std::mutex mutex_;
    std::condition_variable turnPassed_;
    std::uint64_t connection_ = 0;
    std::uint64_t resolved_ = 0;              // every frame up to this arrival position is resolved
    std::vector<std::uint64_t> passedAhead_;  // frames resolved while one before them was not
    Base base_;
};

// Copies the rectangle from one picture to another of the same size (BGRX, rows of width * 4).
void copy_rect(const PixelBuffer& from, PixelBuffer& to, int width, const PictureRect& r);
// Fills the rectangle black.
void clear_rect(PixelBuffer& to, int width, const PictureRect& r);
