// debug_monitor.exe: prints what the programs of its Wine prefix write to the debugger output.
//
// Takes the place of the system's debug monitor (the shared buffer "DBWIN_BUFFER" with the events
// "DBWIN_BUFFER_READY" and "DBWIN_DATA_READY" that OutputDebugString fills when a monitor is there),
// prints "debug_monitor ready", then one line per string that arrives: the writer's process id, a
// blank and the string's bytes as they came (UTF-8 stays UTF-8), without its trailing line feed.
// Runs until it is ended; exit code 1 when the monitor cannot be set up (another one runs).
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr DWORD kBufferBytes = 4096;

}  // namespace

int main() {
    _setmode(_fileno(stdout), _O_BINARY);
    HANDLE bufferReady = CreateEventW(nullptr, FALSE, TRUE, L"DBWIN_BUFFER_READY");
    const bool another = GetLastError() == ERROR_ALREADY_EXISTS;
    HANDLE dataReady = CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_DATA_READY");
    HANDLE mapping =
        CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kBufferBytes, L"DBWIN_BUFFER");
    const void* view = mapping ? MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, kBufferBytes) : nullptr;
    if (another || !bufferReady || !dataReady || !view) {
        std::printf("debug_monitor: cannot monitor (error %lu)\n", GetLastError());
        return 1;
    }
    std::printf("debug_monitor ready\n");
    std::fflush(stdout);
    const char* bytes = static_cast<const char*>(view);
    for (;;) {
        if (WaitForSingleObject(dataReady, INFINITE) != WAIT_OBJECT_0) return 1;
        DWORD pid = 0;
        std::memcpy(&pid, bytes, sizeof pid);
        const char* text = bytes + sizeof pid;
        std::size_t n = strnlen(text, kBufferBytes - sizeof pid);
        while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r')) --n;
        const std::string line = std::to_string(pid) + " " + std::string(text, n) + "\n";
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
        SetEvent(bufferReady);
    }
}
