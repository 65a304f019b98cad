#pragma once
// What the platform edges of the slot file system provide: opening a file by its UTF-16 path,
// pushing written data to the disk, replacing one file by another, removing one, and the std::filesystem
// path.

#include <cstdio>
#include <filesystem>
#include <string>

std::filesystem::path slot_fs_path(const std::u16string& path);
// mode is a stdio mode; the slot files always use binary ones ("rb", "wb").
std::FILE* slot_fs_open(const std::u16string& path, const char* mode);
// After fflush: asks the system to put the file's data on the disk.
bool slot_fs_sync(std::FILE* file);
// Replaces to by from in one step, replacing an existing file.
bool slot_fs_replace(const std::u16string& from, const std::u16string& to);
// Removes the file (or an empty folder), also one marked read-only.
void slot_fs_remove(const std::u16string& path);
