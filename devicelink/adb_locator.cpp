/*
 * Finds adb by trying three places in order and reports which one won. A file check decides each
 * step, and the bundle is unpacked under a process-wide lock just when the cached adb.exe is
 * absent.
 */
#include "devicelink/adb_locator.h"

#include <mutex>

#include "devicelink/adb_bundle.h"

namespace {

bool is_file(BundleFileSystem& fs, const std::string& path) { return fs.path_kind(path) == PathKind::File; }

// The backslash is added unconditionally, so the folder must come without one: "C:" becomes
// "C:\adb.exe".
std::string child_path(const std::string& folder, std::string_view name) {
    std::string path;
    path.reserve(folder.size() + 1 + name.size());
    path.append(folder);
    path.push_back('\\');
    path.append(name);
    return path;
}

std::mutex& extraction_mutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

std::string executable_folder(std::string_view executablePath) {
    const std::size_t slash = executablePath.rfind('\\');
    return std::string(slash == std::string_view::npos ? executablePath : executablePath.substr(0, slash));
}

AdbLocation locate_adb(BundleFileSystem& fs) {
    const std::string folder = executable_folder(fs.executable_path());
    if (!folder.empty()) {
        const std::string local = child_path(folder, kAdbExeName);
        if (is_file(fs, local)) return {local, std::string(kAdbSourceLocal)};
    }
    std::string error;
    const std::string cache = adb_bundle_cache_dir(fs);
    if (cache.empty()) {
        error = std::string(kBundleTempDirUnavailable);
    } else {
        const std::string bundled = child_path(cache, kAdbExeName);
        // The first check takes no lock, so a filled cache costs nothing more. It may be trusted
        // because extraction puts adb.exe in place last.
        if (!is_file(fs, bundled)) {
            std::lock_guard<std::mutex> lock(extraction_mutex());
            // The caller that held the lock before may have completed the cache meanwhile.
            if (!is_file(fs, bundled)) extract_adb_bundle(fs, cache, &error);
        }
        // The file's presence decides, not the extraction's result: a copy completed by another
        // process counts even if this extraction failed.
        if (is_file(fs, bundled)) return {bundled, std::string(kAdbSourceBundled)};
    }
    return {std::string(kAdbBareName), error.empty() ? std::string(kAdbSourcePath) : error};
}

// On refusal the output string is left as it was.
bool quote_adb_path(std::string_view adbPath, std::string& quoted) {
    if (adbPath.find('"') != std::string_view::npos) return false;
    quoted.clear();
    quoted.reserve(adbPath.size() + 2);
    quoted.push_back('"');
    quoted.append(adbPath);
    quoted.push_back('"');
    return true;
}
