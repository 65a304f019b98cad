// The centre-region decoder's choices over a fake GPU side: set-up failures, format choice, the
// GPU record, every hard-failure reason and the diagnostic record.
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "tests/mirror/center_roi_fakes.h"

namespace {

// Builds a fresh decoder for each test over a scripted GPU side. The tests change the script after
// set-up and read its counters back, so one decoder can be led through several outcomes. The
// decoder is declared last and therefore destroyed first, while the script, the debug lines and
// the list its drawing callback writes to still exist.
struct DecoderFixture : ::testing::Test {
    FakeBackendScript script;
    DebugLines debug;
    std::vector<std::string> drawn;
    std::unique_ptr<CenterRoiDecoder> decoder;

    void SetUp() override {
        decoder =
            std::make_unique<CenterRoiDecoder>(std::make_unique<FakeGpuBackend>(script), debug.sink(),
                                               [this](std::uint8_t*, int, int, int, int, std::string_view text, int,
                                                      std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t) {
                                                   // Keeps the text and paints nothing, so these tests
                                                   // see which lines were asked for but not how they
                                                   // look.
                                                   drawn.emplace_back(text);
                                                   return 0;
                                               });
    }

    // The frame carries a format and nothing else, so the sizes seen in the records do not come
    // from it. A frame that cannot be shown still has to return true, because its failure travels
    // as a record. The frame is freed before the records are looked at.
    std::vector<FrameRecord> records_for_format(int format) {
        AVFrame* frame = av_frame_alloc();
        frame->format = format;
        std::vector<FrameRecord> records;
        EXPECT_TRUE(decoder->frame_to_records(frame, records));
        av_frame_free(&frame);
        return records;
    }
};

TEST_F(DecoderFixture, DeviceFailureLeavesNoDecoderAndIsRetriedByTheNextPacket) {
    script.createResult = AVERROR_UNKNOWN;
    EXPECT_FALSE(decoder->ensure_decoder(640, 360));
    EXPECT_EQ(decoder->codec_width(), 0);
    EXPECT_EQ(debug.count_prefix("[center-roi-video] FFmpeg D3D11VA device create failed: "), 1);
    EXPECT_FALSE(decoder->ensure_decoder(640, 360));
    // Two calls, two attempts: a failure is not remembered, so a device that comes back is picked
    // up by a later packet.
    EXPECT_EQ(script.creates, 2);
    EXPECT_EQ(debug.count_prefix("[center-roi-video] FFmpeg D3D11VA device create failed: "), 2);
}

TEST_F(DecoderFixture, SizeChangeRebuildsTheDecoderOnce) {
    ASSERT_TRUE(decoder->ensure_decoder(960, 540));
    ASSERT_TRUE(decoder->ensure_decoder(960, 540));
    ASSERT_TRUE(decoder->ensure_decoder(1280, 720));
    // Three calls but two builds, since the second call asks for the size already in place.
    EXPECT_EQ(script.creates, 2);
    EXPECT_EQ(debug.count("[center-roi-video] FFmpeg D3D11VA zero-copy decoder ready codec=960x540 low_delay=1 "
                          "output=GPU texture\n"),
              1);
    EXPECT_EQ(debug.count("[center-roi-video] FFmpeg D3D11VA zero-copy decoder ready codec=1280x720 low_delay=1 "
                          "output=GPU texture\n"),
              1);
    EXPECT_EQ(decoder->codec_width(), 1280);
    // A zero dimension is refused even though a working decoder exists.
    EXPECT_FALSE(decoder->ensure_decoder(0, 720));
}

TEST_F(DecoderFixture, FormatChoicePrefersDirect3D11AndOtherwiseTakesTheFirstOffered) {
    // The lists end with AV_PIX_FMT_NONE, the way FFmpeg hands them to a format callback.
    const int withD3d[] = {AV_PIX_FMT_YUV420P, AV_PIX_FMT_D3D11, AV_PIX_FMT_NONE};
    EXPECT_EQ(decoder->pick_hw_format(withD3d), AV_PIX_FMT_D3D11);
    EXPECT_TRUE(decoder->hw_format_selected());
    const int legacy[] = {AV_PIX_FMT_D3D11VA_VLD, AV_PIX_FMT_NONE};
    EXPECT_EQ(decoder->pick_hw_format(legacy), AV_PIX_FMT_D3D11VA_VLD);
    // The legacy format listed first still loses to the texture-array one.
    const int both[] = {AV_PIX_FMT_D3D11VA_VLD, AV_PIX_FMT_YUV420P, AV_PIX_FMT_D3D11, AV_PIX_FMT_NONE};
    EXPECT_EQ(decoder->pick_hw_format(both), AV_PIX_FMT_D3D11);
    // With no hardware format on offer the first entry wins, and the flag set by the earlier picks
    // has to be cleared again.
    const int software[] = {AV_PIX_FMT_NV12, AV_PIX_FMT_YUV420P, AV_PIX_FMT_NONE};
    EXPECT_EQ(decoder->pick_hw_format(software), AV_PIX_FMT_NV12);
    EXPECT_FALSE(decoder->hw_format_selected());
    const int empty[] = {AV_PIX_FMT_NONE};
    // An empty list still needs an answer, and the fallback is planar YUV 4:2:0.
    EXPECT_EQ(decoder->pick_hw_format(empty), AV_PIX_FMT_YUV420P);
    // The five picks above split into three hardware and two software ones; unlike the failure
    // reasons, these lines are written for every pick.
    EXPECT_EQ(debug.count("[center-roi-video] FFmpeg selected D3D11VA hardware pixel format\n"), 3);
    EXPECT_EQ(debug.count("[center-roi-video] FFmpeg D3D11VA pixel format unavailable; using software output\n"), 2);
}

TEST_F(DecoderFixture, ConvertedTextureBecomesAGpuRecordWithTheNextSequence) {
    ASSERT_TRUE(decoder->ensure_decoder(1920, 1080));
    script.texture = true;
    auto first = records_for_format(AV_PIX_FMT_D3D11);
    auto second = records_for_format(AV_PIX_FMT_D3D11);
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_FALSE(first[0].failed);
    EXPECT_TRUE(decoder->has_gpu_picture(first[0]));
    EXPECT_FALSE(first[0].pixels);
    EXPECT_EQ(first[0].width, 1920);
    EXPECT_EQ(first[0].height, 1080);
    // Sequences from this decoder start just above two billion and rise by one per record.
    // Diagnostic records draw from the same kind of numbering, as the tests further down check.
    EXPECT_EQ(first[0].sequence, 2'000'000'001u);
    EXPECT_EQ(second[0].sequence, 2'000'000'002u);
    // The texture is 1088 rows high, 1080 rounded up to a multiple of 16, while the record reports
    // the visible 1080. Taking the height from the texture would show 8 rows of padding.
    EXPECT_EQ(debug.count("[center-roi-video] FFmpeg D3D11 frame fmt=" + std::to_string(AV_PIX_FMT_D3D11) +
                          " tex=1920x1088 arraySlice=3 visible=1920x1080\n"),
              1)
        << "the frame-format line is written once";
    EXPECT_EQ(debug.count("[center-roi-video] FFmpeg D3D11VA zero-copy frame published as GPU texture\n"), 1);
}

// One row of the failure table: the three flags are copied into the script before the frame is
// handed over, and the reason is the exact text expected.
struct ReasonCase {
    const char* name;
    int format;
    bool texture, converterUsable, convertGivesView;
    std::string reason;
};

TEST_F(DecoderFixture, EveryFrameThatCannotStayOnTheGpuBecomesAHardFailureRecord) {
    ASSERT_TRUE(decoder->ensure_decoder(640, 360));
    const std::string d3d = std::to_string(AV_PIX_FMT_D3D11);
    // The order of the rows matters for the line counts below, because the first failure of a kind
    // writes an extra line and later ones of that kind do not.
    const ReasonCase cases[] = {
        {"software picture", AV_PIX_FMT_YUV420P, false, true, true, "software output fmt 0"},
        {"converter without device", AV_PIX_FMT_D3D11, true, false, true, "gpu converter unavailable"},
        {"conversion failed", AV_PIX_FMT_D3D11, true, true, false, "gpu convert failed fmt " + d3d},
        {"no texture", AV_PIX_FMT_D3D11, false, true, true, "no d3d11 texture fmt " + d3d},
        {"unknown format", -1, false, true, true, "software output fmt -1"},
    };
    for (const ReasonCase& c : cases) {
        script.texture = c.texture;
        script.converterUsable = c.converterUsable;
        script.convertGivesView = c.convertGivesView;
        auto records = records_for_format(c.format);
        ASSERT_EQ(records.size(), 1u) << c.name;
        EXPECT_TRUE(records[0].failed) << c.name;
        // The reason is plain ASCII, so widening it byte by byte gives the UTF-16 text of the
        // record.
        EXPECT_EQ(records[0].failureText, std::u16string(c.reason.begin(), c.reason.end())) << c.name;
        EXPECT_EQ(decoder->last_error(), c.reason) << c.name;
    }
    // The reason line is written once per kind, the per-record line every time.
    EXPECT_EQ(debug.count("[center-roi-video] FFmpeg D3D11VA HARD FAIL: software output fmt 0\n"), 2);
    // One line only: the software kind had its reason line written by the format 0 row, so format
    // -1 adds just the per-record line.
    EXPECT_EQ(debug.count("[center-roi-video] FFmpeg D3D11VA HARD FAIL: software output fmt -1\n"), 1);
    EXPECT_EQ(debug.count("[center-roi-video] FFmpeg D3D11VA HARD FAIL: gpu converter unavailable\n"), 2);
    // A failed conversion counts as the same kind as an unusable converter, whose row came first,
    // so it too adds a single line.
    EXPECT_EQ(debug.count("[center-roi-video] FFmpeg D3D11VA HARD FAIL: gpu convert failed fmt " + d3d + "\n"), 1);

    // A rebuilt decoder writes the reason lines again.
    ASSERT_TRUE(decoder->ensure_decoder(320, 240));
    script.texture = false;
    records_for_format(AV_PIX_FMT_YUV420P);
    // Two lines from the table and two more after the rebuild, the reason line and the record line
    // again.
    EXPECT_EQ(debug.count("[center-roi-video] FFmpeg D3D11VA HARD FAIL: software output fmt 0\n"), 4);
}

TEST_F(DecoderFixture, DiagnosticRecordWithoutDeviceCarriesCpuPixelsAndTheWholeReason) {
    // 155 characters with a distinct ending, long enough to tell the stored reason from the
    // shortened one in the picture.
    const std::string reason = std::string(150, 'e') + " Tail";
    FrameRecord r = decoder->make_diagnostic_frame(reason, 256, 144);
    EXPECT_TRUE(r.failed);
    EXPECT_FALSE(r.gpu);
    ASSERT_TRUE(r.pixels);
    // 256 x 144 is below the smallest picture, so both sides are raised to 320 x 180.
    EXPECT_EQ(r.width, 320);
    EXPECT_EQ(r.height, 180);
    EXPECT_EQ(r.pixels->size(), 320u * 180u * 4u);
    // The record and the debug line keep the reason whole; only the drawn line is cut.
    EXPECT_EQ(r.failureText.size(), reason.size());
    EXPECT_EQ(r.sequence, 2'000'000'001u);
    EXPECT_EQ(r.parts, 1);
    EXPECT_EQ(debug.count("[center-roi-video] FFmpeg D3D11VA HARD FAIL: " + reason + "\n"), 1);
    ASSERT_EQ(drawn.size(), 6u);
    // The cut leaves "reason: " plus 96 characters. The added "gpu diag texture fail " takes 22 of
    // these, so 74 characters of the caller's reason are drawn and the ending is lost.
    EXPECT_EQ(drawn[2], diagnostic_line_text(("reason: gpu diag texture fail " + reason).substr(0, 8 + 96)));
    // Without a device no upload is even tried.
    EXPECT_EQ(script.uploads, 0);
}

TEST_F(DecoderFixture, DiagnosticRecordIsATextureWhenTheDeviceTakesIt) {
    script.device = true;
    // An empty reason and a zero size are both accepted and replaced by defaults.
    FrameRecord r = decoder->make_diagnostic_frame("", 0, 0);
    EXPECT_TRUE(decoder->has_gpu_picture(r));
    EXPECT_FALSE(r.pixels);
    EXPECT_EQ(r.failureText, u"unknown hard fail");
    EXPECT_EQ(r.width, 1280) << "no codec size yet: 1280 x 720";
    EXPECT_EQ(r.height, 720);
    ASSERT_EQ(script.uploadSizes.size(), 1u);
    EXPECT_EQ(script.uploadSizes[0], std::make_pair(1280, 720));
    EXPECT_EQ(drawn.at(2), "reason: unknown hard fail");

    // The device is still there but the upload yields no view, so the record must fall back to CPU
    // pixels instead of coming out empty.
    script.uploadGivesView = false;
    FrameRecord fallback = decoder->make_diagnostic_frame("view failed", 1920, 1080);
    EXPECT_FALSE(fallback.gpu);
    ASSERT_TRUE(fallback.pixels);
    EXPECT_EQ(fallback.pixels->size(), 1920u * 1080u * 4u);
    // The fallback takes the next number, so a viewer that compares sequences sees it as new.
    EXPECT_EQ(fallback.sequence, 2'000'000'002u);
}

TEST_F(DecoderFixture, AFailureThatRepeatsShowsThePictureItDrewFirst) {
    script.device = true;
    const FrameRecord first = decoder->make_diagnostic_frame("ensure d3d11va fail", 320, 240);
    const FrameRecord again = decoder->make_diagnostic_frame("ensure d3d11va fail", 320, 240);
    ASSERT_TRUE(decoder->has_gpu_picture(first));
    // Compares the texture references themselves, not the contents: a decoder failing on every
    // packet must not draw and upload each time.
    EXPECT_EQ(again.gpu, first.gpu) << "a texture was drawn for every packet";
    EXPECT_EQ(script.uploadSizes.size(), 1u);
    // The picture is shared but the record is not, so each failure keeps its own place in the
    // sequence.
    EXPECT_GT(again.sequence, first.sequence);
    EXPECT_TRUE(again.failed);
    // Every failure still says so on the debugger output.
    EXPECT_EQ(debug.count("[center-roi-video] FFmpeg D3D11VA HARD FAIL: ensure d3d11va fail\n"), 2);

    // Another reason or another size is a picture of its own.
    const FrameRecord other = decoder->make_diagnostic_frame("receive frame fail", 320, 240);
    // Same reason as the line above with another size, so that only the size can be what forces a
    // new picture.
    const FrameRecord larger = decoder->make_diagnostic_frame("receive frame fail", 640, 480);
    EXPECT_NE(other.gpu, first.gpu);
    EXPECT_NE(larger.gpu, other.gpu);
    // One upload each for the first, other and larger pictures; the repeat added none.
    EXPECT_EQ(script.uploadSizes.size(), 3u);

    // Without a device the CPU picture is shared the same way.
    script.device = false;
    // A reason not used before, so no texture drawn earlier for it can be handed out and the CPU
    // path has to run.
    const FrameRecord cpu = decoder->make_diagnostic_frame("send packet fail", 320, 240);
    const FrameRecord cpuAgain = decoder->make_diagnostic_frame("send packet fail", 320, 240);
    ASSERT_TRUE(cpu.pixels);
    EXPECT_FALSE(cpu.gpu);
    // Equal pointers: both records show one buffer, so neither may be written to after it is
    // published.
    EXPECT_EQ(cpuAgain.pixels, cpu.pixels);
}

TEST_F(DecoderFixture, PacketsWithoutDecoderOrDataAreRejected) {
    std::vector<FrameRecord> records;
    const std::uint8_t byte = 0;
    // The guard for a decoder not yet built has to come before any use of it. The two calls
    // further down pass that guard and fail on the missing data and on the zero size.
    EXPECT_FALSE(decoder->decode_packet(&byte, 1, 0, false, records)) << "no decoder built";
    ASSERT_TRUE(decoder->ensure_decoder(64, 64));
    EXPECT_FALSE(decoder->decode_packet(nullptr, 1, 0, false, records));
    EXPECT_FALSE(decoder->decode_packet(&byte, 0, 0, false, records));
    EXPECT_TRUE(records.empty());
}

}  // namespace
