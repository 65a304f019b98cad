/*
 * Paints menus, macros and the panel for editing one macro step. A menu is drawn either as a
 * spoked wheel or as a chain of three linked points, with its edit buttons last. A macro is built
 * up from link lines, then its tile, then a marker for each step, so the links between steps lie
 * beneath the markers. Positions are worked out afresh from the profile data and the canvas size
 * on each call, and the profile objects are only read.
 */
#include "ui/overlay/overlay_marks.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "ui/overlay/mapping_overlay_layout.h"
#include "ui/overlay/overlay_primitives.h"

using namespace overlay_palette;

namespace {

// Selection overrides the category colour. The cases are the enum's raw numbers, so renumbering
// PcMenuCategory would silently change colours here and names in menu_short_name; unlisted values
// fall to the default.
uint32_t menu_colour(PcMenuCategory category, bool selected) {
    if (selected) return kAmber;
    switch (static_cast<int32_t>(category)) {
        case 4: return kBrown;
        case 3:
        case 5:
        case 6: return kItemMenu;
        default: return kMenu;
    }
}

std::u16string menu_short_name(PcMenuCategory category) {
    switch (static_cast<int32_t>(category)) {
        case 2: return u"轮盘";
        case 3:
        case 5:
        case 6: return u"道具";
        case 4: return u"背包";
        default: return u"菜单";
    }
}

// to_string gives only ASCII digits and perhaps a minus sign, so each char widens to one UTF-16
// unit.
std::u16string decimal(int64_t v) {
    std::u16string out;
    for (char ch : std::to_string(v)) out.push_back(static_cast<char16_t>(ch));
    return out;
}

void draw_wheel_menu(OverlayCanvas& c, const PcMenu& menu, const MenuLayout& l, bool editMode, bool selected,
                     uint32_t colour) {
    const OverlayRect& circle = l.circle;
    const int R = circle.width() / 2;
    const int cx = circle.mid_x(), cy = circle.mid_y();
    if (selected) draw_overlay_halo(c, circle, 4, with_alpha(kAmber, 0x1C));
    draw_overlay_disc(c, circle, with_alpha(kPanel, 0xBE), colour, editMode ? 2.4 : 2.0);
    // Bounds the stored count before it is used as a divisor: 0 becomes 2 spokes and 20 becomes
    // 12.
    const int n = std::clamp(menu.spokeCount, 2, 12);
    for (int i = 0; i < n; ++i) {
        // Subtracting 90 degrees points the first spoke straight up, as y grows downwards. Four
        // spokes lie at -90, 0, 90 and 180 degrees. The 360.0 keeps the division in floating
        // point, so counts such as 7 stay evenly spaced.
        const double angle = (360.0 * i / n - 90.0) * std::numbers::pi / 180.0;
        // Spokes end 8 pixels short of the rim, with the offset rounded to a whole pixel.
        const double ex = cx + std::lround((R - 8) * std::cos(angle));
        const double ey = cy + std::lround((R - 8) * std::sin(angle));
        c.line(cx, cy, ex, ey, with_alpha(colour, 0xAA), 1.0);
    }
    // Multiplying first matters in integer arithmetic, where 42 / 100 alone would be 0. R = 100
    // gives an inner radius of 42.
    const int q = R * 42 / 100;
    const OverlayRect inner{cx - q, cy - q, cx + q, cy + q};
    draw_overlay_disc(c, inner, with_alpha(kPanel, 0xEB), colour, 1.0);
    draw_overlay_text(c, inner.shrunk(2), menu.label.empty() ? menu_default_label(menu.category) : menu.label, kText);
    draw_overlay_tag(c, {circle.left + 10, circle.top + 8, circle.left + 58, circle.top + 30}, kOverlayButtonRadius,
                     colour, kEdge, menu_short_name(menu.category), kDark);
    // With R = 100 the hint starts 38 pixels below the centre, just inside the inner disc's edge
    // at 42, so it must be drawn after that disc.
    const int hintTop = cy + R * 38 / 100;
    draw_overlay_text(c, {circle.left + 4, hintTop, circle.right - 4, hintTop + 22}, u"按住选择", kMuted);
}

void draw_point_menu(OverlayCanvas& c, const PcMenu& menu, const MenuLayout& l, uint32_t colour) {
    const int W = c.width(), H = c.height();
    const int r = overlay_element_radius(menu.size, W, H);
    const OverlayRect t = menu_point_rect(menu.secondPoint, r, W, H);
    const OverlayRect u = menu_point_rect(menu.thirdPoint, r, W, H);
    const uint32_t linkColour = with_alpha(colour, 0xC8);
    // Links run from the main circle to the second point and on to the third. They come before the
    // discs, which are then painted over the line ends.
    c.line(l.circle.mid_x(), l.circle.mid_y(), t.mid_x(), t.mid_y(), linkColour, 2.0);
    c.line(t.mid_x(), t.mid_y(), u.mid_x(), u.mid_y(), linkColour, 2.0);
    // Backpack differs from the other point menus only in its two captions: hold and release
    // instead of press and right click.
    const bool backpack = menu.category == PcMenuCategory::Backpack;
    draw_overlay_badge(c, l.circle, menu.label.empty() ? std::u16string(u"未绑") : menu.label,
                       backpack ? u"按住触发" : u"按下触发", colour);
    draw_overlay_disc(c, t, with_alpha(kPanel, 0xD7), colour, 2.0);
    const int tm = t.mid_y();
    // Two 18-pixel rows placed evenly about the middle, with a 4-pixel gap between them.
    draw_overlay_text(c, {t.left + 3, tm - 20, t.right - 3, tm - 2}, u"鼠标", kText);
    draw_overlay_text(c, {t.left + 3, tm + 2, t.right - 3, tm + 20}, u"落点", kMuted);
    draw_overlay_badge(c, u, u"隐藏", backpack ? u"松开" : u"右键", colour);
}

// "Rounded rect radius 12 filled panel, outline pen 1 in edge" with a caption: the small macro buttons.
void draw_small_button(OverlayCanvas& c, const OverlayRect& rect, std::u16string_view text) {
    draw_overlay_tag(c, rect, kOverlayButtonRadius, kPanel, kEdge, text, kText);
}

}  // namespace

void draw_menu_mark(OverlayCanvas& c, const PcMenu& menu, bool editMode, bool selected) {
    const MenuLayout l = menu_layout(menu, c.width(), c.height());
    const uint32_t colour = menu_colour(menu.category, selected);
    // Only Wheel takes the wheel form; every other category is drawn from its second and third
    // points.
    if (menu.category == PcMenuCategory::Wheel) draw_wheel_menu(c, menu, l, editMode, selected, colour);
    else draw_point_menu(c, menu, l, colour);
    if (editMode && selected) {
        draw_overlay_button(c, l.settings, u"设置", true);
        draw_overlay_button(c, l.rebind, u"重绑", false);
        draw_overlay_button(c, l.remove, u"删除", false);
    }
}

void draw_macro_help(OverlayCanvas& c, const OverlayRect& tile) {
    const OverlayRect r = macro_help_rect(tile, c.width());
    c.fill_rounded_rect(r, 12, with_alpha(kPanel, 0xEE));
    c.stroke_rounded_rect(r, 12, kEdge, 1.0);
    static constexpr const char16_t* kLines[4] = {u"多种触发方式：按下 / 按住", u"按住后循环触发，松开后停止",
                                                  u"点击 + 创建新的点击位置", u"点击 绑 设置触发键"};
    for (int i = 0; i < 4; ++i) {
        // Rows start 4, 20, 36 and 52 pixels below the top and the last ends at 68, so the help
        // rect must be at least that tall to hold them.
        const int y = r.top + 4 + 16 * i;
        draw_overlay_text(c, {r.left + 6, y, r.right - 6, y + 16}, kLines[i], kMuted);
    }
}

void draw_macro_mark(OverlayCanvas& c, const PcMacro& macro, bool selected, int32_t selectedStepId, bool editMode) {
    const int W = c.width(), H = c.height();
    const OverlayPixel m = overlay_pixel(macro.x, macro.y, W, H);
    for (size_t i = 0; i < macro.steps.size(); ++i) {
        // The successor is an index into macro.steps, and a negative one means there is no link to
        // draw from this step.
        const int next = macro_step_successor(macro, i);
        if (next < 0) continue;
        const OverlayPixel a = overlay_pixel(macro.steps[i].x1, macro.steps[i].y1, W, H);
        const PcMacroStep& s = macro.steps[static_cast<size_t>(next)];
        const OverlayPixel b = overlay_pixel(s.x1, s.y1, W, H);
        c.line(a.x, a.y, b.x, b.y, kLink, 2.0);
    }
    // firstStepId is an id, not an index. Zero or less means no first step, and an id that is not
    // found also leaves the macro without its starting line.
    if (macro.firstStepId > 0) {
        const int first = find_macro_step(macro, macro.firstStepId);
        if (first >= 0) {
            const PcMacroStep& s = macro.steps[static_cast<size_t>(first)];
            const OverlayPixel b = overlay_pixel(s.x1, s.y1, W, H);
            c.line(m.x, m.y, b.x, b.y, kLink, 2.0);
        }
    }
    const OverlayRect tile = macro_tile_rect(macro, W, H);
    c.fill_rounded_rect(tile, 10, selected ? kPanelStrong : with_alpha(kPanel, 0xD7));
    if (selected) c.stroke_rounded_rect(tile, 10, kAmber, 2.0);
    else c.stroke_rounded_rect(tile, 10, with_alpha(kLink, 0xD2), 1.25);
    draw_overlay_text(c, tile, macro.label.empty() ? std::u16string(u"未绑") : macro.label, kText);

    const bool editing = selected && editMode;
    if (editing) {
        draw_macro_help(c, tile);
        const MacroButtons b = macro_button_rects(tile, W);
        draw_overlay_button(c, b.bind, macro.label.empty() ? std::u16string(u"绑") : macro.label, false);
        draw_small_button(c, b.remove, u"删");
        draw_overlay_button(c, b.mode, macro.triggerMode == 1 ? u"按住" : u"按下", false);
        draw_small_button(c, b.addStep, u"+");
    }
    for (const PcMacroStep& step : macro.steps) {
        const OverlayRect marker = step_marker_rect(step, W, H);
        // selectedStepId counts only while this macro is itself selected.
        const bool stepSelected = selected && step.id == selectedStepId;
        if (selected) {
            const int rp = step_range_radius(step, W, H);
            // A step with no range shows its circle only when it is the selected one. The radius
            // is raised to at least 28 for display: 0 is drawn as 28, while 40 stays 40.
            if (rp > 0 || step.id == selectedStepId) {
                const int radius = std::max(rp, 28);
                const int mx = marker.mid_x(), my = marker.mid_y();
                c.stroke_ellipse_dotted(mx - radius, my - radius, 2 * radius, 2 * radius, with_alpha(kBrown, 0xD2),
                                        1.0);
                const OverlayRect rb = step_range_button_rect(step, W, H);
                draw_overlay_disc(c, rb, with_alpha(kPanel, 0xE6), kBrown, 1.0);
                draw_overlay_text(c, rb, u"范", kText);
            }
        }
        draw_overlay_disc(c, marker, with_alpha(kPanel, 0xE6), stepSelected ? kAmber : with_alpha(kLink, 0xD2),
                          stepSelected ? 2.0 : 1.25);
        // The number comes from the step's id rather than its place in this loop; a result of zero
        // or less shows a middle dot instead.
        const int number = macro_step_number(macro, step.id);
        draw_overlay_text(c, marker, number > 0 ? decimal(number) : std::u16string(u"\u00B7"), kText);
        draw_overlay_text(c, {marker.left - 44, marker.bottom + 3, marker.right + 44, marker.bottom + 21},
                          macro_step_kind_caption(step.kind), kMuted);
        if (selected) draw_small_button(c, step_edit_button_rect(marker), u"编");
        // A swipe also has an end point, x2 and y2, which gets a connecting line and a tail disc
        // of its own.
        if (step.kind == PcMacroStepKind::Swipe) {
            const OverlayPixel a = overlay_pixel(step.x1, step.y1, W, H);
            const OverlayPixel b = overlay_pixel(step.x2, step.y2, W, H);
            c.line(a.x, a.y, b.x, b.y, kLink, 2.0);
            const OverlayRect tail = step_tail_rect(step, W, H);
            draw_overlay_disc(c, tail, with_alpha(kPanel, 0xE6), kLink, 1.0);
            draw_overlay_text(c, tail, u"尾", kText);
        }
    }
}

// The layout array is read by position: 0 is the panel, 1 to 3 are close, delete and kind, 4 to 11
// are button pairs for the four value rows, and 12 adds a step. The text offsets are fixed here,
// with rows 42 pixels apart, so they must be kept in step with step_panel_layout.
void draw_step_panel(OverlayCanvas& c, const PcMacroStep& step) {
    const auto r = step_panel_layout(step, c.width(), c.height());
    const OverlayRect& panel = r[0];
    const int f = panel.left, t = panel.top;
    c.fill_rounded_rect(panel, 14, with_alpha(kPanel, 0xF4));
    c.stroke_rounded_rect(panel, 14, with_alpha(kAmber, 0xC8), 1.0);
    // An order below 1 is shown as step 1.
    draw_overlay_text(c, {f, t + 6, f + 250, t + 28}, u"步骤 " + decimal(std::max(1, step.order)), kText);
    draw_small_button(c, r[1], u"关");
    draw_small_button(c, r[2], u"删步");
    draw_overlay_button(c, r[3], macro_step_kind_caption(step.kind), false);
    const bool swipe = step.kind == PcMacroStepKind::Swipe;
    // Limits only the displayed value, as the step is const: a swipe stored with 500 reads 200
    // here. Other kinds show their duration as stored.
    const int duration = swipe ? std::clamp(step.duration, 20, 200) : step.duration;
    draw_overlay_value_row(c, f, f + 250, t + 78, swipe ? u"滑动时间 ms" : u"持续按下的时间 ms", decimal(duration),
                           r[4], r[5]);
    draw_overlay_value_row(c, f, f + 250, t + 120, u"下一个动作等待时间 ms", decimal(step.wait), r[6], r[7]);
    draw_overlay_value_row(c, f, f + 250, t + 162, u"重复次数", decimal(step.repeat), r[8], r[9]);
    // Shown in thousands with the remainder dropped, so 2500 reads 2 and 999 reads 0.
    draw_overlay_value_row(c, f, f + 250, t + 204, u"随机半径", decimal(step.randomRadius / 1000), r[10], r[11]);
    if (swipe) draw_overlay_text(c, {f, t + 248, f + 250, t + 266}, u"拖动尾点设置滑动终点", kMuted);
    draw_overlay_button(c, r[12], u"在后面新增一步", false);
}
