// Macro editing: creating macros and steps, the run chain, trigger binding, the step panel's
// values and the macro, step, radius and tail drags.
#include <algorithm>
#include <cmath>

#include "app/shared/view_coordinates.h"
#include "mapping/controllers/macro_runner.h"
#include "ui/editor/element_rules.h"
#include "ui/editor/mapping_editor.h"

namespace {

// Creates and edits macros and their steps directly in macros_, without the profile's working copy
// and commit. macro_press turns the part that was hit into an action or starts one of four drags;
// macro_mouse_move carries the drag on and macro_release ends it. Changes finish with
// publish_macros, which gives the list to the runner and the overlay. Steps run along nextId links
// and not simply in list order, so adding and deleting steps has to mend those links. Selecting a
// macro or step clears the other selections.
constexpr char16_t kMacroCreated[] = u"宏已创建";
constexpr char16_t kStepAdded[] = u"步骤已添加";
constexpr char16_t kAwaitKeys[] = u"请按下宏的触发按键";
constexpr char16_t kTriggerCaptured[] = u"宏已绑定：";
constexpr char16_t kMacroDeleted[] = u"宏已删除";
constexpr char16_t kModePress[] = u"宏触发方式：按下";
constexpr char16_t kModeHold[] = u"宏触发方式：按住";
constexpr char16_t kMoveStarted[] = u"拖动以移动";
constexpr char16_t kMoveEnded[] = u"移动完成";
constexpr char16_t kRadiusStarted[] = u"拖动以调整随机范围";
constexpr char16_t kRadiusEnded[] = u"随机范围已调整";
constexpr char16_t kTailStarted[] = u"拖动滑动终点";
constexpr char16_t kTailEnded[] = u"滑动终点已调整";
constexpr char16_t kStepEditor[] = u"步骤编辑已打开";
constexpr char16_t kStepDeleted[] = u"步骤已删除";

namespace P = pc_limits;
constexpr int32_t kMacroSize = P::kNewMacroSize;
// A distance in normalized units: new steps are placed this far to the right, and a tap turned
// into a swipe gets its end point this far away.
constexpr int32_t kStepOffset = 84000;
constexpr int32_t kSwipeMinMs = P::kSwipeDurationEdit.low, kSwipeMaxMs = P::kSwipeDurationEdit.high;
constexpr int32_t kSwipeStepMs = 10, kSwipeFromTapMs = 40;
constexpr int32_t kDurationMin = P::kStepDuration.low, kDurationMax = P::kStepDuration.high, kDurationStep = 2;
constexpr int32_t kWaitMax = P::kStepWait.high, kWaitStep = 2;
constexpr int32_t kRepeatMin = P::kStepRepeat.low, kRepeatMax = P::kStepRepeat.high;
constexpr int32_t kRadiusMax = P::kRandomRadiusEdit.high, kRadiusStep = 1000;

// The smallest "macro_" + n no macro has: steps find their macro by name, and a deleted macro
// must not leave the next new one sharing a name with a survivor.
std::string first_free_macro_name(const std::vector<PcMacro>& macros) {
    // Ends by itself, since a finite list cannot hold every number. With macro_1 and macro_3
    // present the result is macro_2.
    for (std::size_t n = 1;; ++n) {
        std::string name = "macro_" + std::to_string(n);
        const bool taken = std::any_of(macros.begin(), macros.end(), [&](const PcMacro& m) { return m.name == name; });
        if (!taken) return name;
    }
}

// The pointer leads into m.steps and is valid until that vector grows or loses an element. An
// unknown id gives null.
PcMacroStep* find_step(PcMacro& m, int32_t id) {
    auto it = std::find_if(m.steps.begin(), m.steps.end(), [id](const PcMacroStep& s) { return s.id == id; });
    return it == m.steps.end() ? nullptr : &*it;
}

// Where step id stands in the run the runner would make of the macro (-1 when never run).
int run_position(const std::vector<PcMacroStep>& run, int32_t id) {
    for (std::size_t i = 0; i < run.size(); ++i) {
        if (run[i].id == id) return static_cast<int>(i);
    }
    return -1;
}

// The id of the step that runs after step id; 0 when the run ends there or never reaches it.
int32_t run_successor(const std::vector<PcMacroStep>& run, int32_t id) {
    const int at = run_position(run, id);
    // For a run of 1, 3, 2 the successor of 3 is 2, while 2 and an unknown id give 0. Callers
    // treat a next id below 1 as no link.
    return at >= 0 && static_cast<std::size_t>(at) + 1 < run.size() ? run[static_cast<std::size_t>(at) + 1].id : 0;
}

// Each point is clamped by itself, so points pushed against a border move closer together. The
// drags shift saved origins, and so the spacing returns when the pointer comes back.
void shift_point(int32_t& x, int32_t& y, int64_t dx, int64_t dy) {
    x = clamp_normalized(x + dx);
    y = clamp_normalized(y + dy);
}

}  // namespace

// Has to follow each change to macros_ or to the macro selection. The layout is noted first, so
// refs to removed macros are stale before the host sees the list. It also switches the mapper on
// and marks the state as changed.
void PcMappingEditor::publish_macros() {
    note_macro_layout();
    host_.hand_macros_to_runner(macros_);
    host_.set_overlay_macro_view(&macros_, selectedMacro_, selectedStep_, stepPanelOpen_);
    host_.set_mapper_enabled(true);
    host_.request_overlay_refresh();
    host_.mark_dirty();
}

void PcMappingEditor::on_macros_replaced() {
    // Counts as a change even if the new list has the same names, because the macros behind them
    // are different ones.
    ++generations_[static_cast<std::size_t>(EditorElementKind::Macro)];
    // Takes over the new names as the published ones, so the next note_macro_layout does not
    // compare against the old list.
    publishedMacroNames_.clear();
    for (const PcMacro& m : macros_) publishedMacroNames_.push_back(m.name);
    clear_selection();
    // The saved drag origins belong to the old list and must not be written into the new one.
    macroDrag_ = stepDrag_ = radiusDrag_ = tailDrag_ = false;
    host_.set_overlay_macro_view(&macros_, selectedMacro_, selectedStep_, stepPanelOpen_);
}

void PcMappingEditor::select_macro_step(int32_t macro, int32_t step) {
    selectedMacro_ = macro;
    selectedStep_ = step;
    selectedBinding_ = -1;
    selectedMenu_ = -1;
    compassSelected_ = false;
}

void PcMappingEditor::create_macro_at_centre() {
    // Edit mode is on and the tool put away even if the element limit then refuses the macro.
    set_edit_mode(true);
    armedTool_ = kToolNone;
    if (refuse_more_elements(2)) return;  // the macro and its first step
    PcMacro m;
    m.name = first_free_macro_name(macros_);
    m.enabled = true;
    m.mouseCode = PcMouseCode::None;
    m.triggerMode = 0;
    // Matches the id given to the first step below; the run starts from this id.
    m.firstStepId = 1;
    m.slot = allocate_touch_slot();
    // Stands in when there is no view. Otherwise the middle is taken in pixels and converted like
    // any other client position.
    m.x = kPcNormalizedMax / 2;
    m.y = kPcNormalizedMax / 2;
    if (const std::optional<EditorViewArea> a = view()) {
        const int32_t w = std::max(a->width, 1), h = std::max(a->height, 1);
        const NormalizedPoint p = client_pixel_to_normalized(w / 2, h / 2, w, h);
        m.x = p.x;
        m.y = p.y;
    }
    m.size = kMacroSize;
    m.macroFlag = true;
    // The macro's position must be set by now, because the step is placed relative to it.
    PcMacroStep step = init_new_macro_step(m, clamp_normalized(int64_t{m.x} + kStepOffset), m.y);
    step.id = 1;
    step.order = 1;
    m.steps.push_back(step);
    macros_.push_back(std::move(m));
    selectedMacro_ = static_cast<int32_t>(macros_.size()) - 1;
    selectedStep_ = 1;
    selectedBinding_ = -1;
    selectedMenu_ = -1;
    compassSelected_ = false;
    stepPanelOpen_ = false;
    publish_macros();
    report(kMacroCreated);
}

// An after below 1 means the last step in the list. If no reference step is found, the new one is
// placed beside the macro itself and no existing step is linked to it.
bool PcMappingEditor::add_macro_step(int32_t k, int32_t after, bool selectNew) {
    if (!valid_macro(k) || refuse_more_elements(1)) return false;
    PcMacro& m = macros_[static_cast<std::size_t>(k)];
    PcMacroStep* ref = nullptr;
    if (after < 1) {
        if (!m.steps.empty()) ref = &m.steps.back();
    } else {
        ref = find_step(m, after);
    }
    const int64_t bx = ref ? ref->x1 : m.x;
    const int64_t by = ref ? ref->y1 : m.y;
    PcMacroStep step = init_new_macro_step(m, clamp_normalized(bx + kStepOffset), by);
    // A reference without a next id runs on to whatever follows it; the new step, which goes to
    // the end of the list, must lead there explicitly or the run would end after it.
    if (ref) step.nextId = ref->nextId >= 1 ? ref->nextId : run_successor(macro_run_order(m), ref->id);
    // Comes after the line above has read the old link. Adding step 3 after step 1 in the run 1, 2
    // gives 1, 3, 2.
    if (ref) ref->nextId = step.id;
    if (m.firstStepId < 1) m.firstStepId = step.id;
    const int32_t newId = step.id;
    // The push can move the steps in memory and leave ref dangling, so the links are set before
    // it.
    m.steps.push_back(step);
    renumber_macro_steps(m);
    selectedMacro_ = k;
    if (selectNew) selectedStep_ = newId;
    selectedBinding_ = -1;
    selectedMenu_ = -1;
    compassSelected_ = false;
    stepPanelOpen_ = false;
    publish_macros();
    report(kStepAdded);
    return true;
}

// False means there is no such macro; a cancelled or outdated capture has been reported already
// and returns true.
bool PcMappingEditor::rebind_macro_keys(int32_t k) {
    if (!valid_macro(k)) return false;
    report(kAwaitKeys);
    const std::optional<PcKeyCapture> capture = capture_trigger_for(element_ref(EditorElementKind::Macro, k));
    if (!capture) return true;
    // The reference is taken after the dialog, during which macros_ may have changed. The check in
    // capture_trigger_for makes the index valid again.
    PcMacro& m = macros_[static_cast<std::size_t>(k)];
    m.keys = capture->keys;
    m.mouseCode = static_cast<PcMouseCode>(capture->mouseCode);
    m.label = capture->label;
    select_macro_step(k, m.firstStepId);
    publish_macros();
    report(kTriggerCaptured + capture->label);
    return true;
}

// For an invalid macro the parts that start a drag, 23, 28, 30 and 31, return false, while the
// other parts return true without changing a macro.
bool PcMappingEditor::macro_press(const EditorHit& hit, int32_t nx, int32_t ny) {
    const int32_t k = hit.macroIndex, s = hit.stepId;
    const bool valid = valid_macro(k);
    switch (hit.part) {
        case 23: {
            if (!valid) return false;
            const PcMacro& m = macros_[static_cast<std::size_t>(k)];
            select_macro_step(k, m.firstStepId);
            macroAnchorX_ = nx;
            macroAnchorY_ = ny;
            // Saves the macro with its steps, since macro_mouse_move shifts them all together from
            // here.
            macroOrigin_ = m;
            macroDrag_ = true;
            host_.capture_mouse();
            publish_macros();
            report(kMoveStarted);
            return true;
        }
        case 24:
            if (!valid) return true;
            selectedMacro_ = k;
            selectedBinding_ = -1;
            selectedMenu_ = -1;
            compassSelected_ = false;
            // Published before the key dialog opens, so the overlay has the new selection while
            // the dialog waits.
            publish_macros();
            rebind_macro_keys(k);
            return true;
        case 25:
            if (valid) {
                // Running macros are stopped before the list they came from shrinks.
                host_.stop_running_macros();
                macros_.erase(macros_.begin() + k);
                // Later macros move down one place, so an old index could point at the wrong one.
                selectedMacro_ = -1;
                selectedStep_ = 0;
                stepPanelOpen_ = false;
                publish_macros();
                report(kMacroDeleted);
            }
            return true;
        case 26:
            if (valid) {
                PcMacro& m = macros_[static_cast<std::size_t>(k)];
                // Switches between 0, press, and 1, hold; another value goes to 0.
                m.triggerMode = m.triggerMode == 0 ? 1 : 0;
                selectedMacro_ = k;
                selectedBinding_ = -1;
                selectedMenu_ = -1;
                compassSelected_ = false;
                publish_macros();
                report(m.triggerMode == 0 ? kModePress : kModeHold);
            }
            return true;
        // Adds after the selected step, whereas part 43 adds after the step that was hit.
        case 27: add_macro_step(k, selectedStep_, true); return true;
        case 28: {
            if (!valid) return false;
            PcMacroStep* st = find_step(macros_[static_cast<std::size_t>(k)], s);
            select_macro_step(k, s);
            macroAnchorX_ = nx;
            macroAnchorY_ = ny;
            // If the step is missing, the old origin stays but goes unused, because
            // macro_mouse_move looks the step up again and stops there.
            if (st) stepOrigin_ = *st;
            stepDrag_ = true;
            host_.capture_mouse();
            publish_macros();
            report(kMoveStarted);
            return true;
        }
        case 29:
            if (!valid) return true;
            select_macro_step(k, s);
            stepPanelOpen_ = true;
            publish_macros();
            report(kStepEditor);
            return true;
        case 30:
            if (!valid) return false;
            select_macro_step(k, s);
            // The tail and radius drags follow the pointer's absolute position and so need no
            // anchor or origin.
            tailDrag_ = true;
            host_.capture_mouse();
            publish_macros();
            report(kTailStarted);
            return true;
        case 31:
            if (!valid) return false;
            select_macro_step(k, s);
            radiusDrag_ = true;
            host_.capture_mouse();
            publish_macros();
            report(kRadiusStarted);
            return true;
        case 32:
            stepPanelOpen_ = false;
            publish_macros();
            return true;
        case 33: delete_macro_step(k, s); return true;
        case 43: add_macro_step(k, s, true); return true;
        default: change_step_value(hit.part, k, s); return true;
    }
}

// Works on the run as it stands before the deletion. The run is a copy, so its ids stay readable
// while the steps are being changed.
void PcMappingEditor::delete_macro_step(int32_t k, int32_t s) {
    if (!valid_macro(k)) return;
    PcMacro& m = macros_[static_cast<std::size_t>(k)];
    if (m.steps.size() < 2) return;  // a macro keeps at least one step
    // The run closes over the gap: whatever led to the step, by its next id or by coming before it
    // in the run, leads to the step's own successor, so the others keep their order.
    const std::vector<PcMacroStep> run = macro_run_order(m);
    const int32_t successor = run_successor(run, s);
    const int at = run_position(run, s);
    const int32_t predecessor = at > 0 ? run[static_cast<std::size_t>(at) - 1].id : 0;
    for (PcMacroStep& st : m.steps) {
        // Deleting 2 from the run 1, 2, 3 makes step 1 lead to 3, whether it named 2 or had no
        // next id. Deleting the last step of a run gives successor 0, and the run ends one step
        // earlier.
        if (st.nextId == s || (st.id == predecessor && st.nextId < 1)) st.nextId = successor;
    }
    if (m.firstStepId == s) m.firstStepId = successor;
    m.steps.erase(std::remove_if(m.steps.begin(), m.steps.end(), [s](const PcMacroStep& st) { return st.id == s; }),
                  m.steps.end());
    renumber_macro_steps(m);
    selectedMacro_ = k;
    // The first step in the list takes over the selection, which need not be the first one in the
    // run.
    selectedStep_ = m.steps.empty() ? 0 : m.steps.front().id;
    stepPanelOpen_ = false;
    publish_macros();
    report(kStepDeleted);
}

// Parts 34 to 42 change the kind, duration, wait, repeat or random radius. An unknown macro, step
// or part returns without publishing.
void PcMappingEditor::change_step_value(int32_t part, int32_t k, int32_t s) {
    if (!valid_macro(k)) return;
    PcMacroStep* st = find_step(macros_[static_cast<std::size_t>(k)], s);
    if (!st) return;
    const bool swipe = st->kind == PcMacroStepKind::Swipe;
    int32_t& d = st->duration;
    switch (part) {
        case 34:
            // The kind goes round from tap to swipe to wait and back to tap.
            if (st->kind == PcMacroStepKind::Tap) {
                st->kind = PcMacroStepKind::Swipe;
                d = kSwipeFromTapMs;
                // A swipe whose end equals its start would have no length, so it gets one; an end
                // point set earlier is kept.
                if (st->x2 == st->x1 && st->y2 == st->y1) st->x2 = clamp_normalized(int64_t{st->x1} + kStepOffset);
            } else if (swipe) {
                st->kind = PcMacroStepKind::Wait;
            } else {
                st->kind = PcMacroStepKind::Tap;
                // The duration may still come from the swipe, which has its own limits, so it is
                // fitted to those of a tap.
                d = std::clamp(d, kDurationMin, kDurationMax);
            }
            break;
        case 35:
            // An overlong swipe is first cut to the maximum, so one press already shortens it
            // visibly. Other kinds use the smaller step and their own minimum.
            d = swipe ? std::max(std::min(d, kSwipeMaxMs) - kSwipeStepMs, kSwipeMinMs)
                      : static_cast<int32_t>(std::max<int64_t>(int64_t{d} - kDurationStep, kDurationMin));
            break;
        case 36:
            if (swipe) {
                d = std::min(d, kSwipeMaxMs);
                // A duration under the swipe minimum counts as the minimum before the step is
                // added.
                d = d <= kSwipeMinMs ? kSwipeMinMs + kSwipeStepMs : d + kSwipeStepMs;
                d = std::min(d, kSwipeMaxMs);
            } else {
                d = static_cast<int32_t>(std::min<int64_t>(int64_t{d} + kDurationStep, kDurationMax));
            }
            break;
        // Stops at 0: 3 goes to 1, while 2 and 1 both go to 0.
        case 37: st->wait = st->wait >= 3 ? st->wait - kWaitStep : 0; break;
        case 38: st->wait = static_cast<int32_t>(std::min<int64_t>(int64_t{st->wait} + kWaitStep, kWaitMax)); break;
        case 39: st->repeat = std::max(st->repeat - 1, kRepeatMin); break;
        case 40: st->repeat = static_cast<int32_t>(std::min<int64_t>(int64_t{st->repeat} + 1, kRepeatMax)); break;
        // Likewise 1001 goes to 1, and 1000 or less goes to 0.
        case 41: st->randomRadius = st->randomRadius >= kRadiusStep + 1 ? st->randomRadius - kRadiusStep : 0; break;
        case 42:
            st->randomRadius =
                static_cast<int32_t>(std::min<int64_t>(int64_t{st->randomRadius} + kRadiusStep, kRadiusMax));
            break;
        default: return;
    }
    select_macro_step(k, s);
    publish_macros();
}

// Must be called during a drag: the last branch moves the step without testing stepDrag_. The
// selection names the macro and step being dragged.
bool PcMappingEditor::macro_mouse_move(int32_t x, int32_t y) {
    int32_t nx = 0, ny = 0;
    if (!to_normalized(x, y, nx, ny) || !valid_macro(selectedMacro_)) return true;
    PcMacro& m = macros_[static_cast<std::size_t>(selectedMacro_)];
    const int64_t dx = int64_t{nx} - macroAnchorX_, dy = int64_t{ny} - macroAnchorY_;
    if (macroDrag_) {
        // Rebuilds the macro from its state at the press, moving both ends of each step by the
        // same offset as the macro.
        PcMacro moved = macroOrigin_;
        shift_point(moved.x, moved.y, dx, dy);
        for (PcMacroStep& st : moved.steps) {
            shift_point(st.x1, st.y1, dx, dy);
            shift_point(st.x2, st.y2, dx, dy);
        }
        m = std::move(moved);
        publish_macros();
        return true;
    }
    PcMacroStep* st = find_step(m, selectedStep_);
    if (!st) {
        publish_macros();
        return true;
    }
    if (tailDrag_) {
        st->x2 = nx;
        st->y2 = ny;
    } else if (radiusDrag_) {
        // The radius is measured in pixels, so it is the same in all directions even if the view
        // is not square.
        const EditorViewArea area = view_at_least_one();
        const double px = area.left + normalized_to_pixel(st->x1, area.width);
        const double py = area.top + normalized_to_pixel(st->y1, area.height);
        const double dist = std::hypot(x - px, y - py);
        const int64_t shortSide = std::min(area.width, area.height);
        // Scaled by the shorter side: 40 pixels in a view of 600 by 400 give a tenth of the
        // normalized range, before the limit below.
        const int32_t r = clamp_normalized(std::llround(dist * kPcNormalizedMax / static_cast<double>(shortSide)));
        st->randomRadius = std::clamp(r, 0, kRadiusMax);
    } else {
        // Goes back to the saved points before shifting, because dx and dy count from the press
        // and would otherwise be added again on each move.
        st->x1 = stepOrigin_.x1;
        st->y1 = stepOrigin_.y1;
        st->x2 = stepOrigin_.x2;
        st->y2 = stepOrigin_.y2;
        shift_point(st->x1, st->y1, dx, dy);
        shift_point(st->x2, st->y2, dx, dy);
    }
    publish_macros();
    return true;
}

void PcMappingEditor::macro_release() {
    // Remembers which drag it was before the flags are cleared, because the final message depends
    // on it. Macro and step moves share one text.
    const bool radius = radiusDrag_, tail = tailDrag_;
    macroDrag_ = stepDrag_ = radiusDrag_ = tailDrag_ = false;
    host_.release_mouse_capture();
    publish_macros();
    report(radius ? kRadiusEnded : tail ? kTailEnded : kMoveEnded);
}
