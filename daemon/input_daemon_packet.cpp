/*
 * Converts command packets between the struct and the wire form byte by byte, so host byte order
 * and struct padding play no part. Four header bytes come first, then eight 32-bit parameters.
 * Decoding judges nothing; the header check works on the raw bytes and can run before it.
 */
#include "daemon/input_daemon_packet.h"

namespace {

void put_u32(std::uint8_t* out, std::uint32_t v) {
    out[0] = static_cast<std::uint8_t>(v);
    out[1] = static_cast<std::uint8_t>(v >> 8);
    out[2] = static_cast<std::uint8_t>(v >> 16);
    out[3] = static_cast<std::uint8_t>(v >> 24);
}

std::uint32_t get_u32(const std::uint8_t* in) {
    // Each byte is widened to unsigned before the shift; as a promoted int, a top byte of 0x80 or
    // more would be shifted into the sign bit.
    return static_cast<std::uint32_t>(in[0]) | (static_cast<std::uint32_t>(in[1]) << 8) |
           (static_cast<std::uint32_t>(in[2]) << 16) | (static_cast<std::uint32_t>(in[3]) << 24);
}

}  // namespace

InputDaemonPacketBytes encode_input_daemon_packet(const InputDaemonPacket& packet) {
    InputDaemonPacketBytes out{};
    out[0] = static_cast<std::uint8_t>(packet.magic);
    out[1] = static_cast<std::uint8_t>(packet.magic >> 8);
    out[2] = packet.version;
    out[3] = packet.command;
    for (int i = 0; i < kInputDaemonParamCount; ++i) {
        // Parameter i starts at 4 + 4 * i, so the last one fills bytes 32 to 35. The cast keeps
        // the bits of negative values: -1 travels as four 0xff bytes.
        put_u32(out.data() + 4 + 4 * i, static_cast<std::uint32_t>(packet.params[i]));
    }
    return out;
}

InputDaemonPacket decode_input_daemon_packet(const std::uint8_t* bytes) {
    InputDaemonPacket packet;
    packet.magic = static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
    packet.version = bytes[2];
    packet.command = bytes[3];
    for (int i = 0; i < kInputDaemonParamCount; ++i) {
        packet.params[i] = static_cast<std::int32_t>(get_u32(bytes + 4 + 4 * i));
    }
    return packet;
}

bool input_daemon_header_valid(const std::uint8_t* bytes) {
    // The command byte is not looked at, so an unknown command passes.
    return bytes[0] == kInputDaemonMagic0 && bytes[1] == kInputDaemonMagic1 && bytes[2] == kInputDaemonVersion;
}

InputDaemonPacket make_input_daemon_packet(InputDaemonCommand command, std::int32_t p0, std::int32_t p1,
                                           std::int32_t p2, std::int32_t p3, std::int32_t p4) {
    InputDaemonPacket packet;
    packet.command = static_cast<std::uint8_t>(command);
    packet.params = {p0, p1, p2, p3, p4, 0, 0, 0};
    return packet;
}
