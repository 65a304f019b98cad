// tessild: the phone-side input daemon. Start-up order, the command server and the shut-down.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "daemon/command_dispatch.h"
#include "daemon/command_server_posix.h"
#include "daemon/coord_mapping.h"
#include "daemon/daemon_log.h"
#include "daemon/daemon_options.h"
#include "daemon/display_detect.h"
#include "daemon/linux_input_posix.h"
#include "daemon/mirror_reader_posix.h"
#include "daemon/shell_runner_posix.h"
#include "daemon/stop_signals_posix.h"
#include "daemon/touch_probe.h"
#include "daemon/touch_writer.h"
#include "daemon/uinput_device.h"

namespace {

// Filled during start-up, before the ready line and the command context are built from it, so both
// see the finished display facts.
DisplayConfig g_display;
// Negative means no rotation chosen yet. main() settles it in this order: the option, the detected
// rotation, then 0.
std::int32_t g_rotation = -1;
AxisRange g_range = kFallbackAxisRange;
std::string g_selectedTouchPath;
std::string g_selectedTouchName;
std::atomic<bool> g_mirrorEnabled{false};

void log_to_stderr(const std::string& line) {
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

bool stop_requested() { return g_stop.load() != 0; }

}  // namespace

int main(int argc, char** argv) {
    install_stop_signals();
    const DaemonLog log = log_to_stderr;

    // The program name is skipped only if there is one; with argc 0 both iterators are argv and
    // the argument list is empty.
    const DaemonOptions options =
        parse_daemon_options(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
    g_rotation = options.rotation;
    g_mirrorEnabled.store(options.mirror, std::memory_order_release);

    // Listening comes first so the client's forward finds a socket as soon as the daemon runs;
    // clients wait in the backlog until start-up is done.
    const int listenFd = open_command_socket(options.socketName, log);
    // Without a socket the process ends with status 0 and no device has been touched; a failed
    // device creation further down ends with 1.
    if (listenFd < 0) return 0;

    ShellRunnerPosix shell;
    std::int32_t width = 0, height = 0;
    if (read_display_size(shell, width, height)) {
        g_display.uiWidth = g_display.physWidth = width;
        g_display.uiHeight = g_display.physHeight = height;
    }
    int detected = 0;
    std::string source;
    // What was detected is recorded even when the option decides. With option 1 and detected 3,
    // g_rotation stays 1 and detectedRotation is 3; with option -1 both become 3.
    if (detect_current_rotation_best_effort(shell, detected, source)) {
        g_display.detectedRotation = detected;
        g_display.rotationSource = source;
        if (g_rotation < 0) g_rotation = detected;
    } else {
        g_display.detectedRotation = -1;
        g_display.rotationSource = "undetected";
        if (g_rotation < 0) g_rotation = 0;
    }

    EvdevQueryPosix evdev;
    // This has to precede create_device(), because the axis limits of the virtual touchscreen are
    // declared from this range. With no touchscreen found the range is the fallback and path and
    // name are empty.
    const TouchProbeResult probe = detect_touch_range(evdev, log);
    g_range = probe.range;
    g_selectedTouchPath = probe.path;
    g_selectedTouchName = probe.name;

    UinputControlPosix uinput;
    if (!create_device(uinput, g_range, log)) {
        ::close(listenFd);
        return 1;
    }
    // The sink needs the descriptor that create_device() opened. The writer keeps a reference to
    // the sink, so the sink is declared first and destroyed later.
    FdEventSink sink(uinput.fd());
    TouchWriter writer(sink);

    MirrorReader mirror(writer, g_range, stop_requested, log);
    if (g_mirrorEnabled.load(std::memory_order_acquire)) {
        mirror.start(g_selectedTouchPath, g_selectedTouchName);
    } else {
        log("tessild: MIRROR disabled; physical touch input is not grabbed\n");
    }

    // Collected after the mirror had its chance to start, so mirrorRunning reports the outcome and
    // not the option.
    ReadyLineFacts ready;
    ready.socketName = options.socketName;
    ready.display = g_display;
    ready.range = g_range;
    ready.touchPath = g_selectedTouchPath;
    ready.touchName = g_selectedTouchName;
    ready.effectiveRotation = effective_rotation(g_rotation, g_display);
    ready.mirrorRunning = mirror.running();
    log(ready_line(ready));

    CommandContext context{g_display,
                           g_rotation,
                           g_range,
                           writer,
                           [&shell](int& rotation, std::string& label) {
                               return detect_current_rotation_best_effort(shell, rotation, label);
                           },
                           log};
    PacketSession session(context, stop_requested, request_stop);
    CommandServerHooks hooks;
    hooks.stopRequested = stop_requested;
    hooks.ownUid = static_cast<std::uint32_t>(::getuid());
    hooks.wakeFd = stop_wake_fd();
    run_command_server(listenFd, session, hooks);

    // The order matters: the mirror stops first so it does not press slots again after the reset,
    // and the reset needs a device that still exists to write the lifts and key-ups to.
    mirror.stop();
    writer.reset_all_input_safe();
    uinput.dev_destroy();
    uinput.close_device();
    return 0;
}
