#include "daemon/command_server_posix.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Packets are executed in arrival order from one read; a few dozen per read keeps system calls
// low when the client streams moves.
constexpr std::size_t kReadChunk = kInputDaemonPacketSize * 64;

bool peer_allowed_on(int fd, std::uint32_t ownUid) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) {
    return false;
  }
  return peer_uid_allowed(cred.uid, ownUid);
}

void serve_client(int fd, PacketSession& session, const std::function<bool()>& stopRequested) {
  std::uint8_t buffer[kReadChunk];
  for (;;) {
    if (stopRequested()) return;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) return;
    if (n < 0) {
      if (errno == EINTR) continue;  // the stop flag is examined at the top
      return;
    }
    if (!session.consume(buffer, static_cast<std::size_t>(n))) return;
  }
}

}  // namespace

bool peer_uid_allowed(std::uint32_t peerUid, std::uint32_t ownUid) {
  return peerUid == ownUid || peerUid == 0;
}

int open_command_socket(const std::string& socketName, const DaemonLog& log) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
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

void run_command_server(int listenFd, PacketSession& session,
                        const std::function<bool()>& stopRequested, std::uint32_t ownUid) {
  for (;;) {
    if (stopRequested()) break;
    const int client = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      if (errno == EINTR && !stopRequested()) continue;
      break;
    }
    if (!peer_allowed_on(client, ownUid)) {
      ::close(client);  // not a single device write for a stranger
      continue;
    }
    serve_client(client, session, stopRequested);
    session.end_client();
    ::close(client);
  }
  ::close(listenFd);
}
