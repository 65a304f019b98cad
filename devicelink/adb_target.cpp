/*
 * Turns the text of "adb devices" into one target serial and keeps it for all users. The list is
 * run, parsed into serial and state, and searched by preference; the pick is then stored in
 * g_adbTargetSerial under its mutex. adb runs outside that lock, so two threads may list at once,
 * and the first stored pick is the one both get.
 */
#include "devicelink/adb_target.h"

#include "devicelink/adb_text.h"

std::string g_adbTargetSerial;
std::mutex g_adbTargetSerialMutex;

namespace {
constexpr std::string_view kDeviceListHeader = "List of devices";
constexpr std::string_view kOnlineState = "device";
constexpr std::string_view kNoDevice = "no device";
// adb's notes about its own server ("* daemon started successfully") begin with this.
constexpr char kServerNoteMark = '*';

// The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative there and
// pass for a control character.
bool has_control_char(std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return true;
    }
    return false;
}

// The line feed is absent because lines are already cut at it.
bool is_word_separator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// The line that starts at pos (without its line feed); pos moves past it.
std::string_view next_line(std::string_view text, std::size_t& pos) {
    // After the last line pos is one past the text's size, and substr would throw there, so
    // callers test pos < size before each call.
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    return line;
}

// Returns an empty word once nothing but separators is left, which is how the callers' loops end.
std::string_view next_word(std::string_view line, std::size_t& pos) {
    while (pos < line.size() && is_word_separator(line[pos])) ++pos;
    const std::size_t begin = pos;
    while (pos < line.size() && !is_word_separator(line[pos])) ++pos;
    return line.substr(begin, pos - begin);
}

// A trimmed device line split as adb writes it: the serial, a tab, the state (blanks inside a
// serial are the serial's). A line without a tab ("devices -l" pads with blanks) is split at its
// first blank.
struct DeviceLineColumns {
    // The serial is a copy, but rest is a view into the line and must not outlive it.
    std::string serial;
    std::string_view rest;
};

// "AB 12<tab>device" gives serial "AB 12" and rest "device". "AB12   device usb:1" has no tab, so
// it gives "AB12" and leaves the padding in rest, where next_word skips it.
DeviceLineColumns device_line_columns(std::string_view line) {
    const std::size_t tab = line.find('\t');
    if (tab != std::string_view::npos) return {trim_whitespace(line.substr(0, tab)), line.substr(tab + 1)};
    std::size_t pos = 0;
    const std::string_view serial = next_word(line, pos);
    return {std::string(serial), line.substr(pos)};
}
}  // namespace

// An empty or blank serial clears the target, so the next remembered_or_picked_serial asks adb
// again.
void set_adb_target_serial(std::string_view serial) {
    std::string trimmed = trim_whitespace(serial);
    std::lock_guard<std::mutex> lock(g_adbTargetSerialMutex);
    g_adbTargetSerial = std::move(trimmed);
}

std::string get_adb_target_serial() {
    std::lock_guard<std::mutex> lock(g_adbTargetSerialMutex);
    return g_adbTargetSerial;
}

std::vector<AdbDeviceLine> parse_adb_device_list(std::string_view output) {
    std::vector<AdbDeviceLine> devices;
    std::size_t pos = 0;
    while (pos < output.size()) {
        const std::string line = trim_whitespace(next_line(output, pos));
        // Server notes are not filtered here: "* daemon started successfully" becomes serial "*"
        // with state "daemon", which the choosers pass over because it is not "device".
        if (line.empty() || line.find(kDeviceListHeader) != std::string::npos) continue;
        DeviceLineColumns columns = device_line_columns(line);
        std::size_t wordPos = 0;
        const std::string_view state = next_word(columns.rest, wordPos);
        if (columns.serial.empty() || has_control_char(columns.serial)) continue;
        // The state views the line, not the serial, so moving the serial leaves it intact; it is
        // copied because the line ends with this iteration.
        devices.push_back({std::move(columns.serial), std::string(state)});
    }
    return devices;
}

// substr shortens itself to the text's length, so a serial shorter than the prefix simply compares
// unequal.
bool is_emulator_serial(std::string_view serial) {
    return serial.substr(0, kEmulatorSerialPrefix.size()) == kEmulatorSerialPrefix;
}

bool is_network_device_serial(std::string_view serial) { return serial.find(':') != std::string_view::npos; }

// With emulator-5554 online, R1 unauthorized and R2 online, the emulator is noted, R1 is skipped
// and R2 is returned. The emulator would win just if no phone followed.
std::string choose_usb_device_serial(const std::vector<AdbDeviceLine>& devices) {
    const AdbDeviceLine* firstEmulator = nullptr;
    for (const AdbDeviceLine& device : devices) {
        if (device.state != kOnlineState || is_network_device_serial(device.serial)) continue;
        if (!is_emulator_serial(device.serial)) return device.serial;
        if (firstEmulator == nullptr) firstEmulator = &device;
    }
    return firstEmulator != nullptr ? firstEmulator->serial : std::string();
}

std::string choose_adb_device_serial(const std::vector<AdbDeviceLine>& devices) {
    std::string serial = choose_usb_device_serial(devices);
    if (!serial.empty()) return serial;
    // Reached when no phone or emulator is online, so an online entry found here has a ':' in its
    // serial.
    for (const AdbDeviceLine& device : devices) {
        if (device.state == kOnlineState) return device.serial;
    }
    return {};
}

CommandResult list_adb_devices(CommandRunner& runner, const std::string& quotedAdb, const std::atomic<bool>* cancel) {
    return runner.run(quotedAdb + " devices" + std::string(kStderrRedirect), quick_command(cancel));
}

// Empty covers both a failed run and a list without a usable device. A caller that must tell the
// user why keeps the CommandResult and passes its output to device_list_failure_text.
std::string pick_from_device_list(const CommandResult& listed) {
    if (listed.exitCode != 0) return {};
    return trim_whitespace(choose_adb_device_serial(parse_adb_device_list(listed.output)));
}

std::string pick_adb_device_serial(CommandRunner& runner, const std::string& quotedAdb,
                                   const std::atomic<bool>* cancel) {
    return pick_from_device_list(list_adb_devices(runner, quotedAdb, cancel));
}

// The result can differ from the pick, so callers must address the returned serial and not their
// own.
std::string remember_picked_serial(std::string_view pick) {
    const std::string trimmed = trim_whitespace(pick);
    std::lock_guard<std::mutex> lock(g_adbTargetSerialMutex);
    // Another thread may have stored its pick meanwhile: the first store wins.
    if (g_adbTargetSerial.empty()) g_adbTargetSerial = trimmed;
    return g_adbTargetSerial;
}

std::string remembered_or_picked_serial(CommandRunner& runner, const std::string& quotedAdb,
                                        const std::atomic<bool>* cancel) {
    std::string serial = get_adb_target_serial();
    if (!serial.empty()) return serial;
    const std::string pick = pick_adb_device_serial(runner, quotedAdb, cancel);
    // An empty pick is not stored, so a device plugged in later is found by the next call.
    if (pick.empty()) return {};
    return remember_picked_serial(pick);
}

std::string device_list_failure_text(std::string_view listOutput) {
    // Devices are listed after the header; what comes before it is adb speaking of its server
    // ("adb server version (40) doesn't match this client (41); killing...").
    const std::size_t header = listOutput.find(kDeviceListHeader);
    // Without a header the whole output is read from its start, so an error text from adb is what
    // gets returned.
    std::size_t pos = 0;
    if (header != std::string_view::npos) {
        pos = header;
        next_line(listOutput, pos);  // past the header itself
    }
    while (pos < listOutput.size()) {
        const std::string_view line = next_line(listOutput, pos);
        std::size_t wordPos = 0;
        std::string text;
        for (std::string_view word = next_word(line, wordPos); !word.empty(); word = next_word(line, wordPos)) {
            if (!text.empty()) text += ' ';
            text += word;
        }
        if (text.empty() || text.find(kDeviceListHeader) != std::string::npos) continue;
        if (text.front() == kServerNoteMark) continue;
        return text;
    }
    return std::string(kNoDevice);
}

// Callers append their subcommand with a leading blank, as in prefix + " get-state".
std::string device_command_prefix(const std::string& quotedAdb, const std::string& serial) {
    if (serial.empty()) return quotedAdb;
    return quotedAdb + " -s " + quote_command_arg(serial);
}

// Both tests are needed: an error such as "no devices/emulators found" also contains "device", and
// the exit code is what rejects it. Searching instead of comparing lets other text stand before
// the state.
bool device_state_online(const CommandResult& state) {
    // "device" is six characters: finding it also makes the state longer than five.
    return state.exitCode == 0 && trim_whitespace(state.output).find(kOnlineState) != std::string::npos;
}

std::string device_state_text(std::string_view adbOutput) {
    std::string text = trim_whitespace(adbOutput);
    if (text.empty()) text = std::string(kNoDevice);
    return text;
}
