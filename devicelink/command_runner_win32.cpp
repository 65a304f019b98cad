// The Win32 command runner: CreateProcessW with no window, one inheritable pipe for standard output
// and error, the NUL device as standard input, and only those two handles passed to the child.
#include <windows.h>

#include <mutex>
#include <vector>

#include "devicelink/command_runner.h"
#include "devicelink/adb_text.h"
#include "devicelink/win32_text.h"

namespace {

constexpr DWORD kReadChunk = 511;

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

class Win32CommandRunner final : public CommandRunner {
public:
    CommandResult run(const std::string& commandLine) override {
        CommandResult result;
        const std::string line = strip_stderr_redirect(commandLine);
        if (line.find('\0') != std::string::npos) {
            result.output = std::string(kCommandLineHasNul);
            return result;
        }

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
        {
            std::lock_guard<std::mutex> lock(g_inheritableHandleMutex);
            SECURITY_ATTRIBUTES inheritable{};
            inheritable.nLength = sizeof(inheritable);
            inheritable.bInheritHandle = TRUE;
            if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) {
                result.output = std::string(kCreatePipeFailed);
                return result;
            }
            SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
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
            if (haveList &&
                !UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                           inheritedCount * sizeof(HANDLE), nullptr, nullptr)) {
                DeleteProcThreadAttributeList(attributes);
                haveList = false;
            }
            DWORD flags = CREATE_NO_WINDOW;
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

        char buffer[kReadChunk];
        for (;;) {
            DWORD got = 0;
            if (!ReadFile(readEnd, buffer, kReadChunk, &got, nullptr) || got == 0) break;
            // NUL bytes are dropped so the output stays a plain text for every caller.
            for (DWORD i = 0; i < got; ++i) {
                if (buffer[i] != '\0') result.output.push_back(buffer[i]);
            }
        }
        WaitForSingleObject(process.hProcess, INFINITE);
        DWORD exitCode = 0;
        if (GetExitCodeProcess(process.hProcess, &exitCode)) result.exitCode = static_cast<std::int32_t>(exitCode);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        CloseHandle(readEnd);
        return result;
    }
};

}  // namespace

CommandRunner& platform_command_runner() {
    static Win32CommandRunner runner;
    return runner;
}
