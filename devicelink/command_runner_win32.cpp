// The Win32 command runner: CreateProcessW with no window, one inheritable pipe for standard output
// and error, the NUL device as standard input, only those two handles passed to the child, and a
// time limit after which the child and everything it started are ended.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "devicelink/command_runner.h"
#include "devicelink/adb_text.h"
#include "devicelink/win32_text.h"

namespace {

constexpr DWORD kPipeBufferBytes = 4096;
// How long an ended child may take to go away before its handles are closed anyway.
constexpr DWORD kEndWaitMs = 5000;

// Inheritable handles exist from pipe creation until the parent closes its write end; holding this
// across that span means no other call's child can be started with them in reach.
std::mutex g_inheritableHandleMutex;

bool is_existing_file(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(widen_utf8(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::string search_path_variable() {
    const DWORD needed = GetEnvironmentVariableW(L"PATH", nullptr, 0);
    if (needed == 0) return {};
    std::wstring value(needed, L'\0');
    const DWORD written = GetEnvironmentVariableW(L"PATH", value.data(), needed);
    if (written == 0 || written >= needed) return {};
    value.resize(written);
    return narrow_utf8(value);
}

void close_if_open(HANDLE& handle) {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    handle = nullptr;
}

// Ends every process of a run when its time is up. Processes are put into the job as they are
// started (suspended until then), so whatever they start joins it too. Processes may leave the job
// (adb starts its server that way), and nothing is ended when the job closes: only a time-out ends
// anything.
class ChildJob {
public:
    ChildJob() : job_(CreateJobObjectW(nullptr, nullptr)) {
        if (job_ == nullptr) return;
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_BREAKAWAY_OK;
        SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits, sizeof(limits));
    }
    ~ChildJob() {
        if (job_ != nullptr) CloseHandle(job_);
    }
    ChildJob(const ChildJob&) = delete;
    ChildJob& operator=(const ChildJob&) = delete;

    bool adopt(HANDLE process) {
        adopted_ = job_ != nullptr && AssignProcessToJobObject(job_, process) != FALSE;
        return adopted_;
    }
    // The whole tree when the child is in the job, else the child alone.
    void end_all(HANDLE process) {
        if (!adopted_ || !TerminateJobObject(job_, kEndedExitCode)) TerminateProcess(process, kEndedExitCode);
    }

private:
    static constexpr UINT kEndedExitCode = 1;
    HANDLE job_;
    bool adopted_ = false;
};

// The read end of the output pipe is a named pipe opened for overlapped reads, so the wait for
// output can also watch the child and the clock; the child's end is an ordinary inheritable handle.
bool create_output_pipe(HANDLE& readEnd, HANDLE& writeEnd, SECURITY_ATTRIBUTES& inheritable) {
    static std::atomic<unsigned> counter{0};
    const std::wstring name = L"\\\\.\\pipe\\zandrel-adb-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(counter.fetch_add(1));
    readEnd = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                               PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, kPipeBufferBytes, kPipeBufferBytes,
                               0, nullptr);
    if (readEnd == INVALID_HANDLE_VALUE) {
        readEnd = nullptr;
        return false;
    }
    writeEnd = CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inheritable, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (writeEnd == INVALID_HANDLE_VALUE) {
        writeEnd = nullptr;
        close_if_open(readEnd);
        return false;
    }
    return true;
}

bool cancel_requested(const std::atomic<bool>* cancel) { return cancel != nullptr && cancel->load(); }

// The read end of the output pipe, read with overlapped reads, and the child's process handle.
class OverlappedChildOutput final : public ChildOutput {
public:
    OverlappedChildOutput(HANDLE readEnd, HANDLE process)
        : readEnd_(readEnd), process_(process), event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        overlapped_.hEvent = event_;
    }
    ~OverlappedChildOutput() override {
        if (pending_) {
            CancelIo(readEnd_);
            DWORD got = 0;
            GetOverlappedResult(readEnd_, &overlapped_, &got, TRUE);
        }
        if (event_ != nullptr) CloseHandle(event_);
    }
    OverlappedChildOutput(const OverlappedChildOutput&) = delete;
    OverlappedChildOutput& operator=(const OverlappedChildOutput&) = delete;

    Read start_read(char* buffer, std::size_t size, std::size_t& count) override {
        if (event_ == nullptr) return Read::Closed;  // without an event the output cannot be read
        ResetEvent(event_);
        DWORD got = 0;
        if (ReadFile(readEnd_, buffer, static_cast<DWORD>(size), &got, &overlapped_)) {
            count = got;
            return Read::Data;
        }
        if (GetLastError() != ERROR_IO_PENDING) return Read::Closed;  // every writer has closed the pipe
        pending_ = true;
        return Read::Pending;
    }
    Wake wait(bool readPending, bool watchChild, int timeoutMs, std::size_t& count) override {
        HANDLE waits[2];
        DWORD n = 0;
        if (readPending) waits[n++] = event_;
        if (watchChild) waits[n++] = process_;
        if (n == 0) {
            Sleep(static_cast<DWORD>(timeoutMs));
            return Wake::Timeout;
        }
        const DWORD which = WaitForMultipleObjects(n, waits, FALSE, static_cast<DWORD>(timeoutMs));
        if (which == WAIT_TIMEOUT) return Wake::Timeout;
        if (which >= WAIT_OBJECT_0 + n) {
            if (!readPending) Sleep(static_cast<DWORD>(timeoutMs));  // no busy loop on a failing wait
            return Wake::Failed;
        }
        if (waits[which - WAIT_OBJECT_0] == process_) return Wake::ChildEnded;
        pending_ = false;
        DWORD got = 0;
        if (!GetOverlappedResult(readEnd_, &overlapped_, &got, FALSE)) return Wake::Closed;
        count = got;
        return Wake::Data;
    }
    std::uint64_t now_ms() override { return GetTickCount64(); }

private:
    HANDLE readEnd_;
    HANDLE process_;
    HANDLE event_;
    OVERLAPPED overlapped_{};
    bool pending_ = false;
};

class Win32CommandRunner final : public CommandRunner {
public:
    explicit Win32CommandRunner(const CommandTimeLimits& limits) : limits_(limits) {}

private:
    CommandResult execute(const std::string& commandLine, const CommandRequest& request) override {
        CommandResult result;
        result.end = CommandEnd::NotStarted;
        const std::string line = strip_stderr_redirect(commandLine);
        if (line.find('\0') != std::string::npos) {
            result.output = std::string(kCommandLineHasNul);
            return result;
        }
        if (cancel_requested(request.cancel)) {
            result.output = std::string(kCommandCancelled);
            result.end = CommandEnd::Cancelled;
            return result;
        }
        const int limitMs = command_time_limit_ms(request.wait, limits_);

        std::wstring applicationName;
        const std::string program = command_line_program(line);
        if (is_bare_program_name(program)) {
            const std::string found = find_on_search_path(program, search_path_variable(), is_existing_file);
            if (found.empty()) {
                result.output = create_process_failure_text(kErrorFileNotFound);
                return result;
            }
            applicationName = widen_utf8(found);
        }
        std::wstring wideLine = widen_utf8(line);
        wideLine.push_back(L'\0');

        HANDLE readEnd = nullptr;
        HANDLE writeEnd = nullptr;
        HANDLE nullInput = nullptr;
        PROCESS_INFORMATION process{};
        BOOL started = FALSE;
        DWORD startError = 0;
        ChildJob job;
        {
            std::lock_guard<std::mutex> lock(g_inheritableHandleMutex);
            SECURITY_ATTRIBUTES inheritable{};
            inheritable.nLength = sizeof(inheritable);
            inheritable.bInheritHandle = TRUE;
            if (!create_output_pipe(readEnd, writeEnd, inheritable)) {
                result.output = std::string(kCreatePipeFailed);
                return result;
            }
            // An empty standard input: adb never waits on a console the program does not have.
            nullInput = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (nullInput == INVALID_HANDLE_VALUE) nullInput = nullptr;

            STARTUPINFOEXW startup{};
            startup.StartupInfo.cb = sizeof(startup);
            startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
            startup.StartupInfo.hStdInput = nullInput;
            startup.StartupInfo.hStdOutput = writeEnd;
            startup.StartupInfo.hStdError = writeEnd;

            // Pass exactly our two handles, whatever else in the process happens to be inheritable.
            HANDLE inherited[2] = {writeEnd, nullInput};
            const DWORD inheritedCount = nullInput != nullptr ? 2 : 1;
            SIZE_T attributeSize = 0;
            InitializeProcThreadAttributeList(nullptr, 1, 0, &attributeSize);
            std::vector<unsigned char> attributeBuffer(attributeSize);
            auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeBuffer.data());
            bool haveList = attributeSize != 0 && InitializeProcThreadAttributeList(attributes, 1, 0, &attributeSize);
            if (haveList && !UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                                       inheritedCount * sizeof(HANDLE), nullptr, nullptr)) {
                DeleteProcThreadAttributeList(attributes);
                haveList = false;
            }
            // Suspended until it is in the job, so nothing it starts can slip past the job.
            DWORD flags = CREATE_NO_WINDOW | CREATE_SUSPENDED;
            if (haveList) {
                startup.lpAttributeList = attributes;
                flags |= EXTENDED_STARTUPINFO_PRESENT;
            }
            started = CreateProcessW(applicationName.empty() ? nullptr : applicationName.c_str(), wideLine.data(),
                                     nullptr, nullptr, TRUE, flags, nullptr, nullptr, &startup.StartupInfo, &process);
            startError = started ? 0 : GetLastError();
            if (haveList) DeleteProcThreadAttributeList(attributes);
            close_if_open(writeEnd);
            close_if_open(nullInput);
        }
        if (!started) {
            close_if_open(readEnd);
            result.output = create_process_failure_text(startError);
            return result;
        }
        job.adopt(process.hProcess);
        const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(limitMs);
        ResumeThread(process.hThread);

        result.end = CommandEnd::Exited;
        ChildOutputEnd end = ChildOutputEnd::Done;
        {
            OverlappedChildOutput output(readEnd, process.hProcess);
            end = read_child_output(output, deadline, request.cancel, result);
        }
        if (end != ChildOutputEnd::Done) {
            job.end_all(process.hProcess);
            WaitForSingleObject(process.hProcess, kEndWaitMs);
            result.exitCode = -1;
            result.droppedOutputBytes = 0;
            if (end == ChildOutputEnd::TimedOut) {
                result.output = command_timed_out_text(limitMs);
                result.end = CommandEnd::TimedOut;
            } else {
                result.output = std::string(kCommandCancelled);
                result.end = CommandEnd::Cancelled;
            }
        } else {
            DWORD exitCode = 0;
            if (GetExitCodeProcess(process.hProcess, &exitCode)) result.exitCode = static_cast<std::int32_t>(exitCode);
        }
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        CloseHandle(readEnd);
        return result;
    }

    CommandTimeLimits limits_;
};

}  // namespace

CommandRunner& platform_command_runner() {
    static Win32CommandRunner runner{CommandTimeLimits{}};
    return runner;
}

std::unique_ptr<CommandRunner> make_platform_command_runner(const CommandTimeLimits& limits) {
    return std::make_unique<Win32CommandRunner>(limits);
}
