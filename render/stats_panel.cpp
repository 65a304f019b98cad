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
// Surface rows grow in steps, so a panel a line taller does not make a new texture.
constexpr int kSurfaceRowStep = 256;

// Bytes of that many rows of the surface.
std::size_t surface_bytes(int rows) {
    return static_cast<std::size_t>(kPanelMaxWidth) * static_cast<std::size_t>(rows) * 4u;
}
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

// The height of a panel of lines of these heights.
std::int64_t panel_height(int lineCount, std::int64_t sumOfHeights) {
    return static_cast<std::int64_t>(lineCount + 2) * kLineGap + sumOfHeights;
}

// Keeps the lines a panel of at most maxHeight holds. When some are left out, the last kept line
// says so, and as many lines before it as fit are kept; a panel too short even for that keeps the
// mark alone (cut at the panel's edge).
void fit_to_height(std::vector<std::u16string>& lines, std::vector<int>& heights, int maxHeight,
                   PanelTextRasterizer& rasterizer) {
    std::int64_t sum = 0;
    for (int h : heights) sum += h;
    if (panel_height(static_cast<int>(lines.size()), sum) <= maxHeight) return;
    const int markHeight = std::max(rasterizer.measure(kPanelLinesLeftOut).height, 1);
    std::size_t kept = 0;
    std::int64_t keptSum = markHeight;
    while (kept < lines.size() && panel_height(static_cast<int>(kept) + 2, keptSum + heights[kept]) <= maxHeight) {
        keptSum += heights[kept];
        ++kept;
    }
    lines.resize(kept);
    heights.resize(kept);
    lines.emplace_back(kPanelLinesLeftOut);
    heights.push_back(markHeight);
}

}  // namespace

int StatsPanel::width_limit(int clientWidth) { return std::clamp(clientWidth - 2 * kPanelMargin, 1, kPanelMaxWidth); }

int StatsPanel::height_limit(int clientHeight) {
    return std::clamp(clientHeight - 2 * kPanelMargin, 1, kPanelMaxHeight);
}

StatsPanel::StatsPanel(std::int64_t steadyNowNs)
    : pixels_(surface_bytes(kPanelFirstRows), 0), lastBuildNs_(steadyNowNs - kFirstBuildBackdateNs) {}

bool StatsPanel::build_due(std::int64_t steadyNowNs, const OverlaySettings& settings) const {
    return steadyNowNs - lastBuildNs_ >= settings.refresh_interval_ns();
}

void StatsPanel::grow_surface(int rows) {
    if (rows <= surfaceRows_) return;
    surfaceRows_ = std::min(kPanelMaxHeight, (rows + kSurfaceRowStep - 1) / kSurfaceRowStep * kSurfaceRowStep);
    pixels_.resize(surface_bytes(surfaceRows_), 0);
}

void StatsPanel::render_text(const std::vector<std::u16string>& givenLines, PanelTextRasterizer& rasterizer,
                             int maxWidth, int maxHeight) {
    if (std::none_of(givenLines.begin(), givenLines.end(), [](const std::u16string& l) { return !l.empty(); })) return;
    // Only the rows of the last panel hold anything.
    std::fill(pixels_.begin(), pixels_.begin() + static_cast<std::ptrdiff_t>(surface_bytes(height_)), std::uint8_t{0});
    width_ = 0;
    height_ = 0;
    const int panelLimit = std::clamp(maxWidth, 1, kPanelMaxWidth);
    const int heightLimit = std::clamp(maxHeight, 1, kPanelMaxHeight);
    if (!rasterizer.begin(panelLimit, heightLimit)) return;

    LineBreaker breaker(rasterizer, std::max(panelLimit - kWidthPadding, 1));
    std::vector<std::u16string> lines;
    for (const std::u16string& line : givenLines)
        if (!line.empty()) breaker.append(line, lines);
    lines.erase(std::remove_if(lines.begin(), lines.end(), [](const std::u16string& l) { return l.empty(); }),
                lines.end());

    std::vector<int> heights;
    for (const std::u16string& line : lines) heights.push_back(std::max(rasterizer.measure(line).height, 1));
    fit_to_height(lines, heights, heightLimit, rasterizer);

    std::int64_t widest = 0;
    std::int64_t sumHeights = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        widest = std::max<std::int64_t>(widest, rasterizer.measure(lines[i]).width);
        sumHeights += heights[i];
    }
    const int w =
        static_cast<int>(std::min<std::int64_t>(std::max<std::int64_t>(widest + kWidthPadding, 1), panelLimit));
    const int h = static_cast<int>(std::min<std::int64_t>(
        std::max<std::int64_t>(panel_height(static_cast<int>(lines.size()), sumHeights), 1), heightLimit));

    int y = kTextTop;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        rasterizer.draw(lines[i], kTextLeft, y, w - kTextLeft, y + heights[i] + 2);
        y += heights[i] + kLineGap;
    }

    const std::uint8_t* bitmap = rasterizer.bitmap();
    if (bitmap != nullptr) {
        grow_surface(h);
        const std::size_t srcRowBytes = static_cast<std::size_t>(panelLimit) * 4u;
        const std::size_t dstRowBytes = static_cast<std::size_t>(kPanelMaxWidth) * 4u;
        for (int row = 0; row < h; ++row) {
            const std::uint8_t* src = bitmap + srcRowBytes * static_cast<std::size_t>(row);
            std::uint8_t* dst = pixels_.data() + dstRowBytes * static_cast<std::size_t>(row);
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
    const float v1 = static_cast<float>(height_) / static_cast<float>(surfaceRows_);
    return QuadVertices{{{x0, y0, 0, 0, 0},
                         {x1, y0, 0, u1, 0},
                         {x1, y1, 0, u1, v1},
                         {x0, y0, 0, 0, 0},
                         {x1, y1, 0, u1, v1},
                         {x0, y1, 0, 0, v1}}};
}
