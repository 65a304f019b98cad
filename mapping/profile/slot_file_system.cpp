#include "mapping/profile/slot_file_system.h"

#include <system_error>

#include "mapping/profile/slot_file_system_io.h"

namespace {

constexpr char16_t kTemporarySuffix[] = u".saving";

class StdSlotFileSystem final : public SlotFileSystem {
public:
    bool is_regular_file(const std::u16string& path) override {
        std::error_code ec;
        return std::filesystem::is_regular_file(slot_fs_path(path), ec);
    }

    bool exists(const std::u16string& path) override {
        // Only the system's "no such file" says nothing is there: a path it cannot even look at (a
        // link that loops) holds something that cannot be read.
        std::error_code ec;
        return std::filesystem::status(slot_fs_path(path), ec).type() != std::filesystem::file_type::not_found;
    }

    bool read_file(const std::u16string& path, std::string& out) override {
        std::FILE* f = slot_fs_open(path, "rb");
        if (!f) return false;
        std::string data;
        char buf[8192];
        bool ok = true;
        for (;;) {
            const std::size_t n = std::fread(buf, 1, sizeof buf, f);
            data.append(buf, n);
            if (data.size() > kMaxSlotFileBytes) {
                ok = false;
                break;
            }
            if (n < sizeof buf) {
                ok = !std::ferror(f);
                break;
            }
        }
        std::fclose(f);
        if (!ok) return false;
        out = std::move(data);
        return true;
    }

    bool write_file(const std::u16string& path, const std::string& bytes) override {
        std::FILE* f = slot_fs_open(path, "wb");
        if (!f) return false;
        bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        ok = ok && std::fflush(f) == 0 && slot_fs_sync(f);
        ok = (std::fclose(f) == 0) && ok;
        return ok;
    }

    bool replace_file(const std::u16string& from, const std::u16string& to) override {
        return slot_fs_replace(from, to);
    }

    void remove_file(const std::u16string& path) override { slot_fs_remove(path); }
};

}  // namespace

std::unique_ptr<SlotFileSystem> make_std_slot_file_system() { return std::make_unique<StdSlotFileSystem>(); }

std::u16string temporary_path_of(const std::u16string& path) { return path + kTemporarySuffix; }

bool write_file_atomically(SlotFileSystem& fs, const std::u16string& path, const std::string& bytes) {
    const std::u16string temporary = temporary_path_of(path);
    if (fs.write_file(temporary, bytes) && fs.replace_file(temporary, path)) return true;
    fs.remove_file(temporary);
    return false;
}

namespace {

// The copy waits beside the backup while the new file takes path; only then does it replace the
// backup, and when that fails the file replaced comes back from it.
ReplaceResult replace_keeping_copy(SlotFileSystem& fs, const std::u16string& path, const std::string& bytes,
                                   const std::u16string& backup, const std::string& copy) {
    const std::u16string copyTemporary = temporary_path_of(backup);
    if (!fs.write_file(copyTemporary, copy)) {
        fs.remove_file(copyTemporary);
        return ReplaceResult::KeepFailed;
    }
    if (!write_file_atomically(fs, path, bytes)) {
        fs.remove_file(copyTemporary);
        return ReplaceResult::WriteFailed;
    }
    if (fs.replace_file(copyTemporary, backup)) return ReplaceResult::Replaced;
    if (fs.replace_file(copyTemporary, path)) return ReplaceResult::KeepFailed;
    // The new file stays in place and the copy under its temporary name: it is all that is left of
    // the file replaced.
    return ReplaceResult::ReplacedKeptAside;
}

// The file itself goes to the backup's name, so an earlier backup steps aside first, under the
// backup's temporary name, and is dropped only once the new file is in place.
ReplaceResult replace_keeping_move(SlotFileSystem& fs, const std::u16string& path, const std::string& bytes,
                                   const std::u16string& backup) {
    const std::u16string temporary = temporary_path_of(path);
    const std::u16string earlierBackup = temporary_path_of(backup);
    if (!fs.write_file(temporary, bytes)) {
        fs.remove_file(temporary);
        return ReplaceResult::WriteFailed;
    }
    const bool hadBackup = fs.is_regular_file(backup);
    const auto undo = [&](ReplaceResult result) {
        if (hadBackup) fs.replace_file(earlierBackup, backup);
        fs.remove_file(temporary);
        return result;
    };
    if (hadBackup && !fs.replace_file(backup, earlierBackup)) {
        fs.remove_file(temporary);
        return ReplaceResult::KeepFailed;
    }
    if (!fs.replace_file(path, backup)) return undo(ReplaceResult::KeepFailed);
    if (!fs.replace_file(temporary, path)) {
        if (fs.replace_file(backup, path)) return undo(ReplaceResult::WriteFailed);
        // The file replaced stays under the backup's name, so the earlier backup keeps its
        // temporary one.
        fs.remove_file(temporary);
        return ReplaceResult::WriteFailed;
    }
    if (hadBackup) fs.remove_file(earlierBackup);
    return ReplaceResult::Replaced;
}

}  // namespace

ReplaceResult replace_file_keeping(SlotFileSystem& fs, const std::u16string& path, const std::string& bytes,
                                   const KeptReplacedFile& keep) {
    switch (keep.how) {
        case KeptReplacedFile::How::Copy: return replace_keeping_copy(fs, path, bytes, keep.backupPath, keep.copy);
        case KeptReplacedFile::How::Move: return replace_keeping_move(fs, path, bytes, keep.backupPath);
        case KeptReplacedFile::How::Nothing: break;
    }
    return write_file_atomically(fs, path, bytes) ? ReplaceResult::Replaced : ReplaceResult::WriteFailed;
}
