// BSD-socket edge of the socket service (host builds and tools).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "app/shared/tcp_socket.h"

namespace {

// The all-ones invalid handle converts back to -1, so system calls on it fail with EBADF.
int fd_of(SocketHandle socket) { return static_cast<int>(static_cast<std::intptr_t>(socket)); }
SocketHandle handle_of(int fd) { return fd < 0 ? kInvalidSocketHandle : static_cast<SocketHandle>(fd); }

bool set_int_option(SocketHandle socket, int level, int option, int value) {
    return setsockopt(fd_of(socket), level, option, &value, sizeof value) == 0;
}

// A failed query and a real value of 0 look the same to the caller.
int get_int_option(SocketHandle socket, int level, int option) {
    int value = 0;
    socklen_t length = sizeof value;
    if (getsockopt(fd_of(socket), level, option, &value, &length) != 0) return 0;
    return value;
}

// Port and address arrive in host byte order and are swapped to network order here, so callers
// must not swap them beforehand.
sockaddr_in ipv4_address(std::uint32_t addressHostOrder, std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(addressHostOrder);
    return address;
}

}  // namespace

// SOCK_CLOEXEC keeps the descriptor from leaking into programs this process starts.
SocketHandle tcp_create() { return handle_of(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP)); }

// Makes the socket non-blocking for the attempt, so the wait can be cut into slices that check the
// cancel flag and the time limit. A Cancelled or TimedOut result leaves the socket open; closing
// it stays with the caller.
TcpConnectOutcome tcp_connect(SocketHandle socket, std::uint32_t addressHostOrder, std::uint16_t port, int timeoutMs,
                              const std::atomic<bool>* cancel) {
    const int fd = fd_of(socket);
    const sockaddr_in address = ipv4_address(addressHostOrder, port);
    // The original flags are kept so that they can be put back unchanged after the attempt.
    const int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return TcpConnectOutcome::Failed;
    TcpConnectOutcome outcome = TcpConnectOutcome::Failed;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        outcome = TcpConnectOutcome::Connected;
    } else if (errno == ECONNREFUSED) {
        outcome = TcpConnectOutcome::Refused;
    } else if (errno == EINPROGRESS) {
        int waited = 0;
        for (;;) {
            // The flag is read before the time limit, so a cancel wins when both apply. It is not
            // looked at when connect succeeds or fails at once.
            if (cancel && cancel->load()) {
                outcome = TcpConnectOutcome::Cancelled;
                break;
            }
            int slice = kTcpCancelPollMs;
            if (timeoutMs >= 0) {
                if (waited >= timeoutMs) {
                    outcome = TcpConnectOutcome::TimedOut;
                    break;
                }
                // With timeoutMs 120 the slices are 50, 50 and 20 ms, after which waited reaches
                // the limit and the next round reports TimedOut.
                if (timeoutMs - waited < slice) slice = timeoutMs - waited;
            }
            pollfd entry{fd, POLLOUT, 0};
            const int ready = ::poll(&entry, 1, slice);
            // An interrupted poll goes on to the next slice; any other poll error leaves the
            // outcome at Failed.
            if (ready < 0 && errno != EINTR) break;
            if (ready > 0) {
                // A writable socket only means that the attempt has ended. SO_ERROR tells whether
                // it succeeded, and refusal is kept apart from other errors.
                int error = 0;
                socklen_t length = sizeof error;
                if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) break;
                outcome = error == 0              ? TcpConnectOutcome::Connected
                          : error == ECONNREFUSED ? TcpConnectOutcome::Refused
                                                  : TcpConnectOutcome::Failed;
                break;
            }
            waited += slice;
        }
    }
    // A connected socket that cannot be made blocking again counts as failed, since later receives
    // and sends rely on blocking. Other outcomes are reported as they are.
    if (fcntl(fd, F_SETFL, flags) != 0 && outcome == TcpConnectOutcome::Connected) return TcpConnectOutcome::Failed;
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

// Splits the time into seconds and microseconds: 1500 ms becomes 1 s and 500000 µs. Negative
// values become 0, which turns the timeout off.
bool tcp_set_receive_timeout(SocketHandle socket, int milliseconds) {
    if (milliseconds < 0) milliseconds = 0;
    timeval value{};
    value.tv_sec = milliseconds / 1000;
    value.tv_usec = static_cast<suseconds_t>(milliseconds % 1000) * 1000;
    return setsockopt(fd_of(socket), SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value) == 0;
}

// The options used here take whole seconds, so times are rounded down but kept at 1 or more: 2500
// ms becomes 2 s, 300 ms becomes 1 s. With 5000 and 1000, a silent peer is given up after about 5
// + 3 × 1 = 8 s. A false result can leave the earlier options set.
bool tcp_set_keepalive(SocketHandle socket, int idleMs, int intervalMs) {
    constexpr int kProbes = 3;
    const int idle = idleMs < 1000 ? 1 : idleMs / 1000;
    const int interval = intervalMs < 1000 ? 1 : intervalMs / 1000;
    return set_int_option(socket, SOL_SOCKET, SO_KEEPALIVE, 1) &&
           set_int_option(socket, IPPROTO_TCP, TCP_KEEPIDLE, idle) &&
           set_int_option(socket, IPPROTO_TCP, TCP_KEEPINTVL, interval) &&
           set_int_option(socket, IPPROTO_TCP, TCP_KEEPCNT, kProbes);
}

// Uses the same split and clamping as the receive timeout. When it expires, send reports an error
// or a short count, and tcp_send_all returns false once a send fails.
bool tcp_set_send_timeout(SocketHandle socket, int milliseconds) {
    if (milliseconds < 0) milliseconds = 0;
    timeval value{};
    value.tv_sec = milliseconds / 1000;
    value.tv_usec = static_cast<suseconds_t>(milliseconds % 1000) * 1000;
    return setsockopt(fd_of(socket), SOL_SOCKET, SO_SNDTIMEO, &value, sizeof value) == 0;
}

std::int64_t tcp_recv_once(SocketHandle socket, void* buffer, std::size_t maxBytes) {
    for (;;) {
        const ssize_t got = ::recv(fd_of(socket), buffer, maxBytes, 0);
        if (got >= 0) return got;
        if (errno == EINTR) continue;
        // On a blocking socket this is how an expired SO_RCVTIMEO shows up, so it is reported as a
        // time-out, not as a broken connection.
        if (errno == EAGAIN || errno == EWOULDBLOCK) return kTcpRecvTimedOut;
        return kTcpRecvFailed;
    }
}

// One send may take only part of the data, so the loop continues from the first unsent byte. After
// false, an unknown part may already have gone out, so the message cannot simply be repeated on
// the same stream.
bool tcp_send_all(SocketHandle socket, const void* data, std::size_t n) {
    const auto* in = static_cast<const unsigned char*>(data);
    std::size_t done = 0;
    while (done < n) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
        // SIGPIPE would by default end the process.
        const ssize_t sent = ::send(fd_of(socket), in + done, n - done, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        done += static_cast<std::size_t>(sent);
    }
    return true;
}

int tcp_wait_readable(SocketHandle socket, int timeoutMs) {
    pollfd entry{fd_of(socket), POLLIN, 0};
    const int ready = ::poll(&entry, 1, timeoutMs < 0 ? -1 : timeoutMs);
    // A signal reads as "not ready", so 0 can come back before the full time has passed.
    if (ready < 0) return errno == EINTR ? 0 : -1;
    // Hang-up and error events count as ready too; the receive that follows then reports what
    // happened.
    return ready > 0 ? 1 : 0;
}

std::int64_t tcp_bytes_available(SocketHandle socket) {
    int count = 0;
    if (ioctl(fd_of(socket), FIONREAD, &count) != 0) return -1;
    return count;
}

void tcp_shutdown(SocketHandle socket) {
    if (socket != kInvalidSocketHandle) ::shutdown(fd_of(socket), SHUT_RDWR);
}

// The number may be reused by the system right after this, so the caller must drop its copy of the
// handle.
void tcp_close(SocketHandle socket) {
    if (socket != kInvalidSocketHandle) ::close(fd_of(socket));
}

SocketHandle tcp_listen_loopback(std::uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) return kInvalidSocketHandle;
    const int one = 1;
    // Lets a test bind a fixed port again while old connections on it are still in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address = ipv4_address(INADDR_LOOPBACK, port);
    socklen_t length = sizeof address;
    // getsockname runs last because the system has chosen the real port by then when 0 was asked
    // for. If any step fails, the descriptor is closed and port keeps its value.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        return kInvalidSocketHandle;
    }
    port = ntohs(address.sin_port);
    return handle_of(fd);
}

// Retries when a signal interrupts the wait. The accepted socket belongs to the caller and is
// closed separately from the listener.
SocketHandle tcp_accept(SocketHandle listener) {
    for (;;) {
        const int fd = ::accept4(fd_of(listener), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0 && errno == EINTR) continue;
        return handle_of(fd);
    }
}
