/*
 * Checks the text lines of the statistics panel and the calculations behind them. Figures from the
 * snapshot and inputs are composed into UTF-16 lines, whose number depends on whether there is a
 * picture, on the layout and on the active streams. Tests address lines by index, so inserting or
 * reordering one shifts the expectations that follow. Names of keys and sampling modes come from
 * callbacks supplied by the caller.
 */
#include "render/stats_panel_lines.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using ::testing::HasSubstr;

// Each UTF-16 unit beyond ASCII becomes one '?', so positions in the result match those in the
// original line.
std::string ascii(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) out.push_back(c < 128 ? static_cast<char>(c) : '?');
    return out;
}

PanelNames names() {
    PanelNames n;
    n.hotkeyName = [](std::uint32_t key) { return key == 114 ? std::u16string(u"F3") : std::u16string(u"K"); };
    n.samplingModeName = [](int chroma) { return chroma == 444 ? std::u16string(u"极限") : std::u16string(u"高质"); };
    return n;
}

// The inputs point at the fixture's snapshot, and lines() composes afresh on each call, so a test
// can change a figure and read the lines again. Leaving out with_picture() selects the short panel
// without a picture.
class PanelLines : public ::testing::Test {
protected:
    StatisticsSnapshot snapshot;
    StatsPanelInputs in;
    void SetUp() override {
        in.snapshot = &snapshot;
        in.status = u"connecting to android";
        snapshot.screen.receivedFps = 30;
        snapshot.screen.publishedFps = 29.5;
        snapshot.screen.presentedFps = 29;
    }
    void with_picture() {
        in.pictureWidth = 720;
        in.pictureHeight = 1280;
    }
    std::vector<std::u16string> lines() { return compose_stats_panel_lines(in, names()); }
};

TEST_F(PanelLines, WithoutAPictureShowsStatusRatesAndHotkeys) {
    const auto l = lines();
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l[0], u"connecting to android");
    EXPECT_THAT(ascii(l[1]), HasSubstr("30.0"));
    EXPECT_THAT(ascii(l[1]), HasSubstr("29.5"));
    EXPECT_THAT(ascii(l[2]), HasSubstr("F3"));
}

TEST_F(PanelLines, TheStatusIsDrawnAsOneLineWithItsBreaksAsGaps) {
    struct Case {
        std::u16string status;
        std::u16string shown;
    };
    // A run of breaks or tabs becomes two spaces whatever its length: both "\r\n" and "\n\n\t" do.
    // At the start or end of the status the run is dropped.
    const Case cases[] = {
        {u"ADB连接失败：设备离线\r\n操作：拔插数据线", u"ADB连接失败：设备离线  操作：拔插数据线"},
        {u"a\n\n\tb", u"a  b"},
        {u"\r\nleading and trailing\r\n", u"leading and trailing"},
        {u"no breaks", u"no breaks"},
    };
    for (const Case& c : cases) {
        in.status = c.status;
        EXPECT_EQ(lines()[0], c.shown) << ascii(c.status);
    }
}

TEST_F(PanelLines, HotkeysAreNamedInTheirOrder) {
    in.settings.panelHotkeys = {5, 1, 2, 3, 4};
    PanelNames n;
    // Each key is named by its own digit, so the positions of the digits in the line reveal the
    // order of the hotkeys.
    n.hotkeyName = [](std::uint32_t key) { return std::u16string(1, static_cast<char16_t>(u'0' + key)); };
    const std::string line = ascii(compose_stats_panel_lines(in, n)[2]);
    ASSERT_NE(line.find('5'), std::string::npos);
    EXPECT_LT(line.find('5'), line.find('1'));
    EXPECT_LT(line.find('1'), line.find('2'));
    EXPECT_LT(line.find('2'), line.find('3'));
    EXPECT_LT(line.find('3'), line.find('4'));
}

TEST_F(PanelLines, DiagnosticLayoutListsStreamSyncStagesIntervalsAndParts) {
    with_picture();
    snapshot.splitEntryCount = 4;
    const auto l = lines();
    // size, rates, region, sync, two stage lines, intervals, two part lines (no region stages).
    ASSERT_EQ(l.size(), 9u);
    EXPECT_THAT(ascii(l[0]), HasSubstr("720x1280"));
    // "720x1280" and a space fill indexes 0 to 8, so the sampling mode's name starts at 9.
    EXPECT_EQ(l[0].find(u"高质"), 9u);
}

TEST_F(PanelLines, CompactOrPlainLayoutShowsTwoLines) {
    with_picture();
    // Compact mode takes precedence over debug mode when both are set.
    in.settings.compactMode = true;
    in.settings.debugMode = true;
    EXPECT_EQ(lines().size(), 2u);
    in.settings.compactMode = false;
    in.settings.debugMode = false;
    EXPECT_EQ(lines().size(), 2u);
}

TEST_F(PanelLines, CompactLayoutAddsTheRegionStreamToSizeAndRate) {
    with_picture();
    snapshot.screen.averageFrameKb = 100;
    snapshot.screen.bitrateMbps = 20;
    snapshot.roi.averagePacketKb = 50;
    // Frame sizes add up to 100 + 50 = 150, while the negative rate must not lower the sum: 20 + 0
    // = 20.
    snapshot.roi.bitrateMbps = -3;  // taken as 0
    in.settings.compactMode = true;
    const std::string first = ascii(lines()[0]);
    EXPECT_THAT(first, HasSubstr("150.0 KB"));
    EXPECT_THAT(first, HasSubstr("20.00 Mbps"));
}

TEST_F(PanelLines, ActiveRegionStreamAddsItsFiguresAndStages) {
    with_picture();
    snapshot.roi.decodedFps = 60;
    snapshot.roi.mode = 1;
    snapshot.roi.samples = 12;
    const auto l = lines();
    // One more than the seven lines of the diagnostic layout without parts: the region's stage
    // line, placed directly after the sync line.
    ASSERT_EQ(l.size(), 8u);
    EXPECT_THAT(ascii(l[2]), HasSubstr("60.0 fps"));
    EXPECT_THAT(ascii(l[4]), HasSubstr("12 samples"));
}

TEST_F(PanelLines, SyncLineShowsTheOffsetInMillisecondsAndFrames) {
    with_picture();
    snapshot.roi.decodedFps = 60;
    // The region was captured 15 ms later, and 15 * 60 / 1000 = 0.9 frames at the region's 60 fps.
    in.mainCaptureNs = 1'000'000'000;
    in.roiCaptureNs = 1'015'000'000;
    in.roiSequence = 2'000'000'005;
    in.mainSequence = 77;
    const std::string sync = ascii(lines()[3]);
    EXPECT_THAT(sync, HasSubstr("15.0 ms"));
    EXPECT_THAT(sync, HasSubstr("0.9 frames"));
    EXPECT_THAT(sync, HasSubstr("#2000000005"));
    EXPECT_THAT(sync, HasSubstr("#77"));
}

TEST(SyncOffset, LabelsWithinTwoMillisecondsAsInStep) {
    // A difference of exactly 2 ms is still in step. The sign follows the second time: 2.1 ms
    // earlier gives -1, 2.1 ms later gives 1.
    EXPECT_EQ(sync_offset(10'000'000, 12'000'000, 60).kind, 0);
    EXPECT_EQ(sync_offset(10'000'000, 7'900'000, 60).kind, -1);
    EXPECT_EQ(sync_offset(10'000'000, 12'100'000, 60).kind, 1);
    EXPECT_DOUBLE_EQ(sync_offset(0, 15'000'000, 60).frames, 0.9);
}

TEST_F(PanelLines, WithoutBothCaptureTimesTheSyncLineSaysSo) {
    with_picture();
    in.mainCaptureNs = 5;
    const std::string a = ascii(lines()[3]);
    // Now both times are known and the region's is almost 9 ms later, which is worded as "ahead".
    in.roiCaptureNs = 9'000'000;
    const std::string b = ascii(lines()[3]);
    EXPECT_NE(a, b);
    EXPECT_THAT(b, HasSubstr("ahead"));
}

struct SplitCase {
    int parts;
    std::size_t lines;
};

class SplitLines : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitLines, OneLinePerTwoParts) {
    StatisticsSnapshot s;
    s.splitEntryCount = GetParam().parts;
    std::vector<std::u16string> lines;
    append_split_stat_lines(s, lines);
    EXPECT_EQ(lines.size(), GetParam().lines);
}

// Counts are limited to 0..24 and halved rounding up: 5 parts need 3 lines, -3 need none, and 99
// are treated as 24.
INSTANTIATE_TEST_SUITE_P(Counts, SplitLines,
                         ::testing::Values(SplitCase{24, 12}, SplitCase{5, 3}, SplitCase{1, 1}, SplitCase{0, 0},
                                           SplitCase{-3, 0}, SplitCase{99, 12}));

TEST(SplitLineEntries, TheLastOfAnOddCountHasOneEntryAndFormatsFollowTheFigures) {
    StatisticsSnapshot s;
    s.splitEntryCount = 5;
    s.split.senderCpu = {0, 1, 2, 3, 4};
    s.split.senderMs[1] = 2.5;  // time only
    s.split.senderMs[2] = 3.0;
    // The value is shown in millions, 1500000 as c1.50, and the share in per cent, 125 per mille
    // as 12.5%. Part 0 has neither these nor a time, so its entry stays short.
    s.split.partValueC[2] = 1'500'000;  // with the value and share
    s.split.sharePermille[2] = 125;
    std::vector<std::u16string> lines;
    append_split_stat_lines(s, lines);
    ASSERT_EQ(lines.size(), 3u);
    const std::string first = ascii(lines[0]);
    EXPECT_THAT(first, HasSubstr("#0 cpu0"));
    EXPECT_THAT(first, HasSubstr("#1 cpu1 2.50ms"));
    EXPECT_THAT(ascii(lines[1]), HasSubstr("#2 cpu2 c1.50 12.5% 3.00ms"));
    const std::string last = ascii(lines[2]);
    EXPECT_THAT(last, HasSubstr("#4"));
    // The bar separates two entries on a line, so its absence proves that the fifth part stands
    // alone.
    EXPECT_EQ(last.find('|'), std::string::npos);
}

TEST(SplitLineEntries, LinesStayBelowTheirLimit) {
    StatisticsSnapshot s;
    s.splitEntryCount = 2;
    s.split.partKb[0] = 1e300;  // an absurd figure makes a long entry
    s.split.partKb[1] = 1e300;
    std::vector<std::u16string> lines;
    append_split_stat_lines(s, lines);
    ASSERT_EQ(lines.size(), 1u);
    // The limit holds for the composed line, not for each entry, so the long first entry must not
    // push the second past it.
    EXPECT_LT(lines[0].size(), kSplitLineLimit);
}

TEST(PanelCoreCount, DistinctSenderCoresElseTheConfiguredOnes) {
    StatisticsSnapshot s;
    OverlaySettings set;
    s.splitEntryCount = 4;
    s.split.senderCpu = {3, 3, 7, -1};
    // Core 3 counts once and -1 is skipped, leaving 3 and 7.
    EXPECT_EQ(panel_core_count(s, set), 2);

    // With no core known, the configured number for the capture mode is used instead.
    s.split.senderCpu.fill(-1);
    set.captureMode = 1;
    set.fullscreenCores = 30;  // limited to 24
    EXPECT_EQ(panel_core_count(s, set), 24);
    // A known part count caps the configured cores, 24 down to 6. The crop mode's 2 below is
    // already under that cap and stays.
    s.senderPartCount = 6;
    EXPECT_EQ(panel_core_count(s, set), 6);
    set.captureMode = 0;
    set.cropCores = 2;
    EXPECT_EQ(panel_core_count(s, set), 2);
}

}  // namespace
