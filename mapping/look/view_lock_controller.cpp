/*
 * Turns raw mouse motion into fingers dragged over the phone screen while the view is locked.
 * Messages enter through on_window_message: the key combination toggles the lock, and raw motion
 * is summed until flush_mouse_delta scales it to millionths of the screen and passes it to the
 * mover for the slot mode. A finger that reaches the border of the view area is lifted and pressed
 * again elsewhere. Delayed presses are kept as deadlines that motion checks, some of them backed
 * by a window timer. The movers work on config_, a copy of the profile's first lock that is valid
 * only while configValid_ is set.
 */
#include "mapping/look/view_lock_controller.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/shared/monotonic_clock.h"
#include "app/shared/view_coordinates.h"
#include "app/shared/win_messages.h"

std::uint64_t g_viewLockRandomState = 0;

// A xorshift generator whose state is shared by the whole process. Zero is the one state it cannot
// leave, so zero doubles as the mark for "not seeded yet" and the clock supplies the seed. The low
// 62 bits are scaled to the range from 0 to 1.
double view_lock_random(std::int64_t nowNs) {
    if (g_viewLockRandomState == 0) g_viewLockRandomState = static_cast<std::uint64_t>(nowNs) ^ 0x9e3779b97f4a7c15ull;
    std::uint64_t s = g_viewLockRandomState;
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    g_viewLockRandomState = s;
    return static_cast<double>(s & 0x3fffffffffffffffull) * 0x1p-62;
}

namespace {

constexpr int kCentre = 500000;
constexpr std::int64_t kNsPerMs = 1'000'000;
constexpr double kMinMotion = 0.0001;
constexpr double kEdgeRest = 0.25;  // motion left over beyond this means the border was hit
constexpr int kEdgeInset = 2;       // mode 1 re-presses this close to the border
constexpr int kRepressMarginDivisor = 18;
constexpr int kRepressMarginMin = 4000;
constexpr double kAlternateSpreadPx = 20.0;  // mode 2 re-press lands this close to the centre
// ShowCursor keeps a count; these loops stop even if the count never moves.
constexpr int kMaxShowCursorCalls = 64;

// Gives config_ defined values from construction on; load_config overwrites them with the
// profile's lock before any finger is pressed.
PcViewLock default_config() {
    PcViewLock c;
    c.centreX = kCentre;
    c.centreY = kCentre;
    c.left = 570000;
    c.top = 250000;
    c.right = 960000;
    c.bottom = 850000;
    c.sensitivityX = 0.5;
    c.sensitivityY = 0.5;
    c.repressDelayMs = 5;
    c.primarySlot = 2;
    c.auxSlot = 9;
    c.slotMode = PcLockSlotMode::DualSequence;
    return c;
}

std::int64_t clamp_int32(std::int64_t v) {
    return std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                    std::numeric_limits<std::int32_t>::max());
}

// std::round takes halves away from zero, so 2.5 gives 3 and -2.5 gives -3. The clamp comes before
// the cast because converting a double outside the int range is undefined.
int round_half_away(double v) { return static_cast<int>(std::clamp<double>(std::round(v), -2e9, 2e9)); }

}  // namespace

PcViewLockController::PcViewLockController(PcLookServices services)
    : services_(std::move(services)), config_(default_config()) {}

std::int64_t PcViewLockController::now() const { return services_.nowNs ? services_.nowNs() : monotonic_ns(); }

double PcViewLockController::random01() { return services_.random01 ? services_.random01() : view_lock_random(now()); }

const PcMappingProfile* PcViewLockController::profile() const { return profileSource_ ? &profileSource_() : nullptr; }

// Only the first lock of a profile is used. The pointer leads into the profile the source returns
// at that moment, so callers fetch it again instead of storing it.
const PcViewLock* PcViewLockController::first_lock() const {
    const PcMappingProfile* p = profile();
    return p != nullptr && !p->locks.empty() ? &p->locks.front() : nullptr;
}

bool PcViewLockController::window_exists() const {
    return window_ != nullptr && services_.window != nullptr && services_.window->window_exists(window_);
}

void PcViewLockController::start_timer(std::uintptr_t id, std::uint32_t periodMs) {
    if (window_ != nullptr && services_.window != nullptr) services_.window->start_timer(window_, id, periodMs);
}

void PcViewLockController::stop_timer(std::uintptr_t id) {
    if (window_ != nullptr && services_.window != nullptr) services_.window->stop_timer(window_, id);
}

void PcViewLockController::set_callbacks(PcViewLockCallbacks callbacks) { callbacks_ = std::move(callbacks); }

void PcViewLockController::set_profile_source(ProfileSource source) {
    profileSource_ = std::move(source);
    // A second finger still waiting belongs to the old configuration and must not be pressed under
    // the new one.
    if (sequentialArmed_) stop_timer(kSequentialTimerId);
    sequentialArmed_ = false;
    configValid_ = false;
    // A reconnect installs new callbacks and this source; the daemon has lifted every PC touch, so
    // an engaged lock reloads its configuration and presses its fingers again. Left as it was, the
    // lock stayed on with an invalid configuration and dropped every motion until a re-lock.
    if (locked_) rearm();
}

// Restarts the fingers without passing through engage, so locked_ stays true and lockChanged is
// not called on success. If the new profile has no usable lock, the normal unlock runs and does
// report the change.
void PcViewLockController::rearm() {
    if (!load_config()) {
        set_locked(false);
        return;
    }
    drop_pending_motion();
    clear_repress();
    start_view_touch();
    pin_cursor();
}

void PcViewLockController::attach_window(PcWindowHandle window) {
    window_ = window;
    if (window_exists()) services_.window->register_raw_mouse(window_);
}

void PcViewLockController::detach_window() {
    // Unlocking comes first because stopping timers needs window_, which is cleared at the end.
    set_locked(false);
    if (window_exists()) services_.window->unregister_raw_mouse();
    window_ = nullptr;
}

bool PcViewLockController::has_lock() const { return first_lock() != nullptr; }

std::u16string PcViewLockController::status_text() const {
    // Read from the profile rather than config_, so the slot mode is shown while the view is free
    // too.
    const PcViewLock* lock = first_lock();
    if (lock == nullptr) return u"视角=未创建";
    std::u16string text = locked_ ? u"视角=锁定" : u"视角=自由";
    text += u" | ";
    switch (static_cast<int>(lock->slotMode)) {
        case 1: text += u"1 单slot"; break;
        case 2: text += u"2 双slot同时"; break;
        case 3: text += u"3 双slot顺序"; break;
        default: text += u"视角"; break;
    }
    return text;
}

// ---- messages -------------------------------------------------------------------------------

int PcViewLockController::resolve_key(std::uintptr_t wParam, std::intptr_t lParam) const {
    const int code = static_cast<int>(wParam & 0xFFFF);
    return services_.resolveSideKey != nullptr ? services_.resolveSideKey(code, lParam) : code;
}

bool PcViewLockController::combination_complete() const {
    const PcViewLock* lock = first_lock();
    // An empty key list must not count as complete, or every key press would satisfy it.
    if (lock == nullptr || lock->keys.empty()) return false;
    for (int code : lock->keys) {
        if (code < 0 || code >= static_cast<int>(keys_.size()) || !keys_[static_cast<std::size_t>(code)]) return false;
    }
    return true;
}

bool PcViewLockController::toggle(std::intptr_t* result) {
    // Marks the combination as used up. It has to be broken by a release before another press can
    // toggle, which keeps one long hold from switching back and forth.
    comboHeld_ = true;
    set_locked(!locked_);
    if (result != nullptr) *result = 0;
    return true;
}

// Key state is recorded even without a lock in the profile, so it is right once one appears. With
// a two-key combination the press of the second key toggles, further presses while both are held
// are taken without effect, and releases are passed on.
bool PcViewLockController::on_key(bool down, std::uintptr_t wParam, std::intptr_t lParam, std::intptr_t* result) {
    const int code = resolve_key(wParam, lParam);
    if (code >= 0 && code < static_cast<int>(keys_.size())) keys_[static_cast<std::size_t>(code)] = down;
    if (first_lock() == nullptr) return false;
    const bool complete = combination_complete();
    if (!down) {
        comboHeld_ = complete;
        return false;
    }
    const bool repeat = (static_cast<std::uint64_t>(lParam) & winmsg::kKeyRepeatBit) != 0;
    if (complete && !repeat && !comboHeld_) return toggle(result);
    // A combination completed by an auto-repeat, as when keys_ was cleared under a key still held,
    // is marked as held without toggling.
    comboHeld_ = comboHeld_ || complete;
    return complete;
}

bool PcViewLockController::on_button(std::uint32_t message, std::uintptr_t wParam, std::intptr_t* result) {
    using namespace winmsg;
    int code = 0;
    bool down = false;
    switch (message) {
        case kLButtonDown:
        case kLButtonUp: return locked_;  // the left button never toggles
        case kRButtonDown:
            code = vk::kRButton;
            down = true;
            break;
        case kRButtonUp: code = vk::kRButton; break;
        case kMButtonDown:
            code = vk::kMButton;
            down = true;
            break;
        case kMButtonUp: code = vk::kMButton; break;
        case kXButtonDown:
        case kXButtonUp:
            // The high word of wParam tells which of the two side buttons changed; the message
            // itself is the same for both.
            code = ((wParam >> 16) & 0xFFFF) == kXButton2HighWord ? vk::kXButton2 : vk::kXButton1;
            down = message == kXButtonDown;
            break;
        default: return false;
    }
    keys_[static_cast<std::size_t>(code)] = down;
    // Without a lock in the profile no button can toggle, but clicks are still taken while the
    // view is locked.
    if (first_lock() == nullptr) return locked_;
    const bool complete = combination_complete();
    if (down && complete && !comboHeld_) return toggle(result);
    comboHeld_ = complete;
    return complete || locked_;
}

bool PcViewLockController::on_window_message(PcWindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                                             std::intptr_t lParam, std::intptr_t* result) {
    using namespace winmsg;
    if (result != nullptr) *result = 0;
    // Timers and cursor pinning need a window, so the first message supplies one if attach_window
    // has not.
    if (window_ == nullptr) window_ = window;
    switch (message) {
        case kMove:
        case kSize:
            if (locked_ && configValid_) {
                // Both the motion scale and the pinned pixel derive from the client size and
                // position.
                update_scale();
                pin_cursor();
            }
            return false;
        case kKillFocus:
        case kCancelMode:
            // Releases that happen while another window has the focus do not arrive here, so keys
            // left marked as down could complete a combination later.
            keys_.fill(false);
            comboHeld_ = false;
            set_locked(false);
            return false;
        case kInput: return on_raw_input(window, lParam);
        case kKeyDown:
        case kSysKeyDown: return on_key(true, wParam, lParam, result);
        case kKeyUp:
        case kSysKeyUp: return on_key(false, wParam, lParam, result);
        case kTimer:
            if (wParam == kSequentialTimerId) {
                if (locked_ && configValid_ && sequentialArmed_) {
                    // The timer firing counts as the deadline, hence the force. The finger goes
                    // first because flush_mouse_delta holds motion back while the second press is
                    // armed; the flush then delivers what gathered during the wait.
                    press_second_finger(true);
                    flush_mouse_delta(true);
                } else {
                    stop_timer(kSequentialTimerId);
                }
                return true;
            }
            if (wParam == kAlternateTimerId) {
                if (locked_ && configValid_ && alternateFinger_ >= 0) {
                    repress_alternate_finger(true);
                    flush_mouse_delta(true);
                } else {
                    stop_timer(kAlternateTimerId);
                }
                return true;
            }
            return false;
        case kMouseMove: {
            if (!locked_) return false;
            // SetCursorPos itself posts a mouse move; re-pinning a cursor that is already on its pixel
            // would feed an endless stream of them and starve the run loop.
            int px = 0, py = 0;
            // The coordinates are signed 16-bit halves, negative left of or above the client area:
            // 0xFFFF must read as -1, not 65535.
            const int mx = static_cast<std::int16_t>(static_cast<std::uint64_t>(lParam) & 0xFFFF);
            const int my = static_cast<std::int16_t>((static_cast<std::uint64_t>(lParam) >> 16) & 0xFFFF);
            if (!configValid_ || !pin_pixel(px, py) || px != mx || py != my) pin_cursor();
            return true;
        }
        case kLButtonDown:
        case kLButtonUp:
        case kRButtonDown:
        case kRButtonUp:
        case kMButtonDown:
        case kMButtonUp:
        case kXButtonDown:
        case kXButtonUp: return on_button(message, wParam, result);
        default: return false;
    }
}

bool PcViewLockController::on_raw_input(PcWindowHandle window, std::intptr_t rawInputHandle) {
    if (window_ == nullptr) window_ = window;
    if (!locked_ || !configValid_ || services_.window == nullptr) return false;
    const PcRawMouseEvent e = services_.window->read_raw_mouse(rawInputHandle);
    if (e.status != PcRawMouseEvent::Status::Mouse) return false;
    // A position read as a motion would throw the view across the screen.
    if (e.absolute) return true;
    // The flush interval counts from the first motion of a batch, so a steady stream cannot keep
    // postponing the flush.
    if (!motionPending_) {
        motionPending_ = true;
        firstMotionTime_ = now();
    }
    sumX_ += e.dx;
    sumY_ += e.dy;
    flush_mouse_delta(false);
    return true;
}

// ---- lock and unlock ------------------------------------------------------------------------

void PcViewLockController::drop_pending_motion() {
    motionPending_ = false;
    sumX_ = 0;
    sumY_ = 0;
}

void PcViewLockController::clear_repress() {
    repressState_ = 0;
    repressX_ = kCentre;
    repressY_ = kCentre;
    repressDeadline_ = 0;
}

void PcViewLockController::set_locked(bool value) {
    // This cleanup also runs when the view is already free, where engage returns at once without
    // doing anything.
    if (!value) {
        suspended_ = false;
        drop_pending_motion();
        clear_repress();
        stop_timer(kSequentialTimerId);
    }
    engage(value);
}

// The single place where locked_ switches on. Failing to load a configuration backs out before any
// finger is pressed or the cursor touched, and without calling lockChanged.
void PcViewLockController::engage(bool value) {
    if (value == locked_) return;
    locked_ = value;
    drop_pending_motion();
    clear_repress();
    if (locked_) {
        if (!load_config()) {
            locked_ = false;
            return;
        }
        start_view_touch();
        pin_cursor();
    } else {
        release_view_touches();
        restore_cursor();
        // Dropping the copy makes the next lock read the profile again, so edits made in between
        // take effect.
        configValid_ = false;
        stop_timer(kSequentialTimerId);
    }
    // Called last, when fingers and cursor already match the new state.
    if (callbacks_.lockChanged) callbacks_.lockChanged(locked_);
}

void PcViewLockController::lock() {
    // Locking a view that is already locked does nothing more than end a suspension.
    suspended_ = false;
    engage(true);
}

void PcViewLockController::unlock() {
    // Forgetting the held keys means the next toggle needs fresh presses of the whole combination.
    keys_.fill(false);
    comboHeld_ = false;
    suspended_ = false;
    set_locked(false);
}

// A free view cannot be suspended, so no stale flag waits for the next lock.
void PcViewLockController::set_suspended(bool suspended) { suspended_ = suspended && locked_; }

void PcViewLockController::repress() {
    if (!locked_) return;
    if (!configValid_ && !load_config()) return;
    // Lifts whatever is down and starts again from the centre; the cursor stays pinned as it was.
    clear_repress();
    start_view_touch();
}

void PcViewLockController::reset() {
    keys_.fill(false);
    comboHeld_ = false;
    suspended_ = false;
    set_locked(false);
    clear_repress();
    stop_timer(kSequentialTimerId);
    configValid_ = false;
    sequentialArmed_ = false;
}

bool PcViewLockController::load_config() {
    const PcViewLock* lock = first_lock();
    // A lock on a slot the daemon does not drive would be "pressed" without a finger on the phone.
    if (lock == nullptr || !view_lock_slots_valid(*lock)) {
        stop_timer(kSequentialTimerId);
        sequentialArmed_ = false;
        configValid_ = false;
        return false;
    }
    // A copy, so later changes to the profile do not move the borders under fingers already
    // pressed.
    config_ = *lock;
    configValid_ = true;
    update_scale();
    return true;
}

void PcViewLockController::update_scale() {
    // These sizes stand in when there is no window or its size cannot be read.
    int w = 1000, h = 1000;
    if (window_exists()) {
        int cw = 0, ch = 0;
        if (services_.window->client_size(window_, cw, ch)) {
            w = cw < 2 ? 1 : cw;
            h = ch < 2 ? 1 : ch;
        }
    }
    clientWidth_ = w;
    clientHeight_ = h;
    const double sx = pc_limits::kSensitivity.clamp(config_.sensitivityX);
    const double sy = pc_limits::kSensitivity.clamp(config_.sensitivityY);
    // One mouse count becomes this many millionths of the screen. With a clamped sensitivity of
    // 0.5 and a client width of 1001 that is 0.5 * 1000000 / 1000 = 500.
    scaleX_ = sx * 1000000.0 / std::max(clientWidth_ - 1, 1);
    scaleY_ = sy * 1000000.0 / std::max(clientHeight_ - 1, 1);
}

// Gives the centre in client pixels without moving the cursor, so the mouse-move handler can
// compare first.
bool PcViewLockController::pin_pixel(int& x, int& y) const {
    if (!window_exists()) return false;
    int w = 0, h = 0;
    if (!services_.window->client_size(window_, w, h)) return false;
    x = normalized_to_pixel(config_.centreX, std::max(w, 1));
    y = normalized_to_pixel(config_.centreY, std::max(h, 1));
    return true;
}

void PcViewLockController::pin_cursor() {
    if (!configValid_ && !load_config()) return;
    if (services_.cursor == nullptr) return;
    int x = 0, y = 0;
    if (!pin_pixel(x, y) || !services_.window->client_to_screen(window_, x, y)) return;
    services_.cursor->set_cursor_pos(x, y);
    services_.cursor->clip_cursor_to_point(x, y);
    cursorClipped_ = true;
    // ShowCursor adjusts a counter and the cursor disappears below zero. The flag keeps repeated
    // pinning from lowering the count further than restore_cursor expects.
    if (!cursorHidden_) {
        for (int i = 0; i < kMaxShowCursorCalls && services_.cursor->show_cursor(false) >= 0; ++i) {
        }
        cursorHidden_ = true;
    }
}

void PcViewLockController::restore_cursor() {
    // The clip is released whenever this controller set it, even when the window is already gone:
    // a 1 x 1 clip left behind would hold the whole desktop's cursor.
    if (services_.cursor == nullptr) return;
    if (cursorClipped_) {
        services_.cursor->release_cursor_clip();
        cursorClipped_ = false;
    }
    if (cursorHidden_) {
        for (int i = 0; i < kMaxShowCursorCalls && services_.cursor->show_cursor(true) < 0; ++i) {
        }
        cursorHidden_ = false;
    }
}

int PcViewLockController::repress_delay_ms() const {
    return std::clamp(config_.repressDelayMs, kRepressDelayMinMs, kRepressDelayMaxMs);
}

// The deadline lets arriving motion press the second finger without waiting for the timer message;
// the timer covers the case where the mouse rests. Without a window the deadline alone does the
// work.
void PcViewLockController::arm_sequential() {
    sequentialArmed_ = true;
    sequentialDeadline_ = now() + kSecondFingerDelayNs;
    start_timer(kSequentialTimerId, static_cast<std::uint32_t>(kSecondFingerDelayNs / kNsPerMs));
}

// ---- fingers --------------------------------------------------------------------------------

bool PcViewLockController::press(PcViewLockFinger& f, int x, int y) {
    // A refused press leaves the finger marked as up, so the movers press it anew instead of
    // moving a touch the phone does not have.
    f.down = callbacks_.touchDown ? callbacks_.touchDown(f.slot, x, y) : false;
    return f.down;
}

void PcViewLockController::lift(PcViewLockFinger& f) {
    // The up event is sent for a pressed finger only, so lifting twice does no harm.
    if (f.down && callbacks_.touchUp) callbacks_.touchUp(f.slot);
    f.down = false;
}

// Sets the position without sending a touch. The exact values keep fractions that would otherwise
// be lost between small moves; the rounded ones are what the phone is told.
void PcViewLockController::place(PcViewLockFinger& f, double x, double y) {
    f.xExact = x;
    f.yExact = y;
    f.x = round_half_away(x);
    f.y = round_half_away(y);
}

void PcViewLockController::start_view_touch() {
    drop_pending_motion();
    clear_repress();
    // Earlier fingers are lifted before the slots are reassigned, since lift sends the slot stored
    // in the finger.
    release_view_touches();
    suspended_ = false;
    primary_.slot = config_.primarySlot;
    auxiliary_.slot = config_.auxSlot;
    place(primary_, config_.centreX, config_.centreY);
    place(auxiliary_, config_.centreX, config_.centreY);
    activeFinger_ = 0;
    if (callbacks_.touchDown) press(primary_, config_.centreX, config_.centreY);
    switch (static_cast<int>(config_.slotMode)) {
        case 1: break;
        case 2:
            if (callbacks_.touchDown) press(auxiliary_, config_.centreX, config_.centreY);
            break;
        default:
            // In the sequential mode the second finger follows after a delay, and there is no
            // point in waiting for it when the first was refused.
            if (primary_.down) arm_sequential();
            break;
    }
}

void PcViewLockController::release_view_touches() {
    // The waits are cancelled along with the touches, or a timer could press a finger after the
    // release.
    if (sequentialArmed_) stop_timer(kSequentialTimerId);
    if (alternateFinger_ >= 0) stop_timer(kAlternateTimerId);
    sequentialArmed_ = false;
    alternateFinger_ = -1;
    lift(primary_);
    lift(auxiliary_);
    clear_repress();
}

// Moves one finger inside the view area and returns the part that did not fit. With a right border
// of 960000, a finger at 959000 moved by 3000 stops at the border with restX = 2000 and atEdge
// set, and the caller gives the rest to another finger.
PcViewLockController::MoveResult PcViewLockController::move_finger(PcViewLockFinger& f, double dx, double dy) {
    MoveResult r;
    r.restX = dx;
    r.restY = dy;
    // With nothing to move, the full motion is handed back as if the border had been hit, so the
    // caller changes fingers.
    if (!f.down || !callbacks_.touchMove) {
        r.atEdge = true;
        return r;
    }
    const PcViewLock& c = config_;
    const double nx = std::max<double>(c.left, std::min<double>(f.xExact + dx, c.right));
    const double ny = std::max<double>(c.top, std::min<double>(f.yExact + dy, c.bottom));
    r.restX = dx - (nx - f.xExact);
    r.restY = dy - (ny - f.yExact);
    r.atEdge = std::fabs(r.restX) > kEdgeRest || std::fabs(r.restY) > kEdgeRest;
    const int ix = std::max(c.left, std::min(static_cast<int>(std::trunc(nx + 0.5)), c.right));
    const int iy = std::max(c.top, std::min(static_cast<int>(std::trunc(ny + 0.5)), c.bottom));
    f.xExact = nx;
    f.yExact = ny;
    if (ix == f.x && iy == f.y) {
        if (std::fabs(dx) > kEdgeRest || std::fabs(dy) > kEdgeRest) r.atEdge = true;
        return r;
    }
    f.x = ix;
    f.y = iy;
    r.sent = callbacks_.touchMove(f.slot, ix, iy);
    return r;
}

// Picks the side opposite to the motion, which leaves nearly the whole width to travel. For
// borders 570000 and 960000 the margin is 390000 / 18 = 21666, so motion to the right restarts at
// 591666 and motion to the left at 938334. No motion on this axis gives the centre.
int PcViewLockController::repress_x(double d) const {
    const PcViewLock& c = config_;
    const int margin = std::max((c.right - c.left) / kRepressMarginDivisor, kRepressMarginMin);
    int x = c.centreX;
    if (d > 0) x = c.left + margin;
    else if (d < 0) x = c.right - margin;
    // In a very narrow area the minimum margin can reach past the far border, so the result is
    // clamped back inside.
    return std::max(c.left, std::min(x, c.right));
}

int PcViewLockController::repress_y(double d) const {
    const PcViewLock& c = config_;
    const int margin = std::max((c.bottom - c.top) / kRepressMarginDivisor, kRepressMarginMin);
    int y = c.centreY;
    if (d > 0) y = c.top + margin;
    else if (d < 0) y = c.bottom - margin;
    return std::max(c.top, std::min(y, c.bottom));
}

// One finger does all the work: it drags until it comes near a border, is lifted, and after the
// re-press delay starts again from the opposite side. A move that was refused or changed no
// coordinate is treated like reaching the border.
void PcViewLockController::move_single(double dx, double dy) {
    if (repressState_ != 0 && !finish_repress()) return;
    const PcViewLock& c = config_;
    if (!primary_.down) {
        place(primary_, c.centreX, c.centreY);
        if (!callbacks_.touchDown || !press(primary_, c.centreX, c.centreY)) return;
    }
    const double nx = std::max<double>(c.left, std::min<double>(primary_.xExact + dx, c.right));
    const double ny = std::max<double>(c.top, std::min<double>(primary_.yExact + dy, c.bottom));
    const int ix = std::max(c.left, std::min(static_cast<int>(std::trunc(nx + 0.5)), c.right));
    const int iy = std::max(c.top, std::min(static_cast<int>(std::trunc(ny + 0.5)), c.bottom));
    primary_.xExact = nx;
    primary_.yExact = ny;
    bool moved = false;
    if (ix != primary_.x || iy != primary_.y) {
        primary_.x = ix;
        primary_.y = iy;
        moved = callbacks_.touchMove ? callbacks_.touchMove(primary_.slot, ix, iy) : false;
    }
    const bool nearEdge = !(c.left + kEdgeInset < ix && ix < c.right - kEdgeInset && c.top + kEdgeInset < iy &&
                            iy < c.bottom - kEdgeInset);
    if (moved && !nearEdge) return;
    repressState_ = 1;
    repressX_ = repress_x(dx);
    repressY_ = repress_y(dy);
    repressDeadline_ = now() + repress_delay_ms() * kNsPerMs;
    lift(primary_);
    // Records the new start without touching the phone; finish_repress makes the press once the
    // deadline has passed.
    place(primary_, repressX_, repressY_);
}

// Returns false while the wait is running, and flush_mouse_delta then keeps summing motion. State
// 1 presses the single finger; the other state presses the first of two and arms the second.
bool PcViewLockController::finish_repress() {
    if (repressState_ == 0) return true;
    if (now() < repressDeadline_) return false;
    const PcViewLock& c = config_;
    // Target and state are copied out before clear_repress overwrites them. Taking min and max of
    // the borders keeps std::clamp valid even if a pair is given in reverse.
    const int x = std::clamp(repressX_, std::min(c.left, c.right), std::max(c.left, c.right));
    const int y = std::clamp(repressY_, std::min(c.top, c.bottom), std::max(c.top, c.bottom));
    const int state = repressState_;
    clear_repress();
    primary_.slot = c.primarySlot;
    auxiliary_.slot = c.auxSlot;
    place(primary_, x, y);
    place(auxiliary_, x, y);
    if (!callbacks_.touchDown) return false;
    press(primary_, x, y);
    if (state == 1) {
        activeFinger_ = 0;
        return primary_.down;
    }
    if (!primary_.down) return false;
    // Returning true does not release the motion yet: flush_mouse_delta next meets the armed
    // second press and waits for its deadline.
    arm_sequential();
    activeFinger_ = 0;
    return true;
}

// Both fingers rest on the screen and one of them drags. At the border that one is lifted, the
// other takes over with the remaining motion at once, and the lifted finger is pressed again near
// the centre after the delay, ready for the next change.
void PcViewLockController::move_alternating(double dx, double dy) {
    if (repressState_ != 0 && !finish_repress()) return;
    if (alternateFinger_ >= 0) repress_alternate_finger(false);
    if (!primary_.down && !auxiliary_.down) start_view_touch();
    PcViewLockFinger& active = finger(activeFinger_);
    const MoveResult r = move_finger(active, dx, dy);
    if (!r.atEdge) return;
    const int lifted = activeFinger_;
    lift(active);
    // Switches between 0 and 1, the primary and the auxiliary finger.
    activeFinger_ = 1 - activeFinger_;
    PcViewLockFinger& next = finger(activeFinger_);
    if (!next.down && callbacks_.touchDown) {
        next.slot = activeFinger_ == 0 ? config_.primarySlot : config_.auxSlot;
        place(next, config_.centreX, config_.centreY);
        press(next, config_.centreX, config_.centreY);
    }
    move_finger(next, r.restX, r.restY);
    alternateFinger_ = lifted;
    alternateDeadline_ = now() + repress_delay_ms() * kNsPerMs;
    start_timer(kAlternateTimerId, static_cast<std::uint32_t>(repress_delay_ms()));
}

bool PcViewLockController::repress_alternate_finger(bool force) {
    if (alternateFinger_ < 0) return true;
    if (!force && now() < alternateDeadline_) return false;
    stop_timer(kAlternateTimerId);
    const int index = alternateFinger_;
    // Cleared before the press is tried, so a refused press is not repeated by the next timer or
    // motion.
    alternateFinger_ = -1;
    if (!locked_ || !callbacks_.touchDown) return false;
    PcViewLockFinger& f = finger(index);
    if (f.down) return true;
    f.slot = index == 0 ? config_.primarySlot : config_.auxSlot;
    // The random values become offsets between -20 and +20 pixels. At a client width of 1000 that
    // is up to 20000 millionths either side of the centre.
    const double r1 = random01();
    const double r2 = random01();
    f.xExact = config_.centreX + (2.0 * r1 - 1.0) * kAlternateSpreadPx * 1000000.0 / std::max(clientWidth_, 1);
    f.yExact = config_.centreY + (2.0 * r2 - 1.0) * kAlternateSpreadPx * 1000000.0 / std::max(clientHeight_, 1);
    f.x = clamp_normalized(round_half_away(f.xExact));
    f.y = clamp_normalized(round_half_away(f.yExact));
    return press(f, f.x, f.y);
}

// The auxiliary finger drags first while the primary one stays down. When it reaches the border it
// is lifted and the rest goes to the primary; when that one runs out too, both are up and the pair
// is pressed again after a delay, first one and then the other.
void PcViewLockController::move_sequential(double dx, double dy) {
    if (repressState_ != 0 && !finish_repress()) return;
    if (sequentialArmed_ && !press_second_finger(false)) return;
    if (!primary_.down && !auxiliary_.down) {
        start_view_touch();
        // start_view_touch has just armed the second press, so the motion goes no further until
        // that deadline has passed.
        if (sequentialArmed_ && !press_second_finger(false)) return;
    }
    if (!primary_.down && !auxiliary_.down) return;
    if (primary_.down && auxiliary_.down) activeFinger_ = 1;
    double restX = dx, restY = dy;
    if (activeFinger_ == 1 && auxiliary_.down) {
        const MoveResult r = move_finger(auxiliary_, restX, restY);
        if (!r.atEdge) return;
        lift(auxiliary_);
        restX = r.restX;
        restY = r.restY;
        activeFinger_ = 0;
    }
    if (primary_.down) {
        const MoveResult r = move_finger(primary_, restX, restY);
        if (!r.atEdge) return;
        lift(primary_);
        restX = r.restX;
        restY = r.restY;
    } else if (auxiliary_.down) {
        const MoveResult r = move_finger(auxiliary_, restX, restY);
        if (!r.atEdge) return;
        lift(auxiliary_);
        restX = r.restX;
        restY = r.restY;
    }
    activeFinger_ = 1;
    // State 3 tells finish_repress to bring back two fingers. The direction of the remaining
    // motion decides on which side they restart.
    repressState_ = 3;
    repressX_ = repress_x(restX);
    repressY_ = repress_y(restY);
    repressDeadline_ = now() + repress_delay_ms() * kNsPerMs;
    lift(primary_);
    lift(auxiliary_);
    place(primary_, repressX_, repressY_);
    place(auxiliary_, repressX_, repressY_);
}

// True means nothing is left to wait for. False means either that the deadline is still ahead or
// that the second finger could not be pressed.
bool PcViewLockController::press_second_finger(bool force) {
    if (!sequentialArmed_) return true;
    if (!force && now() < sequentialDeadline_) return false;
    stop_timer(kSequentialTimerId);
    sequentialArmed_ = false;
    if (!locked_ || !callbacks_.touchDown || !primary_.down || auxiliary_.down) return false;
    auxiliary_.slot = config_.auxSlot;
    if (press(auxiliary_, auxiliary_.x, auxiliary_.y)) {
        activeFinger_ = 1;
        return true;
    }
    // A refused second press lifts the first finger as well, so the next motion finds none down
    // and start_view_touch begins the whole sequence again.
    lift(primary_);
    activeFinger_ = 0;
    return false;
}

// ---- motion ---------------------------------------------------------------------------------

bool PcViewLockController::flush_mouse_delta(bool force) {
    // Motions that cancelled each other out are dropped too, which lets the next one start a new
    // interval.
    if (!motionPending_ || (sumX_ == 0 && sumY_ == 0) || !locked_ || !configValid_) {
        drop_pending_motion();
        return false;
    }
    if (!force && now() - firstMotionTime_ < kFlushIntervalNs) return false;
    // Both waits are checked before the sum is cleared, so motion made while fingers are being
    // pressed again is kept and delivered afterwards.
    if (repressState_ != 0 && !finish_repress()) return false;
    if (sequentialArmed_ && !press_second_finger(false)) return false;
    const std::int64_t vx = clamp_int32(sumX_);
    const std::int64_t vy = clamp_int32(sumY_);
    drop_pending_motion();
    // Motion made during a suspension is discarded here rather than saved, so the view does not
    // jump when the wheel menu closes.
    if (!locked_ || suspended_ || (vx == 0 && vy == 0)) return true;
    const double dx = static_cast<double>(vx) * scaleX_;
    const double dy = static_cast<double>(vy) * scaleY_;
    if (std::fabs(dx) < kMinMotion && std::fabs(dy) < kMinMotion) return true;
    switch (static_cast<int>(config_.slotMode)) {
        case 1: move_single(dx, dy); break;
        case 2: move_alternating(dx, dy); break;
        default: move_sequential(dx, dy); break;
    }
    return true;
}
