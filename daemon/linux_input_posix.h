#pragma once
// The Linux edge of the virtual touchscreen: the uinput descriptor as an event sink and as the
// control layer, and the evdev capability queries of the probe.
#include <linux/input.h>

#include <array>
#include <cstddef>
#include <string>

#include "daemon/input_event_sink.h"
#include "daemon/mirror_tracker.h"
#include "daemon/touch_probe.h"
#include "daemon/uinput_device.h"

// Writes input_event records (zero time stamp) to a descriptor. The records of one report are
// kept until its SYN_REPORT and then go out in a single write: the input core shows nothing of a
// report before its sync anyway, and one system call per record was most of what a command cost.
// The sync's result says whether the whole report was written; the records before it are only
// kept. Every caller writes with the touch writer's mutex held, so reports never mix.
class FdEventSink : public InputEventSink {
public:
    static constexpr std::size_t kBatchRecords = 64;

    explicit FdEventSink(int fd = -1) : fd_(fd) {}
    void set_fd(int fd) { fd_ = fd; }
    bool write_event(std::uint16_t type, std::uint16_t code, std::int32_t value) override;

private:
    bool write_pending();

    int fd_;
    std::array<input_event, kBatchRecords> pending_{};
    std::size_t count_ = 0;
};

// uinput through ioctls on "/dev/uinput" (or another node, for tests).
class UinputControlPosix : public UinputControl {
public:
    explicit UinputControlPosix(std::string path = "/dev/uinput") : path_(std::move(path)) {}
    ~UinputControlPosix() override;
    int fd() const { return fd_; }

    int open_device() override;
    int set_evbit(std::uint16_t type) override;
    int set_keybit(std::uint16_t code) override;
    int set_relbit(std::uint16_t code) override;
    int set_propbit(int property) override;
    int set_absbit(std::uint16_t code) override;
    int dev_setup(const UinputIdentity& identity) override;
    int abs_setup(const UinputAxis& axis) override;
    int dev_create() override;
    int dev_destroy() override;
    void close_device() override;
    void sleep_ms(int ms) override;

private:
    std::string path_;
    int fd_ = -1;
};

// Reads /dev/input/event<N> capabilities (the directory can be changed for tests).
class EvdevQueryPosix : public EvdevQuery {
public:
    explicit EvdevQueryPosix(std::string directory = "/dev/input") : directory_(std::move(directory)) {}
    bool read_device(int index, EvdevDeviceInfo& info) override;

private:
    std::string directory_;
};

// Device name through EVIOCGNAME into a zeroed buffer one byte longer than asked, so the text
// always ends even when the kernel fills the whole length.
std::string evdev_device_name(int fd);

// True when the device at path reports ABS_MT_SLOT; false when it cannot be opened or queried.
bool has_abs_slot(const std::string& path);

// The slot a type B device addresses now and the positions the kernel holds for each of its first
// 16 slots (a type A device: ABS_X/ABS_Y as finger 0). What cannot be read stays unknown.
MirrorDeviceState read_mirror_device_state(int fd, bool typeB);
