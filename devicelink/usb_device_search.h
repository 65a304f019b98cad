#pragma once
// Finding the phone on USB for the USB/Wi-Fi switch: the first online device of "adb devices"
// whose serial is not an address:port (a phone before an emulator), with the message the switch
// shows for the outcome.
#include <string>
#include <string_view>

#include "devicelink/command_runner.h"

inline constexpr std::u16string_view kUsbDeviceFoundPrefix = u"USB设备 ";
inline constexpr std::u16string_view kDevicesFailedPrefix = u"adb devices失败：";
inline constexpr std::u16string_view kOnlyNetworkDevicePrefix = u"未发现USB设备，仅发现 ";
inline constexpr std::u16string_view kNoOnlineDevice = u"未发现在线ADB设备";

// A serial read from adb's output that may go back into a command line after -s (quoted as one
// argument): printable ASCII without quotes, backslashes, back-ticks or blanks at its ends, at most
// 255 bytes. adb's own serials (USB serials, also those with blanks inside, "emulator-5554",
// "192.168.1.23:5555", mDNS names) all pass.
bool is_safe_adb_serial(std::string_view serial);

// Runs `<quotedAdb> devices 2>&1`. Lines count when their state is exactly "device" and their
// serial is safe; the first counting serial without ':' that is not an emulator is the result,
// else the first emulator.
// message, when given, gets "USB设备 <serial>", "adb devices失败：<output>",
// "未发现USB设备，仅发现 <first network serial>" or "未发现在线ADB设备".
std::string find_usb_device_serial(CommandRunner& runner, const std::string& quotedAdb, std::u16string* message);
