/*
 * Unpacks the adb files appended to the program's own executable into a cache directory. Reading
 * starts at the end of the executable: a trailer of fixed size gives the place of the manifest,
 * and the manifest gives name, offset and size of each entry. Each file is written under a
 * temporary name and then renamed, so several processes can unpack into one directory without
 * showing each other half-written files. Functions that take an error pointer return false and set
 * its text.
 */
#include "devicelink/adb_bundle.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>

#include "devicelink/command_runner.h"

namespace {

bool fail(std::string* error, std::string_view text) {
    if (error != nullptr) *error = std::string(text);
    return false;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    // The four-iterator form also compares lengths, so a name that is only a prefix of the other
    // is not equal.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

// Unique among this process's extractions; the process id separates processes.
std::atomic<std::uint64_t> g_tempNameCounter{0};

// The name stays in the target's directory, so the final rename does not cross volumes. Process
// 4120 might write adb.exe.part-4120-1.
std::string temporary_name_for(BundleFileSystem& fs, const std::string& target) {
    return target + ".part-" + std::to_string(fs.process_id()) + "-" + std::to_string(++g_tempNameCounter);
}

// A file counts as in place when its size matches; the contents are not compared. A missing file
// gives false.
bool has_size(BundleFileSystem& fs, const std::string& path, std::uint64_t size) {
    std::uint64_t present = 0;
    return fs.file_size(path, present) && present == size;
}

// Copies one entry into a fresh temporary file and renames it over the target.
bool extract_entry(BundleFileSystem& fs, BundleReadFile& self, const AdbBundleEntry& entry, const std::string& target,
                   std::vector<std::uint8_t>& buffer, std::string* error) {
    if (!self.seek(entry.offset)) return fail(error, kBundleSeekPayloadFailed);
    const std::string temporary = temporary_name_for(fs, target);
    std::unique_ptr<BundleWriteFile> out = fs.create_new(temporary);
    if (!out) return fail(error, kBundleWriteFileFailed);
    std::uint64_t left = entry.size;
    while (left > 0) {
        // The minimum is taken in 64 bits before narrowing, so an entry over 4 GB works in a
        // 32-bit build too. An entry of two and a half buffers takes three passes; an empty one
        // takes none and leaves an empty file.
        const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
        if (self.read(buffer.data(), piece) != piece) {
            // Closed before removal, because Windows does not normally delete a file that is still
            // open.
            out->close();
            fs.remove_file(temporary);
            return fail(error, kBundleReadPayloadFailed);
        }
        if (out->write(buffer.data(), piece) != piece) {
            out->close();
            fs.remove_file(temporary);
            return fail(error, kBundleWritePayloadFailed);
        }
        left -= piece;
    }
    // Closing can be the moment a write error shows up, so the file is renamed only after it
    // succeeds.
    if (!out->close()) {
        fs.remove_file(temporary);
        return fail(error, kBundleWritePayloadFailed);
    }
    if (!fs.replace_file(temporary, target)) {
        fs.remove_file(temporary);
        // Another extractor may have put the same file in place first (and adb may be using it).
        if (has_size(fs, target, entry.size)) return true;
        return fail(error, kBundleWriteFileFailed);
    }
    return true;
}

}  // namespace

std::uint64_t fnv1a_cache_hash(std::string_view bytes) {
    std::uint64_t hash = kAdbBundleFnvInitial;
    for (const char c : bytes) {
        // The cast keeps bytes from 0x80 up from being sign-extended into the upper bits. The
        // multiplication wraps modulo 2^64, as the hash intends.
        hash ^= static_cast<std::uint8_t>(c);
        hash *= kFnvPrime;
    }
    return hash;
}

std::string adb_bundle_cache_name(std::string_view executablePath) {
    // Sixteen hex digits and the terminator. Padding keeps the length fixed: a hash of 0x2a
    // becomes fourteen zeros and 2a.
    std::array<char, 17> digits{};
    std::snprintf(digits.data(), digits.size(), "%016llx",
                  static_cast<unsigned long long>(fnv1a_cache_hash(executablePath)));
    return std::string(digits.data(), 16);
}

std::string adb_bundle_cache_dir(BundleFileSystem& fs) {
    std::string base = fs.temp_directory();
    // The empty result means no usable directory; ensure_directory_tree() refuses it.
    if (!is_absolute_windows_path(base)) return {};
    while (!base.empty() && (base.back() == '\\' || base.back() == '/')) base.pop_back();
    return base + "\\" + std::string(kAdbBundleCacheFolder) + "\\" + adb_bundle_cache_name(fs.executable_path());
}

bool read_adb_bundle_manifest(BundleFileSystem& fs, std::vector<AdbBundleEntry>& entries, std::string* error) {
    entries.clear();
    const std::string self = fs.executable_path();
    if (self.empty()) return fail(error, kBundleSelfPathUnavailable);
    std::unique_ptr<BundleReadFile> file = fs.open_read(self);
    if (!file) return fail(error, kBundleOpenSelfFailed);
    std::uint64_t fileSize = 0;
    if (!file->size(fileSize)) return fail(error, kBundleSeekEndFailed);
    // Checked before the subtraction below, which would wrap around for a file shorter than the
    // trailer.
    if (fileSize < kAdbBundleTrailerSize) return fail(error, kBundleNoPayload);
    if (!file->seek(fileSize - kAdbBundleTrailerSize)) return fail(error, kBundleSeekTrailerFailed);
    std::array<std::uint8_t, kAdbBundleTrailerSize> trailerBytes{};
    if (file->read(trailerBytes.data(), trailerBytes.size()) != trailerBytes.size()) {
        return fail(error, kBundleReadTrailerFailed);
    }
    AdbBundleTrailer trailer;
    if (!parse_adb_bundle_trailer(trailerBytes, fileSize, trailer, error)) return false;
    if (!file->seek(trailer.manifestOffset)) return fail(error, kBundleSeekManifestFailed);
    std::vector<std::uint8_t> manifest(static_cast<std::size_t>(trailer.manifestSize));
    if (!manifest.empty() && file->read(manifest.data(), manifest.size()) != manifest.size()) {
        return fail(error, kBundleReadManifestFailed);
    }
    return parse_adb_bundle_manifest(manifest, trailer.manifestOffset, entries, error);
}

bool extract_adb_bundle(BundleFileSystem& fs, const std::string& directory, std::string* error) {
    std::vector<AdbBundleEntry> entries;
    if (!read_adb_bundle_manifest(fs, entries, error)) return false;
    if (!ensure_directory_tree(fs, directory)) return fail(error, kBundleCreateTempDirFailed);
    std::unique_ptr<BundleReadFile> self = fs.open_read(fs.executable_path());
    if (!self) return fail(error, kBundleOpenSelfFailed);
    // adb.exe goes last: whoever sees it may start it, and it needs its libraries beside it.
    std::stable_partition(entries.begin(), entries.end(), [](const AdbBundleEntry& entry) {
        return !equals_ignoring_ascii_case(entry.name, kAdbExeName);
    });
    std::vector<std::uint8_t> buffer(kAdbBundleCopyChunk);
    for (const AdbBundleEntry& entry : entries) {
        const std::string target = directory + "\\" + entry.name;
        // Makes later starts cheap, and leaves alone an adb.exe that may be running.
        if (has_size(fs, target, entry.size)) continue;
        if (!extract_entry(fs, *self, entry, target, buffer, error)) return false;
    }
    return true;
}

bool ensure_directory_tree(BundleFileSystem& fs, const std::string& path) {
    if (path.empty()) return false;
    const PathKind existing = fs.path_kind(path);
    // A file of that name is a failure, since no directory can be made there.
    if (existing != PathKind::Missing) return existing == PathKind::Directory;
    std::string normalised = path;
    std::replace(normalised.begin(), normalised.end(), '/', '\\');
    // Skips the drive root. For C:\a\b the loop creates C:\a and the call after it C:\a\b.
    const std::size_t start = (normalised.size() >= 2 && normalised[1] == ':') ? 3 : 0;
    for (std::size_t i = start; i < normalised.size(); ++i) {
        if (normalised[i] != '\\' || i == 0) continue;
        // Failures are expected here: most parents exist already.
        fs.create_directory(normalised.substr(0, i));
    }
    fs.create_directory(normalised);
    // Only the end state counts, so a directory that another process made in the meantime is a
    // success.
    return fs.path_kind(normalised) == PathKind::Directory;
}
