// Feeds arbitrary bytes, in arbitrary pieces, to a connection waiting to take over and checks that
// it is Ready exactly when its first 36 bytes are a command the dispatcher takes as well formed,
// refused as soon as a header byte is wrong or a whole packet is anything else, and keeps exactly
// the bytes that came, never more than that one packet.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "daemon/command_dispatch.h"
#include "daemon/takeover_candidate.h"

namespace {

// How many leading bytes carry the magic and the version.
constexpr std::size_t kHeaderSize = 3;

bool header_prefix_valid(const std::uint8_t* bytes, std::size_t size) {
    const std::uint8_t header[kHeaderSize] = {kInputDaemonMagic0, kInputDaemonMagic1, kInputDaemonVersion};
    for (std::size_t i = 0; i < size && i < kHeaderSize; ++i) {
        if (bytes[i] != header[i]) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t piece = 1 + data[0] % 40;
    data += 1;
    size -= 1;

    TakeoverCandidate candidate(0);
    std::size_t fed = 0;
    while (fed < size && candidate.missing() > 0) {
        const std::size_t take = std::min({piece, size - fed, candidate.missing()});
        candidate.add(data + fed, take);
        fed += take;
    }
    const std::size_t kept = std::min(fed, kInputDaemonPacketSize);
    if (candidate.size() > kInputDaemonPacketSize) std::abort();
    // What is kept is what came, byte for byte: a Ready packet is run as it was sent.
    if (candidate.state() != TakeoverCandidate::State::Refused &&
        (candidate.size() != kept || std::memcmp(candidate.data(), data, kept) != 0))
        std::abort();
    const bool whole = kept == kInputDaemonPacketSize;
    // Nothing refuses it yet: the header so far is right, and a whole packet is a command.
    const bool acceptable = header_prefix_valid(data, kept) &&
                            (!whole || command_well_formed(decode_input_daemon_packet(data)));
    switch (candidate.state()) {
        case TakeoverCandidate::State::Ready:
            if (!whole || !acceptable || candidate.size() != kInputDaemonPacketSize) std::abort();
            break;
        case TakeoverCandidate::State::Waiting:
            if (whole || !acceptable || candidate.size() != fed) std::abort();
            break;
        case TakeoverCandidate::State::Refused:
            if (acceptable) std::abort();
            break;
    }
    // A whole packet outlives the limit; anything short of it does not.
    const TakeoverCandidate::State before = candidate.state();
    const TakeoverCandidate::State after = candidate.check_time(candidate.deadline_ns());
    if (before == TakeoverCandidate::State::Ready && after != TakeoverCandidate::State::Ready) std::abort();
    if (before != TakeoverCandidate::State::Ready && after != TakeoverCandidate::State::Refused) std::abort();
    return 0;
}
