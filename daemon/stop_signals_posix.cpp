/*
 * Turns SIGTERM and SIGINT into a flag and a readable pipe, so a stop reaches code that checks
 * g_stop as well as code that polls stop_wake_fd().
 */
#include "daemon/stop_signals_posix.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

std::atomic<int> g_stop{0};

namespace {

std::atomic<int> g_wakeRead{-1};
std::atomic<int> g_wakeWrite{-1};

}  // namespace

void request_stop() {
    const int savedErrno = errno;  // a handler must leave errno as it found it
    // The flag goes first, so whoever the byte wakes already finds it set.
    g_stop.store(1);
    const int fd = g_wakeWrite.load();
    if (fd >= 0) {
        const char byte = 1;
        // One byte is enough; a full pipe already wakes every reader.
        (void)!::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

extern "C" void on_signal(int) { request_stop(); }

int stop_wake_fd() { return g_wakeRead.load(); }

void install_stop_signals() {
    if (g_wakeRead.load() < 0) {
        int fds[2];
        // Non-blocking, so a full pipe makes the handler's write fail instead of hanging it.
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
            g_wakeWrite.store(fds[1]);
            g_wakeRead.store(fds[0]);
        }
    }
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    // Without SA_RESTART, a blocking accept or read returns EINTR and its caller can look at
    // g_stop.
    action.sa_flags = 0;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}
