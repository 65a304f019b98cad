/*
 * Checks how the settings become the text lines sent to a phone and the status texts shown for
 * them. The line builders take the settings by reference, bring values into range, write them out
 * and store them back, so the tests look at both the returned string and the changed settings. The
 * full-screen core count is the exception: it is limited only in the line, by what the phone
 * reports. The status functions get the same limit and so name the count that was sent.
 */
#include "ui/settings/capture_params.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The nearest rate wins: 154 is 10 away from 144 and 11 from 165 and gives 144, while 155 gives
// 165. On a tie the lower one wins, so 45, which is 15 away from both 30 and 60, gives 30.
struct FpsCase {
    int32_t fps;
    int32_t sent;
};

class FrameRateSnapping : public ::testing::TestWithParam<FpsCase> {};

TEST_P(FrameRateSnapping, TakesTheNearestRateAndTheLowerOneHalfWay) {
    AppSettings s;
    s.screenFps = GetParam().fps;
    // Called for its side effect: it snaps screenFps and stores it back, which the next check
    // reads.
    const std::string line = make_apply_line(s, 24);
    EXPECT_EQ(s.screenFps, GetParam().sent);
    EXPECT_EQ(frame_rate_at_index(fps_to_slider_index(GetParam().fps)), GetParam().sent);
}

// The extreme rates test the distance arithmetic: 30 minus -2147483647 is 2147483677, more than an
// int32_t holds, so a plain 32-bit difference would overflow.
INSTANTIATE_TEST_SUITE_P(Rates, FrameRateSnapping,
                         ::testing::Values(FpsCase{45, 30}, FpsCase{132, 120}, FpsCase{154, 144}, FpsCase{155, 165},
                                           FpsCase{240, 165}, FpsCase{0, 30}, FpsCase{-2147483647, 30},
                                           FpsCase{2147483647, 165}, FpsCase{75, 60}, FpsCase{144, 144}));

// The numbers are captureMode, resolutionPreset, cropSize, jpegQuality, keepFrameRate, screenFps,
// full-screen cores, cropCores and chromaSampling. The line carries no field names, so position
// alone gives a number its meaning.
TEST(ApplyLine, HasNineFieldsInOrderEndingInOneLineFeed) {
    AppSettings s;  // defaults: full-screen, 1080p, 640, Q100, keep rate, 144, 7 cores, 2 crop, 420
    EXPECT_EQ(make_apply_line(s, 8), "ZDAPPLY 1 2 640 100 1 144 7 2 420\n");
    s.keepFrameRate = false;
    s.captureMode = 0;
    s.chromaSampling = 444;
    EXPECT_EQ(make_apply_line(s, 8), "ZDAPPLY 0 2 640 100 0 144 7 2 444\n");
}

// A number outside its range goes to the nearest bound: captureMode 5 becomes 1 and jpegQuality 20
// becomes 60. A chromaSampling of 422 is replaced by 420, though 444 goes out as it is.
TEST(ApplyLine, ClampsAndStoresEveryValueBackButTheFullScreenCores) {
    AppSettings s;
    s.captureMode = 5;
    s.resolutionPreset = 9;
    s.cropSize = 333;
    s.jpegQuality = 20;
    s.fullscreenCores = 2;
    s.cropCores = 9;
    s.chromaSampling = 422;
    EXPECT_EQ(make_apply_line(s, 8), "ZDAPPLY 1 5 320 60 1 144 4 4 420\n");
    EXPECT_EQ(s.captureMode, 1);
    EXPECT_EQ(s.resolutionPreset, 5);
    EXPECT_EQ(s.cropSize, 320);
    EXPECT_EQ(s.jpegQuality, 60);
    EXPECT_EQ(s.fullscreenCores, 2) << "sent as 4 (the lower bound is 4, not 2), kept as set";
    EXPECT_EQ(s.cropCores, 4);
    EXPECT_EQ(s.chromaSampling, 420);
    // Crop sizes go down to a multiple of 20: 1075 gives 1060 and 333 gives 320, where rounding to
    // the nearest would give 1080 and 340.
    s.cropSize = 1075;
    make_apply_line(s, 8);
    EXPECT_EQ(s.cropSize, 1060);
}

// The line carries at most what the phone reports (7 while it reports nothing); the stored count
// is the user's and stays, so a saved 8 is not lost to a phone that has not reported yet.
TEST(ApplyLine, FullScreenCoresAreBoundByWhatThePhoneReportsOnlyOnTheWire) {
    struct Case {
        int32_t stored;
        int reported;
        int32_t sent;
    };
    // The sent count is the stored one held between 4 and max_encoder_cores(reported). With 10
    // stored and 1 reported the limit is 7, so 7 goes out; 2 stored is lifted to 4.
    const Case cases[] = {{10, 6, 6}, {8, 0, 7}, {10, 1, 7}, {8, 12, 8}, {2, 12, 4}};
    for (const Case& c : cases) {
        AppSettings s;
        s.fullscreenCores = c.stored;
        const int limit = max_encoder_cores(c.reported);
        EXPECT_EQ(make_apply_line(s, limit), "ZDAPPLY 1 2 640 100 1 144 " + std::to_string(c.sent) + " 2 420\n")
            << c.stored << " with " << c.reported << " reported";
        EXPECT_EQ(s.fullscreenCores, c.stored) << "kept as the user set it";
        EXPECT_NE(screen_params_status(s, limit, true).find(u"全屏" + u16_decimal(c.sent) + u"核心"),
                  std::u16string::npos)
            << "the status names the count that went out";
    }
}

// A report of 0 or 1 is not raised to the minimum but gives 7, so it yields more than a report of
// 2, which gives 4.
TEST(MaxEncoderCores, CountsLessThanTwoAsSevenAndStaysWithinFourToTwentyFour) {
    EXPECT_EQ(max_encoder_cores(0), 7);
    EXPECT_EQ(max_encoder_cores(1), 7);
    EXPECT_EQ(max_encoder_cores(2), 4);
    EXPECT_EQ(max_encoder_cores(12), 12);
    EXPECT_EQ(max_encoder_cores(99), 24);
}

// The preset is not set here: the call copies resolutionPreset into videoPreset. The other values
// are checked at both bounds: 5 and 600 Mbps become 10 and 500, iframeMode 7 and -1 become 2 and
// 0.
TEST(VideoPresetLine, FollowsTheResolutionPresetAndClamps) {
    AppSettings s;
    s.resolutionPreset = 4;
    s.videoMbps = 5;
    s.videoFps = 300;
    s.iframeMode = 7;
    EXPECT_EQ(make_video_preset_line(s), "ZDVIDPRESET 4 10 240 2\n");
    EXPECT_EQ(s.videoPreset, 4);
    s.videoFps = 45;
    s.videoMbps = 600;
    s.iframeMode = -1;
    EXPECT_EQ(make_video_preset_line(s), "ZDVIDPRESET 4 500 45 0\n") << "the video rate is not snapped";
}

// A phone that takes every count the settings hold.
constexpr int kAnyCores = 24;

TEST(RoiLine, WritesWordsForTheRegionTypeAndPosition) {
    AppSettings s;  // JPEG, bottom, 50 75 63 20, 50 30, 4 cores, 120
    EXPECT_EQ(make_roi_line(s, kAnyCores), "ZDROI jpeg 50 75 63 20 bottom 50 30 4 0 120\n");
    s.regionH264 = true;
    s.videoPosition = 0;
    s.centeronly = true;
    EXPECT_EQ(make_roi_line(s, kAnyCores), "ZDROI video 50 75 63 20 center 50 30 4 1 120\n");
    s.videoPosition = 7;
    make_roi_line(s, kAnyCores);
    EXPECT_EQ(s.videoPosition, 1);
}

// outerScale 5 is raised to 10, videoHeightPct 10 to 20 and centreWidthPct 1 to 10, while
// videoWidthPct 95 comes down to 90 and bigcoreweight 300 to 200.
TEST(RoiLine, ClampsPercentagesAndWeights) {
    AppSettings s;
    s.outerQualityDrop = 95;
    s.outerScale = 5;
    s.videoWidthPct = 95;
    s.videoHeightPct = 10;
    s.centreHeightPct = 90;
    s.centreWidthPct = 1;
    s.bigcoreweight = 300;
    EXPECT_EQ(make_roi_line(s, kAnyCores), "ZDROI jpeg 90 10 90 20 bottom 80 10 4 0 200\n");
}

struct CoresCase {
    int32_t centreCores;
    int32_t fullscreenCores;
    bool centreOnly;
    int maxEncoderCores;  // the phone's limit
    int32_t stored;       // centreCores after the line
    int32_t sent;         // what the line carries
};

// The line's centre cores are limited by the full-screen cores the "ZDAPPLY" line sends (at most
// the phone's limit, at least 4); the stored count is limited by the stored full-screen count, so
// a phone that takes more gets it again, but never below what the line sends: a stored full-screen
// count below 4 goes out as 4 and lowers no centre count under that.
class CentreCores : public ::testing::TestWithParam<CoresCase> {};

TEST_P(CentreCores, AreLimitedByTheFullScreenCoresThatGoOut) {
    const CoresCase& c = GetParam();
    AppSettings s;
    s.centreCores = c.centreCores;
    s.fullscreenCores = c.fullscreenCores;
    s.centeronly = c.centreOnly;
    const std::string apply = make_apply_line(s, c.maxEncoderCores);
    const std::string roi = make_roi_line(s, c.maxEncoderCores);
    EXPECT_EQ(s.centreCores, c.stored);
    EXPECT_EQ(s.fullscreenCores, c.fullscreenCores) << "stored as set";
    std::vector<std::string> fields;
    // Each pass cuts one field up to the next space or line feed. The loop counts on the closing
    // line feed, which ends the last field and brings at to the end of roi.
    for (std::size_t at = 0, next; at < roi.size(); at = next + 1) {
        next = roi.find_first_of(" \n", at);
        fields.push_back(roi.substr(at, next - at));
    }
    // The word ZDROI and its eleven fields make twelve. A wrong count has to stop the test here,
    // because fields[9], the centre cores, is read next.
    ASSERT_EQ(fields.size(), 12u) << roi;
    EXPECT_EQ(fields[9], std::to_string(c.sent)) << roi;
    EXPECT_EQ(sent_centre_cores(s, c.maxEncoderCores), c.sent);
    // The centre line never asks for more than the full-screen line gave, less 2 unless only the
    // centre is sent.
    const int fullSent = std::stoi(apply.substr(apply.rfind(' ', apply.rfind(' ', apply.rfind(' ') - 1) - 1) + 1));
    // fullSent was read from behind the third space from the end, where the full-screen count
    // stands before cropCores and chromaSampling; stoi stops at the space that follows it.
    EXPECT_EQ(fullSent, sent_fullscreen_cores(s, c.maxEncoderCores)) << apply;
    EXPECT_LE(c.sent, c.centreOnly ? fullSent : std::max(1, fullSent - 2)) << apply << roi;
}

// A centre count above 24 is not cut to the limit but replaced by 4, so 25 gives 4 where 12 gives
// 8 - 2 = 6. Counts below 1 become 1. With centeronly set nothing is taken off, and 12 gives 8.
INSTANTIATE_TEST_SUITE_P(Limits, CentreCores,
                         ::testing::Values(CoresCase{25, 8, false, 24, 4, 4}, CoresCase{12, 8, false, 24, 6, 6},
                                           CoresCase{12, 8, true, 24, 8, 8}, CoresCase{0, 8, false, 24, 1, 1},
                                           CoresCase{24, 30, true, 24, 24, 24}, CoresCase{-5, 0, true, 24, 1, 1},
                                           // 10 full-screen cores stored, the phone takes 6.
                                           CoresCase{8, 10, false, 6, 8, 4}, CoresCase{8, 10, true, 6, 8, 6},
                                           CoresCase{3, 10, false, 6, 3, 3},
                                           // The phone reports nothing: 7 at most.
                                           CoresCase{8, 10, false, 7, 8, 5},
                                           // 2 or 3 full-screen cores stored on an 8-core phone go out
                                           // as 4: the centre line takes 2, the stored counts stay.
                                           CoresCase{2, 2, false, 8, 2, 2}, CoresCase{2, 3, false, 8, 2, 2},
                                           CoresCase{3, 2, false, 24, 2, 2}, CoresCase{4, 3, true, 8, 4, 4},
                                           CoresCase{1, 2, false, 8, 1, 1}));

TEST(StatusTexts, ScreenLineNamesTheResolutionAndTheOutcome) {
    AppSettings s;
    s.resolutionPreset = 3;
    EXPECT_EQ(screen_params_status(s, 8, true), u"画面参数：长边2560 | Q100 | 144FPS | 全屏7核心/裁剪2核心 | 已发送");
    EXPECT_EQ(screen_params_status(s, 8, false),
              u"画面参数：长边2560 | Q100 | 144FPS | 全屏7核心/裁剪2核心 | 未连接，连接后自动下发");
    s.fullscreenCores = 10;
    EXPECT_EQ(screen_params_status(s, 6, true), u"画面参数：长边2560 | Q100 | 144FPS | 全屏6核心/裁剪2核心 | 已发送")
        << "the count that went out";
}

TEST(StatusTexts, VideoLineNamesTheIframeModeAndOnlyTheChannelsThatTookTheLine) {
    AppSettings s;
    EXPECT_EQ(video_params_status(s, true, true),
              u"视频：跟随画面1920x1080 40Mbps 144fps 高画质全I帧  已发送到控制+视频通道");
    EXPECT_EQ(video_params_status(s, true, false),
              u"视频：跟随画面1920x1080 40Mbps 144fps 高画质全I帧  已发送到控制通道");
    EXPECT_EQ(video_params_status(s, false, true),
              u"视频：跟随画面1920x1080 40Mbps 144fps 高画质全I帧  已发送到视频通道");
    s.iframeMode = 0;
    EXPECT_EQ(video_params_status(s, false, false),
              u"视频：跟随画面1920x1080 40Mbps 144fps 低延迟全I帧  未连接，连接后再应用");
}

struct RoiCase {
    bool h264;
    int32_t position;
    bool centreOnly;
    const char16_t* text;
};

class RoiStatus : public ::testing::TestWithParam<RoiCase> {};

TEST_P(RoiStatus, DescribesTheStrategyCase) {
    AppSettings s;
    s.regionH264 = GetParam().h264;
    s.videoPosition = GetParam().position;
    s.centeronly = GetParam().centreOnly;
    make_roi_line(s, kAnyCores);
    EXPECT_EQ(roi_strategy_status(s, kAnyCores, true), GetParam().text);
}

// With only the centre sent, no cores are taken off the 6 the phone allows, so 9 goes out as 6.
// The stored 9 fits under the stored 10 and stays.
TEST(StatusTexts, RoiLineNamesTheCentreCoresThatWentOut) {
    AppSettings s;
    s.centeronly = true;
    s.fullscreenCores = 10;
    s.centreCores = 9;
    make_roi_line(s, 6);
    EXPECT_EQ(roi_strategy_status(s, 6, true), u"ROI：只投JPEG中心 30%x50% 6核 大核120%  已发送");
    EXPECT_EQ(s.centreCores, 9);
}

// Centre-only with H.264 at the centre leaves no JPEG part, so that text has no cores or weight.
// With H.264 at the bottom the JPEG centre is still sent and both parts are named.
INSTANTIATE_TEST_SUITE_P(
    Cases, RoiStatus,
    ::testing::Values(
        RoiCase{true, 0, true, u"ROI：只投中心H.264 63%x20%  已发送"},
        RoiCase{true, 0, false, u"ROI：中心H.264 63%x20% 外围Q-50 缩放75%  已发送"},
        RoiCase{true, 1, true, u"ROI：底部H.264 高20%；只投JPEG中心 30%x50% 4核 大核120%  已发送"},
        RoiCase{true, 1, false, u"ROI：底部H.264 高20%；JPEG 中高50% 中宽30% 中心4核 大核120% Q-50 缩放75%  已发送"},
        RoiCase{false, 1, true, u"ROI：只投JPEG中心 30%x50% 4核 大核120%  已发送"},
        RoiCase{false, 0, false, u"ROI：JPEG低延迟 中高50% 中宽30% 中心4核 大核120% Q-50 缩放75%  已发送"}));

// Preset 0 gets the name of preset 2. Sampling 422 has a name of its own although the screen line
// replaces it with 420.
TEST(DisplayNames, ResolutionAndSampling) {
    EXPECT_EQ(resolution_preset_name(1), u"1600x900");
    EXPECT_EQ(resolution_preset_name(2), u"1920x1080");
    EXPECT_EQ(resolution_preset_name(4), u"长边3200");
    EXPECT_EQ(resolution_preset_name(5), u"设备最大");
    EXPECT_EQ(resolution_preset_name(0), u"1920x1080");
    EXPECT_EQ(sampling_mode_name(444), u"极限");
    EXPECT_EQ(sampling_mode_name(422), u"高质");
}

// Centre-only turns it off just at videoPosition 0, the case in which the status names no JPEG
// part; at position 1 the two settings can stand together.
TEST(MustSyncActive, NeedsH264AndMustSyncAndNotCentreOnlyAtTheCentre) {
    AppSettings s;
    s.regionH264 = true;
    s.mustSync = true;
    s.videoPosition = 0;
    EXPECT_TRUE(must_sync_active(s));
    s.centeronly = true;
    EXPECT_FALSE(must_sync_active(s));
    s.videoPosition = 1;
    EXPECT_TRUE(must_sync_active(s));
    s.regionH264 = false;
    EXPECT_FALSE(must_sync_active(s));
}

}  // namespace
