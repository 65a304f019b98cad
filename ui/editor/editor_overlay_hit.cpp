/*
 * Adapts the overlay's hit test to the editor's query and answer types. The returned function
 * copies the editor's mode, selection, macros and opacity into overlay options, runs the overlay
 * test at the queried point and copies the result back field by field. It captures nothing, so
 * each answer depends on the query alone.
 */
#include "ui/editor/editor_overlay_hit.h"

#include <limits>

#include "ui/overlay/mapping_overlay_hit_test.h"

namespace {

// Indices too large for int32_t become 2147483647 instead of wrapping to a negative or a small,
// valid-looking index.
int32_t to_index(size_t index) {
    return index > static_cast<size_t>(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::max()
                                                                            : static_cast<int32_t>(index);
}

}  // namespace

EditorHitTest editor_hit_test_from_overlay() {
    return [](const EditorHitQuery& q) {
        EditorHit out;
        // The profile is dereferenced below, so a query without one returns a default EditorHit.
        if (!q.profile) return out;
        MappingOverlayOptions options;
        options.editMode = q.editMode;
        options.selectedBinding = q.selectedBinding;
        options.selectedMenu = q.selectedMenu;
        options.compassSelected = q.compassSelected;
        options.macros = q.macros;
        options.selectedMacro = q.selectedMacro;
        options.selectedStep = q.selectedStep;
        options.stepPanelOpen = q.stepPanelOpen;
        options.opacity = static_cast<float>(q.opacity);
        const MappingOverlayHit hit = hit_test_mapping_overlay(q.width, q.height, *q.profile, options, q.x, q.y);
        out.part = hit.part;
        out.bindingIndex = to_index(hit.bindingIndex);
        out.lockMode = hit.lockMode;
        out.compassKey = hit.compassKey;
        out.diagonalIndex = hit.diagonalIndex;
        out.sectorKind = hit.sectorKind;
        out.sectorIndex = hit.sectorIndex;
        out.menuIndex = to_index(hit.menuIndex);
        out.macroIndex = to_index(hit.macroIndex);
        out.stepId = hit.stepId;
        return out;
    };
}
