/*
 * Draws the mapping profile and the macros into a BGRA buffer and fades the result in run mode.
 * render_mapping_overlay sizes an image and passes its pixels to draw_mapping_overlay, which
 * clears them, merges the options with the stored macro view, draws the marks and applies the
 * opacity last. The macro view is state shared by the whole file: what set_overlay_macro_view
 * stored affects each later call that leaves its macro options open.
 */
#include "ui/overlay/mapping_overlay.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "ui/overlay/mapping_overlay_layout.h"
#include "ui/overlay/overlay_canvas.h"
#include "ui/overlay/overlay_elements.h"
#include "ui/overlay/overlay_marks.h"

namespace {

// What the macro publishers last told the overlay; fills in what a call's options leave open.
struct OverlayMacroView {
    // Borrowed, not copied: the list is read again at every draw, so it has to stay alive until
    // another pointer or null is stored.
    const std::vector<PcMacro>* macros = nullptr;
    int32_t selectedMacro = -1;
    int32_t selectedStep = 0;
    bool stepPanelOpen = false;
};
OverlayMacroView g_overlayMacroView;

bool holds_macros(const std::vector<PcMacro>* macros) { return macros && !macros->empty(); }

// Neither the profile nor either macro list (the call's or the view's) has anything in it.
bool nothing_to_draw(const PcMappingProfile& profile, const MappingOverlayOptions& options) {
    return profile.bindings.empty() && profile.locks.empty() && profile.compasses.empty() && profile.menus.empty() &&
           !holds_macros(options.macros) && !holds_macros(g_overlayMacroView.macros);
}

// The order of the blocks is the stacking order: macros lie at the bottom, then the step panel,
// menus, compasses and locks, with key bindings on top. Returns true once at least one mark has
// been drawn.
bool draw_all(OverlayCanvas& canvas, const PcMappingProfile& profile, const MappingOverlayOptions& options,
              const OverlayMacroInputs& macros) {
    const bool edit = options.editMode;
    bool drew = false;
    if (macros.macros) {
        for (size_t k = 0; k < macros.macros->size(); ++k) {
            // Both sides are compared as signed 64-bit values, so a selection of -1 matches no
            // index.
            const bool selected = edit && static_cast<int64_t>(k) == macros.selectedMacro;
            draw_macro_mark(canvas, (*macros.macros)[k], selected, macros.selectedStep, edit);
            drew = true;
        }
    }
    if (edit && macros.stepPanelOpen) {
        if (const PcMacro* macro = macros.selected_macro()) {
            const int at = macros.selected_step_index();
            // A selection whose macro or step no longer exists simply shows no panel.
            if (at >= 0) {
                draw_step_panel(canvas, macro->steps[static_cast<size_t>(at)]);
                drew = true;
            }
        }
    }
    for (size_t j = 0; j < profile.menus.size(); ++j) {
        draw_menu_mark(canvas, profile.menus[j], edit, static_cast<int64_t>(j) == options.selectedMenu);
        drew = true;
    }
    for (const PcCompass& compass : profile.compasses) {
        draw_compass_mark(canvas, compass, edit, options.compassSelected);
        drew = true;
    }
    for (const PcViewLock& lock : profile.locks) {
        draw_lock_mark(canvas, lock, edit);
        drew = true;
    }
    for (size_t i = 0; i < profile.bindings.size(); ++i) {
        const PcKeyBinding& binding = profile.bindings[i];
        // A skipped binding does not count as drawn, so a profile with nothing but hidden bindings
        // returns false.
        if (!overlay_shows_binding(binding, edit)) continue;
        draw_binding_mark(canvas, binding, edit && static_cast<int64_t>(i) == options.selectedBinding, edit);
        drew = true;
    }
    return drew;
}

}  // namespace

void set_overlay_macro_view(const std::vector<PcMacro>* macros, int32_t selectedMacro, int32_t selectedStep,
                            bool stepPanelOpen) {
    g_overlayMacroView = {macros, selectedMacro, selectedStep, stepPanelOpen};
}

const PcMacro* OverlayMacroInputs::selected_macro() const {
    // An index outside the list gives null instead of an error, so callers can pass on a stale
    // selection.
    if (!macros || selectedMacro < 0 || static_cast<size_t>(selectedMacro) >= macros->size()) return nullptr;
    return &(*macros)[static_cast<size_t>(selectedMacro)];
}

int OverlayMacroInputs::selected_step_index() const {
    const PcMacro* macro = selected_macro();
    return macro ? find_macro_step(*macro, selectedStep) : -1;
}

// Each field is merged on its own, so the sources can mix: options with macro 2 and step 0 over a
// view with macro 0 and step 3 give macro 2, step 3.
OverlayMacroInputs resolve_overlay_macro_inputs(const MappingOverlayOptions& options) {
    const OverlayMacroView& view = g_overlayMacroView;
    OverlayMacroInputs in;
    // A list that is passed in wins even when it is empty, which hides the view's macros for this
    // call.
    in.macros = options.macros ? options.macros : view.macros;
    in.selectedMacro = options.selectedMacro >= 0 ? options.selectedMacro : view.selectedMacro;
    in.selectedStep = options.selectedStep >= 1 ? options.selectedStep : view.selectedStep;
    // Options can open the panel but not close it: false leaves the view's setting in force.
    in.stepPanelOpen = options.stepPanelOpen || view.stepPanelOpen;
    return in;
}

void apply_overlay_opacity(uint8_t* bgra, int32_t width, int32_t height, int32_t stride, float opacity) {
    if (!bgra || width <= 0 || height <= 0) return;
    // NaN counts as fully faded; it compares false with everything.
    const double o = opacity >= 0.0f ? std::min(static_cast<double>(opacity), 1.0) : 0.0;
    if (o >= 1.0) return;
    // An opacity of 0.3 gives 76.8, rounded to 77, and a byte of 255 then becomes 255 * 77 / 256 =
    // 76. Alpha is scaled with the colours, which keeps the pixels premultiplied.
    const uint32_t k = static_cast<uint32_t>(std::lround(o * 256.0));
    for (int32_t y = 0; y < height; ++y) {
        // The offset is computed in pointer width so that y * stride cannot overflow 32 bits. Only
        // width * 4 bytes of a row are scaled; padding stays as it is.
        uint8_t* row = bgra + static_cast<std::ptrdiff_t>(y) * stride;
        for (int32_t i = 0; i < width * 4; ++i)
            row[i] = static_cast<uint8_t>(std::min<uint32_t>(255, row[i] * k / 256));
    }
}

bool draw_mapping_overlay(uint8_t* bgra, int32_t width, int32_t height, int32_t stride, const PcMappingProfile& profile,
                          const MappingOverlayOptions& options) {
    // The row size is worked out in 64 bits, since a very large width times 4 would overflow an
    // int32.
    if (!bgra || width <= 0 || height <= 0 || stride < static_cast<int64_t>(width) * 4) return false;
    OverlayCanvas canvas(bgra, width, height, stride);
    // Clearing comes before the remaining exits, so a false return from them leaves a transparent
    // picture rather than the previous one.
    canvas.clear();
    if (width <= 1 || height <= 1) return false;
    const OverlayMacroInputs macros = resolve_overlay_macro_inputs(options);
    if (nothing_to_draw(profile, options)) return false;
    const bool drew = draw_all(canvas, profile, options, macros);
    // Fading the finished picture, not each mark, makes overlapping marks fade as one. Edit mode
    // stays at full strength.
    if (!options.editMode) apply_overlay_opacity(bgra, width, height, stride, options.opacity);
    return drew;
}

bool render_mapping_overlay(int32_t width, int32_t height, const PcMappingProfile& profile,
                            const MappingOverlayOptions& options, MappingOverlayImage& image) {
    image.width = width;
    image.height = height;
    image.drewAnything = false;
    // The same tests as in draw_mapping_overlay, made here first so that no buffer is filled for
    // an empty picture.
    if (width <= 1 || height <= 1 || nothing_to_draw(profile, options)) {
        image.pixels.clear();
        return false;
    }
    image.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
    // This can be false although pixels is filled, for example when each binding is hidden in run
    // mode; the image is then fully transparent.
    image.drewAnything = draw_mapping_overlay(image.pixels.data(), width, height, width * 4, profile, options);
    return image.drewAnything;
}
