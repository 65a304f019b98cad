/*
 * Checks the parts of running an adb command that need no real process: clean-up of the command
 * line, the cap on kept output, the loop that reads a child's output, and the search for a program
 * on the path. The loop cases drive read_child_output through FakeChildOutput, whose clock moves
 * only when the loop reads or waits, so time limits and cancels can be compared to the exact
 * millisecond. The path cases ask a set of file names instead of the disk.
 */
#include "devicelink/command_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <set>

namespace {

TEST(StripStderrRedirect, RemovesOnlyASpacedRedirectAtTheEnd) {
    EXPECT_EQ(strip_stderr_redirect("\"adb\" devices 2>&1"), "\"adb\" devices");
    // Without a blank before it the redirect is part of the last word, so it stays.
    EXPECT_EQ(strip_stderr_redirect("\"adb\" devices2>&1"), "\"adb\" devices2>&1");
    EXPECT_EQ(strip_stderr_redirect(" 2>&1"), "");
    EXPECT_EQ(strip_stderr_redirect("2>&1"), "2>&1");
    EXPECT_EQ(strip_stderr_redirect("a 2>&1 b"), "a 2>&1 b");
    // One call takes off one redirect, not a whole run of them.
    EXPECT_EQ(strip_stderr_redirect("a 2>&1 2>&1"), "a 2>&1");
}

TEST(CreateProcessFailureText, NamesThePlatformErrorInDecimal) {
    EXPECT_EQ(create_process_failure_text(2), "CreateProcess failed: 2");
    // The largest 32-bit value has to print unsigned, not as -1.
    EXPECT_EQ(create_process_failure_text(4294967295ul), "CreateProcess failed: 4294967295");
}

TEST(KeptOutput, DropsNulBytesAndCountsWhatGoesPastTheCap) {
    std::string output;
    std::uint64_t dropped = 0;
    // The length is passed because the text holds a NUL. Three bytes stay, under the cap of 5, and
    // the NUL is not counted as dropped.
    keep_command_output(output, dropped, "ab\0c", 4, 5);
    EXPECT_EQ(output, "abc");
    EXPECT_EQ(dropped, 0u);
    // Three of five places are taken, so "de" fits and "fg" raises the count to 2.
    keep_command_output(output, dropped, "defg", 4, 5);
    EXPECT_EQ(output, "abcde");
    EXPECT_EQ(dropped, 2u);
    // Even when the output is full a NUL goes uncounted; only the h adds one.
    keep_command_output(output, dropped, "\0h", 2, 5);
    EXPECT_EQ(output, "abcde");
    EXPECT_EQ(dropped, 3u);
}

TEST(KeptOutput, TheDefaultCapHoldsAMebibyte) {
    std::string output;
    std::uint64_t dropped = 0;
    // An odd chunk size makes a power-of-two cap fall inside a chunk. With a cap of 1,048,576
    // bytes, 2052 chunks give 1,048,572, and the next must be split: 4 bytes kept, 507 dropped.
    const std::string chunk(511, 'x');
    for (int i = 0; i < 3000; ++i) keep_command_output(output, dropped, chunk.data(), chunk.size());
    EXPECT_EQ(output.size(), kMaxKeptOutputBytes);
    EXPECT_EQ(dropped, 3000u * 511u - kMaxKeptOutputBytes);
}

TEST(CommandTimeLimit, TheTimeOutTextNamesTheLimit) {
    EXPECT_EQ(command_timed_out_text(5000),
              "adb command timed out after 5000 ms; it and every process it started were ended");
}

// A child as the read loop sees it, on a clock of its own: every read takes a millisecond, every
// wait as long as it may.
class FakeChildOutput final : public ChildOutput {
public:
    std::uint64_t now = 0;
    std::string chunk = std::string(kChildReadChunk, 'x');
    bool readsCompleteAtOnce = true;          // a child that keeps the pipe full
    std::uint64_t endsAt = UINT64_MAX;        // when the child ends
    std::uint64_t pipeClosesAt = UINT64_MAX;  // when its last writer closes the pipe
    int reads = 0;
    int longestWaitMs = 0;
    // Set to true during read number cancelAt. Reads are counted only while this pointer is set.
    std::atomic<bool>* cancelAfterReads = nullptr;
    int cancelAt = 0;

    // Closed and Pending leave the clock alone, so after either the loop has to call wait for time
    // to pass.
    Read start_read(char* buffer, std::size_t size, std::size_t& count) override {
        if (now >= pipeClosesAt) return Read::Closed;
        if (!readsCompleteAtOnce) return Read::Pending;
        now += 1;
        count = std::min(size, chunk.size());
        chunk.copy(buffer, count);
        if (cancelAfterReads != nullptr && ++reads == cancelAt) *cancelAfterReads = true;
        return Read::Data;
    }
    // Jumps the clock to the earliest event the caller watches. At 40, with the child ending at 50
    // and a timeout of 100, it moves to 50 and returns ChildEnded. If the pipe closes at the same
    // moment, the child's end is reported first.
    Wake wait(bool readPending, bool watchChild, int timeoutMs, std::size_t&) override {
        longestWaitMs = std::max(longestWaitMs, timeoutMs);
        const std::uint64_t until = now + static_cast<std::uint64_t>(timeoutMs);
        std::uint64_t next = until;
        if (watchChild) next = std::min(next, endsAt);
        if (readPending) next = std::min(next, pipeClosesAt);
        // An event that already lies in the past must not turn the clock back.
        now = std::max(now, next);
        if (watchChild && now >= endsAt) return Wake::ChildEnded;
        if (readPending && now >= pipeClosesAt) return Wake::Closed;
        return Wake::Timeout;
    }
    std::uint64_t now_ms() override { return now; }
};

TEST(ChildOutputLoop, AChildThatKeepsThePipeFullMeetsTheDeadlineAndKeepsOnlyTheCap) {
    FakeChildOutput child;
    CommandResult result;
    // Data is ready at every read, so the loop must look at the deadline between reads; 5000 reads
    // of 1 ms reach it exactly.
    EXPECT_EQ(read_child_output(child, 5000, nullptr, result), ChildOutputEnd::TimedOut);
    EXPECT_EQ(child.now, 5000u);
    EXPECT_EQ(result.output.size(), kMaxKeptOutputBytes);
    EXPECT_EQ(result.droppedOutputBytes, 5000u * kChildReadChunk - kMaxKeptOutputBytes);
}

TEST(ChildOutputLoop, ACancelEndsTheLoopAtTheNextPass) {
    FakeChildOutput child;
    std::atomic<bool> cancel{false};
    child.cancelAfterReads = &cancel;
    child.cancelAt = 3;
    CommandResult result;
    // The third read sets the flag, and the loop has to see it before a fourth would move the
    // clock to 4.
    EXPECT_EQ(read_child_output(child, 600000, &cancel, result), ChildOutputEnd::Cancelled);
    EXPECT_EQ(child.now, 3u);

    // A child that writes nothing: the waits are short enough to see the cancel soon.
    FakeChildOutput quiet;
    quiet.readsCompleteAtOnce = false;
    std::atomic<bool> never{false};
    EXPECT_EQ(read_child_output(quiet, 2000, &never, result), ChildOutputEnd::TimedOut);
    EXPECT_LE(quiet.longestWaitMs, kCancelPollMs);
}

TEST(ChildOutputLoop, EndsWhenThePipeHasClosedAndTheChildHasEnded) {
    FakeChildOutput child;
    child.pipeClosesAt = 40;
    child.endsAt = 50;
    CommandResult result;
    EXPECT_EQ(read_child_output(child, 600000, nullptr, result), ChildOutputEnd::Done);
    EXPECT_EQ(child.now, 50u);
    // Reads start at 0 to 39 ms, which makes 40 chunks. The close at 40 does not end the loop; it
    // still waits for the child at 50.
    EXPECT_EQ(result.output.size(), 40u * kChildReadChunk);
}

TEST(ChildOutputLoop, AChildThatEndedWhileItsServerHoldsThePipeIsDoneAfterTheDrainTime) {
    FakeChildOutput child;
    child.readsCompleteAtOnce = false;
    child.endsAt = 100;
    CommandResult result;
    EXPECT_EQ(read_child_output(child, 600000, nullptr, result), ChildOutputEnd::Done);
    EXPECT_EQ(child.now, 100u + kDrainAfterExitMs);
}

TEST(ChildOutputLoop, AChildThatClosedThePipeButRunsOnTimesOut) {
    FakeChildOutput child;
    // The first read already finds the pipe closed while the child has no end in sight, so a
    // closed pipe must not pass for an ended child.
    child.pipeClosesAt = 0;
    CommandResult result;
    EXPECT_EQ(read_child_output(child, 3000, nullptr, result), ChildOutputEnd::TimedOut);
    EXPECT_EQ(child.now, 3000u);
}

class SearchPath : public ::testing::Test {
protected:
    std::set<std::string> existing{"C:\\tools\\adb.exe", "D:\\sdk\\platform-tools\\adb.exe", "C:\\bin\\adb.cmd"};
    std::string find(std::string_view program, std::string_view path) {
        return find_on_search_path(program, path, [this](const std::string& p) { return existing.count(p) > 0; });
    }
};

TEST_F(SearchPath, FindsTheFirstAbsoluteFolderHoldingTheProgram) {
    EXPECT_EQ(find("adb", "C:\\Windows;D:\\sdk\\platform-tools;C:\\tools"), "D:\\sdk\\platform-tools\\adb.exe");
    // The quotes come off and the trailing backslash is not doubled; the set matches exact text
    // only.
    EXPECT_EQ(find("adb", "\"C:\\tools\\\";D:\\sdk\\platform-tools"), "C:\\tools\\adb.exe");
    EXPECT_EQ(find("adb.cmd", "C:\\bin"), "C:\\bin\\adb.cmd");
}

TEST_F(SearchPath, NeverLooksInRelativeFoldersOrTheCurrentDirectory) {
    // These names are what a relative lookup would build, so an empty result shows that such
    // folders were skipped.
    existing.insert(".\\adb.exe");
    existing.insert("adb.exe");
    existing.insert("tools\\adb.exe");
    EXPECT_EQ(find("adb", ".;;tools;C:\\Windows"), "");
    EXPECT_EQ(find("adb", ""), "");
}

TEST_F(SearchPath, OnlyBareNamesAreLookedUp) {
    // Joined to this folder the name would give C:\tools\adb.exe, which exists, so the refusal
    // comes from the name itself.
    EXPECT_EQ(find("tools\\adb", "C:\\"), "");
    EXPECT_EQ(find("C:adb", "C:\\tools"), "");
    EXPECT_FALSE(is_bare_program_name(""));
    EXPECT_TRUE(is_bare_program_name("adb"));
}

TEST(AbsoluteWindowsPath, AcceptsDriveRootedAndUncPathsOnly) {
    EXPECT_TRUE(is_absolute_windows_path("C:\\Temp\\"));
    EXPECT_TRUE(is_absolute_windows_path("c:/temp"));
    EXPECT_TRUE(is_absolute_windows_path("\\\\server\\share"));
    // A drive without a slash means that drive's current folder, so the path depends on the
    // process's state.
    EXPECT_FALSE(is_absolute_windows_path("C:Temp"));
    EXPECT_FALSE(is_absolute_windows_path(".\\"));
    EXPECT_FALSE(is_absolute_windows_path("\\Temp"));
    EXPECT_FALSE(is_absolute_windows_path(""));
}

}  // namespace
