// Real H.264 from the simulator's encoder through the centre-region decoder, with a GPU side that
// has no hardware device: every access unit must come out as one decoded picture, which (being a
// software picture) becomes a hard-failure record; nothing is ever shown as video.
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "tests/mirror/center_roi_fakes.h"
#include "tests/tools/phonesim/h264_source.h"

namespace {

TEST(CenterRoiH264, EveryAccessUnitDecodesIntoOneSoftwarePictureRecord) {
    phonesim::H264Source source;
    ASSERT_TRUE(source.open(320, 240, 10)) << source.error();
    FakeBackendScript script;
    DebugLines debug;
    CenterRoiDecoder decoder(std::make_unique<FakeGpuBackend>(script), debug.sink(), TinyTextDrawer{});
    ASSERT_TRUE(decoder.ensure_decoder(320, 240));
    int keys = 0;
    for (int i = 0; i < 25; ++i) {
        phonesim::AccessUnit unit;
        ASSERT_TRUE(source.next(unit));
        ASSERT_GE(unit.bytes.size(), 4u);
        EXPECT_EQ(unit.bytes[0], 0);
        EXPECT_EQ(unit.bytes[1], 0) << "byte-stream format with start codes";
        keys += unit.keyFrame;
        std::vector<FrameRecord> records;
        ASSERT_TRUE(decoder.decode_packet(unit.bytes.data(), unit.bytes.size(), 1000 + i, unit.keyFrame, records)) << i;
        ASSERT_EQ(records.size(), 1u) << "low delay: access unit " << i << " gives its picture at once";
        EXPECT_TRUE(records[0].failed);
        EXPECT_EQ(records[0].failureText, u"software output fmt " + std::u16string(1, u'0' + AV_PIX_FMT_YUV420P));
        EXPECT_EQ(records[0].width, 320);
        EXPECT_EQ(records[0].height, 240);
        EXPECT_EQ(records[0].sequence, 2'000'000'001u + static_cast<unsigned>(i));
    }
    EXPECT_EQ(keys, 3) << "key frames at 0, 10 and 20";
    EXPECT_FALSE(decoder.hw_format_selected());
    // FFmpeg asks again after each offered hardware format it could not set up.
    EXPECT_GE(debug.count("[center-roi-video] FFmpeg D3D11VA pixel format unavailable; using software output\n"), 1);
    EXPECT_EQ(debug.count("[center-roi-video] FFmpeg selected D3D11VA hardware pixel format\n"), 0);
}

TEST(CenterRoiH264, DecodingResumesAfterAFlushWithTheNextKeyFrame) {
    phonesim::H264Source source;
    ASSERT_TRUE(source.open(160, 96, 8));
    FakeBackendScript script;
    CenterRoiDecoder decoder(std::make_unique<FakeGpuBackend>(script), DebugLineSink{}, TinyTextDrawer{});
    ASSERT_TRUE(decoder.ensure_decoder(160, 96));
    std::vector<phonesim::AccessUnit> units(9);
    for (auto& u : units) ASSERT_TRUE(source.next(u));
    std::vector<FrameRecord> records;
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(decoder.decode_packet(units[i].bytes.data(), units[i].bytes.size(), i, units[i].keyFrame, records));
    EXPECT_EQ(records.size(), 4u);
    decoder.flush();
    records.clear();
    ASSERT_TRUE(units[8].keyFrame);
    ASSERT_TRUE(decoder.decode_packet(units[8].bytes.data(), units[8].bytes.size(), 8, true, records));
    EXPECT_EQ(records.size(), 1u);
}

// Parameter sets whose picture size and reorder depth are not the stream's, and a slice cut short:
// the decoder refuses the packet but would keep what it parsed, so the next key frame, with its
// own parameter sets, came out only some packets later.
const std::vector<std::uint8_t> kDamagedParameterSets = {0x00, 0x00, 0x01, 0x67, 0x42, 0xc0, 0x0a, 0xda, 0x11,
                                                         0x55, 0x6e, 0x61, 0x6c, 0x69, 0x23, 0x9a, 0x00, 0x00,
                                                         0x01, 0x68, 0xce, 0x00, 0x00, 0x01, 0x41, 0x9a};

TEST(CenterRoiH264, AKeyFrameAfterADamagedPacketComesOutAtOnce) {
    phonesim::H264Source source;
    ASSERT_TRUE(source.open(64, 48, 30)) << source.error();
    phonesim::AccessUnit key;
    ASSERT_TRUE(source.next(key));
    ASSERT_TRUE(key.keyFrame);
    FakeBackendScript script;
    CenterRoiDecoder decoder(std::make_unique<FakeGpuBackend>(script), DebugLineSink{}, TinyTextDrawer{});
    for (int round = 0; round < 3; ++round) {
        std::vector<FrameRecord> records;
        ASSERT_TRUE(decoder.ensure_decoder(64, 48));
        // As the receiver does with a packet the decoder refused.
        if (!decoder.decode_packet(kDamagedParameterSets.data(), kDamagedParameterSets.size(), 10 * round, false,
                                   records))
            decoder.flush();
        records.clear();
        ASSERT_TRUE(decoder.ensure_decoder(64, 48));
        ASSERT_TRUE(decoder.decode_packet(key.bytes.data(), key.bytes.size(), 10 * round + 1, true, records)) << round;
        ASSERT_EQ(records.size(), 1u) << "round " << round << ": the key frame was held back";
        EXPECT_EQ(records[0].failureText, u"software output fmt " + std::u16string(1, u'0' + AV_PIX_FMT_YUV420P));
    }
}

}  // namespace
