#include "daemon/shell_runner_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace {

constexpr std::size_t kReadPiece = 255;
// How often a child that closed its output but has not exited is looked at again.
constexpr int kExitPollMs = 1;

using Clock = std::chrono::steady_clock;

int ms_left(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Reads the pipe to its end; false when the deadline came first.
bool read_all(int fd, Clock::time_point deadline, std::string& output) {
    char piece[kReadPiece];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int rc = ::poll(&p, 1, ms_left(deadline));
        if (rc < 0) {
            if (errno == EINTR) continue;
            return true;  // nothing more can be read
        }
        if (rc == 0) return false;
        const ssize_t n = ::read(fd, piece, sizeof piece);
        if (n > 0) {
            output.append(piece, static_cast<std::size_t>(n));
        } else if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        } else {
            return true;
        }
    }
}

// Reaps the child; false when it is still running at the deadline.
bool reap_by(pid_t pid, Clock::time_point deadline) {
    for (;;) {
        const pid_t r = ::waitpid(pid, nullptr, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR)) return true;
        if (r == 0) {
            if (ms_left(deadline) == 0) return false;
            ::poll(nullptr, 0, kExitPollMs);
        }
    }
}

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
        ::setpgid(0, 0);                // its own group, so a time-out ends the tools it starts too
        ::dup2(fds[1], STDOUT_FILENO);  // dup2 clears close-on-exec on the copy
        ::signal(SIGPIPE, SIG_DFL);     // the daemon ignores it; its tools should not
        ::execv(argv[0], const_cast<char* const*>(argv));
        ::_exit(127);
    }
    ::setpgid(pid, pid);  // also from here: whichever runs first, the group exists before a kill
    ::close(fds[1]);
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs_);
    std::string output;
    const bool finished = read_all(fds[0], deadline, output) && reap_by(pid, deadline);
    ::close(fds[0]);
    if (finished) return output;
    ::kill(-pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return {};
}
