#pragma once
// The start-up device choice: adb's device list read through the adb front end.
#include <string>

class AdbLocator;
class CommandRunner;

// Starts adb's server, lists the devices and picks the start-up serial (choose_startup_serial);
// empty when adb cannot be found or run.
std::string auto_pick_adb_device(AdbLocator& locator, CommandRunner& runner);
