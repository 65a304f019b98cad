// How a reconnecting client gets past what else is on tessild's port, through the real command
// server on an abstract socket:
// - Reconnect through a stream of silent connections: a local program opens the port `rate`
//   times a second and leaves each connection silent; the client served has gone quiet (its host
//   went away). A new client connects, its first packet follows `delay` ms later (the adb link's
//   trip), and it counts the tries until one takes over; refused tries are closed by the daemon.
// - The same the desktop program's way: each try must stay open through its 150 ms wait, then its
//   first packet crosses a link of `link` ms; a try the daemon closed is followed by its 100 ms
//   pause. The share of tries that get in, and the longest run of tries that do not, show whether
//   the tries of one reconnect fail together (a 30-try connect fails only if all 30 do).
// - Takeover behind a busy client: the old client keeps a device that is slower than it (each
//   event costs 20 us) fed with `perSend` packets a send; a new client's first packet is timed
//   from its send to its key's event.
// - Streaming beside a full waiting room: the client served sends a move every half millisecond
//   while `waiting` silent connections wait for their first packet (they come slower than the
//   daemon's pace of admissions, so that all get in); the daemon thread's CPU time per packet
//   shows what looking at them costs.
#include <poll.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <numeric>
#include <thread>
#include <vector>

#include "daemon/command_dispatch.h"
#include "daemon/command_server_posix.h"
#include "daemon/input_codes.h"
#include "daemon/takeover_admission.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Remembers the last key pressed; each event can be made to cost a fixed time.
class KeySink : public InputEventSink {
public:
    bool write_event(std::uint16_t type, std::uint16_t code, std::int32_t value) override {
        if (costNs > 0) {
            const auto until = Clock::now() + std::chrono::nanoseconds(costNs);
            while (Clock::now() < until) {
            }
        }
        if (type == input_codes::ev_key && value == 1) {
            lastKeyNs.store(Clock::now().time_since_epoch().count(), std::memory_order_release);
            lastKey.store(code, std::memory_order_release);
        }
        return true;
    }
    std::int64_t costNs = 0;
    std::atomic<int> lastKey{0};
    std::atomic<std::int64_t> lastKeyNs{0};
};

struct Rig {
    explicit Rig(const char* tag, std::int64_t eventCostNs = 0) {
        sink.costNs = eventCostNs;
        name = std::string("tessild-takeover-bench-") + tag + "-" + std::to_string(getpid());
        listenFd = open_command_socket(name, [](const std::string&) {});
        server = std::thread([this] {
            CommandServerHooks hooks;
            hooks.stopRequested = [this] { return stop.load(); };
            hooks.ownUid = static_cast<std::uint32_t>(getuid());
            run_command_server(listenFd, session, hooks);
        });
    }
    ~Rig() {
        stop = true;
        const int wake = connect();
        if (wake >= 0) ::close(wake);
        server.join();
    }
    int connect() const {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path + 1, name.data(), name.size());
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), static_cast<socklen_t>(3 + name.size())) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }
    // True once the key's press has reached the device.
    bool wait_key(int code, std::chrono::milliseconds timeout) const {
        const auto end = Clock::now() + timeout;
        while (sink.lastKey.load(std::memory_order_acquire) != code) {
            if (Clock::now() > end) return false;
            std::this_thread::sleep_for(100us);
        }
        return true;
    }

    KeySink sink;
    TouchWriter writer{sink};
    DisplayConfig display{1080, 2400, 1080, 2400, 0, "bench"};
    std::int32_t rotation = 0;
    AxisRange range{0, 0, 1079, 2399};
    CommandContext context{display, rotation, range, writer, nullptr, nullptr};
    std::atomic<bool> stop{false};
    PacketSession session{context, [this] { return stop.load(); }, [this] { stop = true; }};
    std::string name;
    int listenFd = -1;
    std::thread server;
};

bool send_all(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// A desktop client's greeting: ReleasePcTouches, then the key that shows it was served.
std::vector<std::uint8_t> greeting(int key) {
    std::vector<std::uint8_t> out;
    for (const auto& p : {make_input_daemon_packet(InputDaemonCommand::ReleasePcTouches),
                          make_input_daemon_packet(InputDaemonCommand::Key, key, 1)}) {
        const auto b = encode_input_daemon_packet(p);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

// One run a case, timed by the wall clock: the cases wait on the daemon, not on the CPU.
void run_once(benchmark::internal::Benchmark* b) { b->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond); }

// Connections of these the daemon has not closed.
template <typename Fds>
int held_open(const Fds& fds) {
    std::vector<pollfd> p;
    for (const int fd : fds) p.push_back({fd, POLLIN, 0});
    ::poll(p.data(), p.size(), 0);
    return static_cast<int>(std::count_if(p.begin(), p.end(), [](const pollfd& x) { return x.revents == 0; }));
}

// Opens the port `rate` times a second and leaves each connection silent; the oldest are let go
// once this many are open, which is more than the daemon keeps for its first-packet limit.
class SilentFlood {
public:
    SilentFlood(const Rig& rig, int rate) {
        rlimit limit{};
        getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = std::max<rlim_t>(limit.rlim_cur, std::min<rlim_t>(limit.rlim_max, 2 * kKeptOpen));
        setrlimit(RLIMIT_NOFILE, &limit);
        thread_ = std::thread([this, &rig, rate] { run(rig, rate); });
    }
    ~SilentFlood() {
        done_ = true;
        thread_.join();
    }
    // How many of its connections the daemon still held when last looked at; the largest seen.
    int most_held() const { return mostHeld_.load(); }
    int opened() const { return opened_.load(); }

private:
    static constexpr std::size_t kKeptOpen = 1500;

    void run(const Rig& rig, int rate) {
        std::deque<int> open;
        const auto step = std::chrono::nanoseconds(1'000'000'000 / rate);
        auto next = Clock::now();
        auto nextCount = next;
        while (!done_) {
            next += step;
            std::this_thread::sleep_until(next);
            const int fd = rig.connect();
            if (fd >= 0) {
                open.push_back(fd);
                ++opened_;
            }
            if (open.size() > kKeptOpen) {
                ::close(open.front());
                open.pop_front();
            }
            if (Clock::now() >= nextCount) {
                nextCount = Clock::now() + 100ms;
                mostHeld_ = std::max(mostHeld_.load(), held_open(open));
            }
        }
        for (const int fd : open) ::close(fd);
    }
    std::atomic<bool> done_{false};
    std::atomic<int> mostHeld_{0};
    std::atomic<int> opened_{0};
    std::thread thread_;
};

// True when the daemon closes fd within the time.
bool closed_within(int fd, std::chrono::milliseconds timeout) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return false;
    char c;
    return ::recv(fd, &c, 1, MSG_DONTWAIT) == 0;
}

// One try: connect, make sure the connection stays open for `confirm` (nothing to see when it is
// zero), wait out the link's delay, send the greeting; true when it took over, false when the
// daemon closed it first.
bool try_reconnect(const Rig& rig, int key, std::chrono::milliseconds confirm, std::chrono::milliseconds delay,
                   int& fd) {
    fd = rig.connect();
    if (fd < 0) return false;
    if (confirm.count() > 0 && closed_within(fd, confirm)) return false;
    std::this_thread::sleep_for(delay);
    const auto bytes = greeting(key);
    if (!send_all(fd, bytes.data(), bytes.size())) return false;
    const auto end = Clock::now() + 3s;
    while (Clock::now() < end) {
        if (rig.sink.lastKey.load(std::memory_order_acquire) == key) return true;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 1) > 0) {
            char c;
            if (::recv(fd, &c, 1, MSG_DONTWAIT) == 0) return rig.sink.lastKey.load() == key;
        }
    }
    return false;
}

// Args: silent connections a second, the first packet's delay after the connect in ms.
void BM_ReconnectThroughSilentFlood(benchmark::State& state) {
    constexpr int kReconnects = 12;
    constexpr int kMaxTries = 10;
    Rig rig("flood");
    const int quiet = rig.connect();  // the client whose host went away
    const auto first = greeting(input_codes::key_a);
    send_all(quiet, first.data(), first.size());
    rig.wait_key(input_codes::key_a, 3s);
    const auto delay = std::chrono::milliseconds(state.range(1));
    std::vector<int> tries;
    int failed = 0;
    int flood_opened = 0;
    int most_held = 0;
    for (auto _ : state) {
        SilentFlood flood(rig, static_cast<int>(state.range(0)));
        std::this_thread::sleep_for(300ms);
        int served = quiet;
        for (int r = 0; r < kReconnects; ++r) {
            const int key = input_codes::key_b + r;
            int t = 1;
            int fd = -1;
            for (; t <= kMaxTries; ++t) {
                if (try_reconnect(rig, key, 0ms, delay, fd)) break;
                ::close(fd);
                fd = -1;
            }
            if (fd < 0) {
                ++failed;
                continue;
            }
            tries.push_back(t);
            ::close(served);
            served = fd;  // silent from now on, as the one before it
        }
        ::close(served);
        flood_opened = flood.opened();
        most_held = flood.most_held();
    }
    std::sort(tries.begin(), tries.end());
    const int allTries = std::accumulate(tries.begin(), tries.end(), failed * kMaxTries);
    state.counters["chance_per_try"] = allTries == 0 ? 0 : static_cast<double>(tries.size()) / allTries;
    state.counters["tries_median"] = tries.empty() ? 0 : tries[tries.size() / 2];
    state.counters["tries_max"] = tries.empty() ? 0 : tries.back();
    state.counters["not_in_10_tries"] = failed;
    state.counters["flood_opened"] = flood_opened;
    state.counters["most_held"] = most_held;
}
BENCHMARK(BM_ReconnectThroughSilentFlood)
    ->Args({500, 50})
    ->Args({500, 150})
    // The desktop program's own 150 ms before its first packet, then a slow Wi-Fi link.
    ->Args({500, 300})
    ->Args({1000, 50})
    ->Args({2000, 50})
    ->Apply(run_once);

// Args: silent connections a second, the link's trip in ms.
void BM_DesktopReconnectThroughSilentFlood(benchmark::State& state) {
    constexpr int kTries = 100;
    // The desktop program's wait for its connection to stay open, and its pause after a failed try.
    constexpr auto kConfirmWait = 150ms;
    constexpr auto kRetryPause = 100ms;
    Rig rig("desktop");
    int served = rig.connect();
    const auto first = greeting(input_codes::key_a);
    send_all(served, first.data(), first.size());
    rig.wait_key(input_codes::key_a, 3s);
    const auto link = std::chrono::milliseconds(state.range(1));
    int in = 0;
    int longestOut = 0;
    for (auto _ : state) {
        SilentFlood flood(rig, static_cast<int>(state.range(0)));
        std::this_thread::sleep_for(1s);  // past the first grace of the stream's own start
        int out = 0;
        for (int t = 0; t < kTries; ++t) {
            const int key = input_codes::key_b + in;
            int fd = -1;
            if (try_reconnect(rig, key, kConfirmWait, link, fd)) {
                ++in;
                out = 0;
                ::close(served);
                served = fd;  // silent from now on, as the one before it
                continue;
            }
            ::close(fd);
            longestOut = std::max(longestOut, ++out);
            std::this_thread::sleep_for(kRetryPause);
        }
    }
    ::close(served);
    state.counters["chance_per_try"] = static_cast<double>(in) / kTries;
    state.counters["longest_run_kept_out"] = longestOut;
}
BENCHMARK(BM_DesktopReconnectThroughSilentFlood)->Args({500, 50})->Args({1000, 50})->Args({2000, 50})->Apply(run_once);

// Arg: packets in each of the old client's sends.
void BM_TakeoverBehindABusyClient(benchmark::State& state) {
    constexpr int kTakeovers = 9;
    Rig rig("busy", 20'000);
    const int perSend = static_cast<int>(state.range(0));
    std::vector<std::uint8_t> burst;
    for (int i = 0; i < perSend; ++i) {
        const auto b = encode_input_daemon_packet(make_input_daemon_packet(InputDaemonCommand::TouchMove, 0,
                                                                           (i * 7919) % 1000000, 500000));
        burst.insert(burst.end(), b.begin(), b.end());
    }
    std::vector<double> ms;
    for (auto _ : state) {
        int old = rig.connect();
        for (int t = 0; t < kTakeovers && old >= 0; ++t) {
            std::atomic<bool> feeding{true};
            std::thread feeder([&, fd = old] {
                while (feeding && send_all(fd, burst.data(), burst.size())) {
                }
            });
            std::this_thread::sleep_for(300ms);  // its queue fills up
            const int next = rig.connect();
            const int key = input_codes::key_b + t;
            const auto bytes = greeting(key);
            const auto sent = Clock::now();
            send_all(next, bytes.data(), bytes.size());
            const bool in = rig.wait_key(key, 30s);
            const auto seen = std::chrono::nanoseconds(rig.sink.lastKeyNs.load());
            feeding = false;
            ::shutdown(old, SHUT_RDWR);
            feeder.join();
            ::close(old);
            if (in) ms.push_back(static_cast<double>((seen - sent.time_since_epoch()).count()) / 1e6);
            old = next;
        }
        ::close(old);
    }
    std::sort(ms.begin(), ms.end());
    state.counters["takeover_median_ms"] = ms.empty() ? -1 : ms[ms.size() / 2];
    state.counters["takeover_max_ms"] = ms.empty() ? -1 : ms.back();
    state.counters["not_taken_over"] = kTakeovers - static_cast<int>(ms.size());
}
BENCHMARK(BM_TakeoverBehindABusyClient)->Arg(1)->Arg(64)->Apply(run_once);

// CPU time the daemon's thread has used so far, in ns.
std::int64_t thread_cpu_ns(std::thread& thread) {
    clockid_t id{};
    if (pthread_getcpuclockid(thread.native_handle(), &id) != 0) return 0;
    timespec ts{};
    clock_gettime(id, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Arg: silent connections waiting beside the client served (all within their first-packet limit).
void BM_StreamBesideWaitingConnections(benchmark::State& state) {
    constexpr int kPackets = 2000;
    constexpr auto kPace = 500us;
    Rig rig("stream");
    const int served = rig.connect();
    const auto first = greeting(input_codes::key_a);
    send_all(served, first.data(), first.size());
    rig.wait_key(input_codes::key_a, 3s);
    double cpuUsPerPacket = 0;
    int stillWaiting = 0;
    for (auto _ : state) {
        std::vector<int> waiting;
        for (int i = 0; i < state.range(0); ++i) {
            waiting.push_back(rig.connect());
            std::this_thread::sleep_for(1ms);
        }
        std::this_thread::sleep_for(50ms);  // taken in at the daemon's next look
        const std::int64_t cpuStart = thread_cpu_ns(rig.server);
        auto next = Clock::now();
        for (int i = 0; i < kPackets; ++i) {
            const auto b = encode_input_daemon_packet(make_input_daemon_packet(InputDaemonCommand::TouchMove, 0,
                                                                               (i * 7919) % 1000000, 500000));
            send_all(served, b.data(), b.size());
            next += kPace;
            std::this_thread::sleep_until(next);
        }
        const auto end =
            encode_input_daemon_packet(make_input_daemon_packet(InputDaemonCommand::Key, input_codes::key_c, 1));
        send_all(served, end.data(), end.size());
        rig.wait_key(input_codes::key_c, 3s);
        cpuUsPerPacket = static_cast<double>(thread_cpu_ns(rig.server) - cpuStart) / 1e3 / kPackets;
        stillWaiting = held_open(waiting);
        for (const int fd : waiting) ::close(fd);
        const auto up =
            encode_input_daemon_packet(make_input_daemon_packet(InputDaemonCommand::Key, input_codes::key_c, 0));
        send_all(served, up.data(), up.size());
        rig.sink.lastKey = 0;
    }
    ::close(served);
    state.counters["daemon_cpu_us_per_packet"] = cpuUsPerPacket;
    state.counters["still_waiting_at_end"] = stillWaiting;
}
BENCHMARK(BM_StreamBesideWaitingConnections)
    ->Arg(0)
    ->Arg(static_cast<std::int64_t>(kMaxWaitingConnections))
    ->Apply(run_once);

}  // namespace

BENCHMARK_MAIN();
