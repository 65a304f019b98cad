#pragma once
// Split frames: the state of one frame being assembled, and the pool of workers that decode its
// parts straight into the frame's pixel buffer as they arrive.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "app/shared/frame_record.h"
#include "mirror/scan_budget.h"
#include "mirror/screen_stream.h"

struct SplitPart {
    ScreenStreamHeader header;
    SplitPartHeader sub;
    std::vector<std::uint8_t> payload;  // empty for a skip part
    std::int64_t receiveStartNs = 0;
    std::int64_t receiveEndNs = 0;
    bool skip = false;
};

struct StreamingSplitDecodeState {
    std::mutex mutex;
    std::condition_variable doneCondition;
    std::uint64_t generation = 0;
    std::uint64_t ordinal = 0;  // position of this frame in the connection's sequence of frames
    ScreenStreamHeader header;
    int frameWidth = 0;
    int frameHeight = 0;
    int stride = 0;
    int partCount = 0;
    int receivedCount = 0;
    // Guarded by mutex from here ...
    int completedCount = 0;
    bool failed = false;
    std::vector<std::int64_t> decodeStartNs;
    std::vector<std::int64_t> decodeEndNs;
    std::vector<bool> decodeOk;
    // Whether a later frame's skip part may copy the part's rectangle from this frame: it holds the
    // part's own pixels, or, for a part that failed, those its predecessor held there.
    std::vector<bool> copyable;
    std::int64_t minDecodeStartNs = 0;
    std::int64_t maxDecodeEndNs = 0;
    std::int64_t totalDecodeNs = 0;
    std::int64_t maxDecodeNs = 0;
    // ... to here.
    std::int64_t firstReceiveStartNs = 0;
    std::int64_t lastReceiveEndNs = 0;
    std::uint64_t totalBytes = 0;
    std::uint64_t coveredPixels = 0;  // sum of the areas of the parts received
    std::uint64_t firstHalfBytes = 0;
    std::uint64_t secondHalfBytes = 0;
    int senderPartCount = 0;
    // What decoding the frame's parts may cost together: one frame's, however many parts it has.
    ScanBudget scanBudget;
    // Raised once the frame's picture will be neither shown nor copied from (let go unfinished,
    // refused, or of a connection that ended): its decodes end unfinished.
    std::atomic<bool> abandoned{false};
    FrameRecord record;
    // The frame's pixels for as long as the state lives (record.pixels moves out at publish), so a
    // following frame can copy its skip parts from here.
    std::shared_ptr<PixelBuffer> buffer;
    // The fully received frame just before this one, source of this frame's skip parts; let go
    // once every part of this frame is done.
    std::shared_ptr<StreamingSplitDecodeState> predecessor;
    // Without a predecessor: the published picture of the whole frame just before this one, where
    // a part that fails to decode takes its rectangle from; let go with the predecessor.
    std::shared_ptr<PixelBuffer> previousPicture;
    std::vector<SplitPart> parts;
    std::vector<bool> received;

    // Sizes the per-part vectors for partCount parts.
    void prepare(int parts);
    void complete_part(int index, bool ok, std::int64_t startNs, std::int64_t endNs) {
        complete_part(index, ok, startNs, endNs, ok);
    }
    void complete_part(int index, bool ok, std::int64_t startNs, std::int64_t endNs, bool copyableRect);
    // Waits until every part is done (or stop reads true); false when stopped first.
    bool wait_complete(const std::atomic<bool>& stop);
};

// Whether the two parts' rectangles share a pixel.
bool rects_overlap(const SplitPartHeader& a, const SplitPartHeader& b);

// Copies the rectangle of a skip part from the source buffer (same frame size) into the frame
// buffer; false when the sizes or bounds do not hold.
bool copy_skip_part(const PixelBuffer& source, PixelBuffer& frame, int frameWidth, int frameHeight,
                    const SplitPartHeader& part);

// Nearest-neighbour scaling of a sourceWidth x sourceHeight BGRX picture (tightly packed) into a
// width x height rectangle at destination with the given stride. All sizes above 0.
void scale_nearest_bgrx(const std::uint8_t* source, int sourceWidth, int sourceHeight, std::uint8_t* destination,
                        int stride, int width, int height);

class SplitDecodePool {
public:
    static constexpr int kWorkers = 24;

    // One worker lets a test or fuzz target see every part go through the same decoder.
    explicit SplitDecodePool(int workers = kWorkers) : workerCount_(workers < 1 ? 1 : workers) {}
    ~SplitDecodePool() { shutdown(); }
    SplitDecodePool(const SplitDecodePool&) = delete;
    SplitDecodePool& operator=(const SplitDecodePool&) = delete;

    // Starts the workers on first use; later calls return at once.
    void start();
    // Queues the decode of a part that carries a JPEG, or the copy of a skip part from the state's
    // predecessor once that frame is done; false when the part cannot be handled here. A part that
    // fails to decode gets its rectangle from the predecessor instead, so the frames after its
    // dropped frame can still copy their skip parts from there.
    bool submit_part(const std::shared_ptr<StreamingSplitDecodeState>& state, int index);
    // Waits while `frames` frames or more have parts queued or under way, so a sender faster than
    // the workers is held back by its connection instead of piling up frames (and their buffers)
    // here; the frames stay whole, and so do the skip parts that copy from them. False once
    // cancelled() reads true. Returns at once when no worker could start its decoder.
    bool wait_for_room(std::size_t frames, const std::function<bool()>& cancelled);
    // The frames that have parts queued or under way: what wait_for_room counts.
    std::size_t frames_with_work();
    // Ends the decodes under way within a row of blocks, unfinished, and every later one at its
    // start: their pictures will not be shown. The workers go on taking tasks until shutdown.
    void cancel_decodes() { cancel_.store(true); }
    // Abandons every frame with parts queued or under way (their connection ended): their decodes
    // end unfinished and the frames after them find the workers free.
    void abandon_frames();
    // Ends and joins the workers, their decodes cancelled; the tasks still queued are let go undone,
    // so the end never waits for decodes whose pictures nobody will see. Only the first call acts.
    void shutdown();

private:
    struct Task {
        std::shared_ptr<StreamingSplitDecodeState> state;
        int index = 0;
        std::uint8_t* destination = nullptr;
        int stride = 0;
        bool copy = false;
    };
    bool copy_from_predecessor(StreamingSplitDecodeState& state, int index);
    void task_done(StreamingSplitDecodeState* state);
    bool fill_failed_part(StreamingSplitDecodeState& state, int index);
    void worker_loop();

    int workerCount_;
    std::once_flag started_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> cancel_{false};  // what the workers' decodes read as their cancel flag
    std::mutex mutex_;
    std::condition_variable condition_;
    std::deque<Task> tasks_;
    // Under mutex_: the tasks each frame has queued or under way, and the workers whose decoder failed.
    std::unordered_map<StreamingSplitDecodeState*, int> framesWithWork_;
    int failedWorkers_ = 0;
    std::condition_variable room_;
    std::vector<std::thread> workers_;
};
