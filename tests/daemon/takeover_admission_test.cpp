#include "daemon/takeover_admission.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

#include "daemon/takeover_candidate.h"

namespace {

constexpr std::int64_t kMs = 1'000'000;
constexpr std::int64_t kNow = 50'000 * kMs;

// Arrival times of a full room: `pastGrace` of them waited longer than the grace, oldest first.
std::vector<std::int64_t> full_room(std::size_t pastGrace) {
    std::vector<std::int64_t> room;
    for (std::size_t i = 0; i < kMaxWaitingConnections; ++i) {
        const std::int64_t age = i < pastGrace ? kFirstPacketGraceNs + static_cast<std::int64_t>(pastGrace - i) * kMs
                                               : kFirstPacketGraceNs - 1 - static_cast<std::int64_t>(i) * kMs / 4;
        room.push_back(kNow - age);
    }
    return room;
}

TEST(TakeoverAdmission, WithRoomToSpareEveryNewcomerWaitsAndNobodyGivesWay) {
    std::vector<std::int64_t> room;
    for (std::size_t i = 0; i + 1 < kMaxWaitingConnections; ++i) room.push_back(kNow - static_cast<std::int64_t>(i));
    for (const std::uint32_t random : {0u, 7u, 0xffffffffu}) {
        const AdmissionChoice c = admit_newcomer(room, kNow, random);
        EXPECT_TRUE(c.admitted);
        EXPECT_EQ(c.givesWay, kNoneGivesWay);
    }
}

TEST(TakeoverAdmission, AFullRoomWhoseConnectionsAreAllWithinTheirGraceTurnsTheNewcomerAway) {
    for (const std::uint32_t random : {0u, 7u, 0xffffffffu}) {
        const AdmissionChoice c = admit_newcomer(full_room(0), kNow, random);
        EXPECT_FALSE(c.admitted);
        EXPECT_EQ(c.givesWay, kNoneGivesWay);
    }
}

// No connection is closed before its grace is up, and every one past it can be the one.
TEST(TakeoverAdmission, InAFullRoomOneOfThosePastTheirGraceGivesWayChosenByTheRandomValue) {
    for (const std::size_t pastGrace : {std::size_t{1}, std::size_t{5}, kMaxWaitingConnections}) {
        const std::vector<std::int64_t> room = full_room(pastGrace);
        std::set<std::size_t> chosen;
        for (std::uint32_t random = 0; random < 4 * kMaxWaitingConnections; ++random) {
            const AdmissionChoice c = admit_newcomer(room, kNow, random * 0x9e3779b9u);
            ASSERT_TRUE(c.admitted);
            ASSERT_LT(c.givesWay, pastGrace) << "a connection still within its grace was closed";
            chosen.insert(c.givesWay);
        }
        EXPECT_EQ(chosen.size(), pastGrace) << "some connection past its grace is never chosen";
    }
}

// A model of the port under a stream of silent connections, deterministic from its seed: they
// arrive at random (a Poisson stream of `perSecond`), never send a word, and leave the room when
// they give way or their first-packet limit passes. A desktop program reconnects among them: on
// each try its first packet follows its connect by `delayMs` (the program's own wait for the
// connection to stay open, then the adb link), and the try succeeds
// when the connection still waits then. A failed try is retried after the program's first wait.
class Xorshift {
public:
    explicit Xorshift(std::uint64_t seed) : state_(seed) {}
    std::uint32_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return static_cast<std::uint32_t>(state_ >> 32);
    }
    // Exponentially distributed, of the given mean.
    std::int64_t interval(std::int64_t meanNs) {
        const double u = (static_cast<double>(next()) + 1.0) / 4294967297.0;
        return static_cast<std::int64_t>(-std::log(u) * static_cast<double>(meanNs));
    }

private:
    std::uint64_t state_;
};

struct FloodCase {
    const char* name;
    int perSecond;
    std::int64_t delayMs;
    int withinTries;
    // From a failed try to the next: the reconnect's own wait, or the desktop program's 100 ms pause
    // once the daemon's close has crossed the link.
    std::int64_t retryMs = 2000;
};

void PrintTo(const FloodCase& c, std::ostream* os) { *os << c.name; }

// Only the stream's steady state counts: the room fills first.
constexpr std::int64_t kWarmUpNs = 3000 * kMs;

struct ModelOutcome {
    std::vector<int> tries;  // per reconnect; 0 when not in within the limit
    std::size_t mostWaiting = 0;
    // The longest stretch past the warm-up in which every silent newcomer was turned away.
    std::int64_t longestAllTurnedAwayNs = 0;
    int silentArrivals = 0;
    int silentLetIn = 0;
};

ModelOutcome run_model(const FloodCase& c, int reconnects, int maxTries) {
    const std::int64_t retryNs = c.retryMs * kMs;
    constexpr std::int64_t kNever = INT64_MAX;
    Xorshift random(0x7e551d);
    TakeoverAdmission admission;
    struct Waiting {
        std::int64_t arrivedNs;
        bool real;
    };
    std::vector<Waiting> room;
    ModelOutcome out;
    const std::int64_t meanNs = 1'000'000'000 / c.perSecond;
    std::int64_t silentAt = random.interval(meanNs);
    std::int64_t tryAt = 1000 * kMs;  // the room is full by then
    std::int64_t packetAt = kNever;   // while the real client waits
    int tries = 0;
    std::int64_t firstTurnedAwayNs = -1;  // of the stretch under way
    std::int64_t lastTurnedAwayNs = -1;
    const auto end_try = [&](std::int64_t now, bool in) {
        packetAt = kNever;
        tryAt = now + retryNs;
        if (in || tries == maxTries) {
            out.tries.push_back(in ? tries : 0);
            tries = 0;
        }
    };
    // A connection arrives at now; false when it is turned away.
    const auto arrive = [&](std::int64_t now, bool real) {
        std::vector<std::int64_t> arrived;
        for (const Waiting& w : room) arrived.push_back(w.arrivedNs);
        const AdmissionChoice choice = admission.admit(arrived, now, random.next());
        if (choice.givesWay != kNoneGivesWay) {
            if (room[choice.givesWay].real) end_try(now, false);
            room.erase(room.begin() + static_cast<std::ptrdiff_t>(choice.givesWay));
        }
        if (choice.admitted) room.push_back({now, real});
        out.mostWaiting = std::max(out.mostWaiting, room.size());
        return choice.admitted;
    };
    while (static_cast<int>(out.tries.size()) < reconnects) {
        const std::int64_t now = std::min({silentAt, tryAt, packetAt});
        std::erase_if(room, [&](const Waiting& w) {
            return !w.real && now >= w.arrivedNs + TakeoverCandidate::kFirstPacketLimitNs;
        });
        if (now == packetAt) {
            const bool waiting = std::any_of(room.begin(), room.end(), [](const Waiting& w) { return w.real; });
            std::erase_if(room, [](const Waiting& w) { return w.real; });  // it takes over
            end_try(now, waiting);
        } else if (now == tryAt) {
            ++tries;
            tryAt = kNever;
            if (arrive(now, true)) {
                packetAt = now + c.delayMs * kMs;
            } else {
                end_try(now, false);
            }
        } else {
            const bool in = arrive(now, false);
            if (now >= kWarmUpNs) {
                ++out.silentArrivals;
                if (in) {
                    ++out.silentLetIn;
                    firstTurnedAwayNs = -1;
                } else {
                    if (firstTurnedAwayNs < 0) firstTurnedAwayNs = now;
                    lastTurnedAwayNs = now;
                    out.longestAllTurnedAwayNs =
                        std::max(out.longestAllTurnedAwayNs, lastTurnedAwayNs - firstTurnedAwayNs);
                }
            }
            silentAt = now + random.interval(meanNs);
        }
    }
    return out;
}

class SilentFlood : public testing::TestWithParam<FloodCase> {};

}  // namespace

TEST_P(SilentFlood, AReconnectingClientGetsInWithinAFewTriesAndTheRoomStaysBounded) {
    const FloodCase& c = GetParam();
    constexpr int kReconnects = 30;
    const ModelOutcome out = run_model(c, kReconnects, c.withinTries);
    for (std::size_t i = 0; i < out.tries.size(); ++i) {
        EXPECT_GE(out.tries[i], 1) << "reconnect " << i << " was kept out for " << c.withinTries << " tries";
    }
    EXPECT_LE(out.mostWaiting, kMaxWaitingConnections);
}

INSTANTIATE_TEST_SUITE_P(Cases, SilentFlood,
                         testing::Values(FloodCase{"Wifi500PerSecond", 500, 50, 3},
                                         FloodCase{"Usb500PerSecond", 500, 5, 3},
                                         FloodCase{"SlowWifi500PerSecond", 500, 150, 3},
                                         // The desktop program waits 150 ms before its first packet.
                                         FloodCase{"TheDesktopOverUsb500PerSecond", 500, 150 + 5, 3},
                                         FloodCase{"TheDesktopOverASlowWifiLink500PerSecond", 500, 150 + 150, 3},
                                         // Four times the stream: fewer get in, but each try still has its chance.
                                         FloodCase{"Wifi2000PerSecond", 2000, 50, 25}),
                         [](const testing::TestParamInfo<FloodCase>& p) { return std::string(p.param.name); });

namespace {

class SilentFloodShape : public testing::TestWithParam<FloodCase> {};

}  // namespace

// Faster than the room can take in one grace, newcomers must be let in spread out: let in
// together, they pass their grace together, so the port takes everyone for a while and then no
// one, and a client whose tries keep step with that turn is kept out try after try. Each try then
// has about the same chance, whenever it comes, and the desktop program's 30 tries get in.
TEST_P(SilentFloodShape, NewcomersAreLetInSpreadOutSoNoStretchTurnsEveryoneAway) {
    const FloodCase& c = GetParam();
    constexpr int kReconnects = 40;
    // A few paces of the admissions at the most; the port is never shut for a stretch of time.
    constexpr std::int64_t kLongestAllTurnedAwayNs = 25 * kMs;
    const ModelOutcome out = run_model(c, kReconnects, c.withinTries);
    ASSERT_GT(out.silentArrivals, 0);
    int allTries = 0;
    for (const int t : out.tries) allTries += t == 0 ? c.withinTries : t;
    const double chance = static_cast<double>(kReconnects) / allTries;
    const double letIn = static_cast<double>(out.silentLetIn) / out.silentArrivals;
    EXPECT_LE(out.longestAllTurnedAwayNs, kLongestAllTurnedAwayNs)
        << "every newcomer was turned away for " << out.longestAllTurnedAwayNs / kMs << " ms; "
        << static_cast<int>(letIn * 100) << "% of the stream let in, the client's chance per try "
        << static_cast<int>(chance * 100) << "%";
    for (std::size_t i = 0; i < out.tries.size(); ++i) {
        EXPECT_GE(out.tries[i], 1) << "reconnect " << i << " was kept out for " << c.withinTries << " tries";
    }
    EXPECT_LE(out.mostWaiting, kMaxWaitingConnections);
}

// The desktop program over a Wi-Fi link: its first packet 150 + 50 ms after the connect, and after a
// refused try its 100 ms pause once the close has come back over the link.
INSTANTIATE_TEST_SUITE_P(Cases, SilentFloodShape,
                         testing::Values(FloodCase{"TheDesktop700PerSecond", 700, 200, 30, 150},
                                         FloodCase{"TheDesktop1000PerSecond", 1000, 200, 30, 150},
                                         FloodCase{"TheDesktop1300PerSecond", 1300, 200, 30, 150},
                                         FloodCase{"TheDesktop2000PerSecond", 2000, 200, 30, 150},
                                         // Here 30 tries all fail about once in 800 connects: a
                                         // second round of tries gets in.
                                         FloodCase{"TheDesktop3000PerSecond", 3000, 200, 60, 150}),
                         [](const testing::TestParamInfo<FloodCase>& p) { return std::string(p.param.name); });
