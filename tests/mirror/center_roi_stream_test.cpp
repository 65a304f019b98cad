// The "ZDV1" packet header, its checks, the latest-only rule, stage samples and the statistics window.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "mirror/center_roi_stream.h"

namespace {

// Big-endian writer of the test's own, so the parser is checked against the layout, not itself.
struct HeaderBytes {
    std::vector<std::uint8_t> bytes;
    // Shifts by 24, 16, 8 and 0, so the top byte goes out first: 0x5A445631 becomes 5A 44 56 31.
    // The counter is signed because the loop ends only when it drops below zero.
    void u32(std::uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) bytes.push_back(static_cast<std::uint8_t>(v >> s));
    }
    void i64(std::int64_t v) {
        // The upper half goes first, which makes all eight bytes big-endian. The cast to unsigned
        // comes before the shift, so a negative value keeps its bit pattern without sign
        // extension.
        u32(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v) >> 32));
        u32(static_cast<std::uint32_t>(v));
    }
};

// Writes twelve 32-bit words and one 64-bit stamp, 12 * 4 + 8 = 56 bytes. The payload length is
// passed ahead of the codec size but stands after it in the packet, so the order of the writes
// below is the layout under test, not the order of the parameters.
std::vector<std::uint8_t> header_bytes(std::uint32_t magic, std::uint32_t version, std::int32_t flags,
                                       std::uint32_t payload, std::int32_t codecW, std::int32_t codecH,
                                       std::int64_t timestamp) {
    HeaderBytes h;
    h.u32(magic);
    h.u32(version);
    h.u32(static_cast<std::uint32_t>(flags));
    // Full size, region origin and region size are the same in every header; the tests vary only
    // the other fields.
    for (std::int32_t v : {1080, 2400, 100, 200, 640, 360}) h.u32(static_cast<std::uint32_t>(v));
    h.u32(static_cast<std::uint32_t>(codecW));
    h.u32(static_cast<std::uint32_t>(codecH));
    h.u32(payload);
    h.i64(timestamp);
    return h.bytes;
}

TEST(RoiPacketHeader, FieldsAreReadBigEndianAtTheirOffsets) {
    // Each byte of the time stamp is different, so a swapped half or a reversed byte order cannot
    // go unnoticed.
    const auto bytes = header_bytes(kRoiPacketMagic, 2, 1, 4096, 640, 368, 0x0102030405060708ll);
    // The parser gets a bare pointer and no length, so a short buffer would be read past its end.
    // Stop here if the sizes differ.
    ASSERT_EQ(bytes.size(), kRoiHeaderSize);
    const RoiPacketHeader h = parse_roi_packet_header(bytes.data());
    // Compared with a literal, because the bytes were written from the constant and would agree
    // with it whatever its value.
    EXPECT_EQ(h.magic, 0x5A445631u);
    EXPECT_EQ(h.version, 2u);
    EXPECT_TRUE(h.key_frame());
    EXPECT_EQ(h.fullWidth, 1080);
    EXPECT_EQ(h.fullHeight, 2400);
    EXPECT_EQ(h.roiX, 100);
    EXPECT_EQ(h.roiY, 200);
    EXPECT_EQ(h.roiWidth, 640);
    EXPECT_EQ(h.roiHeight, 360);
    EXPECT_EQ(h.codecWidth, 640);
    EXPECT_EQ(h.codecHeight, 368);
    EXPECT_EQ(h.payloadLength, 4096u);
    EXPECT_EQ(h.timestamp, 0x0102030405060708ll);

    // The seven stage stamps are a separate block of 7 * 8 = 56 bytes, parsed by its own call into
    // a header that has already been read.
    HeaderBytes stages;
    for (std::int64_t t = 1; t <= 7; ++t) stages.i64(t * 1000);
    RoiPacketHeader v2 = h;
    parse_roi_stage_times(stages.bytes.data(), v2);
    EXPECT_EQ(v2.stageTime[0], 1000);
    // The last stamp starts at byte 48, so checking the first and the last confirms the eight-byte
    // step between them.
    EXPECT_EQ(v2.stageTime[6], 7000);
}

// One row of the table. The two checks are run separately on the same header, so each row gives a
// result for both, and a row breaks at most one of them.
struct CheckCase {
    const char* name;
    std::uint32_t magic, version, payload;
    std::int32_t codecW, codecH;
    RoiPacketCheck magicVersion, payloadCodec;
};

TEST(RoiPacketHeader, ChecksRejectWhatTheReceiverMustDisconnectOn) {
    // The rows stand on both sides of the limits: versions 1 and 2, payloads of 1 to 4194304
    // bytes, coded sides of 1 to 8192. Values with the high bit set must be refused too, not slip
    // under an upper limit as negative numbers.
    const CheckCase cases[] = {
        {"version 1", kRoiPacketMagic, 1, 1, 1, 1, RoiPacketCheck::Ok, RoiPacketCheck::Ok},
        {"largest payload", kRoiPacketMagic, 2, 4194304, 1920, 1080, RoiPacketCheck::Ok, RoiPacketCheck::Ok},
        {"other magic", 0x5A444D32u, 1, 10, 8, 8, RoiPacketCheck::BadMagicOrVersion, RoiPacketCheck::Ok},
        {"version 0", kRoiPacketMagic, 0, 10, 8, 8, RoiPacketCheck::BadMagicOrVersion, RoiPacketCheck::Ok},
        {"version 3", kRoiPacketMagic, 3, 10, 8, 8, RoiPacketCheck::BadMagicOrVersion, RoiPacketCheck::Ok},
        {"version with high bit", kRoiPacketMagic, 0x80000001u, 10, 8, 8, RoiPacketCheck::BadMagicOrVersion,
         RoiPacketCheck::Ok},
        {"empty payload", kRoiPacketMagic, 1, 0, 8, 8, RoiPacketCheck::Ok, RoiPacketCheck::BadPayloadOrCodec},
        {"payload one past 4 MiB", kRoiPacketMagic, 1, 4194305, 8, 8, RoiPacketCheck::Ok,
         RoiPacketCheck::BadPayloadOrCodec},
        {"payload with high bit", kRoiPacketMagic, 1, 0x80000000u, 8, 8, RoiPacketCheck::Ok,
         RoiPacketCheck::BadPayloadOrCodec},
        {"codec width 0", kRoiPacketMagic, 1, 10, 0, 8, RoiPacketCheck::Ok, RoiPacketCheck::BadPayloadOrCodec},
        {"codec height negative", kRoiPacketMagic, 1, 10, 8, -4, RoiPacketCheck::Ok, RoiPacketCheck::BadPayloadOrCodec},
        {"largest coded size", kRoiPacketMagic, 1, 10, 8192, 8192, RoiPacketCheck::Ok, RoiPacketCheck::Ok},
        {"coded width one past 8192", kRoiPacketMagic, 1, 10, 8193, 8, RoiPacketCheck::Ok,
         RoiPacketCheck::BadPayloadOrCodec},
        {"coded height one past 8192", kRoiPacketMagic, 1, 10, 8, 8193, RoiPacketCheck::Ok,
         RoiPacketCheck::BadPayloadOrCodec},
        {"coded width 2^31 - 1", kRoiPacketMagic, 1, 10, 0x7FFFFFFF, 8, RoiPacketCheck::Ok,
         RoiPacketCheck::BadPayloadOrCodec},
    };
    for (const CheckCase& c : cases) {
        // Going through the bytes also tests signedness: a height of -4 is written as 0xFFFFFFFC
        // and must come back as -4 for the check to see it.
        const auto bytes = header_bytes(c.magic, c.version, 0, c.payload, c.codecW, c.codecH, 0);
        const RoiPacketHeader h = parse_roi_packet_header(bytes.data());
        EXPECT_EQ(check_roi_magic_version(h), c.magicVersion) << c.name;
        EXPECT_EQ(check_roi_payload_codec(h), c.payloadCodec) << c.name;
    }
}

// The third argument is the number of bytes already waiting behind the packet. At 56, the size of
// one header, a newer packet is known to have begun; at 55 it is not, so the current one is still
// decoded.
TEST(RoiLatestOnly, NonKeyPacketIsSkippedOnlyWhenAWholeHeaderIsWaiting) {
    RoiPacketHeader delta;
    RoiPacketHeader key;
    // The extra bit makes sure the key-frame flag is masked out of the flags, not compared with
    // the whole word.
    key.flags = kRoiFlagKeyFrame | 0x10;
    EXPECT_FALSE(roi_should_skip(delta, false, 55));
    EXPECT_TRUE(roi_should_skip(delta, false, 56));
    EXPECT_TRUE(roi_should_skip(delta, false, 1 << 20));
    EXPECT_FALSE(roi_should_skip(delta, true, 1 << 20)) << "must-sync decodes every packet";
    EXPECT_FALSE(roi_should_skip(key, false, 1 << 20)) << "key frames are always decoded";
    EXPECT_FALSE(roi_should_skip(delta, false, 0));
}

// Builds a parsed header directly, without bytes. A shorter list is padded with zeros by the
// array, which is how an empty one gives seven zero stamps.
RoiPacketHeader v2_with_stages(std::array<std::int64_t, 7> t, std::int32_t flags = 0) {
    RoiPacketHeader h;
    h.version = 2;
    h.flags = flags;
    h.stageTime = t;
    return h;
}

// Seven stamps in nanoseconds give six neighbouring differences, and the total is last minus
// first: 1 + 2 + 0.5 + 0.5 + 3 + 3 = 10 ms. Unequal steps show when a difference is taken from the
// wrong pair.
TEST(RoiStageSample, DurationsArePipelineDifferencesInMilliseconds) {
    RoiStageDurations d;
    ASSERT_TRUE(roi_stage_sample(
        v2_with_stages({1'000'000, 2'000'000, 4'000'000, 4'500'000, 5'000'000, 8'000'000, 11'000'000}), d));
    EXPECT_DOUBLE_EQ(d.pre, 1.0);
    EXPECT_DOUBLE_EQ(d.upload, 2.0);
    EXPECT_DOUBLE_EQ(d.swap, 0.5);
    EXPECT_DOUBLE_EQ(d.pipe, 0.5);
    EXPECT_DOUBLE_EQ(d.writeA, 3.0);
    EXPECT_DOUBLE_EQ(d.writeB, 3.0);
    EXPECT_DOUBLE_EQ(d.total, 10.0);
}

TEST(RoiStageSample, OnlyVersion2NonKeyPacketsWithOrderedStampsCount) {
    RoiStageDurations d;
    EXPECT_FALSE(roi_stage_sample(v2_with_stages({}), d)) << "all zero: decoded, but no sample";
    // The last stamp is still later than the first, so looking at the total alone would miss the
    // step from 5 back to 4.
    EXPECT_FALSE(roi_stage_sample(v2_with_stages({5, 4, 6, 7, 8, 9, 10}), d)) << "a stamp goes back";
    EXPECT_FALSE(roi_stage_sample(v2_with_stages({1, 2, 3, 4, 5, 6, 7}, kRoiFlagKeyFrame), d)) << "key frame";
    RoiPacketHeader v1 = v2_with_stages({1, 2, 3, 4, 5, 6, 7});
    // The stamps are in order and the packet is no key frame, so the version alone must cause the
    // refusal.
    v1.version = 1;
    EXPECT_FALSE(roi_stage_sample(v1, d));
    EXPECT_TRUE(roi_stage_sample(v2_with_stages({1, 1, 1, 1, 1, 1, 1}), d)) << "equal stamps do not decrease";
    const std::int64_t big = std::numeric_limits<std::int64_t>::max();
    EXPECT_TRUE(roi_stage_sample(v2_with_stages({1, 1, 1, 1, 1, 1, big}), d)) << "no overflow on the widest span";
    // A span that had wrapped would come out negative.
    EXPECT_GT(d.total, 0);
}

TEST(RoiCaptureTime, MicrosecondsBecomeNanosecondsAndNothingBelowOneCounts) {
    EXPECT_EQ(roi_capture_time_ns(1'000'000), 1'000'000'000);
    EXPECT_EQ(roi_capture_time_ns(0), 0);
    EXPECT_EQ(roi_capture_time_ns(-5), 0);
    // Multiplying this by 1000 does not fit in 64 bits, and signed overflow is undefined, so the
    // limit has to be tested before the multiplication.
    EXPECT_EQ(roi_capture_time_ns(std::numeric_limits<std::int64_t>::max()), std::numeric_limits<std::int64_t>::max())
        << "a hostile time stamp saturates instead of wrapping";
}

TEST(RoiStatusText, FailureWinsThenGpuThenTheRest) {
    FrameRecord failed;
    // The GPU argument is true as well, which shows that the failure is looked at first and its
    // text is appended to the fixed prefix.
    failed.failed = true;
    failed.failureText = u"ensure d3d11va fail";
    EXPECT_EQ(roi_status_text(failed, true), u"Hybrid JPEG + ROI: FFmpeg D3D11VA HARD FAIL: ensure d3d11va fail");
    FrameRecord plain;
    EXPECT_EQ(roi_status_text(plain, true), u"Hybrid JPEG background + H.264 center ROI GPU");
    EXPECT_EQ(roi_status_text(plain, false), u"Hybrid JPEG background + H.264 center ROI CPU/diagnostic");
}

// Packets, published pictures, decodes and stage samples come in different numbers here (4, 3, 2
// and 2), so an average divided by the wrong count gives a wrong figure.
TEST(RoiStatsWindow, AveragesOverTheirOwnCountsAndKeepsModeAndGeometry) {
    RoiStatsWindow w;
    w.reset(0);
    for (int i = 0; i < 4; ++i) w.add_packet(256 * 1024);
    w.add_drop();
    w.add_published(3);
    w.add_decode(2.0, kRoiModeGpu);
    // The later decode sets the mode, while both times go into the average: (2 + 4) / 2 = 3 ms.
    w.add_decode(4.0, kRoiModeHardFail);
    RoiStageDurations d;
    d.pre = 1;
    d.total = 6;
    w.add_sample(d);
    d.pre = 3;
    d.total = 10;
    w.add_sample(d);
    // Fields left at their defaults appear as zeros in the debug line, such as 1080x0.
    RoiPacketHeader last;
    last.fullWidth = 1080;
    last.codecWidth = 640;
    last.flags = 1;
    w.set_last_header(last);
    const std::int64_t twoSeconds = 2'000'000'000;
    EXPECT_FALSE(w.due(999'999'999));
    // The window is due at exactly one second, not only after it.
    EXPECT_TRUE(w.due(1'000'000'000));
    RoiStreamStats s;
    // Rates divide by the time that really passed, here two seconds, not by the nominal one: 3
    // pictures give 1.5 per second, 1 drop gives 0.5.
    w.fill(twoSeconds, s);
    EXPECT_DOUBLE_EQ(s.decodedFps, 1.5);
    // Megabits count in millions but kilobytes in 1024s: 1048576 bytes are 8.388608 Mbit, over two
    // seconds 4.194304.
    EXPECT_DOUBLE_EQ(s.bitrateMbps, 4.0 * 256 * 1024 * 8 / 1e6 / 2);
    EXPECT_DOUBLE_EQ(s.averagePacketKb, 256.0);
    EXPECT_DOUBLE_EQ(s.droppedPerSecond, 0.5);
    EXPECT_DOUBLE_EQ(s.decodeMs, 3.0);
    EXPECT_DOUBLE_EQ(s.preMs, 2.0);
    EXPECT_DOUBLE_EQ(s.totalMs, 8.0);
    EXPECT_EQ(s.samples, 2);
    EXPECT_EQ(s.mode, kRoiModeHardFail);
    EXPECT_EQ(s.fullWidth, 1080);
    EXPECT_EQ(s.codecWidth, 640);
    // Filling the statistics above did not clear the window, so the line shows the same figures;
    // only a restart empties it.
    EXPECT_EQ(w.debug_line(twoSeconds),
              "[center-roi-video] packets=2.0 decoded=1.5 drop=0.5 mbps=4.19 avgKB=256.0 decodeMs=3.000 h264Ms "
              "pre=2.00 upload=0.00 swap=0.00 pipe=0.00 write=0.00 total=8.00 samples=2 mode=2 full=1080x0 "
              "roi=0,0 0x0 codec=640x0 flags=1\n");

    // Starts a new window at this time with zero counts, but leaves the mode and the last header
    // alone, unlike the figures that are averaged.
    w.restart(twoSeconds);
    RoiStreamStats empty;
    w.fill(twoSeconds + 1'000'000'000, empty);
    EXPECT_EQ(empty.decodedFps, 0);
    EXPECT_EQ(empty.decodeMs, 0) << "an empty count gives 0, not a division by zero";
    EXPECT_EQ(empty.preMs, 0);
    EXPECT_EQ(empty.samples, 0);
    EXPECT_EQ(empty.mode, kRoiModeHardFail) << "the mode keeps its last value";
    EXPECT_EQ(empty.fullWidth, 1080) << "the last geometry stays";
}

}  // namespace
