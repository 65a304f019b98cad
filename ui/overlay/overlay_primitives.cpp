/*
 * Composes each overlay piece from a few canvas calls, painted back to front so that outlines and
 * captions stay on top of the fills. Buttons and switched-off toggles go through draw_overlay_tag,
 * and captions go through draw_overlay_text, which centres and shortens them. No state is kept
 * here, so what is drawn follows from the arguments and the palette alone.
 */
#include "ui/overlay/overlay_primitives.h"

using namespace overlay_palette;

void draw_overlay_tag(OverlayCanvas& c, const OverlayRect& rect, int radius, uint32_t fill, uint32_t outline,
                      std::u16string_view text, uint32_t textColour) {
    c.fill_rounded_rect(rect, radius, fill);
    c.stroke_rounded_rect(rect, radius, outline, 1.0);
    draw_overlay_text(c, rect, text, textColour);
}

void draw_overlay_button(OverlayCanvas& c, const OverlayRect& rect, std::u16string_view text, bool highlighted) {
    draw_overlay_tag(c, rect, kOverlayButtonRadius, highlighted ? kAmber : kPanel, kEdge, text,
                     highlighted ? kDark : kText);
}

void draw_overlay_toggle(OverlayCanvas& c, const OverlayRect& rect, std::u16string_view text, bool on) {
    // The on state is a solid amber fill with no outline; the off state keeps the panel fill and
    // hints at amber through a translucent edge.
    if (on) {
        c.fill_rounded_rect(rect, kOverlayButtonRadius, kAmber);
        draw_overlay_text(c, rect, text, kDark);
        return;
    }
    draw_overlay_tag(c, rect, kOverlayButtonRadius, kPanel, with_alpha(kAmber, 0x96), text, kText);
}

void draw_overlay_disc(OverlayCanvas& c, const OverlayRect& rect, uint32_t fill, uint32_t outline, double width) {
    // The top byte of an ARGB colour is its alpha, so 0x00FFFFFF draws nothing despite its colour
    // bits.
    if ((fill >> 24) != 0) c.fill_ellipse(rect.left, rect.top, rect.width(), rect.height(), fill);
    if ((outline >> 24) != 0 && width > 0)
        c.stroke_ellipse(rect.left, rect.top, rect.width(), rect.height(), outline, width);
}

void draw_overlay_badge(OverlayCanvas& c, const OverlayRect& rect, std::u16string_view upper, std::u16string_view lower,
                        uint32_t outline) {
    draw_overlay_disc(c, rect, with_alpha(kPanel, 0xD7), outline, 2.0);
    // Both rows hang on the middle, not on the rect's height: midY = 100 puts the upper text in 80
    // to 98 and the lower in 102 to 120. A rect less than 40 high therefore has text rows reaching
    // past it.
    const int midY = rect.mid_y();
    draw_overlay_text(c, {rect.left + 3, midY - 20, rect.right - 3, midY - 2}, upper, kText);
    draw_overlay_text(c, {rect.left + 3, midY + 2, rect.right - 3, midY + 20}, lower, kMuted);
}

void draw_overlay_handle(OverlayCanvas& c, int x, int y, uint32_t fill, uint32_t outline) {
    // x = 50 gives edges 44 and 57, a span of 13, so the radius of 6 makes the square nearly
    // round.
    const OverlayRect square{x - 6, y - 6, x + 7, y + 7};
    c.fill_rounded_rect(square, 6, fill);
    c.stroke_rounded_rect(square, 6, outline, 1.5);
}

void draw_overlay_brackets(OverlayCanvas& c, const OverlayRect& r, uint32_t colour) {
    // Arms have a fixed length. On a side shorter than 52 the two arms overlap and the side looks
    // closed.
    constexpr int kArm = 26;
    constexpr double kPen = 2.0;
    c.line(r.left, r.top, r.left + kArm, r.top, colour, kPen);
    c.line(r.left, r.top, r.left, r.top + kArm, colour, kPen);
    c.line(r.right, r.top, r.right - kArm, r.top, colour, kPen);
    c.line(r.right, r.top, r.right, r.top + kArm, colour, kPen);
    c.line(r.left, r.bottom, r.left + kArm, r.bottom, colour, kPen);
    c.line(r.left, r.bottom, r.left, r.bottom - kArm, colour, kPen);
    c.line(r.right, r.bottom, r.right - kArm, r.bottom, colour, kPen);
    c.line(r.right, r.bottom, r.right, r.bottom - kArm, colour, kPen);
}

void draw_overlay_value_row(OverlayCanvas& c, int left, int right, int y, std::u16string_view label,
                            std::u16string_view value, const OverlayRect& minus, const OverlayRect& plus) {
    // The row takes 34 pixels down from y, 16 for the label and 18 for the value. The two button
    // rects come from the caller and do not follow y.
    draw_overlay_text(c, {left, y, right, y + 16}, label, kMuted);
    draw_overlay_text(c, {left, y + 16, right, y + 34}, value, kText);
    draw_overlay_button(c, minus, u"-", false);
    draw_overlay_button(c, plus, u"+", false);
}

void draw_overlay_halo(OverlayCanvas& c, const OverlayRect& r, int grow, uint32_t argb) {
    // The origin moves by grow but the size grows by twice that: edges 10 and 30 with grow 4
    // become 6 and 34.
    c.fill_ellipse(r.left - grow, r.top - grow, r.width() + 2 * grow, r.height() + 2 * grow, argb);
}
