/*
 * Binds the functions that take a file system, runner or locator to the platform's own objects, so
 * callers need not pass them. The locator, the device watch and the forward keeper are
 * function-local statics: each is built on its first call, once even when threads race, and lasts
 * until the program ends.
 */
#include "devicelink/adb_front_end.h"

#include <chrono>

#include "devicelink/command_runner.h"

std::string locate_adb(std::string* sourceLabel) {
    // The file system argument selects the other overload, so this call does not recurse.
    AdbLocation location = locate_adb(platform_bundle_file_system());
    if (sourceLabel != nullptr) *sourceLabel = location.sourceLabel;
    return location.path;
}

std::string executable_path() { return platform_bundle_file_system().executable_path(); }

std::string adb_bundle_cache_dir() { return adb_bundle_cache_dir(platform_bundle_file_system()); }

bool read_adb_bundle_manifest(std::vector<AdbBundleEntry>& entries, std::string* error) {
    return read_adb_bundle_manifest(platform_bundle_file_system(), entries, error);
}

bool extract_adb_bundle(const std::string& directory, std::string* error) {
    return extract_adb_bundle(platform_bundle_file_system(), directory, error);
}

bool ensure_directory_tree(const std::string& path) {
    return ensure_directory_tree(platform_bundle_file_system(), path);
}

AdbLocator& platform_adb_locator() {
    static BundleAdbLocator locator(platform_bundle_file_system());
    return locator;
}

namespace {
// The steady clock's zero point is arbitrary, so just differences between two readings mean
// anything; changes to the wall clock do not disturb them.
std::int64_t steady_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

StreamForwardResult prepare_screen_forward() {
    return prepare_stream_forward(kScreenForward, platform_adb_locator(), platform_command_runner(),
                                  {&platform_device_presence()});
}

StreamForwardResult prepare_audio_forward() {
    return prepare_stream_forward(kAudioForward, platform_adb_locator(), platform_command_runner(),
                                  {&platform_device_presence()});
}

StreamForwardResult prepare_center_video_forward() {
    return prepare_stream_forward(kCenterVideoForward, platform_adb_locator(), platform_command_runner(),
                                  {&platform_device_presence()});
}

DevicePresence& platform_device_presence() {
    static DevicePresence presence(platform_command_runner(), steady_ns);
    return presence;
}

StreamForwardKeeper& platform_stream_forwards() {
    // The locator and the device watch finish construction while these arguments are evaluated,
    // before the keeper does. Statics are destroyed in reverse order, so both outlive the keeper
    // that refers to them.
    static StreamForwardKeeper keeper(platform_adb_locator(), platform_command_runner(), steady_ns,
                                      &platform_device_presence());
    return keeper;
}
