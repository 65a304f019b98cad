/*
 * Bytes are fed to a TakeoverCandidate as a socket might deliver them, and the tests check when it
 * settles on Ready or Refused. The table-driven part hands each case's bytes to add() piece by
 * piece and compares the state after each piece with the expected list. The later tests pass in
 * the clock value, so they reach the first-packet deadline without sleeping, and also report a
 * lost connection. Waiting is the one state that may still change: once Ready or Refused is
 * reached, more bytes, a late clock or a lost connection leave it as it is.
 */
#include "daemon/takeover_candidate.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

namespace {

using State = TakeoverCandidate::State;

std::vector<std::uint8_t> packet_bytes(const InputDaemonPacket& p) {
    const auto b = encode_input_daemon_packet(p);
    return {b.begin(), b.end()};
}

std::vector<std::uint8_t> text_bytes(const std::string& text) { return {text.begin(), text.end()}; }

const std::vector<std::uint8_t> kRelease = packet_bytes(make_input_daemon_packet(InputDaemonCommand::ReleasePcTouches));

// The vector is taken by value, so the shared kRelease stays intact for the other cases. The index
// is not checked and must lie inside the packet.
std::vector<std::uint8_t> with_byte(std::vector<std::uint8_t> bytes, std::size_t at, std::uint8_t value) {
    bytes[at] = value;
    return bytes;
}

struct FirstBytesCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    // The sizes must not add up to more than bytes.size(), or the unsigned subtraction that gives
    // the last piece wraps round.
    std::vector<std::size_t> pieces;  // sizes handed to add() in turn; the rest in one last piece
    // The state after each piece, the last piece included.
    std::vector<State> states;
    // This can be less than what was offered: the HTTP case keeps 1 byte, and two packets of 36
    // bytes keep only the first 36.
    std::size_t kept;  // bytes held in the end
};

void PrintTo(const FirstBytesCase& c, std::ostream* os) { *os << c.name; }

class FirstBytes : public testing::TestWithParam<FirstBytesCase> {};

TEST_P(FirstBytes, DecideAsSoonAsTheyTell) {
    const FirstBytesCase& c = GetParam();
    TakeoverCandidate candidate(0);
    std::size_t at = 0;
    std::vector<State> seen;
    std::vector<std::size_t> pieces = c.pieces;
    // For pieces {1, 2, 32} of a 36-byte packet the sum is 35, so the last piece is the single
    // byte that completes it. That is why states has one entry more than pieces.
    pieces.push_back(c.bytes.size() - std::accumulate(c.pieces.begin(), c.pieces.end(), std::size_t{0}));
    for (std::size_t piece : pieces) {
        // Feeding goes on after a refusal on purpose: the repeated Refused in a case's states,
        // together with its kept size, shows that later bytes neither revive the candidate nor get
        // stored.
        seen.push_back(candidate.add(c.bytes.data() + at, piece));
        at += piece;
    }
    EXPECT_EQ(seen, c.states);
    EXPECT_EQ(candidate.state(), c.states.back());
    EXPECT_EQ(candidate.size(), c.kept);
    if (candidate.state() == State::Ready) {
        EXPECT_EQ(std::vector<std::uint8_t>(candidate.data(), candidate.data() + candidate.size()),
                  std::vector<std::uint8_t>(c.bytes.begin(), c.bytes.begin() + kInputDaemonPacketSize))
            << "the first packet is handed on as it came";
        EXPECT_EQ(candidate.missing(), 0u);
    }
}

// What a port scanner that knows the header might send: the three bytes, then noise.
std::vector<std::uint8_t> garbage_after_header() {
    // The first three bytes stay valid, so the header check passes and the refusal has to come
    // from the rest. The cast keeps the low 8 bits: at index 3, 0x9d * 3 + 0x41 is 536, which
    // becomes 24.
    std::vector<std::uint8_t> out = kRelease;
    for (std::size_t i = 3; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(0x9d * i + 0x41);
    return out;
}

std::vector<std::uint8_t> two_packets() {
    std::vector<std::uint8_t> out = kRelease;
    // The second packet is well formed too, so the case tests where taking stops and not how bad
    // bytes are handled.
    const auto wheel = packet_bytes(make_input_daemon_packet(InputDaemonCommand::Wheel, 1));
    out.insert(out.end(), wheel.begin(), wheel.end());
    return out;
}

// A wrong byte among the first three refuses the connection with the piece that brings it. Later
// bytes are judged only once the packet is whole: in the unknown-command case the bad byte at
// index 3 arrives in the 35-byte piece, yet the state stays Waiting until the 36th byte.
INSTANTIATE_TEST_SUITE_P(
    Cases, FirstBytes,
    testing::Values(
        FirstBytesCase{"AWholePacketIsReady", kRelease, {}, {State::Ready}, 36},
        FirstBytesCase{"APacketInPiecesIsReadyOnlyWithItsLastByte",
                       kRelease,
                       {1, 2, 32},
                       {State::Waiting, State::Waiting, State::Waiting, State::Ready},
                       36},
        FirstBytesCase{"HalfAPacketWaitsForTheOtherHalf", kRelease, {18}, {State::Waiting, State::Ready}, 36},
        FirstBytesCase{"AnHttpRequestIsRefusedByItsFirstByte",
                       text_bytes("OPTIONS / HTTP/1.1\r\nHost: 127.0.0.1:18889\r\n\r\n"),
                       {1},
                       {State::Refused, State::Refused},
                       1},
        FirstBytesCase{
            "AWrongSecondMagicByteIsRefused", with_byte(kRelease, 1, 'A'), {2}, {State::Refused, State::Refused}, 2},
        FirstBytesCase{"AWrongVersionIsRefusedBeforeTheRestArrives",
                       with_byte(kRelease, 2, 3),
                       {3},
                       {State::Refused, State::Refused},
                       3},
        FirstBytesCase{"APacketOfAnUnknownCommandIsRefusedWithItsLastByte",
                       with_byte(kRelease, 3, 9),
                       {35},
                       {State::Waiting, State::Refused},
                       36},
        FirstBytesCase{"TheRightHeaderAndThenGarbageIsRefused", garbage_after_header(), {}, {State::Refused}, 36},
        FirstBytesCase{
            "AKnownCommandWithAStrayParameterIsRefused", with_byte(kRelease, 24, 1), {}, {State::Refused}, 36},
        FirstBytesCase{"NothingPastTheFirstPacketIsTaken", two_packets(), {}, {State::Ready}, 36}),
    [](const testing::TestParamInfo<FirstBytesCase>& p) { return std::string(p.param.name); });

// A start other than zero shows that the deadline counts from the arrival and not from the clock's
// origin.
constexpr std::int64_t kArrived = 5'000'000'000;

TEST(TakeoverCandidateTime, AConnectionSilentPastTheLimitIsRefused) {
    TakeoverCandidate candidate(kArrived);
    EXPECT_EQ(candidate.deadline_ns(), kArrived + TakeoverCandidate::kFirstPacketLimitNs);
    // The deadline itself is already too late: one nanosecond earlier the candidate still waits.
    EXPECT_EQ(candidate.check_time(candidate.deadline_ns() - 1), State::Waiting);
    EXPECT_EQ(candidate.check_time(candidate.deadline_ns()), State::Refused);
}

TEST(TakeoverCandidateTime, HalfAPacketPastTheLimitIsRefusedAndTakesNoMore) {
    TakeoverCandidate candidate(kArrived);
    candidate.add(kRelease.data(), 18);
    EXPECT_EQ(candidate.check_time(candidate.deadline_ns()), State::Refused);
    // Nothing is missing after a refusal, even with only 18 of 36 bytes held, so missing() being 0
    // does not by itself mean that a packet is ready.
    EXPECT_EQ(candidate.missing(), 0u);
    // These 18 bytes would have completed a valid packet, so only the earlier refusal can explain
    // the result.
    EXPECT_EQ(candidate.add(kRelease.data() + 18, 18), State::Refused);
}

TEST(TakeoverCandidateTime, AWholePacketStaysReadyPastTheLimit) {
    TakeoverCandidate candidate(kArrived);
    candidate.add(kRelease.data(), kRelease.size());
    EXPECT_EQ(candidate.check_time(candidate.deadline_ns() + 1), State::Ready);
}

TEST(TakeoverCandidateEnd, AConnectionLostBeforeItsFirstPacketIsRefused) {
    TakeoverCandidate candidate(kArrived);
    candidate.add(kRelease.data(), 10);
    candidate.lost();
    EXPECT_EQ(candidate.state(), State::Refused);
}

TEST(TakeoverCandidateEnd, AConnectionLostAfterAWholePacketStillTakesOver) {
    // Its packet runs and then its end is found, as with any client that sends and closes.
    TakeoverCandidate candidate(kArrived);
    candidate.add(kRelease.data(), kRelease.size());
    candidate.lost();
    EXPECT_EQ(candidate.state(), State::Ready);
}

}  // namespace
