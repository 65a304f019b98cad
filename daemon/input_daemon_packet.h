#pragma once
// The command packet that the desktop program writes to tessild: 36 bytes, little-endian, no
// padding. Both ends include this header, so it stays free of platform headers.
#include <array>
#include <cstddef>
#include <cstdint>

inline constexpr std::size_t kInputDaemonPacketSize = 36;
inline constexpr std::uint8_t kInputDaemonMagic0 = 'T';
inline constexpr std::uint8_t kInputDaemonMagic1 = 'S';
// The two magic bytes read as one little-endian 16-bit value.
inline constexpr std::uint16_t kInputDaemonMagic = 0x5354;
inline constexpr std::uint8_t kInputDaemonVersion = 2;
inline constexpr int kInputDaemonParamCount = 8;

enum class InputDaemonCommand : std::uint8_t {
    Config = 2,
    TouchDown = 3,
    TouchMove = 4,
    TouchUp = 5,
    Key = 6,
    Wheel = 7,
    ReleasePcTouches = 8,
    ReleaseAllAndStop = 10,
};

struct InputDaemonPacket {
    std::uint16_t magic = kInputDaemonMagic;
    std::uint8_t version = kInputDaemonVersion;
    std::uint8_t command = 0;
    std::array<std::int32_t, kInputDaemonParamCount> params{};
};

using InputDaemonPacketBytes = std::array<std::uint8_t, kInputDaemonPacketSize>;

// Writes the packet in wire order, whatever the host's byte order.
InputDaemonPacketBytes encode_input_daemon_packet(const InputDaemonPacket& packet);

// Reads a packet from exactly 36 bytes; never fails (the magic and version are checked apart).
InputDaemonPacket decode_input_daemon_packet(const std::uint8_t* bytes);

// True when the header carries 'T', 'S' and version 2; anything else ends the connection.
bool input_daemon_header_valid(const std::uint8_t* bytes);

// Builds a packet of one command with its parameters; unused parameters stay 0.
InputDaemonPacket make_input_daemon_packet(InputDaemonCommand command, std::int32_t p0 = 0, std::int32_t p1 = 0,
                                           std::int32_t p2 = 0, std::int32_t p3 = 0, std::int32_t p4 = 0);
