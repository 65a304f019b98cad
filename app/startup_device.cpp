/*
 * Asks adb for its device list and narrows it to one serial, returning an empty string when adb
 * fails or the choice is ambiguous.
 */
#include "app/startup_device.h"

#include "app/launch_options.h"
#include <vector>

#include "devicelink/adb_locator.h"
#include "devicelink/adb_target.h"
#include "devicelink/command_runner.h"

std::string choose_startup_serial(const std::string& devicesOutput) {
    std::vector<std::string> online, nonEmulator, usb;
    for (const AdbDeviceLine& device : parse_adb_device_list(devicesOutput)) {
        // Other states, such as unauthorized or offline, are skipped.
        if (device.state != "device") continue;
        online.push_back(device.serial);
        if (is_emulator_serial(device.serial)) continue;
        nonEmulator.push_back(device.serial);
        if (!is_network_device_serial(device.serial)) usb.push_back(device.serial);
    }
    // Several USB devices are no obstacle, as the first listed wins. Two network devices without
    // USB match no rule and give an empty serial.
    if (!usb.empty()) return usb.front();
    if (nonEmulator.size() == 1) return nonEmulator.front();
    // Reached with a single entry only when that device is an emulator.
    if (online.size() == 1) return online.front();
    return {};
}

bool is_network_serial(const std::string& serial) { return is_network_device_serial(serial); }

std::string auto_pick_adb_device(AdbLocator& locator, CommandRunner& runner) {
    const AdbLocation adb = locator.locate();
    std::string quoted;
    if (adb.path.empty() || !quote_adb_path(adb.path, quoted)) return {};
    runner.run(quoted + " start-server 2>&1");  // its outcome does not matter: devices tells
    const CommandResult devices = runner.run(quoted + " devices 2>&1", quick_command());
    if (devices.exitCode != 0) return {};
    return choose_startup_serial(devices.output);
}
