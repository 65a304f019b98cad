/*
 * Runs a background thread that connects over loopback to a forwarded audio stream and plays it
 * chunk by chunk on the wave output. A full pass of its loop prepares the forward, connects,
 * publishes the socket, plays until the connection ends, then tears down and waits before the next
 * try. The socket handle is shared under two separate locks, one for stop() and one for the shared
 * view state, but only the audio thread closes it. The stop flag ends the loops and is also handed
 * to the blocking calls.
 */
#include "mirror/audio_player.h"

#include "app/shared/tcp_socket.h"
#include "mirror/audio_output_queue.h"
#include "mirror/stream_reconnect.h"

std::atomic<std::int32_t> g_audioVolume{30};

namespace {
constexpr std::uint32_t kLoopbackAddress = 0x7F000001;  // 127.0.0.1, host byte order
}  // namespace

AudioStreamPlayer::AudioStreamPlayer(SharedViewState& shared, ForwardPreparer prepareForward,
                                     std::unique_ptr<WaveOutDevice> output, AudioPlayerOptions options,
                                     const std::atomic<std::int32_t>& volume)
    : shared_(shared),
      prepareForward_(std::move(prepareForward)),
      output_(std::move(output)),
      options_(options),
      volume_(volume) {
    prepareForward_.stop_with(&stopping_);
}

AudioStreamPlayer::~AudioStreamPlayer() { stop(); }

void AudioStreamPlayer::start() {
    // A thread that ended by itself after a quit request is still joinable, so start() does
    // nothing until stop() has joined it.
    if (thread_.joinable()) return;
    stopping_.exchange(false);
    thread_ = std::thread([this] { run(); });
}

void AudioStreamPlayer::stop() {
    if (stopping_.exchange(true)) return;
    {
        // Locking after the flag is set closes two gaps. run() tests the flag under this lock
        // before storing its socket, so either the socket is seen here or run() sees the flag. A
        // waiter also cannot be caught between testing the flag and falling asleep, where the
        // notify would be lost.
        std::lock_guard<std::mutex> lock(mutex_);
        // Shut down only: the audio thread owns the handle and closes it.
        if (socket_ != kInvalidSocketHandle) tcp_shutdown(socket_);
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

bool AudioStreamPlayer::keep_running() const { return !stopping_.load() && !shared_.quit_requested(); }

void AudioStreamPlayer::wait_unless_stopped(std::chrono::milliseconds d) {
    if (options_.retryWaiter) return options_.retryWaiter(d);
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait_for(lock, d, [this] { return stopping_.load(); });
}

void AudioStreamPlayer::play_connection(SocketHandle socket, AudioOutputQueue& queue) {
    // Shutting the socket down does not wake a blocked receive everywhere (Wine), so the receive
    // also watches the stop flag.
    const auto recvExact = [this, socket](void* buffer, std::size_t n) {
        if (!tcp_recv_exact(socket, buffer, n, &stopping_, kStreamSilenceLimitMs)) return false;
        bytesReceived_ = true;
        return true;
    };
    std::vector<std::uint8_t> pcm;
    while (keep_running()) {
        const AudioChunkRead read = read_audio_chunk(recvExact, pcm);
        if (read == AudioChunkRead::BadLength) ++counters_.badChunks;
        if (read != AudioChunkRead::Chunk) return;
        ++counters_.chunks;
        // The queue's totals run on across connections, so only the growth during this call is
        // added: 3 before and 4 after adds 1.
        const std::uint64_t droppedBefore = queue.dropped_chunks();
        const std::uint64_t resetsBefore = queue.resets();
        queue.play(pcm);
        counters_.droppedChunks += queue.dropped_chunks() - droppedBefore;
        counters_.queueResets += queue.resets() - resetsBefore;
    }
}

void AudioStreamPlayer::run() {
    AudioOutputQueue queue(*output_, volume_);
    ReconnectBackoff backoff;
    while (keep_running()) {
        StreamForwardResult forward;
        if (prepareForward_) {
            forward = prepareForward_();
            if (!forward.ok) {
                wait_unless_stopped(wait_after_failed_forward(forward, backoff, options_.forwardRetryWait));
                continue;
            }
        }
        const SocketHandle socket = tcp_create();
        if (socket == kInvalidSocketHandle) {
            wait_unless_stopped(backoff.next(options_.forwardRetryWait));
            continue;
        }
        tcp_set_no_delay(socket, true);
        tcp_set_receive_buffer(socket, kAudioReceiveBufferBytes);
        tcp_set_keepalive(socket, kStreamKeepaliveIdleMs, kStreamKeepaliveIntervalMs);
        if (tcp_connect(socket, kLoopbackAddress, options_.port, kStreamConnectLimitMs, &stopping_) !=
            TcpConnectOutcome::Connected) {
            tcp_close(socket);
            // A connect cut short by stopping must not be reported as a missing service.
            if (!keep_running()) break;
            prepareForward_.report(StreamAttemptEnd::ServiceMissing);
            wait_unless_stopped(backoff.next(options_.connectRetryWait));
            continue;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_.load()) {
                tcp_close(socket);
                break;
            }
            socket_ = socket;
        }
        {
            // Published before serves_target() is asked, so a target change that came too early to
            // find the socket here is still noticed by that check.
            std::lock_guard<std::mutex> lock(shared_.socketMutex);
            shared_.audioSocket = socket;
        }
        if (prepareForward_ && !prepareForward_.serves_target(forward)) {
            // The target moved before a switch could end this connection: prepare for the new one.
            {
                std::lock_guard<std::mutex> lock(shared_.socketMutex);
                if (shared_.audioSocket == socket) shared_.audioSocket = kInvalidSocketHandle;
            }
            std::lock_guard<std::mutex> lock(mutex_);
            // Cleared and closed under one lock, so stop() cannot shut down a handle that is
            // already closed and perhaps reused.
            socket_ = kInvalidSocketHandle;
            tcp_close(socket);
            continue;
        }
        ++counters_.connections;
        // A failed open does not end the connection: play() tries again at each chunk and counts
        // those it has to drop.
        queue.ensure_open();

        bytesReceived_ = false;
        play_connection(socket, queue);

        {
            std::lock_guard<std::mutex> lock(shared_.socketMutex);
            if (shared_.audioSocket == socket) shared_.audioSocket = kInvalidSocketHandle;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            socket_ = kInvalidSocketHandle;
            tcp_close(socket);
        }
        queue.close();
        ++counters_.disconnects;
        if (!bytesReceived_) {
            // Accepted and closed without a word: the service is not there.
            prepareForward_.report(StreamAttemptEnd::ServiceMissing);
            wait_unless_stopped(backoff.next(options_.connectRetryWait));
            continue;
        }
        // Reached only when at least one read completed; otherwise the backoff carries on from the
        // earlier failures.
        backoff.reset();
        prepareForward_.report(StreamAttemptEnd::ConnectionLost);
        wait_unless_stopped(options_.reconnectWait);
    }
    queue.close();
}
