#pragma once
// Palette and the small drawing pieces that every mapping-overlay element is built from.

#include <cstdint>
#include <string_view>

#include "ui/overlay/overlay_canvas.h"
#include "ui/overlay/overlay_text.h"

// ARGB with straight alpha.
namespace overlay_palette {
inline constexpr uint32_t kPanel = 0xD714171D;        // fills of buttons, key circles, badges, tiles
inline constexpr uint32_t kPanelStrong = 0xEC21252D;  // selected binding, lock centre, selected tile
inline constexpr uint32_t kAmber = 0xFFE2B84B;        // selection, highlighted buttons, handles
inline constexpr uint32_t kGold = 0xFFF6D88A;         // compass rings and key boxes
inline constexpr uint32_t kBrown = 0xFF8C6D2F;        // backpack menus, step range marks
inline constexpr uint32_t kMenu = 0xFFC08B5C;         // wheel menus and other menus
inline constexpr uint32_t kItemMenu = 0xFFC98F78;     // item menus
inline constexpr uint32_t kLink = 0xFFCE7B52;         // macro links, swipe lines, step outlines
inline constexpr uint32_t kLock = 0xFFD8D9D2;         // view-lock region
inline constexpr uint32_t kText = 0xFFF5EFE0;         // normal text
inline constexpr uint32_t kMuted = 0xFFA89B7C;        // secondary text, compass cross
inline constexpr uint32_t kEdge = 0xFF5A4A24;         // outlines of buttons and tags
inline constexpr uint32_t kDark = 0xFF181209;         // text on amber or gold
}  // namespace overlay_palette

// Radius shared by buttons, toggles and tags.
inline constexpr int kOverlayButtonRadius = 12;

void draw_overlay_button(OverlayCanvas& c, const OverlayRect& rect, std::u16string_view text, bool highlighted);
void draw_overlay_toggle(OverlayCanvas& c, const OverlayRect& rect, std::u16string_view text, bool on);
// Ellipse in the rect; a fill or outline whose alpha is 0 (or a width of 0) is left out.
void draw_overlay_disc(OverlayCanvas& c, const OverlayRect& rect, uint32_t fill, uint32_t outline, double width);
void draw_overlay_badge(OverlayCanvas& c, const OverlayRect& rect, std::u16string_view upper, std::u16string_view lower,
                        uint32_t outline);
void draw_overlay_handle(OverlayCanvas& c, int x, int y, uint32_t fill, uint32_t outline);
void draw_overlay_brackets(OverlayCanvas& c, const OverlayRect& rect, uint32_t colour);
void draw_overlay_value_row(OverlayCanvas& c, int left, int right, int y, std::u16string_view label,
                            std::u16string_view value, const OverlayRect& minus, const OverlayRect& plus);
// A rounded rect filled, outlined with pen 1 and captioned: the tags and small buttons.
void draw_overlay_tag(OverlayCanvas& c, const OverlayRect& rect, int radius, uint32_t fill, uint32_t outline,
                      std::u16string_view text, uint32_t textColour);
// Halo ellipse behind a selected element: the rect grown by grow on every side.
void draw_overlay_halo(OverlayCanvas& c, const OverlayRect& rect, int grow, uint32_t argb);
