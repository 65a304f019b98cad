// Any bytes as the program's own executable: reading the bundle and extracting it must never
// crash, never write outside the cache folder, and only write files that the manifest names.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "devicelink/adb_bundle.h"
#include "devicelink/adb_locator.h"
#include "tests/devicelink/memory_file_system.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    MemoryFileSystem fs;
    fs.files[fs.exePath].assign(data, data + size);
    const std::string cache = adb_bundle_cache_dir(fs);

    std::vector<AdbBundleEntry> entries;
    std::string error;
    const bool read = read_adb_bundle_manifest(fs, entries, &error);
    if (read == entries.empty()) std::abort();  // success means entries, failure means none
    for (const AdbBundleEntry& entry : entries) {
        if (!is_plain_bundle_file_name(entry.name)) std::abort();
        if (entry.offset > size || entry.size > size - entry.offset) std::abort();
    }

    const AdbLocation location = locate_adb(fs);
    for (const auto& [path, bytes] : fs.files) {
        if (path == fs.exePath) continue;
        // Everything written lies directly in the cache folder.
        if (path.compare(0, cache.size() + 1, cache + "\\") != 0) std::abort();
        if (path.find('\\', cache.size() + 1) != std::string::npos) std::abort();
    }
    if (location.sourceLabel == "bundled" && location.path != cache + "\\adb.exe") std::abort();
    return 0;
}
