#pragma once
// The file-system seam of the slot files. Paths are UTF-16; the edge turns them into the platform's
// own form (wide on Windows, UTF-8 elsewhere). Files are bytes: nothing translates line ends.

#include <cstdint>
#include <memory>
#include <string>

// Slot files are small; anything larger is not one of ours and is refused.
inline constexpr std::uintmax_t kMaxSlotFileBytes = 16u * 1024u * 1024u;

class SlotFileSystem {
public:
    virtual ~SlotFileSystem() = default;
    // True when path names an existing regular file (not a directory).
    virtual bool is_regular_file(const std::u16string& path) = 0;
    // True when something is there, a directory too, or what the system cannot look at (a link
    // that loops). A file system that holds only files needs no more than is_regular_file.
    virtual bool exists(const std::u16string& path) { return is_regular_file(path); }
    // The whole file; false when it cannot be opened or read, or is larger than kMaxSlotFileBytes.
    virtual bool read_file(const std::u16string& path, std::string& out) = 0;
    // Creates or truncates path and writes bytes; false on any failed write or close.
    virtual bool write_file(const std::u16string& path, const std::string& bytes) = 0;
    // Replaces to with from in one step; false when that fails (to is then unchanged).
    virtual bool replace_file(const std::u16string& from, const std::u16string& to) = 0;
    virtual void remove_file(const std::u16string& path) = 0;
};

// The real file system (std::filesystem and stdio in binary mode).
std::unique_ptr<SlotFileSystem> make_std_slot_file_system();

// Writes bytes beside path under a temporary name, then replaces path with it; on any failure the
// temporary is removed and path keeps its old content.
bool write_file_atomically(SlotFileSystem& fs, const std::u16string& path, const std::string& bytes);

// What a replace keeps of the file it replaces, under backupPath: nothing, a copy of bytes read
// from it before, or the file itself moved there (when its bytes could not be had).
struct KeptReplacedFile {
    enum class How { Nothing, Copy, Move };
    How how = How::Nothing;
    std::u16string backupPath;
    std::string copy;
};

// The name a file is written under, or steps aside to, before it takes path's place.
std::u16string temporary_path_of(const std::u16string& path);

// ReplacedKeptAside: the new file took path, but the copy of the file replaced could go neither to
// the backup's name nor back to path; it stays under temporary_path_of(backup).
enum class ReplaceResult { Replaced, ReplacedKeptAside, KeepFailed, WriteFailed };

// Replaces path with bytes and keeps the file it replaces as asked, all or nothing: when any step
// fails, path and the backup are put back as they were and the temporaries removed. Should an undo
// fail too, no file is dropped: each stays under one of the names used. Nothing is
// dropped before the new file has taken path: until then the file replaced and an earlier backup
// each keep a name of their own.
ReplaceResult replace_file_keeping(SlotFileSystem& fs, const std::u16string& path, const std::string& bytes,
                                   const KeptReplacedFile& keep);
