/*
 * Turns held direction keys into one touch that works an on-screen joystick. Window messages
 * record key, click and mouse state, or lift the touch when focus is lost; tick() polls the keys,
 * derives a direction and presses, moves or lifts the touch through the callbacks. Mode 1 puts the
 * touch straight on the rim, while the other mode chases randomly picked targets with a velocity
 * model and lets mouse motion bend the heading. Positions are in millionths of the view on each
 * axis, but the rim is measured in pixels so that it stays round on a view that is not square.
 */
#include "mapping/look/compass_controller.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/shared/monotonic_clock.h"
#include "app/shared/win_messages.h"

namespace {

using Vec = PcCompassController::Vec;

constexpr double kPi = std::numbers::pi;
constexpr double kTiny = 0.0001;
constexpr double kMillion = 1000000.0;
constexpr int kDefaultViewWidth = 1920, kDefaultViewHeight = 1080;

// Shake mode sends at most every 5 ms while keys are held, every 2.5 ms while gliding back.
constexpr std::int64_t kActiveIntervalUs = 5000;
constexpr std::int64_t kReturnIntervalUs = 2500;
constexpr std::int64_t kLiftAfterIdleMs = 45;
constexpr double kMouseDecay = 0.86;
constexpr int kRawMouseClamp = 30;
constexpr std::int64_t kClickSteadyWindowMs = 350;
constexpr int kCandidateCount = 64;

// In the index order of PcCompass's diagonal points; y grows downwards, so -3/4 pi is up-left and
// 1/4 pi is down-right.
constexpr std::array<double, 4> kDefaultDiagonalAngles{-3.0 * kPi / 4.0, -kPi / 4.0, 3.0 * kPi / 4.0, kPi / 4.0};

Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y}; }
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y}; }
Vec operator*(Vec a, double k) { return {a.x * k, a.y * k}; }
double length(Vec v) { return std::hypot(v.x, v.y); }
bool is_zero(Vec v) { return v.x == 0.0 && v.y == 0.0; }
Vec unit(Vec v) {
    const double l = length(v);
    return l > 0.0 ? Vec{v.x / l, v.y / l} : Vec{};
}
double angle_of(Vec v) { return std::atan2(v.y, v.x); }
Vec at_angle(double a) { return {std::cos(a), std::sin(a)}; }
// Into [-pi, pi]; remainder keeps a NaN a NaN instead of looping on it.
double wrap_angle(double a) { return std::remainder(a, 2.0 * kPi); }
double deg(double d) { return d * kPi / 180.0; }

// Returns the generic code for either side of Shift, Ctrl or Alt. 0 means no modifier and must not
// go to sides_of, whose default answers Alt.
int modifier_family(int code) {
    switch (code) {
        case vk::kShift:
        case vk::kLShift:
        case vk::kRShift: return vk::kShift;
        case vk::kControl:
        case vk::kLControl:
        case vk::kRControl: return vk::kControl;
        case vk::kMenu:
        case vk::kLMenu:
        case vk::kRMenu: return vk::kMenu;
        default: return 0;
    }
}

struct FamilySides {
    int left, right;
};
FamilySides sides_of(int family) {
    switch (family) {
        case vk::kShift: return {vk::kLShift, vk::kRShift};
        case vk::kControl: return {vk::kLControl, vk::kRControl};
        default: return {vk::kLMenu, vk::kRMenu};
    }
}

int round_to_view(double v) {
    return clamp_normalized(static_cast<std::int64_t>(std::llround(std::clamp(v, -1e9, 1e9))));
}

}  // namespace

// Converts a compass radius to the rim in pixels, in whole thousands: 80500, if the clamp leaves
// it, gives 2 * 80 = 160. The result is never below 20.
int compass_pixel_radius(int radius) { return std::max(20, 2 * (clamp_compass_radius(radius) / 1000)); }

PcCompassController::PcCompassController(PcLookServices services) : services_(std::move(services)) {
    if (!services_.random01) mt_.seed(std::random_device{}());
}

std::int64_t PcCompassController::now_ns() const { return services_.nowNs ? services_.nowNs() : monotonic_ns(); }

double PcCompassController::random01() {
    if (services_.random01) return services_.random01();
    // Joins 27 and 26 random bits into a 53-bit number (67108864 is 2^26) and scales it by 2^-53,
    // so the result is at least 0 and below 1.
    const std::uint64_t a = mt_() >> 5, b = mt_() >> 6;
    return (static_cast<double>(a) * 67108864.0 + static_cast<double>(b)) * 0x1p-53;
}

void PcCompassController::set_callbacks(PcCompassCallbacks callbacks) { callbacks_ = std::move(callbacks); }

void PcCompassController::set_profile_source(ProfileSource source) {
    // Lifts through the callbacks just installed (the daemon has already released the PC slots,
    // this keeps the slot table in step) and starts clean; held keys press again on the next tick.
    reset();
    profileSource_ = std::move(source);
}

void PcCompassController::set_screen_size(int width, int height) {
    screenWidth_ = width < 2 ? 0 : width;
    screenHeight_ = height < 2 ? 0 : height;
}

const PcCompass* PcCompassController::first_compass() const {
    if (!profileSource_) return nullptr;
    const PcMappingProfile& p = profileSource_();
    return p.compasses.empty() ? nullptr : &p.compasses.front();
}

std::u16string PcCompassController::status_text() const {
    if (first_compass() == nullptr) return u"轮盘=未创建";
    return touching_ ? u"轮盘=触发" : u"轮盘=就绪";
}

// ---- keys -----------------------------------------------------------------------------------

bool PcCompassController::belongs_to_group(const PcCompass& c, int code) const {
    const int family = modifier_family(code);
    for (const PcCompassGroup& g : c.groups) {
        for (int k : g.keys) {
            if (k == code || (family != 0 && modifier_family(k) == family)) return true;
        }
    }
    return false;
}

// A generic Shift, Ctrl or Alt counts as down when its own entry or either side's is set; a
// side-specific code looks only at its own entry. Codes outside 1 to kPcMaxKeyCode are never down.
bool PcCompassController::key_down_either_side(int code) const {
    if (code < 1 || code > kPcMaxKeyCode) return false;
    if (keys_[static_cast<std::size_t>(code)]) return true;
    if (code == vk::kShift || code == vk::kControl || code == vk::kMenu) {
        const FamilySides s = sides_of(code);
        return keys_[static_cast<std::size_t>(s.left)] || keys_[static_cast<std::size_t>(s.right)];
    }
    return false;
}

// A group is a chord: it is held only while all its keys are down, and an empty group is never
// held.
void PcCompassController::recompute_groups(const PcCompass& c) {
    for (std::size_t i = 0; i < groupHeld_.size(); ++i) {
        const PcKeyList& keys = c.groups[i].keys;
        bool complete = !keys.empty();
        for (int k : keys) complete = complete && key_down_either_side(k);
        groupHeld_[i] = complete;
    }
}

// Overwrites the message-fed key table with the live state of the keys the groups use, so a missed
// key-up does not leave a direction stuck. Without a key source the table keeps what messages
// wrote.
void PcCompassController::poll_keys(const PcCompass& c) {
    PcKeyStateSource* ks = services_.keyState;
    if (ks == nullptr) return;
    for (const PcCompassGroup& g : c.groups) {
        for (int k : g.keys) {
            if (!is_valid_pc_key_code(k)) continue;
            const int family = modifier_family(k);
            if (family == 0) {
                keys_[static_cast<std::size_t>(k)] = ks->key_down(k);
                continue;
            }
            const FamilySides s = sides_of(family);
            const bool left = ks->key_down(s.left), right = ks->key_down(s.right);
            keys_[static_cast<std::size_t>(family)] = ks->key_down(family) || left || right;
            keys_[static_cast<std::size_t>(s.left)] = left;
            keys_[static_cast<std::size_t>(s.right)] = right;
        }
    }
}

// Returns true only for a key that belongs to the first compass. Messages update the state but
// send no moves; the touch follows at the next tick, except that kKillFocus and kCancelMode lift
// it at once.
bool PcCompassController::on_window_message(PcWindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                                            std::intptr_t lParam, std::intptr_t* result) {
    using namespace winmsg;
    if (result != nullptr) *result = 0;
    if (window != nullptr && services_.window != nullptr && services_.window->window_exists(window)) window_ = window;
    switch (message) {
        case kKillFocus:
        case kCancelMode: reset(); return false;
        case kInput: {
            if (services_.window == nullptr) return false;
            const PcRawMouseEvent e = services_.window->read_raw_mouse(lParam);
            if (e.status != PcRawMouseEvent::Status::Mouse) return false;
            const std::int64_t t = now_ms();
            if ((e.buttonFlags & (kRawMouseLeftDown | kRawMouseRightDown)) != 0) lastClickTime_ = t;
            // An absolute event carries a position, not a motion: it counts as no motion.
            const double mx = e.absolute ? 0 : std::clamp(e.dx, -kRawMouseClamp, kRawMouseClamp);
            const double my = e.absolute ? 0 : std::clamp(e.dy, -kRawMouseClamp, kRawMouseClamp);
            // A running average that takes 12% of each event: a first motion of 30 gives 3.6, and
            // a constant 30 approaches 30.
            mouseX_ = 0.12 * mx + 0.88 * mouseX_;
            mouseY_ = 0.12 * my + 0.88 * mouseY_;
            lastMouseTime_ = t;
            return false;
        }
        case kKeyDown:
        case kSysKeyDown:
        case kKeyUp:
        case kSysKeyUp: {
            const int raw = static_cast<int>(wParam & 0xFFFF);
            const int code = services_.resolveSideKey != nullptr ? services_.resolveSideKey(raw, lParam) : raw;
            if (code >= 0 && code < static_cast<int>(keys_.size()))
                keys_[static_cast<std::size_t>(code)] = message == kKeyDown || message == kSysKeyDown;
            const PcCompass* c = first_compass();
            if (c == nullptr || !belongs_to_group(*c, code)) return false;
            recompute_groups(*c);
            return true;
        }
        case kLButtonDown:
        case kRButtonDown: lastClickTime_ = now_ms(); return false;
        default: return false;
    }
}

// ---- geometry -------------------------------------------------------------------------------

void PcCompassController::update_view_size() {
    if (screenWidth_ >= 2 && screenHeight_ >= 2) {
        viewWidth_ = screenWidth_;
        viewHeight_ = screenHeight_;
        return;
    }
    int w = 0, h = 0;
    if (window_ != nullptr && services_.window != nullptr && services_.window->window_exists(window_) &&
        services_.window->client_size(window_, w, h) && w >= 2 && h >= 2) {
        viewWidth_ = w;
        viewHeight_ = h;
        return;
    }
    viewWidth_ = kDefaultViewWidth;
    viewHeight_ = kDefaultViewHeight;
}

// Scales each axis by its own view side: at 1920 by 1080 an offset of 100000 is 192 pixels across
// but 108 pixels down.
double PcCompassController::pixel_length(Vec d) const {
    return std::hypot(viewWidth_ * d.x / kMillion, viewHeight_ * d.y / kMillion);
}

Vec PcCompassController::pixel_to_offset(double angle, double pixels) const {
    return {std::cos(angle) * pixels * kMillion / std::max(viewWidth_, 1),
            std::sin(angle) * pixels * kMillion / std::max(viewHeight_, 1)};
}

// Pulls a point outside the rim back onto it along the same line from the centre; a point inside
// is returned unchanged.
Vec PcCompassController::limit_radius(int radius, Vec point) const {
    const Vec off = point - centre_;
    const double p = pixel_length(off);
    const double rim = compass_pixel_radius(radius);
    if (p > rim && p > kTiny) return centre_ + off * (rim / p);
    return point;
}

Vec PcCompassController::clamp_view(Vec p) { return {std::clamp(p.x, 0.0, kMillion), std::clamp(p.y, 0.0, kMillion)}; }

// With reverse set the roles swap: the outer radius applies while the modifier group is not held.
bool PcCompassController::modifier_active(const PcCompass& c) const {
    return groupHeld_[PcCompass::Modifier] != c.reverse;
}

int PcCompassController::active_radius(const PcCompass& c) const {
    return std::max(1, clamp_compass_radius(modifier_active(c) ? c.outerRadius : c.innerRadius));
}

// Gives the sector width setting that applies: the forward one for a single key, otherwise that of
// the diagonal whose angle is nearest to the direction. A diagonal without a point, or with one on
// the centre, is compared by its default angle.
double PcCompassController::sector(const PcCompass& c, int count, Vec direction) const {
    if (count < 2) return std::clamp(c.forwardSector, 25, 110);
    const double a = angle_of(direction);
    int best = 0;
    double bestDiff = 1e100;
    for (int i = 0; i < PcCompass::DiagonalCount; ++i) {
        const PcPoint p = c.diagonalPoints[static_cast<std::size_t>(i)];
        const Vec off{p.x - centre_.x, p.y - centre_.y};
        double pointAngle = kDefaultDiagonalAngles[static_cast<std::size_t>(i)];
        if (p.x >= 0 && p.y >= 0 && length(off) > kTiny)
            pointAngle = std::atan2(viewHeight_ * off.y / kMillion, viewWidth_ * off.x / kMillion);
        const double diff = std::fabs(wrap_angle(a - pointAngle));
        if (diff < bestDiff) {
            bestDiff = diff;
            best = i;
        }
    }
    return std::clamp(c.diagonalSectors[static_cast<std::size_t>(best)], 15, 60);
}

// The largest bend of the heading, in radians: 22.5 degrees times the sector in percent. A sector
// of 100 allows 22.5 degrees, 60 allows 13.5, and 15 is raised to 25, about 5.6.
double PcCompassController::max_bias(const PcCompass& c, int count, Vec direction) const {
    return std::clamp(sector(c, count, direction) / 100.0, 0.25, 1.4) * kPi / 8.0;
}

// Only a delivered move updates lastMoveTime_, so after a failed one shake_step does not wait out
// a fresh interval.
bool PcCompassController::send_move() {
    if (!callbacks_.touchMove) return false;
    const bool ok = callbacks_.touchMove(slot_, round_to_view(position_.x), round_to_view(position_.y));
    if (ok) lastMoveTime_ = now_us();
    return ok;
}

// ---- tick -----------------------------------------------------------------------------------

void PcCompassController::tick() {
    const PcCompass* c = first_compass();
    if (c == nullptr) {
        release_touch();
        return;
    }
    // Keys typed into other programs must not steer the phone's joystick: while the mirror window
    // is not focused the asynchronous key state is not read and a held touch is lifted.
    if (services_.hasFocus && !services_.hasFocus()) {
        release_touch();
        // The key-up of a held key may go to another window, so message-fed entries are dropped
        // here and not kept until focus returns.
        keys_.fill(false);
        groupHeld_.fill(false);
        return;
    }
    update_view_size();
    poll_keys(*c);
    recompute_groups(*c);
    // Opposite keys cancel in x and y but still add to count: Left and Right together give
    // direction zero with count 2, which steers the touch to the centre instead of lifting it.
    const int x = int{groupHeld_[PcCompass::Right]} - int{groupHeld_[PcCompass::Left]};
    const int y = int{groupHeld_[PcCompass::Down]} - int{groupHeld_[PcCompass::Up]};
    int count = 0;
    for (int g = PcCompass::Up; g <= PcCompass::Right; ++g) count += groupHeld_[static_cast<std::size_t>(g)] ? 1 : 0;
    const Vec direction = unit(Vec{static_cast<double>(x), static_cast<double>(y)});
    // The slot changes only between touches, so a lift always reaches the slot that went down.
    if (!touching_) slot_ = pc_limits::kSlot.clamp(c->slot);
    centre_ = {static_cast<double>(clamp_normalized(c->centreX)), static_cast<double>(clamp_normalized(c->centreY))};
    if (c->mode == 1) fixed_step(*c, x, y, count, direction);
    else shake_step(*c, x, y, count, direction);
}

namespace {
// The quadrant's diagonal point, as a pixel-space unit direction from the centre.
bool diagonal_override(const PcCompass& c, int x, int y, Vec centre, int w, int h, Vec& out) {
    // Applies only with both axes pressed and a point set off the centre. At 1920 by 1080 an
    // offset of (100000, 100000) becomes (192, 108), a direction of about 29 degrees and not 45.
    if (x == 0 || y == 0) return false;
    const int index = y < 0 ? (x < 0 ? PcCompass::UpLeft : PcCompass::UpRight)
                            : (x < 0 ? PcCompass::DownLeft : PcCompass::DownRight);
    const PcPoint p = c.diagonalPoints[static_cast<std::size_t>(index)];
    if (p.x < 0 || p.y < 0) return false;
    const Vec off{p.x - centre.x, p.y - centre.y};
    if (length(off) <= kTiny) return false;
    out = unit(Vec{w * off.x / kMillion, h * off.y / kMillion});
    return true;
}
}  // namespace

// Touches down near the centre on the first tick and jumps to the rim on the next, because
// press_touch leaves position_ away from t. Once there, an unchanged target sends nothing more.
void PcCompassController::fixed_step(const PcCompass& c, int x, int y, int count, Vec direction) {
    if (count == 0) {
        release_touch();
        return;
    }
    const int r = active_radius(c);
    Vec d = direction;
    Vec o;
    if (diagonal_override(c, x, y, centre_, viewWidth_, viewHeight_, o)) d = o;
    Vec t = centre_;
    if (!is_zero(d)) t = centre_ + pixel_to_offset(angle_of(d), compass_pixel_radius(r));
    t = clamp_view(limit_radius(r, t));
    target_ = lastTarget_ = t;
    velocity_ = wobble_ = Vec{};
    biasAngle_ = 0.0;
    targetDeadline_ = 0;
    idleSince_ = -1;
    heading_ = previousHeading_ = d;
    if (!touching_) {
        press_touch(c, r, d, count, false);
        return;
    }
    if (std::fabs(position_.x - t.x) > 0.5 || std::fabs(position_.y - t.y) > 0.5) {
        position_ = t;
        send_move();
    }
}

void PcCompassController::shake_step(const PcCompass& c, int x, int y, int count, Vec direction) {
    const bool keysHeld = count > 0;
    if (lastMoveTime_ != 0 && touching_ &&
        now_us() - lastMoveTime_ < (keysHeld ? kActiveIntervalUs : kReturnIntervalUs)) {
        mouseX_ *= kMouseDecay;
        mouseY_ *= kMouseDecay;
        return;
    }
    const int r = active_radius(c);
    if (!keysHeld) {
        // The first idle tick fixes the start of the return; moving it on later ticks would keep
        // the 45 ms from running out and the touch would not lift.
        if (idleSince_ < 0) {
            idleSince_ = now_ms();
            heading_ = previousHeading_ = Vec{};
            boost_ = false;
            target_ = centre_;
        }
        if (touching_) {
            step_motion(c, Motion::Returning, r);
            if (now_ms() - idleSince_ >= kLiftAfterIdleMs) release_touch();
        }
        return;
    }
    idleSince_ = -1;
    Vec o;
    const bool overridden = diagonal_override(c, x, y, centre_, viewWidth_, viewHeight_, o);
    const Vec d = overridden ? o : direction;
    if (!touching_) {
        // Mouse motion from before the press is dropped so that it does not bend the new touch.
        biasAngle_ = 0.0;
        mouseX_ = mouseY_ = 0.0;
        lastMouseTime_ = 0;
        press_touch(c, r, d, count, true);
        return;
    }
    update_bias(c, d, count);
    steer(c, x, y, count, r, overridden, o);
    step_motion(c, Motion::Active, r);
}

// Lands at a random point between the centre and the rim: with a base of 160 pixels the wide form
// lies 17.6 to 49.6 pixels out and within 38 degrees of the direction. When opposite keys cancel,
// the angle is fully random.
void PcCompassController::press_touch(const PcCompass& c, int radius, Vec direction, int count, bool wide) {
    const double base = std::max(1, std::min(compass_pixel_radius(c.innerRadius), compass_pixel_radius(radius)));
    double angle = random01() * 2.0 * kPi;
    if (count > 0 && !is_zero(direction)) {
        const double s = wide ? 38.0 : 12.0;
        angle = angle_of(direction) + deg(random01() * 2.0 * s - s);
    }
    const double lo = wide ? 0.11 : 0.04, hi = wide ? 0.31 : 0.25;
    const double distance = (random01() * (hi - lo) + lo) * base;
    Vec p = centre_ + pixel_to_offset(angle, distance);
    p = limit_radius(c.innerRadius, p);
    const Vec rounded{static_cast<double>(round_to_view(p.x)), static_cast<double>(round_to_view(p.y))};
    position_ = target_ = rounded;
    velocity_ = wobble_ = Vec{};
    // A missing or failing touchDown leaves touching_ false, so the next tick with keys held tries
    // the press again.
    touching_ = callbacks_.touchDown
                    ? callbacks_.touchDown(slot_, static_cast<int>(rounded.x), static_cast<int>(rounded.y))
                    : false;
    if (touching_) lastMoveTime_ = now_us();
}

// Moves biasAngle_ towards the side the mouse is pushing. While a direction is set it runs twice
// in a shake pass, from shake_step and again from steer, so the factors here are per call.
void PcCompassController::update_bias(const PcCompass& c, Vec direction, int count) {
    if (length(direction) <= kTiny) {
        biasAngle_ *= 0.86;
        return;
    }
    const Vec u = unit(direction);
    const std::int64_t age = now_ms() - lastMouseTime_;
    // The cross product keeps only motion across the heading: heading right (1, 0) with a mouse
    // average of (0, 10) gives 10, which for one key aims at 10 / 31, about 32% of the largest
    // bend. Mouse data older than 120 ms counts as none.
    const double torque = age <= 120 ? u.x * mouseY_ - u.y * mouseX_ : 0.0;
    const double mb = max_bias(c, count, u);
    const double target = std::clamp(torque / (count < 2 ? 31.0 : 36.0), -1.0, 1.0) * mb;
    // A clear push is followed at 11% per call; without one the bias drifts slowly back towards
    // zero, faster once the mouse has been quiet for 90 ms.
    if (std::fabs(torque) > 0.18) {
        biasAngle_ = 0.89 * biasAngle_ + 0.11 * target;
    } else {
        biasAngle_ = 0.962 * biasAngle_ + 0.038 * target;
        if (age > 90) biasAngle_ *= 0.965;
    }
    biasAngle_ = std::clamp(biasAngle_, -mb, mb);
}

// Decides the heading and the target for this pass, then leaves the movement to step_motion. The
// order matters: the heading is turned from the previous one before previousHeading_ is
// overwritten, and changes are detected before the last-state fields are stored.
void PcCompassController::steer(const PcCompass& c, int x, int y, int count, int radius, bool overrideApplied,
                                Vec overrideDir) {
    const double R = radius;
    const Vec d = overrideApplied ? overrideDir : Vec{static_cast<double>(x), static_cast<double>(y)};
    // Cancelled keys aim at the centre. The last key values stay as they were, so going back to
    // the same direction is by itself no change and starts no new burst.
    if (length(d) < kTiny) {
        targetDeadline_ = 0;
        target_ = lastTarget_ = centre_;
        biasAngle_ *= 0.86;
        burstReach_ = 0.0;
        return;
    }
    Vec u = unit(d);
    update_bias(c, u, count);
    const std::int64_t now = now_ms();
    const bool modifierActive = modifier_active(c);
    bool retrigger = false;
    if (c.mouseSteady && lastClickTime_ > 0 && now - lastClickTime_ <= kClickSteadyWindowMs) {
        // Read before steadyUntil_ is set: only a click that starts a steady period retriggers,
        // while one during it just renews the period.
        retrigger = steadyUntil_ <= now;
        lastClickTime_ = 0;
        steadyUntil_ = now + std::clamp(c.duration, 1000, 8000);
    }
    const bool steady = c.mouseSteady && now < steadyUntil_;
    const bool changed = x != lastKeyX_ || y != lastKeyY_ || modifierActive != lastModifier_ || steady != lastSteady_;
    const double sx = std::clamp(c.speedX / 10.0, 0.25, 3.2), sy = std::clamp(c.speedY / 10.0, 0.25, 3.2);
    const double average = (sx + sy) / 2.0;
    if (!is_zero(previousHeading_)) {
        const Vec prev = unit(previousHeading_);
        const double dot = std::clamp(prev.x * u.x + prev.y * u.y, -1.0, 1.0);
        const double a = std::acos(dot);
        double turn = wrap_angle(angle_of(u) - angle_of(prev));
        // Turns of up to 30 degrees close 56% of the gap per pass. A larger turn soon after a key
        // change is capped: at speeds of 10 the limit is 1 * 5 + 6 = 11 degrees, so a reversal
        // swings round in steps.
        if (a <= kPi / 6.0) {
            turn *= 0.56;
        } else if (steady || (!changed && settleDeadline_ <= now)) {
            turn *= 0.42;
        } else {
            const double limit = std::clamp(deg(std::clamp(average, 0.25, 3.2) * 5.0 + 6.0), deg(8.0), deg(18.0));
            turn = std::clamp(turn, -limit, limit);
        }
        u = at_angle(angle_of(prev) + turn);
    }
    if (changed || retrigger) {
        lastKeyX_ = x;
        lastKeyY_ = y;
        lastModifier_ = modifierActive;
        lastSteady_ = steady;
        targetDeadline_ = 0;
        boost_ = true;
        boostSteps_ = 3;
        settleDeadline_ = now + (steady ? 240 : 300);
        if (changed) {
            wobble_ = Vec{};
            burstReach_ = (random01() * 0.2 + 0.8) * 2.0 * R;
        }
        if (retrigger) {
            velocity_ = velocity_ * 0.35;
            biasAngle_ *= 0.25;
        }
    }
    heading_ = previousHeading_ = u;
    if (settleDeadline_ > now && !steady && burstReach_ > 1.0) {
        const double dist = length(position_ - centre_);
        // The reach starts at 1.6 R, and limit_radius cuts back whatever passes the rim: with R
        // 80000 at 1920 by 1080, 128000 to the right is about 246 pixels, brought back to 160.
        const double reach = std::clamp(0.26 * burstReach_ + 0.74 * dist, 1.6 * R, std::max(2.0 * R, 1.6 * R + 1.0));
        target_ = lastTarget_ = clamp_view(limit_radius(radius, centre_ + u * reach));
        targetDeadline_ = now + 16;
    } else if (targetDeadline_ == 0 || targetDeadline_ <= now ||
               length(target_ - position_) < std::max(0.045 * R, 2200.0)) {
        // A new target is due when the old one has expired or the touch is within 4.5% of R, or
        // 2200 units if that is more.
        pick_target(c, u, count, radius, changed, retrigger);
    }
    // Counted down in the pass that sets it, so 3 gives two boosted calls of step_motion and the
    // third runs without.
    if (boostSteps_ > 0 && --boostSteps_ == 0) boost_ = false;
}

// Draws up to 64 candidate points around the heading and keeps the one with the lowest penalty,
// then sets how long it stays the target. changed arrives as true only during a steady period,
// since steer handles other changes with its burst.
void PcCompassController::pick_target(const PcCompass& c, Vec u, int count, int radius, bool changed, bool retrigger) {
    const double R = radius;
    if (radius < 2 || is_zero(u)) {
        target_ = lastTarget_ = centre_;
        return;
    }
    const std::int64_t now = now_ms();
    const double lo = 0.8 * R, hi = std::max(R, 0.8 * R + 1.0);
    const bool steady = c.mouseSteady && now < steadyUntil_;
    const int minS = std::clamp(c.minSector, 5, 95);
    // maxS stays above minS so the band keeps a width. With 20 and 60 and a largest bend of 22.5
    // degrees, the offsets run from 4.5 to 13.5 degrees on either side.
    const int maxS = std::max(minS + 1, std::clamp(c.maxSector, 6, 100));
    const double mb = max_bias(c, count, u);
    double inner, outer, nearD, farD, pull, limit;
    if (steady) {
        inner = 0.0;
        outer = std::clamp(c.mouseMax, 5, 80) / 100.0 * mb;
        if (changed || retrigger) outer = std::min(outer, 0.12 * mb);
        nearD = std::max(900.0, 0.04 * R);
        farD = 0.26 * R;
        pull = 0.16;
        limit = std::max(0.05 * mb, 1.1 * outer);
    } else {
        inner = minS / 100.0 * mb;
        outer = maxS / 100.0 * mb;
        nearD = std::max(1800.0, 0.18 * R);
        farD = 0.7 * R;
        pull = 0.55;
        limit = 1.08 * mb;
    }
    farD = std::max(farD, nearD + 1.0);
    const double centreAngle = std::clamp(pull * biasAngle_, -0.45 * mb, 0.45 * mb);
    const double heading = angle_of(u);
    const double rim = compass_pixel_radius(radius);
    Vec best = centre_ + u * ((lo + hi) / 2.0);
    double bestScore = 1e100;
    for (int i = 0; i < kCandidateCount; ++i) {
        const bool wideSpread = !steady && random01() < 0.08;
        const double sign = random01() < 0.5 ? -1.0 : 1.0;
        const double m = random01();
        const double spread = wideSpread ? outer + m * 0.08 * outer : inner + m * (outer - inner);
        const double offset = std::clamp(centreAngle + sign * spread, -limit, limit);
        const double angle = offset + heading;
        const double radial = steady ? (0.46 + random01() * 0.08) * (lo + hi) : lo + random01() * (hi - lo);
        const double pixels = std::max(1.0, std::round(std::clamp(radial / R, 0.0, 1.0) * rim));
        const Vec candidate = limit_radius(radius, centre_ + pixel_to_offset(angle, pixels));
        const double dist = length(candidate - position_);
        double score = 0.0;
        // A step that is too short costs twice as much per unit as one that is too long; a
        // distance inside the band costs nothing.
        if (dist < nearD) score = (nearD - dist) * 2.2;
        else if (dist > farD) score = (dist - farD) * 1.1;
        if (steady) score += std::fabs(offset) * R * 0.18;
        const double toLast = length(candidate - lastTarget_);
        if (toLast < 0.45 * nearD) score += (0.45 * nearD - toLast) * 0.9;
        if (score < bestScore) {
            bestScore = score;
            best = candidate;
            // The first eight candidates are always weighed; from the ninth on, a new best inside
            // the distance band ends the search.
            if (dist >= nearD && dist <= farD && i >= 8) break;
        }
    }
    target_ = lastTarget_ = clamp_view(limit_radius(radius, best));
    speedFactor_ = changed ? 1.0 : random01() * 0.62 + 0.72;
    double scale = steady ? std::clamp(25.0 / std::clamp(c.mouseSpeed, 5, 50), 0.5, 5.0)
                          : std::clamp(25.0 / std::clamp(c.sectorSpeed, 1, 10), 1.25, 12.5);
    if (changed) {
        const double sx = std::clamp(c.speedX / 10.0, 0.25, 3.2), sy = std::clamp(c.speedY / 10.0, 0.25, 3.2);
        scale = std::clamp(1.0 / std::clamp((sx + sy) / 2.0, 0.25, 3.2), 0.3, 4.0);
    }
    const double a = steady ? 220 : 320, b = steady ? 220 : 360, cc = steady ? 480 : 760;
    const double dmin = steady ? 190 : 380, emax = steady ? 820 : 1040;
    // The farther the target, the longer it may last. With sectorSpeed 10 the scale is 2.5; half a
    // radius away and a draw of 0 give 2.5 * (320 + 180) = 1250 ms, within the bounds of 950 and
    // 2600.
    double hold = scale * (a + length(target_ - position_) / std::max(R, 1.0) * (b + random01() * (cc - b)));
    hold = std::clamp(hold, dmin * scale, emax * scale);
    targetDeadline_ = now + static_cast<std::int64_t>(hold);
    if (changed) settleDeadline_ = now + static_cast<std::int64_t>(std::clamp(hold, 90.0, 420.0));
}

// Advances the touch by one pass of a damped motion towards target_ and sends it. Velocity is in
// position units per pass, not per time, so the send intervals in shake_step also set the real
// speed.
void PcCompassController::step_motion(const PcCompass& c, Motion mode, int radius) {
    if (!touching_) return;
    const bool active = mode == Motion::Active;
    const double R = radius;
    const std::int64_t now = now_ms();
    const Vec toCentre = position_ - centre_;
    const double dist = length(toCentre);
    Vec toTarget = target_ - position_;
    const double rim = compass_pixel_radius(radius);
    double g = 0.0;
    if (active && radius > 0) {
        const double p = pixel_length(toCentre);
        // g grows from 0 at 90% of the rim to 1 on it; with a rim of 160 pixels, 152 gives (152 -
        // 144) / 16 = 0.5. It damps sideways pull, wobble and speed near the edge.
        if (p > 0.9 * rim) g = std::clamp((p - 0.9 * rim) / std::max(rim - 0.9 * rim, kTiny), 0.0, 1.0);
    }
    if (g > 0.0 && dist > kTiny) {
        const Vec n = toCentre * (1.0 / dist);
        const double radial = toTarget.x * n.x + toTarget.y * n.y;
        const Vec radialPart = n * radial;
        const Vec tangential = toTarget - radialPart;
        toTarget = radialPart + tangential * (1.0 - 0.42 * g);
    }
    const double h = length(toTarget);
    const bool fast = active && now < settleDeadline_;
    const double sx = std::clamp(c.speedX / 10.0, 0.25, 3.2), sy = std::clamp(c.speedY / 10.0, 0.25, 3.2);
    const double average = (sx + sy) / 2.0;
    double l = (active && c.mouseSteady && now < steadyUntil_)
                   ? std::clamp(std::clamp(c.mouseSpeed, 5, 50) / 25.0, 0.2, 2.0)
                   : std::clamp(std::clamp(c.sectorSpeed, 1, 10) / 25.0, 0.08, 0.8);
    if (fast) l = std::clamp(average, 0.25, 3.2);
    const double gain = active ? (fast ? 0.76 : 0.52) * l * speedFactor_ : 0.82;
    const double boostFactor = fast ? 1.28 : (boost_ ? 1.2 : 1.0);
    const double kx = std::max(std::min(sx * 0.36 + 0.84, 2.45), 1.1);
    const double ky = std::max(std::min(sy * 0.36 + 0.84, 2.45), 1.1);
    if (active && h > 3.0) {
        const double w1 = (2.0 * random01() - 1.0) * 0.2 * 0.16 + 0.94 * wobble_.x;
        const double w2 = (2.0 * random01() - 1.0) * 0.7 * 0.16 + 0.94 * wobble_.y;
        wobble_ = {w1 * heading_.x - w2 * heading_.y, w1 * heading_.y + w2 * heading_.x};
    } else {
        wobble_ = Vec{};
    }
    // Copied before the damping below, so the wobble that acts now is cut by up to 97% while the
    // stored one loses at most 70%.
    Vec used = wobble_;
    if (g > 0.0) {
        wobble_ = wobble_ * (1.0 - 0.7 * g);
        used = used * (1.0 - 0.97 * g);
    }
    // So close to the target h may be 0, so nothing is divided by it and the velocity only fades.
    if (h < 3.0) {
        velocity_ = velocity_ * 0.86;
    } else {
        const double acc = 720.0 * gain * boostFactor;
        const double ax = toTarget.x / h * acc * kx + 0.08 * used.x * kx;
        const double ay = toTarget.y / h * acc * ky + 0.08 * used.y * ky;
        // The pull does not grow with distance; keeping 92% of the old velocity builds the speed
        // up over several passes.
        velocity_ = {0.92 * velocity_.x + ax, 0.92 * velocity_.y + ay};
        const double step = (fast ? 0.7 : 0.45) * l * speedFactor_ * 6200.0;
        const double H = fast ? 0.3 : 0.2;
        const double limX = std::max(R * H, step) * kx, limY = std::max(R * H, step) * ky;
        double e = 0.0;
        // The limits differ per axis, so the cap is an ellipse; scaling both parts alike keeps the
        // direction.
        if (limX > kTiny) e += velocity_.x * velocity_.x / (limX * limX);
        if (limY > kTiny) e += velocity_.y * velocity_.y / (limY * limY);
        if (e > 1.0) velocity_ = velocity_ * (1.0 / std::sqrt(e));
    }
    if (active && g > 0.0) velocity_ = velocity_ * (1.0 - 0.24 * g);
    Vec next = position_ + velocity_;
    const double p = pixel_length(next - centre_);
    // While active, up to 4% past the rim is tolerated: limit_radius below pulls the position back
    // but the velocity survives. Beyond that the outward part is removed and only a little of the
    // sideways part remains.
    const double F = active ? std::max(1.04 * rim, 10.0) : std::max(rim, 2.0);
    if (p > F) {
        const Vec off = next - centre_;
        next = centre_ + off * (F / p);
        const Vec n = unit(off);
        const Vec t{-n.y, n.x};
        const double vr = velocity_.x * n.x + velocity_.y * n.y;
        const double vt = velocity_.x * t.x + velocity_.y * t.y;
        const double vr2 = vr > 0.0 ? 0.0 : (active ? 0.26 : 0.22) * vr;
        const double vt2 = vt * (active ? (boost_ ? 0.11 : 0.14) : 0.06);
        velocity_ = n * vr2 + t * vt2;
        wobble_ = wobble_ * 0.05;
    }
    next = limit_radius(radius, next);
    position_ = clamp_view(next);
    send_move();
}

// Sends the lift only if a touch is down but clears the motion state on each call, and tick may
// call it repeatedly while idle. Keys and click time are left alone; clear_runtime drops those.
void PcCompassController::release_touch() {
    if (touching_ && callbacks_.touchUp) callbacks_.touchUp(slot_);
    touching_ = false;
    idleSince_ = -1;
    position_ = target_ = Vec{500000.0, 500000.0};
    velocity_ = heading_ = previousHeading_ = wobble_ = lastTarget_ = Vec{};
    biasAngle_ = 0.0;
    burstReach_ = 0.0;
    boost_ = false;
    boostSteps_ = 0;
    lastKeyX_ = lastKeyY_ = 0;
    lastModifier_ = lastSteady_ = false;
    targetDeadline_ = settleDeadline_ = steadyUntil_ = 0;
    speedFactor_ = 1.0;
    mouseX_ *= 0.35;
    mouseY_ *= 0.35;
}

void PcCompassController::clear_runtime() {
    keys_.fill(false);
    groupHeld_.fill(false);
    mouseX_ = mouseY_ = 0.0;
    lastMouseTime_ = 0;
    lastClickTime_ = 0;
    lastMoveTime_ = 0;
    idleSince_ = -1;
}

// release_touch only shrinks the mouse average and keeps the keys, so clear_runtime must follow to
// drop them.
void PcCompassController::reset() {
    release_touch();
    clear_runtime();
}
