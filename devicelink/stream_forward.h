#pragma once
// The three stream port forwards (screen, audio, centre-region video) and their user messages.
#include <string>
#include <string_view>

#include "devicelink/adb_locator.h"
#include "devicelink/command_runner.h"

struct StreamForwardResult {
    bool ok = false;          // the forward stands; the stream thread may connect to its port
    std::u16string message;   // the user message of the outcome, filled in every case
};

struct StreamForwardConfig {
    int port;
    std::string_view phoneSocket;     // abstract-namespace socket of the capture service
    std::u16string_view label;        // inserted right after "ADB" in every message
    std::string_view forwardFallback; // shown when a failed forward printed nothing
};

inline constexpr StreamForwardConfig kScreenForward{27183, "zandrel_screen_mirror", u"", "forward failed"};
inline constexpr StreamForwardConfig kAudioForward{27184, "zandrel_screen_audio", u"音频", "audio forward failed"};
inline constexpr StreamForwardConfig kCenterVideoForward{27185, "zandrel_center_roi_video", u"中心视频",
                                                       "center video forward failed"};

// Finds adb, checks it runs, starts its server, checks the target device is online and replaces
// the forward of the stream's port. Blocks until every adb run has ended.
StreamForwardResult prepare_stream_forward(const StreamForwardConfig& stream, AdbLocator& locator, CommandRunner& runner);

std::u16string describe_adb_missing(std::u16string_view label, std::string_view adbOutput, std::string_view sourceLabel);
std::u16string describe_device_state_failure(std::u16string_view label, std::string_view adbOutput,
                                             std::string_view serial);
std::u16string describe_forward_failure(std::u16string_view label, int port, std::string_view adbOutput);
std::u16string describe_adb_connected(std::u16string_view label, int port, std::string_view sourceLabel,
                                      std::string_view serial);
