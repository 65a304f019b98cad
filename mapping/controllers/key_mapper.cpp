/*
 * Turns window messages into touches and phone keys by edges: a message updates the tables of down
 * keys and buttons, the bindings it concerns are tested again, and a change between complete and
 * incomplete runs the action. A hold from a key or button first waits as pending and goes down
 * when the press timer or tick() finds it due. slotOwner_ and slotReuseAfter_ decide which touch
 * slot a binding may take. Nothing matches until set_profile has filled the lists and set_enabled
 * has switched the mapper on; release_all is the common reset for focus loss, disabling and a new
 * profile.
 */
#include "mapping/controllers/key_mapper.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr char16_t kStatusEnabled[] = u"PC映射=启用";
constexpr char16_t kStatusDisabled[] = u"PC映射=关闭";
constexpr char16_t kStatusBindings[] = u" | 绑定 ";

// Random movement of a held touch.
constexpr int kSegmentCandidates = 6;
constexpr double kSegmentSpanMs = 1800.0;
constexpr int kSegmentJitterMs = 500;
constexpr int kSegmentBaseMs = 700;
constexpr int kSegmentMinMs = 400;
constexpr int kSegmentMaxMs = 1500;

bool is_wheel_code(int code) {
    return code == static_cast<int>(PcMouseCode::WheelUp) || code == static_cast<int>(PcMouseCode::WheelDown);
}

// The clamped size serves both as the spread of the first press and as the area a held touch
// wanders in.
int hold_radius(const PcKeyBinding& b) { return pc_limits::kElementSize.clamp(b.size); }

// A generic modifier in a key list stands for either side.
bool code_matches(int listed, int code) {
    if (listed == code) return true;
    // Works one way only: a listed 16 accepts 160 and 161, but a listed 160 does not accept 161.
    return (listed == pc_vk::kShift || listed == pc_vk::kControl || listed == pc_vk::kMenu) &&
           pc_modifier_family(code) == listed;
}

bool list_matches(const PcKeyList& keys, int code) {
    return std::any_of(keys.begin(), keys.end(), [code](int k) { return code_matches(k, code); });
}

std::u16string decimal(std::size_t n) {
    std::u16string out;
    // A do-while, so that 0 still yields one digit. Digits come out lowest first, hence the
    // insertion at the front.
    do {
        out.insert(out.begin(), static_cast<char16_t>(u'0' + n % 10));
        n /= 10;
    } while (n != 0);
    return out;
}

}  // namespace

PcMouseCode mouse_input_code(std::uint32_t message, PcWParam wParam) {
    switch (message) {
        case pc_msg::kLButtonDown:
        case pc_msg::kLButtonUp: return PcMouseCode::Left;
        case pc_msg::kRButtonDown:
        case pc_msg::kRButtonUp: return PcMouseCode::Right;
        case pc_msg::kMButtonDown:
        case pc_msg::kMButtonUp: return PcMouseCode::Middle;
        case pc_msg::kXButtonDown:
        case pc_msg::kXButtonUp:
            return pc_bits::high_word(wParam) == pc_bits::kSecondXButton ? PcMouseCode::X2 : PcMouseCode::X1;
        case pc_msg::kMouseWheel: {
            const std::int32_t v = pc_bits::signed_low32(wParam);
            // The low word carries key-state flags, so a forward notch must exceed 65535: a delta
            // of 120 gives 7864320. A delta of 0 with flags set lands between the two tests and is
            // no notch.
            if (v > 65535) return PcMouseCode::WheelUp;
            if (v < 0) return PcMouseCode::WheelDown;
            return PcMouseCode::None;
        }
        default: return PcMouseCode::None;
    }
}

PcKeyMapper::PcKeyMapper(PcNowNs now, PcUniform01 random, PcWindowServices window)
    : now_(std::move(now)), random_(std::move(random)), windowServices_(std::move(window)) {
    // Binding 0 is a valid owner, so a free slot is marked -1 and the array cannot be left zeroed.
    slotOwner_.fill(-1);
}

void PcKeyMapper::set_profile(const PcMappingProfile& profile) {
    // Must run before the profile is replaced: release_all looks up in the old bindings which
    // phone keys are still down.
    release_all();
    // profile() hands out a reference to this very member, so a caller may pass it back to rebuild
    // the lists.
    if (&profile != &profile_) profile_ = profile;
    const std::size_t n = profile_.bindings.size();
    active_.assign(n, false);
    runtime_.assign(n, PcBindingRuntime{});
    normalList_.clear();
    leftButtonList_.clear();
    for (std::size_t i = 0; i < n; ++i) {
        const PcKeyBinding& b = profile_.bindings[i];
        // Left-button bindings get a list of their own because they may press only while the view
        // is locked. The indices in both lists stay valid until the next set_profile.
        if (b.triggerKind == PcTriggerKind::Mouse && b.primaryCode == static_cast<int>(PcMouseCode::Left))
            leftButtonList_.push_back(i);
        else normalList_.push_back(i);
    }
}

void PcKeyMapper::set_enabled(bool enabled) {
    if (enabled == enabled_) return;
    // While disabled, on_window_message returns before it tracks keys, so a touch left down here
    // would miss its release.
    if (!enabled) release_all();
    enabled_ = enabled;
}

std::u16string PcKeyMapper::status_text() const {
    std::u16string s = enabled_ ? kStatusEnabled : kStatusDisabled;
    s += kStatusBindings;
    s += decimal(profile_.bindings.size());
    return s;
}

int PcKeyMapper::slot_owner(int slot) const {
    return slot >= 0 && slot < kSlotTable ? slotOwner_[static_cast<std::size_t>(slot)] : -1;
}

bool PcKeyMapper::key_down(int code) const { return pc_key_down_either_side(keyDown_, code); }

bool PcKeyMapper::mouse_down(int code) const {
    return code >= 1 && code <= 7 && mouseDown_[static_cast<std::size_t>(code)];
}

bool PcKeyMapper::on_window_message(PcWindowHandle window, std::uint32_t message, PcWParam wParam, PcLParam lParam,
                                    std::intptr_t* result) {
    // The last window seen is kept, since the press timer is started and stopped outside the
    // message that named it.
    if (window != nullptr) window_ = window;
    auto consumed = [result](bool c) {
        if (c && result != nullptr) *result = 0;
        return c;
    };
    // Handled before the enabled check: a timer message already queued when the timer was killed
    // can still arrive, and it belongs to this object either way.
    if (message == pc_msg::kTimer && wParam == kPressTimerId) {
        on_press_timer();
        return consumed(true);
    }
    if (!enabled_) return false;
    if (window_ != nullptr && windowServices_.clientSize) {
        int w = 0, h = 0;
        // A failed read or an empty client area, as when minimised, keeps the last good size for
        // random_tap_offset.
        if (windowServices_.clientSize(window_, w, h) && w > 0 && h > 0) {
            clientWidth_ = w;
            clientHeight_ = h;
        }
    }
    auto viewLocked = [this] { return viewLockQuery_ && viewLockQuery_(); };

    // The key-ups that follow a focus loss go to another window, so everything is let go now. The
    // message itself is not consumed.
    if (message == pc_msg::kKillFocus || message == pc_msg::kCancelMode) {
        release_all();
        return false;
    }
    if (pc_msg::is_key_down(message) || pc_msg::is_key_up(message)) {
        const bool press = pc_msg::is_key_down(message);
        const int code = resolve_side_key(static_cast<int>(wParam & 0xFFFF), lParam);
        // The table must change before matching, because complete() reads the state after this
        // event. It is filled with side codes, so left and right Ctrl are tracked apart.
        if (code >= 0 && code < pc_vk::kTableSize) keyDown_[static_cast<std::size_t>(code)] = press;
        const bool repeat = press && pc_bits::repeat_press(lParam);
        // The result is kept apart because the left-button list has to be run as well, even when
        // this list already consumed the key.
        bool c = match_triggers(normalList_, EventKind::Keyboard, code, press, repeat);
        // Left-button bindings press only while the view is locked, but a key of theirs going up
        // lifts them whatever the lock did since.
        if (viewLocked()) c = match_triggers(leftButtonList_, EventKind::Keyboard, code, press, repeat) || c;
        else if (!press) release_only(leftButtonList_, EventKind::Keyboard, code);
        return consumed(c);
    }
    if (pc_msg::is_button_down(message) || pc_msg::is_button_up(message)) {
        const bool press = pc_msg::is_button_down(message);
        const int m = static_cast<int>(mouse_input_code(message, wParam));
        if (m <= 0) return false;
        mouseDown_[static_cast<std::size_t>(m)] = press;
        if (m == static_cast<int>(PcMouseCode::Left)) {
            if (viewLocked()) return consumed(match_triggers(leftButtonList_, EventKind::Mouse, m, press, false));
            // Unlocked the button belongs to the phone's own touch; the release still lifts a
            // "fire" touch pressed while the view was locked.
            if (!press) release_only(leftButtonList_, EventKind::Mouse, m);
            return false;
        }
        return consumed(match_triggers(normalList_, EventKind::Mouse, m, press, false));
    }
    if (message == pc_msg::kMouseWheel) {
        const int m = static_cast<int>(mouse_input_code(message, wParam));
        // A wheel message without a usable delta changes nothing.
        if (!is_wheel_code(m)) return false;
        // A notch is a press immediately followed by a release.
        mouseDown_[static_cast<std::size_t>(m)] = true;
        const bool a = match_triggers(normalList_, EventKind::Mouse, m, true, false);
        // Cleared before the second pass, so that complete() now fails and the bindings started by
        // the first pass see their release edge.
        mouseDown_[static_cast<std::size_t>(m)] = false;
        const bool b = match_triggers(normalList_, EventKind::Mouse, m, false, false);
        return consumed(a || b);
    }
    return false;
}

bool PcKeyMapper::relevant(const PcKeyBinding& b, EventKind kind, int code) const {
    if (kind == EventKind::Keyboard && b.triggerKind == PcTriggerKind::Keyboard)
        return b.keys.empty() ? code_matches(b.primaryCode, code) : list_matches(b.keys, code);
    if (kind == EventKind::Mouse && b.triggerKind == PcTriggerKind::Mouse)
        return b.primaryCode == code || list_matches(b.keys, code);
    // Key events also concern a mouse binding that lists modifier keys: letting go of Ctrl must
    // end a Ctrl+button hold even while the button stays down.
    if (kind == EventKind::Keyboard && b.triggerKind == PcTriggerKind::Mouse && !b.keys.empty())
        return b.primaryCode == code || list_matches(b.keys, code);
    return false;
}

bool PcKeyMapper::complete(const PcKeyBinding& b) const {
    if (b.triggerKind == PcTriggerKind::Keyboard) {
        // primaryCode counts only when the key list is empty; otherwise the list alone decides.
        if (b.keys.empty()) return key_down(b.primaryCode);
        return std::all_of(b.keys.begin(), b.keys.end(), [this](int k) { return key_down(k); });
    }
    if (b.triggerKind == PcTriggerKind::Mouse) {
        if (!mouse_down(b.primaryCode)) return false;
        // With no modifier keys listed this is true, so the button alone completes the binding.
        return std::all_of(b.keys.begin(), b.keys.end(), [this](int k) { return key_down(k); });
    }
    return false;
}

// active_ remembers whether a binding was complete after the last event, and only a change runs
// the action. For Ctrl+R, Ctrl going down is merely relevant, R going down completes the pair and
// presses, and the first of the two to go up releases.
bool PcKeyMapper::match_triggers(const std::vector<std::size_t>& list, EventKind kind, int code, bool press,
                                 bool repeat) {
    bool consumed = false;
    for (std::size_t i : list) {
        if (i >= profile_.bindings.size() || i >= active_.size()) continue;
        const PcKeyBinding& b = profile_.bindings[i];
        if (b.action == PcBindingAction::None) continue;
        if (!relevant(b, kind, code)) continue;
        const bool done = complete(b);
        // A repeat can arrive here too, when release_all forgot a key that is still physically
        // held. The binding becomes active, but the repeat flag stops taps and holds from starting
        // anew.
        if (done && !active_[i]) {
            active_[i] = true;
            if (!run_binding_action(i, true, repeat)) continue;
        } else if (done && press && repeat) {
            // An auto-repeat of a binding already active is swallowed if the binding consumes
            // input, but runs nothing.
            if (b.consumeInput) consumed = true;
            continue;
        } else if (!done && active_[i]) {
            active_[i] = false;
            if (!run_binding_action(i, false, false)) continue;
        }
        // Also a relevant key that only completes part of a combination.
        if (b.consumeInput) consumed = true;
    }
    return consumed;
}

void PcKeyMapper::release_only(const std::vector<std::size_t>& list, EventKind kind, int code) {
    for (std::size_t i : list) {
        if (i >= profile_.bindings.size() || i >= active_.size() || !active_[i]) continue;
        const PcKeyBinding& b = profile_.bindings[i];
        // complete() is asked again because one key going up need not break the combination: a
        // binding on generic Ctrl stays complete while the other Ctrl is down.
        if (b.action == PcBindingAction::None || !relevant(b, kind, code) || complete(b)) continue;
        active_[i] = false;
        run_binding_action(i, false, false);
    }
}

// The result tells whether the action kind is handled here, not whether a touch was placed. A tap
// that finds no free slot still returns true, so its key can be consumed.
bool PcKeyMapper::run_binding_action(std::size_t i, bool press, bool repeat) {
    if (runtime_.size() < profile_.bindings.size()) runtime_.resize(profile_.bindings.size());
    const PcKeyBinding& b = profile_.bindings[i];
    switch (b.action) {
        case PcBindingAction::Tap: {
            if (!press || repeat || !callbacks_.touchDown || !callbacks_.touchUp) return true;
            const int slot = acquire_touch_slot(i);
            if (slot < 0) return true;
            const bool ok = callbacks_.touchDown(slot, clamp_normalized(b.x), clamp_normalized(b.y));
            if (ok) callbacks_.touchUp(slot);
            // The slot rests only if a touch really went down; after a failed touchDown it is free
            // at once.
            release_touch_slot(i, slot, ok);
            return true;
        }
        case PcBindingAction::Hold: {
            if (!press) {
                release_binding(i);
                return true;
            }
            PcBindingRuntime& rt = runtime_[i];
            if (repeat || rt.held || rt.pending || !callbacks_.touchDown) return true;
            // Sent at the press itself, ahead of the touch, and so even if no slot turns up later.
            if (b.specialAction != PcKeySpecialAction::None && callbacks_.specialAction)
                callbacks_.specialAction(b.specialAction);
            const int baseX = clamp_normalized(b.x), baseY = clamp_normalized(b.y);
            // The press lands at a random point around the binding's centre. The centre is kept as
            // baseX and baseY, because later wandering is measured from it and not from this
            // point.
            const auto [dx, dy] = random_tap_offset(hold_radius(b));
            const int px = clamp_normalized(static_cast<std::int64_t>(baseX) + dx);
            const int py = clamp_normalized(static_cast<std::int64_t>(baseY) + dy);
            clear_entry(i);
            PcBindingRuntime& e = runtime_[i];
            e.baseX = baseX;
            e.baseY = baseY;
            e.currentX = px;
            e.currentY = py;
            // A notch's release follows within the same message, and release_binding would cancel
            // a pending press before it was due. Wheel holds therefore touch down immediately.
            if (b.triggerKind == PcTriggerKind::Mouse && is_wheel_code(b.primaryCode)) {
                const int slot = acquire_touch_slot(i);
                if (slot < 0) {
                    clear_entry(i);
                } else if (callbacks_.touchDown(slot, px, py)) {
                    e.slot = slot;
                    e.held = true;
                    e.lastMove = now_();
                } else {
                    release_touch_slot(i, slot, false);
                    clear_entry(i);
                }
            } else {
                e.pending = true;
                // Due 3 ms from now. The timer steps every 1 ms, and tick() checks as well, so
                // whichever comes first completes the press.
                e.pendingDue = now_() + kPressDelayNs;
                start_timer();
            }
            return true;
        }
        case PcBindingAction::DeviceKey:
            if (callbacks_.key && b.deviceKey >= 1) callbacks_.key(b.deviceKey, press);
            return true;
        default: return false;
    }
}

void PcKeyMapper::start_timer() {
    // Without a window there is no timer, and the pending press is left to tick().
    if (window_ == nullptr || timerRunning_) return;
    if (windowServices_.startTimer) windowServices_.startTimer(window_, kPressTimerId, kPressTimerPeriodMs);
    timerRunning_ = true;
}

void PcKeyMapper::stop_timer() {
    if (timerRunning_ && window_ != nullptr && windowServices_.stopTimer)
        windowServices_.stopTimer(window_, kPressTimerId);
    timerRunning_ = false;
}

bool PcKeyMapper::any_pending() const {
    return std::any_of(runtime_.begin(), runtime_.end(), [](const PcBindingRuntime& e) { return e.pending; });
}

void PcKeyMapper::on_press_timer() {
    if (runtime_.empty()) {
        stop_timer();
        return;
    }
    const std::size_t n = std::min(runtime_.size(), profile_.bindings.size());
    const std::int64_t now = now_();
    for (std::size_t i = 0; i < n; ++i) {
        PcBindingRuntime& e = runtime_[i];
        // One reading of the clock serves the whole pass, so presses due together are handled
        // together.
        if (!e.pending || now < e.pendingDue) continue;
        const PcKeyBinding& b = profile_.bindings[i];
        // Checked again because the press is completed later than the message that asked for it.
        if (enabled_ && i < active_.size() && active_[i] && b.action == PcBindingAction::Hold && callbacks_.touchDown) {
            const int slot = acquire_touch_slot(i);
            if (slot < 0) continue;  // stays pending; retried on the next step
            if (callbacks_.touchDown(slot, e.currentX, e.currentY)) {
                e.slot = slot;
                e.held = true;
                e.pending = false;
                e.segmentActive = false;
                e.segmentStart = 0;
                e.lastMove = now;
                continue;
            }
            release_touch_slot(i, slot, false);
        }
        // Reached when the binding no longer qualifies or touchDown failed. The press is dropped,
        // and since active_ is untouched, a new one needs a release first.
        clear_entry(i);
    }
    if (!any_pending()) stop_timer();
}

void PcKeyMapper::release_binding(std::size_t i) {
    if (i >= runtime_.size()) return;
    PcBindingRuntime& e = runtime_[i];
    // Let go before the delay ran out: no touch went down, so there is nothing to lift and no slot
    // to free.
    if (e.pending) {
        clear_entry(i);
        if (!any_pending()) stop_timer();
        return;
    }
    if (e.held && e.slot >= 0 && e.slot < kSlotTable) {
        const auto s = static_cast<std::size_t>(e.slot);
        const int owner = static_cast<int>(i);
        // The touch is lifted only while the slot still belongs to this binding.
        if (slotOwner_[s] == owner) {
            if (callbacks_.touchUp) {
                callbacks_.touchUp(e.slot);
                // Asked again after the callback, which might have changed the slot table; an
                // entry that is no longer ours must not be overwritten.
                if (slotOwner_[s] == owner) {
                    slotReuseAfter_[s] = now_() + kSlotReuseDelayNs;
                    slotOwner_[s] = -1;
                }
            } else {
                slotOwner_[s] = -1;
            }
        }
    }
    clear_entry(i);
}

// Takes the lowest free slot from 3 to 8, so six bindings at most hold touches at the same time. A
// slot is passed over while it has an owner, rests after a release or is reported busy. Returns -1
// if none is left, and callers must check for that.
int PcKeyMapper::acquire_touch_slot(std::size_t i) {
    const std::int64_t now = now_();
    for (int slot = kFirstSlot; slot <= kLastSlot; ++slot) {
        const auto s = static_cast<std::size_t>(slot);
        if (slotOwner_[s] != -1 || now < slotReuseAfter_[s]) continue;
        if (callbacks_.slotBusy && callbacks_.slotBusy(slot)) continue;
        slotOwner_[s] = static_cast<int>(i);
        return slot;
    }
    return -1;
}

// Only the bookkeeping: no touchUp is sent, so callers lift the touch first if one went down.
void PcKeyMapper::release_touch_slot(std::size_t i, int slot, bool delayed) {
    if (slot < 0 || slot >= kSlotTable) return;
    const auto s = static_cast<std::size_t>(slot);
    if (slotOwner_[s] != static_cast<int>(i)) return;
    if (delayed) slotReuseAfter_[s] = now_() + kSlotReuseDelayNs;
    slotOwner_[s] = -1;
}

void PcKeyMapper::release_all() {
    // Stopped first, as the loop below drops the pending presses the timer was serving.
    stop_timer();
    for (PcBindingRuntime& e : runtime_) {
        if (e.held && e.slot >= 0 && e.slot < kSlotTable && callbacks_.touchUp) callbacks_.touchUp(e.slot);
        e = PcBindingRuntime{};
    }
    // A phone key pressed by an active key binding would otherwise stay down on the phone: the
    // key-up that should release it no longer finds the binding active.
    const std::size_t n = std::min(active_.size(), profile_.bindings.size());
    for (std::size_t i = 0; i < n; ++i) {
        const PcKeyBinding& b = profile_.bindings[i];
        if (active_[i] && b.action == PcBindingAction::DeviceKey && b.deviceKey >= 1 && callbacks_.key)
            callbacks_.key(b.deviceKey, false);
    }
    slotOwner_.fill(-1);
    // Resting times are forgotten too, so each slot is open again at once.
    slotReuseAfter_.fill(0);
    // Cleared only now, because the loop above needs the flags to find the phone keys to lift.
    std::fill(active_.begin(), active_.end(), false);
    keyDown_.fill(false);
    mouseDown_.fill(false);
}

std::pair<int, int> PcKeyMapper::random_tap_offset(int r) {
    const int rr = std::clamp(r, 0, kMaxOffsetRadius);
    if (rr <= 0) return {0, 0};
    // Keeps points off the rim by a twelfth of the radius, at least 1000. A radius of 24000 leaves
    // 22000 and one of 6000 leaves 5000, while 1000 or less gives no offset.
    const int margin = std::max(1000, rr / 12);
    const int R = rr - margin;
    if (R <= 0) return {0, 0};
    const double u1 = random_ ? random_() : 0.0;
    const double u2 = random_ ? random_() : 0.0;
    const double angle = 2.0 * std::numbers::pi * u1;
    // The root spreads points evenly by area; using u2 directly would crowd them at the centre.
    const double distance = R * std::sqrt(u2);
    const double ox = std::cos(angle) * distance;
    const double oy = std::sin(angle) * distance;
    long dx = 0, dy = 0;
    double length = 0.0;
    if (clientWidth_ > 0 && clientHeight_ > 0) {
        const double w = clientWidth_, h = clientHeight_;
        // Coordinates are normalised per axis, so equal offsets would look stretched in a wide
        // window. Offsets are scaled to the shorter side: at 1920x1080, an ox of 16000 becomes
        // 9000, while oy stays as it is.
        const double m = std::min(w, h);
        dx = std::lround(ox * m / w);
        dy = std::lround(oy * m / h);
        // Undoes the scaling to measure the rounded offset in units of the shorter side: 9000
        // counts as 16000 again.
        length = std::hypot(static_cast<double>(dx) * w / m, static_cast<double>(dy) * h / m);
    } else {
        dx = std::lround(ox);
        dy = std::lround(oy);
        length = std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy);
    }
    // Rounding can push a point slightly past R. Truncating towards zero then shortens it, where
    // rounding again could lengthen it.
    if (length > R && length > 0.0) {
        const double scale = R / length;
        dx = static_cast<long>(std::trunc(static_cast<double>(dx) * scale));
        dy = static_cast<long>(std::trunc(static_cast<double>(dy) * scale));
    }
    return {static_cast<int>(dx), static_cast<int>(dy)};
}

void PcKeyMapper::tick() {
    if (!enabled_) return;
    // Completes due presses even if timer messages are late or no window is known.
    on_press_timer();
    if (!callbacks_.touchMove) return;
    move_held_touches();
}

void PcKeyMapper::move_held_touches() {
    const std::size_t n = std::min(runtime_.size(), profile_.bindings.size());
    for (std::size_t i = 0; i < n; ++i) {
        PcBindingRuntime& e = runtime_[i];
        const PcKeyBinding& b = profile_.bindings[i];
        // Only holds whose holdEffect is 1 wander; the others stay where they went down.
        if (!e.held || b.action != PcBindingAction::Hold || b.holdEffect != 1) continue;
        const int r = hold_radius(b);
        if (r <= 0) continue;
        const std::int64_t now = now_();
        if (!e.segmentActive) {
            // A target should lie at least an eighth of the radius from the current point, 1000
            // for a radius of 8000. If all six candidates are nearer, the last one is used.
            const std::int64_t k = std::max(1, r / 8);
            int tx = e.currentX, ty = e.currentY;
            for (int c = 0; c < kSegmentCandidates; ++c) {
                const auto [dx, dy] = random_tap_offset(r);
                tx = clamp_normalized(static_cast<std::int64_t>(e.baseX) + dx);
                ty = clamp_normalized(static_cast<std::int64_t>(e.baseY) + dy);
                // Kept in 64 bits for the squares below: a difference of 50000 squares to
                // 2500000000, too much for a 32-bit int.
                const std::int64_t ddx = tx - e.currentX, ddy = ty - e.currentY;
                if (ddx * ddx + ddy * ddy >= k * k) break;
            }
            const double distance =
                std::hypot(static_cast<double>(tx - e.currentX), static_cast<double>(ty - e.currentY));
            const double span = std::min(distance / std::max(1, r), 1.0);
            const int jitter =
                std::min(kSegmentJitterMs, static_cast<int>((random_ ? random_() : 0.0) * (kSegmentJitterMs + 1)));
            // Longer ways take longer. With span 0.1, jitter 100 and moveTiming 20 the sum is 180
            // + 100 + 700 + 160 = 1140 ms; a moveTiming of 100 or more adds at least 800 and so
            // reaches the 1500 ms limit.
            const long duration = std::lround(span * kSegmentSpanMs) + jitter + kSegmentBaseMs +
                                  8L * std::max(8, std::min(b.moveTiming, 200));
            e.segmentMs = static_cast<int>(std::clamp<long>(duration, kSegmentMinMs, kSegmentMaxMs));
            e.startX = e.currentX;
            e.startY = e.currentY;
            e.targetX = tx;
            e.targetY = ty;
            e.segmentStart = now;
            e.segmentActive = true;
        }
        const std::int64_t elapsedMs = (now - e.segmentStart) / 1'000'000;
        const double u = std::clamp(static_cast<double>(elapsedMs) / std::max(1, e.segmentMs), 0.0, 1.0);
        // Eases in and out, with no speed at either end: u 0.25 gives about 0.10 of the way and u
        // 0.5 gives exactly half.
        const double eased = u * u * u * (10.0 + u * (6.0 * u - 15.0));
        const int nx = clamp_normalized(std::lround(e.startX + (e.targetX - e.startX) * eased));
        const int ny = clamp_normalized(std::lround(e.startY + (e.targetY - e.startY) * eased));
        // Moves are spaced at least 16 ms apart, except the last step of a segment, which goes out
        // without waiting.
        if (u < 1.0 && e.lastMove != 0 && now - e.lastMove < kMoveIntervalNs) continue;
        // Nothing to send if rounding gives the same point. A finished segment is still closed
        // here, or no new target would be chosen.
        if (nx == e.currentX && ny == e.currentY) {
            if (u >= 1.0) e.segmentActive = false;
            continue;
        }
        // Without ownership the touch may be another binding's, so the entry is cleared and no
        // touchUp is sent.
        if (e.slot < 0 || e.slot >= kSlotTable || slotOwner_[static_cast<std::size_t>(e.slot)] != static_cast<int>(i)) {
            clear_entry(i);  // the touch is lost
            continue;
        }
        // The position advances only when the move succeeded. After a failure the segment stays
        // active and the next pass tries again from the elapsed time.
        if (callbacks_.touchMove(e.slot, nx, ny)) {
            e.currentX = nx;
            e.currentY = ny;
            e.lastMove = now;
            if (u >= 1.0) e.segmentActive = false;
        }
    }
}
