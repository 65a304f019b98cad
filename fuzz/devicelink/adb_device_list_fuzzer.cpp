// Any bytes as the output of "adb devices": the chosen serial is one of the online lines, never
// holds a control character, and quoted it stays one argument of the command line; the runner's
// capped keeping of the bytes loses none but the NULs and those past the cap; what the list says
// of a device that is not online is one line.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "devicelink/adb_target.h"
#include "devicelink/command_runner.h"
#include "devicelink/adb_text.h"

namespace {
// Outside quotes only white space ends an argument, so the quoted serial must not contain an
// unescaped quote: every quote in it has an odd run of backslashes before it.
bool is_one_quoted_argument(const std::string& quoted) {
    if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') return false;
    std::size_t backslashes = 0;
    for (std::size_t i = 1; i + 1 < quoted.size(); ++i) {
        if (quoted[i] == '\\') {
            ++backslashes;
            continue;
        }
        if (quoted[i] == '"' && backslashes % 2 == 0) return false;
        backslashes = 0;
    }
    return backslashes % 2 == 0;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string output(reinterpret_cast<const char*>(data), size);
    // Kept as the runner keeps a child's output: no NUL, never past the cap, nothing else lost.
    std::string kept;
    std::uint64_t dropped = 0;
    const std::size_t cap = size / 2;
    keep_command_output(kept, dropped, output.data(), output.size(), cap);
    std::size_t nonNul = 0;
    for (const char c : output) nonNul += c != '\0' ? 1 : 0;
    if (kept.size() > cap || kept.find('\0') != std::string::npos || kept.size() + dropped != nonNul) std::abort();
    const auto devices = parse_adb_device_list(output);
    // What a list without a device online says of the device: one line of text, never empty.
    const std::string failure = device_list_failure_text(output);
    if (failure.empty() || failure.find_first_of("\r\n\t") != std::string::npos) std::abort();
    const std::string chosen = choose_adb_device_serial(devices);
    if (chosen.empty()) return 0;
    bool listed = false;
    for (const auto& device : devices) listed = listed || (device.serial == chosen && device.state == "device");
    if (!listed) std::abort();
    for (const char c : chosen) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) std::abort();
    }
    if (!is_one_quoted_argument(quote_command_arg(chosen))) std::abort();
    (void)utf8_to_utf16(output);
    (void)to_lower_printable_ascii(utf8_to_utf16(chosen));
    return 0;
}
