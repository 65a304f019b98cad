/*
 * Grabs one touch device and replays its events through a MirrorTracker on a dedicated thread.
 * start() opens and grabs the descriptor, reads the state the device already holds and hands both
 * to reader_loop(), which feeds the tracker event by event. The loop ends when running_ clears, a
 * stop is requested or the device fails. stop() joins the thread before it closes the descriptor,
 * so the loop never polls a closed one.
 */
#include "daemon/mirror_reader_posix.h"

#include <fcntl.h>
#include <linux/input.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "daemon/linux_input_posix.h"
#include "daemon/mirror_tracker.h"

void MirrorReader::start(const std::string& path, const std::string& name) {
    if (path.empty()) {
        log_("tessild: MIRROR no selected physical touch input\n");
        return;
    }
    if (running()) return;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        log_(format_log_line("tessild: MIRROR open %s failed errno=%d\n", path.c_str(), errno));
        return;
    }
    // The grab makes this descriptor the only receiver of the device's events; without it the
    // system would act on the real finger as well as the mirrored one, so a failed grab leaves the
    // mirror off.
    if (ioctl(fd, EVIOCGRAB, 1) != 0) {
        log_(
            format_log_line("tessild: MIRROR EVIOCGRAB failed input=%s errno=%d; real finger may still break PC "
                            "mapping\n",
                            path.c_str(), errno));
        ::close(fd);
        return;
    }
    inputFd_ = fd;
    // Set before the thread exists, because reader_loop() tests it on entry and would otherwise
    // end at once.
    running_.store(true, std::memory_order_release);
    const bool typeB = has_abs_slot(path);
    // Read as soon as the descriptor is ours, so events queued from here on continue this state.
    const MirrorDeviceState state = read_mirror_device_state(fd, typeB);
    // The reader must never take SIGTERM or SIGINT: they have to wake the main thread's accept or
    // read. The new thread inherits the mask blocked here.
    sigset_t block, previous;
    sigemptyset(&block);
    sigaddset(&block, SIGTERM);
    sigaddset(&block, SIGINT);
    pthread_sigmask(SIG_BLOCK, &block, &previous);
    thread_ = std::thread(&MirrorReader::reader_loop, this, fd, typeB, state, path, name);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    log_(format_log_line("tessild: MIRROR enabled input=%s[%s] grab=1 pcSlots=0..%d mirrorSlots=%d..%d\n", path.c_str(),
                         name.c_str(), kPcSlotCount - 1, kMirrorSlotFirst, kTouchSlotCount - 1));
}

void MirrorReader::reader_loop(int fd, bool typeB, MirrorDeviceState state, std::string path, std::string name) {
    log_(format_log_line("tessild: MIRROR reader started input=%s name=%s type=%s slots=%d..%d\n", path.c_str(),
                         name.c_str(), typeB ? "TypeB" : "TypeA-basic", kMirrorSlotFirst, kTouchSlotCount - 1));
    MirrorTracker tracker(writer_, range_, typeB);
    tracker.start_from(state);
    bool ok = !stopRequested_();
    while (ok && running_.load(std::memory_order_acquire)) {
        pollfd p{fd, POLLIN, 0};
        // The timeout bounds how long a quiet device can hide a cleared running_: at most about
        // 100 ms.
        const int rc = ::poll(&p, 1, kMirrorPollMs);
        if (rc < 0 && errno != EINTR) break;
        if (rc > 0 && (p.revents & POLLIN)) {
            for (;;) {
                input_event ev{};
                // End of file sets no errno, so an EAGAIN left by an earlier call would pass for
                // an empty queue and keep the loop going.
                errno = 0;
                const ssize_t n = ::read(fd, &ev, sizeof ev);
                if (n != static_cast<ssize_t>(sizeof ev)) {
                    if (errno != EINTR && errno != EAGAIN) ok = false;
                    break;
                }
                tracker.handle_event(ev.type, ev.code, ev.value);
            }
        } else if (rc > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL))) {
            break;  // the device went away; waiting again would spin
        }
        if (stopRequested_()) break;
    }
    // Fingers still down at this point get no further events and would stay pressed on the virtual
    // device.
    tracker.release_all();
    log_("tessild: MIRROR reader stopped\n");
}

void MirrorReader::stop() {
    // The exchange lets one caller through, so the destructor's call after an explicit stop() does
    // nothing.
    if (!running_.exchange(false)) return;
    if (thread_.joinable()) thread_.join();
    if (inputFd_ >= 0) {
        ioctl(inputFd_, EVIOCGRAB, 0);
        ::close(inputFd_);
        inputFd_ = -1;
    }
    log_("tessild: MIRROR disabled grab=0\n");
}
