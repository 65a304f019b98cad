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
    // Above 0 while the device is missing (the device link watches for it for every stream
    // together) or while a refused forward waits for its next try: this stream should ask again
    // after so many milliseconds.
    std::int64_t retryAfterMs = 0;
    // The device was online and adb refused the forward itself (its local port held by another
    // program, or inside a range the system keeps for itself), in whatever words: words that
    // speak of the device (gone, offline, not answering) are not such a refusal.
    bool forwardRefused = false;
};

// Whether a preparation addressed the device that is the target now: a switch while it ran, or
// since, leaves it on the device before.
bool forward_serves_target(const StreamForwardResult& result);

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
    // Another try of a forward adb refused for a device found online just before: the forward
    // alone runs, nothing else about adb or the device has to be learnt again.
    bool forwardAlone = false;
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
