/*
 * Keeps a file system in a map of paths to bytes and a set of folders, and fails an operation
 * where a test has switched its fault on. Open files look at the switches of the MemoryFileSystem
 * they came from, so a fault can start while a file is open and the system must outlive its files.
 * Reading uses a copy taken at the open; writing goes straight into the map, so a broken-off write
 * leaves its bytes there.
 */
#include "tests/devicelink/memory_file_system.h"

#include <algorithm>

namespace {

// Splits at backslashes only: "C:\Apps\zandrel.exe" gives "C:\Apps", while "C:" gives an empty
// string, which is not among the default folders.
std::string parent_of(const std::string& path) {
    const std::size_t slash = path.rfind('\\');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

class MemoryReadFile final : public BundleReadFile {
public:
    MemoryReadFile(MemoryFileSystem& fs, std::vector<std::uint8_t> bytes) : fs_(fs), bytes_(std::move(bytes)) {}
    bool size(std::uint64_t& bytes) override {
        if (fs_.failSize) return false;
        bytes = bytes_.size();
        return true;
    }
    bool seek(std::uint64_t offset) override {
        if (offset == fs_.failSeekAt) return false;
        // An offset past the end is accepted; the next read then returns 0.
        position_ = offset;
        return true;
    }
    std::size_t read(std::uint8_t* buffer, std::size_t count) override {
        if (position_ >= bytes_.size()) return 0;
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, bytes_.size() - position_));
        // With 16 bytes asked for and present, 15 come back; the next read goes on at the 16th.
        if (position_ == fs_.shortReadAt && n > 0) n -= 1;
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(position_), n, buffer);
        position_ += n;
        return n;
    }

private:
    MemoryFileSystem& fs_;
    std::vector<std::uint8_t> bytes_;
    std::uint64_t position_ = 0;
};

class MemoryWriteFile final : public BundleWriteFile {
public:
    MemoryWriteFile(MemoryFileSystem& fs, std::string path) : fs_(fs), path_(std::move(path)) {}
    std::size_t write(const std::uint8_t* buffer, std::size_t count) override {
        ++fs_.writes;
        // One budget serves all files: with 10 left, two writes of 8 store 8 and then 2.
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, fs_.writeBudget));
        fs_.writeBudget -= n;
        auto& file = fs_.files[path_];
        file.insert(file.end(), buffer, buffer + n);
        return n;
    }
    bool close() override { return true; }

private:
    MemoryFileSystem& fs_;
    std::string path_;
};

}  // namespace

PathKind MemoryFileSystem::path_kind(const std::string& path) {
    if (directories.count(path)) return PathKind::Directory;
    if (files.count(path)) return PathKind::File;
    return PathKind::Missing;
}

bool MemoryFileSystem::file_size(const std::string& path, std::uint64_t& bytes) {
    const auto it = files.find(path);
    if (it == files.end()) return false;
    bytes = it->second.size();
    return true;
}

std::unique_ptr<BundleReadFile> MemoryFileSystem::open_read(const std::string& path) {
    const auto it = files.find(path);
    if (failOpenRead || it == files.end()) return nullptr;
    return std::make_unique<MemoryReadFile>(*this, it->second);
}

std::unique_ptr<BundleWriteFile> MemoryFileSystem::create_new(const std::string& path) {
    if (failCreate || files.count(path) || directories.count(path) || !directories.count(parent_of(path))) {
        return nullptr;
    }
    created.push_back(path);
    // The empty entry makes the file exist before its first byte, so a second create_new of this
    // path fails.
    files[path];
    return std::make_unique<MemoryWriteFile>(*this, path);
}

bool MemoryFileSystem::create_directory(const std::string& path) {
    if (path_kind(path) != PathKind::Missing || !directories.count(parent_of(path))) return false;
    directories.insert(path);
    return true;
}

bool MemoryFileSystem::replace_file(const std::string& from, const std::string& to) {
    const auto it = files.find(from);
    if (failRename || it == files.end() || directories.count(to)) return false;
    // The target is complete, yet the source stays and renamedTo records nothing.
    if (renameLosesRace) {
        files[to] = it->second;
        return false;
    }
    files[to] = std::move(it->second);
    files.erase(from);
    renamedTo.push_back(to);
    return true;
}

std::vector<std::string> MemoryFileSystem::files_in(const std::string& folder) const {
    std::vector<std::string> names;
    for (const auto& [path, bytes] : files) {
        // The folder is given without its trailing backslash, which the + 1 skips.
        if (parent_of(path) == folder) names.push_back(path.substr(folder.size() + 1));
    }
    return names;
}
