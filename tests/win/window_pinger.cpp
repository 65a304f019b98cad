// window_pinger.exe TITLE COUNT INTERVAL_MS TIMEOUT_MS: asks a window whether it answers.
//
// Finds the top-level window titled TITLE (waiting up to 60 s for it), then sends it COUNT
// WM_NULL messages, one every INTERVAL_MS, each with SendMessageTimeoutW and TIMEOUT_MS. Prints
// one line per message, "answered MS" (how long the answer took) or "unanswered after MS ms,
// error N", and stops at the first unanswered one; ends with "done". Exit code 0 when every
// message was answered, 1 otherwise, 2 when the window never appeared.
#include <windows.h>

#include <cstdio>
#include <cwchar>

namespace {

constexpr DWORD kFindWindowMs = 60000;
constexpr DWORD kFindPollMs = 100;

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: window_pinger TITLE COUNT INTERVAL_MS TIMEOUT_MS\n");
        return 2;
    }
    const wchar_t* title = argv[1];
    const long count = std::wcstol(argv[2], nullptr, 10);
    const DWORD intervalMs = static_cast<DWORD>(std::wcstoul(argv[3], nullptr, 10));
    const UINT timeoutMs = static_cast<UINT>(std::wcstoul(argv[4], nullptr, 10));

    HWND window = nullptr;
    const ULONGLONG findDeadline = GetTickCount64() + kFindWindowMs;
    while ((window = FindWindowW(nullptr, title)) == nullptr && GetTickCount64() < findDeadline) Sleep(kFindPollMs);
    if (window == nullptr) {
        std::printf("no window\n");
        return 2;
    }

    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    for (long i = 0; i < count; ++i) {
        LARGE_INTEGER before;
        LARGE_INTEGER after;
        QueryPerformanceCounter(&before);
        DWORD_PTR result = 0;
        const LRESULT answered = SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, timeoutMs, &result);
        // The error tells a time-out (1460) from a window that went away (1400).
        const DWORD error = answered == 0 ? GetLastError() : 0;
        QueryPerformanceCounter(&after);
        const double ms =
            static_cast<double>(after.QuadPart - before.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
        if (answered == 0) {
            std::printf("unanswered after %.1f ms, error %lu\ndone\n", ms, error);
            std::fflush(stdout);
            return 1;
        }
        std::printf("answered %.1f\n", ms);
        std::fflush(stdout);
        Sleep(intervalMs);
    }
    std::printf("done\n");
    std::fflush(stdout);
    return 0;
}
