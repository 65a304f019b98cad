// Drives the real audio player with the waveOut edge against an audio port given on the command
// line, for the Wine test (audio_player_wine_test.py):
//   audio_player_wine_probe --port N [--volume V] [--disconnects N] [--timeout-ms T] [--quiet-ms Q]
// Runs until the player has lost N connections (default 1), or with Q > 0 until Q ms have passed
// since the last chunk it read, stops it, prints its counters and lets WinMM's threads end.
// Exit code 0 when done, 3 on time-out, 2 on bad arguments, 1 when Winsock does not start.
#include <winsock2.h>
// After the above.
#include <psapi.h>
#include <tlhelp32.h>
#include <winternl.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <string_view>
#include <thread>

#include "mirror/audio_player.h"
#include "mirror/audio_player_winmm.h"

namespace {
// How long the probe waits, before it returns, for WinMM's own threads to end.
constexpr DWORD kWinmmThreadsEndLimitMs = 5000;

// WinMM under Wine ends its output thread by itself just after the last output is closed. A process
// whose exit kills a thread in the last steps of ending itself dies of a signal there instead of
// returning its exit code (a fault in Wine's own signal handler), so the probe lets WinMM's
// threads end first. A thread that does not end within the limit (one left waiting) is killed
// safely by the exit.
void wait_for_winmm_threads_to_end() {
    const HMODULE winmm = GetModuleHandleW(L"winmm.dll");
    MODULEINFO module{};
    if (!winmm || !GetModuleInformation(GetCurrentProcess(), winmm, &module, sizeof module)) return;
    using QueryThread = NTSTATUS(WINAPI*)(HANDLE, THREADINFOCLASS, PVOID, ULONG, PULONG);
    const auto queryThread =
        reinterpret_cast<QueryThread>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"),
                                                                             "NtQueryInformationThread")));
    if (!queryThread) return;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return;
    const auto begin = static_cast<const char*>(module.lpBaseOfDll);
    const auto end = begin + module.SizeOfImage;
    const ULONGLONG deadline = GetTickCount64() + kWinmmThreadsEndLimitMs;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID != GetCurrentProcessId() || entry.th32ThreadID == GetCurrentThreadId()) continue;
        const HANDLE thread = OpenThread(SYNCHRONIZE | THREAD_QUERY_INFORMATION, FALSE, entry.th32ThreadID);
        if (!thread) continue;
        const char* start = nullptr;
        if (queryThread(thread, ThreadQuerySetWin32StartAddress, &start, sizeof start, nullptr) == 0 &&
            start >= begin && start < end) {
            // One left waiting with no output open (after a failed open) ends itself once woken.
            PostThreadMessageW(entry.th32ThreadID, WM_NULL, 0, 0);
            const ULONGLONG now = GetTickCount64();
            if (now < deadline) WaitForSingleObject(thread, static_cast<DWORD>(deadline - now));
        }
        CloseHandle(thread);
    }
    CloseHandle(snapshot);
}

bool number_arg(std::string_view text, long long& out) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}
}  // namespace

int main(int argc, char** argv) {
    long long port = -1, volume = 100, disconnects = 1, timeoutMs = 30000, quietMs = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view arg = argv[i];
        long long* target = arg == "--port"          ? &port
                            : arg == "--volume"      ? &volume
                            : arg == "--disconnects" ? &disconnects
                            : arg == "--timeout-ms"  ? &timeoutMs
                            : arg == "--quiet-ms"    ? &quietMs
                                                     : nullptr;
        if (!target || !number_arg(argv[i + 1], *target)) return 2;
    }
    if (port < 1 || port > 65535 || argc % 2 == 0) return 2;

    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return 1;
    g_audioVolume = static_cast<std::int32_t>(volume);

    SharedViewState shared;
    AudioPlayerOptions options;
    options.port = static_cast<std::uint16_t>(port);
    AudioStreamPlayer player(shared, {}, make_winmm_wave_out(), options);
    player.start();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool done = false;
    std::uint64_t chunksSeen = 0;
    auto lastChunkAt = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < deadline) {
        if (player.counters().disconnects.load() >= static_cast<std::uint64_t>(disconnects)) {
            done = true;
            break;
        }
        const auto now = std::chrono::steady_clock::now();
        const std::uint64_t chunks = player.counters().chunks.load();
        if (chunks != chunksSeen) {
            chunksSeen = chunks;
            lastChunkAt = now;
        } else if (quietMs > 0 && chunks > 0 && now - lastChunkAt >= std::chrono::milliseconds(quietMs)) {
            // Measured from the player's own last read, so a player that falls behind a burst
            // still has the time to play what it queued last.
            done = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    player.stop();
    const AudioPlayerCounters& c = player.counters();
    std::printf("connections=%llu disconnects=%llu chunks=%llu dropped=%llu resets=%llu bad=%llu\n",
                static_cast<unsigned long long>(c.connections.load()),
                static_cast<unsigned long long>(c.disconnects.load()), static_cast<unsigned long long>(c.chunks.load()),
                static_cast<unsigned long long>(c.droppedChunks.load()),
                static_cast<unsigned long long>(c.queueResets.load()),
                static_cast<unsigned long long>(c.badChunks.load()));
    std::fflush(stdout);
    WSACleanup();
    wait_for_winmm_threads_to_end();
    return done ? 0 : 3;
}
