/*
 * Decodes the JPEG parts of split frames on worker threads, each part going into its own rectangle
 * of the frame's one pixel buffer. The caller prepares a state, fills in its parts and submits
 * them; a worker takes a task, decodes it, scales it where needed, then reports to the state
 * through complete_part and to the pool through task_done. wait_complete follows a single frame,
 * while wait_for_room limits how many frames have work open. The workers start with the first
 * accepted part and end in shutdown, after which parts are refused.
 */
#include "mirror/split_decode_pool.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>

#include "app/shared/monotonic_clock.h"
#include "mirror/jpeg_decoder.h"
#include "mirror/thread_priority.h"

namespace {

// The scratch buffer a worker keeps between scaled parts: a quarter of a 1080 x 2400 screen.
constexpr std::size_t kKeptScratchBytes = 1080ull * 2400 * 4 / 4;

}  // namespace

// Sizes the per-part arrays but leaves completedCount, failed and the time figures alone, so it
// expects a state that has not been used for a frame yet.
void StreamingSplitDecodeState::prepare(int count) {
    partCount = count;
    parts.assign(static_cast<std::size_t>(count), SplitPart{});
    received.assign(static_cast<std::size_t>(count), false);
    decodeStartNs.assign(static_cast<std::size_t>(count), 0);
    decodeEndNs.assign(static_cast<std::size_t>(count), 0);
    decodeOk.assign(static_cast<std::size_t>(count), false);
}

// A failed part counts as completed too, otherwise wait_complete would never see the frame end. An
// index out of range leaves the arrays alone but is still counted.
void StreamingSplitDecodeState::complete_part(int index, bool ok, std::int64_t startNs, std::int64_t endNs) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (index >= 0 && index < partCount) {
            decodeStartNs[static_cast<std::size_t>(index)] = startNs;
            decodeEndNs[static_cast<std::size_t>(index)] = endNs;
            decodeOk[static_cast<std::size_t>(index)] = ok;
        }
        // Zero stands for no start time yet, so it must not win the minimum.
        if (startNs > 0 && (minDecodeStartNs == 0 || startNs < minDecodeStartNs)) minDecodeStartNs = startNs;
        maxDecodeEndNs = std::max(maxDecodeEndNs, endNs);
        // Parts running from 1 to 9 ms and from 3 to 13 ms give a total of 18 and a maximum of 10,
        // while the frame itself spans 12.
        if (startNs > 0 && endNs >= startNs) {
            totalDecodeNs += endNs - startNs;
            maxDecodeNs = std::max(maxDecodeNs, endNs - startNs);
        }
        if (!ok) failed = true;
        completedCount += 1;
    }
    doneCondition.notify_all();
}

// True means that every part was reported, not that every part succeeded; failed tells that. The
// short timeout lets stop be noticed even when no further part completes, as happens when shutdown
// drops queued parts.
bool StreamingSplitDecodeState::wait_complete(const std::atomic<bool>& stop) {
    std::unique_lock<std::mutex> lock(mutex);
    while (completedCount < partCount) {
        if (stop.load()) return false;
        doneCondition.wait_for(lock, std::chrono::milliseconds(5));
    }
    return true;
}

// Edges that merely touch do not overlap: columns 0 to 99 and a part starting at 100 are apart.
// Workers write their rectangles without a lock between them, so overlapping ones could be written
// by two threads at once.
bool rects_overlap(const SplitPartHeader& a, const SplitPartHeader& b) {
    return static_cast<std::int64_t>(a.partX) < static_cast<std::int64_t>(b.partX) + b.partWidth &&
           static_cast<std::int64_t>(b.partX) < static_cast<std::int64_t>(a.partX) + a.partWidth &&
           static_cast<std::int64_t>(a.partY) < static_cast<std::int64_t>(b.partY) + b.partHeight &&
           static_cast<std::int64_t>(b.partY) < static_cast<std::int64_t>(a.partY) + a.partHeight;
}

void scale_nearest_bgrx(const std::uint8_t* source, int sourceWidth, int sourceHeight, std::uint8_t* destination,
                        int stride, int width, int height) {
    const std::size_t sourcePitch = static_cast<std::size_t>(sourceWidth) * 4;
    // Column map computed once per part; 64-bit products so wide parts cannot overflow.
    std::vector<int> columns(static_cast<std::size_t>(width));
    for (int j = 0; j < width; ++j) {
        // Two source columns spread over four give 0, 1, 1 and 2; the last lies past the row, and
        // the clamp below brings it back to 1.
        const std::int64_t c = (static_cast<std::int64_t>(j) * sourceWidth + width / 2) / width;
        columns[static_cast<std::size_t>(j)] = static_cast<int>(std::min<std::int64_t>(c, sourceWidth - 1));
    }
    for (int i = 0; i < height; ++i) {
        std::int64_t r = (static_cast<std::int64_t>(i) * sourceHeight + height / 2) / height;
        r = std::min<std::int64_t>(r, sourceHeight - 1);
        const std::uint8_t* row = source + static_cast<std::size_t>(r) * sourcePitch;
        // The stride is the row length of the whole frame in bytes, so pixels beside the part stay
        // untouched.
        std::uint8_t* out = destination + static_cast<std::size_t>(i) * static_cast<std::size_t>(stride);
        for (int j = 0; j < width; ++j)
            std::memcpy(out + static_cast<std::size_t>(j) * 4,
                        row + static_cast<std::size_t>(columns[static_cast<std::size_t>(j)]) * 4, 4);
    }
}

void SplitDecodePool::start() {
    std::call_once(started_, [this] {
        workers_.reserve(static_cast<std::size_t>(workerCount_));
        for (int i = 0; i < workerCount_; ++i) workers_.emplace_back([this] { worker_loop(); });
    });
}

// Nothing here calls complete_part for a refused part, skip parts included, so the caller must
// account for it or wait_complete keeps waiting.
bool SplitDecodePool::submit_part(const std::shared_ptr<StreamingSplitDecodeState>& state, int index) {
    if (!state || index < 0 || index >= state->partCount || index >= kMaxSplitParts) return false;
    if (!state->record.pixels || state->stride <= 0) return false;
    const SplitPart& part = state->parts[static_cast<std::size_t>(index)];
    if (part.skip || part.payload.empty()) return false;
    if (stop_.load()) return false;
    start();
    Task task;
    // The shared pointer keeps the payload and the pixel buffer alive until the worker is done,
    // which the raw destination pointer depends on.
    task.state = state;
    task.index = index;
    task.stride = state->stride;
    // With a stride of 4320, a part at x 540, y 100 starts at byte 432000 + 2160 = 434160. The
    // rectangle must already be known to fit the buffer.
    task.destination = state->record.pixels->data() +
                       static_cast<std::size_t>(state->stride) * static_cast<std::size_t>(part.sub.partY) +
                       static_cast<std::size_t>(part.sub.partX) * 4;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Counted under the same lock that queues the task, so no worker can finish it before it
        // is counted.
        ++framesWithWork_[state.get()];
        tasks_.push_back(std::move(task));
    }
    condition_.notify_one();
    return true;
}

bool SplitDecodePool::wait_for_room(std::size_t frames, const std::function<bool()>& cancelled) {
    for (;;) {
        if (cancelled()) return false;  // asked without the lock: it may take locks of its own
        std::unique_lock<std::mutex> lock(mutex_);
        // Also true when stopping or when no worker is left, since waiting longer would bring no
        // room; true therefore does not promise any.
        if (framesWithWork_.size() < frames || failedWorkers_ >= workerCount_ || stop_.load()) return true;
        room_.wait_for(lock, std::chrono::milliseconds(5));
    }
}

std::size_t SplitDecodePool::frames_with_work() {
    std::lock_guard<std::mutex> lock(mutex_);
    return framesWithWork_.size();
}

void SplitDecodePool::abandon_frames() {
    // A frame counted here is alive: the task that holds it is done with it only after task_done.
    std::lock_guard<std::mutex> lock(mutex_);
    // Queued parts of these frames see the flag as well. Their tasks stay in the queue and still
    // report back, so the counts run down as usual.
    for (const auto& frame : framesWithWork_) frame.first->abandoned.store(true);
}

void SplitDecodePool::task_done(StreamingSplitDecodeState* state) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = framesWithWork_.find(state);
        // The key is a bare address, so the entry has to go while the task still holds the state;
        // a later state could be given the same address.
        if (it != framesWithWork_.end() && --it->second <= 0) framesWithWork_.erase(it);
    }
    room_.notify_all();
}

void SplitDecodePool::shutdown() {
    bool expected = false;
    // Only the first call goes on; a later one returns at once without waiting for the workers.
    if (!stop_.compare_exchange_strong(expected, true)) return;
    cancel_decodes();
    condition_.notify_all();
    for (std::thread& worker : workers_) {
        // A thread cannot join itself, so a worker that ends up here skips its own entry.
        if (worker.joinable() && worker.get_id() != std::this_thread::get_id()) worker.join();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_.clear();
    framesWithWork_.clear();
}

void SplitDecodePool::worker_loop() {
    set_current_thread_priority(ThreadPriority::Highest);
    JpegDecoder decoder;
    if (!decoder.ok()) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Lets wait_for_room stop holding its caller back once every worker has left this way.
            ++failedWorkers_;
        }
        room_.notify_all();
        return;
    }
    std::vector<std::uint8_t> scratch;
    for (;;) {
        Task task;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            condition_.wait(lock, [this] { return stop_.load() || !tasks_.empty(); });
            // Nothing is published once stopping: the parts still queued are let go undone.
            if (stop_.load()) return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        const std::int64_t t0 = monotonic_ns();
        bool ok = false;
        // Read without the state's lock, so a part must be complete before it is submitted and
        // stay unchanged until it is reported.
        const SplitPart& part = task.state->parts[static_cast<std::size_t>(task.index)];
        if (task.destination && task.stride > 0 && !part.payload.empty()) {
            const int ew = part.header.encodedWidth;
            const int eh = part.header.encodedHeight;
            const int w = part.sub.partWidth > 0 ? part.sub.partWidth : ew;
            const int h = part.sub.partHeight > 0 ? part.sub.partHeight : eh;
            if (ew == w && eh == h) {
                // Equal sizes decode straight into the frame, with no copy in between.
                ok = decoder.decode_bgrx(part.payload.data(), part.payload.size(), task.destination, w, task.stride, h,
                                         &task.state->scanBudget, &cancel_, &task.state->abandoned);
            } else if (ew > 0 && eh > 0 && w > 0 && h > 0) {
                const std::size_t need = static_cast<std::size_t>(ew) * 4 * static_cast<std::size_t>(eh);
                bool room = true;
                try {
                    if (scratch.size() < need) scratch.resize(need);
                } catch (const std::bad_alloc&) {
                    // Running out of memory fails this one part; an exception leaving the thread
                    // would end the process.
                    room = false;
                }
                if (room && decoder.decode_bgrx(part.payload.data(), part.payload.size(), scratch.data(), ew, ew * 4,
                                                eh, &task.state->scanBudget, &cancel_, &task.state->abandoned)) {
                    scale_nearest_bgrx(scratch.data(), ew, eh, task.destination, task.stride, w, h);
                    ok = true;
                }
                // Kept for the next part only up to a phone screen's parts: one at the frame size limit
                // would leave 256 MiB behind in every worker that ever met one.
                if (scratch.size() > kKeptScratchBytes) std::vector<std::uint8_t>().swap(scratch);
            }
        }
        const std::int64_t t1 = monotonic_ns();
        // The result is recorded before the frame stops counting as work, and failed parts take
        // the same path.
        task.state->complete_part(task.index, ok, t0, t1);
        task_done(task.state.get());
    }
}
