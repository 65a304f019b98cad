// How long a thread waiting as the program's run loop does (MsgWaitForMultipleObjectsEx on an
// auto-reset event and its message queue) takes to wake after another thread signals the event:
// the floor under the program's "take" time (publish to intake) on this Windows layer.
//
// usage: event_wake_probe SECONDS RATE
// Prints "probe wakeMs median=M mean=A p90=P max=X n=N".
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

std::int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: event_wake_probe SECONDS RATE\n");
        return 2;
    }
    const double seconds = std::atof(argv[1]);
    const double rate = std::atof(argv[2]);
    if (seconds <= 0 || rate <= 0) return 2;
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!event) return 1;
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
    timeBeginPeriod(1);

    std::atomic<std::int64_t> signalledNs{0};
    std::atomic<bool> done{false};
    const auto period = std::chrono::nanoseconds(static_cast<std::int64_t>(1e9 / rate));
    std::thread producer([&] {
        const auto end =
            std::chrono::steady_clock::now() + std::chrono::nanoseconds(static_cast<std::int64_t>(seconds * 1e9));
        auto next = std::chrono::steady_clock::now() + period;
        while (std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_until(next);
            next += period;
            signalledNs.store(now_ns());
            SetEvent(event);
        }
        done.store(true);
        SetEvent(event);
    });

    std::vector<double> wakes;
    while (!done.load()) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        const DWORD r = MsgWaitForMultipleObjectsEx(1, &event, 100, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (r == WAIT_OBJECT_0 && !done.load())
            wakes.push_back(static_cast<double>(now_ns() - signalledNs.load()) / 1e6);
    }
    producer.join();
    timeEndPeriod(1);
    CloseHandle(event);
    if (wakes.empty()) return 1;
    std::sort(wakes.begin(), wakes.end());
    double sum = 0;
    for (double w : wakes) sum += w;
    std::printf("probe wakeMs median=%.3f mean=%.3f p90=%.3f max=%.3f n=%zu\n", wakes[wakes.size() / 2],
                sum / static_cast<double>(wakes.size()), wakes[wakes.size() * 9 / 10], wakes.back(), wakes.size());
    return 0;
}
