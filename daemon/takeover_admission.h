#pragma once
// Which connections may wait to take over, and which waiting connection gives way when one more
// arrives than may wait.
//
// Anything on the PC can open the adb forward, so a stream of connections that never say a word
// must neither hold unbounded descriptors nor keep a reconnecting desktop program out: its
// connection is silent itself until its first packet has crossed the adb link, and the desktop
// program writes that packet only once the connection has stayed open for 150 ms (so it knows a
// daemon is behind the forward): about 150 ms over USB, a Wi-Fi link's trip more. Making the
// oldest give way left each connection only as long as the next few arrivals took. Instead each
// one is left alone for a grace that such a wait fits in; past it, one chosen at random gives
// way, so a slower client still keeps a chance. When the room is full of connections within
// their grace the newcomer is turned away, and a client that gets in is never pushed out before
// its grace is up.
//
// So the room lets in at most kMaxWaitingConnections a grace. Under a faster stream, those let
// in together would pass their grace together, and the port would take everyone for a while,
// then no one (under 2000 a second: 130 ms, then 270 ms), so that a client whose tries kept step
// with that turn was kept out try after try. Newcomers are therefore let in at a pace the room
// has space for, 600 a second: while they arrive faster, each is let in by a draw with the chance
// 600 over the rate of the last grace or so, whatever its place among the others (a connect that
// waited behind a full backlog comes right after another one), and those let in come, and pass
// their grace, spread out. Under a stream of R silent connections a second each try then has
// about the same chance, min(1, 600 / R), whenever it comes: 60% at 1000 a second, 30% at 2000,
// 12% at 5000. The desktop program's 30 tries of one connect all fail with (1 - 600 / R)^30: one
// in 40,000 at 2000 a second, one in 800 at 3000, one in 50 at 5000; beyond about 4000 a second
// a reconnect may need a second round of tries.
#include <cstddef>
#include <cstdint>
#include <vector>

// Connections waiting for their first packet at once: room for a grace's arrivals at 500 a
// second, with some to spare. Under a faster stream the chance of a try is the room over a
// grace's arrivals, so the two grow together.
inline constexpr std::size_t kMaxWaitingConnections = 256;
// The desktop program's 150 ms, and a slow Wi-Fi link's trip on top (the connect reaches the phone
// one round trip before the data does).
inline constexpr std::int64_t kFirstPacketGraceNs = 400'000'000;
// Newcomers let in a second at most while more arrive: those of one grace, less a sixteenth of
// the room for the draws that come out high.
inline constexpr double kAdmissionsPerSecond =
    (kMaxWaitingConnections - kMaxWaitingConnections / 16) * 1e9 / static_cast<double>(kFirstPacketGraceNs);
// The arrivals' rate is counted over about this long.
inline constexpr std::int64_t kArrivalRateWindowNs = kFirstPacketGraceNs;

inline constexpr std::size_t kNoneGivesWay = static_cast<std::size_t>(-1);

struct AdmissionChoice {
    bool admitted;         // the newcomer waits; otherwise it is closed at once
    std::size_t givesWay;  // the waiting connection closed to make room, or kNoneGivesWay
};

// The room alone. waitingArrivedNs: when each waiting connection was accepted, oldest first;
// nowNs: the newcomer's arrival (the same monotonic clock); random: a uniformly drawn value, for
// the choice; room: how many may wait, less than kMaxWaitingConnections when the process has no
// descriptor left for one more.
AdmissionChoice admit_newcomer(const std::vector<std::int64_t>& waitingArrivedNs, std::int64_t nowNs,
                               std::uint32_t random, std::size_t room = kMaxWaitingConnections);

// The room at its pace: what the server asks about every newcomer.
class TakeoverAdmission {
public:
    // Counts one more arrival at nowNs and draws whether the pace lets it in (the room aside);
    // random: a uniformly drawn value, of which the draw takes the high half.
    bool paced_in(std::int64_t nowNs, std::uint32_t random);
    // paced_in(), then admit_newcomer().
    AdmissionChoice admit(const std::vector<std::int64_t>& waitingArrivedNs, std::int64_t nowNs, std::uint32_t random,
                          std::size_t room = kMaxWaitingConnections);

private:
    double arrivalsPerSecond_ = 0;  // decayed over kArrivalRateWindowNs
    std::int64_t lastArrivalNs_ = 0;
    bool anyArrival_ = false;
};
