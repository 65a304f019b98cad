// zandrel-bundle on the host: the executable it writes carries exactly the bundle the program reads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include <unistd.h>

#include "devicelink/adb_bundle.h"
#include "tests/devicelink/memory_file_system.h"

namespace {

namespace fs = std::filesystem;

using Bytes = std::vector<std::uint8_t>;

// Reads through stream iterators in binary mode; a file that can't be opened yields no bytes. The
// extra parentheses keep the line from being parsed as a function declaration.
Bytes read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> chars((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return Bytes(chars.begin(), chars.end());
}

void write_all(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A fixed seed gives the same bytes on every run, so a failure can be repeated.
Bytes random_bytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    return bytes;
}

// Gives each test an executable image and the three files to bundle, all on the real disk because
// the tool runs as a separate process. The contents use different seeds and sizes, so files
// swapped or cut at the wrong place can't compare equal by chance.
class BundleTool : public ::testing::Test {
protected:
    fs::path dir;
    fs::path exe;
    fs::path tools;
    Bytes image = random_bytes(150000, 1);
    Bytes adb = random_bytes(2500000, 2);  // more than two copy pieces
    Bytes winApi = random_bytes(96000, 3);
    Bytes winUsbApi = random_bytes(62000, 4);

    void SetUp() override {
        // Process id and test name keep tests that run in parallel out of each other's folder;
        // anything left under the same name is cleared before setup.
        dir = fs::temp_directory_path() / ("zandrel-bundle-test-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir / "platform-tools");
        exe = dir / "zandrel.exe";
        tools = dir / "platform-tools";
        write_all(exe, image);
        write_all(tools / "adb.exe", adb);
        write_all(tools / "AdbWinApi.dll", winApi);
        write_all(tools / "AdbWinUsbApi.dll", winUsbApi);
    }
    void TearDown() override { fs::remove_all(dir); }

    int run(const std::string& arguments) {
        const std::string command = std::string(ZANDREL_BUNDLE_TOOL) + " " + arguments + " >/dev/null 2>&1";
        // This is the status from std::system, not a plain exit code, so tests only compare it
        // with zero.
        return std::system(command.c_str());
    }
    // The written file as the program's own executable.
    MemoryFileSystem as_program(const fs::path& path) {
        MemoryFileSystem memory;
        // Placing the bytes at the in-memory exePath lets the bundle reader open them as if it
        // were running from that executable.
        memory.files[memory.exePath] = read_all(path);
        return memory;
    }
};

TEST_F(BundleTool, AppendedBundleIsReadAndExtractedByteForByte) {
    ASSERT_EQ(run(exe.string() + " " + tools.string()), 0);
    MemoryFileSystem memory = as_program(exe);
    const Bytes written = memory.files[memory.exePath];
    // The image must remain the unchanged start of the file.
    ASSERT_TRUE(std::equal(image.begin(), image.end(), written.begin()));
    // The contents add up to 150000 + 2500000 + 96000 + 62000 = 2808000 bytes, and the tool's own
    // data brings the file to 2808122.
    EXPECT_EQ(written.size(), image.size() + adb.size() + winApi.size() + winUsbApi.size() + 98 + 24);

    std::vector<AdbBundleEntry> entries;
    std::string error;
    ASSERT_TRUE(read_adb_bundle_manifest(memory, entries, &error)) << error;
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "adb.exe");
    // Offsets count from the start of the file, so the first entry begins right where the image
    // ends, at 150000.
    EXPECT_EQ(entries[0].offset, image.size());
    EXPECT_EQ(entries[1].name, "AdbWinApi.dll");
    EXPECT_EQ(entries[2].name, "AdbWinUsbApi.dll");

    const std::string cache = "C:\\Temp\\cache";
    // Only the parent folder is registered here; the cache folder itself is left to the
    // extraction.
    memory.directories.insert("C:\\Temp");
    ASSERT_TRUE(extract_adb_bundle(memory, cache, &error)) << error;
    EXPECT_EQ(memory.files[cache + "\\adb.exe"], adb);
    EXPECT_EQ(memory.files[cache + "\\AdbWinApi.dll"], winApi);
    EXPECT_EQ(memory.files[cache + "\\AdbWinUsbApi.dll"], winUsbApi);
}

TEST_F(BundleTool, BundlingAgainReplacesTheBundleInsteadOfStackingIt) {
    ASSERT_EQ(run(exe.string() + " " + tools.string()), 0);
    const std::uintmax_t once = fs::file_size(exe);
    write_all(tools / "adb.exe", random_bytes(1000, 9));
    ASSERT_EQ(run(exe.string() + " " + tools.string()), 0);
    // With adb.exe shrunk from 2500000 to 1000 bytes, the size drops from 2808122 to 309122.
    // Appending a second bundle after the first would make the file grow instead.
    EXPECT_EQ(fs::file_size(exe), once - adb.size() + 1000);
    MemoryFileSystem memory = as_program(exe);
    std::vector<AdbBundleEntry> entries;
    ASSERT_TRUE(read_adb_bundle_manifest(memory, entries, nullptr));
    // The new bundle starts at the end of the image again, which shows that the old one was cut
    // off first.
    EXPECT_EQ(entries[0].offset, image.size());
    EXPECT_EQ(entries[0].size, 1000u);
}

TEST_F(BundleTool, WritesASeparateOutputAndLeavesTheInputAlone) {
    // A third argument names the output file; without it, as in the tests above, the executable is
    // rewritten in place.
    ASSERT_EQ(run(exe.string() + " " + tools.string() + " " + (dir / "out.exe").string()), 0);
    EXPECT_EQ(read_all(exe), image);
    EXPECT_GT(fs::file_size(dir / "out.exe"), image.size());
}

TEST_F(BundleTool, MissingLibraryFailsWithoutTouchingTheExecutable) {
    fs::remove(tools / "AdbWinUsbApi.dll");
    EXPECT_NE(run(exe.string() + " " + tools.string()), 0);
    // The failure has to leave the executable byte for byte as it was, so a missing input must not
    // result in a partly written bundle.
    EXPECT_EQ(read_all(exe), image);
    EXPECT_NE(run(exe.string()), 0);  // usage
}

}  // namespace
