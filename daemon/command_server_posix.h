#pragma once
// The command socket: an abstract Unix-domain stream socket serving one client at a time. A new
// connection that passes the peer check waits beside the client served; once its first packet is
// whole and well formed it takes over: the client served until then is ended (its touches and keys
// released, what it had queued unread dropped) and the new one is served, that packet first. A
// connection that sends anything else, or nothing in time, is closed and the client served never
// notices it. How many wait at once, and how fast they are let in, is bounded
// (takeover_admission.h). One descriptor is held back for the accept, so that a process at its
// descriptor limit can still let a client take over from the one it serves.
#include <cstdint>
#include <functional>
#include <string>

#include "daemon/command_dispatch.h"
#include "daemon/daemon_log.h"

inline constexpr std::size_t kSocketNameMax = 106;
// A failed accept that the next one may get past (a connection aborted in the backlog, no
// descriptor or memory to spare) is tried again after this pause.
inline constexpr int kAcceptRetryPauseMs = 100;
// However busy the client served keeps the server, the connections that wait to take over are
// looked at this often.
inline constexpr int kTakeoverLookIntervalMs = 50;

// Only the daemon's own user or root may drive the device (adbd and a daemon started from the
// adb shell share one uid).
bool peer_uid_allowed(std::uint32_t peerUid, std::uint32_t ownUid);

// True for the accept errors that leave the listening socket usable.
bool accept_error_is_transient(int error);

// Creates, binds and listens (backlog 1); -1 after logging the failing step. The socket does not
// block: the server waits for it in poll, next to the stop wake-up.
int open_command_socket(const std::string& socketName, const DaemonLog& log);

struct CommandServerHooks {
    std::function<bool()> stopRequested;
    std::uint32_t ownUid = 0;
    // Readable when a stop is requested (stop_wake_fd()); -1 when nothing wakes the server but
    // traffic.
    int wakeFd = -1;
    // accept4 with the flags the server needs; tests hand in failures. Returns the client or -1
    // with errno set.
    std::function<int(int listenFd)> accept;
    // A monotonic clock in nanoseconds; empty for CLOCK_MONOTONIC.
    std::function<std::int64_t()> nowNs;
    // Uniform 32-bit values for choosing which waiting connection gives way; empty for a
    // generator seeded at start.
    std::function<std::uint32_t()> random;
};

// Accepts and serves clients until a stop is requested or the listening socket breaks; closes
// listenFd.
void run_command_server(int listenFd, PacketSession& session, const CommandServerHooks& hooks);
// The same woken by traffic only, with the real accept.
void run_command_server(int listenFd, PacketSession& session, const std::function<bool()>& stopRequested,
                        std::uint32_t ownUid);
