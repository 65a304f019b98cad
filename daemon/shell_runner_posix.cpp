#include "daemon/shell_runner_posix.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr std::size_t kReadPiece = 255;

}  // namespace

std::string default_shell_path() {
  if (::access("/system/bin/sh", X_OK) == 0) return "/system/bin/sh";
  return "/bin/sh";
}

std::string ShellRunnerPosix::run(const std::string& commandLine) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return {};
  // Everything the child needs is prepared before fork: a threaded parent's child may only make
  // async-signal-safe calls.
  const char* argv[] = {shellPath_.c_str(), "-c", commandLine.c_str(), nullptr};
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return {};
  }
  if (pid == 0) {
    ::dup2(fds[1], STDOUT_FILENO);  // dup2 clears close-on-exec on the copy
    ::signal(SIGPIPE, SIG_DFL);     // the daemon ignores it; its tools should not
    ::execv(argv[0], const_cast<char* const*>(argv));
    ::_exit(127);
  }
  ::close(fds[1]);
  std::string output;
  char piece[kReadPiece];
  for (;;) {
    const ssize_t n = ::read(fds[0], piece, sizeof piece);
    if (n > 0) {
      output.append(piece, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  ::close(fds[0]);
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  return output;
}
