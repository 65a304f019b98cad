#pragma once
// The three streams' preparations on a simulated clock, as their receiver threads make them: each
// stream's next attempt in turn, waiting as the device link tells it (or its own back-off), over a
// scripted adb whose every run costs the time one adb process takes under Wine. Each stream stops
// preparing once its forward stands (it is connected then).
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "devicelink/device_presence.h"
#include "devicelink/stream_forward_keeper.h"
#include "mirror/stream_reconnect.h"
#include "tests/devicelink/scripted_runner.h"

namespace simulated {

constexpr std::int64_t kMs = 1'000'000;
constexpr std::int64_t kSecond = 1000 * kMs;
constexpr std::int64_t kRunNs = 60 * kMs;  // what one adb process costs under Wine, about

class FixedLocator final : public AdbLocator {
public:
    AdbLocation locate() override { return {"C:\\Apps\\adb.exe", "local"}; }
};

struct Stream {
    const StreamForwardConfig* config;
    std::chrono::milliseconds firstDelay;  // the receiver's wait after a failed preparation
    ReconnectBackoff backoff;
    std::int64_t nextNs = 0;
    std::int64_t readyNs = -1;   // when its forward first stood
    StreamForwardResult last{};  // what its latest preparation said
};

struct Streams {
    std::int64_t now = 0;
    FixedLocator locator;
    ScriptedRunner runner;
    std::vector<std::int64_t> runTimes;
    std::vector<std::string> runLines;
    DevicePresence presence{runner, [this] { return now; }};
    StreamForwardKeeper keeper{locator, runner, [this] { return now; }, &presence};
    // Screen, audio and centre region, with their receivers' first waits.
    std::array<Stream, 3> streams{{{&kScreenForward, std::chrono::milliseconds(1000), {}},
                                   {&kAudioForward, std::chrono::milliseconds(1000), {}},
                                   {&kCenterVideoForward, std::chrono::milliseconds(1000), {}}}};

    Streams() {
        runner.onRun = [this](const std::string& line) {
            runTimes.push_back(now);
            runLines.push_back(line);
            now += kRunNs;
        };
    }

    // Each stream's next attempt in turn until the clock passes endNs.
    void run_until(std::int64_t endNs) {
        for (;;) {
            Stream& s = *std::min_element(streams.begin(), streams.end(),
                                          [](const auto& a, const auto& b) { return a.nextNs < b.nextNs; });
            if (s.nextNs >= endNs) return;
            now = std::max(now, s.nextNs);
            s.last = keeper.prepare(*s.config);
            if (s.last.ok) {
                if (s.readyNs < 0) s.readyNs = now;
                s.nextNs = endNs;  // connected: no more preparations
                continue;
            }
            s.nextNs =
                now + std::chrono::nanoseconds(wait_after_failed_forward(s.last, s.backoff, s.firstDelay)).count();
        }
    }
    std::size_t runs_between(std::int64_t from, std::int64_t to) const {
        return static_cast<std::size_t>(std::count_if(runTimes.begin(), runTimes.end(),
                                                      [&](std::int64_t t) { return t >= from && t < to; }));
    }
    // The most runs in any minute from `from` to `to`, the minute sliding in half seconds.
    std::size_t most_runs_in_a_minute(std::int64_t from, std::int64_t to) const {
        std::size_t most = 0;
        for (std::int64_t start = from; start + 60 * kSecond <= to; start += 500 * kMs)
            most = std::max(most, runs_between(start, start + 60 * kSecond));
        return most;
    }
};

}  // namespace simulated
