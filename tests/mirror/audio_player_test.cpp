/*
 * Runs the audio player's own thread against a loopback TCP server and a fake sound device. The
 * server sends a known sample sequence by plan, the player receives it chunk by chunk and writes
 * it to the device, and the tests compare the written blocks, the player's counters and the times
 * of connects and retries. As three threads can be at work, a test waits for a condition by
 * polling and usually calls stop before it reads the device's records without their lock. Tests of
 * retry times keep the default waits, while the others shorten them.
 */
#include "mirror/audio_player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "app/shared/tcp_socket.h"
#include "fake_wave_out.h"
#include "tests/app/thread_end_note.h"
#include "tests/tools/phonesim/audio_source.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Polls every 2 ms and returns as soon as the predicate holds, so the long timeout costs time only
// on failure. The predicate runs on the test thread while others work, so what it reads must be
// atomic or locked.
template <typename Predicate>
bool eventually(Predicate p, std::chrono::milliseconds timeout = 10s) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        if (p()) return true;
        std::this_thread::sleep_for(2ms);
    }
    // One last look after the deadline catches a condition that came true during the final sleep.
    return p();
}

// The capture service's audio port on a free loopback port: each accepted connection is served
// by the simulator's audio source with the plan of its turn (the last plan repeats).
class AudioPortSim {
public:
    // At least one plan is needed, since the index of the last one is computed as size minus one.
    // The thread starts in the body, once the listener and port are set.
    explicit AudioPortSim(std::vector<AudioSourcePlan> plans) : plans_(std::move(plans)) {
        listener_ = tcp_listen_loopback(port_);
        thread_ = std::thread([this] { serve(); });
    }
    ~AudioPortSim() {
        tcp_shutdown(listener_);
        // Set before the client is shut down and the thread joined: it ends the waits in serve,
        // while the shutdown ends a send or a receive blocked on the connection.
        done_ = true;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (client_ != kInvalidSocketHandle) tcp_shutdown(client_);
        }
        thread_.join();
        // Closed only after the join, because serve uses the listener until it returns.
        tcp_close(listener_);
    }
    std::uint16_t port() const { return port_; }
    bool listening() const { return listener_ != kInvalidSocketHandle; }

    std::size_t connections() {
        std::lock_guard<std::mutex> lock(mutex_);
        return accepted_.size();
    }
    // Throws for a connection that has not come yet, so callers wait on connections() first.
    Clock::time_point accepted_at(std::size_t i) {
        std::lock_guard<std::mutex> lock(mutex_);
        return accepted_.at(i);
    }

private:
    void serve() {
        // Lives outside the loop so that the sample sequence continues over a reconnect instead of
        // starting again at frame 0; the bad-length test relies on this.
        std::uint64_t frame = 0;
        for (std::size_t n = 0; !done_; ++n) {
            // Waits in slices: a shut-down listener does not wake accept everywhere (Wine).
            while (!done_ && tcp_wait_readable(listener_, 20) == 0) {
            }
            if (done_) return;
            const SocketHandle client = tcp_accept(listener_);
            // A wait that ended for some reason other than a connection shows up here as a failed
            // accept and ends the thread.
            if (client == kInvalidSocketHandle) return;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // Stamped before anything is sent, so the time between two stamps includes the
                // whole of the player's wait after a bad length.
                accepted_.push_back(Clock::now());
                client_ = client;
            }
            // With two plans, connection 0 gets the first, connection 1 the second, and connection
            // 2 takes min(2, 1) and so the second again.
            const AudioSourcePlan& plan = plans_[std::min(n, plans_.size() - 1)];
            const auto send = [client](const void* d, std::size_t b) { return tcp_send_all(client, d, b); };
            const auto sleepUntil = [this](Clock::time_point t) {
                // Sleeps at most 5 ms at a time so that the destructor need not sit out a plan's
                // 60 s hold. If the time passes between the test and the sleep, the duration is
                // negative and the sleep returns at once.
                while (!done_ && Clock::now() < t)
                    std::this_thread::sleep_for(std::min<Clock::duration>(t - Clock::now(), 5ms));
            };
            serve_audio_connection(plan, send, sleepUntil, frame);
            {
                // Cleared under the lock before the handle is closed; otherwise the destructor
                // could shut down a handle number that has since been given to another socket.
                std::lock_guard<std::mutex> lock(mutex_);
                client_ = kInvalidSocketHandle;
            }
            tcp_shutdown(client);
            tcp_close(client);
        }
    }

    std::vector<AudioSourcePlan> plans_;
    std::uint16_t port_ = 0;
    SocketHandle listener_ = kInvalidSocketHandle;
    std::atomic<bool> done_{false};
    std::mutex mutex_;
    SocketHandle client_ = kInvalidSocketHandle;
    std::vector<Clock::time_point> accepted_;
    std::thread thread_;
};

// Sends without pacing, so a test does not last as long as its audio would. Tests pass several
// sizes to vary the chunks within one connection.
AudioSourcePlan burst(std::uint64_t chunks, std::vector<std::uint32_t> sizes = {1920}) {
    AudioSourcePlan plan;
    plan.chunkBytes = std::move(sizes);
    plan.totalChunks = chunks;
    plan.realTime = false;
    return plan;
}

// A plan that sends its chunks and then keeps the connection open for a long time.
AudioSourcePlan then_hold(AudioSourcePlan plan) {
    // Without the hold the connection would end after the last chunk, the player would reconnect
    // and the repeated plan would send more, so a wait for an exact chunk count could miss it.
    plan.holdAfterLast = 60s;
    return plan;
}

// Cuts the three waits to 20 ms; tests that measure a wait build their options themselves and
// leave the defaults.
AudioPlayerOptions fast_retries(std::uint16_t port) {
    AudioPlayerOptions o;
    o.port = port;
    o.forwardRetryWait = 20ms;
    o.connectRetryWait = 20ms;
    o.reconnectWait = 20ms;
    return o;
}

// Where the blocks written stop being the simulator's sample sequence from its first frame on;
// "" when they are that sequence exactly, frame for frame.
std::string where_blocks_leave_the_sequence(const std::vector<std::vector<std::uint8_t>>& blocks) {
    // Counts on across blocks: a first block of 1920 bytes holds frames 0 to 479, so the next must
    // begin with frame 480. A lost or repeated chunk therefore shows at the first frame after it.
    // A missing end does not show, which is why the tests also check the number of blocks.
    std::uint64_t frame = 0;
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        if (blocks[b].size() % 4 != 0) return "block " + std::to_string(b) + " holds part of a sample frame";
        for (std::size_t at = 0; at < blocks[b].size(); at += 4, ++frame) {
            std::uint8_t expected[4];
            audio_source_frame(frame, expected);
            if (!std::equal(expected, expected + 4, blocks[b].begin() + static_cast<std::ptrdiff_t>(at))) {
                return "block " + std::to_string(b) + " byte " + std::to_string(at) + " is not frame " +
                       std::to_string(frame);
            }
        }
    }
    return "";
}

class AudioStreamPlayerTest : public ::testing::Test {
protected:
    SharedViewState shared;
    std::atomic<std::int32_t> volume{100};
    // Held by the test as well as by the fake device the player owns, so the records can still be
    // read whatever becomes of the player.
    std::shared_ptr<FakeWaveOut::Shared> out = std::make_shared<FakeWaveOut::Shared>();

    // Left empty, the forward preparer is skipped and the player connects straight to the port.
    std::unique_ptr<AudioStreamPlayer> make_player(AudioPlayerOptions options,
                                                   AudioStreamPlayer::ForwardPreparer forward = {}) {
        return std::make_unique<AudioStreamPlayer>(shared, std::move(forward), std::make_unique<FakeWaveOut>(out),
                                                   options, volume);
    }
};

TEST_F(AudioStreamPlayerTest, PlaysEveryChunkInOrderAsItsOwnBlock) {
    // Blocks finish as they are written, so the unpaced sender cannot fill the queue and cause a
    // reset that would discard audio.
    out->playsAtOnce = true;
    // The sizes run from a single 4-byte frame to the 256 KiB maximum, so chunk borders fall at
    // uneven places in the TCP stream.
    AudioPortSim sim({then_hold(burst(60, {1920, 4, 262144, 3840, 960}))});
    ASSERT_TRUE(sim.listening());
    auto player = make_player(fast_retries(sim.port()));
    player->start();
    ASSERT_TRUE(eventually([&] { return player->counters().chunks.load() == 60; }));
    player->stop();
    EXPECT_EQ(out->written.size(), 60u);
    EXPECT_EQ(out->written[1].size(), 4u);
    EXPECT_EQ(out->written[2].size(), 262144u);
    EXPECT_EQ(where_blocks_leave_the_sequence(out->written), "") << "the bytes written must be the PCM sent, unchanged";
    EXPECT_EQ(player->counters().queueResets.load(), 0u);
}

TEST_F(AudioStreamPlayerTest, OpensTheOutputAtConnectAndClosesItAtDisconnect) {
    AudioPortSim sim({then_hold(burst(0)), burst(0)});
    auto player = make_player(fast_retries(sim.port()));
    player->start();
    ASSERT_TRUE(eventually([&] { return player->counters().connections.load() >= 1; }));
    // A separate wait, as the connection may be counted a moment before the output is opened.
    ASSERT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> lock(out->mutex);
        return out->isOpen;
    })) << "the output opens with the connection, before any sound arrives";
    {
        std::lock_guard<std::mutex> lock(out->mutex);
        ASSERT_EQ(out->volumeCalls.size(), 1u);
        EXPECT_EQ(out->volumeCalls[0], 0xFFFFFFFFu);
    }
    player->stop();
    std::lock_guard<std::mutex> lock(out->mutex);
    EXPECT_FALSE(out->isOpen);
    EXPECT_EQ(out->opens, out->closes);
}

// The value goes out in place of a chunk length. Read as signed, 0x80000000 and 0xFFFFFFFC are
// negative, yet both are multiples of four, so a check for whole frames alone would let them
// through.
struct BadLengthCase {
    std::uint32_t wire;
    const char* what;
};

class AudioStreamPlayerBadLength : public AudioStreamPlayerTest, public ::testing::WithParamInterface<BadLengthCase> {};

TEST_P(AudioStreamPlayerBadLength, EndsTheConnectionWithoutPlayingItAndReconnects) {
    out->playsAtOnce = true;
    AudioSourcePlan bad = burst(10);
    bad.badLengthAfterChunks = 3;
    bad.badLength = GetParam().wire;
    AudioPortSim sim({bad, then_hold(burst(2))});
    auto player = make_player(fast_retries(sim.port()));
    player->start();
    // Three chunks precede the bad length and the second plan sends two, hence five; the rest of
    // the first plan's ten are not played.
    ASSERT_TRUE(eventually([&] { return sim.connections() >= 2 && player->counters().chunks.load() == 5; }))
        << GetParam().what;
    player->stop();
    EXPECT_EQ(player->counters().badChunks.load(), 1u) << GetParam().what;
    EXPECT_EQ(out->written.size(), 5u) << GetParam().what << ": three before the bad length, two after reconnecting";
    EXPECT_EQ(where_blocks_leave_the_sequence(out->written), "") << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(Table, AudioStreamPlayerBadLength,
                         ::testing::Values(BadLengthCase{0, "zero"}, BadLengthCase{262145, "one above 256 KiB"},
                                           BadLengthCase{0x80000000u, "top bit set"},
                                           BadLengthCase{0xFFFFFFFCu, "minus four"},
                                           BadLengthCase{6, "a sample frame and a half"},
                                           BadLengthCase{1, "one byte"}));

TEST_F(AudioStreamPlayerTest, TheLargestChunkIsAccepted) {
    out->playsAtOnce = true;
    // 262144 bytes is exactly 256 KiB, one below the rejected 262145, so the limit itself is
    // allowed.
    AudioPortSim sim({then_hold(burst(2, {262144}))});
    auto player = make_player(fast_retries(sim.port()));
    player->start();
    ASSERT_TRUE(eventually([&] { return player->counters().chunks.load() == 2; }));
    player->stop();
    EXPECT_EQ(player->counters().badChunks.load(), 0u);
    EXPECT_EQ(player->counters().connections.load(), 1u);
}

TEST_F(AudioStreamPlayerTest, ReconnectsNoSoonerThan300MsAfterABadLength) {
    AudioSourcePlan bad = burst(1);
    // The bad length comes before any chunk, so the gap between the accepts is little more than
    // the wait itself.
    bad.badLengthAfterChunks = 0;
    bad.badLength = 0;
    AudioPortSim sim({bad, then_hold(burst(0))});
    AudioPlayerOptions options;  // the program's waits
    options.port = sim.port();
    auto player = make_player(options);
    player->start();
    ASSERT_TRUE(eventually([&] { return sim.connections() >= 2; }));
    player->stop();
    const auto gap = sim.accepted_at(1) - sim.accepted_at(0);
    EXPECT_GE(gap, 300ms);
    // A loose upper bound that leaves room for a slow machine.
    EXPECT_LT(gap, 5s);
}

TEST_F(AudioStreamPlayerTest, ASenderFasterThanRealTimeIsCutBackInsteadOfQueued) {
    // The fake output never plays: every block stays pending, like a stalled device.
    AudioPortSim sim({then_hold(burst(100))});
    auto player = make_player(fast_retries(sim.port()));
    player->start();
    ASSERT_TRUE(eventually([&] { return player->counters().chunks.load() == 100; }));
    player->stop();
    // Five blocks fit (four pending when the fifth is added); the sixth resets, and so on.
    EXPECT_EQ(player->counters().queueResets.load(), 19u);
    // Closing makes a reset of its own that the player's counter leaves out, so one is taken off
    // for each close.
    EXPECT_EQ(out->resets - out->closes, 19);
    EXPECT_LE(out->maxLiveBlocks, 5) << "the queue must never hold more than five blocks";
    EXPECT_EQ(out->liveBlocks, 0);
}

TEST_F(AudioStreamPlayerTest, WithoutAnOutputDeviceTheConnectionStaysAndChunksAreDropped) {
    out->openSucceeds = false;
    AudioPortSim sim({then_hold(burst(20))});
    auto player = make_player(fast_retries(sim.port()));
    player->start();
    ASSERT_TRUE(eventually([&] { return player->counters().chunks.load() == 20; }));
    player->stop();
    // A dropped chunk still counts as received, so both counters reach 20.
    EXPECT_EQ(player->counters().droppedChunks.load(), 20u);
    EXPECT_EQ(player->counters().connections.load(), 1u);
    EXPECT_EQ(player->counters().disconnects.load(), 1u) << "only the stop ended the connection";
    EXPECT_EQ(out->opens, 21) << "one open at connect, then one per chunk";
}

TEST_F(AudioStreamPlayerTest, VolumeChangesReachTheOutputBeforeTheNextChunk) {
    out->playsAtOnce = true;
    // Long and paced, so the connection outlasts the test; a reconnect would open the output again
    // and add a volume call.
    AudioSourcePlan slow = burst(1000);
    slow.realTime = true;
    AudioPortSim sim({slow});
    auto player = make_player(fast_retries(sim.port()));
    volume = 150;
    player->start();
    ASSERT_TRUE(eventually([&] { return player->counters().chunks.load() >= 2; }));
    volume = -5;
    const std::uint64_t chunksAtChange = player->counters().chunks.load();
    // The chunk in progress at the change may already have used the old volume, so several more
    // are awaited.
    ASSERT_TRUE(eventually([&] { return player->counters().chunks.load() >= chunksAtChange + 3; }));
    player->stop();
    ASSERT_EQ(out->volumeCalls.size(), 2u) << "set at open and once for the change, never for an unchanged value";
    EXPECT_EQ(out->volumeCalls[0], 0xFFFFFFFFu);
    EXPECT_EQ(out->volumeCalls[1], 0u);
}

TEST_F(AudioStreamPlayerTest, StopEndsABlockingReceiveAtOnce) {
    // After one chunk the sender is silent for 60 s, which leaves the player blocked in its
    // receive when stop is called.
    AudioPortSim sim({then_hold(burst(1))});
    auto player = make_player(fast_retries(sim.port()));
    player->start();
    ASSERT_TRUE(eventually([&] { return player->counters().chunks.load() == 1; }));
    const auto before = Clock::now();
    player->stop();
    // The bound only tells a stop that ends the receive from one that waits for the sender.
    EXPECT_LT(Clock::now() - before, 10s);
    player->stop();  // a second stop returns at once
    EXPECT_FALSE(out->isOpen);
}

TEST_F(AudioStreamPlayerTest, AForwardThatIsNotReadyIsTriedAgainAfterASecond) {
    std::mutex m;
    std::vector<Clock::time_point> calls;
    AudioPortSim sim({then_hold(burst(0))});
    AudioPlayerOptions options;
    options.port = sim.port();
    auto player = make_player(options, [&] {
        std::lock_guard<std::mutex> lock(m);
        calls.push_back(Clock::now());
        // The call is recorded first, so attempt 1 sees a size of 1 and reports not ready, and
        // attempt 2 reports ready.
        return StreamForwardResult{calls.size() >= 2, u"ADB音频连接失败：未检测到设备"};
    });
    player->start();
    ASSERT_TRUE(eventually([&] { return sim.connections() == 1; }));
    player->stop();
    std::lock_guard<std::mutex> lock(m);
    // The connection is held open, so no third preparation takes place.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_GE(calls[1] - calls[0], 1000ms);
    EXPECT_EQ(shared.status_text(), u"connecting to android") << "the forward's message is shown nowhere";
}

TEST_F(AudioStreamPlayerTest, AFailedConnectIsTriedAgainAfterHalfASecond) {
    std::uint16_t port = 0;
    // Listening and closing again yields a port number that was free a moment ago, so connects to
    // it fail.
    const SocketHandle reserved = tcp_listen_loopback(port);
    tcp_close(reserved);  // nothing listens there now
    std::mutex m;
    std::vector<Clock::time_point> calls;
    AudioPlayerOptions options;
    options.port = port;
    // The preparation runs before each connect, so the time between two calls covers the failed
    // connect and the wait after it. The player is declared after what the lambda captures by
    // reference and is thus destroyed first.
    auto player = make_player(options, [&] {
        std::lock_guard<std::mutex> lock(m);
        calls.push_back(Clock::now());
        return StreamForwardResult{true, {}};
    });
    player->start();
    ASSERT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> lock(m);
        // Three calls are needed to measure two waits.
        return calls.size() >= 3;
    }));
    player->stop();
    std::lock_guard<std::mutex> lock(m);
    EXPECT_GE(calls[1] - calls[0], 500ms);
    EXPECT_GE(calls[2] - calls[1], 500ms);
    EXPECT_EQ(player->counters().connections.load(), 0u);
}

TEST_F(AudioStreamPlayerTest, TheQuitFlagEndsTheThreadBetweenAttempts) {
    std::atomic<int> calls{0};
    std::atomic<bool> threadEnded{false};
    auto player = make_player(fast_retries(1), [&] {
        // The preparation runs on the audio thread.
        ThreadEndNote::arm([&] { threadEnded = true; });
        ++calls;
        return StreamForwardResult{};
    });
    player->start();
    ASSERT_TRUE(eventually([&] { return calls.load() >= 2; }));
    const int atQuit = calls.load();
    shared.request_quit();
    // The flag alone ends the thread, before any stop; once it has ended no attempt can come.
    ASSERT_TRUE(eventually([&] { return threadEnded.load(); })) << "the quit flag left the audio thread running";
    // At most the attempt it was beginning as the flag was set.
    EXPECT_LE(calls.load(), atQuit + 1) << "attempts began once the quit flag was set";
    // Stop must also work on a thread that has already ended by itself.
    player->stop();
}

}  // namespace
