// Winsock 2 edge of the socket service.
#include <winsock2.h>
#include <mstcpip.h>
#include <ws2tcpip.h>

#include <climits>

#include "app/shared/tcp_socket.h"

namespace {

SOCKET sock_of(SocketHandle socket) { return static_cast<SOCKET>(socket); }
SocketHandle handle_of(SOCKET socket) {
    return socket == INVALID_SOCKET ? kInvalidSocketHandle : static_cast<SocketHandle>(socket);
}

// Winsock must be started once per process before the first socket; it stays up until exit.
bool ensure_winsock() {
    // The first call runs WSAStartup and later calls reuse its stored result. Threads that arrive
    // during that first call wait for it, and a failed start is not tried again.
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

bool set_int_option(SocketHandle socket, int level, int option, int value) {
    return setsockopt(sock_of(socket), level, option, reinterpret_cast<const char*>(&value), sizeof value) == 0;
}

int get_int_option(SocketHandle socket, int level, int option) {
    int value = 0;
    int length = sizeof value;
    // A failed query also gives 0, so callers cannot tell it from an option whose value is 0.
    if (getsockopt(sock_of(socket), level, option, reinterpret_cast<char*>(&value), &length) != 0) return 0;
    return value;
}

sockaddr_in ipv4_address(std::uint32_t addressHostOrder, std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(addressHostOrder);
    return address;
}

bool set_blocking(SOCKET socket, bool blocking) {
    u_long nonBlocking = blocking ? 0 : 1;
    return ioctlsocket(socket, FIONBIO, &nonBlocking) == 0;
}

// Winsock takes lengths as int, so a larger size is cut to INT_MAX rather than turning negative;
// tcp_send_all loops for the rest.
int clamp_to_int(std::size_t n) { return n > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(n); }

}  // namespace

SocketHandle tcp_create() {
    if (!ensure_winsock()) return kInvalidSocketHandle;
    return handle_of(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
}

// Starts the connect in non-blocking mode and waits for it in short select slices, so that the
// cancel flag and the time limit are noticed between slices. A negative timeoutMs means no limit.
// The socket is not closed on any outcome; that stays with the caller.
TcpConnectOutcome tcp_connect(SocketHandle socket, std::uint32_t addressHostOrder, std::uint16_t port, int timeoutMs,
                              const std::atomic<bool>* cancel) {
    const SOCKET s = sock_of(socket);
    const sockaddr_in address = ipv4_address(addressHostOrder, port);
    if (!set_blocking(s, false)) return TcpConnectOutcome::Failed;
    TcpConnectOutcome outcome = TcpConnectOutcome::Failed;
    if (::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        outcome = TcpConnectOutcome::Connected;
    } else if (WSAGetLastError() == WSAECONNREFUSED) {
        outcome = TcpConnectOutcome::Refused;
    } else if (WSAGetLastError() == WSAEWOULDBLOCK) {
        int waited = 0;
        for (;;) {
            // Checked before the time limit, so a cancel wins when both apply.
            if (cancel && cancel->load()) {
                outcome = TcpConnectOutcome::Cancelled;
                break;
            }
            int slice = kTcpCancelPollMs;
            if (timeoutMs >= 0) {
                // With a timeoutMs of 0 this ends the wait before the first select, so only a
                // connect that finished at once succeeds.
                if (waited >= timeoutMs) {
                    outcome = TcpConnectOutcome::TimedOut;
                    break;
                }
                // The last slice is shortened to end on the limit: if the slice were 100 ms, a
                // limit of 250 would wait 100, 100 and 50.
                if (timeoutMs - waited < slice) slice = timeoutMs - waited;
            }
            // select overwrites the sets it is given, so they are rebuilt on each pass. Winsock
            // reports a finished connect in the write set and a failed one in the except set,
            // hence both.
            fd_set writable;
            fd_set failed;
            FD_ZERO(&writable);
            FD_ZERO(&failed);
            FD_SET(s, &writable);
            FD_SET(s, &failed);
            timeval wait{};
            wait.tv_sec = slice / 1000;
            wait.tv_usec = (slice % 1000) * 1000;
            const int ready = ::select(0, nullptr, &writable, &failed, &wait);
            // The outcome is still Failed here, and the break still passes through the return to
            // blocking mode.
            if (ready == SOCKET_ERROR) break;
            if (ready > 0) {
                int error = 0;
                int length = sizeof error;
                if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0) break;
                // A socket in the except set did not connect even if SO_ERROR reads 0; without
                // this line it would be taken for Connected.
                if (FD_ISSET(s, &failed) && error == 0) error = WSAECONNREFUSED;
                outcome = error == 0                 ? TcpConnectOutcome::Connected
                          : error == WSAECONNREFUSED ? TcpConnectOutcome::Refused
                                                     : TcpConnectOutcome::Failed;
                break;
            }
            // Counts the slices asked for, not measured time, so the limit is approximate.
            waited += slice;
        }
    }
    // A connected socket stuck in non-blocking mode is reported as Failed, because tcp_send_all
    // would treat a would-block result as an error. Other outcomes are kept.
    if (!set_blocking(s, true) && outcome == TcpConnectOutcome::Connected) return TcpConnectOutcome::Failed;
    return outcome;
}

bool tcp_set_no_delay(SocketHandle socket, bool on) {
    return set_int_option(socket, IPPROTO_TCP, TCP_NODELAY, on ? 1 : 0);
}
bool tcp_set_receive_buffer(SocketHandle socket, int bytes) {
    return set_int_option(socket, SOL_SOCKET, SO_RCVBUF, bytes);
}
bool tcp_set_send_buffer(SocketHandle socket, int bytes) {
    return set_int_option(socket, SOL_SOCKET, SO_SNDBUF, bytes);
}
int tcp_get_receive_buffer(SocketHandle socket) { return get_int_option(socket, SOL_SOCKET, SO_RCVBUF); }
int tcp_get_send_buffer(SocketHandle socket) { return get_int_option(socket, SOL_SOCKET, SO_SNDBUF); }

bool tcp_set_receive_timeout(SocketHandle socket, int milliseconds) {
    // Winsock reads 0 as no timeout, so a negative value means wait without limit.
    const DWORD value = milliseconds < 0 ? 0 : static_cast<DWORD>(milliseconds);
    return setsockopt(sock_of(socket), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&value), sizeof value) ==
           0;
}

bool tcp_set_keepalive(SocketHandle socket, int idleMs, int intervalMs) {
    tcp_keepalive values{};
    values.onoff = 1;
    values.keepalivetime = static_cast<ULONG>(idleMs < 1 ? 1 : idleMs);
    values.keepaliveinterval = static_cast<ULONG>(intervalMs < 1 ? 1 : intervalMs);
    DWORD returned = 0;
    if (WSAIoctl(sock_of(socket), SIO_KEEPALIVE_VALS, &values, sizeof values, nullptr, 0, &returned, nullptr,
                 nullptr) == 0)
        return true;
    // Without the timing control the system's own keepalive timing still ends a dead link.
    return set_int_option(socket, SOL_SOCKET, SO_KEEPALIVE, 1);
}

bool tcp_set_send_timeout(SocketHandle socket, int milliseconds) {
    const DWORD value = milliseconds < 0 ? 0 : static_cast<DWORD>(milliseconds);
    return setsockopt(sock_of(socket), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&value), sizeof value) ==
           0;
}

// Returns the bytes received, which may be fewer than maxBytes. With a non-zero maxBytes, 0 means
// the peer has closed its sending side. Negative results become one of the two kTcpRecv codes.
std::int64_t tcp_recv_once(SocketHandle socket, void* buffer, std::size_t maxBytes) {
    const int got = ::recv(sock_of(socket), static_cast<char*>(buffer), clamp_to_int(maxBytes), 0);
    if (got >= 0) return got;
    return WSAGetLastError() == WSAETIMEDOUT ? kTcpRecvTimedOut : kTcpRecvFailed;
}

// send may take only part of the data, so it is repeated from the first unsent byte. After false,
// some bytes may already have gone out. An n of 0 returns true without touching the socket.
bool tcp_send_all(SocketHandle socket, const void* data, std::size_t n) {
    const auto* in = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < n) {
        const int sent = ::send(sock_of(socket), in + done, clamp_to_int(n - done), 0);
        if (sent <= 0) return false;
        done += static_cast<std::size_t>(sent);
    }
    return true;
}

// Returns 1 when the socket is in either set, 0 on timeout and -1 on error. A closed connection
// also counts as readable, so 1 does not promise data.
int tcp_wait_readable(SocketHandle socket, int timeoutMs) {
    fd_set readable;
    fd_set failed;
    FD_ZERO(&readable);
    FD_ZERO(&failed);
    FD_SET(sock_of(socket), &readable);
    FD_SET(sock_of(socket), &failed);
    timeval wait{};
    wait.tv_sec = timeoutMs / 1000;
    wait.tv_usec = (timeoutMs % 1000) * 1000;
    // A null wait blocks without limit, while a timeoutMs of 0 only polls.
    const int ready = ::select(0, &readable, nullptr, &failed, timeoutMs < 0 ? nullptr : &wait);
    if (ready == SOCKET_ERROR) return -1;
    return ready > 0 ? 1 : 0;
}

std::int64_t tcp_bytes_available(SocketHandle socket) {
    u_long count = 0;
    if (ioctlsocket(sock_of(socket), FIONREAD, &count) != 0) return -1;
    return static_cast<std::int64_t>(count);
}

// Ends traffic both ways but keeps the handle, so tcp_close is still needed.
void tcp_shutdown(SocketHandle socket) {
    if (socket != kInvalidSocketHandle) ::shutdown(sock_of(socket), SD_BOTH);
}

void tcp_close(SocketHandle socket) {
    if (socket != kInvalidSocketHandle) ::closesocket(sock_of(socket));
}

SocketHandle tcp_listen_loopback(std::uint16_t& port) {
    if (!ensure_winsock()) return kInvalidSocketHandle;
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return kInvalidSocketHandle;
    // A port of 0 lets the system choose a free one; getsockname then reads back the real number.
    // The caller's port is written only on success.
    sockaddr_in address = ipv4_address(INADDR_LOOPBACK, port);
    int length = sizeof address;
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(s, 8) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::closesocket(s);
        return kInvalidSocketHandle;
    }
    port = ntohs(address.sin_port);
    return handle_of(s);
}

// The accepted socket is separate from the listener and needs its own tcp_close.
SocketHandle tcp_accept(SocketHandle listener) { return handle_of(::accept(sock_of(listener), nullptr, nullptr)); }
