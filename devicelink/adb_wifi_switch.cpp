#include "devicelink/adb_wifi_switch.h"

#include <array>

#include "devicelink/adb_target.h"
#include "devicelink/adb_text.h"
#include "devicelink/usb_device_search.h"
#include "devicelink/wifi_address.h"

namespace {

// Probes of the phone's Wi-Fi address, tried in this order until one prints an address.
constexpr std::array<std::string_view, 4> kAddressProbes{
    " shell ip -f inet addr show wlan0",
    " shell ip route",
    " shell ifconfig wlan0",
    " shell getprop dhcp.wlan0.ipaddress",
};
// adb's own answers to a connect that worked; every failure text it prints ("failed to connect
// to A", "cannot connect to A: ... the connected party did not properly respond") differs.
constexpr std::array<std::string_view, 2> kConnectedForms{"connected to ", "already connected to "};
constexpr int kOctetFields[3] = {kWifiOctet2Field, kWifiOctet3Field, kWifiOctet4Field};

std::string with_stderr(std::string line) { return line + std::string(kStderrRedirect); }

std::u16string ascii_wide(std::string_view text) { return std::u16string(text.begin(), text.end()); }

std::u16string first_octet_label(int firstOctet) { return ascii_wide(std::to_string(firstOctet) + "."); }

std::u16string or_fallback(const std::u16string& text, std::u16string_view fallback) {
    return text.empty() ? std::u16string(fallback) : text;
}

}  // namespace

bool adb_connect_succeeded(std::int32_t exitCode, std::string_view output, std::string_view target) {
    if (exitCode != 0 || target.empty()) return false;
    const std::string lowTarget = to_lower_printable_ascii(utf8_to_utf16(std::string(target)));
    std::size_t pos = 0;
    while (pos <= output.size()) {
        std::size_t end = output.find('\n', pos);
        if (end == std::string_view::npos) end = output.size();
        const std::string line =
            to_lower_printable_ascii(utf8_to_utf16(trim_whitespace(output.substr(pos, end - pos))));
        for (const std::string_view form : kConnectedForms) {
            if (line == std::string(form) + lowTarget) return true;
        }
        pos = end + 1;
    }
    return false;
}

CommandResult AdbWifiSwitch::ActionRunner::execute(const std::string& commandLine, const CommandRequest& request) {
    if (refused) return CommandResult{-1, std::string(kAdbPathHasQuote), CommandEnd::NotStarted};
    return inner_.run(commandLine, request);
}

std::string AdbWifiSwitch::begin_adb_action() {
    const AdbLocation adb = locator_.locate();
    std::string quoted;
    runner_.refused = !quote_adb_path(adb.path, quoted);
    runner_.run(with_stderr(quoted + " start-server"));
    return quoted;
}

void AdbWifiSwitch::set_number(int id, int value) {
    host_.set_settings_item_text(id, ascii_wide(std::to_string(value)));
}

bool AdbWifiSwitch::read_ip_octet_field(int id, int& value) {
    if (!host_.settings_window_exists()) return false;
    const std::u16string text = host_.read_settings_item_text(id);
    return parse_ip_octet_text(std::u16string_view(text).substr(0, kOctetFieldReadChars), value);
}

std::string AdbWifiSwitch::build_wifi_target() {
    int octets[3] = {};
    for (int i = 0; i < 3; ++i) {
        if (!read_ip_octet_field(kOctetFields[i], octets[i])) return {};
    }
    return format_wifi_target(state_.wifiFirstOctet, octets[0], octets[1], octets[2]);
}

bool AdbWifiSwitch::apply_saved_wifi_address(const std::string& address) {
    std::array<int, 4> octets{};
    if (!parse_ipv4(address, octets)) return false;
    state_.wifiFirstOctet = clamp_wifi_first_octet(octets[0]);
    if (host_.settings_window_exists()) {
        host_.set_settings_item_text(kWifiFirstOctetLabel, first_octet_label(state_.wifiFirstOctet));
        for (int i = 0; i < 3; ++i) set_number(kOctetFields[i], octets[static_cast<std::size_t>(i) + 1]);
    }
    return true;
}

void AdbWifiSwitch::fill_wifi_ip_fields(const std::u16string& address) {
    if (!host_.settings_window_exists()) return;
    const std::string narrow = utf16_to_utf8(address);
    if (!narrow.empty() && apply_saved_wifi_address(narrow)) return;
    host_.set_settings_item_text(kWifiFirstOctetLabel, first_octet_label(state_.wifiFirstOctet));
    if (host_.read_settings_item_text(kWifiOctet2Field).empty()) set_number(kWifiOctet2Field, 168);
    if (host_.read_settings_item_text(kWifiOctet3Field).empty()) set_number(kWifiOctet3Field, 1);
}

bool AdbWifiSwitch::read_device_wlan_ip(std::string& address, std::u16string& message) {
    const std::string quotedAdb = begin_adb_action();
    std::u16string found;
    const std::string serial = find_usb_device_serial(runner_, quotedAdb, &found);
    if (serial.empty()) {
        message = or_fallback(found, kNoUsbDevice);
        return false;
    }
    const std::string prefix = device_command_prefix(quotedAdb, serial);
    const CommandResult state = runner_.run(with_stderr(prefix + " get-state"), quick_command());
    if (!device_state_online(state)) {
        message = std::u16string(kNoUsbDevice);
        return false;
    }
    for (const std::string_view probe : kAddressProbes) {
        const CommandResult printed = runner_.run(with_stderr(prefix + std::string(probe)));
        std::string candidate;
        if (find_ipv4_in_text(printed.output, candidate)) {
            address = candidate;
            message = found;
            return true;
        }
    }
    message = std::u16string(kNoWlanAddress);
    return false;
}

bool AdbWifiSwitch::auto_detect_wifi_ip(bool forced) {
    if (!host_.settings_window_exists()) return false;
    // A remembered address takes precedence over what the phone reports now.
    if (!forced && !state_.wifiAddress.empty()) return false;
    if (!forced && !build_wifi_target().empty()) return false;
    std::string address;
    std::u16string message;
    if (!read_device_wlan_ip(address, message)) {
        host_.set_settings_item_text(kAdbStatusLabel, std::u16string(kDetectFailed));
        return false;
    }
    apply_saved_wifi_address(address);
    std::u16string label = std::u16string(kDetectedPrefix) + utf8_to_utf16(address);
    if (!message.empty()) label += u"\uFF08" + message + u"\uFF09";
    host_.set_settings_item_text(kAdbStatusLabel, label);
    return true;
}

bool AdbWifiSwitch::fail_wifi(const std::u16string& text) {
    host_.set_settings_item_text(kAdbStatusLabel, text);
    host_.show_warning(text, kWifiBoxCaption);
    return false;
}

bool AdbWifiSwitch::connect_wifi(bool withUsbStep) {
    if (!host_.settings_window_exists()) return false;
    if (withUsbStep) auto_detect_wifi_ip(false);
    std::string target = build_wifi_target();
    if (target.empty()) {
        auto_detect_wifi_ip(true);
        target = build_wifi_target();
    }
    // The target goes into a command line: only the exact a.b.c.d:5555 form ever does.
    if (!is_wifi_target(target)) {
        host_.show_warning(std::u16string(kNeedWifiAddress), kWifiBoxCaption);
        return false;
    }
    const std::string quotedAdb = begin_adb_action();
    if (withUsbStep) {
        std::u16string found;
        const std::string serial = find_usb_device_serial(runner_, quotedAdb, &found);
        if (serial.empty()) return fail_wifi(std::u16string(kUsbToWifiFailedComma) + or_fallback(found, kPlugInUsb));
        const CommandResult tcpip = runner_.run(with_stderr(device_command_prefix(quotedAdb, serial) + " tcpip " +
                                                            std::to_string(kWifiAdbPort)));
        if (tcpip.exitCode != 0) {
            return fail_wifi(std::u16string(kUsbToWifiFailedSpace) + utf8_to_utf16(trim_whitespace(tcpip.output)));
        }
        // The phone's adb daemon restarts to listen on TCP; give it a moment before connecting.
        host_.wait_ms(kAfterTcpipWaitMs);
    }
    const CommandResult connected = runner_.run(with_stderr(quotedAdb + " connect " + target));
    const std::string out = trim_whitespace(connected.output);
    const bool success = adb_connect_succeeded(connected.exitCode, connected.output, target);
    if (!success)
        return fail_wifi(std::u16string(kConnectFailedPrefix) +
                         or_fallback(utf8_to_utf16(out), kConnectFailedFallback));
    state_.wifiAddress = utf8_to_utf16(target);
    switch_adb_target(target, true,
                      std::u16string(kConnectedPrefix) + utf8_to_utf16(target) + std::u16string(kConnectedSuffix));
    return true;
}

bool AdbWifiSwitch::switch_to_wired() {
    const std::string quotedAdb = begin_adb_action();
    std::u16string found;
    const std::string serial = find_usb_device_serial(runner_, quotedAdb, &found);
    if (!serial.empty()) {
        switch_adb_target(serial, false, std::u16string(kWiredPrefix) + utf8_to_utf16(serial));
        return true;
    }
    const std::u16string text = std::u16string(kWiredFailedPrefix) + or_fallback(found, kPlugInUsb);
    host_.set_settings_item_text(kAdbStatusLabel, text);
    host_.show_warning(text, kWiredBoxCaption);
    return false;
}

void AdbWifiSwitch::toggle_wired_wireless() {
    if (state_.serialIsNetwork) {
        switch_to_wired();
    } else {
        connect_wifi(false);
    }
}

void AdbWifiSwitch::switch_adb_target(const std::string& serial, bool wireless, const std::u16string& message) {
    state_.startupSerial = serial;
    state_.serialIsNetwork = wireless;
    set_adb_target_serial(serial);
    host_.close_capture_connections();
    host_.connect_input_daemon();
    host_.request_param_resend();
    if (host_.settings_window_exists()) {
        update_wired_wireless_caption();
        host_.set_settings_item_text(kAdbStatusLabel, message);
    }
    host_.set_status_text(message);
}

void AdbWifiSwitch::update_wired_wireless_caption() {
    if (!host_.settings_window_exists()) return;
    host_.set_settings_item_text(kWiredWirelessButton,
                                 std::u16string(state_.serialIsNetwork ? kCaptionToWired : kCaptionToWireless));
}
