/*
 * Pins the wire layout of a daemon packet: two magic bytes, a version, a command, then eight
 * little-endian 32-bit parameters. Encoding is checked byte by byte, decoding by a round trip, and
 * the header check on its own.
 */
#include "daemon/input_daemon_packet.h"

#include <gtest/gtest.h>

TEST(InputDaemonPacket, EncodesLittleEndianWithMagicVersionAndCommand) {
    const auto bytes = encode_input_daemon_packet(make_input_daemon_packet(InputDaemonCommand::TouchDown, 3, 0x01020304,
                                                                           -2, 0, 0x7fffffff));
    // 4 header bytes + 8 * 4 parameter bytes = 36.
    ASSERT_EQ(bytes.size(), 36u);
    EXPECT_EQ(bytes[0], 'T');
    EXPECT_EQ(bytes[1], 'S');
    EXPECT_EQ(bytes[2], 2);
    EXPECT_EQ(bytes[3], 3);
    EXPECT_EQ(bytes[4], 3);
    // Parameter n starts at byte 4 + 4 * n, so 0x01020304 is at 8, lowest byte first, and -2 at 12
    // as FE FF FF FF.
    EXPECT_EQ(bytes[8], 0x04);
    EXPECT_EQ(bytes[9], 0x03);
    EXPECT_EQ(bytes[10], 0x02);
    EXPECT_EQ(bytes[11], 0x01);
    EXPECT_EQ(bytes[12], 0xFE);
    EXPECT_EQ(bytes[15], 0xFF);
    EXPECT_EQ(bytes[20], 0xFF);
    EXPECT_EQ(bytes[23], 0x7F);
    // Parameters 5 to 7 were not given and must go out as zero.
    for (int i = 24; i < 36; ++i) EXPECT_EQ(bytes[i], 0) << "byte " << i;
}

TEST(InputDaemonPacket, DecodeReadsWhatEncodeWrote) {
    InputDaemonPacket p = make_input_daemon_packet(InputDaemonCommand::Config, -1, 2400, 1080, 1080, 2400);
    // The last parameter, negative, shows that decoding reaches bytes 32..35 and keeps the sign.
    p.params[7] = -123456;
    const auto bytes = encode_input_daemon_packet(p);
    const InputDaemonPacket back = decode_input_daemon_packet(bytes.data());
    EXPECT_EQ(back.magic, kInputDaemonMagic);
    EXPECT_EQ(back.version, 2);
    EXPECT_EQ(back.command, 2);
    EXPECT_EQ(back.params, p.params);
}

TEST(InputDaemonPacket, HeaderNeedsBothMagicBytesAndVersionTwo) {
    struct Case {
        std::uint8_t b0, b1, b2;
        bool valid;
    } cases[] = {{'T', 'S', 2, true},  {'S', 'T', 2, false}, {'T', 's', 2, false},
                 {'T', 'S', 1, false}, {'T', 'S', 3, false}, {0, 0, 0, false}};
    for (const Case& c : cases) {
        // The check needs just these four bytes, so it can run before the parameters are looked
        // at.
        const std::uint8_t bytes[4] = {c.b0, c.b1, c.b2, 3};
        EXPECT_EQ(input_daemon_header_valid(bytes), c.valid) << int(c.b0) << " " << int(c.b1) << " " << int(c.b2);
    }
}
