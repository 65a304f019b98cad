/*
 * Paints a diagnostic box over the H.264 region, with a three-line label, into a pixel buffer in
 * memory. compute_roi_rect finds the region in picture coordinates (W by H), and draw_roi_box
 * scales it to the buffer (width by height) before drawing. Fill, border, label and text go down
 * in that order, since later layers cover earlier ones.
 */
#include "render/roi_box.h"

#include <algorithm>
#include <string>

#include "render/label_format.h"
#include "render/tiny_font.h"

namespace {

// Colours as (blue, green, red) with their alpha, stored premultiplied: the overlay layer is
// drawn with premultiplied-alpha blending, so a faint fill must carry faint colour.
struct Premultiplied {
    std::uint8_t b, g, r, a;
};

// Inputs must lie in 0 to 255; the division truncates, so no colour exceeds its alpha. kBoxFill,
// for example, becomes (32, 15, 6) with alpha 32.
constexpr Premultiplied premultiply(int b, int g, int r, int a) {
    return Premultiplied{static_cast<std::uint8_t>(b * a / 255), static_cast<std::uint8_t>(g * a / 255),
                         static_cast<std::uint8_t>(r * a / 255), static_cast<std::uint8_t>(a)};
}

constexpr Premultiplied kBoxFill = premultiply(255, 120, 48, 32);
constexpr Premultiplied kBoxBorder = premultiply(255, 210, 48, 235);
constexpr Premultiplied kLabelFill = premultiply(0, 0, 0, 190);
constexpr Premultiplied kLabelBorder = premultiply(255, 210, 48, 160);
constexpr int kBoxBorderThickness = 3;

// Rounds to the nearest pixel: value 5 of frame 1000 on a target of 333 is 1.665 and gives 2. The
// frame must be above 0, and the clamp keeps edges inside the buffer.
int scale_to(int value, int target, int frame) {
    const std::int64_t v = (static_cast<std::int64_t>(target) * value + frame / 2) / frame;
    return static_cast<int>(std::clamp<std::int64_t>(v, 0, target));
}

}  // namespace

// The percentage is limited first, then the result rounded: n 1080 with p 5 and low 20 gives 216.
// low must not exceed high.
int percent_of(int n, int p, int low, int high) {
    const std::int64_t v = (static_cast<std::int64_t>(n) * std::clamp(p, low, high) + 50) / 100;
    return static_cast<int>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

bool compute_roi_rect(const OverlaySettings& settings, const FrameRecord& roi, int W, int H, PixelRect& out) {
    if (!settings.regionH264 || W < 1 || H < 1) return false;
    std::int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // The record's coordinates count only when they refer to a picture of exactly this size;
    // otherwise the place is estimated from the settings.
    if (roi.has_valid_roi() && roi.fullWidth == W && roi.fullHeight == H) {
        x0 = roi.roiX;
        y0 = roi.roiY;
        x1 = static_cast<std::int64_t>(roi.roiX) + roi.roiWidth;
        y1 = static_cast<std::int64_t>(roi.roiY) + roi.roiHeight;
    } else if (settings.videoPosition == 1) {
        // A strip of full width at the bottom: H 2400 at 40 percent gives h 960, so y0 is 1440.
        const int h = std::min(percent_of(H, settings.videoHeightPct, 20, 90), H);
        if (h < 1) return false;
        x0 = 0;
        y0 = H - h;
        x1 = W;
        y1 = H;
    } else if (settings.videoPosition == 0) {
        const int w = std::min(percent_of(W, settings.videoWidthPct, 20, 90), W);
        const int h = std::min(percent_of(H, settings.videoHeightPct, 20, 90), H);
        if (w < 1 || h < 1) return false;
        x0 = (W - w) / 2;
        y0 = (H - h) / 2;
        x1 = x0 + w;
        y1 = y0 + h;
    } else {
        return false;
    }
    out.x0 = static_cast<int>(std::clamp<std::int64_t>(x0, 0, W));
    out.y0 = static_cast<int>(std::clamp<std::int64_t>(y0, 0, H));
    out.x1 = static_cast<int>(std::clamp<std::int64_t>(x1, 0, W));
    out.y1 = static_cast<int>(std::clamp<std::int64_t>(y1, 0, H));
    // Each side must be at least 5 pixels. Here out is already written even when the result is
    // false, whereas the earlier failures leave it untouched.
    return out.x0 + 4 < out.x1 && out.y0 + 4 < out.y1;
}

void draw_roi_box(std::uint8_t* pixels, int width, int height, int stride, int W, int H, const RoiBoxInputs& in) {
    if (!in.diagnosticsVisible || in.settings == nullptr || in.roiStats == nullptr || in.roiRecord == nullptr) return;
    const OverlaySettings& settings = *in.settings;
    if (!settings.regionH264 || pixels == nullptr || width < 1 || height < 1 || W < 1 || H < 1) return;
    PixelRect frameRect;
    if (!compute_roi_rect(settings, *in.roiRecord, W, H, frameRect)) return;
    const PixelRect r{scale_to(frameRect.x0, width, W), scale_to(frameRect.y0, height, H),
                      scale_to(frameRect.x1, width, W), scale_to(frameRect.y1, height, H)};
    // Checked again because scaling can shrink a usable region: 40 pixels of a 1000-pixel picture
    // become 4 in a 100-pixel buffer.
    if (!(r.x0 + 4 < r.x1 && r.y0 + 4 < r.y1)) return;

    solid_fill_rect(pixels, width, height, stride, r.x0, r.y0, r.x1, r.y1, kBoxFill.b, kBoxFill.g, kBoxFill.r,
                    kBoxFill.a);
    draw_rect_border(pixels, width, height, stride, r.x0, r.y0, r.x1, r.y1, kBoxBorderThickness, kBoxBorder.b,
                     kBoxBorder.g, kBoxBorder.r, kBoxBorder.a);

    const RoiStreamStats& stats = *in.roiStats;
    const std::string title = "H264";
    // A measured rate of 0.05 or less counts as no measurement, and the configured rate, limited
    // to 10 to 500, is shown without a decimal.
    const std::string rate = stats.bitrateMbps > 0.05 ? format_label("%.1fMbps", stats.bitrateMbps)
                                                      : format_label("%dMbps", std::clamp(settings.videoMbps, 10, 500));
    int codedW = stats.codecWidth;
    int codedH = stats.codecHeight;
    // Each side falls back separately: stream statistics, then the record, then the region's size
    // in picture pixels, not in scaled buffer pixels.
    if (codedW < 1) codedW = in.roiRecord->codecWidth >= 1 ? in.roiRecord->codecWidth : frameRect.width();
    if (codedH < 1) codedH = in.roiRecord->codecHeight >= 1 ? in.roiRecord->codecHeight : frameRect.height();
    const std::string size = format_label("%dx%d", codedW, codedH);

    const int chars = static_cast<int>(std::max({title.size(), rate.size(), size.size()}));
    // The longest line decides: 8 characters need a box at least 114 wide and 66 high for
    // double-size text.
    const bool large = r.width() >= chars * 12 + 18 && r.height() >= 66;
    const int scale = large ? 2 : 1;
    // Three rows of 7 * scale pixels, two gaps of 3 and a margin of 5 above and below: 42 + 6 + 10
    // = 58, or 21 + 6 + 10 = 37. Changing the row offsets below means changing these heights too.
    const int boxH = large ? 58 : 37;
    const int boxW = chars * kTinyGlyphAdvance * scale + 10;
    // Without room for the label plus 2 pixels on each side, the box stays on its own.
    if (r.width() < boxW + 4 || r.height() < boxH + 4) return;
    int x = r.x0 + 6;
    // The usual inset is 6; when that would come within 2 pixels of the right edge, the label
    // moves left. With boxW 100 and a region from 0 to 105, x becomes 3 and the label ends at 103.
    if (r.x1 - 2 < r.x0 + boxW + 6) x = std::max(r.x0 + 2, r.x1 - boxW - 2);
    int y = r.y0 + 6;
    if (r.y1 - 2 < r.y0 + 6 + boxH) y = std::max(r.y0 + 2, r.y1 - boxH - 2);

    solid_fill_rect(pixels, width, height, stride, x, y, x + boxW, y + boxH, kLabelFill.b, kLabelFill.g, kLabelFill.r,
                    kLabelFill.a);
    draw_rect_border(pixels, width, height, stride, x, y, x + boxW, y + boxH, 1, kLabelBorder.b, kLabelBorder.g,
                     kLabelBorder.r, kLabelBorder.a);
    draw_tiny_text(pixels, width, height, stride, x + 5, y + 5, title, scale, 255, 210, 48, 255);
    draw_tiny_text(pixels, width, height, stride, x + 5, y + 8 + 7 * scale, rate, scale, 220, 255, 220, 255);
    draw_tiny_text(pixels, width, height, stride, x + 5, y + 11 + 14 * scale, size, scale, 200, 220, 255, 255);
}
