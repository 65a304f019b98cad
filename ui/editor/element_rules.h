#pragma once
// Geometry rules the mapping editor applies to profile elements: where a binding's centre may
// sit, a menu's region, a view lock's symmetric region, a compass's radii, centre and diagonal
// points, and which captured keys a view lock accepts. All values in millionths of the view.
#include <cstdint>
#include <string>

#include "mapping/profile/mapping_profile.h"
#include "ui/editor/editor_records.h"

// The binding's centre stays at least its (limited) size away from every edge.
void clamp_position(PcKeyBinding& binding);

// A wheel menu's region is the square of its size around its centre; every other category
// covers the whole view. The stored region is ignored.
void reset_region(PcMenu& menu);

// The region becomes (cx-hx, cy-hy, cx+hx, cy+hy) around the clamped centre: each half-extent
// taken as its absolute value, at least 22500 where the view allows, at most the distance to
// the nearer edge.
void set_half_extents(PcViewLock& lock, int64_t hx, int64_t hy);
// Clamps the centre and edges, orders the edges, then makes the region symmetric with the larger
// distance from the centre on each axis.
void clamp_region(PcViewLock& lock);

// Inner radius 80000..150000; outer 90000..250000 and at least inner + 30000.
void clamp_radii(PcCompass& compass);
// clamp_radii, the centre inside the view, both speeds 15..30.
void clamp_centre_and_speeds(PcCompass& compass);
// The four diagonal points on the diagonals at the mean of the two radii.
void place_diagonals(PcCompass& compass);
// Keeps diagonal point i between max(8000, inner/3) and the outer radius from the centre; a point
// on the centre resets all four.
void limit_diagonal(PcCompass& compass, int index);

// A pixel distance (at most half the extent) in millionths of the extent; 0 for an extent <= 1.
int32_t pixels_to_normalized(int64_t pixels, int64_t extent);

// The keys a view lock takes from a capture: the left button and the wheel are refused, the
// other mouse buttons join the keys as their virtual keys; nothing left is refused as empty.
// False with the refusal text in message.
bool validate_captured_keys(const PcKeyCapture& capture, PcKeyList& keys, std::u16string& message);

// A capture that can start a binding or a macro: keys, or a mouse button or wheel direction.
bool capture_has_trigger(const PcKeyCapture& capture);
// The binding takes the capture's trigger: a mouse trigger on its mouse code when it has one, else
// a keyboard trigger on its first key; the keys and the label as captured.
void take_binding_trigger(PcKeyBinding& binding, const PcKeyCapture& capture);

// The id of a new step: one above the largest of the macro (at least 1), or, when the largest is
// already the top of the range, the smallest id no step uses; never one a step already has.
int32_t new_macro_step_id(const PcMacro& macro);

// A new macro step: a tap on slot 12 with first point (x, y) and second point 84000 to the right,
// 5 ms duration and wait, a new id (above) and order after its last step.
PcMacroStep init_new_macro_step(const PcMacro& macro, int64_t x, int64_t y);
