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
        ASSERT_TRUE(decoder.decode_packet(unit.bytes.data(), unit.bytes.size(), 1000 + i, records)) << i;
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
        ASSERT_TRUE(decoder.decode_packet(units[i].bytes.data(), units[i].bytes.size(), i, records));
    EXPECT_EQ(records.size(), 4u);
    decoder.flush();
    records.clear();
    ASSERT_TRUE(units[8].keyFrame);
    ASSERT_TRUE(decoder.decode_packet(units[8].bytes.data(), units[8].bytes.size(), 8, records));
    EXPECT_EQ(records.size(), 1u);
}

}  // namespace
