#pragma once
// The simulator's own writer of the screen stream's wire format (kept apart from the desktop
// program's parser on purpose, so one misreading cannot hide on both sides).
#include <cstdint>
#include <vector>

namespace phonesim {

struct WireHeader {
    std::uint32_t magic = 0x5A444D32u;  // "ZDM2"
    std::int32_t type = 2;
    std::int32_t encodedWidth = 0;
    std::int32_t encodedHeight = 0;
    std::uint32_t payloadLength = 0;
    std::int64_t frameId = 0;
    std::int64_t times[5] = {0, 0, 0, 0, 0};
};

struct WirePart {
    std::int32_t index = 0;
    std::int32_t count = 0;
    std::int32_t frameWidth = 0;
    std::int32_t frameHeight = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t senderMicros = 0;
    std::int32_t senderCpu = -1;
    std::int32_t valueC = 0;
    std::int32_t sharePermille = 0;
    std::int32_t senderPartCount = 0;
    std::int32_t diagnostics[9] = {-1, -1, 0, 0, 0, 0, -1, 0, 0};
};

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value);
void put_i64(std::vector<std::uint8_t>& out, std::int64_t value);

// Sub-header bytes of part type 3..9 (0 for other types).
int part_header_bytes(int type);

// 68 header bytes (with payloadLength as given) + the sub-header of its type when 3..9 + payload.
std::vector<std::uint8_t> build_message(const WireHeader& header, const WirePart* part,
                                        const std::vector<std::uint8_t>& payload);

}  // namespace phonesim
