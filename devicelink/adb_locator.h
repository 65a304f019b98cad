#pragma once
// Which adb the front end runs: adb.exe beside the executable ("local"), else the bundle's copy in
// the cache folder, extracted when missing ("bundled"), else the bare "adb" that the runner looks
// up along the search path ("path", or the bundle error that made the search fall back).
#include <string>
#include <string_view>

#include "devicelink/bundle_file_system.h"

inline constexpr std::string_view kAdbSourceLocal = "local";
inline constexpr std::string_view kAdbSourceBundled = "bundled";
inline constexpr std::string_view kAdbSourcePath = "path";
inline constexpr std::string_view kAdbBareName = "adb";

struct AdbLocation {
    std::string path;         // the adb to run (enclose in double quotes), or "adb"
    std::string sourceLabel;  // shown in the user messages
};

// What the forwards and the start-up device choice are handed; the bundle locator is the real one.
class AdbLocator {
public:
    virtual ~AdbLocator() = default;
    virtual AdbLocation locate() = 0;
};

// Looks at the disk again on every call. Extractions of one process run one at a time; a second
// caller waiting for the first finds the cache complete and writes nothing.
AdbLocation locate_adb(BundleFileSystem& fs);

// The folder part of an executable path (everything before its last backslash; a path without one
// stays whole).
std::string executable_folder(std::string_view executablePath);

class BundleAdbLocator final : public AdbLocator {
public:
    explicit BundleAdbLocator(BundleFileSystem& fs) : fs_(fs) {}
    AdbLocation locate() override { return locate_adb(fs_); }

private:
    BundleFileSystem& fs_;
};

// adb path enclosed in double quotes for a command line. A path holding a double quote cannot be
// quoted that way and is refused (false), never pasted into a command line.
bool quote_adb_path(std::string_view adbPath, std::string& quoted);
inline constexpr std::string_view kAdbPathHasQuote = "adb path contains a double quote";
