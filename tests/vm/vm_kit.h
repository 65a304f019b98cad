#pragma once
// Tools of the real-kernel bench: a check recorder, fake evdev devices made through uinput, a
// reader that follows a device's multi-touch state, the daemon as a child process and a client.
#include <linux/input.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "daemon/input_daemon_packet.h"

// Prints "PASS name" or "FAIL name: detail" and counts both.
class Checker {
public:
    bool check(const std::string& name, bool ok, const std::string& detail = {});
    // The detail is built only after the outcome is known, so it shows the state that failed.
    bool check_lazy(const std::string& name, bool ok, const std::function<std::string()>& detail) {
        return check(name, ok, ok ? std::string() : detail());
    }
    void note(const std::string& text);
    int passed() const { return passed_; }
    int failed() const { return failed_; }
    void set_group(const std::string& group) { group_ = group; }

private:
    std::string group_;
    int passed_ = 0;
    int failed_ = 0;
};

// CHECK(checker, name, condition, detail): the condition is evaluated before the detail.
#define CHECK(c, name, cond, detail) \
    (c).check_lazy((name), (cond), [&]() -> std::string { return std::string(detail); })

std::int64_t now_ms();

// A device the daemon's probe will find, made through uinput.
struct FakeDeviceSetup {
    std::string name;
    std::uint16_t vendor = 0x1234;
    bool direct = true;
    bool mt = true;            // ABS_MT_POSITION_X/Y
    bool singleTouch = false;  // ABS_X/Y
    bool slots = true;         // ABS_MT_SLOT and ABS_MT_TRACKING_ID
    bool btnTouch = true;
    std::int32_t xmax = 1079;
    std::int32_t ymax = 2399;
};

class FakeDevice {
public:
    FakeDevice() = default;
    ~FakeDevice() { destroy(); }
    FakeDevice(const FakeDevice&) = delete;
    FakeDevice& operator=(const FakeDevice&) = delete;

    bool create(const FakeDeviceSetup& wanted);
    void destroy();
    bool emit(std::uint16_t type, std::uint16_t code, std::int32_t value);
    bool sync() { return emit(EV_SYN, SYN_REPORT, 0); }
    const std::string& event_path() const { return eventPath_; }

private:
    int fd_ = -1;
    std::string eventPath_;
};

// Path of the evdev node whose name (and vendor, when not 0) matches; waits up to timeoutMs.
std::string find_event_node(const std::string& name, std::uint16_t vendor, int timeoutMs);

struct SlotState {
    std::int32_t trackingId = -1;
    std::int32_t x = 0;
    std::int32_t y = 0;
};

// Follows one evdev device frame by frame. The kernel drops unchanged values and inserts slot
// selections itself, so the bench compares states after a sync report, not raw sequences.
class EvdevWatcher {
public:
    ~EvdevWatcher() { close(); }
    bool open(const std::string& path);
    void close();
    int fd() const { return fd_; }

    // Reads frames until pred holds after a SYN_REPORT, or the time is up.
    bool wait_for(const std::function<bool()>& pred, int timeoutMs);
    // Reads whatever is pending for a short while, to start a step from a quiet stream.
    void drain(int quietMs = 60);
    // True when the device is gone (read reports ENODEV) within the time.
    bool wait_gone(int timeoutMs);

    std::array<SlotState, 32> slots{};
    std::map<int, int> keys;
    std::int32_t absX = 0, absY = 0;
    // Every key and relative event, in order, since the last clear_events.
    std::vector<input_event> events;
    int frames = 0;
    int dropped = 0;  // SYN_DROPPED reports: the kernel's buffer for this reader overflowed
    void clear_events() { events.clear(); }

private:
    void apply(const input_event& ev);
    int fd_ = -1;
    int currentSlot_ = 0;
};

// The daemon as a child process with its standard error collected.
class DaemonProcess {
public:
    ~DaemonProcess();
    bool start(const std::string& program, const std::vector<std::string>& args);
    bool wait_log(const std::string& text, int timeoutMs);
    std::string log();
    bool signal(int signalNumber);
    // Exit code, or -1 when it did not end in time, -2 when it ended by a signal.
    int wait_exit(int timeoutMs);
    int pid() const { return pid_; }

private:
    int pid_ = -1;
    int errFd_ = -1;
    std::thread reader_;
    std::mutex mutex_;
    std::string log_;
    bool exited_ = false;
    int status_ = 0;
};

// One connection to the daemon's abstract socket.
class DaemonClient {
public:
    ~DaemonClient() { close(); }
    bool connect(const std::string& socketName, int timeoutMs = 2000);
    void close();
    bool send(const InputDaemonPacket& packet);
    bool send_bytes(const std::uint8_t* data, std::size_t size);
    // True when the daemon closed its end within the time.
    bool wait_closed(int timeoutMs);
    int fd() const { return fd_; }
    // Hands the descriptor over; the client is closed after.
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_ = -1;
};

// A program on the phone that opens the daemon's port `perSecond` times a second and never says
// a word; it lets go of its oldest connections only once far more are open than the daemon keeps.
class SilentConnectionStream {
public:
    SilentConnectionStream(const std::string& socketName, int perSecond);
    ~SilentConnectionStream() { stop(); }
    SilentConnectionStream(const SilentConnectionStream&) = delete;
    SilentConnectionStream& operator=(const SilentConnectionStream&) = delete;
    void stop();

    int opened() const { return opened_.load(); }
    // The most of its connections that the daemon held (had not closed) at one look, every 100 ms.
    int most_held() const { return mostHeld_.load(); }

private:
    void run(const std::string& socketName, int perSecond);

    std::atomic<bool> done_{false};
    std::atomic<int> opened_{0};
    std::atomic<int> mostHeld_{0};
    std::thread thread_;
};

// Value of "key=" in a log line (up to the next blank), empty when absent.
std::string log_field(const std::string& line, const std::string& key);
// The first line of a log that contains the text.
std::string log_line_with(const std::string& log, const std::string& text);
