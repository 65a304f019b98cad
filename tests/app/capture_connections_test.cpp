/*
 * Checks that ending the capture connections shuts each valid socket down once, under the shared
 * mutex, and clears the stored handles without closing the sockets. The first tests use made-up
 * handle numbers and a recording callback; the later ones use real loopback connections, to show
 * that the peer sees an orderly end and that a running receiver connects again by itself.
 * Time-outs bound the waits for data, so a failure is reported instead of hanging.
 */
#include "app/capture_connections.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "app/shared/auto_reset_event.h"
#include "app/shared/tcp_socket.h"
#include "mirror/screen_receiver.h"

namespace {

constexpr std::uint32_t kLoopback = 0x7F000001u;

TEST(CaptureConnections, ShutsDownScreenVideoAndSoundAndForgetsTheHandles) {
    SharedViewState shared;
    shared.controlSocket = 11;
    shared.videoSocket = 22;
    shared.audioSocket = 33;
    std::vector<SocketHandle> shut;
    shut_down_capture_connections(shared, [&](SocketHandle s) {
        // Called under socketMutex: a sender of parameter lines must not see the handle meanwhile.
        bool free = true;
        // The lock is tried from a second thread because calling try_lock on a std::mutex the same
        // thread already holds is undefined. The join makes the result visible before it is
        // checked.
        std::thread other([&] {
            free = shared.socketMutex.try_lock();
            if (free) shared.socketMutex.unlock();
        });
        other.join();
        EXPECT_FALSE(free);
        shut.push_back(s);
    });
    EXPECT_EQ(shut, (std::vector<SocketHandle>{11, 22, 33}));
    EXPECT_EQ(shared.controlSocket, kInvalidSocketHandle);
    EXPECT_EQ(shared.videoSocket, kInvalidSocketHandle);
    EXPECT_EQ(shared.audioSocket, kInvalidSocketHandle);
}

TEST(CaptureConnections, InvalidHandlesAreLeftAlone) {
    SharedViewState shared;
    shared.videoSocket = 22;
    std::vector<SocketHandle> shut;
    shut_down_capture_connections(shared, [&](SocketHandle s) { shut.push_back(s); });
    EXPECT_EQ(shut, std::vector<SocketHandle>{22});
    // The first call cleared the stored handle 22, so a repeated call must find nothing left to
    // shut down.
    shut.clear();
    shut_down_capture_connections(shared, [&](SocketHandle s) { shut.push_back(s); });
    EXPECT_TRUE(shut.empty());
}

TEST(CaptureConnections, ThePhoneSideSeesTheEndAndTheOwnerStillClosesItsHandle) {
    std::uint16_t port = 0;
    const SocketHandle listener = tcp_listen_loopback(port);
    ASSERT_NE(listener, kInvalidSocketHandle);
    const SocketHandle client = tcp_create();
    ASSERT_NE(client, kInvalidSocketHandle);
    // Connecting before accepting works on a single thread because the system completes the
    // connection into the listener's queue; the accept below only takes it out.
    ASSERT_EQ(tcp_connect(client, kLoopback, port, 5000), TcpConnectOutcome::Connected);
    const SocketHandle phone = tcp_accept(listener);
    ASSERT_NE(phone, kInvalidSocketHandle);
    ASSERT_TRUE(tcp_set_receive_timeout(phone, 5000));
    ASSERT_TRUE(tcp_set_receive_timeout(client, 5000));

    SharedViewState shared;
    shared.controlSocket = client;
    shut_down_capture_connections(shared, &tcp_shutdown);

    char byte = 0;
    EXPECT_EQ(tcp_recv(phone, &byte, 1), 0);  // orderly end, not the time-out
    // The local end is finished too, but its handle is still open, so these reads must return at
    // once with an end or an error rather than wait out the 5 seconds.
    EXPECT_LE(tcp_recv(client, &byte, 1), 0);
    EXPECT_NE(tcp_recv(client, &byte, 1), kTcpRecvTimedOut);
    tcp_close(client);  // the receiver thread's close: the handle was not closed before
    tcp_close(phone);
    tcp_close(listener);
}

template <typename Predicate>
bool wait_until(Predicate predicate, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (predicate()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // One last look after the deadline, so a condition that came true during the final sleep still
    // counts.
    return predicate();
}

// The receiver's thread changes this field while the test runs, so it is read under the same
// mutex.
SocketHandle shared_control_socket(SharedViewState& shared) {
    std::lock_guard<std::mutex> lock(shared.socketMutex);
    return shared.controlSocket;
}

TEST(CaptureConnections, TheScreenReceiverComesBackOnANewConnection) {
    SharedViewState shared;
    AutoResetEvent ready;
    shared.frameReady = &ready;
    std::uint16_t port = 0;
    const SocketHandle listener = tcp_listen_loopback(port);
    ASSERT_NE(listener, kInvalidSocketHandle);
    Receiver receiver(shared, "127.0.0.1", port, nullptr);
    receiver.start();
    const SocketHandle phone = tcp_accept(listener);
    ASSERT_NE(phone, kInvalidSocketHandle);
    // The accept can return before the receiver has stored its handle. Without this wait the
    // shutdown below could find no valid handle and leave the connection running.
    ASSERT_TRUE(wait_until([&] { return shared_control_socket(shared) != kInvalidSocketHandle; }));

    shut_down_capture_connections(shared, &tcp_shutdown);
    EXPECT_EQ(shared_control_socket(shared), kInvalidSocketHandle);
    ASSERT_TRUE(tcp_set_receive_timeout(phone, 5000));
    char byte = 0;
    EXPECT_EQ(tcp_recv(phone, &byte, 1), 0);
    tcp_close(phone);  // as the capture service does when its peer has gone

    ASSERT_EQ(tcp_wait_readable(listener, 10000), 1) << "the receiver never connected again";
    const SocketHandle again = tcp_accept(listener);
    ASSERT_NE(again, kInvalidSocketHandle);
    EXPECT_TRUE(wait_until([&] { return shared_control_socket(shared) != kInvalidSocketHandle; }));
    receiver.stop();
    tcp_close(again);
    tcp_close(listener);
}

}  // namespace
