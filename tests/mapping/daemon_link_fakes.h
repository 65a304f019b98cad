#pragma once
// Recording stand-ins for the daemon link's seams: a transport that keeps every packet written,
// a host with a file table and a sleep log, and a window with a fixed client area.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "daemon/input_daemon_packet.h"
#include "mapping/daemonlink/direct_touch_input.h"
#include "mapping/daemonlink/input_daemon_client.h"
#include "tests/app/thread_end_note.h"

class FakeDaemonTransport final : public InputDaemonTransport {
public:
    bool startupResult = true;
    bool createFails = false;
    // Per attempt, in order; once used up every connect succeeds and confirms.
    std::deque<bool> connectResults;
    std::deque<bool> confirmResults;
    bool sendFails = false;
    // The daemon's end of every connection has closed (the link's watch sees it).
    std::atomic<bool> peerGone{false};
    std::atomic<int> shutdowns{0};

    int startups = 0;
    int creates = 0;
    int noDelayCalls = 0;
    std::vector<std::uint16_t> connectPorts;
    std::set<SocketHandle> open;
    std::vector<SocketHandle> closed;
    std::vector<InputDaemonPacketBytes> sent;

    bool startup() override {
        ++startups;
        return startupResult;
    }
    SocketHandle create() override {
        if (createFails) return kInvalidSocketHandle;
        const SocketHandle socket = static_cast<SocketHandle>(100 + creates++);
        std::lock_guard<std::mutex> lock(mutex_);
        open.insert(socket);
        return socket;
    }
    bool set_no_delay(SocketHandle) override {
        ++noDelayCalls;
        return true;
    }
    bool connect_loopback(SocketHandle, std::uint16_t port) override {
        connectPorts.push_back(port);
        if (duringConnect) duringConnect();
        return next(connectResults);
    }
    bool confirm_open(SocketHandle) override { return next(confirmResults); }
    bool send_all(SocketHandle socket, const std::uint8_t* data, std::size_t size) override {
        note("send-begin", socket);
        if (duringSend) duringSend(socket);
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back("send-end " + std::to_string(socket));
        changed_.notify_all();
        if (sendFails || open.count(socket) == 0 || size != kInputDaemonPacketSize) return false;
        InputDaemonPacketBytes bytes{};
        std::copy(data, data + size, bytes.begin());
        sent.push_back(bytes);
        return true;
    }
    // As the platform's: a socket shut down on this side ends the wait too, as a close unless the
    // stop was set by then.
    bool wait_closed(SocketHandle socket, const std::atomic<bool>& stop) override {
        // Only the link's watch thread waits here; the client joins it before it is gone.
        ThreadEndNote::arm([this, socket] { note("watch-ended", socket); });
        while (!stop.load()) {
            if (peerGone.load() || shut_down(socket)) {
                if (stop.load()) break;
                note("watch-saw-close", socket);
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        note("watch-stopped", socket);
        return false;
    }
    void shutdown(SocketHandle socket) override {
        ++shutdowns;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            shutDown_.insert(socket);
        }
        note("shutdown", socket);
        if (duringShutdown) duringShutdown(socket);
    }
    void close(SocketHandle socket) override {
        std::lock_guard<std::mutex> lock(mutex_);
        open.erase(socket);
        closed.push_back(socket);
        events_.push_back("close " + std::to_string(socket));
        changed_.notify_all();
    }

    // Called inside every connect attempt.
    std::function<void()> duringConnect;
    // Called inside every send, between its "send-begin" and "send-end" events (a send that
    // blocks on a full link).
    std::function<void(SocketHandle)> duringSend;
    // Called inside every shutdown, once it has taken effect (the system runs the watch it woke
    // before the caller goes on).
    std::function<void(SocketHandle)> duringShutdown;
    // What the client did with its sockets, in order: "send-begin 100", "send-end 100",
    // "shutdown 100", "close 100", "watch-saw-close 100", "watch-stopped 100", and "watch-ended 100"
    // once the watch thread of that socket has ended (after all it did on the wait's outcome).
    std::vector<std::string> events() {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    // Waits at most timeoutMs for the event at or after position from; true once it has happened.
    bool wait_event(const std::string& event, int timeoutMs, std::size_t from = 0) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            return from <= events_.size() && std::find(events_.begin() + static_cast<std::ptrdiff_t>(from),
                                                       events_.end(), event) != events_.end();
        });
    }

    std::vector<InputDaemonPacket> packets() const {
        std::vector<InputDaemonPacket> out;
        for (const auto& bytes : sent) out.push_back(decode_input_daemon_packet(bytes.data()));
        return out;
    }

private:
    bool shut_down(SocketHandle socket) {
        std::lock_guard<std::mutex> lock(mutex_);
        return shutDown_.count(socket) != 0;
    }
    void note(const char* what, SocketHandle socket) {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(std::string(what) + " " + std::to_string(socket));
        changed_.notify_all();
    }
    static bool next(std::deque<bool>& results) {
        if (results.empty()) return true;
        const bool value = results.front();
        results.pop_front();
        return value;
    }

    std::mutex mutex_;  // guards the records that sends and closes on other threads touch
    std::condition_variable changed_;
    std::vector<std::string> events_;
    std::set<SocketHandle> shutDown_;
};

class FakeDaemonHost final : public InputDaemonHost {
public:
    std::string exePath = "C:\\Games\\zandrel\\zandrel.exe";
    std::set<std::string> files{"C:\\Games\\zandrel\\tessild"};
    std::string frontEndAdb = "adb";  // what the device link's locator would give
    std::vector<int> sleeps;
    bool ansiWorks = false;

    std::string executable_path() override { return exePath; }
    bool is_file(const std::string& path) override { return files.count(path) != 0; }
    std::string front_end_adb() override { return frontEndAdb; }
    void sleep_ms(int milliseconds) override { sleeps.push_back(milliseconds); }
    bool ansi_to_wide(std::string_view bytes, std::u16string& out) override {
        if (!ansiWorks) return false;
        out.assign(bytes.begin(), bytes.end());  // Latin-1 stands in for the code page
        for (char16_t& c : out) c = static_cast<char16_t>(c & 0xFF);
        return true;
    }
    int total_sleep_ms() const {
        int total = 0;
        for (int ms : sleeps) total += ms;
        return total;
    }
};

class FakeMirrorWindow final : public DirectTouchWindow {
public:
    void* handle = reinterpret_cast<void*>(0x1234);
    std::int32_t clientWidth = 1920;
    std::int32_t clientHeight = 1080;
    std::map<std::string, std::string> environment;
    void* captured = nullptr;
    int focusCalls = 0;
    std::atomic<int> wakes{0};

    bool is_window(void* window) override { return window != nullptr && window == handle; }
    bool client_size(void* window, std::int32_t& width, std::int32_t& height) override {
        if (window != handle) return false;
        width = clientWidth;
        height = clientHeight;
        return true;
    }
    void set_focus(void*) override { ++focusCalls; }
    void wake(void* window) override {
        if (window == handle) ++wakes;
    }
    // Told each time the capture changes hands (to nullptr on a release), as the window system
    // tells the window losing it; a window taking it again loses it to itself.
    std::function<void(void* previous, void* taker)> captureChanged;
    void set_capture(void* window) override { change_capture(window); }
    void release_capture(void* window) override {
        if (window != nullptr && captured == window) change_capture(nullptr);
    }
    void change_capture(void* taker) {
        void* const previous = captured;
        captured = taker;
        if (previous != nullptr && captureChanged) captureChanged(previous, taker);
    }
    bool read_environment(const char* name, std::string& value) override {
        const auto it = environment.find(name);
        if (it == environment.end()) return false;
        value = it->second;
        return true;
    }
};

inline InputDaemonPacket packet_of(InputDaemonCommand command, std::int32_t p0 = 0, std::int32_t p1 = 0,
                                   std::int32_t p2 = 0, std::int32_t p3 = 0, std::int32_t p4 = 0) {
    return make_input_daemon_packet(command, p0, p1, p2, p3, p4);
}

inline bool same_packet(const InputDaemonPacket& a, const InputDaemonPacket& b) {
    return a.magic == b.magic && a.version == b.version && a.command == b.command && a.params == b.params;
}
