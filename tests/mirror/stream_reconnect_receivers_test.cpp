// How the three stream receivers end and redo a connection: a service that refuses is retried with
// a growing wait and without running adb again while its forward stands; a peer that stops sending
// without closing (a half-open link, a stalled service) is left after five seconds of silence, and
// the centre region asks for its stream again; a request that cannot be sent ends the connection.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/shared/auto_reset_event.h"
#include "app/shared/tcp_socket.h"
#include "devicelink/adb_target.h"
#include "mirror/audio_player.h"
#include "mirror/center_roi_receiver.h"
#include "mirror/screen_receiver.h"
#include "tests/devicelink/scripted_runner.h"
#include "tests/mirror/center_roi_fakes.h"
#include "tests/mirror/fake_wave_out.h"
#include "tests/tools/phonesim/audio_server.h"
#include "tests/tools/phonesim/roi_server.h"
#include "tests/tools/phonesim/screen_server.h"

namespace {

using namespace std::chrono_literals;

// Polls p on the calling thread about every 5 ms until it holds or the time is up. The receivers
// and servers change their counters on other threads meanwhile, so a predicate must read atomics
// or take a lock.
template <typename Predicate>
bool eventually(Predicate p, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (p()) return true;
        std::this_thread::sleep_for(5ms);
    }
    // One more look after the deadline, for a condition that came true during the last sleep.
    return p();
}

// Well past the five seconds of silence, with room for a loaded machine.
constexpr auto kReconnectTimeout = 40s;

// A loopback port nobody listens on: connects to it are refused.
std::uint16_t refusing_port() {
    // Port 0 lets the system pick a free port, which the call writes back; closing the listener
    // then leaves that number with nobody behind it.
    std::uint16_t port = 0;
    const SocketHandle s = tcp_listen_loopback(port);
    tcp_close(s);
    return port;
}

// Builds a decoder factory whose fake GPU backend is scripted with an error, so the tests need no
// graphics device. The factory keeps a reference to script, so the script must be declared before
// the receiver that uses it.
CenterRoiVideoReceiver::DecoderFactory failing_device_decoder(FakeBackendScript& script) {
    script.createResult = AVERROR_UNKNOWN;
    return [&script] {
        return std::make_unique<CenterRoiDecoder>(std::make_unique<FakeGpuBackend>(script), DebugLineSink{},
                                                  TinyTextDrawer{});
    };
}

// Runs a simulated server on its own thread for as long as the object lives. It holds the server
// by reference, so the server must be declared first; a test that leaves early through a failed
// ASSERT still stops and joins the thread.
template <typename Server>
struct Running {
    Server& server;
    std::atomic<bool> stop{false};
    std::thread thread;
    std::FILE* quiet = std::fopen("/dev/null", "w");
    template <typename Run>
    Running(Server& s, Run run) : server(s) {
        // The thread starts in the constructor's body, when stop and quiet already have their
        // values; started from the initialiser list it would run before quiet was opened, as quiet
        // is declared after thread.
        thread = std::thread([this, run] { run(server, stop, quiet); });
    }
    ~Running() {
        // The flag goes up before the join, or the join would wait for a server that has no reason
        // to end; the file is closed last because the server may write to it until its thread is
        // done.
        stop = true;
        thread.join();
        std::fclose(quiet);
    }
};

// A small, quick picture stream.
phonesim::ServerOptions small_screen() {
    phonesim::ServerOptions o;
    o.encode.width = 160;
    o.encode.height = 120;
    o.fps = 30;
    return o;
}

// ---- a refusing service, its forward kept ----------------------------------------------------

class FixedLocator final : public AdbLocator {
public:
    AdbLocation locate() override { return {"C:\\Apps\\adb.exe", "local"}; }
};

// Joins a real StreamForwardKeeper to a scripted adb, so the tests can count adb runs. The locator
// and runner are declared before the keeper because members are built in that order and the keeper
// is built from both.
struct KeptForward : ::testing::Test {
    FixedLocator locator;
    ScriptedRunner runner;
    StreamForwardKeeper keeper{locator, runner, [] {
                                   return std::chrono::duration_cast<std::chrono::nanoseconds>(
                                              std::chrono::steady_clock::now().time_since_epoch())
                                       .count();
                               }};
    std::atomic<int> refusals{0};
    void SetUp() override {
        set_adb_target_serial("R58M123");
        runner.on(" version", 0, "Android Debug Bridge version 1.0.41\n");
        runner.on(" get-state", 0, "device\n");
    }
    void TearDown() override { set_adb_target_serial(""); }
    // The kept forward of a stream, counting the refusals it hears of.
    StreamForwardSeam seam(const StreamForwardConfig& stream) {
        return StreamForwardSeam([this,
                                  &stream](const std::atomic<bool>* cancel) { return keeper.prepare(stream, cancel); },
                                 [this, &stream](StreamAttemptEnd end, const std::atomic<bool>*) {
                                     // ServiceMissing is how a refused connection is reported; it
                                     // is counted here and then passed on to the keeper like any
                                     // other end.
                                     if (end == StreamAttemptEnd::ServiceMissing) ++refusals;
                                     kept_stream_forward(keeper, stream).report(end);
                                 });
    }
};

// The port has no listener, so each attempt ends in a refusal while the keeper's forward still
// counts as good. The first wait is cut to 5 ms so that five refusals gather within the 20 s
// allowed.
TEST_F(KeptForward, ARefusedAudioServiceIsRetriedWithoutRunningAdbAgain) {
    SharedViewState shared;
    AudioPlayerOptions options;
    options.port = refusing_port();
    options.connectRetryWait = 5ms;
    AudioStreamPlayer player(shared, seam(kAudioForward), std::make_unique<FakeWaveOut>(), options);
    player.start();
    ASSERT_TRUE(eventually([&] { return refusals.load() >= 5; }, 20s));
    player.stop();
    // One preparation: version, start-server, get-state, forward --remove, forward.
    EXPECT_EQ(runner.lines().size(), 5u);
}

// The same rule as for the sound: the first attempt costs five adb runs and the later ones none.
// Preparing afresh at each of five refusals would leave 25 lines.
TEST_F(KeptForward, ARefusedCentreRegionServiceIsRetriedWithoutRunningAdbAgain) {
    SharedViewState shared;
    FakeBackendScript script;
    CenterRoiReceiverOptions options;
    options.port = refusing_port();
    options.connectRetryWait = 5ms;
    CenterRoiVideoReceiver receiver(shared, seam(kCenterVideoForward), failing_device_decoder(script), DebugLineSink{},
                                    options);
    receiver.start();
    ASSERT_TRUE(eventually([&] { return refusals.load() >= 5; }, 20s));
    receiver.stop();
    EXPECT_EQ(runner.lines().size(), 5u);
}

// ---- a switch of the target between the preparation and the connection -----------------------

// The first preparation is for the USB phone; by the time its connection stands the target is the
// phone over Wi-Fi. How many connections the receiver had counted when it prepared again.
struct OvertakenPreparation {
    std::atomic<int> prepares{0};
    // Stays -1 when no second preparation happens, so a test expecting 0 fails both then and when
    // the overtaken connection was counted.
    std::atomic<int> connectionsAtSecond{-1};
    // Must be set before the receiver starts: the second preparation calls it, and an empty
    // std::function throws.
    std::function<int()> connectionsSoFar;
    // The seam's last callback answers whether a preparation still fits the target, and it says
    // yes to the Wi-Fi serial alone. So the first connection stands but is turned down, and the
    // receiver has to prepare again.
    StreamForwardSeam seam() {
        return StreamForwardSeam(
            [this](const std::atomic<bool>*) {
                StreamForwardResult r;
                r.ok = true;
                const int n = ++prepares;
                r.serial = n == 1 ? "R58M123" : "192.168.1.23:5555";
                // Sampled at the second preparation alone, when the first connection has been
                // given up and the next is not yet made; later preparations leave the figure as it
                // is.
                if (n == 2) connectionsAtSecond = connectionsSoFar();
                return r;
            },
            {}, [](const StreamForwardResult& r) { return r.serial == "192.168.1.23:5555"; });
    }
};

class RecordedStatusLines : public StatusLineSink {
public:
    void write(const std::u16string& text) override {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back(text);
    }
    int starting_with(std::u16string_view prefix) {
        std::lock_guard<std::mutex> lock(mutex_);
        return static_cast<int>(std::count_if(lines_.begin(), lines_.end(),
                                              [&](const std::u16string& l) { return l.rfind(prefix, 0) == 0; }));
    }

private:
    std::mutex mutex_;
    std::vector<std::u16string> lines_;
};

TEST(OvertakenPreparation, TheScreenReceiverLeavesTheOldDevicesConnectionBeforeUsingIt) {
    phonesim::ScreenServer server(small_screen());
    ASSERT_TRUE(server.listen("127.0.0.1", 0));
    Running<phonesim::ScreenServer> running(server, [](auto& s, auto& stop, std::FILE*) { s.run(stop); });
    SharedViewState shared;
    AutoResetEvent ready;
    shared.frameReady = &ready;
    RecordedStatusLines status;
    shared.statusLines = &status;
    OvertakenPreparation overtaken;
    // For the screen, the connected status line serves as the connection count: had the receiver
    // announced the USB phone's connection, one line would already be there at the second
    // preparation.
    overtaken.connectionsSoFar = [&] { return status.starting_with(kStatusConnectedAdb); };
    ScreenReceiverOptions options;
    options.adbPort = server.port();
    Receiver receiver(shared, "", 0, overtaken.seam(), options);
    receiver.start();
    EXPECT_TRUE(eventually([&] { return status.starting_with(kStatusConnectedAdb) >= 1; }, kReconnectTimeout));
    receiver.stop();
    EXPECT_EQ(overtaken.connectionsAtSecond.load(), 0);
}

TEST(OvertakenPreparation, TheAudioPlayerLeavesTheOldDevicesConnectionBeforeUsingIt) {
    phonesim::AudioServerOptions o;
    o.port = 0;
    phonesim::AudioServer server(o);
    ASSERT_TRUE(server.listen());
    Running<phonesim::AudioServer> running(server, [](auto& s, auto& stop, std::FILE* out) { s.run(stop, out); });
    SharedViewState shared;
    AudioPlayerOptions options;
    options.port = server.port();
    OvertakenPreparation overtaken;
    AudioStreamPlayer player(shared, overtaken.seam(), std::make_unique<FakeWaveOut>(), options);
    // Set after the player exists, since it reads the player's counters, and before start(), since
    // the second preparation calls it.
    overtaken.connectionsSoFar = [&] { return static_cast<int>(player.counters().connections.load()); };
    player.start();
    EXPECT_TRUE(eventually([&] { return player.counters().chunks.load() >= 1; }, kReconnectTimeout));
    player.stop();
    EXPECT_EQ(overtaken.connectionsAtSecond.load(), 0);
}

TEST(OvertakenPreparation, TheCentreRegionReceiverLeavesTheOldDevicesConnectionBeforeUsingIt) {
    phonesim::RoiServerOptions o;
    o.enabled = true;
    o.port = 0;
    phonesim::RoiServer server(o);
    ASSERT_TRUE(server.listen());
    Running<phonesim::RoiServer> running(server, [](auto& s, auto& stop, std::FILE* out) { s.run(stop, out); });
    SharedViewState shared;
    FakeBackendScript script;
    CenterRoiReceiverOptions options;
    options.port = server.port();
    OvertakenPreparation overtaken;
    CenterRoiVideoReceiver receiver(shared, overtaken.seam(), failing_device_decoder(script), DebugLineSink{}, options);
    overtaken.connectionsSoFar = [&] { return static_cast<int>(receiver.counters().connections.load()); };
    receiver.start();
    // Had the first connection been used, a request could arrive without a second preparation; the
    // -1 left in place would then fail the last check.
    EXPECT_TRUE(eventually([&] { return server.requestsReceived.load() >= 1; }, kReconnectTimeout));
    receiver.stop();
    EXPECT_EQ(overtaken.connectionsAtSecond.load(), 0);
}

// ---- a peer that falls silent ----------------------------------------------------------------

TEST(SilentPeer, ScreenReceiverLeavesAStalledConnectionAndConnectsAgain) {
    phonesim::ServerOptions o = small_screen();
    // Three frames go out per connection and then nothing, so the six frames awaited below need a
    // second connection.
    o.stallAfter = 3;
    phonesim::ScreenServer server(o);
    ASSERT_TRUE(server.listen("127.0.0.1", 0));
    std::atomic<bool> stop{false};
    std::thread serving([&] { server.run(stop); });
    SharedViewState shared;
    AutoResetEvent ready;
    shared.frameReady = &ready;
    Receiver receiver(shared, "127.0.0.1", server.port(), nullptr);
    receiver.start();
    // The server counts a connection once the receiver has closed it; the second one brings frames again.
    EXPECT_TRUE(eventually([&] { return server.connectionsServed.load() >= 1 && server.framesSent.load() >= 6; },
                           kReconnectTimeout));
    receiver.stop();
    stop = true;
    serving.join();
}

TEST(SilentPeer, AudioPlayerLeavesAStalledConnectionAndConnectsAgain) {
    phonesim::AudioServerOptions o;
    o.port = 0;
    // Five chunks per connection, after which the server holds the line open in silence; ten
    // received chunks therefore mean two full rounds.
    o.plan.totalChunks = 5;
    o.stallAfterLast = true;
    phonesim::AudioServer server(o);
    ASSERT_TRUE(server.listen());
    Running<phonesim::AudioServer> running(server, [](auto& s, auto& stop, std::FILE* out) { s.run(stop, out); });
    SharedViewState shared;
    AudioPlayerOptions options;
    options.port = server.port();
    AudioStreamPlayer player(shared, {}, std::make_unique<FakeWaveOut>(), options);
    player.start();
    EXPECT_TRUE(
        eventually([&] { return player.counters().connections.load() >= 2 && player.counters().chunks.load() >= 10; },
                   kReconnectTimeout));
    EXPECT_EQ(player.counters().badChunks.load(), 0u);
    player.stop();
}

TEST(SilentPeer, CentreRegionReceiverLeavesAStalledConnectionAndAsksAgain) {
    phonesim::RoiServerOptions o;
    o.enabled = true;
    o.port = 0;
    o.fps = 60;
    o.silentAfter = 3;  // then silent for good, its connections left open
    phonesim::RoiServer server(o);
    ASSERT_TRUE(server.listen());
    Running<phonesim::RoiServer> running(server, [](auto& s, auto& stop, std::FILE* out) { s.run(stop, out); });
    SharedViewState shared;
    FakeBackendScript script;
    CenterRoiReceiverOptions options;
    options.port = server.port();
    CenterRoiVideoReceiver receiver(shared, {}, failing_device_decoder(script), DebugLineSink{}, options);
    receiver.start();
    // Both counts are needed: a second connection alone would not show that the receiver asked for
    // its stream again on it.
    EXPECT_TRUE(
        eventually([&] { return receiver.counters().connections.load() >= 2 && server.requestsReceived.load() >= 2; },
                   kReconnectTimeout));
    receiver.stop();
}

// Calls send_video_request() directly on a receiver that is not started, over two real loopback
// connections: one is the region's own link, the other the screen's control link.
TEST(SilentPeer, ARequestThatCannotBeSentEndsTheConnection) {
    std::uint16_t port = 0;
    const SocketHandle listener = tcp_listen_loopback(port);
    const SocketHandle own = tcp_create();
    // 0x7F000001 is 127.0.0.1. Each connect is followed by its accept, so each peer handle belongs
    // to the socket just connected.
    ASSERT_EQ(tcp_connect(own, 0x7F000001, port, 5000), TcpConnectOutcome::Connected);
    const SocketHandle ownPeer = tcp_accept(listener);
    const SocketHandle control = tcp_create();
    ASSERT_EQ(tcp_connect(control, 0x7F000001, port, 5000), TcpConnectOutcome::Connected);
    const SocketHandle controlPeer = tcp_accept(listener);

    SharedViewState shared;
    shared.controlSocket = control;
    FakeBackendScript script;
    CenterRoiVideoReceiver receiver(shared, {}, failing_device_decoder(script), DebugLineSink{});
    EXPECT_TRUE(receiver.send_video_request(own));
    tcp_shutdown(own);  // the link is gone: the next send fails
    EXPECT_FALSE(receiver.send_video_request(own));
    // The screen connection still took both requests.
    char line[16] = {};
    // One request is ZDVIDEO and a newline, 8 bytes, so two calls leave 16, the second one
    // included although it returned false.
    EXPECT_TRUE(tcp_recv_exact(controlPeer, line, 16));
    EXPECT_EQ(std::string(line, 16), "ZDVIDEO\nZDVIDEO\n");
    for (SocketHandle s : {own, ownPeer, control, controlPeer, listener}) tcp_close(s);
}

}  // namespace
