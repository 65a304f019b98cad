#include "mirror/screen_receiver.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "app/shared/monotonic_clock.h"
#include "app/shared/tcp_socket.h"
#include "app/shared/utf_text.h"
#include "mirror/frame_buffer_ring.h"
#include "mirror/jpeg_decoder.h"
#include "mirror/publish_order.h"
#include "mirror/reference_picture.h"
#include "mirror/screen_stream.h"
#include "mirror/screen_stream_stats.h"
#include "mirror/split_decode_pool.h"
#include "mirror/stream_reconnect.h"
#include "mirror/thread_priority.h"

namespace {

constexpr char kAdbHost[] = "127.0.0.1";
constexpr int kReceiveBufferBytes = 32 * 1024 * 1024;
constexpr int kSendBufferBytes = 8 * 1024 * 1024;
constexpr std::size_t kStagingBytes = 1024 * 1024;
constexpr std::size_t kDirectReadThreshold = kStagingBytes / 2;
constexpr std::size_t kMaxQueuedWholeFrames = 2;
// Compressed whole frames are read into buffers the decode thread hands back: the queue's frames,
// the one being decoded and the one being read.
constexpr std::size_t kSparePayloadBuffers = kMaxQueuedWholeFrames + 2;
// Split frames waiting for their turn on the publish thread; a fuller queue holds the network
// thread back (every frame must reach its turn: even a dropped one leaves rectangles behind).
constexpr std::size_t kMaxQueuedSplitFrames = 4;
// A new split frame opens once fewer frames than this have parts in the decode pool: a sender
// faster than the decoding waits on its connection, and the frames in the pool are no more than
// the publish queue holds.
constexpr std::size_t kMaxSplitFramesDecoding = kMaxQueuedSplitFrames;
// Pictures that can hold a pixel buffer at once: one being decoded whole and one being assembled
// from parts, the split frames waiting for their turn and the one at its turn, the main slot, the
// presenter's shown picture, its pairing queue and the one it is taking in, and the reference's
// own picture after a dropped frame (otherwise the reference is the picture shown last).
static_assert(kScreenFrameBufferCapacity == 2 + static_cast<int>(kMaxQueuedSplitFrames) + 1 + 1 + 1 +
                                                static_cast<int>(kMaxPairingQueueFrames) + 1 + 1);
constexpr std::int64_t kFinishWaitMs = 1;
// How often the network thread, waiting for room in the publish queue, looks whether it should end.
constexpr std::chrono::milliseconds kPublishRoomWaitStep{5};

std::int64_t steady_now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double stage_ms(std::int64_t later, std::int64_t earlier) { return elapsed_ms(later, earlier); }

// A frame's stage times: the sender's three, its receive, then its decode as a span over its parts,
// their sum, the longest part, the span's wait beyond an even share of the sum and the parts' overlap.
// A whole frame is one part whose span, sum and longest are its one decode.
std::array<double, FrameRecord::kStageCount> frame_stage_ms(const ScreenStreamHeader& h, std::int64_t receiveStartNs,
                                                            std::int64_t receiveEndNs, double spanMs, double sumMs,
                                                            double longestMs, int parts) {
    return {stage_ms(h.senderTime1, h.frameId),
            stage_ms(h.senderTime3, h.senderTime2),
            stage_ms(h.senderTime4, h.senderTime3),
            stage_ms(receiveEndNs, receiveStartNs),
            spanMs,
            sumMs,
            longestMs,
            std::max(0.0, spanMs - sumMs / parts),
            std::max(0.0, sumMs - spanMs)};
}

std::u16string decimal(long long value) {
    const std::string text = std::to_string(value);
    return std::u16string(text.begin(), text.end());
}

struct QueuedWholeFrame {
    ScreenStreamHeader header;
    std::vector<std::uint8_t> payload;
    std::int64_t receiveStartNs = 0;
    std::int64_t receiveEndNs = 0;
    std::uint64_t generation = 0;
    std::uint64_t ordinal = 0;
};

}  // namespace

std::u16string connected_status_text(bool direct, int receiveBufferBytes, int sendBufferBytes) {
    std::u16string text = direct ? kStatusConnectedDirect : kStatusConnectedAdb;
    text += u" rcvbuf=" + decimal(receiveBufferBytes / 1024) + u"KB sndbuf=" + decimal(sendBufferBytes / 1024) + u"KB";
    return text;
}

std::u16string direct_connect_status_text(const std::string& host, int port) {
    return kStatusDirectConnectPrefix + utf8_to_utf16(host) + u":" + decimal(port);
}

// Why the reads of a connection stopped.
enum class ReadEnd { None, PeerClosed, Failed, Silent, Cancelled };

struct Receiver::Impl {
    SharedViewState* shared;
    std::string host;
    int port;
    PrepareScreenForward prepareForward;
    ScreenReceiverOptions options;

    std::thread networkThread, decodeThread, publishThread;
    SplitDecodePool pool;
    std::atomic<bool> stopping{false};
    // The network thread's waits between attempts end early on stop.
    std::mutex waitMutex;
    std::condition_variable waitWake;
    ReconnectBackoff backoff;

    // The handle of the current connection. The network thread creates and closes it; stop only
    // shuts it down, under this lock so it never touches a handle that was closed meanwhile.
    std::mutex socketHandleMutex;
    SocketHandle socket = kInvalidSocketHandle;

    std::mutex frameQueueMutex;
    std::condition_variable frameQueueCondition;
    std::deque<QueuedWholeFrame> frameQueue;
    std::vector<std::vector<std::uint8_t>> sparePayloads;  // under frameQueueMutex

    std::mutex publishQueueMutex;
    std::condition_variable publishQueueCondition;
    std::condition_variable publishRoomCondition;  // the network thread waits here for room
    std::deque<std::shared_ptr<StreamingSplitDecodeState>> publishQueue;

    std::atomic<std::uint64_t> connectionGeneration{1};
    // Raised when the connection ends: the whole frame being decoded is of it, and its decode ends
    // unfinished. The decode thread lowers it before it looks at a frame's generation.
    std::atomic<bool> wholeFrameAbandoned{false};
    // Held across the whole of a publish (order check, sequence number, previous picture, slot), so
    // pictures reach the slot in arrival order with growing sequence numbers.
    std::mutex publishMutex;
    PublishOrder publishOrder;
    std::atomic<std::uint64_t> publishSequence{0};
    // Frames of this connection in arrival order: each is resolved against the reference in turn.
    std::uint64_t frameOrdinal = 0;

    std::mutex statsMutex;
    ReceivedFrameWindow receivedWindow;
    PublishedFrameWindow publishedWindow;

    std::mutex ringMutex;
    FrameBufferRing ring{kScreenFrameBufferCapacity};

    // What the skip parts of a split frame refer to, frame by frame.
    ReferencePicture reference{[this](std::size_t n) { return acquire_frame_buffer(n); }};

    // The size of the last picture published: a split frame of another size clears the main slot.
    std::mutex previousMutex;
    int previousWidth = 0;
    int previousHeight = 0;

    // Publish thread: the split frame at its turn, kept so its part list is not allocated per frame.
    SplitFrameAtTurn turnFrame;

    // Network-thread state of one connection.
    std::shared_ptr<StreamingSplitDecodeState> currentSplit;
    std::vector<std::uint8_t> staging;
    std::size_t stagingBegin = 0;
    std::size_t stagingEnd = 0;
    std::uint64_t generation = 0;
    bool bytesReceived = false;  // this connection has brought data
    ReadEnd readEnd = ReadEnd::None;
    // The main slot still holds the picture of a connection that fell silent: it stays while the
    // stream comes back, and goes once the service refuses or the link is gone.
    bool pictureKept = false;

    Impl(SharedViewState& s, std::string h, int p, PrepareScreenForward f, ScreenReceiverOptions o)
        : shared(&s), host(std::move(h)), port(p), prepareForward(std::move(f)), options(o) {
        prepareForward.stop_with(&stopping);
    }

    bool should_end() const { return stopping.load() || shared->quit_requested(); }
    bool direct() const { return !host.empty(); }

    void set_status(std::u16string text) { shared->set_status_text(std::move(text)); }

    void wait_retry(std::chrono::milliseconds d) {
        if (options.retryWaiter) return options.retryWaiter(d);
        std::unique_lock<std::mutex> lock(waitMutex);
        waitWake.wait_for(lock, d, [this] { return should_end(); });
    }

    // A failed attempt: the wait grows with every failure in a row; in adb mode the device link
    // hears that the service did not answer, so it can tell whether the forward is still there.
    void attempt_failed(bool serviceMissing) {
        if (serviceMissing && !direct()) prepareForward.report(StreamAttemptEnd::ServiceMissing);
        wait_retry(backoff.next(options.retryWait));
    }

    // An attempt after a silent connection failed: the stream is gone, and so is its picture.
    void drop_kept_picture(const std::u16string& status) {
        if (!pictureKept) return;
        pictureKept = false;
        handle_disconnect(status);
    }

    void start() {
        stopping.exchange(false);
        networkThread = std::thread([this] { receive_loop(); });
        decodeThread = std::thread([this] { decode_loop(); });
        publishThread = std::thread([this] { split_publish_loop(); });
    }

    void stop() {
        if (stopping.exchange(true)) return;
        // No picture is published from here on: the decodes under way end unfinished (the whole
        // frame's on stopping), so neither the joins below nor the pool's wait for them.
        pool.cancel_decodes();
        { std::lock_guard<std::mutex> lock(waitMutex); }
        waitWake.notify_all();
        {
            std::lock_guard<std::mutex> lock(socketHandleMutex);
            tcp_shutdown(socket);
        }
        {
            std::lock_guard<std::mutex> lock(frameQueueMutex);
            frameQueue.clear();
        }
        frameQueueCondition.notify_all();
        {
            std::lock_guard<std::mutex> lock(publishQueueMutex);
            publishQueue.clear();
        }
        publishQueueCondition.notify_all();
        publishRoomCondition.notify_all();
        for (std::thread* t : {&networkThread, &decodeThread, &publishThread})
            if (t->joinable()) t->join();
        pool.shutdown();  // after the network thread, which submits to it
    }

    // ---- network thread ------------------------------------------------------------------

    void receive_loop() {
        set_current_thread_priority(ThreadPriority::Highest);
        while (!should_end()) connect_once();
    }

    void connect_once() {
        const std::string address = direct() ? host : std::string(kAdbHost);
        int connectPort = port;
        StreamForwardResult forward;
        if (direct()) {
            set_status(direct_connect_status_text(host, port));
        } else {
            set_status(kStatusAdbPreparing);
            forward = prepareForward ? prepareForward() : StreamForwardResult{};
            set_status(forward.message);
            if (!forward.ok) {
                drop_kept_picture(forward.message);
                wait_retry(wait_after_failed_forward(forward, backoff, options.retryWait));
                return;
            }
            set_status(kStatusAdbReady);
            connectPort = options.adbPort;
        }
        const SocketHandle s = tcp_create();
        if (s == kInvalidSocketHandle) {
            attempt_failed(false);
            return;
        }
        tcp_set_no_delay(s, true);
        tcp_set_receive_buffer(s, kReceiveBufferBytes);
        tcp_set_send_buffer(s, kSendBufferBytes);
        tcp_set_keepalive(s, kStreamKeepaliveIdleMs, kStreamKeepaliveIntervalMs);
        std::uint32_t ipv4 = 0;
        if (!tcp_parse_ipv4(address, ipv4)) {
            tcp_close(s);
            set_status(direct() ? kStatusDirectNotIpv4 : kStatusAdbHostParseFailed);
            wait_retry(options.retryWait);  // nothing is redone, so nothing to back off from
            return;
        }
        {
            std::lock_guard<std::mutex> lock(socketHandleMutex);
            socket = s;
        }
        const bool portOk = connectPort >= 1 && connectPort <= 65535;
        if (!portOk || tcp_connect(s, ipv4, static_cast<std::uint16_t>(portOk ? connectPort : 0), kStreamConnectLimitMs,
                                   &stopping) != TcpConnectOutcome::Connected) {
            release_socket(s);
            if (stopping.load()) return;
            const char16_t* status = direct() ? kStatusDirectConnectFailed : kStatusAdbConnectFailed;
            set_status(status);
            drop_kept_picture(status);
            attempt_failed(true);
            return;
        }
        currentSplit.reset();
        {
            std::lock_guard<std::mutex> lock(shared->socketMutex);
            shared->controlSocket = s;
        }
        if (!direct() && !prepareForward.serves_target(forward)) {
            // The target moved before a switch could end this connection: prepare for the new one.
            unpublish_control_socket(s);
            release_socket(s);
            return;
        }
        {
            std::lock_guard<std::mutex> lock(statsMutex);
            const std::int64_t now = steady_now_ns();
            receivedWindow.reset(now);
            publishedWindow.reset(now);
        }
        generation = connectionGeneration.fetch_add(1) + 1;
        if (pictureKept) reference.resume(generation);
        else reference.restart(generation);
        frameOrdinal = 0;
        bytesReceived = false;
        readEnd = ReadEnd::None;
        set_status(connected_status_text(direct(), tcp_get_receive_buffer(s), tcp_get_send_buffer(s)));

        bool stagingOk = true;
        try {
            staging.assign(kStagingBytes, 0);
        } catch (const std::bad_alloc&) {
            stagingOk = false;
        }
        stagingBegin = stagingEnd = 0;
        while (stagingOk && !should_end()) {
            if (!read_message(s)) break;
            if (stopping.load()) break;
        }

        // Disconnect path.
        currentSplit.reset();
        unpublish_control_socket(s);
        release_socket(s);
        {
            std::lock_guard<std::mutex> lock(frameQueueMutex);
            frameQueue.clear();
        }
        frameQueueCondition.notify_all();
        std::vector<std::uint8_t>().swap(staging);
        // Silence is no loss: a still screen sends nothing. The connection is made again and the
        // picture stays until a new one replaces it.
        const bool silent = readEnd == ReadEnd::Silent && !should_end();
        if (silent) {
            end_silent_connection();
        } else {
            pictureKept = false;
            handle_disconnect(direct() ? kStatusDisconnectedDirect : kStatusDisconnectedAdb);
        }
        if (!bytesReceived) {
            // Accepted and closed at once: the service is not there. A connection that only stayed
            // silent is made again without counting as a failure.
            if (silent) wait_retry(options.retryWait);
            else attempt_failed(true);
            return;
        }
        backoff.reset();
        if (!direct()) prepareForward.report(StreamAttemptEnd::ConnectionLost);
        wait_retry(options.retryWait);
    }

    void unpublish_control_socket(SocketHandle s) {
        std::lock_guard<std::mutex> lock(shared->socketMutex);
        if (shared->controlSocket == s) shared->controlSocket = kInvalidSocketHandle;
    }

    void release_socket(SocketHandle s) {
        std::lock_guard<std::mutex> lock(socketHandleMutex);
        tcp_close(s);
        socket = kInvalidSocketHandle;
    }

    // Reads n bytes through the staging buffer; large remainders go straight to the destination.
    bool read_bytes(SocketHandle s, std::uint8_t* destination, std::size_t n) {
        std::size_t done = 0;
        while (done < n) {
            if (stagingBegin < stagingEnd) {
                const std::size_t take = std::min(n - done, stagingEnd - stagingBegin);
                std::copy(staging.begin() + static_cast<std::ptrdiff_t>(stagingBegin),
                          staging.begin() + static_cast<std::ptrdiff_t>(stagingBegin + take), destination + done);
                stagingBegin += take;
                done += take;
                continue;
            }
            const std::size_t missing = n - done;
            const int silenceMs = static_cast<int>(options.silenceLimit.count());
            if (missing < kDirectReadThreshold) {
                const std::int64_t got = tcp_recv(s, staging.data(), staging.size(), &stopping, silenceMs);
                if (got <= 0) return read_ended(got);
                stagingBegin = 0;
                stagingEnd = static_cast<std::size_t>(got);
            } else {
                const std::int64_t got = tcp_recv(s, destination + done, missing, &stopping, silenceMs);
                if (got <= 0) return read_ended(got);
                done += static_cast<std::size_t>(got);
            }
            bytesReceived = true;
        }
        return true;
    }

    bool read_ended(std::int64_t result) {
        readEnd = result == 0                   ? ReadEnd::PeerClosed
                  : result == kTcpRecvTimedOut  ? ReadEnd::Silent
                  : result == kTcpRecvCancelled ? ReadEnd::Cancelled
                                                : ReadEnd::Failed;
        return false;
    }

    bool discard_bytes(SocketHandle s, std::size_t n) {
        std::uint8_t sink[4096];
        while (n > 0) {
            const std::size_t take = std::min(n, sizeof sink);
            if (!read_bytes(s, sink, take)) return false;
            n -= take;
        }
        return true;
    }

    bool read_message(SocketHandle s) {
        std::uint8_t headerBytes[kScreenStreamHeaderSize];
        if (!read_bytes(s, headerBytes, sizeof headerBytes)) return false;
        const ScreenStreamHeader header = parse_screen_stream_header(headerBytes);
        if (validate_screen_stream_header(header) != StreamCheck::Ok) return false;

        if (header.type == kScreenTypeWholeFrame) {
            QueuedWholeFrame frame;
            frame.header = header;
            frame.payload = take_spare_payload();
            try {
                frame.payload.resize(header.payloadLength);
            } catch (const std::bad_alloc&) {
                return discard_bytes(s, header.payloadLength);  // out of memory: drop this frame only
            }
            frame.receiveStartNs = monotonic_ns();
            if (!read_bytes(s, frame.payload.data(), frame.payload.size())) return false;
            frame.receiveEndNs = monotonic_ns();
            // A split frame still open never completes now: its turn comes before this frame's.
            let_go_of_current_split();
            frame.generation = generation;
            frame.ordinal = ++frameOrdinal;
            queue_whole_frame(std::move(frame));
            account_received_frame(header.payloadLength, header.payloadLength, 0, 1);
            return true;
        }

        std::uint8_t subBytes[kMaxSplitPartHeaderSize];
        const std::size_t subSize = split_part_header_size(header.type);
        if (!read_bytes(s, subBytes, subSize)) return false;
        SplitPart part;
        part.header = header;
        part.sub = parse_split_part_header(header.type, subBytes);
        if (validate_split_part_header(header, part.sub) != StreamCheck::Ok) return false;
        part.skip = is_skip_part(header);
        try {
            part.payload.assign(header.payloadLength, 0);
        } catch (const std::bad_alloc&) {
            // Out of memory: the part is lost, so is its frame; the stream stays in step.
            refuse_current_split();
            return discard_bytes(s, header.payloadLength);
        }
        part.receiveStartNs = monotonic_ns();
        if (!read_bytes(s, part.payload.data(), part.payload.size())) return false;
        part.receiveEndNs = monotonic_ns();
        on_split_part(std::move(part));
        return true;
    }

    std::vector<std::uint8_t> take_spare_payload() {
        std::lock_guard<std::mutex> lock(frameQueueMutex);
        if (sparePayloads.empty()) return {};
        std::vector<std::uint8_t> payload = std::move(sparePayloads.back());
        sparePayloads.pop_back();
        return payload;
    }

    void give_back_payload(std::vector<std::uint8_t>&& payload) {
        std::lock_guard<std::mutex> lock(frameQueueMutex);
        if (sparePayloads.size() < kSparePayloadBuffers) sparePayloads.push_back(std::move(payload));
    }

    // A whole frame pushed out of the full queue is never decoded: its turn passes at once.
    void queue_whole_frame(QueuedWholeFrame&& frame) {
        std::array<std::uint64_t, kMaxQueuedWholeFrames> dropped{};
        std::size_t droppedCount = 0;
        {
            std::lock_guard<std::mutex> lock(frameQueueMutex);
            while (!frameQueue.empty() && frameQueue.size() >= kMaxQueuedWholeFrames) {
                if (droppedCount < dropped.size()) dropped[droppedCount++] = frameQueue.front().ordinal;
                frameQueue.pop_front();
            }
            frameQueue.push_back(std::move(frame));
        }
        frameQueueCondition.notify_one();
        for (std::size_t i = 0; i < droppedCount; ++i) reference.pass_turn(generation, dropped[i]);
    }

    void on_split_part(SplitPart&& part) {
        const SplitPartHeader& sub = part.sub;
        if (!currentSplit || currentSplit->header.frameId != part.header.frameId) {
            // A part of another frame: the one still open never completes.
            let_go_of_current_split();
            if (!pool.wait_for_room(kMaxSplitFramesDecoding, [this] { return should_end(); })) return;
            check_frame_size(sub.frameWidth, sub.frameHeight);
            auto state = std::make_shared<StreamingSplitDecodeState>();
            state->generation = generation;
            state->ordinal = ++frameOrdinal;
            state->header = part.header;
            state->frameWidth = sub.frameWidth;
            state->frameHeight = sub.frameHeight;
            state->stride = sub.frameWidth * 4;  // bounded frame side: no overflow
            state->prepare(sub.partCount);
            state->senderPartCount = sub.senderPartCount;
            state->record.width = sub.frameWidth;
            state->record.height = sub.frameHeight;
            state->record.pixels = acquire_frame_buffer(static_cast<std::size_t>(sub.frameHeight) *
                                                        static_cast<std::size_t>(state->stride));
            state->buffer = state->record.pixels;
            state->firstReceiveStartNs = part.receiveStartNs;
            state->lastReceiveEndNs = part.receiveEndNs;
            currentSplit = std::move(state);
        }
        StreamingSplitDecodeState& st = *currentSplit;
        const std::size_t index = static_cast<std::size_t>(sub.partIndex);
        const std::uint64_t need =
            static_cast<std::uint64_t>(sub.frameHeight) * static_cast<std::uint64_t>(sub.frameWidth) * 4;
        // The parts together carry at most what one whole frame may.
        bool valid = st.generation == generation && st.partCount == sub.partCount && st.frameWidth == sub.frameWidth &&
                     st.frameHeight == sub.frameHeight && st.record.pixels && st.record.pixels->size() >= need &&
                     !st.received[index] && st.totalBytes + part.payload.size() <= kMaxScreenPayloadBytes;
        // Two parts writing the same pixels would race in the pool; such a frame is not sound.
        for (std::size_t i = 0; valid && i < st.parts.size(); ++i)
            if (st.received[i] && rects_overlap(st.parts[i].sub, sub)) valid = false;
        if (!valid) {
            refuse_current_split();
            return;
        }
        ScreenStreamHeader& h = st.header;
        if (part.header.senderTime2 > 0 && (h.senderTime2 <= 0 || part.header.senderTime2 < h.senderTime2))
            h.senderTime2 = part.header.senderTime2;
        h.senderTime3 = std::max(h.senderTime3, part.header.senderTime3);
        if (part.header.senderTime4 > 0 && (h.senderTime4 <= 0 || part.header.senderTime4 < h.senderTime4))
            h.senderTime4 = part.header.senderTime4;
        st.firstReceiveStartNs = std::min(st.firstReceiveStartNs, part.receiveStartNs);
        st.lastReceiveEndNs = std::max(st.lastReceiveEndNs, part.receiveEndNs);
        if (sub.senderPartCount >= 1) st.senderPartCount = sub.senderPartCount;
        const std::uint64_t bytes = part.payload.size();
        st.totalBytes += bytes;
        st.coveredPixels += static_cast<std::uint64_t>(sub.partWidth) * static_cast<std::uint64_t>(sub.partHeight);
        if (sub.partIndex < (st.partCount + 1) / 2) st.firstHalfBytes += bytes;
        else st.secondHalfBytes += bytes;
        const bool skip = part.skip;
        st.parts[index] = std::move(part);
        st.received[index] = true;
        st.receivedCount += 1;
        if (skip) {
            // Its rectangle is the reference's, filled in at the frame's turn.
            const std::int64_t now = monotonic_ns();
            st.complete_part(static_cast<int>(index), true, now, now);
        } else if (!pool.submit_part(currentSplit, static_cast<int>(index))) {
            const std::int64_t now = monotonic_ns();
            st.complete_part(static_cast<int>(index), false, now, now);
        }
        if (st.receivedCount >= st.partCount) {
            // The parts never overlap, so they cover the frame exactly when their areas add up to it;
            // a frame with a hole would show whatever the reused buffer held there.
            if (st.coveredPixels !=
                static_cast<std::uint64_t>(st.frameWidth) * static_cast<std::uint64_t>(st.frameHeight)) {
                refuse_current_split();
                return;
            }
            st.complete = true;
            let_go_of_current_split();
        }
    }

    // The split frame being assembled goes to its turn, complete or not: even cut short, the
    // rectangles its parts decoded are the latest content there.
    // Its decodes still under way end unfinished, so a slow one holds no frame after it.
    void let_go_of_current_split() {
        if (!currentSplit) return;
        if (!currentSplit->complete) currentSplit->abandoned.store(true);
        queue_split_frame(std::move(currentSplit));
        currentSplit.reset();
    }

    // The frame is wrong in itself: it never shows, but goes to its turn like one cut short.
    void refuse_current_split() {
        set_status(kStatusSplitStateInvalid);
        let_go_of_current_split();
    }

    // Every split frame must reach its turn, so a full queue holds the network thread (and with it
    // the sender, through the connection) instead of dropping one; stop ends the wait.
    void queue_split_frame(std::shared_ptr<StreamingSplitDecodeState> state) {
        {
            std::unique_lock<std::mutex> lock(publishQueueMutex);
            while (publishQueue.size() >= kMaxQueuedSplitFrames) {
                if (should_end()) return;
                publishRoomCondition.wait_for(lock, kPublishRoomWaitStep);
            }
            publishQueue.push_back(std::move(state));
        }
        publishQueueCondition.notify_one();
    }

    // The frames of the connection still waiting are dropped, and so is the reference unless the
    // picture stays (a silence): the decodes under way end unfinished instead of holding the next
    // connection's frames back.
    void drop_connection_work(bool keepReference) {
        const std::uint64_t next = connectionGeneration.fetch_add(1) + 1;
        if (keepReference) reference.resume(next);
        else reference.restart(next);
        wholeFrameAbandoned.store(true);
        pool.abandon_frames();
        {
            std::lock_guard<std::mutex> lock(publishQueueMutex);
            publishQueue.clear();
        }
        publishRoomCondition.notify_all();
    }

    void handle_disconnect(const std::u16string& text) {
        drop_connection_work(false);
        {
            std::lock_guard<std::mutex> lock(previousMutex);
            previousWidth = previousHeight = 0;
        }
        // Set first: a presenter that sees the new generation sees the disconnect's status too.
        set_status(text);
        {
            std::lock_guard<std::mutex> lock(shared->frameMutex);
            shared->mainFrame = FrameRecord{};
            shared->mainFresh = false;
            shared->roiFrame = FrameRecord{};
            shared->roiFresh = false;
            shared->screenStats = ScreenStreamStats{};
            shared->partsPerFrame = 1;
            shared->splitEntryCount = 0;
            shared->senderPartCount = 0;
            shared->split.clear_for_disconnect();
            shared->generation += 1;
        }
        shared->signal_frame_ready();
    }

    // After a silent connection: its work is dropped, but the picture, what describes it (the
    // per-split figures) and the previous picture for the size check stay, and the stream
    // generation does not change, so the presenter goes on showing it. Only the rates go to zero:
    // nothing arrives.
    void end_silent_connection() {
        drop_connection_work(true);
        {
            std::lock_guard<std::mutex> lock(shared->frameMutex);
            const double presentedFps = shared->screenStats.presentedFps;  // the run loop's figure
            shared->screenStats = ScreenStreamStats{};
            shared->screenStats.presentedFps = presentedFps;
        }
        pictureKept = true;
    }

    void account_received_frame(std::uint64_t bytes, std::uint64_t firstHalf, std::uint64_t secondHalf, int parts) {
        ReceivedWindowFigures figures;
        bool closed = false;
        {
            std::lock_guard<std::mutex> lock(statsMutex);
            closed = receivedWindow.account(bytes, firstHalf, secondHalf, parts, steady_now_ns(), figures);
        }
        if (!closed) return;
        std::lock_guard<std::mutex> lock(shared->frameMutex);
        ScreenStreamStats& stats = shared->screenStats;
        stats.receivedFps = figures.receivedFps;
        stats.bitrateMbps = figures.bitrateMbps;
        stats.averageFrameKb = figures.averageFrameKb;
        stats.averageFirstHalfKb = figures.averageFirstHalfKb;
        stats.averageSecondHalfKb = figures.averageSecondHalfKb;
        shared->partsPerFrame = figures.partsPerFrame;
    }

    void count_published_frame() {
        double fps = 0;
        bool closed = false;
        {
            std::lock_guard<std::mutex> lock(statsMutex);
            closed = publishedWindow.count(steady_now_ns(), fps);
        }
        if (!closed) return;
        std::lock_guard<std::mutex> lock(shared->frameMutex);
        shared->screenStats.publishedFps = fps;
    }

    // ---- pictures ------------------------------------------------------------------------

    std::shared_ptr<PixelBuffer> acquire_frame_buffer(std::size_t n) {
        std::lock_guard<std::mutex> lock(ringMutex);
        const std::size_t before = ring.allocations();
        std::shared_ptr<PixelBuffer> buffer = ring.acquire(n);
        shared->frameBufferAllocations.fetch_add(ring.allocations() - before);
        return buffer;
    }

    // Makes the record the newest main picture unless a frame that arrived after it was published
    // already (false: dropped). A split frame brings its per-split statistics along; a whole frame
    // clears them, so nothing per split stays drawn over it.
    bool publish_frame(FrameRecord&& record, std::uint64_t ordinal, std::uint64_t recordGeneration,
                       const StreamingSplitDecodeState* split) {
        PublishedPicture seen;
        {
            std::lock_guard<std::mutex> order(publishMutex);
            if (!publishOrder.admit(recordGeneration, ordinal)) return false;
            record.sequence = publishSequence.fetch_add(1) + 1;
            {
                std::lock_guard<std::mutex> lock(previousMutex);
                previousWidth = record.width;
                previousHeight = record.height;
            }
            if (options.published)
                seen = {record.captureTimeNs, record.sequence, record.width,
                        record.height,        record.parts,    record.pixels};
            std::lock_guard<std::mutex> lock(shared->frameMutex);
            if (split) {
                write_split_statistics(*split);
            } else if (shared->splitEntryCount != 0) {
                shared->splitEntryCount = 0;
                shared->split.clear_for_disconnect();
            }
            shared->mainFrame = std::move(record);
            shared->mainFresh = true;
        }
        // The main thread's take delay in the statistics line is measured from here.
        shared->mainPublishedNs = monotonic_ns();
        shared->signal_frame_ready();
        // Still within the frame's turn, so in the order of the publishes.
        if (options.published) options.published(seen);
        return true;
    }

    // Called with the frameMutex held.
    void write_split_statistics(const StreamingSplitDecodeState& st) {
        const int entries = std::min(st.partCount, kMaxSplitEntries);
        shared->splitEntryCount = entries;
        if (st.senderPartCount > 0) shared->senderPartCount = std::min(st.senderPartCount, kMaxSplitEntries);
        shared->split.clear_for_disconnect();
        for (int i = 0; i < entries; ++i) {
            const SplitPart& part = st.parts[static_cast<std::size_t>(i)];
            const SplitPartHeader& p = part.sub;
            SplitStats& s = shared->split;
            s.partKb[i] = part.skip ? 0.0 : static_cast<double>(part.payload.size()) / 1024.0;
            s.senderMs[i] = p.senderMicros < 1 ? 0.0 : p.senderMicros / 1000.0;
            s.senderCpu[i] = p.senderCpu;
            s.partValueC[i] = p.partValueC;
            s.partX[i] = p.partX;
            s.partY[i] = p.partY;
            s.partWidth[i] = p.partWidth;
            s.partHeight[i] = p.partHeight;
            int share = 0;
            if (p.sharePermille >= 1) {
                share = p.sharePermille;
            } else if (p.partWidth >= 1 && p.frameWidth >= 1 && p.partWidth != p.frameWidth) {
                share =
                    static_cast<int>((static_cast<std::int64_t>(p.partWidth) * 1000 + p.frameWidth / 2) / p.frameWidth);
            } else if (p.frameHeight >= 1) {
                share = static_cast<int>((static_cast<std::int64_t>(p.partHeight) * 1000 + p.frameHeight / 2) /
                                         p.frameHeight);
            }
            s.sharePermille[i] = share;
        }
    }

    void check_frame_size(int width, int height) {
        {
            std::lock_guard<std::mutex> lock(previousMutex);
            if (previousWidth <= 0 || previousHeight <= 0 || (width == previousWidth && height == previousHeight))
                return;
            previousWidth = previousHeight = 0;
        }
        {
            std::lock_guard<std::mutex> lock(shared->frameMutex);
            shared->mainFrame = FrameRecord{};
            shared->mainFresh = false;
            shared->generation += 1;
        }
        shared->signal_frame_ready();
    }

    // ---- decode thread -------------------------------------------------------------------

    bool pop_whole_frame(QueuedWholeFrame& out) {
        std::unique_lock<std::mutex> lock(frameQueueMutex);
        frameQueueCondition.wait(lock, [this] { return should_end() || !frameQueue.empty(); });
        if (should_end() || frameQueue.empty()) return false;
        out = std::move(frameQueue.front());
        frameQueue.pop_front();
        return true;
    }

    void decode_loop() {
        set_current_thread_priority(ThreadPriority::Normal);
        JpegDecoder decoder;
        if (!decoder.ok()) {
            set_status(kStatusTurboJpegInitFailed);
            pass_whole_frames_unseen();
            return;
        }
        while (!stopping.load()) {
            if (shared->quit_requested()) break;
            QueuedWholeFrame frame;
            if (!pop_whole_frame(frame)) continue;
            decode_whole_frame(decoder, frame);
            reference.pass_turn(frame.generation, frame.ordinal);
            give_back_payload(std::move(frame.payload));
        }
    }

    // Without a decoder no whole frame is ever decoded: each one's turn passes as it comes, so the
    // split frames after it still get theirs.
    void pass_whole_frames_unseen() {
        QueuedWholeFrame frame;
        while (pop_whole_frame(frame)) reference.pass_turn(frame.generation, frame.ordinal);
    }

    // Decodes one compressed whole frame into a picture buffer and, at its turn, publishes it: it
    // is the reference from then on. A frame of an ended connection or one that does not decode
    // leaves the reference as it was.
    void decode_whole_frame(JpegDecoder& decoder, const QueuedWholeFrame& frame) {
        wholeFrameAbandoned.store(false);  // a connection that ends from here on raises it again
        if (frame.generation != connectionGeneration.load()) return;
        const ScreenStreamHeader& h = frame.header;
        FrameRecord record;
        record.width = h.encodedWidth;
        record.height = h.encodedHeight;
        const std::size_t pitch = static_cast<std::size_t>(h.encodedWidth) * 4;
        record.pixels = acquire_frame_buffer(static_cast<std::size_t>(h.encodedHeight) * pitch);
        if (!record.pixels) return;  // no memory for the picture: drop the frame
        const std::int64_t t0 = monotonic_ns();
        const JpegDecodeOutcome outcome = decoder.decode(frame.payload.data(), frame.payload.size(),
                                                         record.pixels->data(), h.encodedWidth, static_cast<int>(pitch),
                                                         h.encodedHeight, nullptr, &stopping, &wholeFrameAbandoned);
        const bool ok = outcome == JpegDecodeOutcome::Decoded;
        const std::int64_t t1 = monotonic_ns();
        if (!reference.await_turn(frame.generation, frame.ordinal, [this] { return should_end(); })) return;
        if (!ok) {
            if (outcome == JpegDecodeOutcome::Cancelled) return;  // stopping, or its connection ended
            set_status(kStatusJpegDecodeFailed);
            return;
        }
        if (frame.generation != connectionGeneration.load()) return;
        const double decodeMs = stage_ms(t1, t0);
        record.stageMs = frame_stage_ms(h, frame.receiveStartNs, frame.receiveEndNs, decodeMs, decodeMs, decodeMs, 1);
        record.parts = 1;
        record.captureTimeNs = h.frameId;
        reference.take_shown(frame.generation, record.pixels, record.width, record.height);
        if (publish_frame(std::move(record), frame.ordinal, frame.generation, nullptr)) count_published_frame();
    }

    // ---- publish thread ------------------------------------------------------------------

    void split_publish_loop() {
        set_current_thread_priority(ThreadPriority::AboveNormal);
        while (!should_end()) {
            std::shared_ptr<StreamingSplitDecodeState> state;
            {
                std::unique_lock<std::mutex> lock(publishQueueMutex);
                publishQueueCondition.wait(lock, [this] { return should_end() || !publishQueue.empty(); });
                if (should_end() || publishQueue.empty()) continue;
                state = std::move(publishQueue.front());
                publishQueue.pop_front();
            }
            publishRoomCondition.notify_all();
            finish_split_frame(*state);
        }
    }

    // Once the parts that arrived are done, at the frame's turn: it shows, or it leaves what its
    // parts decoded in the reference.
    void finish_split_frame(StreamingSplitDecodeState& st) {
        {
            std::unique_lock<std::mutex> lock(st.mutex);
            while (!should_end() && st.completedCount < st.receivedCount)
                st.doneCondition.wait_for(lock, std::chrono::milliseconds(kFinishWaitMs));
        }
        if (should_end()) return;
        if (st.generation != connectionGeneration.load()) return;
        if (!reference.await_turn(st.generation, st.ordinal, [this] { return should_end(); })) return;
        fill_frame_at_turn(st, turnFrame);
        const bool shows = reference.resolve_split(st.generation, turnFrame);
        turnFrame.pixels.reset();
        if (shows) publish_split_frame(st);
        else if (st.complete && st.generation == connectionGeneration.load()) set_status(kStatusSplitPartFailed);
        reference.pass_turn(st.generation, st.ordinal);
    }

    // What came of each part that arrived, once all of them are done.
    static void fill_frame_at_turn(StreamingSplitDecodeState& st, SplitFrameAtTurn& frame) {
        frame.pixels = st.record.pixels;
        frame.width = st.frameWidth;
        frame.height = st.frameHeight;
        frame.complete = st.complete;
        frame.parts.clear();
        std::lock_guard<std::mutex> lock(st.mutex);
        for (std::size_t i = 0; i < st.parts.size(); ++i) {
            if (!st.received[i]) continue;
            const SplitPartHeader& r = st.parts[i].sub;
            const PartOutcome outcome = st.parts[i].skip ? PartOutcome::Skip
                                        : st.decodeOk[i] ? PartOutcome::Decoded
                                                         : PartOutcome::Failed;
            frame.parts.push_back({{r.partX, r.partY, r.partWidth, r.partHeight}, outcome});
        }
    }

    void publish_split_frame(StreamingSplitDecodeState& st) {
        std::unique_lock<std::mutex> stateLock(st.mutex);
        std::int64_t start = st.minDecodeStartNs;
        std::int64_t end = st.maxDecodeEndNs;
        std::int64_t sum = st.totalDecodeNs;
        std::int64_t longest = st.maxDecodeNs;
        if (start == 0 || end == 0 || sum == 0 || longest == 0) {
            start = 0;
            end = 0;
            sum = 0;
            longest = 0;
            for (int i = 0; i < st.partCount; ++i) {
                const std::int64_t s = st.decodeStartNs[static_cast<std::size_t>(i)];
                const std::int64_t e = st.decodeEndNs[static_cast<std::size_t>(i)];
                if (s >= 1) {
                    if (start == 0 || s < start) start = s;
                    if (e >= s) {
                        sum += e - s;
                        longest = std::max(longest, e - s);
                    }
                }
                end = std::max(end, e);
            }
            if (start == 0 && end >= 1) start = end;
        }
        stateLock.unlock();
        const double spanMs = static_cast<double>(std::max<std::int64_t>(0, std::max(end, start) - start)) / 1e6;

        const ScreenStreamHeader& h = st.header;
        FrameRecord record = std::move(st.record);
        const double sumMs = sum < 1 ? spanMs : static_cast<double>(sum) / 1e6;
        const double longestMs = longest < 1 ? spanMs : static_cast<double>(longest) / 1e6;
        const int parts = std::max(1, st.partCount);
        record.stageMs =
            frame_stage_ms(h, st.firstReceiveStartNs, st.lastReceiveEndNs, spanMs, sumMs, longestMs, parts);
        record.parts = parts;
        record.captureTimeNs = h.frameId;
        if (publish_frame(std::move(record), st.ordinal, st.generation, &st)) count_published_frame();
        account_received_frame(st.totalBytes, st.firstHalfBytes, st.secondHalfBytes, st.partCount);
    }
};

Receiver::Receiver(SharedViewState& shared, std::string host, int port, PrepareScreenForward prepareScreenForward,
                   ScreenReceiverOptions options)
    : impl_(std::make_unique<Impl>(shared, std::move(host), port, std::move(prepareScreenForward), options)) {}

Receiver::~Receiver() {
    impl_->stop();
    impl_->pool.shutdown();
}

void Receiver::start() { impl_->start(); }
void Receiver::stop() { impl_->stop(); }
