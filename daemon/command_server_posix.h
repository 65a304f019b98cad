#pragma once
// The command socket: an abstract Unix-domain stream socket serving one client at a time.
#include <cstdint>
#include <functional>
#include <string>

#include "daemon/command_dispatch.h"
#include "daemon/daemon_log.h"

inline constexpr std::size_t kSocketNameMax = 106;

// Only the daemon's own user or root may drive the device (adbd and a daemon started from the
// adb shell share one uid).
bool peer_uid_allowed(std::uint32_t peerUid, std::uint32_t ownUid);

// Creates, binds and listens (backlog 1); -1 after logging the failing step.
int open_command_socket(const std::string& socketName, const DaemonLog& log);

// Accepts and serves clients until a stop is requested or accept fails; closes listenFd.
void run_command_server(int listenFd, PacketSession& session,
                        const std::function<bool()>& stopRequested, std::uint32_t ownUid);
