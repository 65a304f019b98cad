#pragma once
// A stand-in for tessild on the PC side of the adb forward: it accepts the daemon port on
// 127.0.0.1, reads the 36-byte command packets as tessild does (one client at a time, a bad header
// drops the client, a client that goes lifts its touches and lets go of its keys unless told to
// keep them, and ReleasePcTouches lets go of both as tessild does; unlike tessild, a second
// connection waits until the first ends), logs one line per packet and keeps the touches that are
// down, so the screen simulator can draw them as dots. It can also close each connection after a
// while, as a phone whose daemon or link goes away.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/shared/shared_view_state.h"
#include "daemon/input_daemon_packet.h"
#include "tests/tools/phonesim/dispatch_touchscreen.h"

inline constexpr int kFakeDaemonSlots = 16;
inline constexpr int kFakeDaemonMaxKeyCode = 766;

// A touch that is down, in millionths of the phone's screen.
struct FakeDaemonTouch {
    int slot = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
};

// One line for a packet, e.g. "TouchDown slot=3 x=0 y=1000000" or "Config rotation=1 ui=1920x1080
// phys=0x0"; unknown commands read "Ignored command=9".
std::string describe_daemon_packet(const InputDaemonPacket& packet);

class FakeDaemon {
public:
    FakeDaemon() = default;
    ~FakeDaemon();
    FakeDaemon(const FakeDaemon&) = delete;
    FakeDaemon& operator=(const FakeDaemon&) = delete;

    // Listens on 127.0.0.1:port (0 picks a free one) and serves clients on a thread of its own.
    bool start(std::uint16_t port);
    std::uint16_t port() const { return port_; }
    // Drops the client, closes the port and joins the thread.
    void stop();
    // Ends the current client as a dying daemon would; the port stays open.
    void drop_client();

    // Each packet's line is also handed here (from the serving thread), e.g. to print it.
    void set_log_sink(std::function<void(const std::string&)> sink);
    // Lines about the connections and what is held, from the serving thread: "connection N" for
    // each client taken, "dropped connection N" for one closed by drop_after, and
    // "held keys=A,B slots=C" ("-" for none) whenever the keys or touch slots held change.
    void set_notice_sink(std::function<void(const std::string&)> sink);
    // Closes every connection this long after it was taken (0: never). Before start.
    void set_drop_after_ms(int milliseconds) { dropAfterMs_ = milliseconds; }
    // Drops only the first count connections so (0: every one). Before start.
    void set_drop_count(int count) { dropCount_ = count; }
    // Keeps what a client held after it ends (tessild lets go of it), so that only a later
    // client's key-up, touch-up or ReleasePcTouches lets it go. Before start.
    void set_keep_held_across_connections(bool keep) { keepHeld_ = keep; }
    // Lays every touch onto a touchscreen of width x height pixels (the phone upright, one raw
    // unit a pixel) with tessild's own dispatch and the display its Config packets told it, and
    // ends each touch line with where the finger is there: " px=X py=Y". Before start.
    void set_touchscreen(std::int32_t width, std::int32_t height);

    std::vector<FakeDaemonTouch> touches() const;
    std::vector<int> keys_down() const;
    std::vector<InputDaemonPacket> packets() const;
    std::vector<std::string> log() const;
    int connections() const { return connections_.load(); }
    // Rotation and UI size of the last Config packet (-1, 0, 0 before one).
    void last_config(std::int32_t& rotation, std::int32_t& width, std::int32_t& height) const;
    // Polls until at least count packets arrived or timeoutMs passed.
    bool wait_for_packets(std::size_t count, int timeoutMs) const;
    bool wait_for_connections(int count, int timeoutMs) const;

private:
    void serve();
    // True when the client was closed because its time (drop_after) was up.
    bool serve_client(SocketHandle client, bool drops);
    void apply(const InputDaemonPacket& packet);
    void release_all_locked();
    // The held line when what is held changed since the last one; empty otherwise.
    std::string held_change_locked();
    void notice(const std::string& line);

    SocketHandle listener_ = kInvalidSocketHandle;
    std::uint16_t port_ = 0;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    std::atomic<bool> dropRequested_{false};
    int dropAfterMs_ = 0;
    int dropCount_ = 0;
    bool keepHeld_ = false;

    mutable std::mutex mutex_;
    SocketHandle client_ = kInvalidSocketHandle;
    struct Slot {
        bool down = false;
        std::int32_t x = 0;
        std::int32_t y = 0;
    };
    Slot slots_[kFakeDaemonSlots];
    std::set<int> keys_;
    std::string lastHeld_ = "keys=- slots=-";
    std::function<void(const std::string&)> noticeSink_;
    std::vector<InputDaemonPacket> packets_;
    std::vector<std::string> log_;
    std::function<void(const std::string&)> sink_;
    std::int32_t rotation_ = -1;
    std::int32_t uiWidth_ = 0;
    std::int32_t uiHeight_ = 0;

    // The touchscreen's positions (none while not set).
    std::unique_ptr<DispatchTouchscreen> touchscreen_;
};

// Connects to 127.0.0.1:port and closes again, so a thread blocked in accept there returns (a
// shut-down listener alone does not end the accept under Wine).
void wake_loopback_accept(std::uint16_t port);

// The hook for the screen simulator: the touches of the fake daemon it was given (none when it was
// given none). The simulator calls it for every picture it serves.
void set_fake_daemon_for_touch_dots(const FakeDaemon* daemon);
std::vector<FakeDaemonTouch> fake_daemon_touches_for_dots();

// Draws each touch as a filled dot into a BGRX picture (rows of width * 4 bytes); the touch's
// millionths are taken over the whole picture, which is the phone's screen.
inline constexpr std::uint8_t kTouchDotBlue = 40;
inline constexpr std::uint8_t kTouchDotGreen = 40;
inline constexpr std::uint8_t kTouchDotRed = 240;
int touch_dot_radius(int width, int height);
void draw_touch_dots(std::uint8_t* bgrx, int width, int height, const std::vector<FakeDaemonTouch>& touches);
