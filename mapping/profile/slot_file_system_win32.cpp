// Windows edge of the slot file system: wide paths, _commit, MoveFileExW.
#include "mapping/profile/slot_file_system_io.h"

#include <io.h>
#include <stdio.h>
#include <windows.h>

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
