/*
 * Exercises reading a bundle of files appended to an executable and extracting it to a cache
 * folder, all on an in-memory file system. The layout is program, payload, manifest and a 24-byte
 * trailer that locates the manifest. The reader tests damage one part at a time and expect an
 * exact error text, while the extraction tests follow the same data through temporary files and
 * renames to the final names. Faults are switched on through fields of the file system, with seek
 * and read faults tied to a byte offset. The last tests cover folder creation and the naming of
 * the cache folder.
 */
#include "devicelink/adb_bundle.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>

#include "tests/devicelink/bundle_bytes.h"
#include "tests/devicelink/memory_file_system.h"

namespace {

using ::testing::ElementsAre;

class BundleReader : public ::testing::Test {
protected:
    MemoryFileSystem fs;
    // Starts with a leftover entry, so a failing read that does not clear the list is noticed by
    // expect_failure.
    std::vector<AdbBundleEntry> entries{{"stale", 1, 1}};
    std::string error;

    void install(const Bytes& exe) { fs.files[fs.exePath] = exe; }
    bool read() { return read_adb_bundle_manifest(fs, entries, &error); }
    // A program of 100 bytes, payload bytes, then the given manifest and a trailer pointing at it.
    void install_manifest(const Bytes& manifest, std::size_t payload = 50) {
        // Program and payload are one run of filler. With the default payload the manifest starts
        // at byte 150, a number the offsets in the tests below depend on.
        const Bytes head = filled(100 + payload, 'M');
        install(concat({head, manifest, trailer_bytes(head.size(), manifest.size())}));
    }
    // Checks the whole failure contract: a false result, the exact text and an emptied list. It
    // can be called repeatedly within a test, since the error is compared afresh after each read.
    void expect_failure(std::string_view text) {
        EXPECT_FALSE(read());
        EXPECT_EQ(error, text);
        EXPECT_TRUE(entries.empty());
    }
};

TEST_F(BundleReader, ReadsTheDeliveredLayoutIn98ManifestBytes) {
    install(bundled_executable(4096, standard_adb_files()));
    ASSERT_TRUE(read()) << error;
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "adb.exe");
    // Payloads lie back to back after the program: 4096 + 3000 = 7096 for the second file, and
    // 7096 + 1500 = 8596 for the third.
    EXPECT_EQ(entries[0].offset, 4096u);
    EXPECT_EQ(entries[0].size, 3000u);
    EXPECT_EQ(entries[1].name, "AdbWinApi.dll");
    EXPECT_EQ(entries[1].offset, 7096u);
    EXPECT_EQ(entries[2].name, "AdbWinUsbApi.dll");
    EXPECT_EQ(entries[2].offset, 8596u);
    const Bytes& exe = fs.files[fs.exePath];
    // The payload is 3000 + 1500 + 700 = 5200 bytes. The manifest takes 8 bytes for version and
    // count, then 18 bytes plus the name for each entry: 8 + 3 * 18 + (7 + 13 + 16) = 98. The
    // trailer adds 24.
    EXPECT_EQ(exe.size(), 4096u + 5200u + 98u + 24u);
}

// Walks through the reader's steps in order, and each stage removes the previous fault so that the
// next check is reached.
TEST_F(BundleReader, ErrorsOfTheFileItself) {
    fs.exePath = "";
    expect_failure("self path unavailable");
    fs.exePath = "C:\\Apps\\zandrel.exe";
    expect_failure("open self failed");
    // One byte short of the 24-byte trailer, so no trailer can be present.
    install(filled(23, 0));
    expect_failure("no bundled payload");
    install(filled(200, 0));
    fs.failSize = true;
    expect_failure("seek end failed");
    fs.failSize = false;
    // The trailer of a 200-byte file starts at 200 - 24 = 176.
    fs.failSeekAt = 176;
    expect_failure("seek trailer failed");
    // No offset used here equals the maximum value, so setting it switches the fault off.
    fs.failSeekAt = UINT64_MAX;
    fs.shortReadAt = 176;
    expect_failure("read trailer failed");
    fs.shortReadAt = UINT64_MAX;
    expect_failure("bundle magic missing");
}

TEST_F(BundleReader, DevelopmentBuildWithoutBundleReportsMissingMagic) {
    install(filled(5000, 'M'));
    expect_failure("bundle magic missing");
    // The trailer's range, offset 0 and size 8, fits within the file, so only the replaced magic
    // can be the cause of the refusal.
    install(concat({filled(100, 'M'), trailer_bytes(0, 8, "ZDADBPK2")}));
    expect_failure("bundle magic missing");
}

TEST_F(BundleReader, ManifestEndingAtTheTrailerIsAcceptedOneByteFurtherIsNot) {
    const Bytes manifest = manifest_bytes({{"adb.exe", 100, 10}});
    const Bytes head = filled(110, 'M');
    install(concat({head, manifest, trailer_bytes(110, manifest.size())}));
    EXPECT_TRUE(read()) << error;
    // The manifest starts at 110 and ends where the trailer begins. One more byte would take in
    // the first byte of the trailer.
    install(concat({head, manifest, trailer_bytes(110, manifest.size() + 1)}));
    expect_failure("bundle manifest range invalid");
}

TEST_F(BundleReader, RangeChecksDoNotWrap) {
    const Bytes head = filled(200, 'M');
    // A plain 64-bit sum of this offset and size wraps to 4 and would look like a range near the
    // start of the file.
    install(concat({head, trailer_bytes(UINT64_MAX - 3, 8)}));
    expect_failure("bundle manifest range invalid");
    // Here the large number is the size: 16 + (UINT64_MAX - 10) wraps to 5.
    install(concat({head, trailer_bytes(16, UINT64_MAX - 10)}));
    expect_failure("bundle manifest range invalid");
    // The file has 200 + 24 = 224 bytes, so the manifest would start past the last one. A size of
    // zero does not excuse that.
    install(concat({head, trailer_bytes(224, 0)}));  // offset == file size
    expect_failure("bundle manifest range invalid");
}

// The file really contains the claimed bytes and the range ends before the trailer, so the size
// limit alone causes the refusal.
TEST_F(BundleReader, OversizedManifestClaimIsRefused) {
    const std::size_t claim = static_cast<std::size_t>(kAdbBundleManifestLimit) + 1;
    install(concat({filled(claim + 10, 'M'), trailer_bytes(5, claim)}));
    expect_failure("bundle manifest range invalid");
}

TEST_F(BundleReader, SeekAndReadOfTheManifest) {
    install_manifest(manifest_bytes({{"adb.exe", 100, 10}}));
    fs.failSeekAt = 150;
    expect_failure("seek manifest failed");
    // The seek fault is cleared first, because a failing seek would hide the read fault at the
    // same offset.
    fs.failSeekAt = UINT64_MAX;
    fs.shortReadAt = 150;
    expect_failure("read manifest failed");
}

TEST_F(BundleReader, ManifestVersionAndSize) {
    // Seven bytes are one short of the version and count fields. The version bytes present read as
    // 1, yet the short header is reported as a version error.
    install_manifest(Bytes{1, 0, 0, 0, 1, 0, 0});
    expect_failure("bundle manifest version invalid");
    install_manifest(manifest_bytes({{"adb.exe", 100, 10}}, 2));
    expect_failure("bundle manifest version invalid");
    // An empty manifest at offset 150 passes the range check, unlike one that starts at the file's
    // end, and is refused by the header check.
    install_manifest({});
    expect_failure("bundle manifest version invalid");
}

// A well-formed manifest with no entries is an error, not a success with an empty list.
TEST_F(BundleReader, CountOfZeroIsAnEmptyBundle) {
    install_manifest(manifest_bytes({}));
    expect_failure("bundle empty");
}

TEST_F(BundleReader, CountLargerThanTheEntriesPresent) {
    // Bytes run out before the name length.
    install_manifest(manifest_bytes({{"adb.exe", 100, 10}}, 1, 2));
    expect_failure("bundle manifest name invalid");
    // Name length fits but the name does not.
    Bytes manifest = manifest_bytes({{"adb.exe", 100, 10}}, 1, 2);
    // Announces a 40-byte name of which a single byte follows.
    put_le(manifest, 40, 2);
    manifest.push_back('x');
    install_manifest(manifest);
    expect_failure("bundle manifest name invalid");
    // Name fits, the offset and size after it do not.
    manifest = manifest_bytes({{"adb.exe", 100, 10}}, 1, 2);
    put_le(manifest, 3, 2);
    // After the three-byte name only three bytes are left, where offset and size need sixteen.
    manifest.insert(manifest.end(), {'a', 'b', 'c', 1, 2, 3});
    install_manifest(manifest);
    expect_failure("bundle manifest entry truncated");
}

TEST_F(BundleReader, PayloadEndingAtTheManifestIsAcceptedOneByteFurtherIsNot) {
    install_manifest(manifest_bytes({{"adb.exe", 140, 10}}));  // manifest at 150
    EXPECT_TRUE(read()) << error;
    // 140 + 11 = 151 would include the first byte of the manifest.
    install_manifest(manifest_bytes({{"adb.exe", 140, 11}}));
    expect_failure("bundle payload range invalid");
}

// Both sums wrap to small values, UINT64_MAX - 5 + 10 to 4 and 10 + UINT64_MAX to 9, which a check
// on the sum would accept as lying before byte 150.
TEST_F(BundleReader, PayloadRangeCheckDoesNotWrap) {
    install_manifest(manifest_bytes({{"adb.exe", UINT64_MAX - 5, 10}}));
    expect_failure("bundle payload range invalid");
    install_manifest(manifest_bytes({{"adb.exe", 10, UINT64_MAX}}));
    expect_failure("bundle payload range invalid");
}

// The additional bytes are within the size stated by the trailer. The count of 1 decides where
// parsing ends, so they are not taken for a second entry.
TEST_F(BundleReader, TrailingManifestBytesAreNotRead) {
    Bytes manifest = manifest_bytes({{"adb.exe", 100, 10}});
    manifest.insert(manifest.end(), {0xFF, 0xFF, 0xFF});
    install_manifest(manifest);
    EXPECT_TRUE(read()) << error;
    EXPECT_EQ(entries.size(), 1u);
}

// The implicit constructors let one value list mix literals with std::string, which is needed for
// a name containing a zero byte.
struct NameCase {
    std::string name;
    NameCase(const char* text) : name(text) {}             // NOLINT: the table lists plain texts
    NameCase(std::string text) : name(std::move(text)) {}  // NOLINT
};

// Prints the length instead of the name, since some names contain control characters or a zero
// byte.
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name.size() << " bytes"; }

class HostileName : public BundleReader, public ::testing::WithParamInterface<NameCase> {};

TEST_P(HostileName, IsRefusedSoNothingIsWrittenOutsideTheCache) {
    // The first entry is valid and both payloads end before byte 150, so the second name is the
    // only reason to refuse. The whole bundle is dropped, including the good entry.
    install_manifest(manifest_bytes({{"AdbWinApi.dll", 100, 5}, {GetParam().name, 105, 5}}));
    expect_failure("bundle manifest name invalid");
}

// The names cover path separators and drive prefixes, stream syntax, control characters, trailing
// dots and spaces that Windows strips, device names with and without an extension, wildcards and
// an overlong name. The explicit length 8 keeps the text after the zero byte.
INSTANTIATE_TEST_SUITE_P(Names, HostileName,
                         ::testing::Values<NameCase>("", ".", "..", "..\\evil.exe", "../evil.exe", "sub\\adb.exe",
                                                     "C:evil.exe", "C:\\Windows\\evil.dll", "\\\\server\\share\\x",
                                                     std::string("adb\0.exe", 8), "adb\n.exe", "adb.exe:stream",
                                                     "adb.exe.", "adb.exe ", "NUL", "con.txt", "COM1.dll", "lpt9",
                                                     "a*b", "a?b", "a\"b", "a<b", "a>b", "a|b", std::string(256, 'x')),
                         [](const auto& param) {
                             // Test names must be identifiers: keep letters and digits, number the rest.
                             std::string name = "N" + std::to_string(param.index) + "_";
                             // Cutting at 24 characters keeps the 256-character case readable, and
                             // the index keeps names apart that become equal, such as two made
                             // only of underscores. "../evil.exe" at index 4 becomes
                             // "N4____evil_exe".
                             for (const char c : param.param.name.substr(0, 24)) {
                                 // isalnum is undefined for negative values other than EOF, which
                                 // a signed char could produce.
                                 name.push_back(std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
                             }
                             return name;
                         });

// Includes near misses: COM10.dll and console.dll begin like device names but are ordinary files.
TEST(PlainBundleFileName, AcceptsOrdinaryNames) {
    for (const char* name : {"adb.exe", "AdbWinApi.dll", "AdbWinUsbApi.dll", "COM10.dll", "console.dll", "x"}) {
        EXPECT_TRUE(is_plain_bundle_file_name(name)) << name;
    }
}

class Extraction : public ::testing::Test {
protected:
    MemoryFileSystem fs;
    std::string error;
    // The folder does not exist at the start, and extraction takes it as given, so its last part
    // need not match the hash of the executable path.
    const std::string dir = "C:\\Users\\me\\AppData\\Local\\Temp\\zandrel_adb_bundle\\0123456789abcdef";

    void SetUp() override { fs.files[fs.exePath] = bundled_executable(4096, standard_adb_files()); }
    bool extract() { return extract_adb_bundle(fs, dir, &error); }
    std::string path(const std::string& name) { return dir + "\\" + name; }
};

TEST_F(Extraction, CreatesTheFolderWithParentsAndWritesEveryFile) {
    ASSERT_TRUE(extract()) << error;
    EXPECT_EQ(fs.path_kind(dir), PathKind::Directory);
    EXPECT_EQ(fs.files[path("adb.exe")], Bytes(3000, 'A'));
    EXPECT_EQ(fs.files[path("AdbWinApi.dll")], Bytes(1500, 'W'));
    EXPECT_EQ(fs.files[path("AdbWinUsbApi.dll")], Bytes(700, 'U'));
    EXPECT_THAT(fs.files_in(dir), ::testing::UnorderedElementsAre("adb.exe", "AdbWinApi.dll", "AdbWinUsbApi.dll"));
}

TEST_F(Extraction, WritesUnderTemporaryNamesLibrariesFirstAdbLast) {
    ASSERT_TRUE(extract()) << error;
    EXPECT_THAT(fs.renamedTo, ElementsAre(path("AdbWinApi.dll"), path("AdbWinUsbApi.dll"), path("adb.exe")));
    for (const std::string& created : fs.created) {
        EXPECT_NE(created.find(".part-4242-"), std::string::npos) << created;
    }
}

TEST_F(Extraction, SecondRunWritesNothing) {
    ASSERT_TRUE(extract());
    // Clearing the record leaves only what the second run creates.
    fs.created.clear();
    ASSERT_TRUE(extract());
    EXPECT_TRUE(fs.created.empty());
}

TEST_F(Extraction, AFileOfTheWrongSizeIsWrittenAgainOthersAreKept) {
    ASSERT_TRUE(extract());
    // A cached file is judged by its size: 10 bytes instead of 1500 marks it for rewriting, while
    // the other two match and are left alone.
    fs.files[path("AdbWinApi.dll")].resize(10);
    fs.created.clear();
    ASSERT_TRUE(extract());
    EXPECT_THAT(fs.renamedTo, ::testing::Contains(path("AdbWinApi.dll")));
    ASSERT_EQ(fs.created.size(), 1u);
    EXPECT_EQ(fs.files[path("AdbWinApi.dll")], Bytes(1500, 'W'));
}

TEST_F(Extraction, CopiesLargeFilesInMegabytePieces) {
    std::vector<AdbBundleFile> files{{"adb.exe", Bytes(kAdbBundleCopyChunk * 2 + 17, 'A')}};
    fs.files[fs.exePath] = bundled_executable(64, files);
    ASSERT_TRUE(extract()) << error;
    // Two full chunks and a remainder of 17 bytes make three writes.
    EXPECT_EQ(fs.writes, 3);
    EXPECT_EQ(fs.files[path("adb.exe")].size(), kAdbBundleCopyChunk * 2 + 17);
}

TEST_F(Extraction, InterruptedWriteLeavesNoAdbAndNoPartialFile) {
    fs.writeBudget = 1500 + 300;  // AdbWinApi.dll whole, AdbWinUsbApi.dll cut short
    EXPECT_FALSE(extract());
    EXPECT_EQ(error, "write payload failed");
    // A finished library stays, the cut-off one is removed, and adb.exe was never reached. The
    // next run can then complete the folder.
    EXPECT_THAT(fs.files_in(dir), ElementsAre("AdbWinApi.dll"));
    fs.writeBudget = UINT64_MAX;
    ASSERT_TRUE(extract()) << error;
    EXPECT_EQ(fs.files[path("adb.exe")], Bytes(3000, 'A'));
}

TEST_F(Extraction, ReaderErrorStands) {
    fs.files[fs.exePath] = filled(100, 'M');
    EXPECT_FALSE(extract());
    EXPECT_EQ(error, "bundle magic missing");
    // The manifest is read before any folder is made, so a program without a bundle leaves no
    // trace on disk.
    EXPECT_EQ(fs.path_kind(dir), PathKind::Missing);
}

TEST_F(Extraction, FolderThatCannotBeMade) {
    fs.files["C:\\Users\\me\\AppData\\Local\\Temp\\zandrel_adb_bundle"] = {};  // a file in the way
    EXPECT_FALSE(extract());
    EXPECT_EQ(error, "create temp dir failed");
}

TEST_F(Extraction, TargetThatCannotBeCreated) {
    fs.failCreate = true;
    EXPECT_FALSE(extract());
    EXPECT_EQ(error, "write bundled file failed");
}

TEST_F(Extraction, ShortPayloadRead) {
    // adb.exe occupies 4096 to 7095, so this offset is the start of the library's payload.
    fs.shortReadAt = 4096 + 3000;  // AdbWinApi.dll, the first written
    EXPECT_FALSE(extract());
    EXPECT_EQ(error, "read payload failed");
    EXPECT_TRUE(fs.files_in(dir).empty());
}

TEST_F(Extraction, PayloadSeekFailure) {
    fs.failSeekAt = 4096 + 3000;
    EXPECT_FALSE(extract());
    EXPECT_EQ(error, "seek payload failed");
}

TEST_F(Extraction, RenameFailureIsAnError) {
    fs.failRename = true;
    EXPECT_FALSE(extract());
    EXPECT_EQ(error, "write bundled file failed");
    // The temporary file is removed when its rename fails, and the error text is the same as for a
    // failed creation.
    EXPECT_TRUE(fs.files_in(dir).empty());
}

// A failed rename is forgiven when the target is in place afterwards. The exact file list also
// shows that the temporary files were removed.
TEST_F(Extraction, RenameLostToAnotherExtractorCountsAsDone) {
    // Another process put the same file in place first (and its adb may hold it open).
    fs.renameLosesRace = true;
    ASSERT_TRUE(extract()) << error;
    EXPECT_THAT(fs.files_in(dir), ::testing::UnorderedElementsAre("adb.exe", "AdbWinApi.dll", "AdbWinUsbApi.dll"));
    EXPECT_EQ(fs.files[path("adb.exe")], Bytes(3000, 'A'));
}

TEST(EnsureDirectoryTree, CreatesEveryMissingParent) {
    MemoryFileSystem fs;
    // Only the drive exists, so three levels must be made. The path is given with forward slashes
    // and looked up with backslashes, which requires the separators to be converted.
    fs.directories = {"D:"};
    EXPECT_TRUE(ensure_directory_tree(fs, "D:/x/y/z"));
    EXPECT_EQ(fs.path_kind("D:\\x"), PathKind::Directory);
    EXPECT_EQ(fs.path_kind("D:\\x\\y"), PathKind::Directory);
    EXPECT_EQ(fs.path_kind("D:\\x\\y\\z"), PathKind::Directory);
}

// An existing folder counts as success, but a file at that path does not, and neither does an
// empty path.
TEST(EnsureDirectoryTree, ExistingFolderFileAndEmptyPath) {
    MemoryFileSystem fs;
    EXPECT_TRUE(ensure_directory_tree(fs, "C:\\Apps"));
    fs.files["C:\\Apps\\file"] = {};
    EXPECT_FALSE(ensure_directory_tree(fs, "C:\\Apps\\file"));
    EXPECT_FALSE(ensure_directory_tree(fs, ""));
}

struct HashCase {
    std::string path;
    std::string digits;
};

void PrintTo(const HashCase& c, std::ostream* os) { *os << c.digits; }

class CacheName : public ::testing::TestWithParam<HashCase> {};

TEST_P(CacheName, IsTheFnvHashOfTheExecutablePath) {
    EXPECT_EQ(adb_bundle_cache_name(GetParam().path), GetParam().digits);
}

// These digits name cache folders on users' disks, so a change in the hash would leave existing
// caches unused. An empty path also gets a full 16-digit name.
INSTANTIATE_TEST_SUITE_P(Paths, CacheName,
                         ::testing::Values(HashCase{"C:\\a.exe", "141b344c00fb695b"},
                                           HashCase{"C:\\Apps\\mirror.exe", "97f733ac5459099b"},
                                           HashCase{"", "14650fb0739d0383"}));

TEST(CacheDir, LiesUnderTheTemporaryFolderWithoutItsTrailingSeparators) {
    MemoryFileSystem fs;
    fs.exePath = "C:\\a.exe";
    fs.tempDir = "C:\\Temp\\";
    EXPECT_EQ(adb_bundle_cache_dir(fs), "C:\\Temp\\zandrel_adb_bundle\\141b344c00fb695b");
    // Both kinds of separator are stripped, however many there are, so the same folder results.
    fs.tempDir = "C:\\Temp\\/\\";
    EXPECT_EQ(adb_bundle_cache_dir(fs), "C:\\Temp\\zandrel_adb_bundle\\141b344c00fb695b");
}

// An empty result means there is no cache folder. Relative folders are refused because their
// location would depend on the current directory.
TEST(CacheDir, NoneWithoutAnAbsoluteTemporaryFolder) {
    MemoryFileSystem fs;
    fs.tempDir = "";
    EXPECT_EQ(adb_bundle_cache_dir(fs), "");
    fs.tempDir = ".\\";
    EXPECT_EQ(adb_bundle_cache_dir(fs), "");
    fs.tempDir = "tmp\\";
    EXPECT_EQ(adb_bundle_cache_dir(fs), "");
}

}  // namespace
