#include "app/startup_device.h"

#include "app/launch_options.h"
#include "devicelink/adb_locator.h"
#include "devicelink/command_runner.h"

std::string auto_pick_adb_device(AdbLocator& locator, CommandRunner& runner) {
    const AdbLocation adb = locator.locate();
    std::string quoted;
    if (adb.path.empty() || !quote_adb_path(adb.path, quoted)) return {};
    runner.run(quoted + " start-server 2>&1");  // its outcome does not matter: devices tells
    const CommandResult devices = runner.run(quoted + " devices 2>&1");
    if (devices.exitCode != 0) return {};
    return choose_startup_serial(devices.output);
}
