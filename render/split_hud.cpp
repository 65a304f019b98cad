/*
 * Marks the parts of a split JPEG frame in a picture and labels those with enough room.
 * SplitHud::draw holds a copy of the split figures between refreshes, so the labels stay readable,
 * while the regions are worked out again from the current settings and picture size on each draw.
 * split_regions yields the two regions, classify_tile_against_roi weighs a part's rectangle
 * against them, and the resulting class picks the colours and the quality label, or skips the
 * part.
 */
#include "render/split_hud.h"

#include <algorithm>
#include <string>

#include "render/label_format.h"
#include "render/roi_box.h"
#include "render/tiny_font.h"

namespace {

// Blue comes first, so kOuterTint{255, 72, 72} is a blue tint; the drawing calls below take their
// colours in the same order.
struct Rgb {
    std::uint8_t b, g, r;
};

constexpr Rgb kCentreTint{64, 90, 90};
constexpr Rgb kCentreOutline{64, 220, 255};
constexpr Rgb kOuterTint{255, 72, 72};
constexpr Rgb kOuterOutline{255, 96, 96};
constexpr std::uint8_t kTintAlpha = 18;
constexpr std::uint8_t kOutlineAlpha = 180;
constexpr int kOutlineThickness = 2;

// Shared area in pixels, 0 when the rectangles merely touch. The subtraction is done in 64 bits,
// so coordinates near the ends of int do not overflow.
std::int64_t overlap(const PixelRect& a, const PixelRect& b) {
    const std::int64_t w = std::min(a.x1, b.x1) - static_cast<std::int64_t>(std::max(a.x0, b.x0));
    const std::int64_t h = std::min(a.y1, b.y1) - static_cast<std::int64_t>(std::max(a.y0, b.y0));
    return (w > 0 && h > 0) ? w * h : 0;
}

int clamp_to_int(std::int64_t v) { return static_cast<int>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX)); }

}  // namespace

SplitRegions split_regions(const OverlaySettings& s, int W, int H) {
    SplitRegions regions;
    const bool bottomLayout = s.regionH264 && s.videoPosition == 1;
    const bool centreLayout = s.regionH264 && s.videoPosition == 0;
    // Stays at the full height unless an H.264 band is placed, so without a band the JPEG centre
    // is sized from the whole picture.
    int bandTop = H;
    if (bottomLayout) {
        const int b = std::min(percent_of(H, s.videoHeightPct, 20, 90), H);
        if (b >= 1) {
            regions.h264Present = true;
            regions.h264 = PixelRect{0, H - b, W, H};
            bandTop = H - b;
        }
    } else if (centreLayout) {
        const int w = std::min(percent_of(W, s.videoWidthPct, 20, 90), W);
        const int h = std::min(percent_of(H, s.videoHeightPct, 20, 90), H);
        if (w >= 1 && h >= 1) {
            regions.h264Present = true;
            regions.h264 = PixelRect{(W - w) / 2, (H - h) / 2, (W - w) / 2 + w, (H - h) / 2 + h};
        }
    }
    // The JPEG centre is left out when the video itself sits in the centre. Any other
    // videoPosition has no H.264 region but still gets a JPEG centre.
    if (!centreLayout) {
        const int d = bandTop;
        const int w = std::min(percent_of(W, s.centreWidthPct, 10, 80), W);
        const int f = std::min(percent_of(d, s.centreHeightPct, 10, 80), d);
        if (w > 0 && f > 0 && d > 0) {
            const int x0 = (W - w) / 2;
            // Above a band the centre rests on the band's top edge; otherwise it is centred
            // vertically. With H = 1080, a 30% band is 324 high, so d = 756; a 50% centre is then
            // 378 high and spans rows 378 to 756.
            const int y0 = bottomLayout ? d - f : (H - f) / 2;
            regions.centrePresent = true;
            regions.centre = PixelRect{x0, y0, x0 + w, y0 + f};
        }
    }
    return regions;
}

int classify_tile_against_roi(const PixelRect& tile, int W, int H, const SplitRegions& regions) {
    // std::max(W, 0) keeps the upper bound from falling below the lower one, which std::clamp
    // requires.
    const PixelRect c{std::clamp(tile.x0, 0, std::max(W, 0)), std::clamp(tile.y0, 0, std::max(H, 0)),
                      std::clamp(tile.x1, 0, std::max(W, 0)), std::clamp(tile.y1, 0, std::max(H, 0))};
    if (c.x0 >= c.x1 || c.y0 >= c.y1) return kOuterTile;
    const std::int64_t area = std::max<std::int64_t>(1, static_cast<std::int64_t>(c.width()) * c.height());
    // Doubling the overlap tests for half without a rounding division: a 100x50 tile has area
    // 5000, and 2500 shared pixels are enough. The video is tested first, so it wins a tile that
    // is half in each region.
    if (regions.h264Present && 2 * overlap(c, regions.h264) >= area) return kVideoTile;
    if (regions.centrePresent && 2 * overlap(c, regions.centre) >= area) return kCentreTile;
    return kOuterTile;
}

void SplitHud::draw(std::uint8_t* pixels, int W, int H, int stride, bool diagnosticsVisible,
                    const StatisticsSnapshot& snapshot, const OverlaySettings& s, std::int64_t nowNs) {
    if (!diagnosticsVisible || pixels == nullptr || W < 1 || H < 1) return;
    if (!valid_ || nowNs - refreshedNs_ >= s.refresh_interval_ns() || snapshot.splitEntryCount != entryCount_) {
        figures_ = snapshot.split;
        // The count is stored unclamped because it is compared with the snapshot's. Storing a
        // clamped one would force a refresh on each draw while the snapshot's count is out of
        // range.
        entryCount_ = snapshot.splitEntryCount;
        refreshedNs_ = nowNs;
        valid_ = true;
    }
    const SplitRegions regions = split_regions(s, W, H);
    const int parts = std::clamp(entryCount_, 0, kMaxSplitEntries);
    for (int i = 0; i < parts; ++i) {
        const auto at = static_cast<std::size_t>(i);
        const int px = figures_.partX[at];
        const int py = figures_.partY[at];
        const int pw = figures_.partWidth[at];
        const int ph = figures_.partHeight[at];
        // The far edges are added in 64 bits and then limited to int, so a huge reported size
        // cannot wrap round to a negative edge.
        const PixelRect tile{px, py, clamp_to_int(static_cast<std::int64_t>(px) + pw),
                             clamp_to_int(static_cast<std::int64_t>(py) + ph)};
        const int kind = classify_tile_against_roi(tile, W, H, regions);
        if (kind == kVideoTile || (kind == kOuterTile && s.centreOnly)) continue;
        // A tile wholly outside the picture leaves no pixel; its label is not placed either.
        if (tile.x1 <= 0 || tile.y1 <= 0 || tile.x0 >= W || tile.y0 >= H || tile.x0 >= tile.x1 || tile.y0 >= tile.y1) {
            continue;
        }
        const bool centre = kind == kCentreTile;
        const Rgb tint = centre ? kCentreTint : kOuterTint;
        const Rgb outline = centre ? kCentreOutline : kOuterOutline;
        blend_fill_rect(pixels, W, H, stride, tile.x0, tile.y0, tile.x1, tile.y1, tint.b, tint.g, tint.r, kTintAlpha);
        draw_rect_outline(pixels, W, H, stride, tile.x0, tile.y0, tile.x1, tile.y1, kOutlineThickness, outline.b,
                          outline.g, outline.r, kOutlineAlpha);

        const int cpu = figures_.senderCpu[at];
        // A negative core number means the core is not known.
        const std::string cpuLabel = cpu < 0 ? std::string("cpu?") : format_label("cpu%d", cpu);
        const int drop = std::clamp(s.outerQualityDrop, 0, 90);
        // Centre parts show the set quality; outer parts show the drop instead, such as "Q-15",
        // unless it is 0.
        const std::string quality = (centre || drop == 0) ? format_label("Q%d", std::clamp(s.jpegQuality, 1, 100))
                                                          : format_label("Q-%d", drop);
        const std::string kb = format_label("%.0fkb", figures_.partKb[at]);
        const double senderMs = figures_.senderMs[at];
        const std::string ms = senderMs > 0 ? format_label("%.1fms", senderMs) : std::string("--ms");

        const int chars = static_cast<int>(std::max({cpuLabel.size(), quality.size(), kb.size(), ms.size()}));
        // Double-size text needs room for its box and a margin: 6 characters ask for a part 90
        // wide, and the 75-pixel box asks for 83 rows.
        const bool large = pw >= chars * 12 + 18 && ph >= 83;
        const int scale = large ? 2 : 1;
        const int boxH = large ? 75 : 47;
        const int boxW = chars * kTinyGlyphAdvance * scale + 10;
        // A part too small for the box and 2 pixels on each side keeps its tint and outline but
        // gets no label.
        if (pw < boxW + 4 || ph < boxH + 4) continue;
        int x = tile.x0 + 6;
        // The box starts 6 pixels in and moves back when it would come closer than 2 pixels to the
        // far edge. For a part from 100 to 160 and a box 54 wide, x becomes 104 and the box ends
        // at 158.
        if (tile.x1 - 2 < tile.x0 + boxW + 6) x = std::max(tile.x0 + 2, tile.x1 - boxW - 2);
        int y = tile.y0 + 6;
        if (tile.y1 - 2 < tile.y0 + 6 + boxH) y = std::max(tile.y0 + 2, tile.y1 - boxH - 2);
        blend_fill_rect(pixels, W, H, stride, x, y, x + boxW, y + boxH, 0, 0, 0, 170);
        draw_rect_outline(pixels, W, H, stride, x, y, x + boxW, y + boxH, 1, 255, 255, 255, 100);
        draw_tiny_text(pixels, W, H, stride, x + 5, y + 5, cpuLabel, scale, 255, 255, 255, 255);
        // Rows are 7 * scale + 3 apart: offsets 5, 15, 25, 35 at scale 1 and 5, 22, 39, 56 at
        // scale 2.
        draw_tiny_text(pixels, W, H, stride, x + 5, y + 8 + 7 * scale, quality, scale, outline.b, outline.g, outline.r,
                       255);
        draw_tiny_text(pixels, W, H, stride, x + 5, y + 11 + 14 * scale, kb, scale, 200, 255, 200, 255);
        draw_tiny_text(pixels, W, H, stride, x + 5, y + 14 + 21 * scale, ms, scale, 200, 220, 255, 255);
    }
}
