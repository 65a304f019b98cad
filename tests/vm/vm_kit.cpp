/*
 * Simulates touch hardware through uinput, reads back what the kernel reports on evdev nodes, and
 * runs the daemon under test as a child driven over an abstract Unix socket. Fake devices are
 * created first, since create() returns success only once the event node has appeared; a watcher
 * can then open such a node and fold its events into slot, key and axis state. Loops with a time
 * limit take their deadline from now_ms(), so one clock governs them. The child's stderr is
 * gathered by a separate thread into a mutex-guarded log, which the log helpers at the end can cut
 * into lines and fields.
 */
#include "tests/vm/vm_kit.h"

#include <fcntl.h>
#include <linux/uinput.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>

// Returns ok unchanged, so a caller can branch on the result it has just recorded. With group
// "touch" and name "down" the printed name is "touch/down"; an empty group adds no slash.
bool Checker::check(const std::string& name, bool ok, const std::string& detail) {
    const std::string full = group_.empty() ? name : group_ + "/" + name;
    if (ok) {
        ++passed_;
        std::printf("PASS %s\n", full.c_str());
    } else {
        ++failed_;
        std::printf("FAIL %s: %s\n", full.c_str(), detail.c_str());
    }
    // Flushing after each line keeps the results so far visible even if the bench dies in a later
    // step.
    std::fflush(stdout);
    return ok;
}

void Checker::note(const std::string& text) {
    std::printf("NOTE %s\n", text.c_str());
    std::fflush(stdout);
}

// Milliseconds on the monotonic clock, which wall-clock changes do not move, so deadlines built
// from it hold. Only differences between two values mean anything.
std::int64_t now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// --- fake devices ---------------------------------------------------------------------------

bool FakeDevice::create(const FakeDeviceSetup& wanted) {
    // A false return after this point leaves the descriptor open; destroy(), which the destructor
    // also calls, closes it.
    fd_ = ::open("/dev/uinput", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) return false;
    ioctl(fd_, UI_SET_EVBIT, EV_SYN);
    ioctl(fd_, UI_SET_EVBIT, EV_KEY);
    ioctl(fd_, UI_SET_EVBIT, EV_ABS);
    if (wanted.btnTouch) ioctl(fd_, UI_SET_KEYBIT, BTN_TOUCH);
    else ioctl(fd_, UI_SET_KEYBIT, BTN_LEFT);
    if (wanted.direct) ioctl(fd_, UI_SET_PROPBIT, INPUT_PROP_DIRECT);
    std::vector<uinput_abs_setup> axes;
    // Enables an axis at once but only queues its range, because the ranges are sent after
    // UI_DEV_SETUP. The maximum is inclusive: 1079 gives 1080 positions.
    auto axis = [&](std::uint16_t code, std::int32_t maximum) {
        ioctl(fd_, UI_SET_ABSBIT, code);
        uinput_abs_setup a{};
        a.code = code;
        a.absinfo.minimum = 0;
        a.absinfo.maximum = maximum;
        axes.push_back(a);
    };
    if (wanted.singleTouch) {
        axis(ABS_X, wanted.xmax);
        axis(ABS_Y, wanted.ymax);
    }
    if (wanted.mt) {
        axis(ABS_MT_POSITION_X, wanted.xmax);
        axis(ABS_MT_POSITION_Y, wanted.ymax);
    }
    if (wanted.slots) {
        // A maximum of 9 declares ten slots, 0 to 9.
        axis(ABS_MT_SLOT, 9);
        axis(ABS_MT_TRACKING_ID, 65535);
    }
    uinput_setup setup{};
    setup.id.bustype = BUS_USB;
    setup.id.vendor = wanted.vendor;
    setup.id.product = 0x77;
    setup.id.version = 1;
    // The kernel's name field holds 79 characters and a terminator. A longer name is cut here, and
    // the lookup below, which compares the full name, would then not find the node.
    std::snprintf(setup.name, sizeof setup.name, "%s", wanted.name.c_str());
    if (ioctl(fd_, UI_DEV_SETUP, &setup) != 0) return false;
    for (const uinput_abs_setup& a : axes) {
        if (ioctl(fd_, UI_ABS_SETUP, &a) != 0) return false;
    }
    // Capabilities, identity and axis ranges have to be in place before this call, which registers
    // the device with the input system.
    if (ioctl(fd_, UI_DEV_CREATE) != 0) return false;
    // The node appears some time after the device is created, hence the wait of up to 3 seconds.
    eventPath_ = find_event_node(wanted.name, wanted.vendor, 3000);
    return !eventPath_.empty();
}

void FakeDevice::destroy() {
    if (fd_ < 0) return;
    ioctl(fd_, UI_DEV_DESTROY);
    ::close(fd_);
    fd_ = -1;
}

// Queues one event, with the timestamp left at zero. Readers treat the events as one frame only
// after sync() sends SYN_REPORT.
bool FakeDevice::emit(std::uint16_t type, std::uint16_t code, std::int32_t value) {
    input_event ev{};
    ev.type = type;
    ev.code = code;
    ev.value = value;
    return ::write(fd_, &ev, sizeof ev) == static_cast<ssize_t>(sizeof ev);
}

std::string find_event_node(const std::string& name, std::uint16_t vendor, int timeoutMs) {
    const std::int64_t end = now_ms() + timeoutMs;
    // The body runs before the clock is checked, so a timeout of 0 still gives one full scan of
    // event0 to event63.
    do {
        for (int n = 0; n < 64; ++n) {
            const std::string path = "/dev/input/event" + std::to_string(n);
            const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) continue;
            // One byte more than the ioctl may fill, so the name is terminated even at full
            // length.
            char buf[257] = {};
            input_id id{};
            const bool named = ioctl(fd, EVIOCGNAME(256), buf) >= 0 && name == buf;
            const bool ided = ioctl(fd, EVIOCGID, &id) >= 0 && (vendor == 0 || id.vendor == vendor);
            ::close(fd);
            if (named && ided) return path;
        }
        usleep(20000);
    } while (now_ms() < end);
    return {};
}

// --- evdev watcher --------------------------------------------------------------------------

bool EvdevWatcher::open(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    return fd_ >= 0;
}

void EvdevWatcher::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

// Position and tracking events carry no slot number; they belong to the slot selected last, which
// currentSlot_ remembers across frames and calls. The range test keeps that index inside the
// 32-entry array.
void EvdevWatcher::apply(const input_event& ev) {
    if (ev.type == EV_ABS) {
        if (ev.code == ABS_MT_SLOT) {
            if (ev.value >= 0 && ev.value < 32) currentSlot_ = ev.value;
        } else if (ev.code == ABS_MT_TRACKING_ID) {
            slots[static_cast<std::size_t>(currentSlot_)].trackingId = ev.value;
        } else if (ev.code == ABS_MT_POSITION_X) {
            slots[static_cast<std::size_t>(currentSlot_)].x = ev.value;
        } else if (ev.code == ABS_MT_POSITION_Y) {
            slots[static_cast<std::size_t>(currentSlot_)].y = ev.value;
        } else if (ev.code == ABS_X) {
            absX = ev.value;
        } else if (ev.code == ABS_Y) {
            absY = ev.value;
        }
    } else if (ev.type == EV_KEY) {
        // The map holds the latest value per key (0 up, 1 down, 2 repeat), while events keeps the
        // whole order.
        keys[ev.code] = ev.value;
        events.push_back(ev);
    } else if (ev.type == EV_REL) {
        events.push_back(ev);
    }
}

bool EvdevWatcher::wait_for(const std::function<bool()>& pred, int timeoutMs) {
    const std::int64_t end = now_ms() + timeoutMs;
    for (;;) {
        input_event ev{};
        const ssize_t n = ::read(fd_, &ev, sizeof ev);
        if (n == static_cast<ssize_t>(sizeof ev)) {
            // pred is tested only at a frame boundary, so it does not see a half-applied frame,
            // such as a new x with the old y.
            if (ev.type == EV_SYN && ev.code == SYN_REPORT) {
                ++frames;
                if (pred()) return true;
            } else if (ev.type == EV_SYN && ev.code == SYN_DROPPED) {
                ++dropped;
            } else {
                apply(ev);
            }
            continue;
        }
        // Errors other than "nothing to read" and "interrupted", such as ENODEV after the device
        // is removed, end the wait early, and pred decides on the state reached so far.
        if (n < 0 && errno != EAGAIN && errno != EINTR) return pred();
        const std::int64_t left = end - now_ms();
        if (left <= 0) return pred();
        pollfd p{fd_, POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(left));
    }
}

void EvdevWatcher::drain(int quietMs) {
    // A predicate that is never true makes wait_for run out its time. The events read are still
    // applied, so slots, keys, events and frames change during a drain.
    wait_for([] { return false; }, quietMs);
}

// Events read here are thrown away without apply(), so the tracked state is stale afterwards.
bool EvdevWatcher::wait_gone(int timeoutMs) {
    const std::int64_t end = now_ms() + timeoutMs;
    for (;;) {
        input_event ev{};
        const ssize_t n = ::read(fd_, &ev, sizeof ev);
        if (n < 0 && errno == ENODEV) return true;
        char name[64] = {};
        if (ioctl(fd_, EVIOCGNAME(sizeof name - 1), name) < 0 && errno == ENODEV) return true;
        if (now_ms() >= end) return false;
        // After a full event the next read follows at once, so a backlog is emptied without
        // pauses.
        if (n != static_cast<ssize_t>(sizeof ev)) usleep(10000);
    }
}

// --- daemon process -------------------------------------------------------------------------

DaemonProcess::~DaemonProcess() {
    // Once wait_exit() has reaped the child its pid may belong to another process, so the kill is
    // skipped then.
    if (pid_ > 0 && !exited_) {
        ::kill(pid_, SIGKILL);
        wait_exit(2000);
    }
    if (reader_.joinable()) reader_.join();
    // Closed only after the join, because the reader thread uses this descriptor until it ends.
    if (errFd_ >= 0) ::close(errFd_);
}

bool DaemonProcess::start(const std::string& program, const std::vector<std::string>& args) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into the strings of words, so words must stay unchanged and alive until execve.
    // Building both before the fork leaves the child only dup2, execve and _exit, which are
    // allowed after forking a threaded process.
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    char pathEnv[] = "PATH=/system/bin:/bin";
    char* envp[] = {pathEnv, nullptr};
    pid_ = ::fork();
    if (pid_ < 0) return false;
    // dup2 gives the child a stderr that survives exec, while both original pipe ends close on
    // exec. A program that cannot be run still makes start() return true; it shows up as exit code
    // 127 from wait_exit().
    if (pid_ == 0) {
        ::dup2(fds[1], STDERR_FILENO);
        ::execve(argv[0], argv.data(), envp);
        ::_exit(127);
    }
    ::close(fds[1]);
    errFd_ = fds[0];
    // Runs until end of file, which comes when the last copy of the pipe's write end is closed.
    // Reading all the time also keeps the daemon from blocking on a full pipe.
    reader_ = std::thread([this] {
        char buf[512];
        for (;;) {
            const ssize_t n = ::read(errFd_, buf, sizeof buf);
            if (n > 0) {
                std::lock_guard<std::mutex> lock(mutex_);
                log_.append(buf, static_cast<std::size_t>(n));
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                break;
            }
        }
    });
    return true;
}

// Searches the whole log from its start, so text logged before the call matches immediately.
bool DaemonProcess::wait_log(const std::string& text, int timeoutMs) {
    const std::int64_t end = now_ms() + timeoutMs;
    for (;;) {
        if (log().find(text) != std::string::npos) return true;
        if (now_ms() >= end) return false;
        usleep(10000);
    }
}

std::string DaemonProcess::log() {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
}

// The pid test matters: kill() with -1 would signal every process it is permitted to reach.
bool DaemonProcess::signal(int signalNumber) { return pid_ > 0 && ::kill(pid_, signalNumber) == 0; }

// The status is kept after the first success, so later calls return the same result without
// waiting again.
int DaemonProcess::wait_exit(int timeoutMs) {
    const std::int64_t end = now_ms() + timeoutMs;
    while (!exited_) {
        const pid_t r = ::waitpid(pid_, &status_, WNOHANG);
        if (r == pid_) {
            exited_ = true;
            break;
        }
        if (now_ms() >= end) return -1;
        usleep(5000);
    }
    // Joining here means log() is complete once the exit has been reported.
    if (reader_.joinable()) reader_.join();
    if (WIFEXITED(status_)) return WEXITSTATUS(status_);
    return -2;
}

// --- client ---------------------------------------------------------------------------------

bool DaemonClient::connect(const std::string& socketName, int timeoutMs) {
    const std::int64_t end = now_ms() + timeoutMs;
    for (;;) {
        // Each attempt gets a fresh socket, as the failed one is closed below. A timeout of 0
        // means a single attempt.
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) return false;
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path + 1, socketName.data(), socketName.size());
        // Two bytes of address family, the leading zero byte that marks an abstract name, then the
        // name: "abc" gives 6. The length ends the name, so trailing zeros must not be counted.
        const socklen_t len = static_cast<socklen_t>(3 + socketName.size());
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), len) == 0) return true;
        close();
        if (now_ms() >= end) return false;
        usleep(20000);
    }
}

void DaemonClient::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool DaemonClient::send(const InputDaemonPacket& packet) {
    const InputDaemonPacketBytes bytes = encode_input_daemon_packet(packet);
    return send_bytes(bytes.data(), bytes.size());
}

bool DaemonClient::send_bytes(const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        // MSG_NOSIGNAL turns a closed peer into a false return instead of a SIGPIPE that would end
        // the bench. A partial send continues with the rest.
        const ssize_t n = ::send(fd_, data, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool DaemonClient::wait_closed(int timeoutMs) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return false;
    char c;
    const ssize_t n = ::recv(fd_, &c, 1, MSG_DONTWAIT);
    // Data the daemon never read turns its close into a reset.
    return n == 0 || (n < 0 && (errno == ECONNRESET || errno == EPIPE));
}

// thread_ is the last member declared, so the flag and counters that run() uses are initialised
// before the thread starts.
SilentConnectionStream::SilentConnectionStream(const std::string& socketName, int perSecond)
    : thread_([this, socketName, perSecond] { run(socketName, perSecond); }) {}

void SilentConnectionStream::stop() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
}

void SilentConnectionStream::run(const std::string& socketName, int perSecond) {
    // A few seconds of the stream: past the daemon's first-packet limit.
    constexpr std::size_t kKeptOpen = 1500;
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    // Raises the soft descriptor limit to 1564 where the hard limit allows, and never lowers it.
    limit.rlim_cur = std::max<rlim_t>(limit.rlim_cur, std::min<rlim_t>(limit.rlim_max, kKeptOpen + 64));
    setrlimit(RLIMIT_NOFILE, &limit);
    std::deque<int> open;
    // At 200 per second the step is 5,000,000 ns. perSecond must not be 0.
    const std::int64_t stepNs = 1'000'000'000 / perSecond;
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    std::int64_t nextLookMs = now_ms();
    while (!done_) {
        next.tv_nsec += stepNs;
        while (next.tv_nsec >= 1'000'000'000) {
            next.tv_nsec -= 1'000'000'000;
            ++next.tv_sec;
        }
        // Sleeping until an absolute time keeps the rate steady, since time spent connecting is
        // not added to the next step.
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
        DaemonClient client;
        if (client.connect(socketName, 0)) {
            // release() keeps the connection open when client is destroyed at the end of this
            // pass.
            open.push_back(client.release());
            ++opened_;
        }
        if (open.size() > kKeptOpen) {
            ::close(open.front());
            open.pop_front();
        }
        if (now_ms() >= nextLookMs) {
            nextLookMs = now_ms() + 100;
            std::vector<pollfd> p;
            for (const int fd : open) p.push_back({fd, POLLIN, 0});
            ::poll(p.data(), p.size(), 0);
            // The daemon's close makes a descriptor readable or hung up, so no reported event
            // means the connection is still held.
            const int held =
                static_cast<int>(std::count_if(p.begin(), p.end(), [](const pollfd& x) { return x.revents == 0; }));
            mostHeld_ = std::max(mostHeld_.load(), held);
        }
    }
    for (const int fd : open) ::close(fd);
}

std::string log_field(const std::string& line, const std::string& key) {
    // The leading blank stops "id" from matching inside "pid=", and means a key at the very start
    // of the line is not found. For " x=12 y=3" and key "x" the result is "12".
    const std::string needle = " " + key + "=";
    const std::size_t at = line.find(needle);
    if (at == std::string::npos) return {};
    const std::size_t start = at + needle.size();
    const std::size_t stop = line.find_first_of(" \n", start);
    return line.substr(start, stop == std::string::npos ? std::string::npos : stop - start);
}

std::string log_line_with(const std::string& log, const std::string& text) {
    const std::size_t at = log.find(text);
    if (at == std::string::npos) return {};
    // In "a\nbc d\n" the text "c" is at 3 and the newline before it at 1, so the line starts at 2
    // and "bc d" is returned, without its newline.
    const std::size_t begin = log.rfind('\n', at);
    const std::size_t lineStart = begin == std::string::npos ? 0 : begin + 1;
    const std::size_t end = log.find('\n', at);
    return log.substr(lineStart, end == std::string::npos ? std::string::npos : end - lineStart);
}
