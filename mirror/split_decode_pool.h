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
    // Raised once the frame will never show (let go unfinished, refused, or of a connection that
    // ended): its decodes still under way end unfinished. What its parts decoded before stays the
    // latest content of their rectangles.
    std::atomic<bool> abandoned{false};
    FrameRecord record;
    // The frame's pixels for as long as the state lives (record.pixels moves out at publish).
    std::shared_ptr<PixelBuffer> buffer;
    // Every part arrived and none was refused; a frame cut short or refused goes to its turn too,
    // for the rectangles its parts decoded.
    bool complete = false;
    std::vector<SplitPart> parts;
    std::vector<bool> received;

    // Sizes the per-part vectors for partCount parts.
    void prepare(int parts);
    void complete_part(int index, bool ok, std::int64_t startNs, std::int64_t endNs);
    // Waits until every part is done (or stop reads true); false when stopped first.
    bool wait_complete(const std::atomic<bool>& stop);
};

// Whether the two parts' rectangles share a pixel.
bool rects_overlap(const SplitPartHeader& a, const SplitPartHeader& b);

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
    // Queues the decode of a part that carries a JPEG; false when the part cannot be handled here
    // (a skip part among them: its rectangle is the reference's, filled at its frame's turn).
    bool submit_part(const std::shared_ptr<StreamingSplitDecodeState>& state, int index);
    // Waits while `frames` frames or more have parts queued or under way, so a sender faster than
    // the workers is held back by its connection instead of piling up frames (and their buffers)
    // here. False once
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
    };
    void task_done(StreamingSplitDecodeState* state);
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
