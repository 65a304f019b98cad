#pragma once
// Pixel geometry of the mapping overlay: where every element, button and handle lies in a W x H
// image. The renderer draws with these rects and the editor's hit test finds them again with the
// same ones, so a button is clickable exactly where it is painted.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "mapping/profile/mapping_profile.h"

// Rect in pixels; a point is inside when left <= x <= right and top <= y <= bottom.
struct OverlayRect {
    int left = 0, top = 0, right = 0, bottom = 0;

    bool contains(int x, int y) const { return left <= x && x <= right && top <= y && y <= bottom; }
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    int mid_x() const { return (left + right) / 2; }
    int mid_y() const { return (top + bottom) / 2; }
    // Inside the circle inscribed in the rect: centre (mid_x, mid_y), radius width / 2.
    bool circle_contains(int x, int y) const;
    OverlayRect shrunk(int by) const { return {left + by, top + by, right - by, bottom - by}; }
    bool operator==(const OverlayRect&) const = default;
};

struct OverlayPixel {
    int x = 0, y = 0;
    bool operator==(const OverlayPixel&) const = default;
};

// Sizes and radii of bindings, menus and macros in millionths: 20000..60000.
int32_t clamp_element_size(int32_t size);

// Pixel of a profile position (millionths) in a W x H image.
OverlayPixel overlay_pixel(int32_t x, int32_t y, int width, int height);

// On-screen radius of a binding or a menu circle: 20..60 pixels.
int overlay_element_radius(int32_t size, int width, int height);

// --- Key bindings -------------------------------------------------------------------------------
struct BindingButtons {
    OverlayRect settings, rebind, remove;
};
// The column left of the body, or right of it when there is no room on the left.
BindingButtons binding_button_rects(int x, int y, int radius);

// True when the overlay shows the binding: bound ones always, unbound ones only in edit mode and
// only while they still carry the new-binding label.
bool overlay_shows_binding(const PcKeyBinding& binding, bool editMode);

// --- View lock ---------------------------------------------------------------------------------
OverlayRect lock_region_rect(const PcViewLock& lock, int width, int height);
// "1 单", "2 同", "3 顺" below the region.
std::array<OverlayRect, 3> lock_toggle_rects(const OverlayRect& region, int height);
struct LockButtons {
    OverlayRect settings, rebind;
};
LockButtons lock_button_rects(int cx, int cy);

// --- Compass -----------------------------------------------------------------------------------
struct CompassGeometry {
    int cx = 0, cy = 0;    // centre pixel
    int ri = 20, ro = 20;  // inner and outer radius in pixels
};
CompassGeometry compass_geometry(const PcCompass& compass, int width, int height);
// Settings button; above the ring when the area below would leave the image.
OverlayRect compass_button_rect(const CompassGeometry& g, int height);
OverlayRect compass_delete_rect(const OverlayRect& settings);
OverlayRect compass_mode_line_rect(const OverlayRect& settings);
// Up, left, down, right, modifier.
std::array<OverlayRect, PcCompass::GroupCount> compass_key_rects(const CompassGeometry& g);
// 32 x 32 handle of diagonal point i (0 left-up, 1 right-up, 2 left-down, 3 right-down).
OverlayRect compass_diagonal_rect(const PcCompass& compass, const CompassGeometry& g, int i, int width, int height);
double compass_diagonal_angle(const PcCompass& compass, const CompassGeometry& g, int i, int width, int height);

// A shake sector: centre angle and half-width in radians (y down).
struct CompassSector {
    double angle = 0.0;
    double halfWidth = 0.0;
};
// kind 0: cardinal (index 0 up, 1 left, 2 down, 3 right); kind 1: diagonal 0..3.
CompassSector compass_sector(const PcCompass& compass, const CompassGeometry& g, int kind, int index, int width,
                             int height);
// A point at a radius and angle from the centre, each product rounded to the nearest pixel.
OverlayPixel compass_polar_point(const CompassGeometry& g, double radius, double angle);
// The 15 x 15 box of a sector edge handle at angle theta.
OverlayRect compass_sector_handle_rect(const CompassGeometry& g, double theta);
// The sector whose edge handle box holds the point, whatever the compass mode: cardinal sectors
// up, left, down, right first, then the diagonal ones, each its lower edge before its upper one.
struct CompassSectorRef {
    int kind = -1;  // 0 cardinal, 1 diagonal
    int index = -1;
};
CompassSectorRef compass_sector_handle_at(const PcCompass& compass, int width, int height, int x, int y);

// --- Menus -------------------------------------------------------------------------------------
struct MenuLayout {
    OverlayRect circle, settings, rebind, remove;
};
MenuLayout menu_layout(const PcMenu& menu, int width, int height);
OverlayRect menu_point_rect(PcPoint point, int radius, int width, int height);
std::u16string menu_default_label(PcMenuCategory category);
// Item and backpack menus (categories 3 to 6) are drawn as linked touch points.
bool menu_is_point_menu(PcMenuCategory category);

// --- Macros ------------------------------------------------------------------------------------
OverlayRect macro_tile_rect(const PcMacro& macro, int width, int height);
OverlayRect step_marker_rect(const PcMacroStep& step, int width, int height);
OverlayRect step_tail_rect(const PcMacroStep& step, int width, int height);
// The step's random radius in pixels (0..120000 millionths of min(W, H)).
int step_range_radius(const PcMacroStep& step, int width, int height);
OverlayRect step_range_button_rect(const PcMacroStep& step, int width, int height);
OverlayRect step_edit_button_rect(const OverlayRect& marker);

struct MacroButtons {
    OverlayRect bind, remove, mode, addStep;
};
MacroButtons macro_button_rects(const OverlayRect& tile, int width);
OverlayRect macro_help_rect(const OverlayRect& tile, int width);

// 0 the panel, 1 close, 2 delete step, 3 kind, 4..11 minus/plus of duration, wait, repeat and
// random radius, 12 add a step after this one.
inline constexpr int kStepPanelRectCount = 13;
std::array<OverlayRect, kStepPanelRectCount> step_panel_layout(const PcMacroStep& step, int width, int height);

// Index in macro.steps of the step that runs after steps[index]: the one with its next-step id,
// or, without one, the step after it in order-field order; -1 for none.
int macro_step_successor(const PcMacro& macro, size_t index);
// Number shown on a step marker: its place in the run chain, or its order field (at least 1) when
// the chain never reaches it; 0 when the macro has no step with that id.
int macro_step_number(const PcMacro& macro, int32_t stepId);
// Index of the first step with the id, or -1.
int find_macro_step(const PcMacro& macro, int32_t stepId);

std::u16string macro_step_kind_caption(PcMacroStepKind kind);
