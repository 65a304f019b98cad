// Speed of the command path: decode + map + write into memory, and through a real abstract
// socket into a /dev/null-backed sink (throughput, and send-to-last-write latency at 2 kHz).
#include <fcntl.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "daemon/command_dispatch.h"
#include "daemon/command_server_posix.h"
#include "daemon/input_codes.h"
#include "daemon/linux_input_posix.h"

namespace {

using Clock = std::chrono::steady_clock;

class MemorySink : public InputEventSink {
public:
    bool write_event(std::uint16_t type, std::uint16_t code, std::int32_t value) override {
        buffer[count++ & 1023] = {type, code, value};
        return true;
    }
    struct Ev {
        std::uint16_t type, code;
        std::int32_t value;
    };
    Ev buffer[1024];
    std::uint64_t count = 0;
};

// Writes to /dev/null like the uinput descriptor, and stamps each sync report.
class DevNullSink : public InputEventSink {
public:
    DevNullSink() : fd_(::open("/dev/null", O_WRONLY | O_CLOEXEC)), inner_(fd_) {}
    ~DevNullSink() override { ::close(fd_); }
    bool write_event(std::uint16_t type, std::uint16_t code, std::int32_t value) override {
        const bool ok = inner_.write_event(type, code, value);
        if (type == input_codes::ev_syn) {
            lastSyncNs.store(Clock::now().time_since_epoch().count(), std::memory_order_release);
            syncs.fetch_add(1, std::memory_order_acq_rel);
        }
        return ok;
    }
    std::atomic<std::int64_t> lastSyncNs{0};
    std::atomic<std::uint64_t> syncs{0};

private:
    int fd_;
    FdEventSink inner_;
};

struct Daemon {
    explicit Daemon(InputEventSink& sink) : writer(sink) {}
    TouchWriter writer;
    DisplayConfig display{1080, 2400, 1080, 2400, 0, "bench"};
    std::int32_t rotation = 0;
    AxisRange range{0, 0, 1079, 2399};
    CommandContext context{display, rotation, range, writer, nullptr, nullptr};
    std::atomic<bool> stop{false};
    PacketSession session{context, [this] { return stop.load(); }, [this] { stop = true; }};
};

std::vector<InputDaemonPacketBytes> move_packets(int n) {
    std::vector<InputDaemonPacketBytes> out;
    for (int i = 0; i < n; ++i) {
        out.push_back(encode_input_daemon_packet(make_input_daemon_packet(InputDaemonCommand::TouchMove, i % 4,
                                                                          (i * 7919) % 1000000,
                                                                          (i * 104729) % 1000000)));
    }
    return out;
}

void BM_DecodeMapWriteIntoMemory(benchmark::State& state) {
    MemorySink sink;
    Daemon d(sink);
    const auto packets = move_packets(256);
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& p = packets[i++ & 255];
        d.session.consume(p.data(), p.size());
    }
    benchmark::DoNotOptimize(sink.count);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_DecodeMapWriteIntoMemory);

// The same into /dev/null through the descriptor sink: what the device writes' system calls add.
void BM_DecodeMapWriteIntoDevNull(benchmark::State& state) {
    DevNullSink sink;
    Daemon d(sink);
    const auto packets = move_packets(256);
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& p = packets[i++ & 255];
        d.session.consume(p.data(), p.size());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_DecodeMapWriteIntoDevNull);

struct SocketRig {
    explicit SocketRig(const char* tag) : d(sink) {
        name = std::string("tessild-bench-") + tag + "-" + std::to_string(getpid());
        listenFd = open_command_socket(name, [](const std::string&) {});
        server = std::thread([this] {
            CommandServerHooks hooks;
            hooks.stopRequested = [this] { return d.stop.load(); };
            hooks.ownUid = static_cast<std::uint32_t>(getuid());
            run_command_server(listenFd, d.session, hooks);
        });
        client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path + 1, name.data(), name.size());
        connected = ::connect(client, reinterpret_cast<sockaddr*>(&addr), static_cast<socklen_t>(3 + name.size())) == 0;
    }
    ~SocketRig() {
        d.stop = true;
        ::close(client);
        server.join();
    }
    void send(const InputDaemonPacketBytes& p) { send_bytes(p.data(), p.size()); }
    void send_bytes(const std::uint8_t* data, std::size_t size) {
        std::size_t off = 0;
        while (off < size) {
            const ssize_t n = ::send(client, data + off, size - off, MSG_NOSIGNAL);
            if (n <= 0) return;
            off += static_cast<std::size_t>(n);
        }
    }
    // Each TouchMove ends in one sync report.
    void wait_syncs(std::uint64_t n) {
        while (sink.syncs.load(std::memory_order_acquire) < n) std::this_thread::yield();
    }

    DevNullSink sink;
    Daemon d;
    std::string name;
    int listenFd = -1;
    int client = -1;
    bool connected = false;
    std::thread server;
};

// Args: the sender's SO_SNDBUF in bytes (0: the system's default) and the packets handed to one
// send(). With one packet per send the figure is the slower of the two sides, the sender's own
// system calls included; with 64 per send the daemon reads full chunks and the figure is its own.
// A unix stream socket holds only as many packets as the sender's buffer has room for: a small
// buffer makes the sender wait for the daemon every few packets.
void BM_SocketThroughputTouchMove(benchmark::State& state) {
    SocketRig rig("tp");
    if (!rig.connected) {
        state.SkipWithError("connect failed");
        return;
    }
    if (state.range(0) > 0) {
        const int size = static_cast<int>(state.range(0));
        setsockopt(rig.client, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    }
    const int perSend = static_cast<int>(state.range(1));
    const auto packets = move_packets(256);
    std::vector<std::uint8_t> stream;
    for (int i = 0; i < 256; ++i)
        stream.insert(stream.end(), packets[static_cast<std::size_t>(i)].begin(),
                      packets[static_cast<std::size_t>(i)].end());
    const int batch = 4096;
    std::uint64_t sent = 0;
    for (auto _ : state) {
        for (int i = 0; i < batch; i += perSend) {
            const std::size_t first = static_cast<std::size_t>(i & 255) * kInputDaemonPacketSize;
            rig.send_bytes(stream.data() + first, static_cast<std::size_t>(perSend) * kInputDaemonPacketSize);
        }
        sent += batch;
        rig.wait_syncs(sent);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(sent));
    state.counters["packets_per_s"] = benchmark::Counter(static_cast<double>(sent), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SocketThroughputTouchMove)
    ->Args({0, 1})
    ->Args({4096, 1})
    ->Args({0, 64})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// One second of packets at 2 kHz: send() is called every 500 us and `deliver` returns the time
// the packet's effect was seen (ns on the steady clock) once it is.
template <typename Deliver>
void paced_2khz(benchmark::State& state, const std::vector<InputDaemonPacketBytes>& packets, Deliver deliver) {
    std::vector<double> latenciesUs;
    for (auto _ : state) {
        latenciesUs.clear();
        auto next = Clock::now();
        for (int i = 0; i < 2000; ++i) {
            next += std::chrono::microseconds(500);
            while (Clock::now() < next) {
            }
            const auto t0 = Clock::now();
            const auto t1 = std::chrono::nanoseconds(deliver(packets[static_cast<std::size_t>(i) & 255]));
            latenciesUs.push_back(static_cast<double>((t1 - t0.time_since_epoch()).count()) / 1000.0);
        }
    }
    std::sort(latenciesUs.begin(), latenciesUs.end());
    state.counters["p50_us"] = latenciesUs[latenciesUs.size() / 2];
    state.counters["p99_us"] = latenciesUs[latenciesUs.size() * 99 / 100];
    state.counters["max_us"] = latenciesUs.back();
}

void BM_SocketLatencyPaced2kHz(benchmark::State& state) {
    SocketRig rig("lat");
    if (!rig.connected) {
        state.SkipWithError("connect failed");
        return;
    }
    std::uint64_t sent = 0;
    paced_2khz(state, move_packets(256), [&](const InputDaemonPacketBytes& p) {
        rig.send(p);
        rig.wait_syncs(++sent);
        return rig.sink.lastSyncNs.load(std::memory_order_acquire);
    });
}
BENCHMARK(BM_SocketLatencyPaced2kHz)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same with the sender and the daemon's thread on one CPU: no cross-CPU wake-up is left in
// the figure, only the daemon's own read, decode, mapping and writes (and the switch between the
// two threads).
void BM_SocketLatencyPaced2kHzOneCpu(benchmark::State& state) {
    cpu_set_t previous;
    CPU_ZERO(&previous);
    sched_getaffinity(0, sizeof previous, &previous);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    if (sched_setaffinity(0, sizeof one, &one) != 0) {
        state.SkipWithError("sched_setaffinity failed");
        return;
    }
    {
        SocketRig rig("lat1");  // its server thread inherits the single CPU
        if (!rig.connected) {
            state.SkipWithError("connect failed");
        } else {
            std::uint64_t sent = 0;
            paced_2khz(state, move_packets(256), [&](const InputDaemonPacketBytes& p) {
                rig.send(p);
                rig.wait_syncs(++sent);
                return rig.sink.lastSyncNs.load(std::memory_order_acquire);
            });
        }
    }
    sched_setaffinity(0, sizeof previous, &previous);
}
BENCHMARK(BM_SocketLatencyPaced2kHzOneCpu)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// The machine's floor for the figure above: the same paced sends into a socket pair whose other
// end is a bare thread blocked in read() that only stamps the time each packet arrived. What this
// shows is the cost of waking a sleeping thread on another CPU; the daemon cannot go below it.
void BM_SocketWakeFloorPaced2kHz(benchmark::State& state) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        state.SkipWithError("socketpair failed");
        return;
    }
    std::atomic<std::int64_t> arrivedNs{0};
    std::atomic<std::uint64_t> arrived{0};
    std::thread reader([&] {
        std::uint8_t buffer[kInputDaemonPacketSize];
        std::size_t have = 0;
        for (;;) {
            const ssize_t n = ::read(pair[1], buffer + have, sizeof buffer - have);
            if (n <= 0) return;
            have += static_cast<std::size_t>(n);
            if (have < sizeof buffer) continue;
            have = 0;
            arrivedNs.store(Clock::now().time_since_epoch().count(), std::memory_order_release);
            arrived.fetch_add(1, std::memory_order_acq_rel);
        }
    });
    std::uint64_t sent = 0;
    paced_2khz(state, move_packets(256), [&](const InputDaemonPacketBytes& p) {
        if (::send(pair[0], p.data(), p.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(p.size())) return std::int64_t{0};
        ++sent;
        while (arrived.load(std::memory_order_acquire) < sent) std::this_thread::yield();
        return arrivedNs.load(std::memory_order_acquire);
    });
    ::shutdown(pair[0], SHUT_RDWR);
    reader.join();
    ::close(pair[0]);
    ::close(pair[1]);
}
BENCHMARK(BM_SocketWakeFloorPaced2kHz)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
