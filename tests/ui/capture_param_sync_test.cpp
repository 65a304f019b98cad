#include "ui/settings/capture_param_sync.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "ui/settings/capture_params.h"
#include "ui/settings/settings_ids.h"

namespace {

constexpr SocketHandle kControl = 11;
constexpr SocketHandle kVideo = 12;

// Records what each socket received, line by line; a socket in `broken` refuses every byte.
struct FakeSockets {
    std::map<SocketHandle, std::string> received;
    std::vector<SocketHandle> broken;
    std::size_t maxChunk = 1 << 20;

    SocketSendFn fn() {
        return [this](SocketHandle s, const char* data, std::size_t n) -> std::int64_t {
            for (SocketHandle b : broken)
                if (b == s) return -1;
            const std::size_t take = n < maxChunk ? n : maxChunk;
            received[s].append(data, take);
            return static_cast<std::int64_t>(take);
        };
    }
    std::vector<std::string> lines(SocketHandle s) {
        std::vector<std::string> out;
        std::string all = received[s];
        std::size_t start = 0;
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (all[i] == '\n') {
                out.push_back(all.substr(start, i - start));
                start = i + 1;
            }
        }
        return out;
    }
};

struct FakeHost : CaptureParamHost {
    explicit FakeHost(AppSettings& s) : settings(s) {}
    AppSettings& settings;
    bool windowExists = true;
    int cores = 7;
    bool radioH264 = false;
    std::map<int, std::u16string> status;
    std::vector<std::pair<std::u16string, std::u16string>> boxes;
    int screenReads = 0, roiReads = 0, labelRefreshes = 0, roiClears = 0, videoReads = 0;

    bool settings_window_exists() override { return windowExists; }
    void read_screen_controls() override { screenReads += windowExists; }
    void read_roi_controls() override { roiReads += windowExists; }
    void read_region_type_radio() override {
        if (windowExists) settings.regionH264 = radioH264;
    }
    void read_video_fields() override { videoReads += windowExists; }
    void refresh_slider_labels() override { ++labelRefreshes; }
    void refresh_video_panel() override {}
    void refresh_roi_panel() override {}
    void set_settings_status(int id, const std::u16string& text) override {
        if (windowExists) status[id] = text;
    }
    void show_information(const std::u16string& caption, const std::u16string& text) override {
        boxes.emplace_back(caption, text);
    }
    void clear_roi_frame() override { ++roiClears; }
    int max_encoder_cores() override { return cores; }
};

class CaptureParamSyncTest : public ::testing::Test {
protected:
    CaptureParamSyncTest() : host(settings) {}

    void connect(SocketHandle control, SocketHandle video = kInvalidSocketHandle) {
        std::lock_guard<std::mutex> lock(shared.socketMutex);
        shared.controlSocket = control;
        shared.videoSocket = video;
    }

    std::int64_t now = 100'000'000'000;
    AppSettings settings;
    SharedViewState shared;
    FakeSockets sockets;
    FakeHost host;
    CaptureParamChannel channel{shared, sockets.fn()};
    CaptureParamSync sync{settings, channel, host, [this] { return now; }};
};

TEST(SendAllBytes, RefusesAnEmptyTextAndAnInvalidSocket) {
    FakeSockets sockets;
    EXPECT_FALSE(send_all_bytes(sockets.fn(), kControl, ""));
    EXPECT_FALSE(send_all_bytes(sockets.fn(), kInvalidSocketHandle, "x\n"));
    EXPECT_TRUE(sockets.received.empty());
}

TEST(SendAllBytes, KeepsSendingUntilEveryByteWent) {
    FakeSockets sockets;
    sockets.maxChunk = 3;
    EXPECT_TRUE(send_all_bytes(sockets.fn(), kControl, "ZDAPPLY 1 2\n"));
    EXPECT_EQ(sockets.received[kControl], "ZDAPPLY 1 2\n");
}

TEST(SendAllBytes, FailsWhenASendReturnsNothing) {
    int calls = 0;
    SocketSendFn send = [&](SocketHandle, const char*, std::size_t) -> std::int64_t { return ++calls == 1 ? 2 : 0; };
    EXPECT_FALSE(send_all_bytes(send, kControl, "abcdef"));
    EXPECT_EQ(calls, 2);
}

TEST_F(CaptureParamSyncTest, ApplyScreenSendsApplyThenTheRegionLineTwiceOnControlAndOnceOnVideo) {
    connect(kControl, kVideo);
    EXPECT_TRUE(sync.apply_screen_params(true));
    const auto control = sockets.lines(kControl);
    ASSERT_EQ(control.size(), 3u);
    EXPECT_EQ(control[0], "ZDAPPLY 1 2 640 100 1 144 7 2 420");
    EXPECT_EQ(control[1], "ZDROI jpeg 50 75 63 20 bottom 50 30 4 0 120");
    EXPECT_EQ(control[2], control[1]);
    EXPECT_EQ(sockets.lines(kVideo), std::vector<std::string>{control[1]});
    EXPECT_FALSE(sync.resend_pending());
    EXPECT_TRUE(host.boxes.empty());
    EXPECT_EQ(host.status[sid::kScreenStatus], screen_params_status(settings, true));
}

TEST_F(CaptureParamSyncTest, TheVideoSendIsSkippedWhenBothHandlesAreTheSame) {
    connect(kControl, kControl);
    EXPECT_TRUE(sync.apply_roi_strategy(true));
    EXPECT_EQ(sockets.lines(kControl).size(), 2u);
}

TEST_F(CaptureParamSyncTest, ApplyScreenWithoutAConnectionShowsTheBoxAndKeepsTheResendPending) {
    EXPECT_FALSE(sync.apply_screen_params(true));
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].first, u"Zandrel投屏设置");
    EXPECT_EQ(host.boxes[0].second, kScreenParamsNoConnection);
    const std::u16string& status = host.status[sid::kScreenStatus];
    EXPECT_EQ(status.substr(status.size() - 11), u"未连接，连接后自动下发");
    EXPECT_TRUE(sync.resend_pending());
    EXPECT_TRUE(sockets.received.empty());
}

TEST_F(CaptureParamSyncTest, AnAutomaticApplyWithoutAConnectionShowsNoBox) {
    EXPECT_FALSE(sync.apply_screen_params(false));
    EXPECT_FALSE(sync.apply_video_preset(false) && settings.regionH264);
    EXPECT_FALSE(sync.apply_roi_strategy(false));
    EXPECT_TRUE(host.boxes.empty());
}

TEST_F(CaptureParamSyncTest, AConnectionComingUpIsServedAtOnceWithTheAutoSyncStatus) {
    EXPECT_FALSE(sync.apply_screen_params(true));
    sync.auto_sync_screen_params();
    EXPECT_TRUE(sockets.received.empty());
    now += 10'000'000;  // 10 ms later: well inside the 0.5 s pacing
    connect(kControl);
    sync.auto_sync_screen_params();
    const auto control = sockets.lines(kControl);
    ASSERT_EQ(control.size(), 3u);
    EXPECT_EQ(control[0].rfind("ZDAPPLY ", 0), 0u);
    EXPECT_EQ(control[1].rfind("ZDROI ", 0), 0u);
    EXPECT_FALSE(sync.resend_pending());
    EXPECT_EQ(host.status[sid::kScreenStatus], kScreenParamsAutoSynced);
    sync.auto_sync_screen_params();
    EXPECT_EQ(sockets.lines(kControl).size(), 3u) << "nothing more once it went out";
}

TEST_F(CaptureParamSyncTest, AFailedResendOnAnOpenConnectionIsRetriedEveryHalfSecond) {
    connect(kControl);
    sockets.broken = {kControl};
    sync.auto_sync_screen_params();
    EXPECT_TRUE(sync.resend_pending());
    sockets.broken.clear();
    now += 499'000'000;
    sync.auto_sync_screen_params();
    EXPECT_TRUE(sockets.received.empty());
    now += 1'000'000;
    sync.auto_sync_screen_params();
    EXPECT_EQ(sockets.lines(kControl).size(), 3u);
    EXPECT_FALSE(sync.resend_pending());
}

TEST_F(CaptureParamSyncTest, LosingTheConnectionMarksAResendForTheNextOne) {
    connect(kControl);
    sync.auto_sync_screen_params();
    ASSERT_FALSE(sync.resend_pending());
    connect(kInvalidSocketHandle);
    sync.auto_sync_screen_params();
    EXPECT_TRUE(sync.resend_pending());
    EXPECT_FALSE(sync.control_seen());
    connect(kVideo);  // a new control connection
    sync.auto_sync_screen_params();
    EXPECT_EQ(sockets.lines(kVideo).size(), 3u);
}

TEST_F(CaptureParamSyncTest, ASlotLoadResendsAtTheNextPassEvenOnAnOpenConnection) {
    connect(kControl);
    sync.auto_sync_screen_params();
    sockets.received.clear();
    sync.request_resend_now();
    sync.auto_sync_screen_params();
    EXPECT_EQ(sockets.lines(kControl).size(), 3u);
}

TEST_F(CaptureParamSyncTest, AFailedRegionSendAlsoKeepsTheApplyPending) {
    connect(kControl);
    int calls = 0;
    CaptureParamChannel flaky(shared, [&](SocketHandle, const char*, std::size_t n) -> std::int64_t {
        return ++calls == 1 ? static_cast<std::int64_t>(n) : -1;
    });
    CaptureParamSync s2(settings, flaky, host, [this] { return now; });
    EXPECT_FALSE(s2.send_apply_line());
    EXPECT_TRUE(s2.resend_pending());
}

TEST_F(CaptureParamSyncTest, VideoParametersWithJpegRegionSendNothingAndSucceed) {
    connect(kControl, kVideo);
    host.radioH264 = false;
    EXPECT_TRUE(sync.apply_video_preset(true));
    EXPECT_TRUE(sockets.received.empty());
    EXPECT_TRUE(host.boxes.empty());
    EXPECT_EQ(host.videoReads, 0);
}

TEST_F(CaptureParamSyncTest, VideoParametersGoToBothConnections) {
    connect(kControl, kVideo);
    host.radioH264 = true;
    settings.iframeMode = 1;
    EXPECT_TRUE(sync.apply_video_preset(true));
    EXPECT_EQ(sockets.lines(kControl), std::vector<std::string>{"ZDVIDPRESET 2 40 144 1"});
    EXPECT_EQ(sockets.lines(kVideo), std::vector<std::string>{"ZDVIDPRESET 2 40 144 1"});
    EXPECT_EQ(host.status[sid::kVideoStatus], video_params_status(settings, true));
}

TEST_F(CaptureParamSyncTest, VideoParametersSucceedWhenOnlyTheVideoConnectionTakesThem) {
    connect(kControl, kVideo);
    sockets.broken = {kControl};
    host.radioH264 = true;
    EXPECT_TRUE(sync.apply_video_preset(true));
    sockets.broken = {kControl, kVideo};
    EXPECT_FALSE(sync.apply_video_preset(true));
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].first, u"H.264视频参数");
}

TEST_F(CaptureParamSyncTest, RoiStrategyWithJpegDropsTheCentrePictureAndReportsMissingConnection) {
    settings.regionH264 = false;
    EXPECT_FALSE(sync.apply_roi_strategy(true));
    EXPECT_EQ(host.roiClears, 1);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].first, u"ROI策略");
    const std::u16string& status = host.status[sid::kRoiStatus];
    EXPECT_EQ(status.substr(status.size() - 12), u"  未连接，连接后再应用");
}

TEST_F(CaptureParamSyncTest, ApplyUsesThePhonesCoreLimit) {
    connect(kControl);
    host.cores = 6;
    settings.fullscreenCores = 10;
    EXPECT_TRUE(sync.send_apply_line());
    EXPECT_EQ(sockets.lines(kControl)[0], "ZDAPPLY 1 2 640 100 1 144 6 2 420");
}

}  // namespace
