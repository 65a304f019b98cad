#pragma once
// The mirror of the physical touchscreen: grabs the chosen device and replays it on the virtual
// one from a thread of its own.
#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "daemon/daemon_log.h"
#include "daemon/display_config.h"
#include "daemon/mirror_tracker.h"
#include "daemon/touch_writer.h"

inline constexpr int kMirrorPollMs = 100;

class MirrorReader {
public:
    MirrorReader(TouchWriter& writer, const AxisRange& range, std::function<bool()> stopRequested, DaemonLog log)
        : writer_(writer), range_(range), stopRequested_(std::move(stopRequested)), log_(std::move(log)) {}
    ~MirrorReader() { stop(); }

    // Never fails the daemon; each way the mirror stays off is logged.
    void start(const std::string& path, const std::string& name);
    // Runs in the shut-down: stops the reader, releases the grab, closes the device.
    void stop();
    bool running() const { return running_.load(std::memory_order_acquire); }

private:
    void reader_loop(int fd, bool typeB, MirrorDeviceState state, std::string path, std::string name);

    TouchWriter& writer_;
    const AxisRange& range_;
    std::function<bool()> stopRequested_;
    DaemonLog log_;
    std::atomic<bool> running_{false};
    std::thread thread_;
    int inputFd_ = -1;
};
