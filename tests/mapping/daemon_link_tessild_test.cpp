// The daemon client against tessild's own command server: the client writes over TCP, a relay
// plays adb's forward onto tessild's abstract socket, and tessild's packet session drives its
// touch writer into a recording event sink (no uinput device needed).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "app/shared/tcp_socket.h"
#include "daemon/command_server_posix.h"
#include "daemon/input_codes.h"
#include "daemon/touch_writer.h"
#include "mapping/daemonlink/input_daemon_client.h"
#include "tests/devicelink/scripted_runner.h"
#include "tests/mapping/daemon_link_fakes.h"
#include "tests/tools/phonesim/fake_daemon.h"

namespace {

// Upper bound for one wait, in milliseconds. A condition that comes true ends its wait early, so
// the full ten seconds are spent only when a test is about to fail.
constexpr int kWaitMs = 10000;

// The defaulted equality compares all three fields, so std::find matches an exact event: a key's
// press (value 1) is never taken for its release (value 0).
struct Event {
    std::uint16_t type;
    std::uint16_t code;
    std::int32_t value;
    bool operator==(const Event&) const = default;
};

// The server's thread appends while the test's thread reads, so both paths take the mutex.
class RecordingSink final : public InputEventSink {
public:
    bool write_event(std::uint16_t type, std::uint16_t code, std::int32_t value) override {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back({type, code, value});
        return true;
    }
    // Returns a copy made under the lock, so the caller can search it while further events arrive.
    // It is a snapshot: call again to see later ones.
    std::vector<Event> events() {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }

private:
    std::mutex mutex_;
    std::vector<Event> events_;
};

// Returns a connected descriptor that the caller must close, or -1 on failure. The name must fit
// in sun_path behind one leading zero byte.
int connect_abstract(const std::string& name) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // An abstract address starts with a zero byte, left here by the zeroed struct. The name
    // follows it without a terminator.
    std::memcpy(addr.sun_path + 1, name.data(), name.size());
    // The length is exact: two bytes of family, the leading zero, then the name, so 23 for a name
    // of 20 characters. Abstract names are compared over the whole given length, so passing sizeof
    // addr would add zeros and address a different socket.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), static_cast<socklen_t>(3 + name.size())) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// adb's forward in miniature: each TCP connection is copied one way onto the abstract socket.
class ForwardRelay {
public:
    // Listens before the thread starts, so the port can be handed to a client as soon as the relay
    // exists. The thread starts in the body, when every member it reads is already initialised.
    explicit ForwardRelay(std::string socketName) : name_(std::move(socketName)) {
        listener_ = tcp_listen_loopback(port_);
        thread_ = std::thread([this] {
            for (;;) {
                const SocketHandle client = tcp_accept(listener_);
                if (client == kInvalidSocketHandle) return;
                // Checked after the accept because the destructor's wake-up arrives as an ordinary
                // connection, which must be dropped and not relayed.
                if (stopping_) {
                    tcp_close(client);
                    return;
                }
                const int target = connect_abstract(name_);
                std::uint8_t buffer[512];
                for (;;) {
                    const std::int64_t got = tcp_recv(client, buffer, sizeof buffer);
                    if (got <= 0 || target < 0) break;
                    // A short write ends the connection, since going on would leave a gap in the
                    // packet stream.
                    if (::write(target, buffer, static_cast<std::size_t>(got)) != got) break;
                }
                // Passes the client's hang-up on: tessild sees its own connection end only when
                // this descriptor closes.
                if (target >= 0) ::close(target);
                tcp_close(client);
            }
        });
    }
    // The flag is set before the accept is woken, so the thread finds it on waking. The listener
    // is closed after the join because the thread still uses it until then. An open client would
    // hold the thread in tcp_recv, so clients must be gone first; the tests declare theirs after
    // the relay.
    ~ForwardRelay() {
        stopping_ = true;
        tcp_shutdown(listener_);
        wake_loopback_accept(port_);
        thread_.join();
        tcp_close(listener_);
    }
    std::uint16_t port() const { return port_; }

private:
    std::string name_;
    std::uint16_t port_ = 0;
    SocketHandle listener_ = kInvalidSocketHandle;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
};

// Tests the condition before the clock, so one that already holds returns true without sleeping.
// False means the time ran out.
bool poll_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// tessild's command server on the abstract socket `name`, served by its own thread until the end
// of the scope; its touch writer writes into a recording sink. A log, when given, hears the
// socket's and the session's lines.
class TessildServer {
public:
    // Members initialise in declaration order, so the stop flag exists before the session whose
    // callbacks use it. A null log is replaced by one that does nothing for opening the socket,
    // while the context gets it as given.
    TessildServer(const std::string& name, const DisplayConfig& display, const DaemonLog& log)
        : display_(display),
          context_{display_, rotation_, range_, writer, [](int&, std::string&) { return false; }, log},
          session_(
              context_, [this] { return stop_.load(); }, [this] { stop_ = true; }),
          listenFd_(open_command_socket(name, log ? log : DaemonLog([](const std::string&) {}))) {
        // Without a socket no thread starts. The test learns of it through listening(), and the
        // destructor then has nothing to join.
        if (listenFd_ < 0) return;
        thread_ = std::thread([this] {
            run_command_server(
                listenFd_, session_, [this] { return stop_.load(); }, ::getuid());
        });
    }
    // The flag is raised before the shutdown wakes the thread, and the join comes before the
    // session and writer that the thread uses are destroyed.
    ~TessildServer() {
        if (listenFd_ < 0) return;
        stop_ = true;
        ::shutdown(listenFd_, SHUT_RDWR);
        thread_.join();
    }
    bool listening() const { return listenFd_ >= 0; }
    // The server's thread writes the slots under the writer's lock.
    bool active(int slot) {
        std::lock_guard<std::mutex> lock(writer.mutex());
        return writer.slot(slot).active;
    }

    // Declared before the writer built on it, so it also outlives the writer.
    RecordingSink sink;
    TouchWriter writer{sink};

private:
    DisplayConfig display_;
    std::int32_t rotation_ = 0;
    const AxisRange range_{0, 0, 1079, 2399};
    CommandContext context_;
    std::atomic<bool> stop_{false};
    PacketSession session_;
    int listenFd_;
    std::thread thread_;
};

TEST(DaemonLinkWithTessild, TessildsServerRunsWhatTheClientWrites) {
    // The process id keeps test runs in parallel from meeting on one abstract name.
    const std::string name = "zandrel_link_test_" + std::to_string(::getpid());
    std::vector<std::string> logLines;
    std::mutex logMutex;
    const DaemonLog log = [&](const std::string& line) {
        std::lock_guard<std::mutex> lock(logMutex);
        logLines.push_back(line);
    };
    DisplayConfig display;
    display.uiWidth = display.physWidth = 1080;
    display.uiHeight = display.physHeight = 2400;
    TessildServer server(name, display, log);
    ASSERT_TRUE(server.listening());

    {
        ForwardRelay relay(name);
        ScriptedRunner runner;
        runner.on(" get-state", 0, "device");
        FakeDaemonHost host;
        InputDaemonClient client(runner, platform_input_daemon_transport(), host);
        InputDaemonConfig config;
        config.localPort = relay.port();
        config.socketName = name;
        config.rotation = 1;
        ASSERT_TRUE(client.connect(config));
        ASSERT_TRUE(client.send_touch_down(3, -5, 1200000));
        // A successful send says nothing about tessild having handled the packet, so its effect is
        // polled for.
        ASSERT_TRUE(poll_until([&] { return server.active(3); }));
        ASSERT_TRUE(client.send_key(input_codes::key_a, true));
        ASSERT_TRUE(client.send_touch_up(3));
        ASSERT_TRUE(poll_until([&] { return !server.active(3); }));
        // One connection delivers packets in order. The lifted touch was sent after the key, so
        // the key's event is already recorded here.
        const auto events = server.sink.events();
        EXPECT_NE(std::find(events.begin(), events.end(), Event{input_codes::ev_key, input_codes::key_a, 1}),
                  events.end());
        EXPECT_NE(std::find(events.begin(), events.end(), Event{input_codes::ev_abs, input_codes::abs_mt_slot, 3}),
                  events.end());
        {
            std::lock_guard<std::mutex> lock(logMutex);
            ASSERT_FALSE(logLines.empty());
            EXPECT_THAT(logLines.front(), ::testing::HasSubstr("rotation=1 source=pc-forced"));
        }
        // A held touch is lifted when the client's link closes.
        ASSERT_TRUE(client.send_touch_down(5, 500000, 500000));
        ASSERT_TRUE(poll_until([&] { return server.active(5); }));
        client.disconnect();
        EXPECT_TRUE(poll_until([&] { return !server.active(5); }));
    }
}

// A stale connection holds a touch on tessild (its host went away without a word); the desktop
// program reconnects. Whatever the client writes first, with a rotation forced or without, is a
// command tessild takes a takeover from: the stale connection is ended, its touch lifted, and
// the client is served.
TEST(DaemonLinkWithTessild, TheClientsFirstPacketTakesOverFromAStaleConnection) {
    for (const std::int32_t forced : {-1, 0, 3}) {
        SCOPED_TRACE("rotation " + std::to_string(forced));
        const std::string name = "zandrel_link_takeover_" + std::to_string(::getpid());
        TessildServer server(name, DisplayConfig{}, nullptr);
        ASSERT_TRUE(server.listening());
        const auto pressed = [&](std::uint16_t code) {
            const auto events = server.sink.events();
            return std::find(events.begin(), events.end(), Event{input_codes::ev_key, code, 1}) != events.end();
        };

        const int stale = connect_abstract(name);
        ASSERT_GE(stale, 0);
        const auto down =
            encode_input_daemon_packet(make_input_daemon_packet(InputDaemonCommand::TouchDown, 2, 500000, 500000));
        ASSERT_EQ(::write(stale, down.data(), down.size()), static_cast<ssize_t>(down.size()));
        // Makes sure the stale connection is being served before the client arrives; otherwise
        // there might be nothing to take over.
        ASSERT_TRUE(poll_until([&] { return server.active(2); }));
        {
            ForwardRelay relay(name);
            ScriptedRunner runner;
            runner.on(" get-state", 0, "device");
            FakeDaemonHost host;
            InputDaemonClient client(runner, platform_input_daemon_transport(), host);
            InputDaemonConfig config;
            config.localPort = relay.port();
            config.socketName = name;
            config.rotation = forced;
            ASSERT_TRUE(client.connect(config));
            // The stale descriptor is still open on this side, so its touch can't have been lifted
            // by a hang-up.
            EXPECT_TRUE(poll_until([&] { return !server.active(2); })) << "the stale connection kept its touch";
            EXPECT_TRUE(poll_until([&] {
                char byte = 0;
                // Zero means the peer ended the stream. While the connection is open and idle, the
                // non-blocking call returns -1 and polling goes on.
                return ::recv(stale, &byte, 1, MSG_DONTWAIT) == 0;
            })) << "the stale connection was not ended";
            ASSERT_TRUE(client.send_key(input_codes::key_a, true));
            EXPECT_TRUE(poll_until([&] { return pressed(input_codes::key_a); })) << "the client is not served";
            client.disconnect();
        }
        ::close(stale);
    }
}

}  // namespace
