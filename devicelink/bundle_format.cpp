/*
 * Reads and writes the tail that carries the bundled files behind an executable. A reader first
 * passes the last bytes of the file to the trailer check, then loads the manifest range it yields
 * and passes those bytes, with the same manifest offset, to the manifest parser. Offsets count
 * from the start of the whole file, so the builder needs the size of the image it will be appended
 * to. Both parsers compare ranges before using them and hand over results only when every check
 * has passed.
 */
#include "devicelink/bundle_format.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// Walks from the highest byte down, so bytes 34 12 (hex) with width 2 give 0x1234. There is no
// range check here: pos + width must already be known to lie inside bytes.
std::uint64_t read_le(std::span<const std::uint8_t> bytes, std::uint64_t pos, int width) {
    std::uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i) value = (value << 8) | bytes[static_cast<std::size_t>(pos) + i];
    return value;
}

// The inverse of read_le; bits above the width are dropped without notice.
void append_le(std::vector<std::uint8_t>& out, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

bool fail(std::string* error, std::string_view text) {
    if (error != nullptr) *error = std::string(text);
    return false;
}

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// CON, PRN, AUX, NUL, COM0-9 and LPT0-9 name devices whatever extension follows.
bool is_device_name(std::string_view name) {
    std::string base;
    // Compares only the part before the first dot, in upper case and without trailing spaces: "nul
    // .txt" becomes "NUL" and is caught.
    for (const char c : name.substr(0, name.find('.'))) base.push_back(ascii_upper(c));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL") return true;
    return base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) && base[3] >= '0' && base[3] <= '9';
}

// The limit counts UTF-8 bytes, while Windows counts UTF-16 units. A name never has more units
// than bytes, so one that passes also fits the usual 255-unit component limit.
constexpr std::size_t kMaxFileNameLength = 255;

}  // namespace

bool parse_adb_bundle_trailer(std::span<const std::uint8_t> trailer, std::uint64_t fileSize, AdbBundleTrailer& parsed,
                              std::string* error) {
    // Must come first: it also keeps the subtraction for trailerStart from wrapping.
    if (fileSize < kAdbBundleTrailerSize) return fail(error, kBundleNoPayload);
    if (trailer.size() < kAdbBundleTrailerSize) return fail(error, kBundleReadTrailerFailed);
    if (std::memcmp(trailer.data(), kAdbBundleMagic.data(), kAdbBundleMagic.size()) != 0) {
        return fail(error, kBundleMagicMissing);
    }
    const std::uint64_t offset = read_le(trailer, 8, 8);
    const std::uint64_t size = read_le(trailer, 16, 8);
    // The manifest must end at or before the trailer; written so no sum can wrap.
    const std::uint64_t trailerStart = fileSize - kAdbBundleTrailerSize;
    // With fileSize 1000 the trailer starts at 976, so a 98-byte manifest may start at 878 at the
    // latest. The order matters: size is compared with trailerStart before it is subtracted from
    // it.
    if (!(offset < fileSize && size <= trailerStart && offset <= trailerStart - size) ||
        size > kAdbBundleManifestLimit) {
        return fail(error, kBundleManifestRangeInvalid);
    }
    parsed.manifestOffset = offset;
    parsed.manifestSize = size;
    return true;
}

bool parse_adb_bundle_manifest(std::span<const std::uint8_t> manifest, std::uint64_t manifestOffset,
                               std::vector<AdbBundleEntry>& entries, std::string* error) {
    entries.clear();
    const std::uint64_t size = manifest.size();
    if (size < kAdbBundleManifestHeaderSize || read_le(manifest, 0, 4) != kAdbBundleManifestVersion) {
        return fail(error, kBundleManifestVersionInvalid);
    }
    // The count is an unchecked claim, so nothing is reserved from it; a count too high fails in
    // the loop once the bytes run out.
    const std::uint64_t count = read_le(manifest, 4, 4);
    std::vector<AdbBundleEntry> parsed;
    std::uint64_t pos = kAdbBundleManifestHeaderSize;
    for (std::uint64_t i = 0; i < count; ++i) {
        if (pos + 2 > size) return fail(error, kBundleManifestNameInvalid);
        const std::uint64_t nameLength = read_le(manifest, pos, 2);
        if (pos + 2 + nameLength > size) return fail(error, kBundleManifestNameInvalid);
        // An entry is a 2-byte name length, the name, then 8 bytes each of offset and size. For
        // "adb.exe" the offset is at pos + 9, the size at pos + 17 and the next entry at pos + 25.
        if (pos + kAdbBundleEntryFixedSize + nameLength > size) return fail(error, kBundleManifestEntryTruncated);
        AdbBundleEntry entry;
        entry.name.assign(reinterpret_cast<const char*>(manifest.data() + pos + 2),
                          static_cast<std::size_t>(nameLength));
        entry.offset = read_le(manifest, pos + 2 + nameLength, 8);
        entry.size = read_le(manifest, pos + 10 + nameLength, 8);
        // The payload must end at or before the manifest, compared without a sum that could wrap.
        if (!(entry.size <= manifestOffset && entry.offset <= manifestOffset - entry.size)) {
            return fail(error, kBundlePayloadRangeInvalid);
        }
        // Only plain names: a crafted bundle must not write outside the cache folder.
        if (!is_plain_bundle_file_name(entry.name)) return fail(error, kBundleManifestNameInvalid);
        parsed.push_back(std::move(entry));
        pos += kAdbBundleEntryFixedSize + nameLength;
    }
    if (count == 0) return fail(error, kBundleEmpty);
    entries = std::move(parsed);
    return true;
}

bool is_plain_bundle_file_name(std::string_view name) {
    if (name.empty() || name.size() > kMaxFileNameLength || name == "." || name == "..") return false;
    for (const char c : name) {
        // Plain char may be signed; without the cast, UTF-8 bytes from 0x80 up would be negative
        // and be refused as control characters.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return false;
        if (std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos) return false;
    }
    // Windows drops trailing dots and spaces, so such a name would land on another file.
    if (name.back() == '.' || name.back() == ' ') return false;
    return !is_device_name(name);
}

std::vector<std::uint8_t> build_adb_bundle_tail(std::uint64_t imageSize, const std::vector<AdbBundleFile>& files) {
    std::vector<std::uint8_t> out;
    std::vector<std::uint8_t> manifest;
    append_le(manifest, kAdbBundleManifestVersion, 4);
    append_le(manifest, files.size(), 4);
    // Payload offsets are absolute. For an image of 1000 bytes and files of 10 and 20, they are
    // 1000 and 1010, and the manifest starts at 1030.
    std::uint64_t offset = imageSize;
    for (const AdbBundleFile& file : files) {
        out.insert(out.end(), file.bytes.begin(), file.bytes.end());
        append_le(manifest, file.name.size(), 2);
        manifest.insert(manifest.end(), file.name.begin(), file.name.end());
        append_le(manifest, offset, 8);
        append_le(manifest, file.bytes.size(), 8);
        offset += file.bytes.size();
    }
    const std::uint64_t manifestOffset = offset;
    out.insert(out.end(), manifest.begin(), manifest.end());
    // The trailer goes last because readers find it by its distance from the end of the file.
    out.insert(out.end(), kAdbBundleMagic.begin(), kAdbBundleMagic.end());
    append_le(out, manifestOffset, 8);
    append_le(out, manifest.size(), 8);
    return out;
}
