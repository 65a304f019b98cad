#pragma once
// The screen receiver: reads the screen stream (through the adb forward or straight from an IPv4
// host), decodes whole and split frames and publishes the pictures into the main slot of the
// shared view state.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <chrono>

#include "app/shared/shared_view_state.h"
#include "mirror/stream_forward_seam.h"
#include "mirror/stream_reconnect.h"

// A picture as it was published (its pixels are read-only from then on).
struct PublishedPicture {
    std::int64_t captureTimeNs = 0;
    std::uint64_t sequence = 0;
    int width = 0;
    int height = 0;
    int parts = 1;
    std::shared_ptr<const PixelBuffer> pixels;
};

struct ScreenReceiverOptions {
    // A connection that brings no byte for this long is left and made again. A still phone screen
    // sends nothing, so the picture shown stays until a new one comes or the stream is gone.
    std::chrono::milliseconds silenceLimit{kStreamSilenceLimitMs};
    // The first wait before the next attempt; failures in a row double it up to five seconds.
    std::chrono::milliseconds retryWait{1000};
    // Where adb mode connects: the screen forward's local port (tests give one of their own).
    int adbPort = kScreenForward.port;
    StreamRetryWaiter retryWaiter;  // empty: the steady clock
    // Called with every picture published, in the order published, on the thread that publishes
    // it: a test sees each one, where the main slot holds only the newest. Empty: nothing.
    std::function<void(const PublishedPicture&)> published;
};

class Receiver {
public:
    // host: UTF-8 dotted IPv4 address for a direct connection, empty for adb mode (then
    // prepareScreenForward is called before every attempt and 127.0.0.1:27183 is used).
    // shared outlives the receiver. Starts nothing.
    Receiver(SharedViewState& shared, std::string host, int port, PrepareScreenForward prepareScreenForward,
             ScreenReceiverOptions options = {});
    ~Receiver();
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;

    // Starts the network, decode and publish threads. Called once.
    void start();
    // Ends the three threads and the split-decode pool; the JPEG decodes under way end unfinished
    // rather than being waited for (takes up to about the disconnect handling; safe to call again).
    void stop();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// Pixel buffers the receiver keeps for reuse: as many as its queues and the presenter can hold at
// once, so a steady stream, whole or split, allocates no picture buffer per frame.
inline constexpr int kScreenFrameBufferCapacity = 19;

// Status texts this receiver writes.
inline constexpr char16_t kStatusAdbPreparing[] = u"adb preparing";
inline constexpr char16_t kStatusAdbReady[] = u"adb ready connect 127.0.0.1 27183";
inline constexpr char16_t kStatusDirectConnectPrefix[] = u"direct tcp connect ";
inline constexpr char16_t kStatusDirectNotIpv4[] = u"direct tcp host must be IPv4 address";
inline constexpr char16_t kStatusAdbHostParseFailed[] = u"socket host parse failed";
inline constexpr char16_t kStatusDirectConnectFailed[] = u"direct tcp socket fail check phone ip/server";
inline constexpr char16_t kStatusAdbConnectFailed[] = u"adb ok socket fail check android sender";
inline constexpr char16_t kStatusConnectedDirect[] = u"connected direct tcp";
inline constexpr char16_t kStatusConnectedAdb[] = u"connected to android";
inline constexpr char16_t kStatusDisconnectedDirect[] = u"disconnected retry direct tcp";
inline constexpr char16_t kStatusDisconnectedAdb[] = u"disconnected retry adb reconnect";
inline constexpr char16_t kStatusTurboJpegInitFailed[] = u"TurboJPEG init failed";
inline constexpr char16_t kStatusJpegDecodeFailed[] = u"jpeg decode failed";
inline constexpr char16_t kStatusSplitStateInvalid[] = u"split stream state invalid - frame dropped";
inline constexpr char16_t kStatusSplitPartFailed[] = u"split part decode/reuse failed";

// "connected ..." + " rcvbuf=<KiB>KB sndbuf=<KiB>KB".
std::u16string connected_status_text(bool direct, int receiveBufferBytes, int sendBufferBytes);
// "direct tcp connect <host>:<port>".
std::u16string direct_connect_status_text(const std::string& host, int port);
