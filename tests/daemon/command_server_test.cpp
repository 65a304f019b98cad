// The command server on a real abstract socket: pieces, half packets, bad headers, the peer
// check, takeovers and stopping.
#include "daemon/command_server_posix.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "daemon/stop_signals_posix.h"
#include "daemon/takeover_admission.h"
#include "daemon/takeover_candidate.h"
#include "tests/daemon/recording_sink.h"

using ev::cat;
using namespace std::chrono_literals;

namespace {

// A sink the server thread writes while the test thread polls it; it can stand in for a device
// slower than any sender, and hold the server inside the write of one chosen event.
class LockedSink : public InputEventSink {
public:
    bool write_event(std::uint16_t type, std::uint16_t code, std::int32_t value) override {
        if (const int us = delayUs.load()) std::this_thread::sleep_for(std::chrono::microseconds(us));
        std::unique_lock<std::mutex> lock(mutex);
        events.push_back({type, code, value});
        if (gate_ && *gate_ == events.back()) {
            atGate_ = true;
            changed_.notify_all();
            changed_.wait(lock, [this] { return !gate_; });
        }
        return true;
    }
    std::vector<Ev> snapshot() {
        std::lock_guard<std::mutex> lock(mutex);
        return events;
    }
    // The next write of this event holds the server until open_gate().
    void close_gate_at(const Ev& e) {
        std::lock_guard<std::mutex> lock(mutex);
        gate_ = e;
        atGate_ = false;
    }
    // True once the server is held at the gate; bounded only to stop a hung test.
    bool wait_at_gate() {
        std::unique_lock<std::mutex> lock(mutex);
        return changed_.wait_for(lock, 10s, [this] { return atGate_; });
    }
    void open_gate() {
        std::lock_guard<std::mutex> lock(mutex);
        gate_.reset();
        changed_.notify_all();
    }
    std::mutex mutex;
    std::vector<Ev> events;
    std::atomic<int> delayUs{0};

private:
    std::condition_variable changed_;
    std::optional<Ev> gate_;
    bool atGate_ = false;
};

std::int64_t steady_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int connect_to(const std::string& name) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path + 1, name.data(), name.size());
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), static_cast<socklen_t>(3 + name.size())) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void send_all(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        ASSERT_GT(n, 0);
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

void send_packet(int fd, const InputDaemonPacket& p) {
    const auto b = encode_input_daemon_packet(p);
    send_all(fd, b.data(), b.size());
}

// True when the server closed the connection within the time.
bool closed_by_server(int fd, std::chrono::milliseconds timeout = 3s) {
    timeval tv{static_cast<time_t>(timeout.count() / 1000), static_cast<suseconds_t>((timeout.count() % 1000) * 1000)};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char c;
    const ssize_t n = recv(fd, &c, 1, 0);
    return n == 0 || (n < 0 && (errno == ECONNRESET || errno == EPIPE));
}

class ServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        name = "tessild-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
        listenFd = open_command_socket(name, [this](const std::string& l) { log += l; });
        ASSERT_GE(listenFd, 0) << log;
    }
    void start(std::uint32_t ownUid = static_cast<std::uint32_t>(getuid())) {
        hooks.ownUid = ownUid;
        if (!hooks.stopRequested) hooks.stopRequested = [this] { return stop.load() || g_stop.load() != 0; };
        if (!hooks.accept) {
            hooks.accept = [this](int fd) {
                ++acceptCalls;
                const int client = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (client >= 0) ++accepted;
                return client;
            };
        }
        // Runs with the real one, or with slowClock a thousand times slower: then no grace or
        // limit passes but by a test's jumps, while the server's own short waits still end. A test
        // moves it past a time limit at once.
        const std::int64_t startNs = steady_ns();
        hooks.nowNs = [this, startNs] {
            const std::int64_t realNs = steady_ns();
            return (slowClock ? startNs + (realNs - startNs) / 1000 : realNs) + clockJumpNs.load();
        };
        server = std::thread([this] {
            run_command_server(listenFd, session, hooks);
            finished = true;
        });
    }
    bool wait_finished() {
        const auto end = std::chrono::steady_clock::now() + 3s;
        while (!finished && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(2ms);
        return finished;
    }
    void TearDown() override {
        sink.open_gate();
        if (server.joinable()) {
            stop = true;
            const int fd = connect_to(name);  // wakes accept
            if (fd >= 0) close(fd);
            server.join();
        }
        g_stop.store(0);
    }
    // Waits until the recorded events satisfy pred.
    bool wait_until(const std::function<bool(const std::vector<Ev>&)>& pred, std::chrono::milliseconds t = 3s) {
        const auto end = std::chrono::steady_clock::now() + t;
        while (std::chrono::steady_clock::now() < end) {
            if (pred(sink.snapshot())) return true;
            std::this_thread::sleep_for(2ms);
        }
        return pred(sink.snapshot());
    }
    bool wait_size(std::size_t n) {
        return wait_until([n](const std::vector<Ev>& e) { return e.size() == n; });
    }
    // Waits until the server has accepted n connections (with the counting accept of start()).
    bool wait_accepted(int n) {
        const auto end = std::chrono::steady_clock::now() + 3s;
        while (accepted.load() < n && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(2ms);
        return accepted.load() >= n;
    }
    // Past every first-packet limit of the connections accepted so far.
    void jump_past_first_packet_limit() { clockJumpNs += TakeoverCandidate::kFirstPacketLimitNs + 1'000'000'000; }

    static inline int counter = 0;
    std::string name;
    std::string log;
    int listenFd = -1;
    LockedSink sink;
    TouchWriter writer{sink};
    DisplayConfig display{1080, 2400, 1080, 2400, 0, "x"};
    std::int32_t rotation = 0;
    AxisRange range{0, 0, 1079, 2399};
    CommandContext context{display, rotation, range, writer, nullptr, nullptr};
    std::atomic<bool> stop{false};
    std::atomic<bool> finished{false};
    std::atomic<int> accepted{0};
    std::atomic<int> acceptCalls{0};  // failed ones too
    std::atomic<std::int64_t> clockJumpNs{0};
    bool slowClock = false;  // set before start()
    CommandServerHooks hooks;
    PacketSession session{context, [this] { return stop.load() || g_stop.load() != 0; }, [this] { stop = true; }};
    std::thread server;
};

const auto kWheel = make_input_daemon_packet(InputDaemonCommand::Wheel, 1);
const std::vector<Ev> kWheelEvents{{input_codes::ev_rel, input_codes::rel_wheel, 1},
                                   {input_codes::ev_rel, input_codes::rel_wheel_hi_res, 120},
                                   ev::syn()};

// As root: a child of another uid connects and sends a wheel step; true when the server closed that
// connection.
bool stranger_is_closed(const std::string& name) {
    const pid_t child = fork();
    if (child == 0) {
        if (setuid(31337) != 0) _exit(3);
        const int fd = connect_to(name);
        if (fd < 0) _exit(4);
        const auto b = encode_input_daemon_packet(kWheel);
        // The daemon may close before the packet goes out; either way nothing may be written.
        (void)!send(fd, b.data(), b.size(), MSG_NOSIGNAL);
        _exit(closed_by_server(fd) ? 0 : 6);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

TEST(PeerCheck, OwnUidOrRootOnly) {
    EXPECT_TRUE(peer_uid_allowed(2000, 2000));
    EXPECT_TRUE(peer_uid_allowed(0, 2000));
    EXPECT_TRUE(peer_uid_allowed(0, 0));
    EXPECT_FALSE(peer_uid_allowed(10123, 2000));
    EXPECT_FALSE(peer_uid_allowed(2000, 0));
}

TEST_F(ServerTest, APacketInPiecesRunsOnceWhenItsLastByteArrives) {
    start();
    const int fd = connect_to(name);
    ASSERT_GE(fd, 0);
    const auto b = encode_input_daemon_packet(kWheel);
    send_all(fd, b.data(), 1);
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(sink.snapshot().empty());
    send_all(fd, b.data() + 1, 35);
    ASSERT_TRUE(wait_size(3));
    EXPECT_EQ(sink.snapshot(), kWheelEvents);
    // Three packets split across two sends.
    std::vector<std::uint8_t> three;
    for (int i = 0; i < 3; ++i) three.insert(three.end(), b.begin(), b.end());
    send_all(fd, three.data(), 50);
    send_all(fd, three.data() + 50, three.size() - 50);
    EXPECT_TRUE(wait_size(12));
    close(fd);
}

TEST_F(ServerTest, AHalfPacketAndACloseRunNothingAndLiftTheClientsTouches) {
    start();
    const int fd = connect_to(name);
    send_packet(fd, make_input_daemon_packet(InputDaemonCommand::TouchDown, 2, 0, 0));
    ASSERT_TRUE(wait_size(16));
    const auto b = encode_input_daemon_packet(kWheel);
    send_all(fd, b.data(), 20);
    close(fd);
    ASSERT_TRUE(wait_size(16 + 2 + 7));
    const auto events = sink.snapshot();
    EXPECT_EQ(std::vector<Ev>(events.begin() + 16, events.end()), cat({ev::lift(2), ev::flush(0)}));
}

TEST_F(ServerTest, ABadHeaderEndsTheClientAndTheNextOneIsServed) {
    start();
    const int fd = connect_to(name);
    send_packet(fd, make_input_daemon_packet(InputDaemonCommand::TouchDown, 1, 0, 0));
    ASSERT_TRUE(wait_size(16));
    InputDaemonPacket bad = kWheel;
    bad.magic = 0x4154;  // second byte wrong
    send_packet(fd, bad);
    EXPECT_TRUE(closed_by_server(fd));
    ASSERT_TRUE(wait_size(25));
    close(fd);
    const int next = connect_to(name);
    send_packet(next, make_input_daemon_packet(static_cast<InputDaemonCommand>(9), 1));
    send_packet(next, kWheel);
    ASSERT_TRUE(wait_size(28));
    const auto events = sink.snapshot();
    EXPECT_EQ(std::vector<Ev>(events.begin() + 25, events.end()), kWheelEvents);
    close(next);
}

// A connection whose host went away without a close (a dropped Wi-Fi link behind adb) never ends
// by itself: the client that reconnects takes over instead of waiting behind it.
TEST_F(ServerTest, ANewConnectionTakesOverAndTheOldClientsTouchesAndKeysAreLetGo) {
    using namespace input_codes;
    start();
    const int first = connect_to(name);
    ASSERT_GE(first, 0);
    send_packet(first, make_input_daemon_packet(InputDaemonCommand::TouchDown, 2, 0, 0));
    send_packet(first, make_input_daemon_packet(InputDaemonCommand::Key, key_a, 1));
    send_packet(first, make_input_daemon_packet(InputDaemonCommand::Key, btn_left, 1));
    const std::vector<Ev> held = cat(
        {ev::touch(2, 100, 0, 0), ev::flush(1), {{ev_key, key_a, 1}, ev::syn()}, {{ev_key, btn_left, 1}, ev::syn()}});
    // Run before the second connection exists: what is still unread at a takeover is dropped.
    ASSERT_TRUE(wait_size(held.size()));
    const int second = connect_to(name);
    ASSERT_GE(second, 0);
    send_packet(second, kWheel);
    const std::vector<Ev> released =
        cat({ev::lift(2), ev::flush(0), {{ev_key, key_a, 0}, {ev_key, btn_left, 0}, ev::syn()}});
    const std::vector<Ev> all = cat({held, released, kWheelEvents});
    EXPECT_TRUE(wait_size(all.size()));
    EXPECT_EQ(sink.snapshot(), all);
    EXPECT_TRUE(closed_by_server(first)) << "the old connection stays open";
    // The old one's later packets go nowhere; the new one is served.
    (void)!send(first, encode_input_daemon_packet(kWheel).data(), kInputDaemonPacketSize, MSG_NOSIGNAL);
    send_packet(second, make_input_daemon_packet(InputDaemonCommand::Wheel, 2));
    EXPECT_TRUE(wait_size(all.size() + 3));
    EXPECT_EQ(sink.snapshot().back(), ev::syn());
    EXPECT_EQ(sink.snapshot()[all.size()].value, 2);
    close(first);
    close(second);
}

TEST_F(ServerTest, EachNewConnectionTakesOverFromTheLastOne) {
    start();
    std::vector<int> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(connect_to(name));
        ASSERT_GE(clients.back(), 0);
        send_packet(clients.back(), make_input_daemon_packet(InputDaemonCommand::TouchDown, i, 0, 0));
        // One served at a time: the next connects only after this one's touch is down.
        ASSERT_TRUE(wait_until([i](const std::vector<Ev>& e) {
            return std::count(e.begin(), e.end(), ev::tracking(100 + i)) == 1;
        }));
    }
    EXPECT_TRUE(closed_by_server(clients[0]));
    EXPECT_TRUE(closed_by_server(clients[1]));
    close(clients[2]);
    // Every touch was lifted: by the takeovers and by the last client's end.
    EXPECT_TRUE(wait_until([](const std::vector<Ev>& e) {
        return std::count(e.begin(), e.end(), ev::tracking(-1)) == 3 && e.back() == ev::syn();
    }));
    for (int fd : clients) close(fd);
}

namespace {

// Every program on the PC reaches the port through the adb forward with adbd's uid: what is not a
// client of ours must leave the client served as it was.
struct IntruderCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    bool closesAfter;    // shuts its side after the bytes
    bool refusedByTime;  // only the first-packet limit tells
};

std::vector<std::uint8_t> text_bytes(const std::string& text) { return {text.begin(), text.end()}; }

std::vector<std::uint8_t> packet_prefix(const InputDaemonPacket& p, std::size_t size) {
    const auto b = encode_input_daemon_packet(p);
    return {b.begin(), b.begin() + static_cast<std::ptrdiff_t>(size)};
}

InputDaemonPacket with_version(InputDaemonPacket p, std::uint8_t version) {
    p.version = version;
    return p;
}

const auto kRelease = make_input_daemon_packet(InputDaemonCommand::ReleasePcTouches);

// 'T', 'S', the version, and whatever else.
std::vector<std::uint8_t> with_text_after_header(const std::string& text) {
    std::vector<std::uint8_t> out = packet_prefix(kRelease, 3);
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

// Held by the first client of the cases below: a touch on slot 2 and KEY_A.
std::vector<Ev> held_touch_and_key(int slot) {
    return cat({ev::touch(slot, 100, 0, 0), ev::flush(1), {{input_codes::ev_key, input_codes::key_a, 1}, ev::syn()}});
}
std::vector<Ev> released_touch_and_key(int slot) {
    return cat({ev::lift(slot), ev::flush(0), {{input_codes::ev_key, input_codes::key_a, 0}, ev::syn()}});
}
// A ReleasePcTouches with nothing held.
const std::vector<Ev> kNothingToRelease = ev::flush(0);

// A served client holds a touch and a key while others connect.
class TakeoverTest : public ServerTest {
protected:
    void start_with_a_holder() {
        start();
        holder = connect_to(name);
        ASSERT_GE(holder, 0);
        send_packet(holder, make_input_daemon_packet(InputDaemonCommand::TouchDown, 2, 0, 0));
        send_packet(holder, make_input_daemon_packet(InputDaemonCommand::Key, input_codes::key_a, 1));
        ASSERT_TRUE(wait_size(held.size()));
    }
    // A real client connects, sends ReleasePcTouches as the desktop program does, and takes over
    // from the holder after the events `before`; returns the new client.
    int take_over(const std::vector<Ev>& before) {
        const int next = connect_to(name);
        EXPECT_GE(next, 0);
        send_packet(next, kRelease);
        const std::vector<Ev> takenOver = cat({before, released_touch_and_key(2), kNothingToRelease});
        EXPECT_TRUE(wait_size(takenOver.size()));
        EXPECT_EQ(sink.snapshot(), takenOver) << "the real client's first packet did not take over";
        EXPECT_TRUE(closed_by_server(holder)) << "the old client stays open";
        return next;
    }
    void TearDown() override {
        ServerTest::TearDown();
        if (holder >= 0) close(holder);
    }

    const std::vector<Ev> held = held_touch_and_key(2);
    int holder = -1;
};

void PrintTo(const IntruderCase& c, std::ostream* os) { *os << c.name; }

class IntruderTest : public TakeoverTest, public testing::WithParamInterface<IntruderCase> {};

}  // namespace

TEST_P(IntruderTest, LeavesTheClientItsTouchAndKeyAndARealClientStillTakesOver) {
    const IntruderCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(start_with_a_holder());

    const int intruder = connect_to(name);
    ASSERT_GE(intruder, 0);
    if (!c.bytes.empty()) send_all(intruder, c.bytes.data(), c.bytes.size());
    if (c.closesAfter) shutdown(intruder, SHUT_WR);
    ASSERT_TRUE(wait_accepted(2));
    if (c.refusedByTime) jump_past_first_packet_limit();
    send_packet(holder, kWheel);  // served as before, and wakes the server for the time that passed
    EXPECT_TRUE(closed_by_server(intruder, 10s)) << "the intruder's connection stays open";
    EXPECT_TRUE(wait_size(held.size() + kWheelEvents.size()));
    EXPECT_EQ(sink.snapshot(), cat({held, kWheelEvents})) << "the client's touch and key were let go";

    const int next = take_over(cat({held, kWheelEvents}));
    const std::size_t before = sink.snapshot().size();
    send_packet(next, kWheel);
    EXPECT_TRUE(wait_size(before + kWheelEvents.size())) << "the new client is not served";
    close(intruder);
    close(next);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IntruderTest,
    testing::Values(
        IntruderCase{"AnHttpRequest",
                     text_bytes("OPTIONS / HTTP/1.1\r\nHost: 127.0.0.1:18889\r\nOrigin: http://example.com\r\n"
                                "Access-Control-Request-Method: POST\r\n\r\n"),
                     false, false},
        IntruderCase{"APacketOfAnotherVersion", packet_prefix(with_version(kRelease, 3), 36), false, false},
        IntruderCase{"APacketOfAnUnknownCommand",
                     packet_prefix(make_input_daemon_packet(static_cast<InputDaemonCommand>(9)), 36), false, false},
        IntruderCase{"TheRightHeaderAndThenText",
                     with_text_after_header("GET /index.html HTTP/1.1\r\nHost: 127.0.0.1:18889\r\n\r\n"), false, false},
        IntruderCase{"HalfAPacketAndAClose", packet_prefix(kRelease, 18), true, false},
        IntruderCase{"HalfAPacketAndThenNothing", packet_prefix(kRelease, 18), false, true},
        IntruderCase{"NothingAtAll", {}, false, true}),
    [](const testing::TestParamInfo<IntruderCase>& p) { return std::string(p.param.name); });

TEST_F(TakeoverTest, SeveralWaitingConnectionsAreEachJudgedByTheirOwnFirstPacket) {
    ASSERT_NO_FATAL_FAILURE(start_with_a_holder());
    const int silent = connect_to(name);
    const int half = connect_to(name);
    const auto halfBytes = packet_prefix(kRelease, 18);
    send_all(half, halfBytes.data(), halfBytes.size());
    const int http = connect_to(name);
    const auto request = text_bytes("GET / HTTP/1.1\r\n\r\n");
    send_all(http, request.data(), request.size());
    ASSERT_TRUE(wait_accepted(4));
    EXPECT_TRUE(closed_by_server(http));

    // A real client behind them takes over at once; the two others still wait for their limit.
    const int next = take_over(held);
    const std::vector<Ev> takenOver = sink.snapshot();
    jump_past_first_packet_limit();
    send_packet(next, kWheel);
    EXPECT_TRUE(closed_by_server(silent, 10s));
    EXPECT_TRUE(closed_by_server(half, 10s));
    EXPECT_TRUE(wait_size(takenOver.size() + kWheelEvents.size()));
    EXPECT_EQ(sink.snapshot(), cat({takenOver, kWheelEvents})) << "the new client is not served";
    for (const int fd : {silent, half, http, next}) close(fd);
}

// True when the server has closed fd by now.
bool closed_now(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) == 1 && p.revents != 0;
}

// A port scan that leaves its connections open neither holds unbounded descriptors nor ends the
// client served, nor keeps the desktop program's reconnect out: each waiting connection is left
// its grace, so newcomers beyond the room are turned away until one's grace is up; then one of
// the waiting makes room and the real client's first packet takes over. The clock stands still
// but for the test's jumps, so who is past a grace is known; the pace's draws let all of them in.
TEST_F(TakeoverTest, AStreamOfSilentConnectionsStaysBoundedAndARealClientStillGetsIn) {
    slowClock = true;
    hooks.random = [] { return 0u; };  // a draw the pace always lets in; the oldest gives way
    ASSERT_NO_FATAL_FAILURE(start_with_a_holder());
    std::vector<int> silent;
    for (std::size_t i = 0; i < kMaxWaitingConnections + 3; ++i) {
        silent.push_back(connect_to(name));
        ASSERT_GE(silent.back(), 0);
        // One at a time, so that the order of arrival is known.
        ASSERT_TRUE(wait_accepted(static_cast<int>(i) + 2));
    }
    for (std::size_t i = kMaxWaitingConnections; i < silent.size(); ++i) {
        EXPECT_TRUE(closed_by_server(silent[i])) << "connection " << i << " beyond the room was kept";
    }
    const auto closedInTheRoom = [&] {
        return std::count_if(silent.begin(), silent.begin() + kMaxWaitingConnections, closed_now);
    };
    EXPECT_EQ(closedInTheRoom(), 0) << "a connection within its grace was pushed out";
    // A client arriving within everyone's grace is turned away as well.
    const int early = connect_to(name);
    ASSERT_GE(early, 0);
    EXPECT_TRUE(closed_by_server(early));
    EXPECT_EQ(sink.snapshot(), held) << "the client served lost its touch or key";

    clockJumpNs += kFirstPacketGraceNs;
    const int next = take_over(held);
    EXPECT_EQ(closedInTheRoom(), 1) << "not exactly one waiting connection made room for the real client";
    for (const int fd : silent) close(fd);
    close(early);
    close(next);
}

// While newcomers arrive faster than the pace of admissions, each is let in only by its draw,
// though the room has space: let in together, they would pass their grace together and leave
// the port shut to everyone until then. With the draw at its highest only a chance of one lets
// one in: up to a grace's worth of arrivals at the pace at one moment, and then again once the
// rate counted has fallen.
TEST_F(TakeoverTest, NewcomersFasterThanThePaceAreLetInOnlyByTheirDraw) {
    slowClock = true;
    hooks.random = [] { return 0xffff'ffffu; };
    ASSERT_NO_FATAL_FAILURE(start_with_a_holder());
    std::vector<int> silent;
    const auto arrive = [&] {
        silent.push_back(connect_to(name));
        ASSERT_GE(silent.back(), 0);
        ASSERT_TRUE(wait_accepted(static_cast<int>(silent.size()) + 1));
    };
    const auto atOnce = static_cast<std::size_t>(kAdmissionsPerSecond * kArrivalRateWindowNs / 1e9);
    for (std::size_t i = 0; i < atOnce + 1; ++i) ASSERT_NO_FATAL_FAILURE(arrive());
    EXPECT_TRUE(closed_by_server(silent.back())) << "one past the pace was let in";
    clockJumpNs += kArrivalRateWindowNs;
    ASSERT_NO_FATAL_FAILURE(arrive());
    // Judged by now: the server has served a packet since.
    send_packet(holder, kWheel);
    ASSERT_TRUE(wait_size(held.size() + kWheelEvents.size()));
    EXPECT_FALSE(closed_now(silent.back())) << "the pace let no one in once the rate fell";
    EXPECT_EQ(std::count_if(silent.begin(), silent.begin() + static_cast<std::ptrdiff_t>(atOnce), closed_now), 0)
        << "one within the pace was turned away";
    EXPECT_EQ(sink.snapshot(), cat({held, kWheelEvents})) << "the client served lost its touch or key";
    for (const int fd : silent) close(fd);
}

namespace {

// Connects a socket made beforehand: no new descriptor on this side.
bool connect_made(int fd, const std::string& name) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path + 1, name.data(), name.size());
    return connect(fd, reinterpret_cast<sockaddr*>(&addr), static_cast<socklen_t>(3 + name.size())) == 0;
}

// The same without waiting for room in the backlog: false when there is none.
bool connect_made_at_once(int fd, const std::string& name) {
    const int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    const bool connected = connect_made(fd, name);
    fcntl(fd, F_SETFL, flags);
    return connected;
}

// Lets the process make at most `spare` more descriptors until it ends; returns how many it can.
class DescriptorLimit {
public:
    explicit DescriptorLimit(int spare) {
        getrlimit(RLIMIT_NOFILE, &saved_);
        const int lowestFree = dup(0);
        close(lowestFree);
        // Numbers above the lowest free one may be in use: the limit rises past them.
        int above = 0;
        do {
            rlimit tight = saved_;
            tight.rlim_cur = static_cast<rlim_t>(lowestFree + spare + above);
            setrlimit(RLIMIT_NOFILE, &tight);
            std::vector<int> probe;
            for (int fd = dup(0); fd >= 0; fd = dup(0)) probe.push_back(fd);
            for (const int fd : probe) close(fd);
            free_ = static_cast<int>(probe.size());
        } while (free_ < spare && ++above < kMostInUseAbove);
    }
    ~DescriptorLimit() { setrlimit(RLIMIT_NOFILE, &saved_); }
    int spare() const { return free_; }

private:
    static constexpr int kMostInUseAbove = 64;
    rlimit saved_{};
    int free_ = 0;
};

}  // namespace

// A phone may let tessild hold fewer descriptors than the waiting room has places: once the
// silent connections have taken them all, one past its grace makes room as when the room is
// full, and the real client's first packet takes over instead of waiting out their limit.
TEST_F(TakeoverTest, RunningOutOfDescriptorsBeforeTheRoomIsFullStillLetsARealClientIn) {
    slowClock = true;
    ASSERT_NO_FATAL_FAILURE(start_with_a_holder());
    std::vector<int> made(8);
    for (int& fd : made) fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int real = made.back();
    made.pop_back();
    std::vector<int> silent;
    {
        DescriptorLimit limit(static_cast<int>(made.size()));
        ASSERT_GE(limit.spare(), 1);
        for (int i = 0; i < limit.spare(); ++i) {
            ASSERT_TRUE(connect_made(made[static_cast<std::size_t>(i)], name));
            silent.push_back(made[static_cast<std::size_t>(i)]);
            ASSERT_TRUE(wait_accepted(i + 2));
        }
        clockJumpNs += kFirstPacketGraceNs;  // all of them past their grace, none past the limit
        ASSERT_TRUE(connect_made(real, name));
        send_packet(real, kRelease);
        const std::vector<Ev> takenOver = cat({held, released_touch_and_key(2), kNothingToRelease});
        EXPECT_TRUE(wait_size(takenOver.size()));
        EXPECT_EQ(sink.snapshot(), takenOver) << "the real client waits behind the silent connections";
        EXPECT_TRUE(closed_by_server(holder)) << "the old client stays open";
        EXPECT_EQ(std::count_if(silent.begin(), silent.end(), closed_now), 1)
            << "not exactly one silent connection made room";
    }
    for (const int fd : made) close(fd);
    close(real);
}

// The waiting connections are watched through a descriptor of their own; a server that finds none
// left for it when its client arrives still lets a newcomer take over, by looking at them in turn.
TEST_F(TakeoverTest, WithoutADescriptorForWatchingTheWaitingANewcomerStillTakesOver) {
    start();
    holder = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(holder, 0);
    {
        DescriptorLimit limit(1);
        ASSERT_EQ(limit.spare(), 1);
        ASSERT_TRUE(connect_made(holder, name));
        send_packet(holder, make_input_daemon_packet(InputDaemonCommand::TouchDown, 2, 0, 0));
        send_packet(holder, make_input_daemon_packet(InputDaemonCommand::Key, input_codes::key_a, 1));
        ASSERT_TRUE(wait_size(held.size())) << "the client is not served";
    }
    const int next = take_over(held);
    send_packet(next, kWheel);
    EXPECT_TRUE(wait_size(held.size() + released_touch_and_key(2).size() + kNothingToRelease.size() +
                          kWheelEvents.size()))
        << "the new client is not served";
    close(next);
}

namespace {

// How few descriptors the process may still make while a client is served.
struct FewDescriptorsCase {
    int left;              // beside the client served
    bool limitedBeforeIt;  // the limit comes before that client is accepted, else once it is served
    bool silentHoldThem;   // silent connections hold those left when the reconnecting client comes
};

void PrintTo(const FewDescriptorsCase& c, std::ostream* os) {
    *os << c.left << " left" << (c.limitedBeforeIt ? ", limited before the client came" : "")
        << (c.silentHoldThem ? ", held by silent connections" : "");
}

std::vector<FewDescriptorsCase> few_descriptors_cases() {
    std::vector<FewDescriptorsCase> out;
    for (int left = 0; left <= 4; ++left) {
        for (const bool before : {false, true}) {
            for (const bool silent : {false, true}) out.push_back({left, before, silent});
        }
    }
    return out;
}

class FewDescriptorsTest : public TakeoverTest, public testing::WithParamInterface<FewDescriptorsCase> {};

}  // namespace

// However few descriptors the process may still make beside the client served (none at all, or
// only as many as silent connections already hold), a reconnecting client takes over, and the one
// after it as well: the server keeps in hand what one more accept needs.
TEST_P(FewDescriptorsTest, AReconnectingClientTakesOverAndSoDoesTheNext) {
    const FewDescriptorsCase& c = GetParam();
    slowClock = true;  // no grace passes but by the test's jump
    start();
    {
        // Served and ended once, so the server holds all it keeps for itself and waits again.
        const int first = connect_to(name);
        ASSERT_GE(first, 0);
        send_packet(first, kWheel);
        ASSERT_TRUE(wait_size(kWheelEvents.size()));
        const int calls = acceptCalls.load();
        close(first);
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (acceptCalls.load() == calls && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(2ms);
        ASSERT_GT(acceptCalls.load(), calls) << "the server does not wait for the next client";
    }
    // Every socket of this side is made before the limit.
    std::vector<int> made(static_cast<std::size_t>(c.left) + 3);
    for (int& fd : made) {
        fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
    }
    const int served = made[0], real = made[1], next = made[2];
    // The first client's end lets go of nothing it held.
    const std::vector<Ev> servedHolds = cat({kWheelEvents, kNothingToRelease, held});
    const std::vector<Ev> takenOver = cat({servedHolds, released_touch_and_key(2), kNothingToRelease});
    {
        std::optional<DescriptorLimit> limit;
        if (c.limitedBeforeIt) {
            limit.emplace(c.left + 1);
            ASSERT_EQ(limit->spare(), c.left + 1);
        }
        ASSERT_TRUE(connect_made_at_once(served, name));
        send_packet(served, make_input_daemon_packet(InputDaemonCommand::TouchDown, 2, 0, 0));
        send_packet(served, make_input_daemon_packet(InputDaemonCommand::Key, input_codes::key_a, 1));
        ASSERT_TRUE(wait_size(servedHolds.size())) << "the client is not served";
        if (!c.limitedBeforeIt) {
            limit.emplace(c.left);
            ASSERT_EQ(limit->spare(), c.left);
        }
        if (c.silentHoldThem) {
            // One at a time, so that the backlog never fills; as many as the server takes.
            for (int i = 0; i < c.left; ++i) {
                const int before = accepted.load();
                ASSERT_TRUE(connect_made_at_once(made[3 + static_cast<std::size_t>(i)], name));
                wait_accepted(before + 1);
            }
        }
        ASSERT_TRUE(connect_made_at_once(real, name));
        send_packet(real, kRelease);
        // The silent ones past their grace, none past its limit.
        if (c.silentHoldThem) clockJumpNs += kFirstPacketGraceNs;
        EXPECT_TRUE(wait_until([&](const std::vector<Ev>& e) { return e.size() >= takenOver.size(); }, 10s));
        EXPECT_EQ(sink.snapshot(), takenOver) << "the reconnecting client did not take over";
        EXPECT_TRUE(closed_by_server(served)) << "the old client stays open";

        ASSERT_TRUE(connect_made_at_once(next, name));
        send_packet(next, kRelease);
        const std::vector<Ev> takenOverAgain = cat({takenOver, kNothingToRelease, kNothingToRelease});
        EXPECT_TRUE(wait_until([&](const std::vector<Ev>& e) { return e.size() >= takenOverAgain.size(); }, 10s));
        EXPECT_EQ(sink.snapshot(), takenOverAgain) << "the next client did not take over";
        EXPECT_TRUE(closed_by_server(real)) << "the client it took over from stays open";
    }
    for (const int fd : made) close(fd);
}

INSTANTIATE_TEST_SUITE_P(Cases, FewDescriptorsTest, testing::ValuesIn(few_descriptors_cases()),
                         [](const testing::TestParamInfo<FewDescriptorsCase>& p) {
                             return std::to_string(p.param.left) + "Left" +
                                    (p.param.limitedBeforeIt ? "LimitedBeforeTheClient" : "") +
                                    (p.param.silentHoldThem ? "HeldBySilentConnections" : "");
                         });

// A client whose first packet is whole has proved itself: a newcomer that arrives at the same
// moment, with the room full and everyone past their grace, never makes it give way. The choice
// of who gives way falls on it, and the server is held inside a write of the client served while
// both arrive, so that one look finds both.
TEST_F(TakeoverTest, AWaitingClientWhoseFirstPacketIsWholeNeverGivesWayToANewcomer) {
    using namespace input_codes;
    slowClock = true;
    // The newest, and a draw the pace always lets in.
    hooks.random = [] { return static_cast<std::uint32_t>(kMaxWaitingConnections - 1); };
    ASSERT_NO_FATAL_FAILURE(start_with_a_holder());
    std::vector<int> waiting;
    for (std::size_t i = 0; i < kMaxWaitingConnections; ++i) {
        waiting.push_back(connect_to(name));
        ASSERT_GE(waiting.back(), 0);
        ASSERT_TRUE(wait_accepted(static_cast<int>(i) + 2));
    }
    const int real = waiting.back();
    const Ev keyB{ev_key, key_b, 1};
    sink.close_gate_at(keyB);
    send_packet(holder, make_input_daemon_packet(InputDaemonCommand::Key, key_b, 1));
    ASSERT_TRUE(sink.wait_at_gate());
    send_packet(real, kRelease);
    const int newcomer = connect_to(name);
    ASSERT_GE(newcomer, 0);
    clockJumpNs += kFirstPacketGraceNs;  // everyone is past the grace, and a look is due
    sink.open_gate();

    const std::vector<Ev> expected = cat({held,
                                          {keyB, ev::syn()},
                                          ev::lift(2),
                                          ev::flush(0),
                                          {{ev_key, key_a, 0}, {ev_key, key_b, 0}, ev::syn()},
                                          kNothingToRelease});
    EXPECT_TRUE(wait_size(expected.size()));
    EXPECT_EQ(sink.snapshot(), expected) << "the client whose first packet was whole did not take over";
    EXPECT_TRUE(closed_by_server(holder));
    send_packet(real, kWheel);
    EXPECT_TRUE(wait_size(expected.size() + kWheelEvents.size())) << "it is not served";
    for (const int fd : waiting) close(fd);
    close(newcomer);
}

// With no client served a waiting connection is served as any first client is: what it sent so
// far counts, and no first-packet limit holds any more.
TEST_F(TakeoverTest, AConnectionWaitingWhenTheClientEndsIsServedInItsPlace) {
    ASSERT_NO_FATAL_FAILURE(start_with_a_holder());
    const int waiting = connect_to(name);
    const auto wheel = encode_input_daemon_packet(kWheel);
    send_all(waiting, wheel.data(), 18);
    ASSERT_TRUE(wait_accepted(2));
    close(holder);
    holder = -1;
    const std::vector<Ev> ended = cat({held, released_touch_and_key(2)});
    EXPECT_TRUE(wait_size(ended.size()));
    jump_past_first_packet_limit();
    send_all(waiting, wheel.data() + 18, 18);
    EXPECT_TRUE(wait_size(ended.size() + kWheelEvents.size())) << "the waiting connection was not served";
    EXPECT_EQ(sink.snapshot(), cat({ended, kWheelEvents}));
    send_packet(waiting, kWheel);
    EXPECT_TRUE(wait_size(ended.size() + 2 * kWheelEvents.size()));
    close(waiting);
}

namespace {

// How a newcomer's first packet comes: these pieces one after the other, each read by the server
// before the next is sent; then the rest of the packet and the packets behind it in one send.
struct FirstPacketPiecesCase {
    const char* name;
    std::vector<std::size_t> pieces;
};

void PrintTo(const FirstPacketPiecesCase& c, std::ostream* os) { *os << c.name; }

class FirstPacketPiecesTest : public TakeoverTest, public testing::WithParamInterface<FirstPacketPiecesCase> {};

// True once the server has read everything sent on fd; bounded only to stop a hung test.
bool read_by_server(int fd) {
    const auto end = std::chrono::steady_clock::now() + 10s;
    int unread = 0;
    while (ioctl(fd, SIOCOUTQ, &unread) == 0 && unread > 0 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(1ms);
    }
    return unread == 0;
}

std::vector<Ev> wheel_events(int notches) {
    return {{input_codes::ev_rel, input_codes::rel_wheel, notches},
            {input_codes::ev_rel, input_codes::rel_wheel_hi_res, kWheelHiResPerNotch * notches},
            ev::syn()};
}

}  // namespace

// Only the first packet is read while the newcomer waits: the packets right behind it stay in its
// socket and each runs once, in order, after the takeover.
TEST_P(FirstPacketPiecesTest, ThePacketsRightBehindTheFirstEachRunOnceInOrder) {
    ASSERT_NO_FATAL_FAILURE(start_with_a_holder());
    const auto first = encode_input_daemon_packet(kRelease);
    std::vector<std::uint8_t> bytes(first.begin(), first.end());
    std::vector<Ev> expected = cat({held, released_touch_and_key(2), kNothingToRelease});
    for (int i = 1; i <= 5; ++i) {
        const auto b = encode_input_daemon_packet(make_input_daemon_packet(InputDaemonCommand::Wheel, i));
        bytes.insert(bytes.end(), b.begin(), b.end());
        expected = cat({expected, wheel_events(i)});
    }
    const int next = connect_to(name);
    ASSERT_GE(next, 0);
    std::size_t sent = 0;
    for (const std::size_t piece : GetParam().pieces) {
        send_all(next, bytes.data() + sent, piece);
        sent += piece;
        ASSERT_TRUE(read_by_server(next)) << "after " << sent << " bytes";
    }
    send_all(next, bytes.data() + sent, bytes.size() - sent);
    EXPECT_TRUE(wait_size(expected.size()));
    EXPECT_EQ(sink.snapshot(), expected);
    EXPECT_TRUE(closed_by_server(holder)) << "the old client stays open";
    close(next);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FirstPacketPiecesTest,
    testing::Values(FirstPacketPiecesCase{"AllInOneSend", {}}, FirstPacketPiecesCase{"InTwoHalves", {18}},
                    FirstPacketPiecesCase{"OneByteAtATime", std::vector<std::size_t>(kInputDaemonPacketSize - 1, 1)}),
    [](const testing::TestParamInfo<FirstPacketPiecesCase>& p) { return std::string(p.param.name); });

// A connection that sends its first packet a byte at a time, each well inside the limit, keeps no
// place past the limit counted from its arrival: the bytes that come never buy it more time.
TEST_F(TakeoverTest, AFirstPacketTrickledAByteAtATimeIsRefusedAtTheLimitOfItsArrival) {
    slowClock = true;
    ASSERT_NO_FATAL_FAILURE(start_with_a_holder());
    const int trickle = connect_to(name);
    ASSERT_GE(trickle, 0);
    ASSERT_TRUE(wait_accepted(2));
    const auto bytes = encode_input_daemon_packet(kRelease);
    constexpr std::int64_t kStepNs = 300'000'000;
    std::size_t sent = 0;
    for (std::int64_t passed = 0; passed + kStepNs < TakeoverCandidate::kFirstPacketLimitNs; passed += kStepNs) {
        send_all(trickle, bytes.data() + sent, 1);
        ++sent;
        ASSERT_TRUE(read_by_server(trickle));
        ASSERT_FALSE(closed_now(trickle)) << "refused within its limit, after " << sent << " bytes";
        clockJumpNs += kStepNs;
    }
    ASSERT_LT(sent, bytes.size());
    clockJumpNs += kStepNs;  // past the limit, with the next byte on its way
    send_all(trickle, bytes.data() + sent, 1);
    EXPECT_TRUE(closed_by_server(trickle)) << "the trickle kept its place past the limit";
    EXPECT_EQ(sink.snapshot(), held) << "the client served lost its touch or key";
    close(trickle);
}

// The old client streams into a device slower than it sends, so its socket never runs dry; the
// waiting connection must be looked at all the same. What of the old client's runs, runs before
// the takeover, each packet whole and in order; nothing of it runs after.
TEST_F(ServerTest, AClientThatNeverStopsSendingCannotHoldOffATakeover) {
    using namespace input_codes;
    sink.delayUs = 20;
    start();
    const int flooder = connect_to(name);
    ASSERT_GE(flooder, 0);
    send_packet(flooder, make_input_daemon_packet(InputDaemonCommand::TouchDown, 1, 0, 0));
    send_packet(flooder, make_input_daemon_packet(InputDaemonCommand::Key, key_a, 1));
    std::atomic<int> sent{0};
    std::atomic<bool> refused{false};
    std::thread flood([&] {
        // Bounded only so that a server that never takes over fails the test instead of hanging it.
        const auto giveUp = std::chrono::steady_clock::now() + 20s;
        for (int i = 1; std::chrono::steady_clock::now() < giveUp; ++i) {
            const auto b = encode_input_daemon_packet(make_input_daemon_packet(InputDaemonCommand::Wheel, i));
            if (send(flooder, b.data(), b.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(b.size())) {
                refused = true;
                return;
            }
            ++sent;
        }
    });
    // The flood is under way and backs up in the socket.
    ASSERT_TRUE(wait_until([](const std::vector<Ev>& e) {
        return std::count_if(e.begin(), e.end(), [](const Ev& x) { return x.code == rel_wheel_hi_res; }) >= 20;
    }));
    const int next = connect_to(name);
    ASSERT_GE(next, 0);
    send_packet(next, make_input_daemon_packet(InputDaemonCommand::Key, key_b, 1));
    flood.join();
    EXPECT_TRUE(refused) << "the flooding client was still served; " << sent.load() << " packets sent";

    // The old client is closed before the new one's first packet runs.
    EXPECT_TRUE(wait_until([](const std::vector<Ev>& e) {
        return e.size() >= 2 && e[e.size() - 2] == Ev{ev_key, key_b, 1} && e.back() == ev::syn();
    })) << "the new client's first packet did not run";
    // held, wheels 1..k, the release, then the new client's key.
    const auto events = sink.snapshot();
    const std::vector<Ev> held = cat({ev::touch(1, 100, 0, 0), ev::flush(1), {{ev_key, key_a, 1}, ev::syn()}});
    ASSERT_GE(events.size(), held.size());
    EXPECT_EQ(std::vector<Ev>(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(held.size())), held);
    std::size_t at = held.size();
    int wheels = 0;
    while (at + 3 <= events.size() && events[at].type == ev_rel && events[at].code == rel_wheel) {
        const int i = wheels + 1;
        ASSERT_EQ(std::vector<Ev>(events.begin() + static_cast<std::ptrdiff_t>(at),
                                  events.begin() + static_cast<std::ptrdiff_t>(at + 3)),
                  (std::vector<Ev>{{ev_rel, rel_wheel, i}, {ev_rel, rel_wheel_hi_res, 120 * i}, ev::syn()}))
            << "wheel " << i << " is not whole or not in order";
        at += 3;
        ++wheels;
    }
    const std::vector<Ev> tail =
        cat({ev::lift(1), ev::flush(0), {{ev_key, key_a, 0}, ev::syn()}, {{ev_key, key_b, 1}, ev::syn()}});
    EXPECT_EQ(std::vector<Ev>(events.begin() + static_cast<std::ptrdiff_t>(at), events.end()), tail)
        << "after " << wheels << " wheels";

    sink.delayUs = 0;
    send_packet(next, kWheel);
    EXPECT_TRUE(wait_size(events.size() + kWheelEvents.size())) << "the new client is not served";
    close(next);
    EXPECT_TRUE(wait_until([](const std::vector<Ev>& e) {
        return e.size() >= 2 && e[e.size() - 2] == Ev{ev_key, key_b, 0};
    })) << "the new client's key is not let go at its end";
    close(flooder);
}

// Once a newcomer's first packet is whole nothing more of the old client's runs, neither what it
// had queued unread nor what it sends later: the takeover does not wait behind its queue. The
// server is held inside one of the old client's writes while the rest arrives, so the order of
// arrival is known.
TEST_F(TakeoverTest, TheOldClientsUnreadPacketsAreDroppedWhenANewcomersFirstPacketIsWhole) {
    using namespace input_codes;
    ASSERT_NO_FATAL_FAILURE(start_with_a_holder());
    const Ev keyB{ev_key, key_b, 1};
    sink.close_gate_at(keyB);
    send_packet(holder, make_input_daemon_packet(InputDaemonCommand::Key, key_b, 1));
    ASSERT_TRUE(sink.wait_at_gate());
    for (int i = 1; i <= 5; ++i) send_packet(holder, make_input_daemon_packet(InputDaemonCommand::Wheel, i));
    const int next = connect_to(name);
    ASSERT_GE(next, 0);
    send_packet(next, kRelease);
    send_packet(next, make_input_daemon_packet(InputDaemonCommand::Wheel, 7));
    send_packet(holder, make_input_daemon_packet(InputDaemonCommand::Wheel, 9));
    // However busy the old client keeps the server, the waiting connections are due a look by now.
    clockJumpNs += 2 * std::int64_t{kTakeoverLookIntervalMs} * 1'000'000;
    sink.open_gate();

    const std::vector<Ev> expected =
        cat({held,
             {keyB, ev::syn()},
             ev::lift(2),
             ev::flush(0),
             {{ev_key, key_a, 0}, {ev_key, key_b, 0}, ev::syn()},
             kNothingToRelease,
             {{ev_rel, rel_wheel, 7}, {ev_rel, rel_wheel_hi_res, 7 * kWheelHiResPerNotch}, ev::syn()}});
    EXPECT_TRUE(wait_size(expected.size()));
    EXPECT_EQ(sink.snapshot(), expected) << "the old client's queued wheels ran, or the newcomer's packets did not";
    EXPECT_TRUE(closed_by_server(holder)) << "the old client stays open";
    // Nothing of the old client turns up later either.
    send_packet(next, kWheel);
    EXPECT_TRUE(wait_size(expected.size() + kWheelEvents.size()));
    EXPECT_EQ(sink.snapshot(), cat({expected, kWheelEvents}));
    close(next);
}

// The old client's packet was half read when the newcomer's first packet turned whole: its half
// is dropped with it, so none of its bytes runs, nor shifts what the newcomer sends.
TEST_F(TakeoverTest, TheOldClientsHalfReadPacketIsDroppedAtATakeover) {
    ASSERT_NO_FATAL_FAILURE(start_with_a_holder());
    const auto key =
        encode_input_daemon_packet(make_input_daemon_packet(InputDaemonCommand::Key, input_codes::key_b, 1));
    send_all(holder, key.data(), 18);
    ASSERT_TRUE(read_by_server(holder));
    const int next = take_over(held);
    send_packet(next, kWheel);
    const std::vector<Ev> expected = cat({held, released_touch_and_key(2), kNothingToRelease, kWheelEvents});
    EXPECT_TRUE(wait_size(expected.size()));
    EXPECT_EQ(sink.snapshot(), expected) << "the half packet ran, or shifted the new client's bytes";
    close(next);
}

// Accept failures while a client is served neither end that client nor keep the server busy; the
// connection is taken over once an accept succeeds. A listening socket that breaks leaves the
// client served until it ends, and then the server stops.
TEST_F(ServerTest, AcceptFailuresWhileServingLeaveTheClientServed) {
    std::atomic<int> calls{0};
    std::atomic<bool> failing{false};
    std::atomic<bool> broken{false};
    hooks.accept = [&](int fd) {
        ++calls;
        if (failing || broken) {
            errno = broken ? EBADF : EMFILE;
            return -1;
        }
        return accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    };
    start();
    const int first = connect_to(name);
    send_packet(first, kWheel);
    ASSERT_TRUE(wait_size(3));
    failing = true;
    const int second = connect_to(name);  // waits while accept fails
    send_packet(first, kWheel);
    ASSERT_TRUE(wait_size(6)) << "the served client stopped being served";
    std::this_thread::sleep_for(300ms);
    // The waiting connection keeps the listening socket readable: the server rests between tries
    // (every 100 ms) instead of spinning on it; a loaded machine only makes fewer tries.
    EXPECT_LE(calls.load(), 1 + 20) << "accept spun while it failed";
    failing = false;
    send_packet(second, kWheel);
    // first's end (its flush), then second's wheel
    EXPECT_TRUE(wait_size(6 + 7 + 3)) << calls.load() << " accepts";
    EXPECT_TRUE(closed_by_server(first));

    broken = true;
    const int third = connect_to(name);
    send_packet(second, kWheel);
    EXPECT_TRUE(wait_size(19));
    EXPECT_FALSE(finished) << "the client ended with the listening socket";
    close(second);
    EXPECT_TRUE(wait_finished());
    close(first);
    close(third);
}

TEST_F(ServerTest, AStrangersConnectionIsClosedWithoutAnyWrite) {
    start(/*ownUid=*/4242);
    if (getuid() != 0) {
        // Not root: this process itself is the stranger.
        const int fd = connect_to(name);
        const auto b = encode_input_daemon_packet(kWheel);
        (void)!send(fd, b.data(), b.size(), MSG_NOSIGNAL);
        EXPECT_TRUE(closed_by_server(fd));
        close(fd);
    } else {
        EXPECT_TRUE(stranger_is_closed(name));
    }
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(sink.snapshot().empty());
    // Root is always let in.
    if (getuid() == 0) {
        const int fd = connect_to(name);
        send_packet(fd, kWheel);
        EXPECT_TRUE(wait_size(3));
        close(fd);
    }
}

// The takeover asks the same peer check as any client: a stranger's connection neither writes
// nor ends the client being served.
TEST_F(ServerTest, AStrangerCannotTakeOver) {
    if (getuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    start();
    const int client = connect_to(name);
    send_packet(client, make_input_daemon_packet(InputDaemonCommand::TouchDown, 3, 0, 0));
    send_packet(client, make_input_daemon_packet(InputDaemonCommand::Key, input_codes::key_a, 1));
    ASSERT_TRUE(wait_size(16 + 2));
    EXPECT_TRUE(stranger_is_closed(name)) << "the stranger's connection was not closed";
    send_packet(client, kWheel);
    EXPECT_TRUE(wait_size(16 + 2 + 3));
    const auto events = sink.snapshot();
    EXPECT_EQ(std::vector<Ev>(events.begin() + 18, events.end()), kWheelEvents)
        << "the client's touch and key stay as they were";
    close(client);
}

TEST_F(ServerTest, ReleaseAllAndStopEndsTheServer) {
    start();
    const int fd = connect_to(name);
    send_packet(fd, make_input_daemon_packet(InputDaemonCommand::ReleaseAllAndStop));
    EXPECT_TRUE(closed_by_server(fd));
    EXPECT_TRUE(wait_finished());
    EXPECT_LT(connect_to(name), 0) << "the listening socket is closed";
    close(fd);
}

TEST_F(ServerTest, ASignalWakesABlockedReadAndAcceptAtOnce) {
    install_stop_signals();
    start();
    const int fd = connect_to(name);
    send_packet(fd, kWheel);
    ASSERT_TRUE(wait_size(3));
    // The server now sits in read(): SIGTERM to its thread must end it without more traffic.
    pthread_kill(server.native_handle(), SIGTERM);
    const auto end = std::chrono::steady_clock::now() + 3s;
    while (!finished && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(2ms);
    EXPECT_TRUE(finished) << "read restarted after the signal";
    EXPECT_EQ(g_stop.load(), 1);
    close(fd);
    server.join();
    g_stop.store(0);
    signal(SIGTERM, SIG_DFL);
    signal(SIGINT, SIG_DFL);
}

// A stop that lands right after the server looked at the flag, before it blocks: the wake pipe
// must end the wait, with no further traffic.
TEST_F(ServerTest, AStopBetweenTheCheckAndABlockingAcceptIsNotLost) {
    install_stop_signals();
    std::atomic<int> checks{0};
    hooks.wakeFd = stop_wake_fd();
    hooks.stopRequested = [&] {
        if (checks++ == 0) {
            request_stop();  // as a signal would, just after this check said "go on"
            return false;
        }
        return g_stop.load() != 0;
    };
    start();
    EXPECT_TRUE(wait_finished()) << "accept slept through the stop";
    server.join();
    g_stop.store(0);
}

TEST_F(ServerTest, AStopBetweenTheCheckAndABlockingReadIsNotLost) {
    install_stop_signals();
    std::atomic<bool> fired{false};
    hooks.wakeFd = stop_wake_fd();
    hooks.stopRequested = [&] {
        // The first check after the wheel ran: the stop lands between it and the next wait.
        if (!fired && sink.snapshot().size() == 16 + 2 + 3) {
            fired = true;
            request_stop();
            return false;
        }
        return g_stop.load() != 0;
    };
    start();
    const int fd = connect_to(name);
    send_packet(fd, make_input_daemon_packet(InputDaemonCommand::TouchDown, 4, 0, 0));
    send_packet(fd, make_input_daemon_packet(InputDaemonCommand::Key, input_codes::key_a, 1));
    ASSERT_TRUE(wait_size(16 + 2));
    send_packet(fd, kWheel);
    const bool ended = wait_finished();
    EXPECT_TRUE(ended) << "read slept through the stop";
    if (ended) {
        EXPECT_TRUE(closed_by_server(fd));
    }
    close(fd);
    server.join();
    const auto events = sink.snapshot();
    const std::vector<Ev> released =
        cat({ev::lift(4), ev::flush(0), {{input_codes::ev_key, input_codes::key_a, 0}, ev::syn()}});
    ASSERT_EQ(events.size(), 16u + 2u + 3u + released.size());
    EXPECT_EQ(std::vector<Ev>(events.begin() + 21, events.end()), released) << "the client's touch and key are let go";
    g_stop.store(0);
}

TEST_F(ServerTest, AcceptErrorsThatPassAreRetriedAndTheClientIsServed) {
    // The hook owns what it counts: the server calls it again while the fixture stops it, after
    // this body has returned.
    auto calls = std::make_shared<std::atomic<int>>(0);
    hooks.accept = [calls](int fd) {
        static constexpr int kFailures[] = {ECONNABORTED, EMFILE, ENFILE, ENOBUFS, ENOMEM};
        const int call = (*calls)++;
        if (call < static_cast<int>(std::size(kFailures))) {
            errno = kFailures[call];
            return -1;
        }
        return accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    };
    start();
    const int fd = connect_to(name);
    send_packet(fd, kWheel);
    EXPECT_TRUE(wait_size(3)) << "the server gave up after " << calls->load() << " accepts";
    EXPECT_FALSE(finished);
    close(fd);
}

TEST_F(ServerTest, ABrokenListeningSocketEndsTheServer) {
    for (const int error : {EBADF, ENOTSOCK, EINVAL}) {
        finished = false;
        if (listenFd < 0) listenFd = open_command_socket(name, [](const std::string&) {});
        hooks.accept = [error](int) {
            errno = error;
            return -1;
        };
        start();
        EXPECT_TRUE(wait_finished()) << std::strerror(error);
        server.join();
        EXPECT_LT(connect_to(name), 0) << "the listening socket is closed";
        listenFd = -1;
    }
}

// The real thing: no descriptor left for the accepted socket, then one is freed.
TEST_F(ServerTest, RunningOutOfDescriptorsOnlyDelaysTheClient) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    const int lowestFree = dup(0);
    ASSERT_GE(lowestFree, 0);
    close(lowestFree);
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(lowestFree);  // no new descriptor at all
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    start();  // its first accept fails with EMFILE
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path + 1, name.data(), name.size());
    const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&addr), static_cast<socklen_t>(3 + name.size())) ==
                           0;
    std::this_thread::sleep_for(150ms);  // room for a failed accept or two; not asserted
    setrlimit(RLIMIT_NOFILE, &saved);
    ASSERT_TRUE(connected);
    send_packet(fd, kWheel);
    EXPECT_TRUE(wait_size(3)) << "the server stopped on EMFILE";
    close(fd);
}

TEST(AcceptErrors, OnlyABrokenSocketIsFinal) {
    for (const int e : {ECONNABORTED, EMFILE, ENFILE, ENOBUFS, ENOMEM}) {
        EXPECT_TRUE(accept_error_is_transient(e)) << std::strerror(e);
    }
    for (const int e : {EBADF, ENOTSOCK, EINVAL, EOPNOTSUPP, EFAULT}) {
        EXPECT_FALSE(accept_error_is_transient(e)) << std::strerror(e);
    }
}

TEST(CommandSocket, UsesOnlyTheFirst106BytesOfTheName) {
    const std::string longName = "tessild-long-" + std::to_string(getpid()) + std::string(120, 'n');
    std::string log;
    const int fd = open_command_socket(longName, [&](const std::string& l) { log += l; });
    ASSERT_GE(fd, 0) << log;
    const int c = connect_to(longName.substr(0, 106));
    EXPECT_GE(c, 0);
    if (c >= 0) close(c);
    close(fd);
}

TEST(CommandSocket, ANameInUseReportsBind) {
    const std::string name = "tessild-dup-" + std::to_string(getpid());
    std::string log;
    const int first = open_command_socket(name, [&](const std::string& l) { log += l; });
    ASSERT_GE(first, 0);
    EXPECT_LT(open_command_socket(name, [&](const std::string& l) { log += l; }), 0);
    EXPECT_EQ(log, "bind abstract socket: " + std::string(std::strerror(EADDRINUSE)) + "\n");
    close(first);
}
