// The Linux edges that run without uinput: the event record, the shell runner over fake tools.
#include <fcntl.h>
#include <linux/input.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "daemon/display_detect.h"
#include "daemon/linux_input_posix.h"
#include "daemon/shell_runner_posix.h"

TEST(FdEventSink, AReportGoesOutInOneWriteAtItsSync) {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_NONBLOCK), 0);
    FdEventSink sink(fds[1]);
    EXPECT_TRUE(sink.write_event(3, 0x35, -7));
    EXPECT_TRUE(sink.write_event(1, 0x14a, 1));
    input_event evs[4]{};
    EXPECT_EQ(read(fds[0], evs, sizeof evs), -1) << "nothing before the sync";
    EXPECT_TRUE(sink.write_event(0, 0, 0));
    ASSERT_EQ(read(fds[0], evs, sizeof evs), static_cast<ssize_t>(3 * sizeof(input_event))) << "one write";
    EXPECT_EQ(evs[0].type, 3);
    EXPECT_EQ(evs[0].code, 0x35);
    EXPECT_EQ(evs[0].value, -7);
    EXPECT_EQ(evs[0].input_event_sec, 0);
    EXPECT_EQ(evs[0].input_event_usec, 0);
    EXPECT_EQ(evs[1].code, 0x14a);
    EXPECT_EQ(evs[2].type, 0);
    // A report longer than the buffer goes out in pieces, all in order.
    for (std::size_t i = 0; i < FdEventSink::kBatchRecords + 5; ++i) {
        EXPECT_TRUE(sink.write_event(3, 0, static_cast<std::int32_t>(i)));
    }
    EXPECT_TRUE(sink.write_event(0, 0, 0));
    std::vector<input_event> all(FdEventSink::kBatchRecords + 6);
    ASSERT_EQ(read(fds[0], all.data(), all.size() * sizeof(input_event)),
              static_cast<ssize_t>(all.size() * sizeof(input_event)));
    for (std::size_t i = 0; i + 1 < all.size(); ++i) EXPECT_EQ(all[i].value, static_cast<std::int32_t>(i));
    close(fds[0]);
    close(fds[1]);
    FdEventSink closed(-1);
    EXPECT_TRUE(closed.write_event(3, 0, 0));
    EXPECT_FALSE(closed.write_event(0, 0, 0)) << "the sync reports the failed report";
}

TEST(EvdevName, UnreadableNameIsEmpty) {
    const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    EXPECT_EQ(evdev_device_name(fd), "");
    close(fd);
    EXPECT_FALSE(has_abs_slot("/nonexistent/event0"));
}

class FakeToolsTest : public ::testing::Test {
protected:
    void SetUp() override {
        char templ[] = "/tmp/tessild-tools-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir = templ;
        const char* old = std::getenv("PATH");
        oldPath = old ? old : "";
        setenv("PATH", (dir + ":" + oldPath).c_str(), 1);
    }
    void TearDown() override {
        setenv("PATH", oldPath.c_str(), 1);
        std::system(("rm -rf " + dir).c_str());
    }
    void tool(const std::string& name, const std::string& body) {
        const std::string path = dir + "/" + name;
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        chmod(path.c_str(), 0755);
    }
    std::string dir, oldPath;
};

TEST_F(FakeToolsTest, RunsThroughTheShellAndCollectsAllOutput) {
    tool("wm", "[ \"$1\" = size ] && echo 'Physical size: 1080x2400' && echo 'Override size: 720x1600'; echo oops >&2");
    ShellRunnerPosix shell("/bin/sh");
    std::int32_t w = 0, h = 0;
    EXPECT_TRUE(read_display_size(shell, w, h));
    EXPECT_EQ(w, 720);
    EXPECT_EQ(h, 1600);
    tool(
        "dumpsys",
        "i=0; while [ $i -lt 200 ]; do echo \"line $i filler filler\"; i=$((i+1)); done; echo 'mCurrentRotation=ROTATION_180'");
    const std::string out = shell.run("dumpsys window 2>/dev/null");
    EXPECT_GT(out.size(), 2000u) << "read in many pieces";
    int rotation = -1;
    std::string source;
    ASSERT_TRUE(detect_current_rotation_best_effort(shell, rotation, source));
    EXPECT_EQ(rotation, 2);
    EXPECT_EQ(source, "dumpsys-input") << "the same fake answers every dumpsys";
}

TEST_F(FakeToolsTest, MissingToolsGiveEmptyOutputAndDetectionFails) {
    ShellRunnerPosix shell("/bin/sh");
    setenv("PATH", dir.c_str(), 1);
    EXPECT_EQ(shell.run("wm size 2>/dev/null"), "");
    int rotation = -1;
    std::string source;
    EXPECT_FALSE(detect_current_rotation_best_effort(shell, rotation, source));
    ShellRunnerPosix noShell("/nonexistent/sh");
    EXPECT_EQ(noShell.run("echo hi"), "");
}

TEST_F(FakeToolsTest, ChildrenInheritNoDescriptorsOfTheDaemon) {
    // A descriptor opened close-on-exec, as every descriptor of the daemon is, stays out of tools.
    const int base = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int fd = fcntl(base, F_DUPFD_CLOEXEC, 50);  // above what ls opens for itself
    close(base);
    tool("settings", "ls /proc/self/fd");
    ShellRunnerPosix shell("/bin/sh");
    const std::string listing = shell.run("settings get system user_rotation");
    EXPECT_EQ(listing.find("\n" + std::to_string(fd) + "\n"), std::string::npos) << listing;
    close(fd);
}

namespace {

// True when the process has ended (gone, or a zombie waiting for its parent), within 3 s.
bool process_ended(const std::string& pidText) {
    const std::string stat = "/proc/" + pidText + "/stat";
    for (int i = 0; i < 300; ++i) {
        std::ifstream f(stat);
        std::string line;
        if (!std::getline(f, line)) return true;
        const auto close = line.rfind(')');
        if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z') return true;
        usleep(10000);
    }
    return false;
}

}  // namespace

// A hung tool must not hold start-up or a Config: it is killed, its output does not count, and
// detection carries on with the next source.
TEST_F(FakeToolsTest, AHungToolIsKilledAndTheNextSourceAnswers) {
    tool("dumpsys", "[ \"$1\" = input ] && { echo 'SurfaceOrientation: 1'; sleep 30; }; exit 0");
    tool("settings", "echo 3");
    ShellRunnerPosix shell("/bin/sh", 1000);
    EXPECT_EQ(shell.run("dumpsys input 2>/dev/null"), "") << "a killed tool counts as silent";
    int rotation = -1;
    std::string source;
    ASSERT_TRUE(detect_current_rotation_best_effort(shell, rotation, source));
    EXPECT_EQ(rotation, 3);
    EXPECT_EQ(source, "settings-user_rotation");
}

TEST_F(FakeToolsTest, ATimeOutEndsWhatTheToolStartedAndAToolThatOnlyLingers) {
    tool("wm", "sleep 30 & echo $! > '" + dir + "/child'; wait");
    // Room for the shell to start its child before the limit, on a loaded machine too.
    ShellRunnerPosix shell("/bin/sh", 2000);
    EXPECT_EQ(shell.run("wm size 2>/dev/null"), "");
    std::string child;
    std::ifstream(dir + "/child") >> child;
    ASSERT_FALSE(child.empty());
    EXPECT_TRUE(process_ended(child)) << "the tool's own child outlived the time-out";
    // Closes its output at once and stays: the wait for its exit has the same limit.
    tool("cmd", "echo 0; exec >&-; sleep 30");
    EXPECT_EQ(shell.run("cmd display get-user-rotation 2>/dev/null"), "");
    // A quick tool is not touched by the limit.
    tool("settings", "echo 2");
    EXPECT_EQ(ShellRunnerPosix("/bin/sh").run("settings get system user_rotation"), "2\n");
}

TEST(ShellPath, PrefersThePhonesShell) {
    const std::string path = default_shell_path();
    if (access("/system/bin/sh", X_OK) == 0) {
        EXPECT_EQ(path, "/system/bin/sh");
    } else {
        EXPECT_EQ(path, "/bin/sh");
    }
}
