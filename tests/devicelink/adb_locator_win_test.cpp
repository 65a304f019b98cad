// The locator and the bundle extraction on the real file system under Wine: a copy of the probe
// program stands in for zandrel.exe, with or without adb beside it and a bundle appended.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "devicelink/adb_bundle.h"
#include "devicelink/bundle_format.h"
#include "devicelink/command_runner.h"
#include "tests/devicelink/win_test_support.h"

namespace {

using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

// Splits each line at its first space or equals sign, whichever comes first. "label=bundled" gives
// the key label, while "thread0 label=bundled run=0|..." gives the key thread0 with the rest as
// its value. Lines with neither sign are skipped, and a repeated key keeps its last value.
std::map<std::string, std::string> parse_probe(const std::string& output) {
    std::map<std::string, std::string> values;
    std::size_t pos = 0;
    while (pos < output.size()) {
        std::size_t end = output.find('\n', pos);
        // The last line may lack a newline, so it runs to the end of the output.
        if (end == std::string::npos) end = output.size();
        std::string line = output.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t eq = line.find('=');
        const std::size_t space = line.find(' ');
        // The position matters as well as the presence: in "path=C:\Program Files" the space comes
        // after the equals sign and belongs to the value.
        if (space != std::string::npos && (eq == std::string::npos || space < eq)) {
            values[line.substr(0, space)] = line.substr(space + 1);
        } else if (eq != std::string::npos) {
            values[line.substr(0, eq)] = line.substr(eq + 1);
        }
    }
    return values;
}

class LocatorWin : public ::testing::Test {
protected:
    wintest::WorkFolder work{"locator"};
    std::string app;
    std::string exe;
    std::string temp;
    std::string log;
    std::string savedTmp;
    std::string savedTemp;
    std::vector<std::uint8_t> adbBytes;

    void SetUp() override {
        app = work / "app";
        temp = work / "temp";
        ASSERT_TRUE(wintest::make_folder(app));
        ASSERT_TRUE(wintest::make_folder(temp));
        // The probe runs under this name and from this folder, which decides both where it looks
        // for a neighbouring adb.exe and how its cache folder is named.
        exe = app + "\\zandrel.exe";
        ASSERT_TRUE(wintest::copy_file(wintest::probe_path(), exe));
        adbBytes = wintest::read_bytes(wintest::fake_adb_path());
        ASSERT_FALSE(adbBytes.empty());
        log = work / "adb.log";
        // The probe inherits these: its cache lands in this test's own temporary folder.
        savedTmp = wintest::get_env("TMP");
        savedTemp = wintest::get_env("TEMP");
        wintest::set_env("TMP", temp);
        wintest::set_env("TEMP", temp);
        wintest::set_env("ZANDREL_FAKE_ADB_LOG", log);
    }
    // The environment belongs to the whole test process, so the changes would otherwise carry over
    // into later tests.
    void TearDown() override {
        wintest::set_env("TMP", savedTmp);
        wintest::set_env("TEMP", savedTemp);
        wintest::set_env("ZANDREL_FAKE_ADB_LOG", "");
    }
    // Only adb.exe has to run. The libraries are filler whose distinct sizes and byte values make
    // a mix-up visible.
    std::vector<AdbBundleFile> adb_files() const {
        return {{"adb.exe", adbBytes},
                {"AdbWinApi.dll", std::vector<std::uint8_t>(70000, 0x57)},
                {"AdbWinUsbApi.dll", std::vector<std::uint8_t>(30000, 0x55)}};
    }
    // The size of the current image is passed on because the offsets in the bundle count from the
    // start of the file. The image must therefore be complete before the tail is built. Windows
    // ignores data after the program image, so the copy still starts.
    void append_bundle() {
        const std::vector<std::uint8_t> image = wintest::read_bytes(exe);
        const std::vector<std::uint8_t> tail = build_adb_bundle_tail(image.size(), adb_files());
        ASSERT_TRUE(wintest::write_bytes(exe, tail.data(), tail.size(), true));
    }
    // Must equal the folder the probe works out for itself, so it hashes the same executable path
    // and starts from the folder set in TMP and TEMP.
    std::string cache_dir() const { return temp + "\\zandrel_adb_bundle\\" + adb_bundle_cache_name(exe); }
    // Standard error is merged into the output, so a failing probe shows its reason in the
    // assertion message. Callers index the returned map directly, and a missing key then reads as
    // an empty string and fails the comparison.
    std::map<std::string, std::string> probe(const std::string& mode) {
        const CommandResult result = wintest::run_until_started("\"" + exe + "\" " + mode + " 2>&1");
        EXPECT_EQ(result.exitCode, 0) << result.output;
        return parse_probe(result.output);
    }
    // The structure starts zeroed, so a file that cannot be queried yields a zero time, which
    // differs from the back-dated stamp.
    FILETIME written(const std::string& path) {
        WIN32_FILE_ATTRIBUTE_DATA data{};
        GetFileAttributesExW(widen_utf8(path).c_str(), GetFileExInfoStandard, &data);
        return data.ftLastWriteTime;
    }
};

TEST_F(LocatorWin, AdbBesideTheProgramIsLocalEvenWithABundle) {
    append_bundle();
    ASSERT_TRUE(wintest::copy_file(wintest::fake_adb_path(), app + "\\adb.exe"));
    auto values = probe("locate-run");
    EXPECT_EQ(values["label"], "local");
    EXPECT_EQ(values["path"], app + "\\adb.exe");
    EXPECT_THAT(values["run"], HasSubstr("0|Android Debug Bridge version"));
    // The local adb is chosen before the bundle is considered, so not even the cache's parent
    // folder appears.
    EXPECT_FALSE(wintest::exists(temp + "\\zandrel_adb_bundle"));
}

TEST_F(LocatorWin, BundleIsExtractedOnceThenReused) {
    append_bundle();
    auto values = probe("locate-run");
    EXPECT_EQ(values["label"], "bundled");
    EXPECT_EQ(values["path"], cache_dir() + "\\adb.exe");
    EXPECT_THAT(values["run"], HasSubstr("0|Android Debug Bridge version"));
    EXPECT_THAT(wintest::folder_entries(cache_dir()),
                UnorderedElementsAre("adb.exe", "AdbWinApi.dll", "AdbWinUsbApi.dll"));
    EXPECT_EQ(wintest::read_bytes(cache_dir() + "\\adb.exe"), adbBytes);
    EXPECT_EQ(wintest::read_bytes(cache_dir() + "\\AdbWinApi.dll"), adb_files()[1].bytes);

    // Back-date the cached files: a second run that wrote anything would move the stamp.
    const FILETIME old{0x10000000, 0x01D00000};
    for (const char* name : {"adb.exe", "AdbWinApi.dll", "AdbWinUsbApi.dll"}) {
        // Permission to write attributes is enough to set a time stamp and does not open the
        // contents for writing.
        HANDLE file = CreateFileW(widen_utf8(cache_dir() + "\\" + name).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        // The two null arguments leave the creation and access times unchanged.
        SetFileTime(file, nullptr, nullptr, &old);
        CloseHandle(file);
    }
    values = probe("locate");
    EXPECT_EQ(values["label"], "bundled");
    for (const char* name : {"adb.exe", "AdbWinApi.dll", "AdbWinUsbApi.dll"}) {
        const FILETIME now = written(cache_dir() + "\\" + name);
        EXPECT_EQ(now.dwLowDateTime, old.dwLowDateTime) << name;
        EXPECT_EQ(now.dwHighDateTime, old.dwHighDateTime) << name;
    }
    EXPECT_EQ(wintest::folder_entries(cache_dir()).size(), 3u);
}

TEST_F(LocatorWin, WithoutBundleTheSearchPathAdbRunsAndTheLabelSaysWhy) {
    const std::string tools = work / "tools";
    ASSERT_TRUE(wintest::make_folder(tools));
    ASSERT_TRUE(wintest::copy_file(wintest::fake_adb_path(), tools + "\\adb.exe"));
    const std::string savedPath = wintest::get_env("PATH");
    // Putting the folder first makes the fake adb win over another adb on the machine.
    wintest::set_env("PATH", tools + ";" + savedPath);
    auto values = probe("locate-run");
    // Restored before the checks, so the changed path lasts no longer than the probe run.
    wintest::set_env("PATH", savedPath);
    EXPECT_EQ(values["path"], "adb");
    EXPECT_EQ(values["label"], "bundle magic missing");
    EXPECT_THAT(values["run"], HasSubstr("0|Android Debug Bridge version"));
}

// Each thread must get a working adb even while another is still filling the cache. This depends
// on adb.exe appearing only after its libraries.
TEST_F(LocatorWin, ThreeThreadsOnAnEmptyCacheAllRunACompleteAdb) {
    append_bundle();
    auto values = probe("race");
    for (const char* thread : {"thread0", "thread1", "thread2"}) {
        EXPECT_THAT(values[thread], HasSubstr("label=bundled run=0|Android Debug Bridge version")) << thread;
    }
    // Three entries mean that no temporary file of a losing thread is left.
    EXPECT_EQ(wintest::folder_entries(cache_dir()).size(), 3u);
}

// Here each thread has to report its extraction as successful, including one that finds the target
// already put in place by another.
TEST_F(LocatorWin, ThreeRacingExtractionsLeaveNoPartialFilesAndARunnableAdb) {
    append_bundle();
    auto values = probe("race-extract");
    for (const char* thread : {"thread0", "thread1", "thread2"}) {
        EXPECT_THAT(values[thread], HasSubstr("extract=ok run=0|Android Debug Bridge version")) << thread;
    }
    EXPECT_THAT(wintest::folder_entries(cache_dir()),
                UnorderedElementsAre("adb.exe", "AdbWinApi.dll", "AdbWinUsbApi.dll"));
    EXPECT_EQ(wintest::read_bytes(cache_dir() + "\\adb.exe"), adbBytes);
}

TEST_F(LocatorWin, ScreenForwardRunsTheDocumentedAdbSequence) {
    ASSERT_TRUE(wintest::copy_file(wintest::fake_adb_path(), app + "\\adb.exe"));
    auto values = probe("screen-forward");
    EXPECT_EQ(values["ok"], "1");
    EXPECT_EQ(values["message"], "ADB已连接：端口 27183 | 设备 R58M123 | local");
    std::vector<std::vector<std::string>> args;
    // Keeps only the arguments, so the comparison covers the commands and their order.
    for (const auto& call : wintest::read_fake_adb_log(log)) args.push_back(call.args);
    // The device is queried before forwarding, and an old forward on the port is removed before
    // the new one is set. Commands meant for the device name its serial with -s, while the first
    // three address adb itself.
    const std::vector<std::vector<std::string>> expected{
        {"devices"},
        {"version"},
        {"start-server"},
        {"-s", "R58M123", "get-state"},
        {"-s", "R58M123", "forward", "--remove", "tcp:27183"},
        {"-s", "R58M123", "forward", "tcp:27183", "localabstract:zandrel_screen_mirror"},
    };
    EXPECT_EQ(args, expected);
}

TEST_F(LocatorWin, ScreenForwardWithAdbNowhereNamesTheStartFailureAndTheBundleError) {
    const std::string savedPath = wintest::get_env("PATH");
    // This folder is not created by the test, so the search path leads to no adb.
    wintest::set_env("PATH", work / "empty");
    auto values = probe("screen-forward");
    wintest::set_env("PATH", savedPath);
    EXPECT_EQ(values["ok"], "0");
    // The message contains a backslash and the letter n in place of line breaks, which keeps it on
    // one line for parse_probe. Error 2 is the Windows code for a file that was not found. The
    // final part is the locator's label, which explains why the bundle could not help either.
    EXPECT_EQ(values["message"],
              "ADB连接失败：未找到 adb.exe\\n操作：请安装 Android Platform Tools，或把 adb.exe 放到程序目录/加入 PATH。"
              "\\n原始信息：CreateProcess failed: 2\\nADB路径：bundle magic missing");
}

}  // namespace
