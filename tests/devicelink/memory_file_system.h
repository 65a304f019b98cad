#pragma once
// An in-memory BundleFileSystem with the faults a test needs: every operation can be made to fail,
// and writes can stop after a number of bytes, as an interrupted extraction would.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "devicelink/bundle_file_system.h"

class MemoryFileSystem final : public BundleFileSystem {
public:
    std::string exePath = "C:\\Apps\\zandrel.exe";
    std::string tempDir = "C:\\Users\\me\\AppData\\Local\\Temp\\";
    std::map<std::string, std::vector<std::uint8_t>> files;
    std::set<std::string> directories{"C:",
                                      "C:\\Apps",
                                      "C:\\Users",
                                      "C:\\Users\\me",
                                      "C:\\Users\\me\\AppData",
                                      "C:\\Users\\me\\AppData\\Local",
                                      "C:\\Users\\me\\AppData\\Local\\Temp"};

    // Faults.
    bool failOpenRead = false;
    bool failSize = false;
    std::uint64_t failSeekAt = UINT64_MAX;   // a seek to this offset fails
    std::uint64_t shortReadAt = UINT64_MAX;  // a read that starts at this offset returns less
    bool failCreate = false;
    std::uint64_t writeBudget = UINT64_MAX;  // bytes all writes together may still store
    bool failRename = false;
    bool renameLosesRace = false;  // the target appears (as another writer's copy) and the rename fails

    // What happened.
    std::vector<std::string> created;    // create_new paths, in order
    std::vector<std::string> renamedTo;  // replace_file targets, in order
    int writes = 0;

    std::string executable_path() override { return exePath; }
    std::string temp_directory() override { return tempDir; }
    PathKind path_kind(const std::string& path) override;
    bool file_size(const std::string& path, std::uint64_t& bytes) override;
    std::unique_ptr<BundleReadFile> open_read(const std::string& path) override;
    std::unique_ptr<BundleWriteFile> create_new(const std::string& path) override;
    bool create_directory(const std::string& path) override;
    bool replace_file(const std::string& from, const std::string& to) override;
    void remove_file(const std::string& path) override { files.erase(path); }
    std::uint32_t process_id() override { return 4242; }

    // Names of the regular files directly inside a folder.
    std::vector<std::string> files_in(const std::string& folder) const;
};
