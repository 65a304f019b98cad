#pragma once
// One adb run: a command line started as a hidden child whose standard output and error share one
// pipe; the caller gets the exit code and everything the child wrote.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

// How a run ended. Only Exited carries the child's own exit code; the others give -1 and the
// runner's text as the output.
enum class CommandEnd {
    Exited,      // the child ended by itself
    NotStarted,  // no child was started
    TimedOut,    // the time limit ended it and every process it started: the device does not answer
    Cancelled,   // the caller's stop ended it and every process it started
};

struct CommandResult {
    std::int32_t exitCode = -1;  // -1: no child started, or its exit code was unreadable
    std::string output;          // merged output as it arrived, or the runner's failure text
    CommandEnd end = CommandEnd::Exited;
    // Output beyond the kept maximum is counted here and dropped.
    std::uint64_t droppedOutputBytes = 0;
};

// How long the caller lets its command run. Quick is for the device queries ("devices",
// "get-state"), which answer at once when adb works at all.
enum class CommandWait { Normal, Quick };

struct CommandRequest {
    CommandWait wait = CommandWait::Normal;
    // When given, the run ends as soon as it turns true, together with every process it started.
    const std::atomic<bool>* cancel = nullptr;
};

inline CommandRequest quick_command(const std::atomic<bool>* cancel = nullptr) { return {CommandWait::Quick, cancel}; }
inline CommandRequest normal_command(const std::atomic<bool>* cancel = nullptr) {
    return {CommandWait::Normal, cancel};
}

// The seam every adb caller goes through; the Win32 runner is the real one, tests script it.
class CommandRunner {
public:
    virtual ~CommandRunner() = default;
    CommandResult run(const std::string& commandLine, const CommandRequest& request = {}) {
        return execute(commandLine, request);
    }

private:
    virtual CommandResult execute(const std::string& commandLine, const CommandRequest& request) = 0;
};

inline constexpr std::string_view kStderrRedirect = " 2>&1";
inline constexpr std::string_view kCreatePipeFailed = "CreatePipe failed";
inline constexpr std::string_view kCreateProcessFailedPrefix = "CreateProcess failed: ";
// A NUL would silently cut the line short and drop the arguments after it.
inline constexpr std::string_view kCommandLineHasNul = "command line contains NUL";
inline constexpr unsigned long kErrorFileNotFound = 2;

// Every adb run has a time limit: a child that does not end within it is ended together with every
// process it started, and the run reports the time-out as a failure. The caller's request picks
// the limit; nothing is read back from the command line.
struct CommandTimeLimits {
    int commandMs = 30000;
    int quickCommandMs = 5000;  // CommandWait::Quick
};
inline constexpr std::string_view kCommandTimedOutPrefix = "adb command timed out after ";
inline constexpr std::string_view kCommandCancelled =
    "adb command cancelled; it and every process it started were ended";
// What a run keeps of its output; a child that writes more loses the rest (counted in the result).
inline constexpr std::size_t kMaxKeptOutputBytes = 1u << 20;
// How often a waiting run looks at its caller's cancel flag.
inline constexpr int kCancelPollMs = 20;

int command_time_limit_ms(CommandWait wait, const CommandTimeLimits& limits);

// "adb command timed out after N ms; it and every process it started were ended".
std::string command_timed_out_text(int limitMs);

// Appends the bytes to the output without their NUL bytes (so it stays a plain text for every
// caller) until the output holds cap bytes; the bytes past that are counted in dropped.
void keep_command_output(std::string& output, std::uint64_t& dropped, const char* bytes, std::size_t count,
                         std::size_t cap = kMaxKeptOutputBytes);

// What the read loop of a run asks of the platform: the child's output pipe, the child and a clock.
class ChildOutput {
public:
    enum class Read { Data, Pending, Closed };
    enum class Wake { Data, Closed, ChildEnded, Timeout, Failed };
    virtual ~ChildOutput() = default;
    // Starts a read into the buffer: Data when it completed at once (count set), Pending when it
    // completes later, Closed when every writer has closed the pipe.
    virtual Read start_read(char* buffer, std::size_t size, std::size_t& count) = 0;
    // Waits at most timeoutMs for the pending read (when readPending; Data with count, or Closed)
    // and for the child's end (when watchChild). Failed: the wait itself did not work.
    virtual Wake wait(bool readPending, bool watchChild, int timeoutMs, std::size_t& count) = 0;
    virtual std::uint64_t now_ms() = 0;
};

enum class ChildOutputEnd { Done, TimedOut, Cancelled };
inline constexpr std::size_t kChildReadChunk = 511;
// After the child has ended, output still in the pipe is read for this long at most (something it
// started, an adb server, may hold the pipe open).
inline constexpr std::uint64_t kDrainAfterExitMs = 1000;

// Reads the child's output into the result (kept as keep_command_output keeps it) until the pipe
// has closed and the child has ended, or the child has ended and the drain time has passed: Done.
// The deadline and the cancel flag are looked at on every pass, however fast the reads complete,
// and no wait lasts longer than kCancelPollMs while the caller can cancel.
ChildOutputEnd read_child_output(ChildOutput& child, std::uint64_t deadlineMs, const std::atomic<bool>* cancel,
                                 CommandResult& result);

// Callers end every line with " 2>&1" for a shell that is not there; the one pipe already merges
// standard error, so the five characters are removed before the line is started.
std::string strip_stderr_redirect(std::string_view commandLine);

// "CreateProcess failed: " and the platform's error code in decimal.
std::string create_process_failure_text(unsigned long errorCode);

// A program named without any folder ("adb") is looked up only in the absolute folders of the
// search-path variable (';'-separated, quotes allowed), never in the current directory, so no
// planted adb.exe there is ever started. ".exe" is added when the name has no extension.
// Returns the full path of the first folder holding it as a file, or empty.
bool is_bare_program_name(std::string_view program);
bool is_absolute_windows_path(std::string_view path);
std::string find_on_search_path(std::string_view program, std::string_view searchPath,
                                const std::function<bool(const std::string&)>& isFile);

// The Win32 runner on Windows (CreateProcessW, hidden, one pipe, empty standard input, the child's
// process tree in a job that is ended on time-out); on other builds a runner that starts nothing
// and reports the program as missing.
CommandRunner& platform_command_runner();
// A platform runner of its own with other limits (tests).
std::unique_ptr<CommandRunner> make_platform_command_runner(const CommandTimeLimits& limits);

// platform_command_runner().run(commandLine, request).
CommandResult run_captured_command(const std::string& commandLine, const CommandRequest& request = {});
