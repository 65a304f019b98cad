/*
 * Follows keys and mouse buttons through window messages, turns a trigger that has just become
 * complete into a running instance, and moves each instance through its own copy of the steps tick
 * by tick. Messages and ticks both lead to evaluate_triggers, which reacts only to changes against
 * trigger_, a vector kept as long as macros_. An instance refers to its macro by index and is
 * timed by deadlines; finished ones are erased after a pass over running_, not during it. Output
 * goes through callbacks that may be unset, and what an instance still holds is released before it
 * is dropped.
 */
#include "mapping/controllers/macro_runner.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>
#include <utility>

namespace {

constexpr char16_t kStatusNone[] = u"普通宏=未创建";
constexpr char16_t kStatusPrefix[] = u"普通宏=";
constexpr char16_t kStatusRunning[] = u" 运行中=";

// Any other triggerMode value runs the macro once per press.
constexpr int kHoldMode = 1;

// Takes digits from the low end and inserts each at the front: 42 gives 2, then 42. The do-while
// makes 0 come out as one digit instead of an empty string.
std::u16string decimal(std::size_t n) {
    std::u16string out;
    do {
        out.insert(out.begin(), static_cast<char16_t>(u'0' + n % 10));
        n /= 10;
    } while (n != 0);
    return out;
}

// The sum is formed in 64 bits, so a large offset cannot overflow int before the clamp.
PcPoint offset_point(int x, int y, long dx, long dy) {
    return {clamp_normalized(static_cast<std::int64_t>(x) + dx), clamp_normalized(static_cast<std::int64_t>(y) + dy)};
}

// The same range makes the code a legal index into mouse_, which has kMouseFlags + 1 entries.
bool valid_mouse_trigger(int code) { return code >= 1 && code <= PcMacroRunner::kMouseFlags; }

}  // namespace

std::vector<PcMacroStep> macro_run_order(const PcMacro& macro) {
    std::vector<PcMacroStep> sorted = macro.steps;
    // Stable, so steps with an equal order value keep their place in the macro's list.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const PcMacroStep& a, const PcMacroStep& b) { return a.order < b.order; });
    if (macro.firstStepId <= 0) return sorted;
    std::vector<PcMacroStep> chain;
    std::set<std::int32_t> visited;
    std::int32_t id = macro.firstStepId;
    // An id that was already visited ends the walk, so a loop of next ids stops and no id is
    // played twice in one chain.
    while (id > 0 && visited.insert(id).second) {
        const auto it = std::find_if(sorted.begin(), sorted.end(), [id](const PcMacroStep& s) { return s.id == id; });
        if (it == sorted.end()) break;
        chain.push_back(*it);
        id = it->nextId;
        // A step without a next id falls through to its neighbour in sorted order. With sorted ids
        // 1, 2, 3, no next ids and firstStepId 2, the chain is 2, 3.
        if (id <= 0) {
            const auto following = it + 1;
            if (following == sorted.end()) break;
            id = following->id;
        }
    }
    // The chain is empty when firstStepId names no step; all steps are then played in sorted
    // order.
    return chain.empty() ? sorted : chain;
}

PcMacroRunner::PcMacroRunner(PcTickMs tickMs, PcUniform01 random)
    : tickMs_(std::move(tickMs)), random_(std::move(random)) {}

// Instances are reattached first, so that evaluate_triggers finds a hold macro already running
// under its new index and does not start it again. Clearing trigger_ makes a trigger that is held
// during the swap count as newly completed. Orphaned holds come last because they are judged by
// the fresh trigger_.
void PcMacroRunner::set_macros(std::vector<PcMacro>&& macros) {
    macros_ = std::move(macros);
    // A moved-from vector has no guaranteed content; this makes the caller's list surely empty.
    macros.clear();
    reattach_running();
    trigger_.assign(macros_.size(), false);
    evaluate_triggers();
    stop_orphaned_holds();
}

void PcMacroRunner::reattach_running() {
    for (PcRunningMacro& r : running_) {
        // Place and name are tested before the search, so an instance keeps its macro even when
        // others share the name.
        if (r.macro < macros_.size() && macros_[r.macro].name == r.name) continue;
        std::size_t found = PcRunningMacro::kNoMacro;
        std::size_t count = 0;
        for (std::size_t i = 0; i < macros_.size(); ++i) {
            if (macros_[i].name != r.name) continue;
            found = i;
            ++count;
        }
        // An instance that was at place 2 moves to 0 if its name now stands only there; with the
        // name at both 0 and 1 the choice would be a guess, so it gets kNoMacro.
        r.macro = count == 1 ? found : PcRunningMacro::kNoMacro;
    }
}

// A hold instance stops only on its macro's trigger release. When the new list no longer has
// that macro in hold mode with its trigger held, nothing would ever see the release: stop it now.
void PcMacroRunner::stop_orphaned_holds() {
    bool stopped = false;
    for (PcRunningMacro& r : running_) {
        if (!r.hold || r.state == PcRunningMacro::kDone) continue;
        // kNoMacro is the largest size_t, so the bounds test also rejects detached instances
        // before either vector is indexed.
        const bool tracked = r.macro < macros_.size() && macros_[r.macro].triggerMode == kHoldMode && trigger_[r.macro];
        if (!tracked) {
            release_running_macro(r);
            stopped = true;
        }
    }
    if (stopped) remove_done();
}

bool PcMacroRunner::trigger_complete(const PcMacro& m) const {
    if (!m.enabled) return false;
    const int mouse = static_cast<int>(m.mouseCode);
    // A trigger needs at least one usable code; a list of codes outside 1..255 alone would
    // otherwise count as always held and fire the macro on its own.
    bool usable = valid_mouse_trigger(mouse);
    for (int k : m.keys) {
        // An invalid code is skipped and does not block the trigger; the valid ones must still all
        // be down.
        if (!is_valid_pc_key_code(k)) continue;
        usable = true;
        if (!pc_key_down_either_side(keys_, k)) return false;
    }
    if (!usable) return false;
    // Zero or less asks for no button, so the keys alone decide. A code above kMouseFlags can
    // never be satisfied: valid keys with mouse code 7 stay incomplete.
    if (mouse <= 0) return true;
    return valid_mouse_trigger(mouse) && mouse_[static_cast<std::size_t>(mouse)];
}

// Done instances can still be in the list until remove_done runs, so they are not counted.
bool PcMacroRunner::has_running(std::size_t macro, bool holdOnly) const {
    return std::any_of(running_.begin(), running_.end(), [&](const PcRunningMacro& r) {
        return r.macro == macro && r.state != PcRunningMacro::kDone && (!holdOnly || r.hold);
    });
}

// Acts on the change between the stored flag and the present state, so a held trigger starts its
// macro once. The flag is set even when start_macro declines, which means a declined press is not
// retried until the trigger is released and completed again.
void PcMacroRunner::evaluate_triggers() {
    if (trigger_.size() != macros_.size()) trigger_.resize(macros_.size(), false);
    for (std::size_t i = 0; i < macros_.size(); ++i) {
        const PcMacro& m = macros_[i];
        const bool hold = m.triggerMode == kHoldMode;
        const bool done = trigger_complete(m);
        if (done && !trigger_[i]) {
            if (!(hold && has_running(i, true))) start_macro(i, hold);
            trigger_[i] = true;
        } else if (!done && trigger_[i]) {
            if (hold) stop_hold_instances(i);
            trigger_[i] = false;
        }
    }
}

// Only sets flags and clears none, so evaluate_triggers can still see the release of a trigger
// that was held before.
void PcMacroRunner::hold_completed_triggers() {
    if (trigger_.size() != macros_.size()) trigger_.resize(macros_.size(), false);
    for (std::size_t i = 0; i < macros_.size(); ++i)
        if (trigger_complete(macros_[i])) trigger_[i] = true;
}

void PcMacroRunner::start_macro(std::size_t macro, bool hold) {
    const PcMacro& m = macros_[macro];
    if (!m.enabled || m.steps.empty()) return;
    if (has_running(macro, hold)) return;  // a macro never runs twice at once
    // The instance owns this copy, so replacing the macro list does not change the steps of a run
    // in progress.
    std::vector<PcMacroStep> order = macro_run_order(m);
    if (order.empty()) return;
    PcRunningMacro r;
    r.macro = macro;
    r.name = m.name;
    r.hold = hold;
    r.steps = std::move(order);
    r.macroSlot = m.slot;
    r.slot = m.slot;
    // The new instance waits in kStart; its first step begins in the next advance, not inside the
    // message handler.
    running_.push_back(std::move(r));
}

bool PcMacroRunner::press_touch(PcRunningMacro& r) {
    if (!callbacks_.touchDown) return false;
    const auto busy = [this](int slot) { return callbacks_.slotBusy && callbacks_.slotBusy(slot); };
    // Goes back to the macro's own slot for each press, since an earlier step may have moved to a
    // free one.
    r.slot = r.macroSlot;
    // Slots outside the table are never pressed, so nothing unknown reaches the daemon.
    if (!is_valid_pc_touch_slot(r.slot)) return false;
    if (busy(r.slot)) {
        const auto free =
            std::find_if(kFreeSlotOrder.begin(), kFreeSlotOrder.end(), [&](int slot) { return !busy(slot); });
        if (free == kFreeSlotOrder.end()) return false;  // every slot held: the step runs without a touch
        r.slot = *free;
    }
    return callbacks_.touchDown(r.slot, r.from.x, r.from.y);
}

// Lifts only what the flags say is down and then clears them, so a second call sends nothing. It
// marks the instance done without erasing it, which lets callers use it while looping over
// running_.
void PcMacroRunner::release_running_macro(PcRunningMacro& r) {
    if (r.touchIsDown && r.slot >= 0 && callbacks_.touchUp) callbacks_.touchUp(r.slot);
    if (r.keyIsDown && r.step.keyCode > 0 && callbacks_.key) callbacks_.key(r.step.keyCode, false);
    r.touchIsDown = false;
    r.keyIsDown = false;
    r.state = PcRunningMacro::kDone;
}

void PcMacroRunner::stop_hold_instances(std::size_t macro) {
    for (PcRunningMacro& r : running_)
        if (r.hold && r.macro == macro) release_running_macro(r);
    remove_done();
}

void PcMacroRunner::remove_done() {
    running_.erase(std::remove_if(running_.begin(), running_.end(),
                                  [](const PcRunningMacro& r) { return r.state == PcRunningMacro::kDone; }),
                   running_.end());
}

// Input and trigger flags are cleared together; a flag left set would make the next real press
// look like one already handled.
void PcMacroRunner::forget_input() {
    keys_.fill(false);
    mouse_.fill(false);
    std::fill(trigger_.begin(), trigger_.end(), false);
}

void PcMacroRunner::stop_all() {
    // Clearing the list without this would leave touches and keys pressed with nobody left to lift
    // them.
    for (PcRunningMacro& r : running_) release_running_macro(r);
    running_.clear();
    forget_input();
}

bool PcMacroRunner::on_window_message(PcWindowHandle, std::uint32_t message, PcWParam wParam, PcLParam lParam,
                                      std::intptr_t* result) {
    // Key and button releases may go to another window from here on, so nothing can stay held.
    if (message == pc_msg::kKillFocus || message == pc_msg::kCancelMode) {
        stop_all();
        return false;
    }
    const bool key = pc_msg::is_key_down(message) || pc_msg::is_key_up(message);
    const bool button = pc_msg::is_button_down(message) || pc_msg::is_button_up(message);
    if (!key && !button) return false;
    if (button) {
        int m = 0;
        switch (message) {
            case pc_msg::kLButtonDown:
            case pc_msg::kLButtonUp: m = 1; break;
            case pc_msg::kRButtonDown:
            case pc_msg::kRButtonUp: m = 2; break;
            case pc_msg::kMButtonDown:
            case pc_msg::kMButtonUp: m = 3; break;
            // Both X buttons share one message pair; the high word of wParam tells which one it
            // was.
            default: m = pc_bits::high_word(wParam) == pc_bits::kSecondXButton ? 5 : 4; break;
        }
        mouse_[static_cast<std::size_t>(m)] = pc_msg::is_button_down(message);
    } else {
        const int code = resolve_side_key(static_cast<int>(wParam & 0xFFFF), lParam);
        // Compares against the key table as it stood before this message, so it has to come before
        // the update below.
        const bool forgotten = repeat_of_key_not_down(keys_, message, code, lParam);
        if (code >= 0 && code < pc_vk::kTableSize) keys_[static_cast<std::size_t>(code)] = pc_msg::is_key_down(message);
        // The general modifier entries follow from the two sides: letting go of left Shift while
        // right Shift is down keeps Shift down.
        keys_[pc_vk::kShift] = keys_[pc_vk::kLShift] || keys_[pc_vk::kRShift];
        keys_[pc_vk::kControl] = keys_[pc_vk::kLControl] || keys_[pc_vk::kRControl];
        keys_[pc_vk::kMenu] = keys_[pc_vk::kLMenu] || keys_[pc_vk::kRMenu];
        if (forgotten) {
            // A key held across a reset repeats without being down here: it is held again (a
            // modifier still counts for the next key's press) but runs no macro; a trigger it
            // completes counts as held from before.
            hold_completed_triggers();
            return false;
        }
    }
    const std::size_t before = running_.size();
    const std::vector<bool> triggersBefore = trigger_;
    evaluate_triggers();
    // The trigger flags catch what the count misses: releasing a run-once macro's trigger changes
    // no instance. An auto-repeat of a held trigger key changes neither and is passed on.
    const bool consumed = running_.size() != before || trigger_ != triggersBefore;
    if (consumed && result != nullptr) *result = 0;
    return consumed;
}

void PcMacroRunner::tick() {
    const std::uint64_t now = tickMs_ ? tickMs_() : 0;
    evaluate_triggers();
    // Triggers were evaluated before this loop, so a macro completed now begins in the same tick.
    // Removal waits until the loop over the vector has ended.
    for (PcRunningMacro& r : running_) advance(r, now);
    remove_done();
}

// repeatsLeft counts the run that just ended. With repeat 3 it goes 3, 2, 1, and the third call
// moves on to the next step. Past the last step a hold instance wraps to the first and the others
// finish.
void PcMacroRunner::next_run(PcRunningMacro& r) {
    if (r.repeatsLeft >= 2) {
        --r.repeatsLeft;
        r.state = PcRunningMacro::kStart;
        return;
    }
    ++r.index;
    // Zero tells start_step to load the step at the new index.
    r.repeatsLeft = 0;
    if (r.index >= r.steps.size()) {
        if (r.hold) {
            r.index = 0;
            r.state = PcRunningMacro::kStart;
        } else {
            r.state = PcRunningMacro::kDone;
        }
        return;
    }
    r.state = PcRunningMacro::kStart;
}

void PcMacroRunner::start_step(PcRunningMacro& r, std::uint64_t now) {
    if (r.index >= r.steps.size()) {
        if (r.hold) {
            r.index = 0;
            r.state = PcRunningMacro::kStart;
        } else {
            r.state = PcRunningMacro::kDone;
        }
        return;
    }
    // Loaded only for the first run; repeats keep this clamped copy but draw a new random offset
    // below. A repeat of zero or less still gives one run.
    if (r.repeatsLeft <= 0) {
        r.step = r.steps[static_cast<std::size_t>(r.index)];
        r.step.x1 = clamp_normalized(r.step.x1);
        r.step.y1 = clamp_normalized(r.step.y1);
        r.step.x2 = clamp_normalized(r.step.x2);
        r.step.y2 = clamp_normalized(r.step.y2);
        r.repeatsLeft = std::max(r.step.repeat, 1);
    }
    const PcMacroStep& s = r.step;
    const int radius = std::min(s.randomRadius, kMaxRandomRadius);
    long ox = 0, oy = 0;
    if (radius >= 1) {
        const double u1 = random_ ? random_() : 0.0;
        const double u2 = random_ ? random_() : 0.0;
        const double angle = u1 * 2.0 * std::numbers::pi;
        // The square root spreads points evenly over the disc instead of crowding the centre. With
        // radius 100 and both draws 0.25, the angle is a quarter turn and the distance 50, so the
        // offset is (0, 50).
        const double distance = std::sqrt(u2) * radius;
        ox = std::lround(std::cos(angle) * distance);
        oy = std::lround(std::sin(angle) * distance);
    }
    // Both ends get the same offset, so a swipe keeps its length and direction unless a clamp cuts
    // it.
    r.from = offset_point(s.x1, s.y1, ox, oy);
    r.to = offset_point(s.x2, s.y2, ox, oy);
    r.stateStart = now;
    switch (s.kind) {
        case PcMacroStepKind::Tap:
            // When the press fails the step still takes its full time, which keeps the macro's
            // rhythm.
            r.touchIsDown = press_touch(r);
            r.state = PcRunningMacro::kTapHeld;
            r.deadline = now + static_cast<std::uint64_t>(std::max(s.duration, 1));
            break;
        case PcMacroStepKind::Swipe:
            r.touchIsDown = press_touch(r);
            r.state = PcRunningMacro::kSwiping;
            r.deadline = now + static_cast<std::uint64_t>(std::clamp(s.duration, kSwipeMinMs, kSwipeMaxMs));
            break;
        case PcMacroStepKind::Wait:
            r.state = PcRunningMacro::kWaiting;
            // Both times share one deadline because advance starts no separate wait after
            // kWaiting: duration 300 and wait 200 end after 500 ms.
            r.deadline = now + static_cast<std::uint64_t>(std::max(s.duration, 1)) +
                         static_cast<std::uint64_t>(std::max(s.wait, 0));
            break;
        case PcMacroStepKind::Key:
            // The callback's answer decides whether a key release is sent later.
            if (callbacks_.key && s.keyCode > 0) r.keyIsDown = callbacks_.key(s.keyCode, true);
            r.state = PcRunningMacro::kKeyHeld;
            r.deadline = now + static_cast<std::uint64_t>(std::max(s.duration, 1));
            break;
        case PcMacroStepKind::Wheel:
            if (callbacks_.wheel && s.wheelAmount != 0) callbacks_.wheel(s.wheelAmount);
            if (s.wait > 0) {
                r.state = PcRunningMacro::kWaiting;
                r.deadline = now + static_cast<std::uint64_t>(s.wait);
            } else {
                // A wheel step holds nothing, so without a wait it ends at once; the next step
                // still starts in a later tick.
                next_run(r);
            }
            break;
        default: next_run(r); break;
    }
}

void PcMacroRunner::advance(PcRunningMacro& r, std::uint64_t now) {
    if (r.state == PcRunningMacro::kDone) return;
    if (r.steps.empty()) {
        r.state = PcRunningMacro::kDone;
        return;
    }
    if (r.state == PcRunningMacro::kStart) {
        // A step that has just started is not moved or ended until the next tick.
        start_step(r, now);
        return;
    }
    // The move comes before the deadline test, so the last one, at f = 1, reaches the end point
    // before the touch is lifted. From x 100 to 300 over 200 ms, 50 ms gives f 0.25 and x 150.
    if (r.state == PcRunningMacro::kSwiping && r.touchIsDown) {
        const double span = std::clamp(r.step.duration, kSwipeMinMs, kSwipeMaxMs);
        const double elapsed = now >= r.stateStart ? static_cast<double>(now - r.stateStart) : 0.0;
        const double f = std::clamp(elapsed / span, 0.0, 1.0);
        const int x = clamp_normalized(std::lround(r.from.x + (r.to.x - r.from.x) * f));
        const int y = clamp_normalized(std::lround(r.from.y + (r.to.y - r.from.y) * f));
        if (callbacks_.touchMove) callbacks_.touchMove(r.slot, x, y);
    }
    if (now < r.deadline) return;
    // An instance leaving kWaiting must skip this block, or its wait would start again without
    // end.
    if (r.state != PcRunningMacro::kWaiting) {
        if (r.state == PcRunningMacro::kTapHeld || r.state == PcRunningMacro::kSwiping) {
            if (r.touchIsDown && callbacks_.touchUp) callbacks_.touchUp(r.slot);
            r.touchIsDown = false;
        } else if (r.state == PcRunningMacro::kKeyHeld) {
            if (r.keyIsDown && r.step.keyCode > 0 && callbacks_.key) callbacks_.key(r.step.keyCode, false);
            r.keyIsDown = false;
        }
        if (r.step.wait > 0) {
            r.state = PcRunningMacro::kWaiting;
            r.stateStart = now;
            r.deadline = now + static_cast<std::uint64_t>(r.step.wait);
            return;
        }
    }
    next_run(r);
}

// Two enabled macros out of three with one instance running give 2/3 and then a running count of
// 1; the count is left out when nothing runs.
std::u16string PcMacroRunner::status_text() const {
    if (macros_.empty()) return kStatusNone;
    const auto enabled = static_cast<std::size_t>(std::count_if(macros_.begin(), macros_.end(),
                                                                [](const PcMacro& m) { return m.enabled; }));
    std::u16string s = kStatusPrefix;
    s += decimal(enabled);
    s += u"/";
    s += decimal(macros_.size());
    if (!running_.empty()) {
        s += kStatusRunning;
        s += decimal(running_.size());
    }
    return s;
}
