// POSIX edge of the slot file system: UTF-8 paths, fsync, rename.
#include "mapping/profile/slot_file_system_io.h"

#include <cstdio>
#include <system_error>
#include <unistd.h>

#include "mapping/profile/slot_text_codec.h"

// Turns UTF-16 paths into UTF-8 for stdio and std::filesystem; open, sync and replace return their
// failures, while removal drops them.
std::filesystem::path slot_fs_path(const std::u16string& path) { return std::filesystem::path(utf16_to_utf8(path)); }

std::FILE* slot_fs_open(const std::u16string& path, const char* mode) {
    return std::fopen(utf16_to_utf8(path).c_str(), mode);
}

bool slot_fs_sync(std::FILE* file) { return ::fsync(::fileno(file)) == 0; }

// rename fails across file systems, so callers keep the temporary beside its target.
bool slot_fs_replace(const std::u16string& from, const std::u16string& to) {
    return std::rename(utf16_to_utf8(from).c_str(), utf16_to_utf8(to).c_str()) == 0;
}

void slot_fs_remove(const std::u16string& path) {
    // Cleanup may name a temporary that was never created; taking an error code keeps a failed
    // remove from throwing.
    std::error_code ec;
    std::filesystem::remove(slot_fs_path(path), ec);
}
