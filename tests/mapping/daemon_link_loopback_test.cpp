// The daemon link over real loopback sockets against the fake daemon endpoint: what the client
// writes is what the daemon side decodes, and the confirmation rule tells a forward without a
// daemon from a daemon.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "app/shared/tcp_socket.h"
#include "mapping/daemonlink/direct_touch_input.h"
#include "mapping/controllers/key_codes.h"
#include "tests/devicelink/scripted_runner.h"
#include "tests/mapping/daemon_link_fakes.h"
#include "tests/tools/phonesim/fake_daemon.h"

namespace {

using ::testing::ElementsAre;

constexpr int kWaitMs = 10000;
// Far beyond the link's send time-out and the time to fill the socket buffers on a loaded machine.
constexpr int kStalledPeerWaitMs = 30000;
using pc_msg::kKeyDown;
using pc_msg::kKillFocus;
using pc_msg::kLButtonDown;
using pc_msg::kLButtonUp;
using pc_msg::kMouseMove;

// Polls until done holds or the wait is over.
bool wait_for(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
}

std::intptr_t point(int x, int y) {
    return static_cast<std::intptr_t>((static_cast<std::uint32_t>(y) << 16) | static_cast<std::uint32_t>(x));
}

// What adb's forward does when nothing listens on the phone: accept, then close at once.
class ClosingForward {
public:
    ClosingForward() {
        listener_ = tcp_listen_loopback(port_);
        thread_ = std::thread([this] {
            for (;;) {
                const SocketHandle client = tcp_accept(listener_);
                if (client == kInvalidSocketHandle) return;
                if (stopping_) {
                    tcp_close(client);
                    return;
                }
                ++accepted_;
                tcp_close(client);
            }
        });
    }
    ~ClosingForward() {
        stopping_ = true;
        tcp_shutdown(listener_);
        wake_loopback_accept(port_);
        thread_.join();
        tcp_close(listener_);
    }
    std::uint16_t port() const { return port_; }
    int accepted() const { return accepted_.load(); }

private:
    std::uint16_t port_ = 0;
    SocketHandle listener_ = kInvalidSocketHandle;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> accepted_{0};
};

class DaemonLinkLoopback : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(daemon.start(0));
        runner.on(" get-state", 0, "device");
        // The phone's size as the deployment asks it.
        runner.on(" shell wm size", 0, "Physical size: 1080x2400\n");
        config.localPort = daemon.port();
        config.portraitRotation = 0;
        config.landscapeRotation = 1;
    }

    std::vector<std::string> wait_log(std::size_t count) {
        EXPECT_TRUE(daemon.wait_for_packets(count, kWaitMs)) << "only " << daemon.packets().size() << " packets";
        return daemon.log();
    }

    FakeDaemon daemon;
    ScriptedRunner runner;
    FakeDaemonHost host;
    FakeMirrorWindow window;
    InputDaemonConfig config;
};

TEST_F(DaemonLinkLoopback, ConnectEndsWithTheForcedRotationAndAReleaseAll) {
    InputDaemonClient client(runner, platform_input_daemon_transport(), host);
    config.rotation = 1;
    ASSERT_TRUE(client.connect(config));
    EXPECT_THAT(wait_log(2), ElementsAre("Config rotation=1 ui=0x0 phys=0x0", "ReleasePcTouches"));
    EXPECT_EQ(daemon.connections(), 1);
}

TEST_F(DaemonLinkLoopback, TheDaemonDecodesEveryCommandTheClientWrites) {
    InputDaemonClient client(runner, platform_input_daemon_transport(), host);
    ASSERT_TRUE(client.connect(config));
    EXPECT_TRUE(client.send_touch_down(3, -5, 1200000));
    EXPECT_TRUE(client.send_touch_move(3, 400000, 600000));
    ASSERT_TRUE(daemon.wait_for_packets(3, kWaitMs));
    const auto touches = daemon.touches();
    ASSERT_EQ(touches.size(), 1u);
    EXPECT_EQ(touches[0].slot, 3);
    EXPECT_EQ(touches[0].x, 400000);
    EXPECT_EQ(touches[0].y, 600000);
    EXPECT_TRUE(client.send_touch_up(3));
    EXPECT_TRUE(client.send_key(30, true));
    EXPECT_TRUE(client.send_wheel(-2));
    EXPECT_TRUE(client.send_display_config(3, 1920, 1080, 0, 0));
    EXPECT_THAT(wait_log(7), ElementsAre("ReleasePcTouches", "TouchDown slot=3 x=0 y=1000000",
                                         "TouchMove slot=3 x=400000 y=600000", "TouchUp slot=3", "Key code=30 down=1",
                                         "Wheel notches=-2", "Config rotation=3 ui=1920x1080 phys=0x0"));
    EXPECT_TRUE(daemon.touches().empty());
    client.disconnect();
    EXPECT_THAT(wait_log(8).back(), "ReleasePcTouches");
}

TEST_F(DaemonLinkLoopback, ADragOverTheMirrorWindowArrivesAsDownMovesUp) {
    PcDirectTouchInput input(window, runner, platform_input_daemon_transport(), host);
    ASSERT_TRUE(input.start(window.handle, config));
    input.on_frame_size(1920, 1080);
    input.set_view_transform(0, 0, 1920, 1080, 1920, 1080);
    std::intptr_t result = 0;
    input.on_window_message(window.handle, kLButtonDown, 0, point(960, 540), result);
    ASSERT_TRUE(daemon.wait_for_packets(3, kWaitMs));
    const auto held = daemon.touches();
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].x, 500000);
    EXPECT_EQ(held[0].y, 500000);
    input.on_window_message(window.handle, kMouseMove, 0, point(1440, 756), result);
    input.on_window_message(window.handle, kLButtonUp, 0, point(1440, 756), result);
    input.on_window_message(window.handle, kKeyDown, 'A', 0x001E0001, result);
    EXPECT_THAT(wait_log(7), ElementsAre("ReleasePcTouches", "Config rotation=1 ui=1920x1080 phys=0x0",
                                         "TouchDown slot=0 x=500000 y=500000", "TouchMove slot=0 x=750000 y=750000",
                                         "TouchMove slot=0 x=750000 y=750000", "TouchUp slot=0", "Key code=30 down=1"));
    EXPECT_TRUE(daemon.touches().empty());
}

TEST_F(DaemonLinkLoopback, FocusLossAndStopLeaveNoTouchDown) {
    PcDirectTouchInput input(window, runner, platform_input_daemon_transport(), host);
    ASSERT_TRUE(input.start(window.handle, config));
    input.set_view_transform(0, 0, 1920, 1080, 1920, 1080);
    std::intptr_t result = 0;
    input.on_window_message(window.handle, kLButtonDown, 0, point(100, 540), result);
    ASSERT_TRUE(input.send_touch_down(7, 10, 10));  // a mapping controller's touch
    ASSERT_TRUE(daemon.wait_for_packets(3, kWaitMs));
    EXPECT_EQ(daemon.touches().size(), 2u);
    input.on_window_message(window.handle, kKillFocus, 0, 0, result);
    ASSERT_TRUE(daemon.wait_for_packets(5, kWaitMs));
    EXPECT_TRUE(daemon.touches().empty());

    input.on_window_message(window.handle, kLButtonDown, 0, point(100, 540), result);
    ASSERT_TRUE(daemon.wait_for_packets(6, kWaitMs));
    EXPECT_EQ(daemon.touches().size(), 1u);
    input.stop();
    const auto log = wait_log(8);
    EXPECT_THAT(std::vector<std::string>(log.end() - 2, log.end()), ElementsAre("TouchUp slot=0", "ReleasePcTouches"));
    EXPECT_TRUE(daemon.touches().empty());
}

TEST_F(DaemonLinkLoopback, ADaemonThatGoesAwayTurnsTheNextSendsIntoAFailure) {
    InputDaemonClient client(runner, platform_input_daemon_transport(), host);
    ASSERT_TRUE(client.connect(config));
    ASSERT_TRUE(daemon.wait_for_packets(1, kWaitMs));
    daemon.stop();
    // The first writes after the peer closed may still be buffered; a later one fails.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (client.send_touch_move(0, 1, 1) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(client.is_connected());
    EXPECT_EQ(client.status_text(), u"tessil：发送失败");
}

// The daemon's end closes while nothing is sent: the link's watch takes it down and wakes the
// window's loop, which redeploys it before the next input would have failed.
TEST_F(DaemonLinkLoopback, ADaemonThatClosesIsNoticedWithoutAnyInputAndWakesTheWindow) {
    PcDirectTouchInput input(window, runner, platform_input_daemon_transport(), host);
    ASSERT_TRUE(input.start(window.handle, config));
    ASSERT_TRUE(daemon.wait_for_packets(1, kWaitMs));
    const int wakesBefore = window.wakes.load();
    daemon.drop_client();
    EXPECT_TRUE(wait_for([&] { return !input.is_connected(); })) << "the closed link still counts as up";
    EXPECT_TRUE(wait_for([&] { return window.wakes.load() > wakesBefore; })) << "the window's loop was not woken";
    EXPECT_EQ(input.status_text(), u"tessil：已断开");
    EXPECT_EQ(daemon.packets().size(), 1u) << "nothing was sent to find out";
    ASSERT_TRUE(input.start(window.handle, config));
    EXPECT_TRUE(daemon.wait_for_connections(2, kWaitMs));
    EXPECT_TRUE(input.is_connected());
}

// A peer that keeps the connection open and never reads, as a daemon that hangs or a Wi-Fi link
// gone half-open behind adb's forward: the sender's buffers fill up. The sends run on the main
// thread, so one that waits for such a peer freezes the window.
TEST_F(DaemonLinkLoopback, APeerThatStopsReadingTurnsASendIntoAFailureInsteadOfAHang) {
    std::uint16_t port = 0;
    const SocketHandle listener = tcp_listen_loopback(port);
    ASSERT_NE(listener, kInvalidSocketHandle);
    tcp_set_receive_buffer(listener, 4096);
    InputDaemonClient client(runner, platform_input_daemon_transport(), host);
    config.localPort = port;
    ASSERT_TRUE(client.connect(config));  // completed in the backlog; the peer is taken only now
    const SocketHandle peer = tcp_accept(listener);
    ASSERT_NE(peer, kInvalidSocketHandle);

    std::atomic<bool> gaveUp{false};
    std::thread sender([&] {
        while (client.send_touch_move(0, 1, 1)) {
        }
        gaveUp = true;
    });
    // Bounded only against waiting for the peer: a send that waits for it never gets here.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStalledPeerWaitMs);
    while (!gaveUp && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const bool ended = gaveUp;
    tcp_close(peer);  // unread bytes make this a reset, which ends a send still waiting
    sender.join();
    tcp_close(listener);
    EXPECT_TRUE(ended) << "a send to a peer that stopped reading waited for it";
    EXPECT_FALSE(client.is_connected());
    EXPECT_EQ(client.status_text(), u"tessil：发送失败");
}

// The real sockets, noting every send to a handle that was closed and not given out again.
class CloseWatchingTransport final : public InputDaemonTransport {
public:
    int sends_after_close() const { return sendsAfterClose_.load(); }

    bool startup() override { return inner_.startup(); }
    SocketHandle create() override {
        const SocketHandle socket = inner_.create();
        std::lock_guard<std::mutex> lock(mutex_);
        closed_.erase(socket);
        return socket;
    }
    bool set_no_delay(SocketHandle socket) override { return inner_.set_no_delay(socket); }
    bool connect_loopback(SocketHandle socket, std::uint16_t port) override {
        return inner_.connect_loopback(socket, port);
    }
    bool confirm_open(SocketHandle socket) override { return inner_.confirm_open(socket); }
    bool send_all(SocketHandle socket, const std::uint8_t* data, std::size_t size) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (closed_.count(socket) != 0) ++sendsAfterClose_;
        }
        return inner_.send_all(socket, data, size);
    }
    bool wait_closed(SocketHandle socket, const std::atomic<bool>& stop) override {
        return inner_.wait_closed(socket, stop);
    }
    void shutdown(SocketHandle socket) override { inner_.shutdown(socket); }
    void close(SocketHandle socket) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closed_.insert(socket);
        }
        inner_.close(socket);
    }

private:
    InputDaemonTransport& inner_ = platform_input_daemon_transport();
    std::mutex mutex_;
    std::set<SocketHandle> closed_;
    std::atomic<int> sendsAfterClose_{0};
};

// The main thread sends while the deployment's thread takes the link down and makes it again: no
// send reaches a closed handle. (Under ThreadSanitizer a send and a close of one handle that are
// not ordered show as a race on that file descriptor, however the timing falls.)
TEST_F(DaemonLinkLoopback, SendsBesideRedeploymentsNeverReachAClosedSocket) {
    CloseWatchingTransport transport;
    InputDaemonClient client(runner, transport, host);
    std::atomic<bool> done{false};
    std::atomic<int> delivered{0};
    std::thread sender([&] {
        while (!done) {
            if (client.send_touch_move(0, 500000, 500000)) ++delivered;
            std::this_thread::yield();
        }
    });
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(client.connect(config));
        const int before = delivered.load();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        while (delivered.load() < before + 5 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        client.disconnect();
    }
    done = true;
    sender.join();
    EXPECT_EQ(transport.sends_after_close(), 0);
    EXPECT_GE(delivered.load(), 100) << "the sends never met the link";
}

TEST_F(DaemonLinkLoopback, AForwardWithNothingBehindItIsNotAConnection) {
    ClosingForward forward;
    InputDaemonClient client(runner, platform_input_daemon_transport(), host);
    config.localPort = forward.port();
    EXPECT_FALSE(client.connect(config));
    EXPECT_FALSE(client.is_connected());
    EXPECT_EQ(forward.accepted(), 30);
    EXPECT_EQ(client.status_text(), u"tessil：连接daemon失败，请看 /data/local/tmp/tessild.log");
}

TEST_F(DaemonLinkLoopback, NothingListeningGivesUpAfterThirtyAttempts) {
    const std::uint16_t port = daemon.port();
    daemon.stop();
    InputDaemonClient client(runner, platform_input_daemon_transport(), host);
    config.localPort = port;
    EXPECT_FALSE(client.connect(config));
    EXPECT_EQ(client.status_text(), u"tessil：连接daemon失败，请看 /data/local/tmp/tessild.log");
    EXPECT_EQ(std::count(host.sleeps.begin(), host.sleeps.end(), 100), 30);
}

TEST_F(DaemonLinkLoopback, TheTouchDotsHookSeesTheHeldTouches) {
    set_fake_daemon_for_touch_dots(&daemon);
    InputDaemonClient client(runner, platform_input_daemon_transport(), host);
    ASSERT_TRUE(client.connect(config));
    client.send_touch_down(2, 250000, 750000);
    ASSERT_TRUE(daemon.wait_for_packets(2, kWaitMs));
    const auto dots = fake_daemon_touches_for_dots();
    ASSERT_EQ(dots.size(), 1u);
    EXPECT_EQ(dots[0].slot, 2);
    set_fake_daemon_for_touch_dots(nullptr);
    EXPECT_TRUE(fake_daemon_touches_for_dots().empty());
}

}  // namespace

namespace {

TEST(TouchDots, EachHeldTouchIsADotWhereItLands) {
    constexpr int kWidth = 200;
    constexpr int kHeight = 400;
    std::vector<std::uint8_t> picture(static_cast<std::size_t>(kWidth) * kHeight * 4, 0);
    draw_touch_dots(picture.data(), kWidth, kHeight, {{0, 500000, 250000}, {1, 1000000, 1000000}});
    const auto red_at = [&](int x, int y) {
        const std::uint8_t* px = &picture[(static_cast<std::size_t>(y) * kWidth + x) * 4];
        return px[2] == kTouchDotRed && px[1] == kTouchDotGreen && px[0] == kTouchDotBlue;
    };
    EXPECT_TRUE(red_at(99, 99));    // the first touch's centre: (0.5 * 199, 0.25 * 399)
    EXPECT_TRUE(red_at(199, 399));  // a touch on the corner is clipped, not skipped
    EXPECT_FALSE(red_at(10, 10));
    EXPECT_FALSE(red_at(99, 99 + touch_dot_radius(kWidth, kHeight) + 1));
    const std::size_t reds = static_cast<std::size_t>(std::count_if(picture.begin(), picture.end(),
                                                                    [](std::uint8_t b) { return b == kTouchDotRed; }));
    EXPECT_GT(reds, 0u);
}

}  // namespace
