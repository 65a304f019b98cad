#include "daemon/command_server_posix.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "daemon/busy_read_window.h"

namespace {

// Packets are executed in arrival order from one read; a few dozen per read keeps system calls
// low when the client streams moves.
constexpr std::size_t kReadChunk = kInputDaemonPacketSize * 64;

enum class Wait { Ready, Woken, Failed };

std::int64_t monotonic_ns() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void drain(int fd) {
    char bytes[64];
    while (::read(fd, bytes, sizeof bytes) > 0) {
    }
}

// Blocks until fd is readable (or hung up) or the wake pipe fires; timeoutMs -1 waits for ever.
// With fd -1 only the wake pipe and the time-out count.
Wait wait_for(int fd, int wakeFd, int timeoutMs) {
    pollfd p[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    const int rc = ::poll(p, 2, timeoutMs);
    if (rc < 0) return errno == EINTR ? Wait::Woken : Wait::Failed;
    if (p[1].revents & POLLIN) {
        // The caller checks the stop flag next; a byte left from a stop that was taken back must not
        // keep waking it.
        drain(wakeFd);
        return Wait::Woken;
    }
    return Wait::Ready;
}

bool peer_allowed_on(int fd, std::uint32_t ownUid) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) {
        return false;
    }
    return peer_uid_allowed(cred.uid, ownUid);
}

int accept_client(int listenFd) { return ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK); }

// While a client is served the listening socket is watched too: a connection whose host went away
// without a word (a dropped Wi-Fi link behind adb) never ends by itself, and the client that
// reconnects must not wait behind it.
class TakeoverWatch {
public:
    TakeoverWatch(int listenFd, const CommandServerHooks& hooks, const std::function<int(int)>& accept)
        : listenFd_(listenFd), hooks_(hooks), accept_(accept) {}

    // The descriptor to poll, -1 while the watch rests.
    int poll_fd(std::int64_t nowNs) const { return broken_ || nowNs < pausedUntilNs_ ? -1 : listenFd_; }
    // How long a poll may block before the watch resumes; -1 for ever.
    int poll_timeout_ms(std::int64_t nowNs) const {
        if (broken_ || nowNs >= pausedUntilNs_) return -1;
        return static_cast<int>((pausedUntilNs_ - nowNs + 999'999) / 1'000'000);
    }
    void on_poll(short revents) {
        // An error on the listening socket itself is the accept loop's to find once this client ends.
        if (revents & (POLLERR | POLLHUP | POLLNVAL)) broken_ = true;
    }

    // A connection is waiting: the new client when it passes the peer check, else -1. The same
    // check as for any client, so the takeover gives nobody a say the check would not give them.
    int take(std::int64_t nowNs) {
        const int next = accept_(listenFd_);
        if (next < 0) {
            const int error = errno;
            if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR) return -1;
            // The listening socket stays readable; rest instead of spinning on it.
            if (accept_error_is_transient(error)) {
                pausedUntilNs_ = nowNs + static_cast<std::int64_t>(kAcceptRetryPauseMs) * 1'000'000;
            } else {
                broken_ = true;
            }
            return -1;
        }
        if (!peer_allowed_on(next, hooks_.ownUid)) {
            ::close(next);  // a stranger neither writes nor ends the client being served
            return -1;
        }
        return next;
    }

private:
    int listenFd_;
    const CommandServerHooks& hooks_;
    const std::function<int(int)>& accept_;
    bool broken_ = false;
    std::int64_t pausedUntilNs_ = 0;
};

// Serves one client until it ends; returns the connection that takes over from it, or -1.
int serve_client(int fd, PacketSession& session, const CommandServerHooks& hooks, TakeoverWatch& takeover) {
    std::uint8_t buffer[kReadChunk];
    BusyReadWindow busy;
    for (;;) {
        // Checked before every read; a stop that comes after this check wakes the wait below.
        if (hooks.stopRequested()) return -1;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            busy.on_data(monotonic_ns());
            if (!session.consume(buffer, static_cast<std::size_t>(n))) return -1;
            continue;
        }
        if (n == 0) return -1;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
        const std::int64_t now = monotonic_ns();
        if (busy.keep_reading(now)) continue;
        pollfd p[3] = {{fd, POLLIN, 0}, {hooks.wakeFd, POLLIN, 0}, {takeover.poll_fd(now), POLLIN, 0}};
        const int rc = ::poll(p, 3, takeover.poll_timeout_ms(now));
        if (rc < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (p[1].revents & POLLIN) {
            drain(hooks.wakeFd);  // the stop flag is looked at next
            continue;
        }
        // What the client sent before a new connection came is run first.
        if (p[0].revents) continue;
        takeover.on_poll(p[2].revents);
        if (p[2].revents & POLLIN) {
            const int next = takeover.take(monotonic_ns());
            if (next >= 0) return next;
        }
    }
}

}  // namespace

bool peer_uid_allowed(std::uint32_t peerUid, std::uint32_t ownUid) { return peerUid == ownUid || peerUid == 0; }

bool accept_error_is_transient(int error) {
    switch (error) {
        case ECONNABORTED:
        case EMFILE:
        case ENFILE:
        case ENOBUFS:
        case ENOMEM:
        case EPROTO:
        case EPERM: return true;
        default: return false;
    }
}

int open_command_socket(const std::string& socketName, const DaemonLog& log) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        log(system_error_line("socket", errno));
        return -1;
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::size_t used = std::min(socketName.size(), kSocketNameMax);
    addr.sun_path[0] = '\0';
    std::memcpy(addr.sun_path + 1, socketName.data(), used);
    const socklen_t len = static_cast<socklen_t>(3 + used);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
        log(system_error_line("bind abstract socket", errno));
        ::close(fd);
        return -1;
    }
    if (::listen(fd, 1) != 0) {
        log(system_error_line("listen", errno));
        ::close(fd);
        return -1;
    }
    return fd;
}

void run_command_server(int listenFd, PacketSession& session, const CommandServerHooks& hooks) {
    const auto accept = hooks.accept ? hooks.accept : std::function<int(int)>(accept_client);
    for (;;) {
        if (hooks.stopRequested()) break;
        const int client = accept(listenFd);
        if (client < 0) {
            const int error = errno;
            if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR) {
                if (wait_for(listenFd, hooks.wakeFd, -1) == Wait::Failed) break;
                continue;
            }
            if (!accept_error_is_transient(error)) break;  // the listening socket itself is broken
            wait_for(-1, hooks.wakeFd, kAcceptRetryPauseMs);
            continue;
        }
        if (!peer_allowed_on(client, hooks.ownUid)) {
            ::close(client);  // not a single device write for a stranger
            continue;
        }
        TakeoverWatch takeover(listenFd, hooks, accept);
        // A new connection ends the one served: its touches and keys are released first.
        for (int served = client; served >= 0;) {
            const int next = serve_client(served, session, hooks, takeover);
            session.end_client();
            ::close(served);
            served = next;
        }
    }
    ::close(listenFd);
}

void run_command_server(int listenFd, PacketSession& session, const std::function<bool()>& stopRequested,
                        std::uint32_t ownUid) {
    CommandServerHooks hooks;
    hooks.stopRequested = stopRequested;
    hooks.ownUid = ownUid;
    run_command_server(listenFd, session, hooks);
}
