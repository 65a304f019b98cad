#pragma once
// Reading the adb bundle from the program's own executable and extracting it into the bundle
// cache folder under the user's temporary directory.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "devicelink/bundle_file_system.h"
#include "devicelink/bundle_format.h"

// Texts of the extractor beyond the reader's.
inline constexpr std::string_view kBundleCreateTempDirFailed = "create temp dir failed";
inline constexpr std::string_view kBundleSeekPayloadFailed = "seek payload failed";
inline constexpr std::string_view kBundleWriteFileFailed = "write bundled file failed";
inline constexpr std::string_view kBundleReadPayloadFailed = "read payload failed";
inline constexpr std::string_view kBundleWritePayloadFailed = "write payload failed";
// No usable (absolute) temporary folder: there is no cache, and none is made in the current folder.
inline constexpr std::string_view kBundleTempDirUnavailable = "temp dir unavailable";

inline constexpr std::size_t kAdbBundleCopyChunk = 1u << 20;
inline constexpr std::string_view kAdbBundleCacheFolder = "zandrel_adb_bundle";
// The hash start of the cache name (deliberately not the customary FNV offset basis).
inline constexpr std::uint64_t kAdbBundleFnvInitial = 0x14650fb0739d0383ull;
inline constexpr std::uint64_t kFnvPrime = 0x100000001b3ull;

std::uint64_t fnv1a_cache_hash(std::string_view bytes);
// 16 lower-case hexadecimal digits of the hash of the executable path.
std::string adb_bundle_cache_name(std::string_view executablePath);

// <temp folder without trailing separators>\zandrel_adb_bundle\<16 digits>; empty when the platform
// reports no temporary folder or a relative one.
std::string adb_bundle_cache_dir(BundleFileSystem& fs);

bool read_adb_bundle_manifest(BundleFileSystem& fs, std::vector<AdbBundleEntry>& entries, std::string* error);

// Writes every file of the bundle into the directory. Each file is written under a temporary name
// and renamed into place, the libraries first and adb.exe last, so a present adb.exe always means a
// complete set, whatever another extracting thread or process or an interruption did.
// A file already present with its entry's size is kept.
bool extract_adb_bundle(BundleFileSystem& fs, const std::string& directory, std::string* error);

// The folder exists afterwards, missing parents created ('/' read as '\').
bool ensure_directory_tree(BundleFileSystem& fs, const std::string& path);
