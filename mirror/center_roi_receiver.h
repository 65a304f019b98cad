#pragma once
// The centre-region receiver: its thread reads the "ZDV1" stream through the centre-video forward
// (local TCP port 27185), decodes each packet on the presenter's GPU and publishes the newest
// picture, or a hard-failure diagnostic picture, into the centre-region slot.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "app/shared/shared_view_state.h"
#include "mirror/center_roi_decoder.h"
#include "mirror/center_roi_stream.h"
#include "mirror/stream_forward_seam.h"
#include "mirror/stream_reconnect.h"

// The first waits of each kind; failures in a row double them up to five seconds.
struct CenterRoiReceiverOptions {
    std::uint16_t port = kRoiStreamPort;
    std::chrono::milliseconds forwardRetryWait{1000};  // forward not ready, or no socket
    std::chrono::milliseconds connectRetryWait{500};   // refused, or no packet before the end
    std::chrono::milliseconds reconnectWait{300};      // after a connection that brought packets
    int receiveBufferBytes = 4 * 1024 * 1024;
    StreamRetryWaiter retryWaiter;  // empty: the steady clock
};

// What the receiver thread has done so far; read from any thread (tests, probes).
struct CenterRoiReceiverCounters {
    std::atomic<std::uint64_t> connections{0};
    std::atomic<std::uint64_t> disconnects{0};
    std::atomic<std::uint64_t> packets{0};
    std::atomic<std::uint64_t> dropped{0};
    std::atomic<std::uint64_t> rejected{0};
    std::atomic<std::uint64_t> published{0};
};

class CenterRoiVideoReceiver {
public:
    // Built on the receiver thread when it starts and kept for its whole run, so everything the
    // decoder needs per thread (COM, the device's multithread protection) is set up there.
    using DecoderFactory = std::function<std::unique_ptr<RoiPacketDecoder>()>;

    // An empty prepareForward means the port is reachable as it is (tests, tools).
    CenterRoiVideoReceiver(SharedViewState& shared, PrepareScreenForward prepareForward, DecoderFactory makeDecoder,
                           DebugLineSink debug, CenterRoiReceiverOptions options = {});
    ~CenterRoiVideoReceiver();
    CenterRoiVideoReceiver(const CenterRoiVideoReceiver&) = delete;
    CenterRoiVideoReceiver& operator=(const CenterRoiVideoReceiver&) = delete;

    // Starts the thread; called once.
    void start();
    // Ends the connection and joins the thread; only the first call acts.
    void stop();
    void stop_thread() { stop(); }

    // Sends the request line on the given socket, on the shared centre-region socket and on the
    // screen connection, each once, under the socket mutex. A connection whose send fails is
    // shut down; false when that was the given socket's.
    bool send_video_request(SocketHandle socket);

    const CenterRoiReceiverCounters& counters() const { return counters_; }

private:
    void run();
    bool keep_running() const { return !stopping_.load() && !shared_.quit_requested(); }
    void wait_unless_stopped(std::chrono::milliseconds d);
    void connect_once(RoiPacketDecoder& decoder);
    // Takes the connection out of the shared state and this receiver, then closes it.
    void release_socket(SocketHandle socket);
    // One packet; false ends the connection.
    bool read_packet(SocketHandle socket, RoiPacketDecoder& decoder);
    void publish_roi_frame(FrameRecord&& record, const RoiPacketHeader& header, double decodeMs, bool hasGpuPicture);
    void maybe_write_statistics();
    // Waits for the next packet's first byte; after a second without one the statistics go to zero.
    bool await_packet(SocketHandle socket);
    // The stream is gone (its connection ended, or a second without packets): the centre-region
    // statistics and the window start from zero, the slot is emptied and the presenter told to
    // stop drawing the region's last picture.
    void end_region_stream();

    SharedViewState& shared_;
    PrepareScreenForward prepareForward_;
    DecoderFactory makeDecoder_;
    DebugLineSink debug_;
    CenterRoiReceiverOptions options_;
    CenterRoiReceiverCounters counters_;

    std::thread thread_;
    std::atomic<bool> stopping_{false};
    // Guards socket_ and the stop wake-up: stop shuts down the connection it finds here, and the
    // thread clears it before closing, so a handle is never touched after its close.
    std::mutex mutex_;
    std::condition_variable wake_;
    SocketHandle socket_ = kInvalidSocketHandle;

    // Thread-local state of the receiver thread.
    std::vector<std::uint8_t> payload_;
    RoiStatsWindow window_;
    ReconnectBackoff backoff_;
    bool bytesReceived_ = false;     // the current connection has brought a packet header
    std::int64_t lastPacketNs_ = 0;  // steady clock
    bool streamEnded_ = false;       // ended since the last packet
};

// Bytes waiting to be read on the socket; 0 when the query fails.
std::int64_t pending_socket_bytes(SocketHandle socket);
