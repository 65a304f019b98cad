#include "app/shared/tcp_socket.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::uint32_t kLoopback = 0x7F000001u;
// What a wait that ends on its own must stay under however loaded the machine is; a wait that
// does not end on its own (a missed cancel) takes far longer.
constexpr std::chrono::seconds kLongerThanAnyLoad{30};

// A connected pair on 127.0.0.1: client from tcp_create/tcp_connect, server from tcp_accept.
struct LoopbackPair {
    SocketHandle listener = kInvalidSocketHandle;
    SocketHandle client = kInvalidSocketHandle;
    SocketHandle server = kInvalidSocketHandle;
    std::uint16_t port = 0;

    LoopbackPair() {
        listener = tcp_listen_loopback(port);
        if (listener == kInvalidSocketHandle) return;
        client = tcp_create();
        if (client == kInvalidSocketHandle) return;
        if (tcp_connect(client, kLoopback, port, 5000) != TcpConnectOutcome::Connected) return;
        server = tcp_accept(listener);
    }
    ~LoopbackPair() {
        tcp_close(client);
        tcp_close(server);
        tcp_close(listener);
    }
    bool ok() const { return server != kInvalidSocketHandle; }
};

TEST(TcpSocketAddress, AcceptsOnlyStrictDottedQuads) {
    struct Case {
        const char* text;
        bool ok;
        std::uint32_t address;
    };
    const Case cases[] = {
        {"127.0.0.1", true, 0x7F000001u},
        {"192.168.1.20", true, 0xC0A80114u},
        {"255.255.255.255", true, 0xFFFFFFFFu},
        {"0.0.0.0", true, 0u},
        {"localhost", false, 0},
        {"256.1.1.1", false, 0},
        {"1.2.3", false, 0},
        {"1.2.3.4.5", false, 0},
        {"1.2.3.4 ", false, 0},
        {"", false, 0},
        {"1..2.3", false, 0},
        {"0001.2.3.4", false, 0},
        {"-1.2.3.4", false, 0},
    };
    for (const Case& c : cases) {
        std::uint32_t address = 0xDEADBEEFu;
        EXPECT_EQ(tcp_parse_ipv4(c.text, address), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(address, c.address) << c.text;
        }
    }
}

TEST(TcpSocket, SendsAndReceivesExactByteCountsBothWays) {
    LoopbackPair pair;
    ASSERT_TRUE(pair.ok());
    std::string big(300000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
    std::thread sender([&] { EXPECT_TRUE(tcp_send_all(pair.server, big.data(), big.size())); });
    std::string got(big.size(), '\0');
    EXPECT_TRUE(tcp_recv_exact(pair.client, got.data(), got.size()));
    sender.join();
    EXPECT_EQ(got, big);

    ASSERT_TRUE(tcp_send_all(pair.client, "ping", 4));
    char back[4] = {};
    ASSERT_TRUE(tcp_recv_exact(pair.server, back, 4));
    EXPECT_EQ(std::memcmp(back, "ping", 4), 0);
}

TEST(TcpSocket, ReportsBytesAvailableWithoutConsumingThem) {
    LoopbackPair pair;
    ASSERT_TRUE(pair.ok());
    EXPECT_EQ(tcp_bytes_available(pair.client), 0);
    ASSERT_TRUE(tcp_send_all(pair.server, "abcde", 5));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (tcp_bytes_available(pair.client) < 5 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(tcp_bytes_available(pair.client), 5);
    char got[8] = {};
    EXPECT_EQ(tcp_recv(pair.client, got, sizeof got), 5);
}

TEST(TcpSocket, ReceiveTimeoutIsReportedApartFromFailure) {
    LoopbackPair pair;
    ASSERT_TRUE(pair.ok());
    ASSERT_TRUE(tcp_set_receive_timeout(pair.client, 100));
    char byte = 0;
    EXPECT_EQ(tcp_recv(pair.client, &byte, 1), kTcpRecvTimedOut);
}

// A peer that stopped reading fills the buffers; the send gives up after its time-out instead of
// waiting for ever.
TEST(TcpSocket, SendTimeoutEndsASendToAPeerThatStoppedReading) {
    LoopbackPair pair;
    ASSERT_TRUE(pair.ok());
    tcp_set_send_buffer(pair.client, 65536);
    tcp_set_receive_buffer(pair.server, 65536);
    ASSERT_TRUE(tcp_set_send_timeout(pair.client, 100));
    const std::string flood(16 * 1024 * 1024, 'x');
    EXPECT_FALSE(tcp_send_all(pair.client, flood.data(), flood.size()));
}

TEST(TcpSocket, PeerCloseReadsAsZero) {
    LoopbackPair pair;
    ASSERT_TRUE(pair.ok());
    tcp_close(pair.server);
    pair.server = kInvalidSocketHandle;
    char byte = 0;
    EXPECT_EQ(tcp_recv(pair.client, &byte, 1), 0);
    EXPECT_FALSE(tcp_recv_exact(pair.client, &byte, 1));
}

TEST(TcpSocket, CancelFlagEndsAWaitingReceive) {
    LoopbackPair pair;
    ASSERT_TRUE(pair.ok());
    std::atomic<bool> cancel{false};
    std::int64_t result = 1;
    std::thread reader([&] {
        char byte = 0;
        result = tcp_recv(pair.client, &byte, 1, &cancel);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let the reader wait; not needed for correctness
    const auto start = std::chrono::steady_clock::now();
    cancel = true;
    tcp_shutdown(pair.client);
    reader.join();
    EXPECT_LE(result, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, kLongerThanAnyLoad);
}

TEST(TcpSocket, CancellableReceiveStillDeliversData) {
    LoopbackPair pair;
    ASSERT_TRUE(pair.ok());
    std::atomic<bool> cancel{false};
    ASSERT_TRUE(tcp_send_all(pair.server, "xyz", 3));
    char got[3] = {};
    EXPECT_TRUE(tcp_recv_exact(pair.client, got, 3, &cancel));
    EXPECT_EQ(std::memcmp(got, "xyz", 3), 0);
}

#ifndef _WIN32
// Wine leaves a blocked receive waiting after shutdown; Linux (and Windows itself) end it.
TEST(TcpSocket, ShutdownFromAnotherThreadEndsABlockedReceive) {
    LoopbackPair pair;
    ASSERT_TRUE(pair.ok());
    std::int64_t result = 1;
    std::thread reader([&] {
        char byte = 0;
        result = tcp_recv(pair.client, &byte, 1);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    tcp_shutdown(pair.client);
    reader.join();
    EXPECT_LE(result, 0);
}
#endif

TEST(TcpSocket, OptionsAreAcceptedAndBufferSizesReadBack) {
    const SocketHandle s = tcp_create();
    ASSERT_NE(s, kInvalidSocketHandle);
    EXPECT_TRUE(tcp_set_no_delay(s, true));
    EXPECT_TRUE(tcp_set_receive_buffer(s, 1 << 16));
    EXPECT_TRUE(tcp_set_send_buffer(s, 1 << 15));
    EXPECT_GE(tcp_get_receive_buffer(s), 1 << 15);
    EXPECT_GT(tcp_get_send_buffer(s), 0);
    tcp_close(s);
}

#ifndef _WIN32
// A peer that vanishes without a word (a phone pulled off Wi-Fi) is found by the keepalive probes:
// they must be on, with the idle time and interval in whole seconds, rounded up from below one.
TEST(TcpSocket, KeepaliveIsOnWithItsIdleTimeIntervalAndProbes) {
    const SocketHandle s = tcp_create();
    ASSERT_NE(s, kInvalidSocketHandle);
    ASSERT_TRUE(tcp_set_keepalive(s, 5000, 500));
    const int fd = static_cast<int>(static_cast<std::intptr_t>(s));
    const auto option = [fd](int level, int name) {
        int value = -1;
        socklen_t length = sizeof value;
        return getsockopt(fd, level, name, &value, &length) == 0 ? value : -1;
    };
    EXPECT_NE(option(SOL_SOCKET, SO_KEEPALIVE), 0);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPIDLE), 5);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPINTVL), 1);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPCNT), 3);
    tcp_close(s);
}
#endif

TEST(TcpSocket, ConnectToAClosedPortIsRefused) {
    std::uint16_t port = 0;
    const SocketHandle listener = tcp_listen_loopback(port);
    ASSERT_NE(listener, kInvalidSocketHandle);
    tcp_close(listener);  // the port is now free and nobody listens
    const SocketHandle s = tcp_create();
    ASSERT_NE(s, kInvalidSocketHandle);
    const TcpConnectOutcome outcome = tcp_connect(s, kLoopback, port, 5000);
    EXPECT_TRUE(outcome == TcpConnectOutcome::Refused || outcome == TcpConnectOutcome::Failed);
    tcp_close(s);
}

TEST(TcpSocket, ConnectEndsEarlyWhenCancelled) {
    // A listener whose queue of connections not yet accepted is full drops further handshakes, so
    // a connect to it stays pending until cancelled; everything stays on the loopback.
    std::uint16_t port = 0;
    const SocketHandle listener = tcp_listen_loopback(port);
    ASSERT_NE(listener, kInvalidSocketHandle);
    std::vector<SocketHandle> queued;
    bool full = false;
    for (int i = 0; i < 64 && !full; ++i) {
        queued.push_back(tcp_create());
        ASSERT_NE(queued.back(), kInvalidSocketHandle);
        full = tcp_connect(queued.back(), kLoopback, port, 1000) != TcpConnectOutcome::Connected;
    }
    ASSERT_TRUE(full) << "the listener took every connection";
    const SocketHandle s = tcp_create();
    ASSERT_NE(s, kInvalidSocketHandle);
    std::atomic<bool> cancel{true};
    const auto start = std::chrono::steady_clock::now();
    const TcpConnectOutcome outcome = tcp_connect(s, kLoopback, port, -1, &cancel);
    EXPECT_NE(outcome, TcpConnectOutcome::Connected);
    // Uncancelled it would wait out the system's handshake retries, minutes.
    EXPECT_LT(std::chrono::steady_clock::now() - start, kLongerThanAnyLoad);
    tcp_close(s);
    for (const SocketHandle q : queued) tcp_close(q);
    tcp_close(listener);
}

}  // namespace
