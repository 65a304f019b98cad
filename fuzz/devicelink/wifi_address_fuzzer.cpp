// Any bytes as what the phone's address probes print and as "adb devices" output for the USB
// search: a found address is a usable dotted quad that makes an exact "a.b.c.d:5555" target, and
// a found USB serial is safe to put back into a command line.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "devicelink/adb_text.h"
#include "devicelink/adb_wifi_switch.h"
#include "devicelink/usb_device_search.h"
#include "devicelink/wifi_address.h"

namespace {
class BytesRunner final : public CommandRunner {
public:
    explicit BytesRunner(std::string output) : output_(std::move(output)) {}

private:
    CommandResult execute(const std::string&, const CommandRequest&) override { return CommandResult{0, output_}; }
    std::string output_;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    std::string address;
    if (find_ipv4_in_text(text, address)) {
        std::array<int, 4> octets{};
        if (!parse_ipv4(address, octets)) std::abort();
        if (octets[0] == 0 || octets[0] == 127 || octets[0] >= 224 || octets[3] == 0 || octets[3] == 255) std::abort();
        if (!is_wifi_target(format_wifi_target(octets[0], octets[1], octets[2], octets[3]))) std::abort();
    }

    std::array<int, 4> parsed{};
    if (parse_ipv4(text, parsed)) {
        for (const int octet : parsed) {
            if (octet < 0 || octet > 255) std::abort();
        }
    }

    int value = -1;
    if (parse_ip_octet_text(utf8_to_utf16(text), value) && (value < 0 || value > 255)) std::abort();

    BytesRunner runner(text);
    std::u16string message;
    const std::string serial = find_usb_device_serial(runner, "\"adb\"", &message);
    if (!serial.empty() && (!is_safe_adb_serial(serial) || serial.find(':') != std::string::npos)) std::abort();
    if (message.empty()) std::abort();

    // A connect counts only with adb's own answer for the address asked somewhere in the output.
    const std::string target = "192.168.1.23:5555";
    if (adb_connect_succeeded(0, text, target) &&
        to_lower_printable_ascii(utf8_to_utf16(text)).find("connected to " + target) == std::string::npos) {
        std::abort();
    }
    if (adb_connect_succeeded(1, text, target)) std::abort();
    return 0;
}
