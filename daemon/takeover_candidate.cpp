/*
 * Gathers a connection's first packet and settles on Ready or Refused. add() takes the bytes in
 * pieces, check_time() applies the deadline and lost() gives up; each changes the state only while
 * it is Waiting, so a verdict stands.
 */
#include "daemon/takeover_candidate.h"

#include <algorithm>
#include <cstring>

#include "daemon/command_dispatch.h"

namespace {

// The header, byte by byte: a stranger's first byte already tells.
constexpr std::uint8_t kHeader[] = {kInputDaemonMagic0, kInputDaemonMagic1, kInputDaemonVersion};

}  // namespace

TakeoverCandidate::State TakeoverCandidate::add(const std::uint8_t* data, std::size_t size) {
    if (state_ != State::Waiting) return state_;
    const std::size_t take = std::min(size, missing());
    std::memcpy(bytes_.data() + size_, data, take);
    // Compares just the new bytes: a header arriving as 1 + 2 bytes is checked at index 0, then at
    // 1 and 2.
    for (std::size_t i = size_; i < size_ + take && i < sizeof kHeader; ++i) {
        if (bytes_[i] != kHeader[i]) state_ = State::Refused;
    }
    size_ += take;
    // A packet whose header was refused above is never decoded, even if it arrived whole.
    if (state_ == State::Waiting && size_ == kInputDaemonPacketSize) {
        state_ = command_well_formed(decode_input_daemon_packet(bytes_.data())) ? State::Ready : State::Refused;
    }
    return state_;
}

void TakeoverCandidate::lost() {
    if (state_ == State::Waiting) state_ = State::Refused;
}

TakeoverCandidate::State TakeoverCandidate::check_time(std::int64_t nowNs) {
    if (state_ == State::Waiting && nowNs >= deadlineNs_) state_ = State::Refused;
    return state_;
}
