#pragma once
// A connection that arrives while a client is served, on its way to taking over.
//
// Through the adb forward every program on the PC reaches the command socket, and all of them
// arrive with adbd's uid: a port scan, or a browser's request sent there by some web page. So the
// client served keeps its place until a newcomer proves to be a client of ours: a whole first
// packet that is a well-formed command, as command_well_formed() says (the desktop program sends
// ReleasePcTouches right after it connects). Anything else, or nothing within the limit, is
// refused. No sockets here: the server reads, this decides.
#include <cstddef>
#include <cstdint>

#include "daemon/input_daemon_packet.h"

class TakeoverCandidate {
public:
    enum class State { Waiting, Ready, Refused };

    // Room for the desktop program's first packet to cross a slow adb link after its connect;
    // short enough that a silent connection does not linger.
    static constexpr std::int64_t kFirstPacketLimitNs = 2'000'000'000;

    // arrivedNs: when the connection was accepted (a monotonic clock).
    explicit TakeoverCandidate(std::int64_t arrivedNs)
        : arrivedNs_(arrivedNs), deadlineNs_(arrivedNs + kFirstPacketLimitNs) {}

    State state() const { return state_; }
    // Bytes of the first packet still to come; nothing past it is taken.
    std::size_t missing() const { return state_ == State::Waiting ? kInputDaemonPacketSize - size_ : 0; }
    // Bytes that arrived, at most missing(). A wrong header byte refuses at once, the rest of the
    // packet once it is whole.
    State add(const std::uint8_t* data, std::size_t size);
    // The connection ended or broke before its first packet was whole.
    void lost();
    // Refuses once the limit has passed without a whole packet.
    State check_time(std::int64_t nowNs);
    std::int64_t arrived_ns() const { return arrivedNs_; }
    std::int64_t deadline_ns() const { return deadlineNs_; }

    // What arrived so far: the whole first packet once Ready.
    const std::uint8_t* data() const { return bytes_.data(); }
    std::size_t size() const { return size_; }

private:
    std::int64_t arrivedNs_;
    std::int64_t deadlineNs_;
    State state_ = State::Waiting;
    InputDaemonPacketBytes bytes_{};
    std::size_t size_ = 0;
};
