#include "render/stats_panel.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::int64_t kFirstBuildBackdateNs = 2'000'000'000;
constexpr int kTextLeft = 8;
constexpr int kTextTop = 6;
constexpr int kLineGap = 4;
constexpr int kWidthPadding = 16;
constexpr std::uint8_t kBackgroundThreshold = 8;  // anti-aliased fringes darker than this stay background
constexpr std::size_t kPanelBytes = static_cast<std::size_t>(kPanelMaxWidth) * kPanelMaxHeight * 4u;

}  // namespace

StatsPanel::StatsPanel(std::int64_t steadyNowNs)
    : pixels_(kPanelBytes, 0), lastBuildNs_(steadyNowNs - kFirstBuildBackdateNs) {}

bool StatsPanel::build_due(std::int64_t steadyNowNs, const OverlaySettings& settings) const {
    return steadyNowNs - lastBuildNs_ >= settings.refresh_interval_ns();
}

void StatsPanel::render_text(const std::vector<std::u16string>& lines, PanelTextRasterizer& rasterizer) {
    if (std::none_of(lines.begin(), lines.end(), [](const std::u16string& l) { return !l.empty(); })) return;
    std::fill(pixels_.begin(), pixels_.end(), std::uint8_t{0});
    width_ = 0;
    height_ = 0;
    if (!rasterizer.begin(kPanelMaxWidth, kPanelMaxHeight)) return;

    std::vector<int> heights;
    std::int64_t widest = 0;
    std::int64_t sumHeights = 0;
    for (const std::u16string& line : lines) {
        if (line.empty()) continue;
        const TextExtent e = rasterizer.measure(line);
        const int h = std::max(e.height, 1);
        heights.push_back(h);
        widest = std::max<std::int64_t>(widest, e.width);
        sumHeights += h;
    }
    const int count = static_cast<int>(heights.size());
    const int w = static_cast<int>(std::min<std::int64_t>(std::max<std::int64_t>(widest + kWidthPadding, 1), kPanelMaxWidth));
    const int h = static_cast<int>(std::min<std::int64_t>(
        std::max<std::int64_t>(static_cast<std::int64_t>(count + 2) * kLineGap + sumHeights, 1), kPanelMaxHeight));

    int y = kTextTop;
    std::size_t next = 0;
    for (const std::u16string& line : lines) {
        if (line.empty()) continue;
        const int lineH = heights[next++];
        if (y < kPanelMaxHeight) rasterizer.draw(line, kTextLeft, y, w - kTextLeft, y + lineH + 2);
        y += lineH + kLineGap;
    }

    const std::uint8_t* bitmap = rasterizer.bitmap();
    if (bitmap != nullptr) {
        const std::size_t rowBytes = static_cast<std::size_t>(kPanelMaxWidth) * 4u;
        for (int row = 0; row < h; ++row) {
            const std::uint8_t* src = bitmap + rowBytes * static_cast<std::size_t>(row);
            std::uint8_t* dst = pixels_.data() + rowBytes * static_cast<std::size_t>(row);
            for (int x = 0; x < w; ++x, src += 4, dst += 4) {
                const bool ink = src[0] > kBackgroundThreshold || src[1] > kBackgroundThreshold ||
                                 src[2] > kBackgroundThreshold;
                dst[0] = ink ? src[0] : 0;
                dst[1] = ink ? src[1] : 0;
                dst[2] = ink ? src[2] : 0;
                dst[3] = 255;
            }
        }
        width_ = w;
        height_ = h;
    }
    rasterizer.end();
}

QuadVertices StatsPanel::quad(int clientWidth, int clientHeight) const {
    const float W = static_cast<float>(std::max(clientWidth, 1));
    const float H = static_cast<float>(std::max(clientHeight, 1));
    const float x0 = 2.0f * kPanelMargin / W - 1.0f;
    const float y0 = 1.0f - 2.0f * kPanelMargin / H;
    const float x1 = x0 + 2.0f * static_cast<float>(width_) / W;
    const float y1 = y0 - 2.0f * static_cast<float>(height_) / H;
    const float u1 = static_cast<float>(width_) / kPanelMaxWidth;
    const float v1 = static_cast<float>(height_) / kPanelMaxHeight;
    return QuadVertices{{{x0, y0, 0, 0, 0}, {x1, y0, 0, u1, 0}, {x1, y1, 0, u1, v1},
                         {x0, y0, 0, 0, 0}, {x1, y1, 0, u1, v1}, {x0, y1, 0, 0, v1}}};
}
