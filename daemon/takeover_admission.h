#pragma once
// Which waiting connection gives way when one more arrives than may wait to take over.
//
// Anything on the PC can open the adb forward, so a stream of connections that never say a word
// must neither hold unbounded descriptors nor keep a reconnecting desktop program out: its
// connection is silent itself until its first packet has crossed the adb link, and the desktop
// program writes that packet only once the connection has stayed open for 150 ms (so it knows a
// daemon is behind the forward): about 150 ms over USB, a Wi-Fi link's trip more. Making the
// oldest give way left each connection only as long as the next few arrivals took. Instead each
// one is left alone for a grace that such a wait fits in; past it, one chosen at random gives
// way, so a slower client still keeps a chance. When the room is full of connections within
// their grace the newcomer is turned away: under any stream its chance is then about the room
// over the arrivals of one grace, and a client that gets in is never pushed out before its grace
// is up.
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

inline constexpr std::size_t kNoneGivesWay = static_cast<std::size_t>(-1);

struct AdmissionChoice {
    bool admitted;         // the newcomer waits; otherwise it is closed at once
    std::size_t givesWay;  // the waiting connection closed to make room, or kNoneGivesWay
};

// waitingArrivedNs: when each waiting connection was accepted, oldest first; nowNs: the
// newcomer's arrival (the same monotonic clock); random: a uniformly drawn value, for the choice;
// room: how many may wait, less than kMaxWaitingConnections when the process has no descriptor
// left for one more.
AdmissionChoice admit_newcomer(const std::vector<std::int64_t>& waitingArrivedNs, std::int64_t nowNs,
                               std::uint32_t random, std::size_t room = kMaxWaitingConnections);
