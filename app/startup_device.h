#pragma once
// The start-up device choice: adb's device list read through the adb front end.
#include <string>

class AdbLocator;
class CommandRunner;

// The serial that `adb devices` output names for start-up: the first USB device, else the only
// non-emulator device, else the only online device, else empty.
std::string choose_startup_serial(const std::string& devicesOutput);

// A serial of the form address:port, as adb names a device reached over Wi-Fi.
bool is_network_serial(const std::string& serial);

// Starts adb's server, lists the devices and picks the start-up serial (choose_startup_serial);
// empty when adb cannot be found or run.
std::string auto_pick_adb_device(AdbLocator& locator, CommandRunner& runner);
