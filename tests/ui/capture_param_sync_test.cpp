/*
 * Checks how capture settings travel to the phone as text lines and what happens when a connection
 * is absent, fails or comes back. The fixture wires the real sync and channel objects to a fake
 * host, fake sockets and a hand-moved clock, so no network or window is involved and time passes
 * only when a test adds to it. Tests set the handles in the shared state, call an apply or an
 * automatic pass, then compare the recorded lines, shutdowns, status texts and boxes. The expected
 * lines are spelled out in full, so a changed default setting or field order shows up here.
 */
#include "ui/settings/capture_param_sync.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "ui/settings/capture_params.h"
#include "ui/settings/settings_ids.h"

namespace {

// Plain distinct numbers used as map keys; no real socket is opened.
constexpr SocketHandle kControl = 11;
constexpr SocketHandle kVideo = 12;

// Records what each socket received, line by line; a socket in `broken` refuses every byte, one in
// `stalling` takes `stallAfter` bytes and then refuses (a send cut short); `shut` lists the
// connections that were shut down.
struct FakeSockets {
    std::map<SocketHandle, std::string> received;
    std::vector<SocketHandle> broken;
    std::vector<SocketHandle> stalling;
    // Counts all bytes recorded for the socket, not those of one send, so a stalling socket stays
    // refused once it is full.
    std::size_t stallAfter = 4;
    // Largest piece a single send accepts; lowering it forces the sender to loop.
    std::size_t maxChunk = 1 << 20;
    std::vector<SocketHandle> shut;

    SocketShutdownFn shutdown_fn() {
        // The returned functions keep a pointer to this object, so it must outlive the channel
        // using them and must not be moved.
        return [this](SocketHandle s) { shut.push_back(s); };
    }

    SocketSendFn fn() {
        return [this](SocketHandle s, const char* data, std::size_t n) -> std::int64_t {
            // Refused before received is touched, so a broken socket leaves no entry and
            // received.empty() can still hold.
            for (SocketHandle b : broken)
                if (b == s) return -1;
            std::size_t take = n < maxChunk ? n : maxChunk;
            for (SocketHandle b : stalling) {
                if (b != s) continue;
                // With stallAfter at 4, a first send of a long line takes 4 bytes, and the
                // follow-up finds no room and gets -1: a line cut in the middle.
                const std::size_t room = stallAfter > received[s].size() ? stallAfter - received[s].size() : 0;
                if (room == 0) return -1;
                take = take < room ? take : room;
            }
            received[s].append(data, take);
            return static_cast<std::int64_t>(take);
        };
    }
    // Returns finished lines only; a trailing piece without its newline is left out. The lookup
    // creates an entry for an unknown socket, so checks that received is empty belong before this
    // call.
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

// Stands in for the settings window. It holds a reference to the same settings object the sync
// uses, so reading a control changes what would be sent next. With windowExists false, reads and
// status texts have no effect, while boxes are still recorded.
struct FakeHost : CaptureParamHost {
    explicit FakeHost(AppSettings& s) : settings(s) {}
    AppSettings& settings;
    bool windowExists = true;
    int cores = 7;
    bool radioH264 = false;
    // Holds the latest text per control id; earlier ones are overwritten.
    std::map<int, std::u16string> status;
    std::vector<std::pair<std::u16string, std::u16string>> boxes;
    int screenReads = 0, roiReads = 0, labelRefreshes = 0, roiClears = 0, videoReads = 0;
    // What the window's sliders show; reading the controls stores it.
    int sliderQuality = 100;

    bool settings_window_exists() override { return windowExists; }
    void read_screen_controls() override {
        if (!windowExists) return;
        ++screenReads;
        // Mimics the real effect of reading the window: slider positions become stored settings,
        // which lets tests tell a send that reads the controls from one that does not.
        settings.jpegQuality = sliderQuality;
    }
    // Adds 1 or 0, so only reads made while the window exists are counted.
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
        // The handles are shared state guarded by this mutex, so the fixture changes them under
        // the same lock.
        std::lock_guard<std::mutex> lock(shared.socketMutex);
        shared.controlSocket = control;
        shared.videoSocket = video;
    }

    // Nanoseconds: 100 s, well above zero, so the first automatic pass is not mistaken for one
    // that came too early.
    std::int64_t now = 100'000'000'000;
    // The order of these members matters: host refers to settings, channel to shared and sockets,
    // and sync to all of them, so each must be built before its users and destroyed after them.
    AppSettings settings;
    SharedViewState shared;
    FakeSockets sockets;
    FakeHost host;
    CaptureParamChannel channel{shared, sockets.fn(), sockets.shutdown_fn()};
    CaptureParamSync sync{settings, channel, host, [this] { return now; }};
};

TEST(SendAllBytes, RefusesAnEmptyTextAndAnInvalidSocket) {
    FakeSockets sockets;
    EXPECT_FALSE(send_all_bytes(sockets.fn(), kControl, ""));
    EXPECT_FALSE(send_all_bytes(sockets.fn(), kInvalidSocketHandle, "x\n"));
    // No entry at all means the send function was not even tried on these arguments.
    EXPECT_TRUE(sockets.received.empty());
}

TEST(SendAllBytes, KeepsSendingUntilEveryByteWent) {
    FakeSockets sockets;
    // The 12 bytes need four sends of 3.
    sockets.maxChunk = 3;
    EXPECT_TRUE(send_all_bytes(sockets.fn(), kControl, "ZDAPPLY 1 2\n"));
    EXPECT_EQ(sockets.received[kControl], "ZDAPPLY 1 2\n");
}

TEST(SendAllBytes, FailsWhenASendReturnsNothing) {
    int calls = 0;
    // Takes 2 of 6 bytes, then 0. Zero must count as failure, since retrying it could loop for
    // ever; the two calls counted below show that it stops there.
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
    // The video connection gets the region line once and no ZDAPPLY line.
    EXPECT_EQ(sockets.lines(kVideo), std::vector<std::string>{control[1]});
    EXPECT_FALSE(sync.resend_pending());
    EXPECT_TRUE(host.boxes.empty());
    EXPECT_EQ(host.status[sid::kScreenStatus], screen_params_status(settings, host.cores, true));
}

// A slot with 10 full-screen and 8 centre cores on a phone that takes 6: the full-screen line
// carries 6, the centre line at most 6 less 2, and the slot keeps what the user set.
TEST_F(CaptureParamSyncTest, TheCentreLineAsksForNoMoreCoresThanTheFullScreenLineGave) {
    connect(kControl);
    host.cores = 6;
    settings.fullscreenCores = 10;
    settings.centreCores = 8;
    EXPECT_TRUE(sync.send_apply_line());
    const auto control = sockets.lines(kControl);
    ASSERT_EQ(control.size(), 3u);
    EXPECT_EQ(control[0], "ZDAPPLY 1 2 640 100 1 144 6 2 420");
    EXPECT_EQ(control[1], "ZDROI jpeg 50 75 63 20 bottom 50 30 4 0 120");
    EXPECT_EQ(settings.fullscreenCores, 10);
    EXPECT_EQ(settings.centreCores, 8);

    // The same slot on a phone that takes 12 gets the stored counts.
    host.cores = 12;
    // Now 10 full-screen cores fit within 12, and the stored 8 centre cores are just within 10
    // less 2.
    EXPECT_TRUE(sync.apply_roi_strategy(false));
    EXPECT_EQ(sockets.lines(kControl).back(), "ZDROI jpeg 50 75 63 20 bottom 50 30 8 0 120");
}

// A slot with 2 full-screen and 2 centre cores on an 8-core phone: the full-screen line carries
// 4 (its least), so the centre line carries 2, and both stored counts stay, send after send.
TEST_F(CaptureParamSyncTest, ASmallFullScreenCountLimitsTheCentreLineByTheFourThatGoOut) {
    connect(kControl);
    host.cores = 8;
    settings.fullscreenCores = 2;
    settings.centreCores = 2;
    // Two rounds, because writing a limited count back into the settings would show only in what
    // the second one sends.
    for (int send = 0; send < 2; ++send) {
        EXPECT_TRUE(sync.send_apply_line());
        const auto control = sockets.lines(kControl);
        ASSERT_GE(control.size(), 3u);
        // Each send adds three lines, so its apply line is third from the end: index 0 in the
        // first round, index 3 in the second.
        EXPECT_EQ(control[control.size() - 3], "ZDAPPLY 1 2 640 100 1 144 4 2 420");
        EXPECT_EQ(control.back(), "ZDROI jpeg 50 75 63 20 bottom 50 30 2 0 120");
        EXPECT_EQ(settings.fullscreenCores, 2);
        EXPECT_EQ(settings.centreCores, 2);
    }
}

TEST_F(CaptureParamSyncTest, TheVideoSendIsSkippedWhenBothHandlesAreTheSame) {
    connect(kControl, kControl);
    EXPECT_TRUE(sync.apply_roi_strategy(true));
    // Two region lines are the control connection's own pair; a third would mean the video copy
    // went to the same socket as well.
    EXPECT_EQ(sockets.lines(kControl).size(), 2u);
}

TEST_F(CaptureParamSyncTest, ApplyScreenWithoutAConnectionShowsTheBoxAndKeepsTheResendPending) {
    EXPECT_FALSE(sync.apply_screen_params(true));
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].first, u"Zandrel投屏设置");
    EXPECT_EQ(host.boxes[0].second, kScreenParamsNoConnection);
    const std::u16string& status = host.status[sid::kScreenStatus];
    // The last 11 UTF-16 units are the connection part of the status, so the parameter summary
    // before it does not matter here.
    EXPECT_EQ(status.substr(status.size() - 11), u"未连接，连接后自动下发");
    EXPECT_TRUE(sync.resend_pending());
    EXPECT_TRUE(sockets.received.empty());
}

TEST_F(CaptureParamSyncTest, AnAutomaticApplyWithoutAConnectionShowsNoBox) {
    EXPECT_FALSE(sync.apply_screen_params(false));
    // With a JPEG region the video call succeeds because there is nothing to send, so its result
    // counts only when the stored region type is H.264.
    EXPECT_FALSE(sync.apply_video_preset(false) && settings.regionH264);
    EXPECT_FALSE(sync.apply_roi_strategy(false));
    EXPECT_TRUE(host.boxes.empty());
}

TEST_F(CaptureParamSyncTest, AConnectionComingUpIsServedAtOnceWithTheAutoSyncStatus) {
    EXPECT_FALSE(sync.apply_screen_params(true));
    // A pass without a connection comes first, so the pass 10 ms later would be held back if
    // pacing also applied to a new connection.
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

TEST_F(CaptureParamSyncTest, APendingResendOnAnOpenConnectionIsRetriedEveryHalfSecond) {
    connect(kControl);
    sync.auto_sync_screen_params();
    // Forgets the lines of the first delivery, so what is counted below comes from the retry
    // alone.
    sockets.received.clear();
    sync.request_resend();
    // One millisecond short of the half second since the first pass; the next step reaches exactly
    // 500 ms, which must be enough.
    now += 499'000'000;
    sync.auto_sync_screen_params();
    EXPECT_TRUE(sockets.received.empty());
    now += 1'000'000;
    sync.auto_sync_screen_params();
    EXPECT_EQ(sockets.lines(kControl).size(), 3u);
    EXPECT_FALSE(sync.resend_pending());
}

// A failed automatic send ends that connection; its receiver connects again and the new connection
// gets the parameters at once.
TEST_F(CaptureParamSyncTest, AFailedResendEndsTheConnectionAndTheNextOneIsServedAtOnce) {
    connect(kControl);
    sockets.broken = {kControl};
    sync.auto_sync_screen_params();
    EXPECT_TRUE(sync.resend_pending());
    EXPECT_EQ(sockets.shut, std::vector<SocketHandle>{kControl});
    // The shutdown alone is not enough: the handle must be cleared too, or later passes would
    // still take the connection for open.
    EXPECT_FALSE(channel.is_control_channel_open());
    // This pass sees that no connection is there, so the next handle counts as a new one.
    sync.auto_sync_screen_params();
    // Used here as the new control handle, since kControl still refuses everything. Only 1 ms
    // passes, so the send is not waiting for the half second.
    connect(kVideo);
    now += 1'000'000;
    sync.auto_sync_screen_params();
    EXPECT_EQ(sockets.lines(kVideo).size(), 3u);
    EXPECT_FALSE(sync.resend_pending());
}

// A line cut short would leave its start on the stream and the next line glued to it: the
// connection is shut down, its handle cleared, and nothing more is written to it.
TEST_F(CaptureParamSyncTest, APartialOrFailedSendShutsThatConnectionDown) {
    struct Case {
        const char* what;
        bool partial;
        bool onVideo;
    };
    // Covers both kinds of failure on both connections; state, sockets and channel are built anew
    // per case so nothing carries over.
    for (const Case c : {Case{"failed control send", false, false}, Case{"partial control send", true, false},
                         Case{"failed video send", false, true}, Case{"partial video send", true, true}}) {
        SharedViewState s;
        FakeSockets socks;
        CaptureParamChannel ch{s, socks.fn(), socks.shutdown_fn()};
        s.controlSocket = kControl;
        s.videoSocket = kVideo;
        const SocketHandle bad = c.onVideo ? kVideo : kControl;
        (c.partial ? socks.stalling : socks.broken).push_back(bad);
        const CaptureLineChannels sent = ch.send_control_and_video_line("ZDVIDPRESET 2 40 144 1\n");
        // The failed connection reports false and the other true: one failure must not keep the
        // line from the healthy connection.
        EXPECT_EQ(sent.control, c.onVideo) << c.what;
        EXPECT_EQ(sent.video, !c.onVideo) << c.what;
        // Exactly one entry: the bad connection is shut down once and the healthy one is left
        // alone.
        EXPECT_EQ(socks.shut, std::vector<SocketHandle>{bad}) << c.what;
        EXPECT_EQ(c.onVideo ? s.videoSocket : s.controlSocket, kInvalidSocketHandle) << c.what;
        EXPECT_EQ(c.onVideo ? s.controlSocket : s.videoSocket, c.onVideo ? kControl : kVideo) << c.what;
        // The next line goes only where a whole line can follow.
        const std::string before = socks.received[bad];
        // A partial case has "ZDVI" on the bad socket by now; comparing with the earlier content
        // proves that no byte was added behind it.
        ch.send_control_and_video_line("ZDVIDPRESET 3 40 144 1\n");
        EXPECT_EQ(socks.received[bad], before) << c.what;
        // The healthy connection received both lines, so it stayed in use after the other one was
        // closed.
        EXPECT_EQ(socks.lines(c.onVideo ? kControl : kVideo).size(), 2u) << c.what;
    }
}

TEST_F(CaptureParamSyncTest, ACutShortControlLineEndsTheConnectionForBothHandlesWhenTheyAreOne) {
    connect(kControl, kControl);
    sockets.stalling = {kControl};
    // The socket takes 4 bytes of the line and then refuses. As both handles name the same
    // connection, clearing only the control one would leave the video side writing behind the
    // fragment.
    EXPECT_FALSE(channel.send_control_line("ZDROI jpeg 50 75 63 20 bottom 50 30 4 0 120\n"));
    EXPECT_EQ(shared.controlSocket, kInvalidSocketHandle);
    EXPECT_EQ(shared.videoSocket, kInvalidSocketHandle);
}

// The automatic re-send sends what is stored: slider moves the user has not applied stay out.
TEST_F(CaptureParamSyncTest, TheAutomaticResendSendsTheStoredSettingsNotTheSliders) {
    settings.jpegQuality = 80;
    host.sliderQuality = 61;  // moved, not applied
    connect(kControl);
    sync.auto_sync_screen_params();
    EXPECT_EQ(sockets.lines(kControl).at(0), "ZDAPPLY 1 2 640 80 1 144 7 2 420");
    EXPECT_EQ(settings.jpegQuality, 80);
    // The counters prove that the automatic pass did not read the window, not merely that the
    // values happened to match.
    EXPECT_EQ(host.screenReads, 0);
    EXPECT_EQ(host.roiReads, 0);
    // Applying is what stores the sliders.
    EXPECT_TRUE(sync.apply_screen_params(true));
    EXPECT_EQ(settings.jpegQuality, 61);
}

TEST_F(CaptureParamSyncTest, LosingTheConnectionMarksAResendForTheNextOne) {
    connect(kControl);
    sync.auto_sync_screen_params();
    ASSERT_FALSE(sync.resend_pending());
    // An invalid handle stands for the lost connection; the following pass is what notices it and
    // marks the resend.
    connect(kInvalidSocketHandle);
    sync.auto_sync_screen_params();
    EXPECT_TRUE(sync.resend_pending());
    EXPECT_FALSE(sync.control_seen());
    // A handle value different from the earlier one, so its lines can be counted separately.
    connect(kVideo);  // a new control connection
    sync.auto_sync_screen_params();
    EXPECT_EQ(sockets.lines(kVideo).size(), 3u);
}

TEST_F(CaptureParamSyncTest, ASlotLoadResendsAtTheNextPassEvenOnAnOpenConnection) {
    connect(kControl);
    sync.auto_sync_screen_params();
    sockets.received.clear();
    // Unlike request_resend, this does not wait for the half second: the clock stands still
    // between the two passes, yet the lines go out.
    sync.request_resend_now();
    sync.auto_sync_screen_params();
    EXPECT_EQ(sockets.lines(kControl).size(), 3u);
}

TEST_F(CaptureParamSyncTest, AFailedRegionSendAlsoKeepsTheApplyPending) {
    connect(kControl);
    int calls = 0;
    CaptureParamChannel flaky(
        shared,
        [&](SocketHandle, const char*, std::size_t n) -> std::int64_t {
            // The first send takes the whole apply line and the next one, carrying the region
            // line, fails. The resend may be cleared only when both have gone out, or the phone
            // would keep an old region setting.
            return ++calls == 1 ? static_cast<std::int64_t>(n) : -1;
        },
        sockets.shutdown_fn());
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
    // The video fields are not read either, so values typed there are not stored by an apply that
    // has no use for them.
    EXPECT_EQ(host.videoReads, 0);
}

TEST_F(CaptureParamSyncTest, VideoParametersGoToBothConnections) {
    connect(kControl, kVideo);
    host.radioH264 = true;
    settings.iframeMode = 1;
    EXPECT_TRUE(sync.apply_video_preset(true));
    // One line on each connection, unlike the region line, which goes out twice on control.
    EXPECT_EQ(sockets.lines(kControl), std::vector<std::string>{"ZDVIDPRESET 2 40 144 1"});
    EXPECT_EQ(sockets.lines(kVideo), std::vector<std::string>{"ZDVIDPRESET 2 40 144 1"});
    EXPECT_EQ(host.status[sid::kVideoStatus], video_params_status(settings, true, true));
    EXPECT_EQ(host.status[sid::kVideoStatus].substr(host.status[sid::kVideoStatus].size() - 11),
              u"已发送到控制+视频通道");
}

// The status names only the connections that took the line; the box comes when none did.
TEST_F(CaptureParamSyncTest, VideoParametersNameOnlyTheChannelsThatTookThem) {
    host.radioH264 = true;
    struct Case {
        std::vector<SocketHandle> broken;
        bool ok;
        const char16_t* ending;
    };
    const Case cases[] = {{{kControl}, true, u"已发送到视频通道"},
                          {{kVideo}, true, u"已发送到控制通道"},
                          {{kControl, kVideo}, false, u"未连接，连接后再应用"}};
    for (const Case& c : cases) {
        // Needed in each round, because the failed sends of the round before cleared the handles.
        connect(kControl, kVideo);
        sockets.broken = c.broken;
        host.boxes.clear();
        EXPECT_EQ(sync.apply_video_preset(true), c.ok);
        const std::u16string& status = host.status[sid::kVideoStatus];
        const std::u16string ending(c.ending);
        ASSERT_GE(status.size(), ending.size());
        // Compared from the end with the length of each ending, as the three texts differ in
        // length.
        EXPECT_EQ(status.substr(status.size() - ending.size()), ending);
        EXPECT_EQ(host.boxes.size(), c.ok ? 0u : 1u);
    }
    // The boxes are cleared in each round, so this is the one from the last case, where both
    // connections refused.
    EXPECT_EQ(host.boxes.at(0).first, u"H.264视频参数");
}

TEST_F(CaptureParamSyncTest, RoiStrategyWithJpegDropsTheCentrePictureAndReportsMissingConnection) {
    settings.regionH264 = false;
    EXPECT_FALSE(sync.apply_roi_strategy(true));
    // The centre picture is dropped even though the send failed for want of a connection.
    EXPECT_EQ(host.roiClears, 1);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].first, u"ROI策略");
    const std::u16string& status = host.status[sid::kRoiStatus];
    // The 12 units include the two spaces that set the connection part off from the summary.
    EXPECT_EQ(status.substr(status.size() - 12), u"  未连接，连接后再应用");
}

TEST_F(CaptureParamSyncTest, ApplyUsesThePhonesCoreLimit) {
    connect(kControl);
    host.cores = 6;
    settings.fullscreenCores = 10;
    EXPECT_TRUE(sync.send_apply_line());
    EXPECT_EQ(sockets.lines(kControl)[0], "ZDAPPLY 1 2 640 100 1 144 6 2 420");
    EXPECT_EQ(settings.fullscreenCores, 10) << "only the line is limited";
}

}  // namespace
