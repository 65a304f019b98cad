/*
 * Opens a menu when its keys are held and, while it is open, turns relative mouse motion into a
 * free cursor or a finger dragged on a wheel. Messages update the key table, pool motion and
 * handle buttons; tick opens menus and closes them on release. Opening copies the geometry into
 * members, but the menu itself is looked up again by name, since the profile can change meanwhile.
 * Pooled motion passes through the clamps into exactX_ and exactY_ and their rounded twins, which
 * the callbacks receive. After a menu is dismissed, hiddenName_ blocks opening until that menu's
 * keys are let go.
 */
#include "mapping/controllers/menu_controller.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr char16_t kStatusNone[] = u"菜单=未创建";
constexpr char16_t kStatusReady[] = u"菜单=就绪";
constexpr char16_t kStatusBackpackHold[] = u"背包=按住触发";
constexpr char16_t kStatusTriggered[] = u"菜单=触发";
constexpr char16_t kStatusBackpackRelease[] = u"背包=松开隐藏";
constexpr char16_t kStatusItemsRightClick[] = u"道具=右键隐藏";
constexpr char16_t kStatusFreeMouse[] = u"菜单=自由鼠标";
constexpr char16_t kStatusWheel[] = u"菜单=轮盘";

constexpr double kFactorMin = 0.4, kFactorMax = 1.2;
constexpr int kRegionSpan = 3;  // a wheel's cursor may go three radii from its centre
// Divisor that turns a draw of 0 to 32767 into a fraction from 0 to 1, both ends included.
constexpr int kRandMax = 32767;
constexpr int kCircleClampPasses = 3;

constexpr int kBackpack = static_cast<int>(PcMenuCategory::Backpack);

// Affects the status text only; category 4 has a free cursor too but is not counted here.
bool is_item_category(int c) { return c == 3 || c == 5 || c == 6; }

int clamp_menu_radius(int size) { return pc_limits::kElementSize.clamp(size); }

double clamp_unit(double v) { return std::clamp(v, 0.0, static_cast<double>(kPcNormalizedMax)); }

// The clamp comes before the rounding because llround has no defined result for a value too large
// for its type.
int round_normalized(double v) { return clamp_normalized(std::llround(clamp_unit(v))); }

}  // namespace

// Categories 3 to 6 have a free cursor whatever their cursorMode; the others need mode 2. Every
// menu rejected here is treated as a wheel.
bool is_free_cursor_menu(const PcMenu& menu) {
    const int c = static_cast<int>(menu.category);
    return (c >= 3 && c <= 6) || menu.cursorMode == 2;
}

PcMenuController::PcMenuController(PcNowNs now, PcRand15 rand15, PcWindowServices window, PcRawInputReader rawReader)
    : now_(std::move(now)),
      rand15_(std::move(rand15)),
      windowServices_(std::move(window)),
      rawReader_(std::move(rawReader)) {}

// Asks the source on each call, so a changed profile takes effect at once. The pointer should not
// be kept across callbacks, and callers must handle null.
const PcMappingProfile* PcMenuController::profile() const { return profileSource_ ? &profileSource_() : nullptr; }

// When menus share a name the first in the profile is the one found.
const PcMenu* PcMenuController::find_menu(const std::string& name) const {
    const PcMappingProfile* p = profile();
    if (p == nullptr) return nullptr;
    for (const PcMenu& m : p->menus)
        if (m.name == name) return &m;
    return nullptr;
}

bool PcMenuController::trigger_complete(const PcMenu& m) const {
    // all_of is true for an empty list, so without this test a menu with no keys would open by
    // itself.
    if (!m.enabled || m.keys.empty()) return false;
    return std::all_of(m.keys.begin(), m.keys.end(), [this](int k) { return pc_key_down_either_side(keys_, k); });
}

// Modifiers match by family, so a menu that lists one side's key also claims the other side's;
// family 0 leaves only the exact code.
bool PcMenuController::lists_code(const PcMenu& m, int code) const {
    const int family = pc_modifier_family(code);
    return std::any_of(m.keys.begin(), m.keys.end(),
                       [code, family](int k) { return k == code || (family != 0 && pc_modifier_family(k) == family); });
}

bool PcMenuController::any_menu_lists(int code) const {
    const PcMappingProfile* p = profile();
    if (p == nullptr) return false;
    return std::any_of(p->menus.begin(), p->menus.end(), [this, code](const PcMenu& m) { return lists_code(m, code); });
}

// A failed query keeps the last known size. Both sides are at least 1 because the coordinate
// conversions divide by them.
void PcMenuController::refresh_client_size(PcWindowHandle window) {
    if (window == nullptr || !windowServices_.clientSize) return;
    int w = 0, h = 0;
    if (!windowServices_.clientSize(window, w, h)) return;
    clientWidth_ = std::max(1, w);
    clientHeight_ = std::max(1, h);
}

// Drops the touch flag without lifting the touch, so the menu has to be closed beforehand.
void PcMenuController::clear_runtime() {
    keys_.fill(false);
    hiddenName_.clear();
    stats_ = PcMenuInputStats{};
    touchHeld_ = false;
    leftHeld_ = false;
    motionPending_ = false;
    pendingX_ = pendingY_ = 0;
    firstMotionTime_ = 0;
}

void PcMenuController::reset() {
    // Closing comes first because it needs touchHeld_ to lift the finger, and clear_runtime wipes
    // that flag.
    close_with(Notice::Released);
    clear_runtime();
}

bool PcMenuController::on_window_message(PcWindowHandle window, std::uint32_t message, PcWParam wParam, PcLParam lParam,
                                         std::intptr_t* result) {
    refresh_client_size(window);
    auto consumed = [result](bool c) {
        if (c && result != nullptr) *result = 0;
        return c;
    };
    if (message == pc_msg::kKillFocus || message == pc_msg::kCancelMode) {
        reset();
        return false;
    }
    if (message == pc_msg::kInput) {
        if (!open_) return false;
        on_raw_input(window, lParam);
        // Reported as taken whatever on_raw_input returns, so an open menu claims even reads that
        // fail.
        return consumed(true);
    }
    if (pc_msg::is_key_down(message) || pc_msg::is_key_up(message)) {
        const int code = resolve_side_key(static_cast<int>(wParam & 0xFFFF), lParam);
        // Has to see the key table before the next line changes it.
        const bool forgotten = repeat_of_key_not_down(keys_, message, code, lParam);
        if (code >= 0 && code < pc_vk::kTableSize) keys_[static_cast<std::size_t>(code)] = pc_msg::is_key_down(message);
        // A key held across a reset repeats without being down here: it is held again (a modifier
        // still counts for the next key's press), but a menu it completes stays shut until its
        // trigger is let go, as a hidden one does (and the key is still taken, as its first press
        // was).
        if (forgotten && !open_ && hiddenName_.empty()) hide_completed_menu();
        // With no menu open, a key is taken as soon as some menu lists it, even if the trigger is
        // not complete yet. Opening itself is left to tick.
        if (!open_) return consumed(any_menu_lists(code));
        const PcMenu* m = find_menu(openName_);
        // An open menu takes only its own keys, so other keys pass on. If it has left the profile,
        // keys are taken until tick closes it.
        return consumed(m == nullptr || lists_code(*m, code));
    }
    if (pc_msg::is_button_down(message) || pc_msg::is_button_up(message) || message == pc_msg::kMouseWheel) {
        if (!open_) return false;
        return consumed(handle_button(message));
    }
    return false;
}

// With several complete triggers the first menu in profile order wins.
const PcMenu* PcMenuController::completed_menu() const {
    const PcMappingProfile* p = profile();
    if (p == nullptr) return nullptr;
    for (const PcMenu& m : p->menus)
        if (m.enabled && trigger_complete(m)) return &m;
    return nullptr;
}

void PcMenuController::hide_completed_menu() {
    if (const PcMenu* m = completed_menu()) hiddenName_ = m->name;
}

bool PcMenuController::handle_button(std::uint32_t message) {
    const PcMenu* m = find_menu(openName_);
    // The menu left the profile while open: it is closed and the button is passed on.
    if (m == nullptr) {
        close(true);
        return false;
    }
    // A wheel, or a backpack still waiting, takes buttons and wheel turns without acting on them.
    if (state_ != kFreeCursor) return true;
    switch (message) {
        case pc_msg::kLButtonDown:
            leftHeld_ = true;
            // touchHeld_ follows the callback's answer, so a refused press later gets neither
            // moves nor a release.
            if (!touchHeld_ && callbacks_.touchDown) touchHeld_ = callbacks_.touchDown(slot_, cursorX_, cursorY_);
            break;
        case pc_msg::kLButtonUp:
            leftHeld_ = false;
            if (touchHeld_ && callbacks_.touchUp) callbacks_.touchUp(slot_);
            touchHeld_ = false;
            break;
        case pc_msg::kRButtonDown:
            hide_tap();
            // The name must be saved before close clears openName_. Without it, keys that are
            // still held would reopen the menu at the next tick.
            hiddenName_ = openName_;
            close(true);
            break;
        default: break;
    }
    return true;
}

bool PcMenuController::on_raw_input(PcWindowHandle, PcLParam rawInputHandle) {
    if (!open_) {
        ++stats_.eventsWhileClosed;
        return false;
    }
    const PcRawMouseRead read = rawReader_ ? rawReader_(rawInputHandle) : PcRawMouseRead{};
    if (read.status == PcRawMouseRead::Status::ReadFailed) {
        ++stats_.readFailures;
        return false;
    }
    if (read.status != PcRawMouseRead::Status::Mouse) return false;
    ++stats_.rawEvents;
    // A position read as a motion would throw the cursor or the wheel finger across the screen.
    if (read.absolute) return true;
    stats_.sumX += read.dx;
    stats_.sumY += read.dy;
    // An empty report does not open a pooling window.
    if (read.dx == 0 && read.dy == 0) return true;
    add_motion(read.dx, read.dy);
    return true;
}

// The first motion starts the window and later ones add to it; the event that finds the window old
// enough applies the whole sum. If no more events come, tick delivers the rest through
// flush_mouse_delta.
void PcMenuController::add_motion(std::int32_t dx, std::int32_t dy) {
    const std::int64_t now = now_();
    if (!motionPending_) {
        firstMotionTime_ = now;
        motionPending_ = true;
    }
    // Added in 64 bits and then limited, so a long burst saturates instead of overflowing.
    pendingX_ = pc_clamp(static_cast<std::int64_t>(pendingX_) + dx, INT32_MIN, INT32_MAX);
    pendingY_ = pc_clamp(static_cast<std::int64_t>(pendingY_) + dy, INT32_MIN, INT32_MAX);
    if (now - firstMotionTime_ >= kMotionFlushNs) {
        const std::int32_t x = pendingX_, y = pendingY_;
        motionPending_ = false;
        pendingX_ = pendingY_ = 0;
        if ((x != 0 || y != 0) && open_) {
            ++stats_.flushes;
            ++stats_.flushesAgain;
            apply_menu_motion(x, y);
        }
    }
}

void PcMenuController::flush_mouse_delta(bool force) {
    if (!motionPending_) return;
    if (!force && now_() - firstMotionTime_ < kMotionFlushNs) return;
    const std::int32_t x = pendingX_, y = pendingY_;
    // Cleared before the motion is applied: applying may close the menu, and closing flushes
    // whatever is still pending, which would otherwise call back into here with the same motion.
    motionPending_ = false;
    pendingX_ = pendingY_ = 0;
    // Motions that cancel out, such as +5 and -5, move nothing and are not counted as a flush.
    if ((x == 0 && y == 0) || !open_) return;
    ++stats_.flushes;
    ++stats_.flushesAgain;
    if (force) ++stats_.forcedFlushes;
    apply_menu_motion(x, y);
}

// Needs left <= right and top <= bottom, as std::clamp is undefined otherwise; menu_region widens
// collapsed edges for this.
void PcMenuController::clamp_to_region(double& x, double& y) const {
    x = std::clamp(x, static_cast<double>(region_.left), static_cast<double>(region_.right));
    y = std::clamp(y, static_cast<double>(region_.top), static_cast<double>(region_.bottom));
}

// A circle in pixels is an ellipse in normalized units, so each axis gets its own half-width. With
// a 1920x1080 client and a radius of 1% of the range, R is 57.6 pixels, which is 3% of the range
// across and about 5.3% down.
void PcMenuController::clamp_menu_circle(double& x, double& y) const {
    const double w = clientWidth_, h = clientHeight_;
    const double R = std::max({w, h, 1.0}) * kRegionSpan * radius_ / kPcNormalizedMax;  // pixels
    const double ax = R * kPcNormalizedMax / w, ay = R * kPcNormalizedMax / h;
    if (ax <= 0.0 || ay <= 0.0) return;
    const double ox = x - centreX_, oy = y - centreY_;
    const double q = (ox / ax) * (ox / ax) + (oy / ay) * (oy / ay);
    if (q <= 1.0) return;
    // q is the squared distance in ellipse units, so q = 4 gives s = 0.5 and pulls the point
    // straight back towards the centre onto the edge.
    const double s = 1.0 / std::sqrt(q);
    x = centreX_ + ox * s;
    y = centreY_ + oy * s;
}

// Keeping the fraction lets small motions add up; continuing from the rounded value would lose
// part of each one.
void PcMenuController::store_cursor(double x, double y) {
    exactX_ = x;
    exactY_ = y;
    cursorX_ = round_normalized(x);
    cursorY_ = round_normalized(y);
}

void PcMenuController::apply_menu_motion(std::int64_t dx, std::int64_t dy) {
    if (!open_) return;
    const PcMenu* m = find_menu(openName_);
    if (m == nullptr) {
        close(true);
        return;
    }
    const double spanX = std::max(clientWidth_ - 1, 1), spanY = std::max(clientHeight_ - 1, 1);
    if (is_free_cursor_menu(*m)) {
        if (state_ != kFreeCursor) return;
        // Pixels become normalized units over width minus one: in a client 1921 pixels wide, a
        // motion of 192 moves a tenth of the range.
        double x = exactX_ + static_cast<double>(dx) * kPcNormalizedMax / spanX;
        double y = exactY_ + static_cast<double>(dy) * kPcNormalizedMax / spanY;
        clamp_to_region(x, y);
        store_cursor(x, y);
        if (callbacks_.warpCursor) callbacks_.warpCursor(cursorX_, cursorY_);
        // The cursor moves with or without a button; the touch follows only during a left-button
        // drag.
        if (leftHeld_ && touchHeld_ && callbacks_.touchMove) callbacks_.touchMove(slot_, cursorX_, cursorY_);
        return;
    }
    // The wheel uses the same conversion, scaled by the menu's own factors, which open limits to
    // 0.4 to 1.2.
    if (state_ != kWheel) return;
    double x = exactX_ + factorX_ * static_cast<double>(dx) * kPcNormalizedMax / spanX;
    double y = exactY_ + factorY_ * static_cast<double>(dy) * kPcNormalizedMax / spanY;
    // Either clamp can push the point back outside the other's limit, so the two alternate a few
    // times.
    for (int i = 0; i < kCircleClampPasses; ++i) {
        clamp_to_region(x, y);
        clamp_menu_circle(x, y);
    }
    store_cursor(x, y);
    // The wheel finger has been down since open, so it follows without any button.
    if (touchHeld_ && callbacks_.touchMove) callbacks_.touchMove(slot_, cursorX_, cursorY_);
}

PcMenuController::Region PcMenuController::menu_region(const PcMenu& m, int cx, int cy) const {
    Region r;
    // The menu's own edges count only when all four are non-negative and in order. A wheel
    // otherwise gets a square of three radii around its centre: centre 5000 and radius 1000 give
    // 2000 to 8000, as far as the range allows.
    const bool set = m.left >= 0 && m.top >= 0 && m.right >= 0 && m.bottom >= 0 && m.left < m.right && m.top < m.bottom;
    const bool wheel = !is_free_cursor_menu(m);
    if (set) {
        r = Region{clamp_normalized(m.left), clamp_normalized(m.top), clamp_normalized(m.right),
                   clamp_normalized(m.bottom)};
    } else if (wheel) {
        const std::int64_t span = static_cast<std::int64_t>(kRegionSpan) * radius_;
        r = Region{clamp_normalized(cx - span), clamp_normalized(cy - span), clamp_normalized(cx + span),
                   clamp_normalized(cy + span)};
    }
    // Clamping can make two edges meet, so the far one is moved out by one.
    if (r.right <= r.left) r.right = clamp_normalized(static_cast<std::int64_t>(r.left) + 1);
    if (r.bottom <= r.top) r.bottom = clamp_normalized(static_cast<std::int64_t>(r.top) + 1);
    // A wheel's region is stretched to hold its centre, or the finger would start away from the
    // hub.
    if (wheel) {
        r.left = std::min(r.left, cx);
        r.top = std::min(r.top, cy);
        r.right = std::max(r.right, cx);
        r.bottom = std::max(r.bottom, cy);
    }
    return r;
}

// The distance is drawn in pixels and converted per axis, so the disc stays round on screen, and
// the square root spreads points evenly over its area. With a 1000x500 client and a radius of 1%
// of the range, points lie within 10 pixels. The result is clamped to region_, which must
// therefore be set first.
std::pair<int, int> PcMenuController::random_point_in_disc(int px, int py, int radius) {
    const int r1 = rand15_ ? std::clamp(rand15_(), 0, kRandMax) : 0;
    const int r2 = rand15_ ? std::clamp(rand15_(), 0, kRandMax) : 0;
    const double angle = static_cast<double>(r1) / kRandMax * 2.0 * std::numbers::pi;
    const double larger = std::max({clientWidth_, clientHeight_, 1});
    const double distance =
        std::sqrt(static_cast<double>(r2) / kRandMax) * larger * std::max(radius, 1) / kPcNormalizedMax;
    double x = px + std::cos(angle) * distance * kPcNormalizedMax / std::max(clientWidth_ - 1, 1);
    double y = py + std::sin(angle) * distance * kPcNormalizedMax / std::max(clientHeight_ - 1, 1);
    clamp_to_region(x, y);
    return {round_normalized(x), round_normalized(y)};
}

void PcMenuController::tap_menu_point(int px, int py) {
    const auto [x, y] = random_point_in_disc(px, py, radius_);
    if (callbacks_.tap) {
        callbacks_.tap(x, y, slot_);
    } else if (callbacks_.touchDown && callbacks_.touchDown(slot_, x, y)) {
        if (callbacks_.touchUp) callbacks_.touchUp(slot_);
    }
}

void PcMenuController::hide_tap() {
    // The tap uses the same slot, so a drag in progress is lifted first.
    if (touchHeld_ && callbacks_.touchUp) callbacks_.touchUp(slot_);
    touchHeld_ = false;
    leftHeld_ = false;
    tap_menu_point(hideX_, hideY_);
}

void PcMenuController::enter_free_cursor() {
    if (touchHeld_) {
        if (callbacks_.touchUp) callbacks_.touchUp(slot_);
        touchHeld_ = false;
    }
    state_ = kFreeCursor;
    // The start point is scattered within the menu's radius, so the cursor does not begin at the
    // identical spot each time.
    const auto [x, y] = random_point_in_disc(cursorStartX_, cursorStartY_, radius_);
    double cx = x, cy = y;
    clamp_to_region(cx, cy);
    store_cursor(cx, cy);
    if (callbacks_.warpCursor) callbacks_.warpCursor(cursorX_, cursorY_);
    leftHeld_ = false;
}

void PcMenuController::open(const PcMenu& m) {
    // Ends a menu that is still open without sending menuClosed, so its touch is lifted before
    // slot_ changes.
    close(false);
    const PcMenu menu = m;  // the profile may change under the callbacks
    open_ = true;
    motionPending_ = false;
    pendingX_ = pendingY_ = 0;
    openName_ = menu.name;
    category_ = static_cast<std::int32_t>(menu.category);
    slot_ = pc_limits::kSlot.clamp(menu.slot);
    centreX_ = clamp_normalized(menu.centreX);
    centreY_ = clamp_normalized(menu.centreY);
    openX_ = clamp_normalized(menu.tapPoint.x);
    openY_ = clamp_normalized(menu.tapPoint.y);
    hideX_ = clamp_normalized(menu.thirdPoint.x);
    hideY_ = clamp_normalized(menu.thirdPoint.y);
    cursorStartX_ = clamp_normalized(menu.secondPoint.x);
    cursorStartY_ = clamp_normalized(menu.secondPoint.y);
    radius_ = clamp_menu_radius(menu.size);
    // Reads radius_, so the radius must be set before this line.
    region_ = menu_region(menu, centreX_, centreY_);
    factorX_ = pc_clamp_double(menu.mouseFactorX, kFactorMin, kFactorMax);
    factorY_ = pc_clamp_double(menu.mouseFactorY, kFactorMin, kFactorMax);
    const bool wheel = !is_free_cursor_menu(menu);
    double x = centreX_, y = centreY_;
    if (wheel) clamp_menu_circle(x, y);
    clamp_to_region(x, y);
    // For a wheel this is where the finger lands; a free cursor gets its real start in
    // enter_free_cursor.
    store_cursor(clamp_unit(x), clamp_unit(y));
    touchHeld_ = leftHeld_ = false;
    openedNotified_ = false;
    openTimeMs_ = now_() / 1'000'000;
    const PcMenuCategory category = menu.category;
    // A backpack only starts its hold timer here. The tap and the opened notice follow in tick
    // once the keys have been held long enough.
    if (category_ == kBackpack) {
        state_ = kBackpackWaiting;
        return;
    }
    if (wheel) {
        if (callbacks_.menuOpened) {
            callbacks_.menuOpened(category);
            // Remembers that a closing notice is owed; a menu that was never announced closes
            // silently.
            openedNotified_ = true;
        }
        state_ = kWheel;
        if (callbacks_.touchDown) touchHeld_ = callbacks_.touchDown(slot_, cursorX_, cursorY_);
        return;
    }
    // Here the opening tap goes out before the notice, and the cursor is set up last.
    tap_menu_point(openX_, openY_);
    if (callbacks_.menuOpened) {
        callbacks_.menuOpened(category);
        openedNotified_ = true;
    }
    enter_free_cursor();
}

void PcMenuController::close(bool notify) { close_with(notify ? Notice::Closed : Notice::None); }

void PcMenuController::close_with(Notice notice) {
    // Flushed while open_ is still true, since a closed menu drops its motion; a wheel finger thus
    // reaches its final point before it is lifted.
    if (motionPending_) flush_mouse_delta(true);
    if (touchHeld_ && callbacks_.touchUp) callbacks_.touchUp(slot_);
    // Read after the flush, which can itself close a menu that has left the profile. In that case
    // open_ is already false and no second notice goes out.
    const bool notified = open_ && openedNotified_;
    open_ = false;
    openName_.clear();
    state_ = kClosed;
    touchHeld_ = leftHeld_ = false;
    openedNotified_ = false;
    openTimeMs_ = 0;
    if (!notified) return;
    const auto category = static_cast<PcMenuCategory>(category_);
    // The notices come last, so a callback already finds the controller closed.
    if (notice == Notice::Closed && callbacks_.menuClosed) callbacks_.menuClosed(category);
    if (notice == Notice::Released && callbacks_.menuReleased) callbacks_.menuReleased(category);
}

void PcMenuController::tick() {
    flush_mouse_delta(false);
    if (!open_ && !hiddenName_.empty()) {
        const PcMenu* hidden = find_menu(hiddenName_);
        // While the dismissed menu's keys stay down no menu opens, not even a different one.
        if (hidden != nullptr && trigger_complete(*hidden)) return;
        hiddenName_.clear();
    }
    if (open_) {
        const PcMenu* m = find_menu(openName_);
        // A menu that was removed or disabled while open is closed even if its keys are still
        // held.
        if (m == nullptr || !m->enabled) {
            close(true);
            return;
        }
        const bool held = trigger_complete(*m);
        if (!is_free_cursor_menu(*m)) {
            // Releasing the keys is what ends a wheel; closing lifts the finger where it stands.
            if (!held) close(true);
        } else if (state_ == kBackpackWaiting) {
            if (!held) {
                // Let go before the hold time was up: nothing was tapped or announced, so there is
                // nothing to undo.
                close(false);
            } else if (now_() / 1'000'000 - openTimeMs_ > kBackpackHoldMs) {
                tap_menu_point(openX_, openY_);
                if (callbacks_.menuOpened) {
                    callbacks_.menuOpened(static_cast<PcMenuCategory>(category_));
                    openedNotified_ = true;
                }
                enter_free_cursor();
            }
        } else if (state_ == kFreeCursor && category_ == kBackpack && !held) {
            // Only the backpack hides on key release. Other free-cursor menus stay open after
            // their keys are let go and wait for the right button.
            hide_tap();
            hiddenName_ = openName_;
            close(true);
        }
        // No second menu is looked for while one is open, so at most one opens or closes here per
        // tick.
        return;
    }
    if (const PcMenu* m = completed_menu()) open(*m);
}

// Reading resets the counters, so each result covers the time since the last call; the open state
// and cursor are those of the moment.
PcMenuInputStats PcMenuController::take_input_stats() {
    PcMenuInputStats out = stats_;
    out.open = open_;
    out.freeCursor = open_ && state_ == kFreeCursor;
    out.cursorX = cursorX_;
    out.cursorY = cursorY_;
    stats_ = PcMenuInputStats{};
    return out;
}

std::u16string PcMenuController::status_text() const {
    const PcMappingProfile* p = profile();
    if (p == nullptr || p->menus.empty()) return kStatusNone;
    if (!open_) return kStatusReady;
    if (state_ == kBackpackWaiting) return category_ == kBackpack ? kStatusBackpackHold : kStatusTriggered;
    if (state_ == kFreeCursor) {
        if (category_ == kBackpack) return kStatusBackpackRelease;
        if (is_item_category(category_)) return kStatusItemsRightClick;
        return kStatusFreeMouse;
    }
    // Neither waiting nor a free cursor, so the open menu is a wheel.
    return kStatusWheel;
}
