#include "daemon/command_server_posix.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

#include "daemon/busy_read_window.h"
#include "daemon/takeover_admission.h"
#include "daemon/takeover_candidate.h"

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

using Clock = std::function<std::int64_t()>;

constexpr std::int64_t kMsNs = 1'000'000;

// A connection accepted while a client is served, and what it sent so far.
struct WaitingConnection {
    int fd;
    TakeoverCandidate candidate;
};

// Who gives way among the waiting connections; only fairness hangs on it.
std::function<std::uint32_t()> seeded_random() {
    std::uint64_t state = static_cast<std::uint64_t>(monotonic_ns()) ^ (static_cast<std::uint64_t>(::getpid()) << 32);
    state |= 1;
    return [state]() mutable {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<std::uint32_t>(state >> 32);
    };
}

// One descriptor held back so that an accept can always get one: when the process has no other
// left, this one is let go right before the accept, and made again once one is free. Without it
// a process at its limit could serve a client but never let the next one take over.
class DescriptorReserve {
public:
    DescriptorReserve() { refill(); }
    ~DescriptorReserve() {
        if (fd_ >= 0) ::close(fd_);
    }
    DescriptorReserve(const DescriptorReserve&) = delete;
    DescriptorReserve& operator=(const DescriptorReserve&) = delete;

    void refill() {
        if (fd_ < 0) fd_ = ::eventfd(0, EFD_CLOEXEC);
    }
    // True when one was let go.
    bool release() {
        if (fd_ < 0) return false;
        ::close(fd_);
        fd_ = -1;
        return true;
    }

private:
    int fd_ = -1;
};

// While a client is served the listening socket is watched too: a connection whose host went away
// without a word (a dropped Wi-Fi link behind adb) never ends by itself, and the client that
// reconnects must not wait behind it. Newcomers wait here until their first packet says whether
// they take over; TakeoverAdmission keeps their number bounded and their arrivals spread. They
// are watched through one epoll set, so a full room costs the client served nothing per packet;
// without one (no descriptor left for it) they are all looked at every kTakeoverLookIntervalMs
// instead. Out of descriptors, one waiting past its grace gives way before the accept, or else
// the reserve is let go for it.
class TakeoverWatch {
public:
    // Entries poll_fds() writes.
    static constexpr std::size_t kPollFds = 2;

    TakeoverWatch(int listenFd, const CommandServerHooks& hooks, const std::function<int(int)>& accept,
                  const Clock& clock, DescriptorReserve& reserve)
        : listenFd_(listenFd),
          hooks_(hooks),
          accept_(accept),
          clock_(clock),
          reserve_(reserve),
          random_(hooks.random ? hooks.random : seeded_random()),
          epollFd_(::epoll_create1(EPOLL_CLOEXEC)) {
        waiting_.reserve(kMaxWaitingConnections);
        arrivedNs_.reserve(kMaxWaitingConnections);
    }
    ~TakeoverWatch() {
        for (const WaitingConnection& w : waiting_) ::close(w.fd);
        if (epollFd_ >= 0) ::close(epollFd_);
    }
    TakeoverWatch(const TakeoverWatch&) = delete;
    TakeoverWatch& operator=(const TakeoverWatch&) = delete;

    // Writes the listening socket (-1 while the watch rests), then the epoll set of the waiting
    // connections (-1 while none wait or there is no set).
    std::size_t poll_fds(std::int64_t nowNs, pollfd* out) const {
        out[0] = {accepting(nowNs) ? listenFd_ : -1, POLLIN, 0};
        out[1] = {waiting_.empty() || !watched() ? -1 : epollFd_, POLLIN, 0};
        return kPollFds;
    }
    // How long a poll may block before a pause ends, a first packet is overdue or, without the
    // epoll set, a look is due; -1 for ever.
    int poll_timeout_ms(std::int64_t nowNs) const {
        std::int64_t until = -1;
        const auto no_later_than = [&until](std::int64_t ns) {
            if (until < 0 || ns < until) until = ns;
        };
        if (!broken_ && nowNs < pausedUntilNs_) until = pausedUntilNs_;
        for (const WaitingConnection& w : waiting_) no_later_than(w.candidate.deadline_ns());
        if (!waiting_.empty() && !watched()) no_later_than(lastLookNs_ + kTakeoverLookIntervalMs * kMsNs);
        if (until < 0) return -1;
        return static_cast<int>(std::max<std::int64_t>(0, until - nowNs + kMsNs - 1) / kMsNs);
    }
    bool look_due(std::int64_t nowNs) const { return nowNs - lastLookNs_ >= kTakeoverLookIntervalMs * kMsNs; }

    // Reads what the waiting connections sent (`polled`: what poll_fds() gave poll, or null when
    // nothing was polled), closes those refused, then takes in what waits on the listening
    // socket. True when one may take over.
    bool look(std::int64_t nowNs, const pollfd* polled) {
        lastLookNs_ = nowNs;
        // An error on the listening socket itself is the accept loop's to find once this client ends.
        if (polled != nullptr && (polled[0].revents & (POLLERR | POLLHUP | POLLNVAL))) broken_ = true;
        if (!watched()) {
            for (WaitingConnection& w : waiting_) read_first_packet(w);
        } else if (polled == nullptr || polled[1].revents != 0) {
            read_stirred();
        }
        // The ones gone or refused first, so that they make room before anyone else has to.
        std::erase_if(waiting_, [this, nowNs](WaitingConnection& w) {
            if (w.candidate.check_time(nowNs) != TakeoverCandidate::State::Refused) return false;
            drop(w.fd);  // the client served never hears of it
            return true;
        });
        // One that has proved itself takes over before any newcomer could make it give way.
        if (any_ready()) return true;
        // What the ones dropped freed goes to the reserve first.
        reserve_.refill();
        // Bounded, so a stream of connections cannot hold the client served up.
        for (std::size_t i = 0; i < kMaxWaitingConnections && accepting(nowNs) && !any_ready(); ++i) {
            if (!accept_one()) break;
        }
        return any_ready();
    }

    bool empty() const { return waiting_.empty(); }
    // A client's end freed a descriptor: an accept that had to rest for want of one may succeed now.
    void resume_accepting() { pausedUntilNs_ = 0; }
    // Hands over the oldest connection whose first packet is whole, or with readyOnly false the
    // oldest of all; fd -1 when there is none.
    WaitingConnection take(bool readyOnly) {
        for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
            if (readyOnly && it->candidate.state() != TakeoverCandidate::State::Ready) continue;
            WaitingConnection taken = *it;
            waiting_.erase(it);
            unwatch(taken.fd);  // served now, its data must not wake the watch
            return taken;
        }
        return {-1, TakeoverCandidate(0)};
    }

private:
    bool accepting(std::int64_t nowNs) const { return !broken_ && nowNs >= pausedUntilNs_; }
    bool watched() const { return epollFd_ >= 0 && !unwatched_; }
    // Out of the epoll set before the descriptor goes: a set that still held a closed or handed
    // over connection would keep reporting it.
    void unwatch(int fd) {
        if (epollFd_ >= 0) ::epoll_ctl(epollFd_, EPOLL_CTL_DEL, fd, nullptr);
    }
    void drop(int fd) {
        unwatch(fd);
        ::close(fd);
    }
    // Reads the waiting connections the epoll set reports.
    void read_stirred() {
        epoll_event events[kMaxWaitingConnections];
        const int n = ::epoll_wait(epollFd_, events, static_cast<int>(kMaxWaitingConnections), 0);
        for (int i = 0; i < n; ++i) {
            const auto it = std::find_if(waiting_.begin(), waiting_.end(),
                                         [&](const WaitingConnection& w) { return w.fd == events[i].data.fd; });
            if (it != waiting_.end()) read_first_packet(*it);
        }
    }
    bool any_ready() const {
        return std::any_of(waiting_.begin(), waiting_.end(), [](const WaitingConnection& w) {
            return w.candidate.state() == TakeoverCandidate::State::Ready;
        });
    }

    // False when nothing more is to be had from the listening socket now.
    bool accept_one() {
        int next = accept_(listenFd_);
        int error = next < 0 ? errno : 0;
        const bool outOfDescriptors = error == EMFILE || error == ENFILE;
        // The kernel says so before it looks at the backlog: nobody makes room for no one.
        if (outOfDescriptors && !connection_waits()) return false;
        const bool judged = outOfDescriptors && make_room_for_one();
        if (judged) {
            next = accept_(listenFd_);
            error = next < 0 ? errno : 0;
            // A process out of descriptors is told so whether or not a connection waits.
            if (next < 0) reserve_.refill();
        }
        if (next < 0) {
            if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR) return false;
            // The listening socket stays readable; rest instead of spinning on it.
            if (accept_error_is_transient(error)) {
                pausedUntilNs_ = clock_() + static_cast<std::int64_t>(kAcceptRetryPauseMs) * kMsNs;
            } else {
                broken_ = true;
            }
            return false;
        }
        // The same check as for any client, so waiting gives nobody a say the check would not
        // give them; a stranger neither writes nor ends the client being served.
        if (!peer_allowed_on(next, hooks_.ownUid)) {
            ::close(next);
            return true;
        }
        const std::int64_t nowNs = clock_();  // it arrived when accepted, however long the look took
        if (!judged && !admit(nowNs)) {
            ::close(next);
            return true;
        }
        waiting_.push_back({next, TakeoverCandidate(nowNs)});
        // Its first packet may be there already.
        read_first_packet(waiting_.back());
        if (waiting_.back().candidate.state() == TakeoverCandidate::State::Refused) {
            ::close(next);
            waiting_.pop_back();
            return true;
        }
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = next;
        // Without room in the set every waiting connection is looked at in turn from now on.
        if (watched() && ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, next, &event) != 0) unwatched_ = true;
        return true;
    }

    bool connection_waits() const {
        pollfd p{listenFd_, POLLIN, 0};
        return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
    }
    // Whether one more arriving now may wait; closes the waiting connection that gives way.
    bool admit(std::int64_t nowNs) {
        const AdmissionChoice choice = admission_.admit(arrived_ns(), nowNs, random_());
        give_way(choice);
        return choice.admitted;
    }
    // Out of descriptors before the room is full: the waiting hold all the process may have, so
    // the newcomer is judged before it is accepted, with no more room than they take. One past its
    // grace gives way, or else the reserve is let go; true when the newcomer is let in and the
    // accept can take the descriptor freed for it. One the pace turns away waits in the backlog
    // for the next try.
    bool make_room_for_one() {
        const std::int64_t nowNs = clock_();
        if (!admission_.paced_in(nowNs, random_())) return false;
        if (give_way(admit_newcomer(arrived_ns(), nowNs, random_(), waiting_.size()))) return true;
        return reserve_.release();
    }
    bool give_way(const AdmissionChoice& choice) {
        if (choice.givesWay == kNoneGivesWay) return false;
        drop(waiting_[choice.givesWay].fd);
        waiting_.erase(waiting_.begin() + static_cast<std::ptrdiff_t>(choice.givesWay));
        return true;
    }
    const std::vector<std::int64_t>& arrived_ns() {
        arrivedNs_.clear();
        for (const WaitingConnection& w : waiting_) arrivedNs_.push_back(w.candidate.arrived_ns());
        return arrivedNs_;
    }

    // Never blocks and never takes a byte past the first packet.
    static void read_first_packet(WaitingConnection& w) {
        std::uint8_t bytes[kInputDaemonPacketSize];
        while (w.candidate.missing() > 0) {
            const ssize_t n = ::recv(w.fd, bytes, w.candidate.missing(), MSG_DONTWAIT);
            if (n > 0) {
                w.candidate.add(bytes, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
            w.candidate.lost();
        }
    }

    int listenFd_;
    const CommandServerHooks& hooks_;
    const std::function<int(int)>& accept_;
    const Clock& clock_;
    DescriptorReserve& reserve_;
    TakeoverAdmission admission_;
    std::function<std::uint32_t()> random_;
    std::vector<WaitingConnection> waiting_;
    std::vector<std::int64_t> arrivedNs_;  // of waiting_, for the admission
    int epollFd_;
    bool unwatched_ = false;  // a connection could not join the epoll set
    bool broken_ = false;
    std::int64_t pausedUntilNs_ = 0;
    std::int64_t lastLookNs_ = 0;
};

// Serves one client until it ends or a waiting connection may take over (true). What the client
// has queued unread by then is dropped with it: a takeover never waits behind an old client's
// backlog, however slow the device.
bool serve_client(int fd, PacketSession& session, const CommandServerHooks& hooks, TakeoverWatch& takeover,
                  const Clock& clock) {
    std::uint8_t buffer[kReadChunk];
    BusyReadWindow busy;
    pollfd p[2 + TakeoverWatch::kPollFds];
    for (;;) {
        // Checked before every read; a stop that comes after this check wakes the wait below.
        if (hooks.stopRequested()) return false;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) return false;
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
        }
        std::int64_t now = clock();
        if (n > 0) {
            busy.on_data(now);
            if (!session.consume(buffer, static_cast<std::size_t>(n))) return false;
            now = clock();  // a slow device may have taken a while
        }
        // A client that keeps its socket readable never reaches the poll below.
        if (takeover.look_due(now) && takeover.look(now, nullptr)) return true;
        if (n > 0 || busy.keep_reading(now)) continue;
        p[0] = {fd, POLLIN, 0};
        p[1] = {hooks.wakeFd, POLLIN, 0};
        const std::size_t count = 2 + takeover.poll_fds(now, p + 2);
        const int rc = ::poll(p, count, takeover.poll_timeout_ms(now));
        if (rc < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (p[1].revents & POLLIN) {
            drain(hooks.wakeFd);  // the stop flag is looked at next
            continue;
        }
        bool waitingStirred = rc == 0;
        for (std::size_t i = 2; i < count; ++i) waitingStirred = waitingStirred || p[i].revents != 0;
        now = clock();
        if ((waitingStirred || takeover.look_due(now)) && takeover.look(now, p + 2)) return true;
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
    const Clock clock = hooks.nowNs ? hooks.nowNs : Clock(monotonic_ns);
    DescriptorReserve reserve;
    for (;;) {
        if (hooks.stopRequested()) break;
        reserve.refill();
        int client = accept(listenFd);
        // A process at its limit still serves a client; taking over from it then waits until
        // a descriptor is free again.
        if (client < 0 && (errno == EMFILE || errno == ENFILE) && reserve.release()) client = accept(listenFd);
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
        reserve.refill();  // before the watch's epoll set can take what is left
        TakeoverWatch takeover(listenFd, hooks, accept, clock, reserve);
        for (int served = client; served >= 0;) {
            const bool takenOver = serve_client(served, session, hooks, takeover, clock);
            // Its touches and keys are released before anyone else is served.
            session.end_client();
            ::close(served);
            served = -1;
            reserve.refill();
            takeover.resume_accepting();
            // With no client served a waiting connection is served at once, as any first client
            // is; what it sent so far runs first.
            for (bool readyOnly = takenOver; served < 0 && !takeover.empty() && !hooks.stopRequested();) {
                WaitingConnection next = takeover.take(readyOnly);
                readyOnly = false;
                if (next.fd < 0) continue;
                if (session.consume(next.candidate.data(), next.candidate.size())) {
                    served = next.fd;
                } else {
                    session.end_client();
                    ::close(next.fd);
                }
            }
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
