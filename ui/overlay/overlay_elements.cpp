/*
 * Paints key bindings, the view lock and the compass onto an OverlayCanvas. Each draw function
 * scales the element's stored position and size to the canvas width and height through the layout
 * helpers, then issues its shapes back to front, since every shape blends over the pixels already
 * there. The editing flags add handles and buttons to the same marks. Nothing is remembered
 * between calls; the canvas is the only result.
 */
#include "ui/overlay/overlay_elements.h"

#include <string>

#include "ui/overlay/mapping_overlay.h"
#include "ui/overlay/mapping_overlay_layout.h"
#include "ui/overlay/overlay_primitives.h"

using namespace overlay_palette;

// The first source with content wins: the label, then a plain "Key" when there are keys but no
// label, then the primary code. With neither label nor keys, primaryCode 29 reads "Key29", while
// zero or a negative code gets the generic word.
std::u16string binding_caption(const PcKeyBinding& binding) {
    if (!binding.label.empty()) return binding.label;
    if (!binding.keys.empty()) return u"Key";
    if (binding.primaryCode <= 0) return u"映射";
    std::u16string text = u"Key";
    // The code is positive here, so to_string yields ASCII digits only and widening each char is
    // exact.
    for (char ch : std::to_string(binding.primaryCode)) text.push_back(static_cast<char16_t>(ch));
    return text;
}

// A group outside the range gives an empty string. kDefaults is indexed by the same number as
// compass.groups, so its order must follow the groups, and a group without an entry would hand a
// null pointer to std::u16string.
std::u16string compass_key_label(const PcCompass& compass, int group) {
    static constexpr const char16_t* kDefaults[PcCompass::GroupCount] = {u"W", u"A", u"S", u"D", u"Shift"};
    if (group < 0 || group >= PcCompass::GroupCount) return {};
    const std::u16string& label = compass.groups[static_cast<size_t>(group)].label;
    return label.empty() ? std::u16string(kDefaults[group]) : label;
}

void draw_binding_mark(OverlayCanvas& c, const PcKeyBinding& binding, bool selected, bool editMode) {
    const int W = c.width(), H = c.height();
    const OverlayPixel p = overlay_pixel(binding.x, binding.y, W, H);
    const int r = overlay_element_radius(binding.size, W, H);
    const OverlayRect body{p.x - r, p.y - r, p.x + r, p.y + r};
    // The halo goes down before the disc, so the body is painted over it and not the other way
    // round.
    if (selected) {
        draw_overlay_halo(c, body, 5, with_alpha(kAmber, 0x1E));
        draw_overlay_disc(c, body, kPanelStrong, kAmber, 2.4);
    } else {
        draw_overlay_disc(c, body, with_alpha(kPanel, 0xCD), kAmber, 1.5);
    }
    draw_overlay_text(c, body.shrunk(4), binding_caption(binding), kText);
    if (editMode && selected) {
        const BindingButtons b = binding_button_rects(p.x, p.y, r);
        draw_overlay_button(c, b.settings, u"设置", true);
        draw_overlay_button(c, b.rebind, u"重绑", false);
        draw_overlay_button(c, b.remove, u"删除", false);
    }
}

void draw_lock_mark(OverlayCanvas& c, const PcViewLock& lock, bool editMode) {
    const int W = c.width(), H = c.height();
    const OverlayRect region = lock_region_rect(lock, W, H);
    c.stroke_rounded_rect(region, 18, kLock, editMode ? 2.0 : 1.5);
    draw_overlay_brackets(c, region, kLock);
    const int mode = static_cast<int>(lock.slotMode);
    if (editMode) {
        const int midX = region.mid_x(), midY = region.mid_y();
        // Corners and edge midpoints of the region, listed row by row from the top left.
        const OverlayPixel handles[8] = {{region.left, region.top},  {midX, region.top},
                                         {region.right, region.top}, {region.left, midY},
                                         {region.right, midY},       {region.left, region.bottom},
                                         {midX, region.bottom},      {region.right, region.bottom}};
        for (const OverlayPixel& h : handles) draw_overlay_handle(c, h.x, h.y, kAmber, kEdge);
        static constexpr const char16_t* kToggleTexts[3] = {u"1 单", u"2 同", u"3 顺"};
        const auto toggles = lock_toggle_rects(region, H);
        // Toggle i stands for mode i + 1, so mode 2 lights the middle one; a mode outside 1 to 3
        // lights none.
        for (int i = 0; i < 3; ++i)
            draw_overlay_toggle(c, toggles[static_cast<size_t>(i)], kToggleTexts[i], mode == i + 1);
    }
    // The centre has its own stored coordinates and is not derived from the region's middle.
    const OverlayPixel centre = overlay_pixel(lock.centreX, lock.centreY, W, H);
    const int cx = centre.x, cy = centre.y;
    draw_overlay_disc(c, {cx - 24, cy - 24, cx + 24, cy + 24}, kPanelStrong, kLock, 2.0);
    c.line(cx - 12, cy, cx + 12, cy, kMuted, 2.0);
    c.line(cx, cy - 12, cx, cy + 12, kMuted, 2.0);
    static constexpr const char16_t* kModeTags[3] = {u"LOCK-1", u"LOCK-2", u"LOCK-3"};
    // The range check guards the array index: mode 2 picks entry 1, "LOCK-2", and anything outside
    // 1 to 3 shows a bare "LOCK". The tag starts 2 pixels above the disc's lower edge, so it has
    // to be drawn after the disc.
    draw_overlay_tag(c, {cx - 44, cy + 22, cx + 44, cy + 46}, kOverlayButtonRadius, kPanel, kEdge,
                     mode >= 1 && mode <= 3 ? kModeTags[mode - 1] : u"LOCK", kText);
    if (editMode) {
        const LockButtons b = lock_button_rects(cx, cy);
        draw_overlay_button(c, b.settings, u"设置", true);
        draw_overlay_button(c, b.rebind, u"重绑", false);
    }
    if (!lock.label.empty())
        draw_overlay_tag(c, {cx - 78, cy - 54, cx + 78, cy - 30}, kOverlayButtonRadius, kPanel, kEdge, lock.label,
                         kText);
}

namespace {

void draw_compass_sector(OverlayCanvas& c, const CompassGeometry& g, const CompassSector& s, bool cardinal) {
    const uint32_t fill = cardinal ? with_alpha(kGold, 0x46) : with_alpha(kBrown, 0x5F);
    const uint32_t outline = cardinal ? with_alpha(kGold, 0xDC) : with_alpha(kBrown, 0xE6);
    c.fill_ring_sector(g.cx, g.cy, g.ri, g.ro, s.angle, s.halfWidth, fill);
    c.stroke_ring_sector(g.cx, g.cy, g.ri, g.ro, s.angle, s.halfWidth, outline, 1.0);
    const uint32_t edgeColour = cardinal ? kGold : kBrown;
    for (double theta : {s.angle - s.halfWidth, s.angle + s.halfWidth}) {
        const OverlayPixel a = compass_polar_point(g, g.ri, theta);
        const OverlayPixel b = compass_polar_point(g, g.ro, theta);
        c.line(a.x, a.y, b.x, b.y, edgeColour, 1.5);
    }
    // A second loop, so both edge lines are down before either handle is painted over them.
    for (double theta : {s.angle - s.halfWidth, s.angle + s.halfWidth}) {
        const OverlayRect h = compass_sector_handle_rect(g, theta);
        // Only the rect's corner is used; the size of 15 is fixed here, so a change of handle size
        // in the layout helper would not reach the drawing.
        c.fill_ellipse(h.left, h.top, 15, 15, cardinal ? kGold : kBrown);
        c.stroke_ellipse(h.left, h.top, 15, 15, cardinal ? kEdge : kGold, 1.5);
    }
}

}  // namespace

void draw_compass_mark(OverlayCanvas& c, const PcCompass& compass, bool editMode, bool selected) {
    const int W = c.width(), H = c.height();
    const CompassGeometry g = compass_geometry(compass, W, H);
    const int cx = g.cx, cy = g.cy, ri = g.ri, ro = g.ro;
    const OverlayRect outer{cx - ro, cy - ro, cx + ro, cy + ro};
    const uint32_t ring = selected ? kAmber : kGold;
    if (selected) draw_overlay_halo(c, outer, 4, with_alpha(kAmber, 0x1C));
    c.stroke_ellipse(cx - ro, cy - ro, 2 * ro, 2 * ro, ring, editMode ? 2.2 : 1.6);
    c.stroke_ellipse(cx - ri, cy - ri, 2 * ri, 2 * ri, with_alpha(kGold, 0xC8), 1.4);
    const uint32_t longCross = with_alpha(kMuted, 0x96);
    // The long cross stops 8 pixels inside the outer ring: with ro = 100 it runs from cx - 92 to
    // cx + 92. The short one stops 6 pixels inside the inner ring.
    c.line(cx - ro + 8, cy, cx + ro - 8, cy, longCross, 1.0);
    c.line(cx, cy - ro + 8, cx, cy + ro - 8, longCross, 1.0);
    const uint32_t shortCross = with_alpha(kGold, 0xAA);
    c.line(cx - ri + 6, cy, cx + ri - 6, cy, shortCross, 1.4);
    c.line(cx, cy - ri + 6, cx, cy + ri - 6, shortCross, 1.4);
    // Sectors appear only while editing a compass in mode 2. The second set of four is painted
    // after the cardinal set, so it lies on top wherever they overlap.
    if (editMode && compass.mode == 2) {
        for (int i = 0; i < 4; ++i) draw_compass_sector(c, g, compass_sector(compass, g, 0, i, W, H), true);
        for (int i = 0; i < 4; ++i) draw_compass_sector(c, g, compass_sector(compass, g, 1, i, W, H), false);
    }
    const auto keys = compass_key_rects(g);
    // The loop relies on the direction groups being numbered below Modifier, which gets its own
    // inverted colours afterwards.
    for (int i = 0; i < PcCompass::Modifier; ++i)
        draw_overlay_tag(c, keys[static_cast<size_t>(i)], 7, with_alpha(kPanel, 0xE1), kGold,
                         compass_key_label(compass, i), kGold);
    draw_overlay_tag(c, keys[PcCompass::Modifier], 7, kGold, kEdge, compass_key_label(compass, PcCompass::Modifier),
                     kDark);
    if (!editMode) return;
    static constexpr const char16_t* kDiagonalTexts[PcCompass::DiagonalCount] = {u"LU", u"RU", u"LD", u"RD"};
    for (int i = 0; i < PcCompass::DiagonalCount; ++i) {
        const OverlayRect d = compass_diagonal_rect(compass, g, i, W, H);
        const int px = d.mid_x(), py = d.mid_y();
        // The spoke is drawn before its disc, so the disc and caption cover the end of the line.
        c.line(cx, cy, px, py, with_alpha(kEdge, 0xC8), 1.0);
        c.fill_ellipse(px - 12, py - 12, 25, 25, kPanel);
        c.stroke_ellipse(px - 12, py - 12, 25, 25, kGold, 1.5);
        draw_overlay_text(c, {px - 15, py - 10, px + 15, py + 10}, kDiagonalTexts[i], kText);
    }
    if (!selected) return;
    // The delete button and the mode line are both placed relative to this settings rect, so
    // moving it moves all three.
    const OverlayRect s = compass_button_rect(g, H);
    draw_overlay_tag(c, s, kOverlayButtonRadius, kAmber, kEdge, u"设置", kDark);
    draw_overlay_tag(c, compass_delete_rect(s), kOverlayButtonRadius, kPanel, kEdge, u"删除", kText);
    // Mode 2 has its own word and every other value shares the second one; reverse is appended to
    // either, as in "晃动 / 反转".
    std::u16string modeLine = compass.mode == 2 ? u"晃动" : u"固定";
    if (compass.reverse) modeLine += u" / 反转";
    draw_overlay_text(c, compass_mode_line_rect(s), modeLine, kMuted);
}
