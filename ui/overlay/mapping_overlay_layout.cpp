/*
 * Turns profile items and an image size into pixel rects, keeping no state, so equal input gives
 * equal geometry. Profile positions become anchor pixels, element sizes scale with the shorter
 * image side, and fixed pixel offsets place the buttons around each anchor. Results feed later
 * calls: compass_geometry comes before the key, diagonal and sector functions, and a macro's tile
 * rect before its button and help rects. One width and height must be used throughout such a
 * chain, or the parts drift apart. The step functions near the end follow ids and order fields
 * instead of pixels.
 */
#include "ui/overlay/mapping_overlay_layout.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/shared/view_coordinates.h"

namespace {

// min(W, H), taken as 1 for images too small to draw in.
int64_t overlay_scale_extent(int width, int height) {
    const int m = std::min(width, height);
    return m < 2 ? 1 : m;
}

// The lower bound wins when hi < lo, a case in which std::clamp would be undefined.
int clamp_range(int v, int lo, int hi) { return std::max(std::min(v, hi), lo); }

}  // namespace

bool OverlayRect::circle_contains(int x, int y) const {
    // The squares are taken in 64 bits so that far-off points cannot overflow them. An odd width
    // loses its half pixel in the radius, and a point exactly on the circle counts as inside.
    const int64_t dx = x - mid_x();
    const int64_t dy = y - mid_y();
    const int64_t r = width() / 2;
    return dx * dx + dy * dy <= r * r;
}

int32_t clamp_element_size(int32_t size) { return pc_limits::kElementSize.clamp(size); }

OverlayPixel overlay_pixel(int32_t x, int32_t y, int width, int height) {
    return {normalized_to_pixel(x, width), normalized_to_pixel(y, height)};
}

int overlay_element_radius(int32_t size, int width, int height) {
    const int64_t m = overlay_scale_extent(width, height);
    // Adding half the divisor rounds to the nearest pixel: size 45000 on a 1920 x 1080 image is
    // 48.6, which gives 49. The pixel limits apply afterwards, so 60000 there comes to 65 and is
    // cut to 60.
    const int64_t r = (m * clamp_element_size(size) + 500000) / 1000000;
    return static_cast<int>(std::clamp<int64_t>(r, 20, 60));
}

BindingButtons binding_button_rects(int x, int y, int radius) {
    int left = x - radius - 58;
    // The column changes sides once it would start less than 4 pixels from the left edge. With x =
    // 100 and radius 40 it would start at 2, so it moves to 148; both sides keep 8 pixels clear of
    // the body.
    if (x - radius - 62 < 0) left = x + radius + 8;
    const int right = left + 50;
    return {{left, y - 54, right, y - 24}, {left, y - 14, right, y + 16}, {left, y + 26, right, y + 56}};
}

bool overlay_shows_binding(const PcKeyBinding& binding, bool editMode) {
    if (binding.action != PcBindingAction::None) return true;
    return editMode && binding.label == kPcUnboundLabel;
}

OverlayRect lock_region_rect(const PcViewLock& lock, int width, int height) {
    int l = normalized_to_pixel(lock.left, width);
    int r = normalized_to_pixel(lock.right, width);
    int t = normalized_to_pixel(lock.top, height);
    int b = normalized_to_pixel(lock.bottom, height);
    // The profile may hold the edges in either order; contains() and width() need left <= right
    // and top <= bottom.
    if (r < l) std::swap(l, r);
    if (b < t) std::swap(t, b);
    return {l, t, r, b};
}

std::array<OverlayRect, 3> lock_toggle_rects(const OverlayRect& region, int height) {
    // Near the bottom edge the 24-pixel row is pulled up over the region instead of leaving the
    // image. For height 1080 and a region ending at 1060 it starts at 1050 and ends at 1074.
    const int y0 = std::min(region.bottom + 10, height - 30);
    const int l = region.left;
    return {OverlayRect{l, y0, l + 54, y0 + 24}, OverlayRect{l + 60, y0, l + 114, y0 + 24},
            OverlayRect{l + 120, y0, l + 174, y0 + 24}};
}

LockButtons lock_button_rects(int cx, int cy) {
    // The buttons stand left of the centre unless they would start within 3 pixels of the image
    // edge, which happens for cx up to 99; then they are mirrored to the right.
    if (cx - 96 <= 3) return {{cx + 38, cy - 18, cx + 96, cy + 12}, {cx + 38, cy + 18, cx + 96, cy + 48}};
    return {{cx - 96, cy - 18, cx - 38, cy + 12}, {cx - 96, cy + 18, cx - 38, cy + 48}};
}

CompassGeometry compass_geometry(const PcCompass& compass, int width, int height) {
    CompassGeometry g;
    g.cx = normalized_to_pixel(compass.centreX, width);
    g.cy = normalized_to_pixel(compass.centreY, height);
    // Unlike element sizes, compass radii do not scale with the image: thousandths of a pixel are
    // cut to whole pixels, with a floor of 20.
    g.ri = std::max(20, clamp_compass_radius(compass.innerRadius) / 1000);
    g.ro = std::max(20, clamp_compass_radius(compass.outerRadius) / 1000);
    return g;
}

OverlayRect compass_button_rect(const CompassGeometry& g, int height) {
    // The 76 pixels make room for this button and the delete button under it, which ends 72 beyond
    // the ring. With height 1080, cy 900 and ro 110 the sum is 1086, so the pair goes above:
    // settings at 714..740, delete at 748..774, ring top at 790.
    const int top = height < g.cy + g.ro + 76 ? g.cy - g.ro - 76 : g.cy + g.ro + 12;
    return {g.cx - 46, top, g.cx + 46, top + 26};
}

OverlayRect compass_delete_rect(const OverlayRect& s) { return {s.left, s.bottom + 8, s.right, s.bottom + 34}; }

OverlayRect compass_mode_line_rect(const OverlayRect& s) {
    return {s.left - 76, s.bottom + 38, s.right + 76, s.bottom + 58};
}

std::array<OverlayRect, PcCompass::GroupCount> compass_key_rects(const CompassGeometry& g) {
    // The four direction keys are centred on the inner radius, the modifier on the centre. With an
    // inner radius of 55 or less the left and right keys overlap the modifier, so code that looks
    // up a point must test them in a fixed order.
    const int cx = g.cx, cy = g.cy, wi = g.ri;
    return {OverlayRect{cx - 27, cy - wi - 12, cx + 27, cy - wi + 12},
            OverlayRect{cx - wi - 27, cy - 12, cx - wi + 27, cy + 12},
            OverlayRect{cx - 27, cy + wi - 12, cx + 27, cy + wi + 12},
            OverlayRect{cx + wi - 27, cy - 12, cx + wi + 27, cy + 12}, OverlayRect{cx - 28, cy - 14, cx + 28, cy + 14}};
}

OverlayRect compass_diagonal_rect(const PcCompass& compass, const CompassGeometry& g, int i, int width, int height) {
    const int idx = std::clamp(i, 0, PcCompass::DiagonalCount - 1);
    const PcPoint p = compass.diagonalPoints[static_cast<size_t>(idx)];
    int px = 0, py = 0;
    // One negative coordinate is enough to mean that no point is set; zero is a real position.
    if (p.x >= 0 && p.y >= 0) {
        px = normalized_to_pixel(p.x, width);
        py = normalized_to_pixel(p.y, height);
    } else {
        // The default lies halfway between the two radii on the 45 degree line. Radii 60 and 110
        // give 85 * 0.7071, cut to 60 pixels on each axis.
        const int d = static_cast<int>(std::trunc(((g.ri + g.ro) / 2) * 0.70710678));
        const bool leftSide = idx == PcCompass::UpLeft || idx == PcCompass::DownLeft;
        const bool upSide = idx == PcCompass::UpLeft || idx == PcCompass::UpRight;
        px = leftSide ? g.cx - d : g.cx + d;
        py = upSide ? g.cy - d : g.cy + d;
    }
    return {px - 16, py - 16, px + 16, py + 16};
}

double compass_diagonal_angle(const PcCompass& compass, const CompassGeometry& g, int i, int width, int height) {
    constexpr double pi = std::numbers::pi;
    static constexpr double kDefaults[PcCompass::DiagonalCount] = {-3 * pi / 4, -pi / 4, 3 * pi / 4, pi / 4};
    const OverlayRect r = compass_diagonal_rect(compass, g, i, width, height);
    const int px = r.mid_x(), py = r.mid_y();
    // A point on the centre pixel has no direction and atan2 would give 0, which is due right, so
    // the diagonal's own default angle is used. With y down, the upper diagonals have negative
    // angles.
    if (px == g.cx && py == g.cy) return kDefaults[std::clamp(i, 0, PcCompass::DiagonalCount - 1)];
    return std::atan2(static_cast<double>(py - g.cy), static_cast<double>(px - g.cx));
}

CompassSector compass_sector(const PcCompass& compass, const CompassGeometry& g, int kind, int index, int width,
                             int height) {
    constexpr double pi = std::numbers::pi;
    const int idx = std::clamp(index, 0, 3);
    if (kind == 0) {
        static constexpr double kAngles[4] = {-pi / 2, pi, pi / 2, 0.0};
        // The four cardinal sectors share one percentage of 22.5 degrees: 100 gives a 45 degree
        // wedge, and the limits give half-widths from 5.625 to 31.5 degrees.
        return {kAngles[idx], std::clamp(compass.forwardSector, 25, 140) * (pi / 8) / 100};
    }
    // Each diagonal has its own percentage, and its sector turns with the point the user placed.
    return {compass_diagonal_angle(compass, g, idx, width, height),
            std::clamp(compass.diagonalSectors[static_cast<size_t>(idx)], 25, 90) * (pi / 8) / 100};
}

OverlayPixel compass_polar_point(const CompassGeometry& g, double radius, double angle) {
    return {g.cx + static_cast<int>(std::lround(radius * std::cos(angle))),
            g.cy + static_cast<int>(std::lround(radius * std::sin(angle)))};
}

OverlayRect compass_sector_handle_rect(const CompassGeometry& g, double theta) {
    const OverlayPixel h = compass_polar_point(g, g.ro, theta);
    return {h.x - 7, h.y - 7, h.x + 8, h.y + 8};
}

CompassSectorRef compass_sector_handle_at(const PcCompass& compass, int width, int height, int x, int y) {
    const CompassGeometry g = compass_geometry(compass, width, height);
    // Handles can coincide, and then this order decides. With a cardinal percentage of 140 the up
    // sector ends at -90 + 31.5 = -58.5 degrees, just where an up-right sector at -45 with 60
    // percent begins; the cardinal one is returned.
    for (int kind = 0; kind < 2; ++kind)
        for (int i = 0; i < 4; ++i) {
            const CompassSector s = compass_sector(compass, g, kind, i, width, height);
            for (double theta : {s.angle - s.halfWidth, s.angle + s.halfWidth})
                if (compass_sector_handle_rect(g, theta).contains(x, y)) return {kind, i};
        }
    return {};
}

bool menu_is_point_menu(PcMenuCategory category) {
    const auto c = static_cast<int32_t>(category);
    return c >= 3 && c <= 6;
}

MenuLayout menu_layout(const PcMenu& menu, int width, int height) {
    const int r = overlay_element_radius(menu.size, width, height);
    // Point menus are anchored at their tap point, and their centre fields play no part here.
    const OverlayPixel p = menu_is_point_menu(menu.category)
                               ? overlay_pixel(menu.tapPoint.x, menu.tapPoint.y, width, height)
                               : overlay_pixel(menu.centreX, menu.centreY, width, height);
    MenuLayout l;
    l.circle = {p.x - r, p.y - r, p.x + r, p.y + r};
    const int c = (l.circle.top + l.circle.bottom) / 2 - 54;
    int left = l.circle.right + 8;
    // Menus prefer the right side, the opposite of key bindings. The column needs 58 pixels plus a
    // 4-pixel margin: at width 1920 a circle ending at 1860 sends it left.
    if (width - 4 < l.circle.right + 58) left = l.circle.left - 58;
    l.settings = {left, c, left + 50, c + 30};
    l.rebind = {left, c + 40, left + 50, c + 70};
    l.remove = {left, c + 80, left + 50, c + 110};
    return l;
}

OverlayRect menu_point_rect(PcPoint point, int radius, int width, int height) {
    const OverlayPixel p = overlay_pixel(point.x, point.y, width, height);
    return {p.x - radius, p.y - radius, p.x + radius, p.y + radius};
}

std::u16string menu_default_label(PcMenuCategory category) {
    switch (static_cast<int32_t>(category)) {
        case 2: return u"轮盘菜单";
        case 3:
        case 5:
        case 6: return u"道具操作";
        case 4: return u"背包操作";
        default: return u"菜单";
    }
}

OverlayRect macro_tile_rect(const PcMacro& macro, int width, int height) {
    const OverlayPixel p = overlay_pixel(macro.x, macro.y, width, height);
    return {p.x - 42, p.y - 18, p.x + 42, p.y + 18};
}

OverlayRect step_marker_rect(const PcMacroStep& step, int width, int height) {
    const OverlayPixel p = overlay_pixel(step.x1, step.y1, width, height);
    return {p.x - 20, p.y - 20, p.x + 20, p.y + 20};
}

OverlayRect step_tail_rect(const PcMacroStep& step, int width, int height) {
    const OverlayPixel p = overlay_pixel(step.x2, step.y2, width, height);
    return {p.x - 14, p.y - 14, p.x + 14, p.y + 14};
}

int step_range_radius(const PcMacroStep& step, int width, int height) {
    const int64_t m = overlay_scale_extent(width, height);
    const int64_t radius = std::clamp(step.randomRadius, 0, 120000);
    // There is no pixel minimum here, so a zero radius stays zero. The largest setting gives 130
    // pixels when the shorter side is 1080.
    return static_cast<int>((m * radius + 500000) / 1000000);
}

OverlayRect step_range_button_rect(const PcMacroStep& step, int width, int height) {
    const OverlayPixel p = overlay_pixel(step.x1, step.y1, width, height);
    const int rp = step_range_radius(step, width, height);
    const int left = clamp_range(p.x - 12, 4, std::max(width - 28, 4));
    // The button ends 8 pixels above the range circle, and a small circle counts as 28 so that the
    // button clears the marker. At the top edge the clamp wins: p.y = 20 with radius 50 gives -56,
    // raised to 4, and the button then covers part of the marker.
    const int top = clamp_range(p.y - std::max(rp, 28) - 26, 4, std::max(height - 22, 4));
    return {left, top, left + 24, top + 18};
}

OverlayRect step_edit_button_rect(const OverlayRect& m) { return {m.right + 6, m.top, m.right + 34, m.top + 26}; }

MacroButtons macro_button_rects(const OverlayRect& tile, int width) {
    int f = (tile.left + tile.right) / 2 - 46;
    // The mode and add-step pair is 92 pixels wide and stays 6 from either edge; on an image too
    // narrow for that, the left margin wins.
    f = std::max(std::min(f, std::max(width - 98, 6)), 6);
    MacroButtons b;
    b.mode = {f, tile.bottom + 8, f + 50, tile.bottom + 32};
    b.addStep = {f + 58, tile.bottom + 8, f + 92, tile.bottom + 32};
    b.bind = {tile.left, tile.top - 28, tile.left + 34, tile.top - 6};
    b.remove = {tile.right - 34, tile.top - 28, tile.right, tile.top - 6};
    return b;
}

OverlayRect macro_help_rect(const OverlayRect& tile, int width) {
    // The box ends 8 pixels above the bind and delete buttons. When it has no room there, it moves
    // below the mode row with the same height of 68.
    OverlayRect r{tile.left - 64, tile.top - 104, tile.right + 64, tile.top - 36};
    const int w = r.width();
    if (r.left < 8) {
        r.left = 8;
        r.right = 8 + w;
    }
    // Tested after the left edge, so on an image too narrow for both margins the right one holds
    // and the left edge may fall under 8.
    if (width - 8 < r.right) {
        r.right = width - 8;
        r.left = r.right - w;
    }
    if (r.top < 8) {
        r.top = tile.bottom + 40;
        r.bottom = tile.bottom + 108;
    }
    return r;
}

std::array<OverlayRect, kStepPanelRectCount> step_panel_layout(const PcMacroStep& step, int width, int height) {
    const OverlayPixel p = overlay_pixel(step.x1, step.y1, width, height);
    // The 250 x 310 panel slides back into the image rather than changing sides. At width 1920 a
    // step at x = 1800 gets a panel from 1662 to 1912, which covers its own marker.
    const int f = std::max(std::min(p.x + 48, std::max(width - 258, 8)), 8);
    const int t = std::max(std::min(p.y - 24, std::max(height - 318, 8)), 8);
    // The order is a contract: rects 1 to 12 correspond to hit part codes 32 to 43, so moving an
    // entry changes what a click does.
    return {OverlayRect{f, t, f + 250, t + 310},           OverlayRect{f + 210, t + 8, f + 240, t + 32},
            OverlayRect{f + 10, t + 42, f + 62, t + 68},   OverlayRect{f + 72, t + 42, f + 240, t + 68},
            OverlayRect{f + 16, t + 96, f + 48, t + 120},  OverlayRect{f + 202, t + 96, f + 234, t + 120},
            OverlayRect{f + 16, t + 138, f + 48, t + 162}, OverlayRect{f + 202, t + 138, f + 234, t + 162},
            OverlayRect{f + 16, t + 180, f + 48, t + 204}, OverlayRect{f + 202, t + 180, f + 234, t + 204},
            OverlayRect{f + 16, t + 222, f + 48, t + 246}, OverlayRect{f + 202, t + 222, f + 234, t + 246},
            OverlayRect{f + 38, t + 272, f + 212, t + 298}};
}

int find_macro_step(const PcMacro& macro, int32_t stepId) {
    // Where two steps share an id, the later one cannot be found by it.
    for (size_t i = 0; i < macro.steps.size(); ++i)
        if (macro.steps[i].id == stepId) return static_cast<int>(i);
    return -1;
}

int macro_step_successor(const PcMacro& macro, size_t index) {
    if (index >= macro.steps.size()) return -1;
    const PcMacroStep& step = macro.steps[index];
    // An explicit id that matches no step ends the run with -1; it does not fall back to the order
    // field.
    if (step.nextId >= 1) return find_macro_step(macro, step.nextId);
    // Without a next-step id the run goes on in order-field order (stable, as stored on ties).
    std::vector<size_t> byOrder(macro.steps.size());
    // Indices are sorted instead of steps, so the result still refers to macro.steps. Order fields
    // 3, 1, 1 sort to indices 1, 2, 0: step 1 is followed by 2, step 2 by 0, and step 0 by none.
    for (size_t i = 0; i < byOrder.size(); ++i) byOrder[i] = i;
    std::stable_sort(byOrder.begin(), byOrder.end(),
                     [&](size_t a, size_t b) { return macro.steps[a].order < macro.steps[b].order; });
    const auto it = std::find(byOrder.begin(), byOrder.end(), index);
    if (it == byOrder.end() || it + 1 == byOrder.end()) return -1;
    return static_cast<int>(*(it + 1));
}

int macro_step_number(const PcMacro& macro, int32_t stepId) {
    const int own = find_macro_step(macro, stepId);
    if (own < 0) return 0;
    const int fallback = std::max(1, macro.steps[static_cast<size_t>(own)].order);
    if (macro.firstStepId < 1) return fallback;
    // Bounds both the table of visited ids and the length of the walk. Ids outside 0..255 are not
    // recorded, so a loop among them is ended by the count alone.
    constexpr int kSeenIds = 256;
    std::array<bool, kSeenIds> seen{};
    int i = 1;
    int32_t id = macro.firstStepId;
    while (true) {
        // A repeated id means the chain loops without reaching the step. With 5 -> 7 -> 5, asking
        // for step 9 stops at the second 5 and yields the fallback, while 5 -> 7 -> 9 yields 3.
        if (id >= 0 && id < kSeenIds && seen[static_cast<size_t>(id)]) break;
        if (i >= kSeenIds) break;
        const int at = find_macro_step(macro, id);
        if (at < 0) break;
        if (id == stepId) return i;
        if (id >= 0 && id < kSeenIds) seen[static_cast<size_t>(id)] = true;
        const PcMacroStep& s = macro.steps[static_cast<size_t>(at)];
        if (s.nextId >= 1) {
            id = s.nextId;
        } else {
            const size_t next = static_cast<size_t>(at) + 1;
            if (next >= macro.steps.size()) break;
            id = macro.steps[next].id;
        }
        ++i;
    }
    return fallback;
}

std::u16string macro_step_kind_caption(PcMacroStepKind kind) {
    switch (static_cast<int32_t>(kind)) {
        case 0: return u"动作: 点击";
        case 1: return u"动作: 滑动";
        case 2: return u"动作: 等待";
        case 3: return u"动作: 按键";
        case 4: return u"动作: 滚轮";
        default: return u"动作";
    }
}
