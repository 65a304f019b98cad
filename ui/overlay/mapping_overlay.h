#pragma once
// The mapping overlay: the picture of the key-mapping profile that lies over the mirrored screen.
// In run mode a faint hint of where the keys touch; in edit mode the editor's whole surface with
// selection highlights, handles and buttons (found again by hit_test_mapping_overlay).
// Main thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "mapping/profile/mapping_profile.h"

// What the caller tells the renderer for one call. The macro fields left open (null list,
// negative macro, step below 1, panel false) are taken from the overlay macro view.
struct MappingOverlayOptions {
    bool editMode = false;
    int32_t selectedBinding = -1;  // highlighted only in edit mode
    int32_t selectedMenu = -1;     // highlighted in both modes
    bool compassSelected = false;  // the first compass
    const std::vector<PcMacro>* macros = nullptr;
    int32_t selectedMacro = -1;
    int32_t selectedStep = 0;
    bool stepPanelOpen = false;
    float opacity = 0.3f;  // run mode only, 0..1
};

// Output, owned by the caller and reused between calls.
struct MappingOverlayImage {
    int32_t width = 0;
    int32_t height = 0;
    bool drewAnything = false;
    // width x height x 4 bytes, rows top to bottom, each pixel B, G, R, A premultiplied; empty when
    // nothing can be drawn.
    std::vector<uint8_t> pixels;
};

// Stores the macro list and macro selection that fill in what the options leave open. The list
// pointer must be refreshed whenever the list is replaced or reallocated.
void set_overlay_macro_view(const std::vector<PcMacro>* macros, int32_t selectedMacro, int32_t selectedStep,
                            bool stepPanelOpen);

// The macro inputs of one call after the options were merged with the overlay macro view.
struct OverlayMacroInputs {
    const std::vector<PcMacro>* macros = nullptr;
    int32_t selectedMacro = -1;
    int32_t selectedStep = 0;
    bool stepPanelOpen = false;
    // The selected macro and the index of its step with the selected id, when both exist.
    const PcMacro* selected_macro() const;
    int selected_step_index() const;
};
OverlayMacroInputs resolve_overlay_macro_inputs(const MappingOverlayOptions& options);

// Draws the overlay into image (resized to width x height) and returns image.drewAnything; false
// with empty pixels when the size is 1 or less or there is nothing that could be drawn.
bool render_mapping_overlay(int32_t width, int32_t height, const PcMappingProfile& profile,
                            const MappingOverlayOptions& options, MappingOverlayImage& image);

// The same picture straight into a caller's BGRA buffer of height rows of stride bytes (the
// overlay layer's picture of the video rectangle). The buffer is cleared to transparent first;
// returns whether anything was drawn.
bool draw_mapping_overlay(uint8_t* bgra, int32_t width, int32_t height, int32_t stride, const PcMappingProfile& profile,
                          const MappingOverlayOptions& options);

// Run-mode fade: every byte of every pixel times round(opacity x 256) / 256; opacity at or above 1
// leaves the pixels alone, at or below 0 (or not a number) clears them.
void apply_overlay_opacity(uint8_t* bgra, int32_t width, int32_t height, int32_t stride, float opacity);

// Caption of a key binding: its label, else "映射", "Key<code>" or "Key".
std::u16string binding_caption(const PcKeyBinding& binding);
// Caption of a compass key box: the group's label, else "W", "A", "S", "D" or "Shift".
std::u16string compass_key_label(const PcCompass& compass, int group);
