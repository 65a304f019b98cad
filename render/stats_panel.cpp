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
constexpr char16_t kContinuationIndent[] = u"  ";

bool is_space(char16_t c) { return c == u' ' || c == u'\t'; }

std::u16string trimmed_right(std::u16string text) {
    while (!text.empty() && is_space(text.back())) text.pop_back();
    return text;
}

class LineBreaker {
public:
    LineBreaker(PanelTextRasterizer& rasterizer, int textWidth) : rasterizer_(rasterizer), textWidth_(textWidth) {}

    bool fits(const std::u16string& text) { return rasterizer_.measure(text).width <= textWidth_; }

    // The line as it is when it fits, else its pieces, the first as it starts, the others indented.
    void append(const std::u16string& line, std::vector<std::u16string>& out) {
        if (fits(line)) {
            out.push_back(line);
            return;
        }
        std::u16string rest = line;
        std::u16string indent;
        while (!rest.empty()) {
            if (fits(indent + rest)) {
                out.push_back(indent + rest);
                return;
            }
            std::size_t cut = longest_head(rest, indent, u'|');
            if (cut == std::u16string::npos) cut = longest_head(rest, indent, u' ');
            // A word wider than the room on its own stays whole on its line and is cut there.
            if (cut == std::u16string::npos) cut = std::min(rest.find_first_of(u"| ", 1), rest.size());
            out.push_back(indent + trimmed_right(rest.substr(0, cut)));
            std::size_t next = std::min(rest.size(), cut + 1);  // past the separator
            while (next < rest.size() && is_space(rest[next])) ++next;
            rest.erase(0, next);
            indent = kContinuationIndent;
        }
    }

private:
    // The last separator before which the text (trimmed) still fits after the indent; npos when
    // none does. Widths grow with the text, so the search stops at the first that does not fit.
    std::size_t longest_head(const std::u16string& text, const std::u16string& indent, char16_t separator) {
        std::size_t best = std::u16string::npos;
        for (std::size_t at = text.find(separator, 1); at != std::u16string::npos; at = text.find(separator, at + 1)) {
            const std::u16string head = trimmed_right(text.substr(0, at));
            if (head.empty()) continue;
            if (!fits(indent + head)) break;
            best = at;
        }
        return best;
    }

    PanelTextRasterizer& rasterizer_;
    int textWidth_;
};

}  // namespace

int StatsPanel::width_limit(int clientWidth) { return std::clamp(clientWidth - 2 * kPanelMargin, 1, kPanelMaxWidth); }

StatsPanel::StatsPanel(std::int64_t steadyNowNs)
    : pixels_(kPanelBytes, 0), lastBuildNs_(steadyNowNs - kFirstBuildBackdateNs) {}

bool StatsPanel::build_due(std::int64_t steadyNowNs, const OverlaySettings& settings) const {
    return steadyNowNs - lastBuildNs_ >= settings.refresh_interval_ns();
}

void StatsPanel::render_text(const std::vector<std::u16string>& givenLines, PanelTextRasterizer& rasterizer,
                             int maxWidth) {
    if (std::none_of(givenLines.begin(), givenLines.end(), [](const std::u16string& l) { return !l.empty(); })) return;
    std::fill(pixels_.begin(), pixels_.end(), std::uint8_t{0});
    width_ = 0;
    height_ = 0;
    if (!rasterizer.begin(kPanelMaxWidth, kPanelMaxHeight)) return;

    const int panelLimit = std::clamp(maxWidth, 1, kPanelMaxWidth);
    LineBreaker breaker(rasterizer, std::max(panelLimit - kWidthPadding, 1));
    std::vector<std::u16string> lines;
    for (const std::u16string& line : givenLines)
        if (!line.empty()) breaker.append(line, lines);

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
    const int w =
        static_cast<int>(std::min<std::int64_t>(std::max<std::int64_t>(widest + kWidthPadding, 1), panelLimit));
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
    return QuadVertices{{{x0, y0, 0, 0, 0},
                         {x1, y0, 0, u1, 0},
                         {x1, y1, 0, u1, v1},
                         {x0, y0, 0, 0, 0},
                         {x1, y1, 0, u1, v1},
                         {x0, y1, 0, 0, v1}}};
}
