#pragma once
// A direct-touch session played through the desktop program's own daemon client (the mirror
// window's messages into PcDirectTouchInput, the senders the mapping controllers use) over a real
// loopback socket, with every byte the client writes kept as it arrived. The VM bench replays the
// saved bytes unchanged into tessild and checks the kernel events they produce.
#include <cstdint>
#include <string>
#include <vector>

// The phone the session is played against, as the bench's fake shell tools report it.
inline constexpr std::int32_t kRecordedPhoneWidth = 1080;
inline constexpr std::int32_t kRecordedPhoneHeight = 2400;

// Where the checked-in recording sits, relative to the source tree.
inline constexpr const char* kRecordedSessionFixture = "tests/fixtures/daemon/recorded_session.bin";

struct RecordedSession {
    bool ok = false;
    std::string error;                // why the session could not be played or recorded
    std::vector<std::uint8_t> bytes;  // everything received on the connection, up to its close
};

// Plays the whole session and returns the bytes. Blocks for the client's deployment (scripted adb,
// no real waits) and the link's open confirmation.
RecordedSession record_direct_touch_session();
