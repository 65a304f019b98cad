#pragma once
// The adb front end over the platform's file system and runner: what start-up, the stream threads
// and the USB/Wi-Fi switch call. Each is the seam-taking function of its own header applied to
// platform_bundle_file_system() and platform_command_runner().
#include <string>
#include <vector>

#include "devicelink/adb_bundle.h"
#include "devicelink/adb_locator.h"
#include "devicelink/stream_forward.h"
#include "devicelink/stream_forward_keeper.h"

// The path of adb to run, or "adb"; the source label is written when a place is given.
std::string locate_adb(std::string* sourceLabel);
std::string executable_path();
std::string adb_bundle_cache_dir();
bool read_adb_bundle_manifest(std::vector<AdbBundleEntry>& entries, std::string* error);
bool extract_adb_bundle(const std::string& directory, std::string* error);
bool ensure_directory_tree(const std::string& path);

// The platform locator, for code that takes an AdbLocator.
AdbLocator& platform_adb_locator();

StreamForwardResult prepare_screen_forward();
StreamForwardResult prepare_audio_forward();
StreamForwardResult prepare_center_video_forward();

// The program's one watch over whether the target device is there, shared by the stream forwards
// and the daemon link, over the platform runner and the steady clock.
DevicePresence& platform_device_presence();

// The one keeper of the program's three stream forwards, over the platform locator and runner and
// the shared device watch.
StreamForwardKeeper& platform_stream_forwards();
