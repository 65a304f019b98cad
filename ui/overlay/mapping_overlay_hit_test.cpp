/*
 * Finds the part of the edit-mode overlay under a point by recomputing the layout rectangles and
 * testing them one by one; the first that contains the point wins. hit_test_mapping_overlay goes
 * through the kinds of element in a fixed order and hands each element to a helper, which returns
 * the part and its inner details, and then adds the element's index where there is a list. Lists
 * are walked from the back because later elements are drawn over earlier ones. Nothing is stored
 * between calls except the macro view, which is merged exactly as for drawing.
 */
#include "ui/overlay/mapping_overlay_hit_test.h"

#include <optional>

#include "ui/overlay/mapping_overlay_layout.h"

using namespace overlay_part;

namespace {

using Hit = std::optional<MappingOverlayHit>;

// The other fields keep their defaults, so a caller sets only those that belong to the part.
MappingOverlayHit make_hit(int32_t part) {
    MappingOverlayHit h;
    h.part = part;
    return h;
}

// Needs an open panel, a valid macro and an existing step, the same conditions under which the
// panel is drawn.
Hit hit_step_panel(int W, int H, const OverlayMacroInputs& macros, int x, int y) {
    if (!macros.stepPanelOpen) return std::nullopt;
    const PcMacro* macro = macros.selected_macro();
    const int at = macros.selected_step_index();
    if (!macro || at < 0) return std::nullopt;
    const PcMacroStep& step = macro->steps[static_cast<size_t>(at)];
    const auto rects = step_panel_layout(step, W, H);
    // Rectangle 0 is skipped, so a point that lies only in it falls through to the elements
    // behind. Its code would also be kStepRange + 0, which hit_macro already returns for a step's
    // range button; rectangle 2 becomes kStepRange + 2.
    for (int i = 1; i < kStepPanelRectCount; ++i) {
        if (!rects[static_cast<size_t>(i)].contains(x, y)) continue;
        MappingOverlayHit h = make_hit(kStepRange + i);
        // The cast cannot go wrong here: selected_macro() returned a macro, so the index is within
        // the list.
        h.macroIndex = static_cast<size_t>(macros.selectedMacro);
        h.stepId = step.id;
        return h;
    }
    return std::nullopt;
}

// Tries the macro's own buttons, then the buttons of its steps, then the step markers and the tile
// last. The buttons answer only for the selected macro. The caller fills in macroIndex.
Hit hit_macro(int W, int H, const PcMacro& macro, bool selected, int x, int y) {
    const OverlayRect tile = macro_tile_rect(macro, W, H);
    auto step_hit = [](int32_t part, const PcMacroStep& step) {
        MappingOverlayHit h = make_hit(part);
        h.stepId = step.id;
        return h;
    };
    if (selected) {
        const MacroButtons b = macro_button_rects(tile, W);
        if (b.bind.contains(x, y)) return make_hit(kMacroBind);
        if (b.remove.contains(x, y)) return make_hit(kMacroDelete);
        if (b.mode.contains(x, y)) return make_hit(kMacroMode);
        if (b.addStep.contains(x, y)) return make_hit(kMacroAddStep);
        // From the last step to the first, so where buttons of two steps overlap the later step
        // gets the hit.
        for (auto it = macro.steps.rbegin(); it != macro.steps.rend(); ++it) {
            if (step_range_button_rect(*it, W, H).contains(x, y)) return step_hit(kStepRange, *it);
            // Only a swipe has a tail to grab; the kind is tested first so that other steps never
            // compute one.
            if (it->kind == PcMacroStepKind::Swipe && step_tail_rect(*it, W, H).contains(x, y))
                return step_hit(kStepTail, *it);
            if (step_edit_button_rect(step_marker_rect(*it, W, H)).contains(x, y)) return step_hit(kStepEdit, *it);
        }
    }
    // A loop of its own, so that every step's buttons have been tried before any marker; merged
    // into one loop, a later step's marker could take a click meant for an earlier step's button.
    for (auto it = macro.steps.rbegin(); it != macro.steps.rend(); ++it)
        if (step_marker_rect(*it, W, H).circle_contains(x, y)) return step_hit(kStepMarker, *it);
    if (tile.contains(x, y)) return make_hit(kMacroTile);
    return std::nullopt;
}

Hit hit_menu(int W, int H, const PcMenu& menu, bool selected, int x, int y) {
    const MenuLayout l = menu_layout(menu, W, H);
    if (selected) {
        if (l.settings.contains(x, y)) return make_hit(kMenuSettings);
        if (l.rebind.contains(x, y)) return make_hit(kMenuRebind);
        if (l.remove.contains(x, y)) return make_hit(kMenuDelete);
    }
    // A point menu is hit through its three points and never through its circle, hence the early
    // return. Where points overlap, the third beats the second and the second beats the tap point.
    if (menu_is_point_menu(menu.category)) {
        const int r = overlay_element_radius(menu.size, W, H);
        if (menu_point_rect(menu.thirdPoint, r, W, H).circle_contains(x, y)) return make_hit(kMenuThirdPoint);
        if (menu_point_rect(menu.secondPoint, r, W, H).circle_contains(x, y)) return make_hit(kMenuSecondPoint);
        if (menu_point_rect(menu.tapPoint, r, W, H).circle_contains(x, y)) return make_hit(kMenuTapPoint);
        return std::nullopt;
    }
    if (l.circle.circle_contains(x, y)) return make_hit(kMenuCircle);
    return std::nullopt;
}

// Goes from the small targets to the large one: buttons when selected, sector handles, diagonals,
// key boxes and finally the disc. Testing the disc earlier would swallow whatever lies inside it.
Hit hit_compass(int W, int H, const PcCompass& compass, bool selected, int x, int y) {
    const CompassGeometry g = compass_geometry(compass, W, H);
    if (selected) {
        const OverlayRect s = compass_button_rect(g, H);
        if (s.contains(x, y)) return make_hit(kCompassSettings);
        if (compass_delete_rect(s).contains(x, y)) return make_hit(kCompassDelete);
    }
    // The sector handles answer in every mode, drawn or not.
    if (const CompassSectorRef s = compass_sector_handle_at(compass, W, H, x, y); s.kind >= 0) {
        MappingOverlayHit h = make_hit(kCompassSectorHandle);
        h.sectorKind = s.kind;
        h.sectorIndex = s.index;
        return h;
    }
    // The index runs upwards, so the lower one wins where two diagonals overlap.
    for (int i = 0; i < PcCompass::DiagonalCount; ++i) {
        if (!compass_diagonal_rect(compass, g, i, W, H).contains(x, y)) continue;
        MappingOverlayHit h = make_hit(kCompassDiagonal);
        h.diagonalIndex = i;
        return h;
    }
    const auto keys = compass_key_rects(g);
    for (int i = 0; i < PcCompass::GroupCount; ++i) {
        if (!keys[static_cast<size_t>(i)].contains(x, y)) continue;
        MappingOverlayHit h = make_hit(kCompassKey);
        h.compassKey = i;
        return h;
    }
    // The square around the centre with half-side ro; circle_contains narrows it to the round
    // area, leaving its corners free for what lies behind.
    const OverlayRect disc{g.cx - g.ro, g.cy - g.ro, g.cx + g.ro, g.cy + g.ro};
    if (disc.circle_contains(x, y)) return make_hit(kCompass);
    return std::nullopt;
}

// There is no selection to check: the toggles and buttons answer whenever the editor is open. The
// region itself is no target, so a point inside it that misses them can still reach a key binding.
Hit hit_lock(int W, int H, const PcViewLock& lock, int x, int y) {
    const OverlayRect region = lock_region_rect(lock, W, H);
    const auto toggles = lock_toggle_rects(region, H);
    for (int i = 0; i < 3; ++i) {
        if (!toggles[static_cast<size_t>(i)].contains(x, y)) continue;
        MappingOverlayHit h = make_hit(kLockMode);
        // Modes count from 1, so toggle 0 reports mode 1 and toggle 2 reports mode 3.
        h.lockMode = i + 1;
        return h;
    }
    const OverlayPixel c = overlay_pixel(lock.centreX, lock.centreY, W, H);
    const LockButtons b = lock_button_rects(c.x, c.y);
    if (b.settings.contains(x, y)) return make_hit(kLockSettings);
    if (b.rebind.contains(x, y)) return make_hit(kLockRebind);
    return std::nullopt;
}

Hit hit_binding(int W, int H, const PcKeyBinding& binding, bool selected, int x, int y) {
    const OverlayPixel p = overlay_pixel(binding.x, binding.y, W, H);
    const int r = overlay_element_radius(binding.size, W, H);
    // The buttons are tested before the key's circle, so they win where the two overlap.
    if (selected) {
        const BindingButtons b = binding_button_rects(p.x, p.y, r);
        if (b.settings.contains(x, y)) return make_hit(kBindingSettings);
        if (b.rebind.contains(x, y)) return make_hit(kBindingRebind);
        if (b.remove.contains(x, y)) return make_hit(kBindingDelete);
    }
    if (OverlayRect{p.x - r, p.y - r, p.x + r, p.y + r}.circle_contains(x, y)) return make_hit(kBinding);
    return std::nullopt;
}

}  // namespace

MappingOverlayHit hit_test_mapping_overlay(int32_t width, int32_t height, const PcMappingProfile& profile,
                                           const MappingOverlayOptions& options, int32_t x, int32_t y) {
    // Run mode has no clickable parts, and sizes of 1 or less are refused just as the drawing
    // refuses them.
    if (!options.editMode || width <= 1 || height <= 1) return {};
    const int W = width, H = height;
    const OverlayMacroInputs macros = resolve_overlay_macro_inputs(options);
    if (Hit h = hit_step_panel(W, H, macros, x, y)) return *h;
    if (macros.macros) {
        // The test reads k before lowering it, so a list of 3 visits 2, 1, 0 and an empty list is
        // never entered, without the unsigned index passing below 0 inside the body.
        for (size_t k = macros.macros->size(); k-- > 0;) {
            const bool selected = static_cast<int64_t>(k) == macros.selectedMacro;
            if (Hit h = hit_macro(W, H, (*macros.macros)[k], selected, x, y)) {
                h->macroIndex = k;
                return *h;
            }
        }
    }
    for (size_t j = profile.menus.size(); j-- > 0;) {
        if (Hit h = hit_menu(W, H, profile.menus[j], static_cast<int64_t>(j) == options.selectedMenu, x, y)) {
            h->menuIndex = j;
            return *h;
        }
    }
    // Only the first compass can be hit, and likewise only the first lock below, so their hits
    // need no element index.
    if (!profile.compasses.empty())
        if (Hit h = hit_compass(W, H, profile.compasses.front(), options.compassSelected, x, y)) return *h;
    if (!profile.locks.empty())
        if (Hit h = hit_lock(W, H, profile.locks.front(), x, y)) return *h;
    for (size_t i = profile.bindings.size(); i-- > 0;) {
        const PcKeyBinding& binding = profile.bindings[i];
        // The same filter as in edit-mode drawing, so a binding that is not shown cannot be hit.
        if (!overlay_shows_binding(binding, true)) continue;
        if (Hit h = hit_binding(W, H, binding, static_cast<int64_t>(i) == options.selectedBinding, x, y)) {
            h->bindingIndex = i;
            return *h;
        }
    }
    // A default hit tells the caller that the point touches no part.
    return {};
}
