#pragma once
// A slot file system in memory: each path is a file or nothing, and every write succeeds. Used by
// the editor's slot tests and the slot benchmark.
#include <map>
#include <string>
#include <utility>

#include "mapping/profile/slot_file_system.h"

class MemorySlotFiles final : public SlotFileSystem {
public:
    std::map<std::u16string, std::string> files;

    bool is_regular_file(const std::u16string& path) override { return files.count(path) != 0; }
    bool read_file(const std::u16string& path, std::string& out) override {
        if (!is_regular_file(path)) return false;
        out = files[path];
        return true;
    }
    bool write_file(const std::u16string& path, const std::string& bytes) override {
        files[path] = bytes;
        return true;
    }
    bool replace_file(const std::u16string& from, const std::u16string& to) override {
        if (!is_regular_file(from)) return false;
        files[to] = std::move(files[from]);
        files.erase(from);
        return true;
    }
    void remove_file(const std::u16string& path) override { files.erase(path); }
};
