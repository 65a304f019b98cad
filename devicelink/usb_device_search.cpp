/*
 * Runs adb's device listing once, drops the lines that are offline or whose serial could not be
 * quoted, and lets choose_usb_device_serial pick from the rest. An empty result has several
 * causes, and only the optional message tells them apart.
 */
#include "devicelink/usb_device_search.h"

#include <vector>

#include "devicelink/adb_target.h"
#include "devicelink/adb_text.h"

namespace {
constexpr std::string_view kOnlineState = "device";
constexpr std::size_t kSerialMaxBytes = 255;

void set_message(std::u16string* message, std::u16string text) {
    if (message != nullptr) *message = std::move(text);
}
}  // namespace

bool is_safe_adb_serial(std::string_view serial) {
    if (serial.empty() || serial.size() > kSerialMaxBytes) return false;
    // A blank inside stays inside the serial's quotes; one at an end would be trimmed away.
    if (serial.front() == ' ' || serial.back() == ' ') return false;
    for (const char c : serial) {
        // Bytes from 0x80 up fail either way: as signed char they are negative and so below the
        // blank, as unsigned char they lie above the tilde.
        if (c < ' ' || c > '~' || c == '"' || c == '\'' || c == '\\' || c == '`') return false;
    }
    return true;
}

std::string find_usb_device_serial(CommandRunner& runner, const std::string& quotedAdb, std::u16string* message) {
    const CommandResult listed = runner.run(quotedAdb + " devices" + std::string(kStderrRedirect), quick_command());
    if (listed.exitCode != 0) {
        // The redirect puts adb's error text into the same output, so the message can show it.
        set_message(message, std::u16string(kDevicesFailedPrefix) + utf8_to_utf16(trim_whitespace(listed.output)));
        return {};
    }
    std::vector<AdbDeviceLine> safe;
    std::string firstNetwork;
    for (AdbDeviceLine& device : parse_adb_device_list(listed.output)) {
        if (device.state != kOnlineState || !is_safe_adb_serial(device.serial)) continue;
        // Copied before the move below, which may leave device.serial empty.
        if (firstNetwork.empty() && is_network_device_serial(device.serial)) firstNetwork = device.serial;
        safe.push_back(std::move(device));
    }
    // A phone before an emulator, as the start-up choice prefers.
    const std::string serial = choose_usb_device_serial(safe);
    if (!serial.empty()) {
        set_message(message, std::u16string(kUsbDeviceFoundPrefix) + utf8_to_utf16(serial));
        return serial;
    }
    // No serial was chosen, so firstNetwork decides between the two remaining messages.
    set_message(message, firstNetwork.empty() ? std::u16string(kNoOnlineDevice)
                                              : std::u16string(kOnlyNetworkDevicePrefix) + utf8_to_utf16(firstNetwork));
    return {};
}
