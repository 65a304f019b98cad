// The centre-region receiver over loopback TCP: against the simulator's centre-region port (real
// H.264, the real decoder whose GPU device cannot be made, as under Wine), and against a scripted
// sender with a scripted decoder for the exact latest-only, resync and disconnect rules.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "app/shared/tcp_socket.h"
#include "mirror/center_roi_receiver.h"
#include "tests/mirror/center_roi_fakes.h"
#include "tests/tools/phonesim/roi_server.h"

namespace {

using namespace std::chrono_literals;

// Polls every 2 ms and returns as soon as the predicate holds. The predicate runs on the calling
// thread and often takes a mutex itself, so the caller must not hold that mutex.
template <typename Predicate>
bool wait_until(Predicate predicate, std::chrono::milliseconds timeout = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (predicate()) return true;
        std::this_thread::sleep_for(2ms);
    }
    // One last look after the deadline, for a condition that came true during the final sleep or
    // on a machine that stalled the loop.
    return predicate();
}

// Log collector for the receiver tests: the receiver's thread appends lines while the test thread
// counts them, so each access takes the mutex.
struct ThreadSafeLines {
    std::mutex mutex;
    std::vector<std::string> lines;
    DebugLineSink sink() {
        // The lambda keeps a pointer to this object. The tests declare the collector before the
        // receiver, so it is destroyed after it.
        return [this](const std::string& line) {
            std::lock_guard<std::mutex> lock(mutex);
            lines.push_back(line);
        };
    }
    int count(const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex);
        int n = 0;
        for (const auto& l : lines) n += l == line;
        return n;
    }
    int count_prefix(const std::string& prefix) {
        std::lock_guard<std::mutex> lock(mutex);
        int n = 0;
        for (const auto& l : lines) n += l.rfind(prefix, 0) == 0;
        return n;
    }
};

// Waits of 20 ms keep several retries or reconnects well inside the 10 s that wait_until allows by
// default.
CenterRoiReceiverOptions fast_options(std::uint16_t port) {
    CenterRoiReceiverOptions o;
    o.port = port;
    o.forwardRetryWait = 20ms;
    o.connectRetryWait = 20ms;
    o.reconnectWait = 20ms;
    return o;
}

// ---- against the simulator ------------------------------------------------------------------

struct SimulatorRun {
    // Runs the simulator's server on its own thread for the length of one test. The thread uses
    // both server and stop, so it has to be joined before these members go away.
    phonesim::RoiServer server;
    std::atomic<bool> stop{false};
    std::thread thread;
    explicit SimulatorRun(phonesim::RoiServerOptions options) : server(std::move(options)) {}
    bool start() {
        // Listening happens before the thread starts, so port() can be given to a receiver as soon
        // as start() returns true.
        if (!server.listen()) return false;
        thread = std::thread([this] { server.run(stop, nullptr); });
        return true;
    }
    ~SimulatorRun() {
        stop = true;
        // After a failed listen there is no thread to join. Leaving a running one unjoined would
        // end the whole program when the std::thread is destroyed.
        if (thread.joinable()) thread.join();
    }
};

phonesim::RoiServerOptions simulator_options() {
    phonesim::RoiServerOptions o;
    o.enabled = true;
    // Port 0 lets the system pick a free one, so tests running side by side do not collide. The
    // real number comes from server.port() after start().
    o.port = 0;
    o.fps = 120;
    return o;
}

// The decoder as the program builds it, on a GPU side whose device cannot be made.
CenterRoiVideoReceiver::DecoderFactory failing_device_decoder(FakeBackendScript& script, DebugLineSink debug) {
    script.createResult = AVERROR_UNKNOWN;
    // The script is captured by reference and must outlive the receiver, which may call the
    // factory later from its own thread. The sink is copied.
    return [&script, debug] {
        return std::make_unique<CenterRoiDecoder>(std::make_unique<FakeGpuBackend>(script), debug, TinyTextDrawer{});
    };
}

// Each packet is decoded on a side that cannot make its device, so what is published must be a
// failure record that still carries the region's position and sizes from the stream.
TEST(CenterRoiReceiverSimulator, DeviceFailurePublishesHardFailureRecordsWithTheStreamGeometry) {
    phonesim::RoiServerOptions so = simulator_options();
    so.codecWidth = 256;
    so.codecHeight = 144;
    so.fullWidth = 1280;
    so.fullHeight = 720;
    SimulatorRun sim(so);
    ASSERT_TRUE(sim.start());
    SharedViewState shared;
    ThreadSafeLines lines;
    FakeBackendScript script;
    CenterRoiVideoReceiver receiver(shared, {}, failing_device_decoder(script, lines.sink()), lines.sink(),
                                    fast_options(sim.server.port()));
    receiver.start();
    ASSERT_TRUE(wait_until([&] { return receiver.counters().published.load() >= 3; }));
    {
        // The receiver keeps publishing meanwhile, so the record is checked in place under the
        // lock. The braces release it before the next wait.
        std::lock_guard<std::mutex> lock(shared.frameMutex);
        const FrameRecord& r = shared.roiFrame;
        EXPECT_TRUE(shared.roiFresh);
        EXPECT_TRUE(r.failed);
        EXPECT_EQ(r.failureText, u"ensure d3d11va fail");
        EXPECT_EQ(shared.statusText, u"Hybrid JPEG + ROI: FFmpeg D3D11VA HARD FAIL: ensure d3d11va fail");
        EXPECT_EQ(r.width, 320) << "the codec size 256 x 144 is clamped up";
        // The height grows by the same factor as the width: 144 * 320 / 256 = 180.
        EXPECT_EQ(r.height, 180);
        ASSERT_TRUE(r.pixels);
        EXPECT_TRUE(r.has_valid_roi());
        EXPECT_EQ(r.fullWidth, 1280);
        // The region is centred in the full picture, so its left edge is (1280 - 256) / 2 = 512.
        EXPECT_EQ(r.roiX, (1280 - 256) / 2);
        EXPECT_EQ(r.codecWidth, 256);
        // Numbering begins at 2'000'000'001, so the third record has ...003. A later one may
        // already have replaced it, hence the lower bound.
        EXPECT_GE(r.sequence, 2'000'000'003u);
        // The stream's time stamps are in microseconds and are multiplied by 1000, which leaves
        // the last three digits zero.
        EXPECT_EQ(r.captureTimeNs % 1000, 0);
        EXPECT_GT(r.captureTimeNs, 0);
        EXPECT_DOUBLE_EQ(r.stageMs[4], r.stageMs[6]);
        EXPECT_EQ(r.stageMs[0], 0);
    }
    {
        std::lock_guard<std::mutex> lock(shared.socketMutex);
        EXPECT_NE(shared.videoSocket, kInvalidSocketHandle);
    }
    // A hard failure is not a refused packet: it leads to no resync, so the request line is sent
    // just once.
    EXPECT_EQ(sim.server.requestsReceived.load(), 1);
    EXPECT_EQ(lines.count("[center-roi-video] connected; 120fps latest-only H.264 display, dump disabled\n"), 1);
    EXPECT_GE(lines.count("[center-roi-video] FFmpeg D3D11VA HARD FAIL: ensure d3d11va fail\n"), 3);
    // The once-a-second statistics: mode 2 (hard failure), the last geometry, version-2 samples.
    ASSERT_TRUE(wait_until([&] { return lines.count_prefix("[center-roi-video] packets=") >= 1; }, 15s));
    {
        std::lock_guard<std::mutex> lock(shared.frameMutex);
        EXPECT_EQ(shared.roiStats.mode, kRoiModeHardFail);
        EXPECT_EQ(shared.roiStats.codecWidth, 256);
        EXPECT_EQ(shared.roiStats.fullHeight, 720);
        EXPECT_GT(shared.roiStats.decodedFps, 0);
        EXPECT_GT(shared.roiStats.samples, 0);
        // The expected total of 3.0 ms is six gaps of 0.5 ms. A tolerance is used because the
        // figure is a floating-point one.
        EXPECT_NEAR(shared.roiStats.totalMs, 3.0, 1e-9) << "the simulator's stamps are 0.5 ms apart";
    }
    receiver.stop();
    // The lock is taken only after stop() has returned, to look at what a stopped receiver leaves
    // behind: no handle that others could still use.
    std::lock_guard<std::mutex> lock(shared.socketMutex);
    EXPECT_EQ(shared.videoSocket, kInvalidSocketHandle);
}

TEST(CenterRoiReceiverSimulator, AStreamThatGoesSilentStopsCountingAsActiveWhileItsConnectionStays) {
    phonesim::RoiServerOptions so = simulator_options();
    so.fps = 60;
    so.silentAfter = 120;  // two seconds of video, then nothing
    SimulatorRun sim(so);
    ASSERT_TRUE(sim.start());
    SharedViewState shared;
    ThreadSafeLines lines;
    FakeBackendScript script;
    CenterRoiVideoReceiver receiver(shared, {}, failing_device_decoder(script, lines.sink()), lines.sink(),
                                    fast_options(sim.server.port()));
    receiver.start();
    // Reads the figure under the frame mutex and returns a copy, so the lock is free again between
    // two polls.
    auto decodedFps = [&] {
        std::lock_guard<std::mutex> lock(shared.frameMutex);
        return shared.roiStats.decodedFps;
    };
    // The figure starts at 0, so it must be seen above 0 first. Without this wait the later check
    // for 0 could pass before any video had arrived.
    ASSERT_TRUE(wait_until([&] { return decodedFps() > 0; }, 15s)) << "the video's first second";
    ASSERT_TRUE(wait_until([&] { return sim.server.packetsSent.load() >= 120; }, 15s));
    ASSERT_TRUE(wait_until([&] { return decodedFps() == 0; }, 15s)) << "a silent stream still counts as active";
    std::lock_guard<std::mutex> lock(shared.frameMutex);
    EXPECT_EQ(shared.roiStats.bitrateMbps, 0);
    // No disconnect and a single served connection show that the figures were cleared by the
    // silence itself and not by a lost connection.
    EXPECT_EQ(receiver.counters().disconnects.load(), 0u);
    EXPECT_EQ(sim.server.connectionsServed.load(), 1);
}

// One kind of damage the simulator can put in a header, with the log line expected for it. Magic
// and version faults share one line, payload and codec faults another.
struct MalformedCase {
    const char* kind;
    const char* line;
};

TEST(CenterRoiReceiverSimulator, MalformedHeadersEndTheConnectionWithTheirLineAndItReconnects) {
    const MalformedCase cases[] = {
        {"bad-magic", "[center-roi-video] invalid packet magic/version\n"},
        {"bad-version", "[center-roi-video] invalid packet magic/version\n"},
        {"payload-zero", "[center-roi-video] invalid packet payload/codec\n"},
        {"payload-huge", "[center-roi-video] invalid packet payload/codec\n"},
        {"codec-zero", "[center-roi-video] invalid packet payload/codec\n"},
    };
    for (const MalformedCase& c : cases) {
        phonesim::RoiServerOptions so = simulator_options();
        so.malformed = c.kind;
        // Two good packets come first, so the damage hits a stream that is already running. The
        // packet counter checked below relies on them.
        so.malformedAfter = 2;
        SimulatorRun sim(so);
        ASSERT_TRUE(sim.start());
        SharedViewState shared;
        ThreadSafeLines lines;
        FakeBackendScript script;
        CenterRoiVideoReceiver receiver(shared, {}, failing_device_decoder(script, lines.sink()), lines.sink(),
                                        fast_options(sim.server.port()));
        receiver.start();
        // A second connection can exist only once the first was given up, so this one wait covers
        // both the ending and the reconnect.
        ASSERT_TRUE(wait_until([&] { return receiver.counters().connections.load() >= 2; })) << c.kind;
        EXPECT_EQ(lines.count(c.line), 1) << c.kind;
        EXPECT_GE(lines.count("[center-roi-video] disconnected\n"), 1) << c.kind;
        EXPECT_EQ(receiver.counters().packets.load() >= 2, true) << c.kind;
        // Ends this round's receiver before its simulator, log and scripts leave scope, so each
        // case starts afresh.
        receiver.stop();
    }
}

// ---- against a scripted sender ----------------------------------------------------------------

enum class Outcome { Gpu, HardFail, Nothing, Reject };

// What the decoder should answer and what it was asked, shared by the test thread and the
// receiver's thread. It lives outside the decoder because the receiver creates that itself through
// a factory, out of the test's reach.
struct DecoderScript {
    std::mutex mutex;
    // Gives every packet a GPU picture unless a test replaces it. Replace it before the receiver
    // starts, since decode_packet calls it on the receiver's thread.
    std::function<Outcome(std::int64_t timestamp)> outcome = [](std::int64_t) { return Outcome::Gpu; };
    std::vector<std::int64_t> decoded;  // time stamps handed to decode_packet
    int flushes = 0;
    std::uint64_t sequence = kRoiSequenceStart;

    // Returns a copy so that a test can compare or poll the list without holding the lock while
    // decoding goes on.
    std::vector<std::int64_t> decoded_copy() {
        std::lock_guard<std::mutex> lock(mutex);
        return decoded;
    }
};

// Decoder without any decoding: it ignores the payload and picks its answer from the time stamp
// alone. That lets a test steer single packets and see exactly which ones the receiver passed on.
class ScriptedDecoder : public RoiPacketDecoder {
public:
    explicit ScriptedDecoder(DecoderScript& s) : s_(s) {}
    bool ensure_decoder(int, int) override { return true; }
    bool decode_packet(const std::uint8_t*, std::size_t, std::int64_t timestamp, bool,
                       std::vector<FrameRecord>& records) override {
        std::lock_guard<std::mutex> lock(s_.mutex);
        // Noted before the outcome is chosen, so refused and pictureless packets are in the list
        // too. A packet missing from it was dropped by the receiver.
        s_.decoded.push_back(timestamp);
        const Outcome o = s_.outcome(timestamp);
        // The two answers without a record differ: false means the packet was refused and leads to
        // a flush and a new request, while true with no record means it was accepted but gave no
        // picture.
        if (o == Outcome::Reject) return false;
        if (o == Outcome::Nothing) return true;
        FrameRecord r;
        r.width = 64;
        r.height = 64;
        // Counted up before use, so the first record is kRoiSequenceStart + 1, as with the real
        // decoder.
        r.sequence = ++s_.sequence;
        if (o == Outcome::Gpu) r.gpu = std::make_shared<FakeGpuFrame>(true);
        if (o == Outcome::HardFail) {
            r.failed = true;
            r.failureText = u"scripted";
        }
        records.push_back(std::move(r));
        return true;
    }
    void flush() override {
        std::lock_guard<std::mutex> lock(s_.mutex);
        ++s_.flushes;
    }
    FrameRecord make_diagnostic_frame(const std::string& reason, int, int) override {
        FrameRecord r;
        r.failed = true;
        // Widens byte by byte, which is right for the plain ASCII reasons used here but would not
        // decode UTF-8.
        r.failureText = std::u16string(reason.begin(), reason.end());
        r.sequence = ++s_.sequence;
        return r;
    }
    bool has_gpu_picture(const FrameRecord& record) const override {
        // Failure records have no gpu resource. The cast of a null pointer gives null, so they
        // count as having no picture.
        const auto* f = dynamic_cast<const FakeGpuFrame*>(record.gpu.get());
        return f && f->view;
    }

private:
    DecoderScript& s_;
};

// A sender that accepts one connection at a time, waits for the request line and then runs the
// test's script on it; request lines that come later are counted.
struct ScriptedSender {
    SocketHandle listener = kInvalidSocketHandle;
    std::uint16_t port = 0;
    std::thread thread;
    std::atomic<bool> stop{false};
    std::atomic<int> requests{0};
    std::atomic<int> accepted{0};
    std::function<void(SocketHandle)> script;

    // The listener is opened before the thread starts and fills in port, so the port is known once
    // the constructor returns. Starting the thread in the body also means that all members, script
    // included, are ready for it.
    explicit ScriptedSender(std::function<void(SocketHandle)> s) : script(std::move(s)) {
        listener = tcp_listen_loopback(port);
        thread = std::thread([this] { run(); });
    }
    ~ScriptedSender() {
        // The loops look at stop at least every 20 ms. The listener is closed only after the join,
        // so the thread does not wait on a closed handle. A script that did not return would hold
        // the join up.
        stop = true;
        if (thread.joinable()) thread.join();
        tcp_close(listener);
    }
    void run() {
        while (!stop) {
            if (tcp_wait_readable(listener, 20) != 1) continue;
            const SocketHandle c = tcp_accept(listener);
            if (c == kInvalidSocketHandle) return;
            ++accepted;
            char line[8];
            // The request line is exactly 8 bytes. Anything else, or a peer that closes early,
            // skips the script, and the connection is closed.
            if (tcp_recv_exact(c, line, sizeof line) && std::string(line, 8) == "ZDVIDEO\n") {
                ++requests;
                script(c);
                // Keep the connection until the test ends, counting later request lines.
                while (!stop) {
                    // Negative means an error, 0 a timeout that only gives the loop a chance to
                    // see stop, and anything else that bytes or the peer's close can be read.
                    const int ready = tcp_wait_readable(c, 20);
                    if (ready < 0) break;
                    if (ready == 0) continue;
                    // Fails when the peer has closed. Leaving the loop then lets run() accept the
                    // receiver's next connection.
                    if (!tcp_recv_exact(c, line, sizeof line)) break;
                    if (std::string(line, 8) == "ZDVIDEO\n") ++requests;
                }
            }
            tcp_close(c);
        }
    }
};

// Builds one complete packet. Geometry and stage times are not set here and keep the defaults of
// RoiPacketFields; the payload is filler, which is enough because ScriptedDecoder does not look at
// it.
std::vector<std::uint8_t> packet(std::int64_t timestamp, bool key, std::uint32_t version = 1,
                                 std::size_t payloadBytes = 16) {
    phonesim::RoiPacketFields fields;
    fields.version = version;
    fields.flags = key ? 1 : 0;
    fields.timestamp = timestamp;
    fields.payloadLength = static_cast<std::uint32_t>(payloadBytes);
    return phonesim::roi_packet_bytes(fields, std::vector<std::uint8_t>(payloadBytes, 0x5A));
}

void send(SocketHandle s, const std::vector<std::uint8_t>& bytes) { tcp_send_all(s, bytes.data(), bytes.size()); }

// Appends only the first bBytes of b to a, so one write can end in the middle of the second
// packet. bBytes must not exceed b's size.
std::vector<std::uint8_t> join(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b, std::size_t bBytes) {
    a.insert(a.end(), b.begin(), b.begin() + static_cast<std::ptrdiff_t>(bBytes));
    return a;
}

// Joins a scripted sender, the receiver and a scripted decoder. The receiver is declared after the
// state it refers to and so is destroyed before it. Tests set shared and decoder first and then
// call start().
struct ScriptedFixture : ::testing::Test {
    SharedViewState shared;
    ThreadSafeLines lines;
    DecoderScript decoder;
    std::unique_ptr<ScriptedSender> sender;
    std::unique_ptr<CenterRoiVideoReceiver> receiver;

    void start(std::function<void(SocketHandle)> script) {
        // The sender comes first because the receiver's options need its port.
        sender = std::make_unique<ScriptedSender>(std::move(script));
        receiver = std::make_unique<CenterRoiVideoReceiver>(
            shared, PrepareScreenForward{}, [this] { return std::make_unique<ScriptedDecoder>(decoder); }, lines.sink(),
            fast_options(sender->port));
        receiver->start();
    }
    void TearDown() override {
        // The receiver stops first; otherwise it would see its sender vanish and try to reconnect.
        // The check covers a test that ended before start().
        if (receiver) receiver->stop();
        sender.reset();
    }
    std::uint64_t published() const { return receiver->counters().published.load(); }
};

// The receiver must have read the header and payload of the first packet while the second one's
// first bytes already wait: both are sent in one write, the rest of the second one later.
void send_with_tail(SocketHandle s, std::int64_t firstTs, bool firstKey, std::size_t tailBytes) {
    const auto a = packet(firstTs, firstKey);
    const auto b = packet(firstTs + 1, false);
    // With firstTs 100 and a tail of 56, this write holds all of packet 100 and the first 56 bytes
    // of packet 101.
    send(s, join(a, b, tailBytes));
    // Long enough that even a slow receiver has decided on the first packet before the rest comes.
    std::this_thread::sleep_for(800ms);
    send(s, std::vector<std::uint8_t>(b.begin() + static_cast<std::ptrdiff_t>(tailBytes), b.end()));
}

// Pins the lower edge of the latest-only rule: with 56 bytes waiting, packet 100 counts as
// outdated and is skipped, so only 101 reaches the decoder.
TEST_F(ScriptedFixture, NonKeyPacketIsDroppedWhen56BytesOfTheNextWait) {
    start([](SocketHandle s) { send_with_tail(s, 100, false, 56); });
    ASSERT_TRUE(wait_until([&] { return published() >= 1; }));
    EXPECT_EQ(decoder.decoded_copy(), std::vector<std::int64_t>({101}));
    EXPECT_EQ(receiver->counters().dropped.load(), 1u);
}

// One byte fewer than in the test above: 55 waiting bytes do not count as a following packet, so
// 100 is decoded as well.
TEST_F(ScriptedFixture, NonKeyPacketIsDecodedWhenOnly55BytesWait) {
    start([](SocketHandle s) { send_with_tail(s, 100, false, 55); });
    ASSERT_TRUE(wait_until([&] { return published() >= 2; }));
    EXPECT_EQ(decoder.decoded_copy(), std::vector<std::int64_t>({100, 101}));
    EXPECT_EQ(receiver->counters().dropped.load(), 0u);
}

// Same 56 waiting bytes, but the first packet is a key frame. Later frames build on it, so it may
// not be skipped.
TEST_F(ScriptedFixture, KeyFrameIsDecodedEvenWhenTheNextPacketWaits) {
    start([](SocketHandle s) { send_with_tail(s, 100, true, 56); });
    ASSERT_TRUE(wait_until([&] { return published() >= 2; }));
    EXPECT_EQ(decoder.decoded_copy(), std::vector<std::int64_t>({100, 101}));
}

TEST_F(ScriptedFixture, MustSyncDecodesEveryPacketOfABurst) {
    // Set before start(), so the rule already holds for the first packet.
    shared.mustSyncActive = true;
    start([](SocketHandle s) {
        std::vector<std::uint8_t> burst;
        for (int i = 0; i < 20; ++i) {
            const auto p = packet(1000 + i, false);
            burst.insert(burst.end(), p.begin(), p.end());
        }
        // All 20 go out in one write, so most packets have far more than 56 bytes waiting behind
        // them. Without must-sync these non-key packets would be open to dropping.
        send(s, burst);
    });
    ASSERT_TRUE(wait_until([&] { return published() >= 20; }));
    EXPECT_EQ(decoder.decoded_copy().size(), 20u);
    EXPECT_EQ(receiver->counters().dropped.load(), 0u);
}

TEST_F(ScriptedFixture, PublishedRecordCarriesGeometryAndTimeAndLeavesTheScreenStatusAlone) {
    // The text is put there beforehand to show that publishing a good picture leaves it as it is;
    // only failure records replace it.
    shared.set_status_text(u"connected to android rcvbuf=32768KB sndbuf=8192KB");
    start([](SocketHandle s) { send(s, packet(1'000'000, true)); });
    ASSERT_TRUE(wait_until([&] { return published() >= 1; }));
    std::lock_guard<std::mutex> lock(shared.frameMutex);
    const FrameRecord& r = shared.roiFrame;
    // 1'000'000 microseconds times 1000 gives 1'000'000'000 ns.
    EXPECT_EQ(r.captureTimeNs, 1'000'000'000);
    EXPECT_EQ(r.sequence, 2'000'000'001u);
    EXPECT_TRUE(r.hasRoi);
    // packet() sets no geometry, so these are the defaults of RoiPacketFields carried through to
    // the record.
    EXPECT_EQ(r.fullWidth, 720);
    EXPECT_EQ(r.roiY, 520);
    EXPECT_EQ(r.codecHeight, 240);
    EXPECT_EQ(shared.statusText, u"connected to android rcvbuf=32768KB sndbuf=8192KB");
}

// A stream that stops (connection open, nothing sent) must stop counting as active; the packets
// of the first second fill the statistics first.
TEST_F(ScriptedFixture, StatisticsGoToZeroOnceTheStreamIsSilentForASecond) {
    // Keeps the script from returning, so the connection is open but silent until the test has
    // seen the figures drop.
    std::atomic<bool> resume{false};
    start([&](SocketHandle s) {
        // 30 packets 50 ms apart last about 1.5 s, long enough for one full one-second window to
        // be written.
        for (int i = 0; i < 30; ++i) {
            send(s, packet(100 + i, false));
            std::this_thread::sleep_for(50ms);
        }
        while (!resume.load()) std::this_thread::sleep_for(5ms);
        send(s, packet(500, false));
    });
    auto stats = [&] {
        std::lock_guard<std::mutex> lock(shared.frameMutex);
        return shared.roiStats;
    };
    ASSERT_TRUE(wait_until([&] { return stats().decodedFps > 0; })) << "the first second was never written";
    EXPECT_GT(stats().bitrateMbps, 0);
    ASSERT_TRUE(wait_until([&] { return stats().decodedFps == 0; })) << "a silent stream kept its figures";
    // One copy is used for all the checks, so they describe the same moment.
    const RoiStreamStats zeroed = stats();
    EXPECT_EQ(zeroed.bitrateMbps, 0);
    EXPECT_EQ(zeroed.averagePacketKb, 0);
    EXPECT_EQ(zeroed.decodeMs, 0);
    EXPECT_EQ(zeroed.mode, 0);
    EXPECT_EQ(zeroed.codecWidth, 0);
    EXPECT_EQ(receiver->counters().connections.load(), 1u) << "the connection itself stays";
    EXPECT_EQ(receiver->counters().disconnects.load(), 0u);
    resume = true;
    // The 30 packets from before the silence and this one make 31.
    ASSERT_TRUE(wait_until([&] { return published() >= 31; })) << "a packet after the silence is decoded as usual";
}

TEST_F(ScriptedFixture, StatisticsGoToZeroWhenTheConnectionEnds) {
    std::atomic<bool> close{false};
    start([&](SocketHandle s) {
        // 25 packets 50 ms apart take about 1.25 s, just past the first statistics window.
        for (int i = 0; i < 25; ++i) {
            send(s, packet(100 + i, false));
            std::this_thread::sleep_for(50ms);
        }
        while (!close.load()) std::this_thread::sleep_for(1ms);
        // Only shuts the stream down. The handle still belongs to ScriptedSender, which closes it
        // after the script.
        tcp_shutdown(s);
    });
    auto decodedFps = [&] {
        std::lock_guard<std::mutex> lock(shared.frameMutex);
        return shared.roiStats.decodedFps;
    };
    ASSERT_TRUE(wait_until([&] { return decodedFps() > 0; }));
    // Released only after a positive figure was seen, so the zeros below must come from the
    // connection's end.
    close = true;
    // The figures are read straight after this wait, without polling, so they must be cleared
    // before the disconnect is counted.
    ASSERT_TRUE(wait_until([&] { return receiver->counters().disconnects.load() >= 1; }));
    std::lock_guard<std::mutex> lock(shared.frameMutex);
    EXPECT_EQ(shared.roiStats.decodedFps, 0);
    EXPECT_EQ(shared.roiStats.bitrateMbps, 0);
    EXPECT_EQ(shared.roiStats.fullWidth, 0);
}

// A stream that stops, by a close or by a second without packets, takes its picture along: the
// slot is emptied and the region generation raised, once, so the presenter stops drawing the
// last picture over the live main one.
struct StopCase {
    // Serves as the test's name suffix as well as in failure messages, so it may hold only
    // letters, digits and underscores.
    const char* name;
    bool close;
};

class StoppedRegionStream : public ScriptedFixture, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StoppedRegionStream, EmptiesTheSlotAndRaisesTheRegionGenerationOnce) {
    const bool close = GetParam().close;
    std::atomic<int> connections{0};
    start([&](SocketHandle s) {
        // The receiver reconnects after the stop. Sending nothing then makes sure that no new
        // picture fills the slot and gives a reason to raise the generation again.
        if (++connections > 1) return;  // later connections stay silent
        for (int i = 0; i < 3; ++i) {
            send(s, packet(100 + i, i == 0));
            std::this_thread::sleep_for(50ms);
        }
        if (close) tcp_shutdown(s);
    });
    auto roiGeneration = [&] {
        std::lock_guard<std::mutex> lock(shared.frameMutex);
        return shared.roiGeneration;
    };
    // The pictures must have been shown first: a generation of 1 then stands for a picture taken
    // away.
    ASSERT_TRUE(wait_until([&] { return published() >= 3; }));
    ASSERT_TRUE(wait_until([&] { return roiGeneration() >= 1; })) << GetParam().name;
    {
        std::lock_guard<std::mutex> lock(shared.frameMutex);
        EXPECT_TRUE(shared.roiFrame.empty()) << GetParam().name;
        EXPECT_FALSE(shared.roiFresh) << GetParam().name;
        EXPECT_EQ(shared.roiStats.decodedFps, 0) << GetParam().name;
    }
    // Quiet from then on: a new connection brings nothing either, and is left after its silence.
    // Once that one has ended too, past its idle point and its own end, no further end can come.
    ASSERT_TRUE(wait_until([&] { return receiver->counters().disconnects.load() >= 2; }, 40s)) << GetParam().name;
    // The second connection ended without having shown anything, so its silence and its end had
    // nothing to remove and the generation stays at 1.
    EXPECT_EQ(roiGeneration(), 1u) << GetParam().name;
    EXPECT_EQ(published(), 3u) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(CloseOrSilence, StoppedRegionStream,
                         ::testing::Values(StopCase{"closed", true}, StopCase{"silent", false}),
                         [](const ::testing::TestParamInfo<StopCase>& param) { return std::string(param.param.name); });

// A stamp of 0 must stay 0 in the record and not be replaced by some other time.
TEST_F(ScriptedFixture, ZeroTimestampGivesZeroCaptureTime) {
    start([](SocketHandle s) { send(s, packet(0, true)); });
    ASSERT_TRUE(wait_until([&] { return published() >= 1; }));
    std::lock_guard<std::mutex> lock(shared.frameMutex);
    EXPECT_EQ(shared.roiFrame.captureTimeNs, 0);
}

TEST_F(ScriptedFixture, RejectedPacketFlushesAndRequestsTheVideoAgainOnBothConnections) {
    // The screen connection: a loopback pair whose far end the test reads.
    std::uint16_t controlPort = 0;
    const SocketHandle controlListener = tcp_listen_loopback(controlPort);
    const SocketHandle control = tcp_create();
    // The number is the IPv4 loopback address. Connecting before tcp_accept works on one thread
    // because the system completes the connection in the listener's queue.
    ASSERT_EQ(tcp_connect(control, 0x7F000001, controlPort, 2000), TcpConnectOutcome::Connected);
    const SocketHandle controlFar = tcp_accept(controlListener);
    {
        std::lock_guard<std::mutex> lock(shared.socketMutex);
        shared.controlSocket = control;
    }
    // Only the packet with time stamp 2 is refused, so a good one comes before and after it.
    decoder.outcome = [](std::int64_t ts) { return ts == 2 ? Outcome::Reject : Outcome::Gpu; };
    start([](SocketHandle s) {
        for (int ts = 1; ts <= 3; ++ts) {
            send(s, packet(ts, true));
            std::this_thread::sleep_for(50ms);
        }
    });
    // Packets 1 and 3 give the two records. Seeing 3 published shows that decoding went on after
    // the refusal.
    ASSERT_TRUE(wait_until([&] { return published() >= 2; }));
    EXPECT_EQ(decoder.decoded_copy(), std::vector<std::int64_t>({1, 2, 3}));
    EXPECT_EQ(receiver->counters().rejected.load(), 1u);
    ASSERT_TRUE(wait_until([&] { return sender->requests.load() >= 2; })) << "the request line again";
    // The screen connection got the first request and the resync request.
    char lineBytes[16];
    // Waits for exactly two 8-byte request lines: one sent on connecting and one for the resync.
    ASSERT_TRUE(tcp_recv_exact(controlFar, lineBytes, 16));
    EXPECT_EQ(std::string(lineBytes, 16), "ZDVIDEO\nZDVIDEO\n");
    {
        std::lock_guard<std::mutex> lock(decoder.mutex);
        EXPECT_GE(decoder.flushes, 1);
    }
    // The test owns the control sockets. The receiver is stopped and the shared handle cleared
    // before they are closed, so it cannot write to a closed handle.
    receiver->stop();
    {
        std::lock_guard<std::mutex> lock(shared.socketMutex);
        shared.controlSocket = kInvalidSocketHandle;
    }
    tcp_close(controlFar);
    tcp_close(control);
    tcp_close(controlListener);
}

TEST_F(ScriptedFixture, DeltaWithoutPictureBecomesADiagnosticAndKeyWithoutPictureShowsNothing) {
    // Each packet is accepted but gives no picture, so only the key flag decides what the receiver
    // does.
    decoder.outcome = [](std::int64_t) { return Outcome::Nothing; };
    start([](SocketHandle s) {
        send(s, packet(1, true));
        // Lets the key frame be handled alone, before any bytes of the next packet are waiting.
        std::this_thread::sleep_for(100ms);
        send(s, packet(2, false));
    });
    ASSERT_TRUE(wait_until([&] { return decoder.decoded_copy().size() >= 2 && published() >= 1; }));
    // Leaves time for an unwanted second record to appear before the count is checked.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(published(), 1u) << "the key frame published nothing";
    std::lock_guard<std::mutex> lock(shared.frameMutex);
    EXPECT_TRUE(shared.roiFrame.failed);
    EXPECT_EQ(shared.roiFrame.failureText, u"no gpu texture published");
    EXPECT_EQ(shared.statusText, u"Hybrid JPEG + ROI: FFmpeg D3D11VA HARD FAIL: no gpu texture published");
}

TEST_F(ScriptedFixture, Version2PacketWithZeroStageTimesIsDecodedWithoutASample) {
    // Five packets a second, so the statistics window closes while the stream keeps going.
    start([](SocketHandle s) {
        // Eight packets 200 ms apart span about 1.6 s, so a window ends between packets and not in
        // a silence that would zero the figures.
        for (int i = 0; i < 8; ++i) {
            send(s, packet(10 + i, false, 2));
            std::this_thread::sleep_for(200ms);
        }
    });
    // The statistics line may come before the sixth packet is decoded on a loaded machine: wait for both.
    ASSERT_TRUE(wait_until([&] {
        return lines.count_prefix("[center-roi-video] packets=") >= 1 && decoder.decoded_copy().size() >= 6u;
    }));
    std::lock_guard<std::mutex> lock(shared.frameMutex);
    // The stage times are all zero and must be left out, not averaged in as 0 ms. The mode below
    // still shows that pictures were decoded in this window.
    EXPECT_EQ(shared.roiStats.samples, 0);
    EXPECT_EQ(shared.roiStats.totalMs, 0);
    EXPECT_EQ(shared.roiStats.mode, kRoiModeGpu);
}

TEST_F(ScriptedFixture, StopEndsAnIdleConnectionPromptly) {
    // The script returns at once, and the sender then holds the connection open without sending,
    // so stop() has to end a read that nothing would finish.
    start([](SocketHandle) {});
    ASSERT_TRUE(wait_until([&] { return receiver->counters().connections.load() >= 1; }));
    const auto t0 = std::chrono::steady_clock::now();
    receiver->stop();
    // The bound only tells a stop that ends the idle connection from one that waits for the peer.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);
    // The stop is logged as one ordinary disconnect, with no reconnect and second ending after it.
    EXPECT_EQ(lines.count("[center-roi-video] disconnected\n"), 1);
}

TEST(CenterRoiReceiver, ForwardNotReadyIsRetriedWithoutConnecting) {
    SharedViewState shared;
    DecoderScript decoder;
    std::atomic<int> calls{0};
    CenterRoiVideoReceiver receiver(
        shared,
        [&] {
            ++calls;
            // The forward is reported as not ready each time, so the receiver should not get as
            // far as the port given in its options.
            return StreamForwardResult{false, u"not yet"};
        },
        [&] { return std::make_unique<ScriptedDecoder>(decoder); }, DebugLineSink{}, fast_options(1));
    receiver.start();
    // Three calls prove at least two retries, each after the 20 ms forward wait from fast_options.
    ASSERT_TRUE(wait_until([&] { return calls.load() >= 3; }));
    receiver.stop();
    EXPECT_EQ(receiver.counters().connections.load(), 0u);
}

}  // namespace
