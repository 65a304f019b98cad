#pragma once
// The few file-system operations the bundle reader, the extractor and the locator need. Paths are
// UTF-8 with Windows separators; the Win32 edge is the real one, tests use one in memory.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

enum class PathKind { Missing, File, Directory };

class BundleReadFile {
public:
    virtual ~BundleReadFile() = default;
    virtual bool size(std::uint64_t& bytes) = 0;
    virtual bool seek(std::uint64_t offset) = 0;
    // Bytes actually read; fewer than asked at the end of the file or on an error.
    virtual std::size_t read(std::uint8_t* buffer, std::size_t count) = 0;
};

class BundleWriteFile {
public:
    virtual ~BundleWriteFile() = default;
    virtual std::size_t write(const std::uint8_t* buffer, std::size_t count) = 0;
    virtual bool close() = 0;  // flushes; false when the data did not all reach the disk
};

class BundleFileSystem {
public:
    virtual ~BundleFileSystem() = default;
    // Full path of the running program's executable, empty when unavailable.
    virtual std::string executable_path() = 0;
    // The user's temporary folder as the platform reports it, empty when it reports none.
    virtual std::string temp_directory() = 0;
    virtual PathKind path_kind(const std::string& path) = 0;
    // Size of an existing file (not a directory).
    virtual bool file_size(const std::string& path, std::uint64_t& bytes) = 0;
    virtual std::unique_ptr<BundleReadFile> open_read(const std::string& path) = 0;
    // Creates a file that must not exist yet.
    virtual std::unique_ptr<BundleWriteFile> create_new(const std::string& path) = 0;
    virtual bool create_directory(const std::string& path) = 0;
    // Moves a file over another, replacing it in one step.
    virtual bool replace_file(const std::string& from, const std::string& to) = 0;
    virtual void remove_file(const std::string& path) = 0;
    // Distinguishes this process's temporary file names from another process's.
    virtual std::uint32_t process_id() = 0;
};

// The Win32 file system on Windows; on other builds one where nothing exists and the program's
// own path and the temporary folder are unknown.
BundleFileSystem& platform_bundle_file_system();
