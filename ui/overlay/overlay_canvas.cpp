#include "ui/overlay/overlay_canvas.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <numbers>

namespace {

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// The length of (x, y). Called for every pixel a shape may ink: std::hypot's care against overflow
// costs several times the square root, and pixel distances never come near it.
double length_of(double x, double y) { return std::sqrt(x * x + y * y); }

// Coverage of a pixel whose centre lies at signed distance d from a filled shape's edge.
double fill_coverage(double d) { return clamp01(0.5 - d); }
// Coverage of a pen of width pen centred on the edge.
double stroke_coverage(double d, double pen) { return clamp01(pen / 2 + 0.5 - std::fabs(d)); }

// Signed distance to an axis-aligned ellipse (exact for circles, close for the rest).
double ellipse_distance(double px, double py, double cx, double cy, double rx, double ry) {
    const double dx = px - cx, dy = py - cy;
    if (rx <= 0 || ry <= 0) return length_of(dx, dy);
    if (rx == ry) return length_of(dx, dy) - rx;
    const double k0 = length_of(dx / rx, dy / ry);
    const double k1 = length_of(dx / (rx * rx), dy / (ry * ry));
    if (k1 <= 0) return -std::min(rx, ry);
    return k0 * (k0 - 1.0) / k1;
}

double rounded_rect_distance(double px, double py, const OverlayRect& r, double radius) {
    const double hw = r.width() / 2.0, hh = r.height() / 2.0;
    const double rad = std::clamp(radius, 0.0, std::max(0.0, std::min(hw, hh)));
    const double cx = r.left + hw, cy = r.top + hh;
    const double qx = std::fabs(px - cx) - hw + rad;
    const double qy = std::fabs(py - cy) - hh + rad;
    const double outside = length_of(std::max(qx, 0.0), std::max(qy, 0.0));
    return outside + std::min(std::max(qx, qy), 0.0) - rad;
}

double angle_difference(double a, double b) {
    double d = std::fmod(a - b, 2 * std::numbers::pi);
    if (d > std::numbers::pi) d -= 2 * std::numbers::pi;
    if (d < -std::numbers::pi) d += 2 * std::numbers::pi;
    return d;
}

// A ring sector: the ring between two radii around (cx, cy) within angle +- halfWidth.
struct RingSector {
    RingSector(double cx_, double cy_, double inner_, double outer_, double angle_, double halfWidth_)
        : cx(cx_), cy(cy_), inner(inner_), outer(outer_), angle(angle_), halfWidth(halfWidth_) {}
    double cx, cy, inner, outer, angle, halfWidth;
    // A wedge narrower than a half turn lies on one side of each of its edges.
    bool narrow = 2 * halfWidth < 0.9 * std::numbers::pi;
    double c1 = std::cos(angle - halfWidth), s1 = std::sin(angle - halfWidth);
    double c2 = std::cos(angle + halfWidth), s2 = std::sin(angle + halfWidth);
};

// Distances beyond reach (the pixel is at least that far outside) stop early and skip the atan2,
// as do pixels deeper inside the wedge than inside the ring: the angular distance is at most minus
// the distance to the nearer edge (sin t <= t), so the radial one is the distance there.
// reach is also how far inside a distance still changes the coverage.
double ring_sector_distance(double px, double py, const RingSector& s, double reach) {
    const double dx = px - s.cx, dy = py - s.cy;
    const double rho = length_of(dx, dy);
    const double radial = std::max(s.inner - rho, rho - s.outer);
    if (radial > reach) return radial;
    if (s.narrow) {
        constexpr double kRoundingRoom = 1e-9;
        const double depth = std::min(s.c1 * dy - s.s1 * dx, s.s2 * dx - s.c2 * dy);
        if (depth >= 0 && depth >= kRoundingRoom - radial) return radial;
        // Deeper than reach inside both: beyond reach inside, what is returned then no coverage
        // tells apart (a fill's is whole, an outline's none).
        if (depth >= 0 && std::max(radial, -depth) <= -reach) return std::max(radial, -depth);
    }
    const double off = std::fabs(angle_difference(std::atan2(dy, dx), s.angle)) - s.halfWidth;
    const double angular = off * std::max(rho, 1.0);
    return std::max(radial, angular);
}

// The columns of one row that a shape can ink, as up to two runs [from, to] (not yet rounded to
// pixels): coverage is worked out there only, so a shape costs about the pixels near its ink
// rather than its bounding box.
struct RowRuns {
    int count = 0;
    double from[2] = {0, 0};
    double to[2] = {0, 0};
};

constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
constexpr double kEverywhere = std::numeric_limits<double>::infinity();
// A fill inks where the distance to its edge is below half a pixel, with no limit inside.
constexpr double kFillReach = 0.5;
constexpr double kNoInsideLimit = kEverywhere;

const RowRuns kWholeRow{1, {-kEverywhere, 0}, {kEverywhere, 0}};

// The columns at most outer from centre, less those nearer than inner (no runs when outer is NaN,
// no hole when inner is NaN or not positive).
RowRuns centred_runs(double centre, double outer, double inner) {
    if (!(outer >= 0)) return {};
    if (!(inner > 0)) return {1, {centre - outer, 0}, {centre + outer, 0}};
    return {2, {centre - outer, centre + inner}, {centre - inner, centre + outer}};
}

// Half of the chord that a circle of radius r cuts at height dy from its centre; NaN when none.
double half_chord(double r, double dy) {
    if (!(r > 0) || std::fabs(dy) >= r) return kNone;
    return std::sqrt(r * r - dy * dy);
}

// The columns of row y whose distance to a circle's edge (rho - r) lies within (-inside, outside).
RowRuns circle_runs(double cx, double cy, double r, double outside, double inside, double y) {
    const double dy = y - cy;
    return centred_runs(cx, half_chord(r + outside, dy), half_chord(r - inside, dy));
}

// The same for an ellipse inscribed in (left, top, left + w, top + h): exact for circles (all the
// overlay draws), the whole row for any other.
auto ellipse_runs(double left, double top, double w, double h, double outside, double inside) {
    return [=](double y) {
        if (w != h || !(w > 0)) return kWholeRow;
        return circle_runs(left + w / 2, top + h / 2, w / 2, outside, inside, y);
    };
}

// The same for the distance to a rounded rect's edge (rounded_rect_distance). Along a row that
// distance grows with |x - centre| (the shape is convex and symmetric), so the row holds a run on
// each side, one run where it passes no inside far enough from the edge.
RowRuns rounded_rect_runs(const OverlayRect& r, double radius, double outside, double inside, double y) {
    const double hw = r.width() / 2.0, hh = r.height() / 2.0;
    const double rad = std::clamp(radius, 0.0, std::max(0.0, std::min(hw, hh)));
    const double qy = std::fabs(y - (r.top + hh)) - hh + rad;
    // The farthest qx (|x - centre| - hw + rad) at which the distance is still below distance:
    // along the straight part the edge is plumb, past it the corner's arc decides.
    const auto reach = [&](double distance) {
        if (qy <= 0) return rad + distance >= qy ? rad + distance : kNone;
        return half_chord(rad + distance, qy);
    };
    const double cx = r.left + hw;
    return centred_runs(cx, hw - rad + reach(outside), hw - rad + reach(-inside));
}

// The columns of row y where a + b * x lies in (lo, hi), as [from, to]; all of them when b is 0.
struct Span {
    double from, to;
};
Span linear_span(double a, double b, double lo, double hi) {
    constexpr double kAll = std::numeric_limits<double>::infinity();
    if (b == 0) return a > lo && a < hi ? Span{-kAll, kAll} : Span{kAll, -kAll};
    const double p = (lo - a) / b, q = (hi - a) / b;
    return {std::min(p, q), std::max(p, q)};
}

// The runs cut to the span.
RowRuns clipped(RowRuns runs, Span span) {
    RowRuns out;
    for (int i = 0; i < runs.count; ++i) {
        const double from = std::max(runs.from[i], span.from), to = std::min(runs.to[i], span.to);
        if (from > to) continue;
        out.from[out.count] = from;
        out.to[out.count] = to;
        ++out.count;
    }
    return out;
}

// The columns of row y near a ring sector (ring_sector_distance), within reach of it: the ring
// between the radii, cut to the wedge of the sector's angle. A pixel the sector inks lies less than
// reach beyond each of the wedge's two edges (a pixel within a pixel of the centre less than
// reach + 1), so a wedge narrower than a half turn cuts each row to one span.
auto ring_sector_runs(const RingSector& s, double reach) {
    const double mid = (s.inner + s.outer) / 2, half = std::fabs(s.outer - s.inner) / 2 + reach;
    const double slack = reach + 1;
    return [=](double y) {
        const double dy = y - s.cy;
        const RowRuns ring = circle_runs(s.cx, s.cy, mid, half, half, y);
        if (!s.narrow) return ring;
        // The side of each edge the wedge lies on, as a distance growing with x along the row.
        const Span afterFirst = linear_span(s.c1 * dy + s.s1 * s.cx, -s.s1, -slack, kEverywhere);
        const Span beforeLast = linear_span(-s.c2 * dy - s.s2 * s.cx, s.s2, -slack, kEverywhere);
        return clipped(clipped(ring, afterFirst), beforeLast);
    };
}

}  // namespace

OverlayCanvas::OverlayCanvas(uint8_t* pixels, int width, int height, int stride)
    : pixels_(pixels),
      width_(pixels ? std::max(width, 0) : 0),
      height_(pixels ? std::max(height, 0) : 0),
      stride_(stride) {}

void OverlayCanvas::clear() {
    for (int y = 0; y < height_; ++y)
        std::memset(pixels_ + static_cast<std::ptrdiff_t>(y) * stride_, 0, static_cast<size_t>(width_) * 4);
}

uint32_t OverlayCanvas::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    const uint8_t* p = pixels_ + static_cast<std::ptrdiff_t>(y) * stride_ + static_cast<std::ptrdiff_t>(x) * 4;
    return (uint32_t{p[3]} << 24) | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
}

void OverlayCanvas::blend(int x, int y, uint32_t argb, double coverage) {
    const double a = ((argb >> 24) & 0xFF) / 255.0 * coverage;
    if (a <= 0) return;
    uint8_t* p = pixels_ + static_cast<std::ptrdiff_t>(y) * stride_ + static_cast<std::ptrdiff_t>(x) * 4;
    const double src[4] = {static_cast<double>(argb & 0xFF), static_cast<double>((argb >> 8) & 0xFF),
                           static_cast<double>((argb >> 16) & 0xFF), 255.0};
    for (int c = 0; c < 4; ++c) {
        const double v = src[c] * a + p[c] * (1.0 - a);
        // v lies within 0..255: adding a half and cutting rounds it as lround would, at a fraction
        // of the cost.
        p[c] = static_cast<uint8_t>(std::clamp(static_cast<int>(v + 0.5), 0, 255));
    }
    touched_ = true;
}

template <typename Runs, typename Coverage>
void OverlayCanvas::paint(double minX, double minY, double maxX, double maxY, uint32_t argb, Runs runs,
                          Coverage coverage) {
    if ((argb >> 24) == 0 || width_ <= 0 || height_ <= 0) return;
    const int x0 = static_cast<int>(std::max(std::floor(minX) - 1, 0.0));
    const int y0 = static_cast<int>(std::max(std::floor(minY) - 1, 0.0));
    const int x1 = static_cast<int>(std::min(std::ceil(maxX) + 1, static_cast<double>(width_ - 1)));
    const int y1 = static_cast<int>(std::min(std::ceil(maxY) + 1, static_cast<double>(height_ - 1)));
    // Each run is widened by a pixel on both sides: what floating-point rounding may move.
    const auto column = [&](double v, double step) {
        return static_cast<int>(std::clamp(step < 0 ? std::floor(v) - 1 : std::ceil(v) + 1, static_cast<double>(x0),
                                           static_cast<double>(x1)));
    };
    for (int y = y0; y <= y1; ++y) {
        const RowRuns r = runs(static_cast<double>(y));
        int next = x0;  // a column is worked out once even where the two runs meet
        for (int i = 0; i < r.count; ++i) {
            const int from = std::max(column(r.from[i], -1), next);
            const int to = column(r.to[i], 1);
            for (int x = from; x <= to; ++x) {
                const double c = coverage(static_cast<double>(x), static_cast<double>(y));
                ++visited_;
                if (c > 0) blend(x, y, argb, c);
            }
            next = std::max(next, to + 1);
        }
    }
}

void OverlayCanvas::fill_ellipse(double left, double top, double w, double h, uint32_t argb) {
    const double rx = w / 2, ry = h / 2, cx = left + rx, cy = top + ry;
    paint(left, top, left + w, top + h, argb, ellipse_runs(left, top, w, h, kFillReach, kNoInsideLimit),
          [&](double x, double y) { return fill_coverage(ellipse_distance(x, y, cx, cy, rx, ry)); });
}

void OverlayCanvas::stroke_ellipse(double left, double top, double w, double h, uint32_t argb, double pen) {
    if (pen <= 0) return;
    const double rx = w / 2, ry = h / 2, cx = left + rx, cy = top + ry, m = pen / 2;
    paint(left - m, top - m, left + w + m, top + h + m, argb, ellipse_runs(left, top, w, h, m + 0.5, m + 0.5),
          [&](double x, double y) { return stroke_coverage(ellipse_distance(x, y, cx, cy, rx, ry), pen); });
}

void OverlayCanvas::stroke_ellipse_dotted(double left, double top, double w, double h, uint32_t argb, double pen) {
    if (pen <= 0) return;
    const double rx = w / 2, ry = h / 2, cx = left + rx, cy = top + ry, m = pen / 2;
    const double meanRadius = (rx + ry) / 2;
    paint(left - m, top - m, left + w + m, top + h + m, argb, ellipse_runs(left, top, w, h, m + 0.5, m + 0.5),
          [&](double x, double y) {
              const double along = (std::atan2(y - cy, x - cx) + std::numbers::pi) * meanRadius;
              if (std::fmod(along, 2 * pen) >= pen) return 0.0;
              return stroke_coverage(ellipse_distance(x, y, cx, cy, rx, ry), pen);
          });
}

void OverlayCanvas::fill_rounded_rect(const OverlayRect& rect, int radius, uint32_t argb) {
    paint(
        rect.left, rect.top, rect.right, rect.bottom, argb,
        [&](double y) { return rounded_rect_runs(rect, radius, kFillReach, kNoInsideLimit, y); },
        [&](double x, double y) { return fill_coverage(rounded_rect_distance(x, y, rect, radius)); });
}

void OverlayCanvas::stroke_rounded_rect(const OverlayRect& rect, int radius, uint32_t argb, double pen) {
    if (pen <= 0) return;
    const double m = pen / 2;
    paint(
        rect.left - m, rect.top - m, rect.right + m, rect.bottom + m, argb,
        [&](double y) { return rounded_rect_runs(rect, radius, m + 0.5, m + 0.5, y); },
        [&](double x, double y) { return stroke_coverage(rounded_rect_distance(x, y, rect, radius), pen); });
}

void OverlayCanvas::line(double x0, double y0, double x1, double y1, uint32_t argb, double pen) {
    if (pen <= 0) return;
    const double dx = x1 - x0, dy = y1 - y0;
    const double len = std::hypot(dx, dy);
    if (len <= 0) return;
    const double ux = dx / len, uy = dy / len, m = pen / 2;
    // Inked where the pixel lies within the pen across the line and within half a pixel of its ends.
    const auto runs = [&](double y) {
        const Span across = linear_span(-x0 * uy - (y - y0) * ux, uy, -m - 0.5, m + 0.5);
        const Span along = linear_span(-x0 * ux + (y - y0) * uy, ux, -0.5, len + 0.5);
        const double from = std::max(across.from, along.from), to = std::min(across.to, along.to);
        return from <= to ? RowRuns{1, {from, 0}, {to, 0}} : RowRuns{};
    };
    paint(std::min(x0, x1) - m, std::min(y0, y1) - m, std::max(x0, x1) + m, std::max(y0, y1) + m, argb, runs,
          [&](double x, double y) {
              const double t = (x - x0) * ux + (y - y0) * uy;
              const double perp = (x - x0) * uy - (y - y0) * ux;
              const double alongCover = clamp01(std::min(t, len - t) + 0.5);
              return alongCover * stroke_coverage(perp, pen);
          });
}

namespace {

// Bounding box of a ring sector: both arcs sampled finely enough that the box is never short by
// more than a fraction of a pixel, grown by margin.
struct Box {
    double minX, minY, maxX, maxY;
};
Box ring_sector_box(double cx, double cy, double inner, double outer, double angle, double halfWidth, double margin) {
    constexpr int kSteps = 64;
    Box b{cx, cy, cx, cy};
    bool first = true;
    for (double r : {inner, outer})
        for (int i = 0; i <= kSteps; ++i) {
            const double a = angle - halfWidth + 2 * halfWidth * i / kSteps;
            const double x = cx + r * std::cos(a), y = cy + r * std::sin(a);
            if (first) b = {x, y, x, y};
            first = false;
            b = {std::min(b.minX, x), std::min(b.minY, y), std::max(b.maxX, x), std::max(b.maxY, y)};
        }
    return {b.minX - margin - 1, b.minY - margin - 1, b.maxX + margin + 1, b.maxY + margin + 1};
}

}  // namespace

void OverlayCanvas::fill_ring_sector(double cx, double cy, double inner, double outer, double angle, double halfWidth,
                                     uint32_t argb) {
    const RingSector sector(cx, cy, inner, outer, angle, halfWidth);
    const Box b = ring_sector_box(cx, cy, inner, outer, angle, halfWidth, 0.5);
    paint(b.minX, b.minY, b.maxX, b.maxY, argb, ring_sector_runs(sector, 0.5),
          [&](double x, double y) { return fill_coverage(ring_sector_distance(x, y, sector, 0.5)); });
}

void OverlayCanvas::stroke_ring_sector(double cx, double cy, double inner, double outer, double angle, double halfWidth,
                                       uint32_t argb, double pen) {
    if (pen <= 0) return;
    const double reach = pen / 2 + 0.5;
    const RingSector sector(cx, cy, inner, outer, angle, halfWidth);
    const Box b = ring_sector_box(cx, cy, inner, outer, angle, halfWidth, reach);
    paint(b.minX, b.minY, b.maxX, b.maxY, argb, ring_sector_runs(sector, reach), [&](double x, double y) {
        const double d = ring_sector_distance(x, y, sector, reach);
        return stroke_coverage(d, pen);
    });
}

void OverlayCanvas::blend_mask(int x, int y, int maskWidth, int maskHeight, const uint8_t* mask, uint32_t argb) {
    if (!mask || (argb >> 24) == 0) return;
    for (int r = 0; r < maskHeight; ++r) {
        const int py = y + r;
        if (py < 0 || py >= height_) continue;
        for (int c = 0; c < maskWidth; ++c) {
            const int px = x + c;
            if (px < 0 || px >= width_) continue;
            const uint8_t cover =
                mask[static_cast<size_t>(r) * static_cast<size_t>(maskWidth) + static_cast<size_t>(c)];
            if (cover) blend(px, py, argb, cover / 255.0);
        }
    }
}
