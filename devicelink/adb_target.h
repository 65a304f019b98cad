#pragma once
// The remembered target serial, the device list and the device-bound command prefix.
#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "devicelink/command_runner.h"

// The serial every stream forward addresses; always stored trimmed, empty until one is chosen.
extern std::string g_adbTargetSerial;
// Held only to copy or store g_adbTargetSerial, never while adb runs, never with another lock.
extern std::mutex g_adbTargetSerialMutex;

void set_adb_target_serial(std::string_view serial);
std::string get_adb_target_serial();

struct AdbDeviceLine {
    std::string serial;
    std::string state;
};

inline constexpr std::string_view kEmulatorSerialPrefix = "emulator-";

// Serial and state of each device line of "adb devices" output, in output order (header and
// empty lines skipped). The serial ends at the tab adb writes before the state, so blanks inside
// it stay (quote_command_arg passes it back as one argument). Lines whose serial holds a control
// character are dropped: such a serial could not be passed back to adb as the same argument.
std::vector<AdbDeviceLine> parse_adb_device_list(std::string_view output);

bool is_emulator_serial(std::string_view serial);
bool is_network_device_serial(std::string_view serial);  // address:port

// Among the online ("device") lines without ':': the first phone, else the first emulator, else empty.
std::string choose_usb_device_serial(const std::vector<AdbDeviceLine>& devices);

// Among the online ("device") lines: the first USB phone (no ':', not an emulator), else the first
// emulator, else the first network device, else empty.
std::string choose_adb_device_serial(const std::vector<AdbDeviceLine>& devices);

// Runs `<quotedAdb> devices 2>&1` with the quick time limit. A set cancel flag ends the run.
CommandResult list_adb_devices(CommandRunner& runner, const std::string& quotedAdb,
                               const std::atomic<bool>* cancel = nullptr);

// The serial chosen from a device list run, or empty when the run failed or listed no device online.
std::string pick_from_device_list(const CommandResult& listed);

// Runs the device list; the chosen serial, or empty when the run fails.
std::string pick_adb_device_serial(CommandRunner& runner, const std::string& quotedAdb,
                                   const std::atomic<bool>* cancel = nullptr);

// Stores a pick as the target unless another thread stored its own first; the target as it then
// stands.
std::string remember_picked_serial(std::string_view pick);

// What a device list with no device online says of the device: the first device line after the
// header as adb wrote it, its fields one space apart ("R58M123 unauthorized"); "no device" when
// none is listed.
std::string device_list_failure_text(std::string_view listOutput);

// The remembered serial; when none is remembered, the pick from adb's device list, stored so that
// every later command of every user addresses the same device. Empty when nothing can be picked.
std::string remembered_or_picked_serial(CommandRunner& runner, const std::string& quotedAdb,
                                        const std::atomic<bool>* cancel = nullptr);

// quotedAdb + " -s " + the quoted serial; quotedAdb alone for an empty serial.
std::string device_command_prefix(const std::string& quotedAdb, const std::string& serial);

// A "get-state" that found the device ready: exit code 0 and "device" in the trimmed output.
bool device_state_online(const CommandResult& state);
// What a "get-state" said of a device that is not ready: adb's words trimmed, "no device" when it
// said nothing.
std::string device_state_text(std::string_view adbOutput);
