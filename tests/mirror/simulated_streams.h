#pragma once
// The three stream receivers on a simulated clock: the screen receiver, the audio player and the
// centre-region receiver run their own threads and retry loops with their own waits, over the
// program's kept forwards and a scripted adb whose every run costs the time one adb process takes
// under Wine. Their waits between attempts go to this clock, which lets one receiver thread run at
// a time: the one due first (screen, audio, centre region on a tie), so every run of a test is the
// same. A stream whose forward stands counts as connected from then on and prepares no more.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devicelink/device_presence.h"
#include "devicelink/stream_forward_keeper.h"
#include "mirror/audio_player.h"
#include "mirror/center_roi_receiver.h"
#include "mirror/screen_receiver.h"
#include "mirror/stream_forward_seam.h"
#include "tests/devicelink/scripted_runner.h"
#include "tests/mirror/fake_wave_out.h"

namespace simulated {

constexpr std::int64_t kMs = 1'000'000;
constexpr std::int64_t kSecond = 1000 * kMs;
constexpr std::int64_t kRunNs = 60 * kMs;  // what one adb process costs under Wine, about

class FixedLocator final : public AdbLocator {
public:
    AdbLocation locate() override { return {"C:\\Apps\\adb.exe", "local"}; }
};

// The centre-region receiver's decoder; no packet ever reaches it here.
class UnusedRoiDecoder final : public RoiPacketDecoder {
public:
    bool ensure_decoder(int, int) override { return false; }
    bool decode_packet(const std::uint8_t*, std::size_t, std::int64_t, bool, std::vector<FrameRecord>&) override {
        return false;
    }
    void flush() override {}
    FrameRecord make_diagnostic_frame(const std::string&, int, int) override { return {}; }
    bool has_gpu_picture(const FrameRecord&) const override { return false; }
};

struct Stream {
    const StreamForwardConfig* config;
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
    // Screen, audio and centre region: the receivers' order on a tie.
    std::array<Stream, 3> streams{{{&kScreenForward}, {&kAudioForward}, {&kCenterVideoForward}}};

    Streams() {
        runner.onRun = [this](const std::string& line) {
            runTimes.push_back(now);
            runLines.push_back(line);
            now += kRunNs;
        };
    }
    ~Streams() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            finished_ = true;
        }
        changed_.notify_all();
        screen_.reset();
        audio_.reset();
        centre_.reset();
    }
    Streams(const Streams&) = delete;
    Streams& operator=(const Streams&) = delete;

    // The receivers' attempts, each when it is due, until the next one is due at endNs or later.
    // The receivers start with the first call.
    void run_until(std::int64_t endNs) {
        start_receivers();
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            // Bounded only against a receiver thread that never comes back to a wait or a preparation.
            if (!changed_.wait_for(lock, kStuckLimit, [this] { return none_running(); })) {
                ADD_FAILURE() << "a receiver thread neither waits nor prepares";
                return;
            }
            Thread* next = nullptr;
            for (Thread& t : threads_)
                if (t.turn == Turn::Waiting && (next == nullptr || t.dueNs < next->dueNs)) next = &t;
            if (next == nullptr || next->dueNs >= endNs) return;
            now = std::max(now, next->dueNs);
            next->turn = Turn::Running;
            changed_.notify_all();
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

private:
    static constexpr std::chrono::seconds kStuckLimit{30};
    // A receiver that prepares this often without a wait between would spin on the phone.
    static constexpr int kMostPreparesWithoutAWait = 100;

    // Starting: not yet at its first preparation. Done: connected, or given up on.
    enum class Turn { Starting, Waiting, Running, Done };
    struct Thread {
        Turn turn = Turn::Starting;
        std::int64_t dueNs = 0;
        int preparesWithoutAWait = 0;
    };

    bool none_running() const {
        return std::all_of(threads_.begin(), threads_.end(),
                           [](const Thread& t) { return t.turn == Turn::Waiting || t.turn == Turn::Done; });
    }

    void start_receivers() {
        if (screen_) return;
        ScreenReceiverOptions screenOptions;
        screenOptions.retryWaiter = waiter(0);
        screen_ = std::make_unique<Receiver>(shared_, std::string(), 0, seam(0), screenOptions);
        AudioPlayerOptions audioOptions;
        audioOptions.retryWaiter = waiter(1);
        audio_ = std::make_unique<AudioStreamPlayer>(shared_, seam(1), std::make_unique<FakeWaveOut>(), audioOptions);
        CenterRoiReceiverOptions centreOptions;
        centreOptions.retryWaiter = waiter(2);
        centre_ = std::make_unique<CenterRoiVideoReceiver>(
            shared_, seam(2), [] { return std::make_unique<UnusedRoiDecoder>(); }, DebugLineSink{}, centreOptions);
        screen_->start();
        audio_->start();
        centre_->start();
    }

    // On receiver thread i: waits until the clock gives it its turn (or the simulation is over).
    void await_turn(std::unique_lock<std::mutex>& lock, std::size_t i) {
        changed_.wait(lock, [&] { return finished_ || threads_[i].turn == Turn::Running; });
    }
    // Gives the turn back, to be given it again at dueNs.
    void wait_turn(std::unique_lock<std::mutex>& lock, std::size_t i, std::int64_t dueNs) {
        threads_[i].turn = Turn::Waiting;
        threads_[i].dueNs = dueNs;
        changed_.notify_all();
        await_turn(lock, i);
    }
    // A stream that prepares no more: its thread rests here until its receiver is stopped.
    StreamForwardResult rest(std::unique_lock<std::mutex>& lock, std::size_t i, const std::atomic<bool>* stopping) {
        threads_[i].turn = Turn::Done;
        changed_.notify_all();
        changed_.wait(lock, [this] { return finished_; });
        // The receiver's stop follows the end of the simulation and wakes only its own waits.
        while (stopping != nullptr && !stopping->load()) changed_.wait_for(lock, std::chrono::milliseconds(1));
        return StreamForwardResult{};
    }

    StreamRetryWaiter waiter(std::size_t i) {
        return [this, i](std::chrono::milliseconds wait) {
            std::unique_lock<std::mutex> lock(mutex_);
            if (finished_) return;
            threads_[i].preparesWithoutAWait = 0;
            wait_turn(lock, i, now + std::chrono::nanoseconds(wait).count());
        };
    }

    // The program's kept forward of stream i, its preparations taken in turn.
    StreamForwardSeam seam(std::size_t i) {
        const StreamForwardConfig& config = *streams[i].config;
        return StreamForwardSeam([this, i](const std::atomic<bool>* stopping) { return prepare(i, stopping); },
                                 [this, &config](StreamAttemptEnd end, const std::atomic<bool>* stopping) {
                                     StreamForwardSeam kept = kept_stream_forward(keeper, config);
                                     kept.stop_with(stopping);
                                     kept.report(end);
                                 },
                                 [this, &config](const StreamForwardResult& forward) {
                                     return kept_stream_forward(keeper, config).serves_target(forward);
                                 });
    }

    StreamForwardResult prepare(std::size_t i, const std::atomic<bool>* stopping) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (threads_[i].turn == Turn::Starting) wait_turn(lock, i, now);  // its first attempt
            if (finished_) return rest(lock, i, stopping);
            if (++threads_[i].preparesWithoutAWait > kMostPreparesWithoutAWait) {
                ADD_FAILURE() << "port " << streams[i].config->port << " prepares again and again without a wait";
                return rest(lock, i, stopping);
            }
        }
        StreamForwardSeam kept = kept_stream_forward(keeper, *streams[i].config);
        kept.stop_with(stopping);
        const StreamForwardResult result = kept();
        std::unique_lock<std::mutex> lock(mutex_);
        streams[i].last = result;
        if (!result.ok) return result;
        if (streams[i].readyNs < 0) streams[i].readyNs = now;
        return rest(lock, i, stopping);  // connected: no more preparations
    }

    std::mutex mutex_;  // the turns; the thread whose turn it is alone touches the clock and adb
    std::condition_variable changed_;
    std::array<Thread, 3> threads_{};
    bool finished_ = false;
    SharedViewState shared_;
    std::unique_ptr<Receiver> screen_;
    std::unique_ptr<AudioStreamPlayer> audio_;
    std::unique_ptr<CenterRoiVideoReceiver> centre_;
};

}  // namespace simulated
