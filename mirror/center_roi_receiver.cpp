/*
 * Runs the centre-region stream on a thread of its own: connect over loopback, ask for video, then
 * read, decode and publish packets until the connection ends, and wait before trying again. Each
 * packet passes through header checks, the statistics window, a possible skip and the decoder
 * before its records reach the shared view state. mutex_ guards the receiver's own socket handle
 * against stop(), while the shared socketMutex and frameMutex guard what other threads see.
 * Failures of a connection end in a wait and a new attempt, not in the end of the thread.
 */
#include "mirror/center_roi_receiver.h"

#include <chrono>

#include "app/shared/monotonic_clock.h"
#include "app/shared/tcp_socket.h"
#include "mirror/center_roi_slot.h"
#include "mirror/stream_reconnect.h"

namespace {

constexpr std::uint32_t kLoopbackAddress = 0x7F000001;  // 127.0.0.1, host byte order
// A stream silent for this long counts as stopped: its statistics go to zero, so the panel no
// longer calls it active and the synchronised mode shows the main picture on its own, and its
// last picture is no longer drawn over the main one.
constexpr std::int64_t kIdleStatisticsResetNs = 1'000'000'000;

std::int64_t steady_now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A failed record decides the mode at once, even after a GPU picture in the same list. No records
// at all gives kRoiModeOther.
int record_mode(const std::vector<FrameRecord>& records, const RoiPacketDecoder& decoder) {
    bool gpu = false;
    for (const FrameRecord& r : records) {
        if (r.failed) return kRoiModeHardFail;
        gpu = gpu || decoder.has_gpu_picture(r);
    }
    return gpu ? kRoiModeGpu : kRoiModeOther;
}

}  // namespace

// A failed query counts as nothing waiting, so the skip decision never sees a negative backlog.
std::int64_t pending_socket_bytes(SocketHandle socket) {
    const std::int64_t n = tcp_bytes_available(socket);
    return n < 0 ? 0 : n;
}

CenterRoiVideoReceiver::CenterRoiVideoReceiver(SharedViewState& shared, PrepareScreenForward prepareForward,
                                               DecoderFactory makeDecoder, DebugLineSink debug,
                                               CenterRoiReceiverOptions options)
    : shared_(shared),
      prepareForward_(std::move(prepareForward)),
      makeDecoder_(std::move(makeDecoder)),
      debug_(std::move(debug)),
      options_(options) {
    prepareForward_.stop_with(&stopping_);
}

CenterRoiVideoReceiver::~CenterRoiVideoReceiver() { stop(); }

void CenterRoiVideoReceiver::start() {
    if (thread_.joinable()) return;
    // The flag must be cleared before the thread exists, or run() could see an old stop and end at
    // once. After stop() has joined, the thread is no longer joinable, so the receiver can be
    // started again.
    stopping_.exchange(false);
    thread_ = std::thread([this] { run(); });
}

void CenterRoiVideoReceiver::stop() {
    // The first caller does the work; a second one returns at once without waiting for the join.
    if (stopping_.exchange(true)) return;
    {
        // release_socket() clears and closes the handle under this same mutex, so the handle
        // cannot be closed, and its number reused, between the test and the shutdown. Taking the
        // lock after setting the flag also means a waiter has either seen the flag or is already
        // asleep when the notification comes.
        std::lock_guard<std::mutex> lock(mutex_);
        // Shut down only: the receiver thread owns the handle and closes it.
        if (socket_ != kInvalidSocketHandle) tcp_shutdown(socket_);
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();  // from the thread itself: resource-deadlock error
}

void CenterRoiVideoReceiver::wait_unless_stopped(std::chrono::milliseconds d) {
    if (options_.retryWaiter) return options_.retryWaiter(d);
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait_for(lock, d, [this] { return stopping_.load() || shared_.quit_requested(); });
}

bool CenterRoiVideoReceiver::send_video_request(SocketHandle socket) {
    // Held across the sends: release_socket() clears the shared video handle under this lock
    // before closing it.
    std::lock_guard<std::mutex> lock(shared_.socketMutex);
    const SocketHandle video = shared_.videoSocket;
    const SocketHandle control = shared_.controlSocket;
    // The service waits for the request, so a send that fails is a lost connection. The other
    // connections belong to other threads: they are shut down, and their owners reconnect.
    const auto send_or_end = [](SocketHandle s) {
        if (tcp_send_all(s, kVideoRequestLine, kVideoRequestLineSize)) return true;
        tcp_shutdown(s);
        return false;
    };
    bool sent = true;
    if (socket != kInvalidSocketHandle) sent = send_or_end(socket);
    // The comparisons keep a connection from getting the request twice. Usually video is the
    // receiver's own socket, so that one and control are written to. The result speaks for the own
    // socket alone.
    if (video != kInvalidSocketHandle && video != socket) send_or_end(video);
    if (control != kInvalidSocketHandle && control != socket && control != video) send_or_end(control);
    return sent;
}

void CenterRoiVideoReceiver::run() {
    // The decoder is made, used and destroyed on this thread. Without one the thread ends and no
    // connection is tried.
    std::unique_ptr<RoiPacketDecoder> decoder = makeDecoder_ ? makeDecoder_() : nullptr;
    window_.reset(steady_now_ns());
    while (decoder && keep_running()) connect_once(*decoder);
}

void CenterRoiVideoReceiver::connect_once(RoiPacketDecoder& decoder) {
    StreamForwardResult forward;
    if (prepareForward_) {
        forward = prepareForward_();
        if (!forward.ok) {
            wait_unless_stopped(wait_after_failed_forward(forward, backoff_, options_.forwardRetryWait));
            return;
        }
    }
    const SocketHandle socket = tcp_create();
    if (socket == kInvalidSocketHandle) {
        wait_unless_stopped(backoff_.next(options_.forwardRetryWait));
        return;
    }
    tcp_set_no_delay(socket, true);
    // Set before connecting, because TCP settles its window scaling in the handshake.
    tcp_set_receive_buffer(socket, options_.receiveBufferBytes);
    tcp_set_keepalive(socket, kStreamKeepaliveIdleMs, kStreamKeepaliveIntervalMs);
    if (tcp_connect(socket, kLoopbackAddress, options_.port, kStreamConnectLimitMs, &stopping_) !=
        TcpConnectOutcome::Connected) {
        tcp_close(socket);
        if (!keep_running()) return;
        prepareForward_.report(StreamAttemptEnd::ServiceMissing);
        wait_unless_stopped(backoff_.next(options_.connectRetryWait));
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // stop() may have run during the connect, when socket_ held nothing to shut down. Under
        // the mutex either this test sees the flag, or stop() finds the stored socket.
        if (stopping_.load()) {
            tcp_close(socket);
            return;
        }
        socket_ = socket;
    }
    {
        std::lock_guard<std::mutex> lock(shared_.socketMutex);
        shared_.videoSocket = socket;
    }
    if (prepareForward_ && !prepareForward_.serves_target(forward)) {
        // The target moved before a switch could end this connection: prepare for the new one.
        release_socket(socket);
        return;
    }
    ++counters_.connections;
    window_.restart(steady_now_ns());
    // Silence is counted from the connect until the first packet arrives, so a service that
    // accepts and says nothing also runs into the limit.
    lastPacketNs_ = steady_now_ns();
    if (debug_) debug_(kRoiDebugConnected);
    bytesReceived_ = false;

    if (send_video_request(socket)) {
        while (!stopping_.load() && !shared_.quit_requested()) {
            if (!read_packet(socket, decoder)) break;
        }
    }

    release_socket(socket);
    decoder.flush();
    // Skipped when a silence has already ended the stream, or when no packet came since the last
    // end: the flag is cleared by a packet, not by a connection.
    if (!streamEnded_) end_region_stream();
    ++counters_.disconnects;
    if (debug_) debug_(kRoiDebugDisconnected);
    if (!keep_running()) return;
    if (!bytesReceived_) {
        // Accepted and closed (or silent) without a packet: the service is not there.
        prepareForward_.report(StreamAttemptEnd::ServiceMissing);
        wait_unless_stopped(backoff_.next(options_.connectRetryWait));
        return;
    }
    // A complete header is enough to reset the growing wait; attempts that bring none keep
    // lengthening it.
    backoff_.reset();
    prepareForward_.report(StreamAttemptEnd::ConnectionLost);
    wait_unless_stopped(options_.reconnectWait);
}

void CenterRoiVideoReceiver::release_socket(SocketHandle socket) {
    {
        std::lock_guard<std::mutex> lock(shared_.socketMutex);
        // The shared handle is cleared only if it is still this socket. The two mutexes are taken
        // one after the other, never nested, so they need no common order.
        if (shared_.videoSocket == socket) shared_.videoSocket = kInvalidSocketHandle;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    socket_ = kInvalidSocketHandle;
    tcp_close(socket);
}

void CenterRoiVideoReceiver::end_region_stream() {
    window_.reset(steady_now_ns());
    streamEnded_ = true;
    end_roi_stream_in_view(shared_);
}

bool CenterRoiVideoReceiver::await_packet(SocketHandle socket) {
    // Widened before the multiplication: in 32 bits anything above 2147 ms would overflow.
    constexpr std::int64_t kSilenceLimitNs = static_cast<std::int64_t>(kStreamSilenceLimitMs) * 1'000'000;
    for (;;) {
        if (!keep_running()) return false;
        // Waits in short slices so that a stop or quit is noticed while the stream is silent.
        const int ready = tcp_wait_readable(socket, kTcpCancelPollMs);
        if (ready != 0) return ready > 0;  // data, a close or an error: the read tells which
        const std::int64_t silentNs = steady_now_ns() - lastPacketNs_;
        if (!streamEnded_ && silentNs >= kIdleStatisticsResetNs) end_region_stream();
        if (silentNs >= kSilenceLimitNs) return false;  // a dead peer: reconnect and ask again
    }
}

bool CenterRoiVideoReceiver::read_packet(SocketHandle socket, RoiPacketDecoder& decoder) {
    if (!await_packet(socket)) return false;
    std::uint8_t bytes[kRoiHeaderSize];
    if (!tcp_recv_exact(socket, bytes, sizeof bytes, &stopping_, kStreamSilenceLimitMs)) return false;
    bytesReceived_ = true;
    RoiPacketHeader header = parse_roi_packet_header(bytes);
    // There is no search for the next packet start, so a header that does not fit ends the
    // connection.
    if (check_roi_magic_version(header) != RoiPacketCheck::Ok) {
        if (debug_) debug_(kRoiDebugBadMagicVersion);
        return false;
    }
    // Version 2 puts a block of stage times between header and payload; left unread, it would be
    // taken for the start of the payload.
    if (header.version == 2) {
        std::uint8_t stages[kRoiStageBlockSize];
        if (!tcp_recv_exact(socket, stages, sizeof stages, &stopping_, kStreamSilenceLimitMs)) return false;
        parse_roi_stage_times(stages, header);
    }
    if (check_roi_payload_codec(header) != RoiPacketCheck::Ok) {
        if (debug_) debug_(kRoiDebugBadPayloadCodec);
        return false;
    }
    // The buffer grows and never shrinks, so it may hold the tail of a longer packet. The length
    // must come from the header, not from payload_.size().
    if (payload_.size() < header.payloadLength) payload_.resize(header.payloadLength);
    if (!tcp_recv_exact(socket, payload_.data(), header.payloadLength, &stopping_, kStreamSilenceLimitMs)) return false;
    ++counters_.packets;
    lastPacketNs_ = steady_now_ns();
    if (streamEnded_) {
        // The first packet after a silence starts a fresh window, so the silence does not count.
        window_.restart(lastPacketNs_);
        streamEnded_ = false;
    }
    window_.add_packet(header.payloadLength);
    window_.set_last_header(header);
    RoiStageDurations stages;
    if (roi_stage_sample(header, stages)) window_.add_sample(stages);

    // The payload has been read by now, so a skipped packet leaves the stream in step. It still
    // counts in the window's packets and bytes.
    if (roi_should_skip(header, shared_.mustSyncActive.load(), pending_socket_bytes(socket))) {
        window_.add_drop();
        ++counters_.dropped;
        return !stopping_.load();
    }

    const std::int64_t t0 = monotonic_ns();
    std::vector<FrameRecord> records;
    if (!decoder.ensure_decoder(header.codecWidth, header.codecHeight)) {
        records.push_back(decoder.make_diagnostic_frame("ensure d3d11va fail", header.codecWidth, header.codecHeight));
    } else {
        if (!decoder.decode_packet(payload_.data(), header.payloadLength, header.timestamp, header.key_frame(),
                                   records)) {
            // Records made before the rejection are dropped with the early return. The flush and
            // the new request let decoding start over on the same connection.
            ++counters_.rejected;
            decoder.flush();
            if (!send_video_request(socket)) return false;
            return !stopping_.load();
        }
        // A delta frame without a usable picture is replaced by a failure record; a key frame
        // without one publishes what it has, possibly nothing.
        if (!header.key_frame()) {
            bool usable = false;
            for (const FrameRecord& r : records) usable = usable || r.failed || decoder.has_gpu_picture(r);
            if (!usable) {
                records.clear();
                records.push_back(decoder.make_diagnostic_frame("no gpu texture published"));
            }
        }
    }
    const double decodeMs = elapsed_ms(monotonic_ns(), t0);
    // Worked out before the loop, which moves the records away.
    const int mode = record_mode(records, decoder);
    const int count = static_cast<int>(records.size());
    for (FrameRecord& record : records) {
        const bool gpu = decoder.has_gpu_picture(record);
        publish_roi_frame(std::move(record), header, decodeMs, gpu);
    }
    window_.add_published(count);
    // Key frames are left out of the decode timings, but their records count as published.
    if (!header.key_frame() && count > 0) window_.add_decode(decodeMs, mode);
    maybe_write_statistics();
    return !stopping_.load();
}

void CenterRoiVideoReceiver::publish_roi_frame(FrameRecord&& record, const RoiPacketHeader& header, double decodeMs,
                                               bool hasGpuPicture) {
    record.stageMs = {};
    // The one measured time fills three slots: 3.5 ms puts 3.5 in 4, 5 and 6 and leaves the others
    // at zero.
    record.stageMs[4] = record.stageMs[5] = record.stageMs[6] = decodeMs;
    record.hasRoi = true;
    record.fullWidth = header.fullWidth;
    record.fullHeight = header.fullHeight;
    record.roiX = header.roiX;
    record.roiY = header.roiY;
    record.roiWidth = header.roiWidth;
    record.roiHeight = header.roiHeight;
    record.codecWidth = header.codecWidth;
    record.codecHeight = header.codecHeight;
    record.captureTimeNs = roi_capture_time_ns(header.timestamp);
    // Only a hard failure speaks in the status line: it is the screen stream's line otherwise (its
    // connection state, its decode problems), and a working centre region has nothing to add.
    const bool hardFailure = record.failed;
    // The text is built before the record is moved into the shared state.
    std::u16string status = hardFailure ? roi_status_text(record, hasGpuPicture) : std::u16string();
    {
        std::lock_guard<std::mutex> lock(shared_.frameMutex);
        // A picture nobody has taken yet is overwritten, so the reader gets the newest one and no
        // queue builds up.
        shared_.roiFrame = std::move(record);
        shared_.roiFresh = true;
    }
    // A repeat of the same failure, one per packet, is not written to the log again.
    if (hardFailure) shared_.set_status_text(std::move(status));
    ++counters_.published;
    shared_.signal_frame_ready();
}

void CenterRoiVideoReceiver::maybe_write_statistics() {
    const std::int64_t now = steady_now_ns();
    if (!window_.due(now)) return;
    {
        std::lock_guard<std::mutex> lock(shared_.frameMutex);
        window_.fill(now, shared_.roiStats);
    }
    // The line must be formed before restart() begins a new window. It is written outside
    // frameMutex so that logging does not hold up whoever needs the frame.
    if (debug_) debug_(window_.debug_line(now));
    window_.restart(now);
}
