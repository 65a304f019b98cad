#pragma once
// phonesim's centre-region port: after the request line "ZDVIDEO\n" it sends "ZDV1" packets with
// real H.264 access units, one connection after another, and counts the request lines it reads
// (the receiver sends one again to resynchronise).
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "app/shared/shared_view_state.h"

namespace phonesim {

// One packet as the capture service writes it (its own encoder of the wire format).
struct RoiPacketFields {
    std::uint32_t magic = 0x5A445631u;
    std::uint32_t version = 2;
    std::int32_t flags = 0;
    std::int32_t fullWidth = 720, fullHeight = 1280;
    std::int32_t roiX = 200, roiY = 520, roiWidth = 320, roiHeight = 240;
    std::int32_t codecWidth = 320, codecHeight = 240;
    std::int64_t timestamp = 0;
    std::array<std::int64_t, 7> stageTime{};
    // Written as the length field; the payload itself is what follows.
    std::uint32_t payloadLength = 0;
};

// Header (56 or 112 bytes) followed by the payload.
std::vector<std::uint8_t> roi_packet_bytes(const RoiPacketFields& fields, const std::vector<std::uint8_t>& payload);

struct RoiServerOptions {
    bool enabled = false;  // any --roi-* option turns the port on
    long long port = 27185;
    int codecWidth = 320, codecHeight = 240;
    int fullWidth = 720, fullHeight = 1280;
    int version = 2;
    double fps = 60;
    bool burst = false;     // packets back to back (the receiver then drops non-key ones)
    long long packets = 0;  // per connection, then close (0: never)
    int keyInterval = 30;
    bool waitForRequest = true;
    std::string malformed;         // bad-magic bad-version payload-zero payload-huge codec-zero
    long long malformedAfter = 3;  // good packets before the malformed one
    long long connections = 0;     // stop after this many (0: never)
    // After this many packets in all the video goes silent for good: connections stay open (and
    // new ones are accepted) but nothing more is sent (0: never).
    long long silentAfter = 0;
};

extern const char kRoiUsage[];

enum class RoiOptionParse { NotRoi, Flag, FlagAndValue, Bad };
RoiOptionParse parse_roi_option(std::string_view flag, const char* value, RoiServerOptions& options);

class RoiServer {
public:
    explicit RoiServer(RoiServerOptions options);
    ~RoiServer();
    RoiServer(const RoiServer&) = delete;
    RoiServer& operator=(const RoiServer&) = delete;

    bool listen();
    std::uint16_t port() const { return port_; }
    // Serves until stop is set or the connection count is reached; one line per event to out
    // (null: quiet).
    void run(const std::atomic<bool>& stop, std::FILE* out);

    std::atomic<int> connectionsServed{0};
    std::atomic<int> packetsSent{0};
    std::atomic<int> requestsReceived{0};

private:
    void serve(SocketHandle client, int connection, const std::atomic<bool>& stop, std::FILE* out);
    void count_requests(SocketHandle client, std::string& pending);

    RoiServerOptions options_;
    SocketHandle listener_ = kInvalidSocketHandle;
    std::uint16_t port_ = 0;
    long long packetsInAll_ = 0;
    bool silentReported_ = false;
};

}  // namespace phonesim
