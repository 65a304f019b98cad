// Which element a dialog result or a capture belongs to, and the capture's guard against
// re-entry.
#include <algorithm>

#include "ui/editor/element_rules.h"
#include "ui/editor/mapping_editor.h"

namespace {

// Gives an element an identity that can be checked again after a dialog: its place in the list,
// its name and a generation counter for its kind. element_ref records the three, and
// element_matches compares them with the present state. The note_ and on_ methods raise a counter
// when a list shrinks, a name at a known place changes or the content is replaced, which makes
// older refs stale. run_capture admits one key dialog at a time, and capture_trigger_for joins it
// with the identity check.
template <class Element>
const std::string* name_at(const std::vector<Element>& list, int32_t index) {
    if (index < 0 || static_cast<std::size_t>(index) >= list.size()) return nullptr;
    return &list[static_cast<std::size_t>(index)].name;
}

// True when an element was removed or another took its place: a shorter list, or another name at
// a place both lists have.
template <class Element>
bool layout_changed(const std::vector<Element>& before, const std::vector<Element>& after) {
    if (after.size() < before.size()) return true;
    // Appending is no change, because earlier places stay valid: a, b to a, b, c passes, while a,
    // b, c to b, c, d fails at the first place.
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (before[i].name != after[i].name) return true;
    }
    return false;
}

std::size_t slot_of(EditorElementKind kind) { return static_cast<std::size_t>(kind); }

}  // namespace

// A place outside the list yields index -1, which element_matches refuses. Macros are looked up in
// macros_, the other kinds in the live profile.
EditorElementRef PcMappingEditor::element_ref(EditorElementKind kind, int32_t index) const {
    EditorElementRef ref;
    ref.kind = kind;
    ref.index = index;
    ref.generation = generations_[slot_of(kind)];
    const PcMappingProfile& p = host_.live_profile();
    const std::string* name = nullptr;
    switch (kind) {
        case EditorElementKind::Binding: name = name_at(p.bindings, index); break;
        case EditorElementKind::Menu: name = name_at(p.menus, index); break;
        case EditorElementKind::Lock: name = name_at(p.locks, index); break;
        case EditorElementKind::Compass: name = name_at(p.compasses, index); break;
        case EditorElementKind::Macro: name = name_at(macros_, index); break;
    }
    if (name) {
        ref.name = *name;
    } else {
        ref.index = -1;
    }
    return ref;
}

bool PcMappingEditor::element_matches(const EditorElementRef& ref) const {
    // The counter catches what the name cannot: an element deleted and another of the same name
    // put in its place.
    if (ref.index < 0 || ref.generation != generations_[slot_of(ref.kind)]) return false;
    const EditorElementRef now = element_ref(ref.kind, ref.index);
    return now.index == ref.index && now.name == ref.name;
}

// Needs the lists from before and after the edit side by side. Macros are left to
// note_macro_layout.
void PcMappingEditor::note_layout_changes(const PcMappingProfile& live, const PcMappingProfile& copy) {
    if (layout_changed(live.bindings, copy.bindings)) ++generations_[slot_of(EditorElementKind::Binding)];
    if (layout_changed(live.menus, copy.menus)) ++generations_[slot_of(EditorElementKind::Menu)];
    if (layout_changed(live.locks, copy.locks)) ++generations_[slot_of(EditorElementKind::Lock)];
    if (layout_changed(live.compasses, copy.compasses)) ++generations_[slot_of(EditorElementKind::Compass)];
}

// The macro list is edited in place, so its layout is compared with what was last published.
void PcMappingEditor::note_macro_layout() {
    std::vector<std::string> names;
    names.reserve(macros_.size());
    for (const PcMacro& m : macros_) names.push_back(m.name);
    const bool shrunk = names.size() < publishedMacroNames_.size();
    // Compares just the places both lists have; std::equal would otherwise read past the end of a
    // shorter new list.
    const bool renamed = !std::equal(publishedMacroNames_.begin(),
                                     publishedMacroNames_.begin() + std::min(names.size(), publishedMacroNames_.size()),
                                     names.begin());
    if (shrunk || renamed) ++generations_[slot_of(EditorElementKind::Macro)];
    publishedMacroNames_ = std::move(names);
}

// Covers a replacement that keeps the name and place, which layout_changed cannot see.
void PcMappingEditor::note_replacement(EditorElementKind kind) { ++generations_[slot_of(kind)]; }

void PcMappingEditor::on_profile_replaced() {
    for (std::size_t kind = 0; kind < kEditorElementKinds; ++kind) {
        // Macros live in macros_ and not in the profile, so replacing the profile leaves refs to
        // them valid.
        if (kind != slot_of(EditorElementKind::Macro)) ++generations_[kind];
    }
}

std::optional<PcKeyCapture> PcMappingEditor::run_capture() {
    // A second request while the dialog is open gets the same empty result as a cancelled one.
    if (captureOpen_) return std::nullopt;
    captureOpen_ = true;
    std::optional<PcKeyCapture> capture = host_.run_key_bind_dialog();
    captureOpen_ = false;
    return capture;
}

// A returned capture has a trigger and its target still matches, so the caller may use the index
// it started with. On failure the reason has already been reported.
std::optional<PcKeyCapture> PcMappingEditor::capture_trigger_for(const EditorElementRef& target) {
    const std::optional<PcKeyCapture> capture = run_capture();
    if (!capture || !capture_has_trigger(*capture)) {
        report(kCaptureCancelled);
        return std::nullopt;
    }
    // The dialog runs its own loop; the element may have gone meanwhile.
    if (!element_matches(target)) {
        report(kElementChanged);
        return std::nullopt;
    }
    return capture;
}
