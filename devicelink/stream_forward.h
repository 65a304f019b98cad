#pragma once
// The three stream port forwards (screen, audio, centre-region video) and their user messages.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "devicelink/adb_locator.h"
#include "devicelink/command_runner.h"
#include "devicelink/device_presence.h"

struct StreamForwardResult {
    bool ok = false;         // the forward stands; the stream thread may connect to its port
    std::u16string message;  // the user message of the outcome, filled in every case
    std::string serial{};    // the device the preparation addressed (empty: none could be chosen)
    // Above 0 while the device is missing: the device link watches for it for every stream
    // together, and this stream should ask again after so many milliseconds.
    std::int64_t retryAfterMs = 0;
};

struct StreamForwardConfig {
    int port;
    std::string_view phoneSocket;      // abstract-namespace socket of the capture service
    std::u16string_view label;         // inserted right after "ADB" in every message
    std::string_view forwardFallback;  // shown when a failed forward printed nothing
};

inline constexpr StreamForwardConfig kScreenForward{27183, "zandrel_screen_mirror", u"", "forward failed"};
inline constexpr StreamForwardConfig kAudioForward{27184, "zandrel_screen_audio", u"音频", "audio forward failed"};
inline constexpr StreamForwardConfig kCenterVideoForward{27185, "zandrel_center_roi_video", u"中心视频",
                                                         "center video forward failed"};

struct ForwardPreparation {
    // When given: a device found missing is left to it, and while it is missing the preparation
    // runs no adb command of its own.
    DevicePresence* presence = nullptr;
    const std::atomic<bool>* cancel = nullptr;  // ends the adb run under way
};

// Finds adb, checks it runs, starts its server, checks the target device is online and replaces
// the forward of the stream's port. Blocks until every adb run has ended.
StreamForwardResult prepare_stream_forward(const StreamForwardConfig& stream, AdbLocator& locator,
                                           CommandRunner& runner, const ForwardPreparation& preparation = {});

std::u16string describe_adb_missing(std::u16string_view label, std::string_view adbOutput,
                                    std::string_view sourceLabel);
std::u16string describe_device_state_failure(std::u16string_view label, std::string_view adbOutput,
                                             std::string_view serial);
// The device-state step ran into the runner's time limit: the device does not answer.
std::u16string describe_device_no_answer(std::u16string_view label, std::string_view adbOutput,
                                         std::string_view serial);
// Either of the two, as the failure says.
std::u16string describe_device_failure(std::u16string_view label, const DeviceStateFailure& failure,
                                       std::string_view serial);
std::u16string describe_forward_failure(std::u16string_view label, int port, std::string_view adbOutput);
std::u16string describe_adb_connected(std::u16string_view label, int port, std::string_view sourceLabel,
                                      std::string_view serial);
