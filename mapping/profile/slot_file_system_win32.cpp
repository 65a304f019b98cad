// Windows edge of the slot file system: wide paths, _commit, MoveFileExW, read-only files removed.
#include "mapping/profile/slot_file_system_io.h"

#include <io.h>
#include <stdio.h>
#include <windows.h>

#include <system_error>

namespace {

std::wstring to_wide(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }

std::wstring to_wide(const char* text) {
    std::wstring out;
    for (; *text; ++text) out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*text)));
    return out;
}

}  // namespace

std::filesystem::path slot_fs_path(const std::u16string& path) { return std::filesystem::path(to_wide(path)); }

std::FILE* slot_fs_open(const std::u16string& path, const char* mode) {
    return _wfopen(to_wide(path).c_str(), to_wide(mode).c_str());
}

bool slot_fs_sync(std::FILE* file) { return _commit(_fileno(file)) == 0; }

bool slot_fs_replace(const std::u16string& from, const std::u16string& to) {
    return MoveFileExW(to_wide(from).c_str(), to_wide(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

void slot_fs_remove(const std::u16string& path) {
    std::error_code ec;
    if (std::filesystem::remove(slot_fs_path(path), ec) || !ec) return;
    // Windows refuses to delete a read-only file. A temporary may be one: an earlier backup that
    // stepped aside under it keeps the backup's attributes.
    const std::wstring wide = to_wide(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) == 0 ||
        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return;
    if (!SetFileAttributesW(wide.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY))) return;
    if (!DeleteFileW(wide.c_str())) SetFileAttributesW(wide.c_str(), attributes);
}
