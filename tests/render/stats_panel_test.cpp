#include "render/stats_panel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>

#include "render/stats_panel_lines.h"

namespace {

constexpr std::int64_t kMs = 1'000'000;

// Each character is 7 x 14 pixels; a drawn line fills its text rectangle with one colour.
class FakeRasterizer : public PanelTextRasterizer {
public:
    bool failBegin = false;
    int charWidth = 7;
    int lineHeight = 14;
    std::uint8_t ink[3] = {75, 184, 226};
    std::vector<std::string> drawn;
    std::vector<std::u16string> drawnWide;
    std::vector<int> tops;
    std::vector<int> bottoms;
    bool ended = false;

    bool begin(int width, int height) override {
        if (failBegin) return false;
        width_ = width;
        bits_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4u, 0);
        height_ = height;
        return true;
    }
    TextExtent measure(const std::u16string& line) override {
        return TextExtent{static_cast<int>(line.size()) * charWidth, lineHeight};
    }
    void draw(const std::u16string& line, int left, int top, int right, int bottom) override {
        drawn.emplace_back(line.begin(), line.end());
        drawnWide.push_back(line);
        tops.push_back(top);
        bottoms.push_back(bottom);
        const int textRight = std::min(right, left + static_cast<int>(line.size()) * charWidth);
        for (int y = std::max(top + 1, 0); y < std::min(bottom - 1, height_); ++y)
            for (int x = std::max(left, 0); x < std::min(textRight, width_); ++x) {
                std::uint8_t* p = &bits_[(static_cast<std::size_t>(y) * width_ + x) * 4];
                p[0] = ink[0];
                p[1] = ink[1];
                p[2] = ink[2];
            }
    }
    const std::uint8_t* bitmap() const override { return bits_.data(); }
    void end() override { ended = true; }

    void put(int x, int y, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
        std::uint8_t* p = &bits_[(static_cast<std::size_t>(y) * width_ + x) * 4];
        p[0] = b;
        p[1] = g;
        p[2] = r;
    }

private:
    std::vector<std::uint8_t> bits_;
    int width_ = 0;
    int height_ = 0;
};

const std::uint8_t* panel_pixel(const StatsPanel& p, int x, int y) {
    return p.pixels().data() + (static_cast<std::size_t>(y) * kPanelMaxWidth + x) * 4;
}

TEST(StatsPanelLayout, SizesThePanelToTheWidestLineAndTheLineHeights) {
    StatsPanel panel(0);
    FakeRasterizer text;
    panel.render_text({u"status", u"", u"received 30 fps", u"keys"}, text);
    EXPECT_EQ(panel.width(), 15 * 7 + 16);
    EXPECT_EQ(panel.height(), (3 + 2) * 4 + 3 * 14);  // empty lines are neither drawn nor counted
    EXPECT_EQ(text.drawn, (std::vector<std::string>{"status", "received 30 fps", "keys"}));
    EXPECT_EQ(text.tops, (std::vector<int>{6, 24, 42}));
    EXPECT_TRUE(text.ended);
}

TEST(StatsPanelLayout, ALineWiderThanThePanelIsCutAtItsWidth) {
    StatsPanel panel(0);
    FakeRasterizer text;
    panel.render_text({std::u16string(400, u'x')}, text);
    EXPECT_EQ(panel.width(), kPanelMaxWidth);
    // Text ends at the right margin: the last 8 columns stay background.
    EXPECT_EQ(panel_pixel(panel, kPanelMaxWidth - 9, 12)[2], 226);
    EXPECT_EQ(panel_pixel(panel, kPanelMaxWidth - 8, 12)[2], 0);
}

// The panel never runs past the window: a line too wide for the room the window leaves is broken
// into lines that fit, at its separators first, and no figure of it is lost.
std::vector<std::string> words(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const std::string& line : lines) {
        std::string word;
        for (char c : line + " ") {
            if (c == ' ' || c == '|') {
                if (!word.empty()) out.push_back(word);
                word.clear();
            } else {
                word += c;
            }
        }
    }
    return out;
}

std::vector<std::string> ascii_lines(const std::vector<std::u16string>& lines) {
    std::vector<std::string> out;
    for (const std::u16string& l : lines) out.emplace_back(l.begin(), l.end());
    return out;
}

TEST(StatsPanelLayout, ALineTooWideForTheWindowBreaksAtItsSeparatorAndTheRestIsIndented) {
    StatsPanel panel(0);
    FakeRasterizer text;
    const int room = 16 + 30 * 7;  // thirty characters of text
    panel.render_text({u"parts #0 cpu0 1.50ms 3.4KB  |  #1 cpu1 1.60ms 13.3KB", u"short line"}, text, room);
    EXPECT_EQ(text.drawn,
              (std::vector<std::string>{"parts #0 cpu0 1.50ms 3.4KB", "  #1 cpu1 1.60ms 13.3KB", "short line"}));
    EXPECT_EQ(panel.width(), 16 + 26 * 7);
    EXPECT_EQ(panel.height(), (3 + 2) * 4 + 3 * 14);
}

TEST(StatsPanelLayout, ASeparatorPartTooWideOnItsOwnBreaksAtItsSpaces) {
    StatsPanel panel(0);
    FakeRasterizer text;
    panel.render_text({u"region 12.0 KB | decode 2.50 ms at 100,200 320x240 coded 320x240"}, text, 16 + 24 * 7);
    EXPECT_EQ(text.drawn, (std::vector<std::string>{"region 12.0 KB", "  decode 2.50 ms at", "  100,200 320x240 coded",
                                                    "  320x240"}));
    EXPECT_LE(panel.width(), 16 + 24 * 7);
}

TEST(StatsPanelLayout, AWordWiderThanTheRoomStaysWholeAndIsCutAtThePanelEdge) {
    StatsPanel panel(0);
    FakeRasterizer text;
    panel.render_text({u"status " + std::u16string(40, u'x') + u" end"}, text, 16 + 20 * 7);
    EXPECT_EQ(text.drawn, (std::vector<std::string>{"status", "  " + std::string(40, 'x'), "  end"}));
    EXPECT_EQ(panel.width(), 16 + 20 * 7);
}

// The diagnostic panel of a picture in this many parts.
std::vector<std::u16string> diagnostic_lines(int parts) {
    StatisticsSnapshot snapshot;
    snapshot.screen = ScreenStreamStats{30.4, 30.4, 28.9, 18.91, 76.0, 38.0, 38.0};
    snapshot.splitEntryCount = parts;
    snapshot.senderPartCount = 8;
    for (int i = 0; i < parts; ++i) {
        snapshot.split.senderCpu[i] = i % 8;
        snapshot.split.senderMs[i] = 1.5 + 0.1 * i;
        snapshot.split.partKb[i] = 10.9 + i;
        snapshot.split.partValueC[i] = 1'000'000 + i;
        snapshot.split.sharePermille[i] = (1000 + parts / 2) / parts;
    }
    StatsPanelInputs in;
    in.snapshot = &snapshot;
    in.pictureWidth = 720;
    in.pictureHeight = 1280;
    in.settings.debugMode = true;
    in.settings.compactMode = false;
    return compose_stats_panel_lines(in, PanelNames{});
}

// The demo's panel: a 720 x 1280 picture in 7 parts, the diagnostic layout, in windows from narrow
// to wide. Every line fits and every figure is still there, in order.
TEST(StatsPanelLayout, TheDiagnosticPanelOfSevenPartsFitsEveryWindowWidth) {
    const std::vector<std::u16string> lines = diagnostic_lines(7);
    ASSERT_GE(lines.size(), 11u);
    for (int clientWidth : {240, 360, 509, 720, 1280, 2400}) {
        SCOPED_TRACE(clientWidth);
        StatsPanel panel(0);
        FakeRasterizer text;
        const int room = StatsPanel::width_limit(clientWidth);
        panel.render_text(lines, text, room);
        EXPECT_LE(kPanelMargin + panel.width(), clientWidth - kPanelMargin) << "the panel runs past the window";
        for (const std::string& drawn : text.drawn)
            EXPECT_LE(static_cast<int>(drawn.size()) * text.charWidth, room - 16) << drawn;
        EXPECT_EQ(words(text.drawn), words(ascii_lines(lines)));
        EXPECT_GE(text.drawn.size(), lines.size());
    }
}

// A line exactly as wide as the room fits it: it is drawn whole, not broken.
TEST(StatsPanelLayout, ALineExactlyAsWideAsTheRoomStaysWhole) {
    StatsPanel panel(0);
    FakeRasterizer text;
    const std::u16string line = u"parts #0 1.50ms | #1 1.60ms 12";
    ASSERT_EQ(line.size(), 30u);
    panel.render_text({line}, text, 16 + 30 * 7);
    EXPECT_EQ(text.drawn, (std::vector<std::string>{"parts #0 1.50ms | #1 1.60ms 12"}));
    EXPECT_EQ(panel.width(), 16 + 30 * 7);
    // One pixel less and it breaks at its separator.
    FakeRasterizer narrower;
    panel.render_text({line}, narrower, 16 + 30 * 7 - 1);
    EXPECT_EQ(narrower.drawn, (std::vector<std::string>{"parts #0 1.50ms", "  #1 1.60ms 12"}));
}

// Wrapped into a narrow window the lines grow in number: the panel holds every one of them, in
// order, as long as the window is tall enough, and never runs past its bottom.
TEST(StatsPanelLayout, ThePanelHoldsEveryLineUpToTheWindowsHeight) {
    int tallest = 0;
    for (int parts : {7, 24}) {
        const std::vector<std::u16string> lines = diagnostic_lines(parts);
        for (int clientWidth : {120, 240, 360}) {
            SCOPED_TRACE(testing::Message() << parts << " parts, " << clientWidth << " px wide");
            StatsPanel panel(0);
            FakeRasterizer text;
            const int clientHeight = 4000;
            const int room = StatsPanel::height_limit(clientHeight);
            panel.render_text(lines, text, StatsPanel::width_limit(clientWidth), room);
            EXPECT_EQ(words(text.drawn), words(ascii_lines(lines))) << "lines were left out";
            EXPECT_LE(panel.height(), room);
            tallest = std::max(tallest, panel.height());
            EXPECT_GE(panel.surface_rows(), panel.height());
            EXPECT_EQ(panel.pixels().size(), static_cast<std::size_t>(kPanelMaxWidth) * panel.surface_rows() * 4u);
            ASSERT_FALSE(text.bottoms.empty());
            EXPECT_LE(text.bottoms.back(), panel.height()) << "the last line runs past the panel";
            // The texture's part the quad shows is the panel's part of the surface.
            EXPECT_FLOAT_EQ(panel.quad(clientWidth, clientHeight)[2].v,
                            static_cast<float>(panel.height()) / static_cast<float>(panel.surface_rows()));
        }
    }
    EXPECT_GT(tallest, kPanelFirstRows) << "no case needed a panel taller than the first surface";
}

// A window too short for every line: the panel fills the room, the lines it draws come in order,
// and its last line says that lines are left out, so it never ends in the middle.
TEST(StatsPanelLayout, APanelTooShortForItsLinesSaysThatLinesAreLeftOut) {
    const std::vector<std::u16string> lines = diagnostic_lines(24);
    const std::vector<std::string> all = words(ascii_lines(lines));
    for (const auto& [clientWidth, clientHeight] : {std::pair{120, 300}, {240, 533}, {1280, 200}, {240, 40}}) {
        SCOPED_TRACE(testing::Message() << clientWidth << " x " << clientHeight);
        StatsPanel panel(0);
        FakeRasterizer text;
        const int room = StatsPanel::height_limit(clientHeight);
        panel.render_text(lines, text, StatsPanel::width_limit(clientWidth), room);
        EXPECT_LE(kPanelMargin + panel.height(), clientHeight - kPanelMargin) << "the panel runs past the window";
        ASSERT_FALSE(text.drawnWide.empty());
        EXPECT_EQ(text.drawnWide.back(), kPanelLinesLeftOut);
        std::vector<std::string> drawn(text.drawn.begin(), text.drawn.end() - 1);
        const std::vector<std::string> shown = words(drawn);
        ASSERT_LT(shown.size(), all.size());
        EXPECT_EQ(shown,
                  std::vector<std::string>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(shown.size())));
        // Every line drawn before the mark lies inside the panel; another would not have fitted.
        for (std::size_t i = 0; i + 1 < text.bottoms.size(); ++i) EXPECT_LE(text.bottoms[i], panel.height());
        EXPECT_GT(panel.height() + 14 + 4, room) << "room for another line was left";
    }
    // A room too small even for the mark shows the mark cut at the panel's edge.
    StatsPanel tiny(0);
    FakeRasterizer text;
    tiny.render_text(lines, text, 200, 10);
    EXPECT_EQ(tiny.height(), 10);
    EXPECT_EQ(text.drawnWide, (std::vector<std::u16string>{kPanelLinesLeftOut}));
}

// A window made taller and shorter again and again: the surface keeps the rows it grew to, so the
// texture is not made again on every resize, and the quad shows just the panel's rows of it.
TEST(StatsPanelLayout, ResizingBackAndForthKeepsTheSurfaceAndShowsOnlyThePanel) {
    const std::vector<std::u16string> lines = diagnostic_lines(24);
    StatsPanel panel(0);
    int grownTo = 0;
    for (int round = 0; round < 3; ++round) {
        for (const int clientHeight : {4000, 300, 40, 0, 1500}) {
            SCOPED_TRACE(testing::Message() << "round " << round << ", " << clientHeight << " px tall");
            FakeRasterizer text;
            panel.render_text(lines, text, StatsPanel::width_limit(120), StatsPanel::height_limit(clientHeight));
            if (grownTo == 0) grownTo = panel.surface_rows();
            EXPECT_EQ(panel.surface_rows(), grownTo);
            EXPECT_GE(panel.height(), 1);
            EXPECT_LE(panel.height(), StatsPanel::height_limit(clientHeight));
            EXPECT_FLOAT_EQ(panel.quad(120, clientHeight)[2].v,
                            static_cast<float>(panel.height()) / static_cast<float>(grownTo));
        }
    }
    EXPECT_GT(grownTo, kPanelFirstRows);
}

TEST(StatsPanelLayout, ManyLinesAreLimitedToThePanelHeight) {
    StatsPanel panel(0);
    FakeRasterizer text;
    panel.render_text(std::vector<std::u16string>(300, u"line"), text);
    EXPECT_LE(panel.height(), kPanelMaxHeight);
    EXPECT_GT(panel.height(), kPanelMaxHeight - 18) << "room for another line was left";
    ASSERT_FALSE(text.drawnWide.empty());
    EXPECT_EQ(text.drawnWide.back(), kPanelLinesLeftOut);
}

TEST(StatsPanelPixels, InkKeepsItsColourAndEverythingElseIsOpaqueBlack) {
    StatsPanel panel(0);
    FakeRasterizer text;
    text.charWidth = 0;  // lines draw no ink of their own; the test places it
    struct Probe : FakeRasterizer {
        void draw(const std::u16string&, int, int, int, int) override {
            put(20, 10, 9, 0, 0);  // just above the threshold in blue
            put(21, 10, 8, 8, 8);  // a dark fringe: background
            put(22, 10, 1, 2, 200);
        }
    } probe;
    panel.render_text({std::u16string(10, u'a')}, probe);
    ASSERT_GT(panel.width(), 22);
    const std::uint8_t* a = panel_pixel(panel, 20, 10);
    EXPECT_EQ(a[0], 9);
    EXPECT_EQ(a[3], 255);
    const std::uint8_t* b = panel_pixel(panel, 21, 10);
    EXPECT_EQ(b[0] + b[1] + b[2], 0);
    EXPECT_EQ(b[3], 255);
    const std::uint8_t* c = panel_pixel(panel, 22, 10);
    EXPECT_EQ(c[2], 200);
    EXPECT_EQ(c[1], 2);
    // Outside the panel area the buffer stays transparent.
    EXPECT_EQ(panel_pixel(panel, panel.width(), 0)[3], 0);
    EXPECT_EQ(panel_pixel(panel, 0, panel.height())[3], 0);
}

TEST(StatsPanelPixels, AFailingRasterizerLeavesAnEmptyPanel) {
    StatsPanel panel(0);
    FakeRasterizer good;
    panel.render_text({u"status"}, good);
    ASSERT_GT(panel.width(), 0);
    FakeRasterizer bad;
    bad.failBegin = true;
    panel.render_text({u"status"}, bad);
    EXPECT_EQ(panel.width(), 0);
    EXPECT_EQ(panel.height(), 0);
    EXPECT_EQ(panel_pixel(panel, 10, 10)[3], 0);
}

TEST(StatsPanelPixels, OnlyEmptyLinesKeepThePreviousPanel) {
    StatsPanel panel(0);
    FakeRasterizer text;
    panel.render_text({u"status"}, text);
    const int w = panel.width();
    panel.render_text({u"", u""}, text);
    EXPECT_EQ(panel.width(), w);
}

TEST(StatsPanelTiming, TheFirstBuildIsDueAtOnceThenOncePerRefreshInterval) {
    StatsPanel panel(1000 * kMs);
    OverlaySettings s;
    s.hudRefreshMs = 200;
    EXPECT_TRUE(panel.build_due(1000 * kMs, s));
    panel.mark_built(1000 * kMs);
    EXPECT_FALSE(panel.build_due(1199 * kMs, s));
    EXPECT_TRUE(panel.build_due(1200 * kMs, s));
    s.hudRefreshMs = 5;  // limited to 100
    EXPECT_FALSE(panel.build_due(1099 * kMs, s));
    EXPECT_TRUE(panel.build_due(1100 * kMs, s));
    s.hudRefreshMs = 60000;  // limited to 1000
    EXPECT_TRUE(panel.build_due(2000 * kMs, s));
}

TEST(StatsPanelQuad, CoversClientPixelsTwelveToTwelvePlusThePanelSize) {
    StatsPanel panel(0);
    FakeRasterizer text;
    panel.render_text({std::u16string(12, u'x')}, text);  // 100 x 26
    ASSERT_EQ(panel.width(), 100);
    ASSERT_EQ(panel.height(), 26);
    const QuadVertices q = panel.quad(800, 600);
    EXPECT_FLOAT_EQ(q[0].x, 24.0f / 800 - 1);
    EXPECT_FLOAT_EQ(q[0].y, 1 - 24.0f / 600);
    EXPECT_FLOAT_EQ(q[2].x, 24.0f / 800 - 1 + 200.0f / 800);
    EXPECT_FLOAT_EQ(q[2].y, 1 - 24.0f / 600 - 52.0f / 600);
    EXPECT_FLOAT_EQ(q[2].u, 100.0f / kPanelMaxWidth);
    EXPECT_FLOAT_EQ(q[2].v, 26.0f / kPanelFirstRows);
    EXPECT_FLOAT_EQ(q[5].u, 0.0f);
    EXPECT_FLOAT_EQ(q[5].v, q[2].v);
}

}  // namespace
