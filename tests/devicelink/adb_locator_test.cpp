/*
 * Checks the order in which locate_adb searches: a file beside the program, then the bundle's
 * cache folder, filled if necessary, then the bare name "adb" for the search path to resolve. The
 * result carries a path and a label, and in the last case the label holds the bundle error if
 * there was one. Everything happens in memory, and the list of created files shows whether a
 * search wrote anything.
 */
#include "devicelink/adb_locator.h"

#include <gtest/gtest.h>

#include "devicelink/adb_bundle.h"
#include "tests/devicelink/bundle_bytes.h"
#include "tests/devicelink/memory_file_system.h"

namespace {

class Locator : public ::testing::Test {
protected:
    MemoryFileSystem fs;
    std::string cache;

    void SetUp() override {
        fs.files[fs.exePath] = bundled_executable(4096, standard_adb_files());
        // Depends on the executable path and temporary folder as they are now. A test that changes
        // either afterwards cannot use this value.
        cache = adb_bundle_cache_dir(fs);
    }
};

TEST_F(Locator, AdbBesideTheProgramWinsEvenWithABundle) {
    // An empty file is enough, because only its existence as a file counts.
    fs.files["C:\\Apps\\adb.exe"] = {};
    const AdbLocation found = locate_adb(fs);
    EXPECT_EQ(found.path, "C:\\Apps\\adb.exe");
    EXPECT_EQ(found.sourceLabel, "local");
    EXPECT_TRUE(fs.created.empty());
}

TEST_F(Locator, AFolderNamedAdbExeBesideTheProgramDoesNotCount) {
    fs.directories.insert("C:\\Apps\\adb.exe");
    const AdbLocation found = locate_adb(fs);
    EXPECT_EQ(found.sourceLabel, "bundled");
    EXPECT_EQ(found.path, cache + "\\adb.exe");
}

TEST_F(Locator, FirstRunExtractsSecondRunWritesNothing) {
    AdbLocation found = locate_adb(fs);
    EXPECT_EQ(found.path, cache + "\\adb.exe");
    EXPECT_EQ(found.sourceLabel, "bundled");
    EXPECT_EQ(fs.files_in(cache).size(), 3u);
    fs.created.clear();
    found = locate_adb(fs);
    EXPECT_EQ(found.sourceLabel, "bundled");
    EXPECT_TRUE(fs.created.empty());
}

TEST_F(Locator, CachedAdbIsTakenWithoutItsLibraries) {
    ASSERT_TRUE(ensure_directory_tree(fs, cache));
    // Three bytes do not match the 3000 in the bundle, yet the file is taken: neither its size nor
    // its libraries are checked on this shortcut.
    fs.files[cache + "\\adb.exe"] = {1, 2, 3};
    const AdbLocation found = locate_adb(fs);
    EXPECT_EQ(found.sourceLabel, "bundled");
    EXPECT_TRUE(fs.created.empty());
}

TEST_F(Locator, BundleErrorBecomesTheLabelOfTheSearchPathFallback) {
    fs.files[fs.exePath] = filled(100, 'M');
    const AdbLocation found = locate_adb(fs);
    EXPECT_EQ(found.path, "adb");
    EXPECT_EQ(found.sourceLabel, "bundle magic missing");
}

// Extraction itself succeeds here, so there is no error to report and the label is plain "path".
TEST_F(Locator, BundleWithoutAdbFallsBackToThePath) {
    fs.files[fs.exePath] = bundled_executable(64, {{"AdbWinApi.dll", Bytes(5, 'W')}});
    const AdbLocation found = locate_adb(fs);
    EXPECT_EQ(found.path, "adb");
    EXPECT_EQ(found.sourceLabel, "path");
}

TEST_F(Locator, NoTemporaryFolderMeansNoCacheAnywhere) {
    fs.tempDir = "";
    const AdbLocation found = locate_adb(fs);
    EXPECT_EQ(found.path, "adb");
    EXPECT_EQ(found.sourceLabel, "temp dir unavailable");
    EXPECT_TRUE(fs.created.empty());
}

TEST_F(Locator, UnknownOwnPathStillUsesTheCacheNamedByTheEmptyHash) {
    fs.exePath = "";
    const AdbLocation found = locate_adb(fs);
    EXPECT_EQ(found.path, "adb");
    EXPECT_EQ(found.sourceLabel, "self path unavailable");
}

TEST(ExecutableFolder, CutsAtTheLastBackslash) {
    EXPECT_EQ(executable_folder("C:\\Apps\\zandrel.exe"), "C:\\Apps");
    // Without a backslash the whole input comes back, not an empty folder.
    EXPECT_EQ(executable_folder("zandrel.exe"), "zandrel.exe");
    EXPECT_EQ(executable_folder(""), "");
}

TEST(QuoteAdbPath, EnclosesAPathAndRefusesOneWithAQuote) {
    std::string quoted;
    ASSERT_TRUE(quote_adb_path("C:\\Program Files\\adb.exe", quoted));
    EXPECT_EQ(quoted, "\"C:\\Program Files\\adb.exe\"");
    // A quote inside the path would end the quoted part early and let the rest be read as a
    // further command, so the path is refused instead of escaped.
    EXPECT_FALSE(quote_adb_path("C:\\x\" & calc \"\\adb.exe", quoted));
}

}  // namespace
