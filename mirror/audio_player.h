#pragma once
// The audio player: its thread reads the phone's PCM stream from the capture service through the
// audio forward (local TCP port 27184) and plays it on the wave output with a short queue and the
// volume of the settings.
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
#include "mirror/audio_stream.h"
#include "mirror/stream_forward_seam.h"
#include "mirror/stream_reconnect.h"
#include "mirror/wave_out.h"

// Playback volume in percent, written by the settings and read by the audio thread without a lock.
extern std::atomic<std::int32_t> g_audioVolume;

inline constexpr std::uint16_t kAudioStreamPort = 27184;
// Kept small so the socket cannot store much sound ahead of the player.
inline constexpr int kAudioReceiveBufferBytes = 32768;

// The first waits of each kind; failures in a row double them up to five seconds.
struct AudioPlayerOptions {
    std::uint16_t port = kAudioStreamPort;
    std::chrono::milliseconds forwardRetryWait{1000};  // forward not ready, or no socket
    std::chrono::milliseconds connectRetryWait{500};   // refused, or closed before a byte
    std::chrono::milliseconds reconnectWait{300};      // after a lost connection or a bad chunk
    StreamRetryWaiter retryWaiter;                     // empty: the steady clock
};

// What the audio thread has done so far; read from any thread.
struct AudioPlayerCounters {
    std::atomic<std::uint64_t> connections{0};
    std::atomic<std::uint64_t> disconnects{0};
    std::atomic<std::uint64_t> badChunks{0};
    std::atomic<std::uint64_t> chunks{0};         // chunks read, played or not
    std::atomic<std::uint64_t> droppedChunks{0};  // no output, or a failed prepare/write
    std::atomic<std::uint64_t> queueResets{0};
};

class AudioStreamPlayer {
public:
    // Sets up the audio forward before every connection attempt and hears how each ended; the
    // program passes the kept audio forward. Only ok is used: the audio player never shows a message.
    using ForwardPreparer = StreamForwardSeam;

    // An empty prepareForward means the port is reachable as it is (tests, tools). The output
    // is used by the audio thread alone. volume is g_audioVolume unless a test hands in its own.
    AudioStreamPlayer(SharedViewState& shared, ForwardPreparer prepareForward, std::unique_ptr<WaveOutDevice> output,
                      AudioPlayerOptions options = {}, const std::atomic<std::int32_t>& volume = g_audioVolume);
    ~AudioStreamPlayer();
    AudioStreamPlayer(const AudioStreamPlayer&) = delete;
    AudioStreamPlayer& operator=(const AudioStreamPlayer&) = delete;

    // Starts the audio thread; called once.
    void start();
    // Ends the connection and joins the thread; later calls return at once.
    void stop();

    const AudioPlayerCounters& counters() const { return counters_; }

private:
    void run();
    bool keep_running() const;
    // Waits up to d; returns early when stop is called.
    void wait_unless_stopped(std::chrono::milliseconds d);
    // Reads and plays chunks until the connection ends or a chunk is bad.
    void play_connection(SocketHandle socket, class AudioOutputQueue& queue);

    SharedViewState& shared_;
    ForwardPreparer prepareForward_;
    std::unique_ptr<WaveOutDevice> output_;
    AudioPlayerOptions options_;
    const std::atomic<std::int32_t>& volume_;
    AudioPlayerCounters counters_;

    std::thread thread_;
    std::atomic<bool> stopping_{false};
    // Guards socket_ and the stop wake-up: stop shuts down the connection it finds here, and the
    // audio thread clears it before closing, so a handle is never touched after its close.
    std::mutex mutex_;
    std::condition_variable wake_;
    SocketHandle socket_ = kInvalidSocketHandle;
    bool bytesReceived_ = false;  // the audio thread's: the current connection has brought data
};
