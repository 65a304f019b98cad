// The recording the VM bench replays into tessild is what the desktop program's client writes:
// the session is played again over loopback and must give the checked-in file byte for byte, and
// the file holds the very session whose kernel events the bench checks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "daemon/input_daemon_packet.h"
#include "tests/tools/phonesim/fake_daemon.h"
#include "tests/vm/recorded_session.h"

namespace {

using ::testing::ElementsAre;

// Copied beside the test program by the build, which runs it from its own folder.
constexpr const char* kFixtureCopy = "fixtures/daemon/recorded_session.bin";

std::vector<std::uint8_t> read_fixture() {
    std::ifstream in(kFixtureCopy, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string packet_line(const std::vector<std::uint8_t>& bytes, std::size_t index) {
    const std::size_t at = index * kInputDaemonPacketSize;
    if (at + kInputDaemonPacketSize > bytes.size()) return "(none)";
    return describe_daemon_packet(decode_input_daemon_packet(bytes.data() + at));
}

std::vector<std::string> packet_lines(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < bytes.size() / kInputDaemonPacketSize; ++i) lines.push_back(packet_line(bytes, i));
    return lines;
}

TEST(RecordedSession, TheClientWritesTheCheckedInRecordingByteForByte) {
    const std::vector<std::uint8_t> fixture = read_fixture();
    ASSERT_FALSE(fixture.empty()) << kFixtureCopy << " missing beside the test program";
    const RecordedSession session = record_direct_touch_session();
    ASSERT_TRUE(session.ok) << session.error;

    std::size_t first = 0;
    while (first < fixture.size() && first < session.bytes.size() && fixture[first] == session.bytes[first]) ++first;
    const bool same = first == fixture.size() && first == session.bytes.size();
    std::ostringstream why;
    if (!same) {
        const std::size_t packet = first / kInputDaemonPacketSize;
        why << "the client now writes " << session.bytes.size() << " bytes, the recording holds " << fixture.size()
            << "; first difference at byte " << first << " (packet " << packet << ": client \""
            << packet_line(session.bytes, packet) << "\", recording \"" << packet_line(fixture, packet)
            << "\"). After a deliberate change renew it with: build/host/tests/vm/record_daemon_session "
            << kRecordedSessionFixture << " and update the VM bench's replay table.";
    }
    EXPECT_TRUE(same) << why.str();
}

// The VM bench's replay table is written against this sequence: a change here needs one there.
TEST(RecordedSession, TheRecordingHoldsTheSessionTheVmBenchChecks) {
    const std::vector<std::uint8_t> fixture = read_fixture();
    ASSERT_EQ(fixture.size() % kInputDaemonPacketSize, 0u) << fixture.size() << " bytes";
    for (std::size_t at = 0; at < fixture.size(); at += kInputDaemonPacketSize) {
        EXPECT_TRUE(input_daemon_header_valid(fixture.data() + at)) << "packet " << at / kInputDaemonPacketSize;
    }
    EXPECT_THAT(packet_lines(fixture),
                ElementsAre("ReleasePcTouches",                        // connected
                            "Config rotation=0 ui=540x1200 phys=0x0",  // portrait picture
                            "TouchDown slot=0 x=250000 y=250000",      // tap
                            "TouchMove slot=0 x=250000 y=250000", "TouchUp slot=0",
                            "TouchDown slot=0 x=500000 y=500000",  // drag
                            "TouchMove slot=0 x=600000 y=600000",
                            "TouchDown slot=1 x=200000 y=800000",  // second finger joins
                            "TouchMove slot=0 x=700000 y=700000", "TouchUp slot=1",
                            "TouchMove slot=0 x=800000 y=800000", "TouchUp slot=0",
                            "Key code=30 down=1",  // A
                            "Key code=30 down=0", "Wheel notches=-1",
                            "Config rotation=1 ui=1200x540 phys=0x0",  // landscape picture
                            "TouchDown slot=0 x=250000 y=250000", "TouchMove slot=0 x=250000 y=250000",
                            "TouchUp slot=0",
                            "Config rotation=3 ui=1200x540 phys=0x0",  // F8
                            "TouchDown slot=0 x=250000 y=250000",
                            "TouchUp slot=0",  // focus lost
                            "ReleasePcTouches",
                            "Config rotation=0 ui=540x1200 phys=0x0",  // portrait again
                            "TouchDown slot=0 x=750000 y=750000", "TouchDown slot=1 x=250000 y=100000",
                            "TouchUp slot=0",  // link closed
                            "ReleasePcTouches"));
}

}  // namespace
