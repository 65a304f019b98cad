#pragma once
// The adb bundle appended to the program's executable: payloads, a little-endian manifest naming
// them, and a 24-byte trailer at the very end ("ZDADBPK1", manifestOffset, manifestSize).
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::string_view kAdbBundleMagic = "ZDADBPK1";
inline constexpr std::uint64_t kAdbBundleTrailerSize = 24;
inline constexpr std::uint32_t kAdbBundleManifestVersion = 1;
inline constexpr std::uint64_t kAdbBundleManifestHeaderSize = 8;
inline constexpr std::uint64_t kAdbBundleEntryFixedSize = 18;  // nameLength, offset, size
// The delivered manifest is 98 bytes; a larger claim than this is a hostile or broken file, and
// reading it would only cost memory.
inline constexpr std::uint64_t kAdbBundleManifestLimit = 1u << 20;

// The files of the delivered bundle, in manifest order.
inline constexpr std::string_view kAdbExeName = "adb.exe";
inline constexpr std::string_view kAdbWinApiName = "AdbWinApi.dll";
inline constexpr std::string_view kAdbWinUsbApiName = "AdbWinUsbApi.dll";

// Texts of the bundle reader, in the order of its checks.
inline constexpr std::string_view kBundleSelfPathUnavailable = "self path unavailable";
inline constexpr std::string_view kBundleOpenSelfFailed = "open self failed";
inline constexpr std::string_view kBundleSeekEndFailed = "seek end failed";
inline constexpr std::string_view kBundleNoPayload = "no bundled payload";
inline constexpr std::string_view kBundleSeekTrailerFailed = "seek trailer failed";
inline constexpr std::string_view kBundleReadTrailerFailed = "read trailer failed";
inline constexpr std::string_view kBundleMagicMissing = "bundle magic missing";
inline constexpr std::string_view kBundleManifestRangeInvalid = "bundle manifest range invalid";
inline constexpr std::string_view kBundleSeekManifestFailed = "seek manifest failed";
inline constexpr std::string_view kBundleReadManifestFailed = "read manifest failed";
inline constexpr std::string_view kBundleManifestVersionInvalid = "bundle manifest version invalid";
inline constexpr std::string_view kBundleManifestNameInvalid = "bundle manifest name invalid";
inline constexpr std::string_view kBundleManifestEntryTruncated = "bundle manifest entry truncated";
inline constexpr std::string_view kBundlePayloadRangeInvalid = "bundle payload range invalid";
inline constexpr std::string_view kBundleEmpty = "bundle empty";

struct AdbBundleEntry {
    std::string name;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

struct AdbBundleTrailer {
    std::uint64_t manifestOffset = 0;
    std::uint64_t manifestSize = 0;
};

// Checks the last 24 bytes of a file of fileSize bytes (magic, then a manifest range that lies
// inside the file and before the trailer). The error is written only when a place is given.
bool parse_adb_bundle_trailer(std::span<const std::uint8_t> trailer, std::uint64_t fileSize, AdbBundleTrailer& parsed,
                              std::string* error);

// Checks the manifest bytes read from manifestOffset and fills the entries in manifest order;
// on failure the list is left empty.
bool parse_adb_bundle_manifest(std::span<const std::uint8_t> manifest, std::uint64_t manifestOffset,
                               std::vector<AdbBundleEntry>& entries, std::string* error);

// A name the extractor may create inside the cache folder: one path component, nothing that
// Windows would read as a folder, a drive, a device or a different name.
bool is_plain_bundle_file_name(std::string_view name);

// Builds what is appended to an executable of imageSize bytes: the payloads end to end, the
// manifest and the trailer. Names must be plain file names of at most 65535 bytes.
struct AdbBundleFile {
    std::string name;
    std::vector<std::uint8_t> bytes;
};
std::vector<std::uint8_t> build_adb_bundle_tail(std::uint64_t imageSize, const std::vector<AdbBundleFile>& files);
