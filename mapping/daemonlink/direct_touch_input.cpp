#include "mapping/daemonlink/direct_touch_input.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>

#include "mapping/controllers/key_codes.h"
#include "mapping/daemonlink/linux_key_codes.h"

namespace {

namespace msg = pc_msg;

constexpr int kWheelDelta = 120;
constexpr double kMillion = 1000000.0;
constexpr std::int32_t kDefaultFrameWidth = 1920;
constexpr std::int32_t kDefaultFrameHeight = 1080;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool valid_rotation(std::int32_t rotation) { return rotation >= 0 && rotation <= 3; }

// GET_X_LPARAM / GET_Y_LPARAM: signed 16-bit client coordinates.
std::int32_t low_signed(std::intptr_t lParam) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint64_t>(lParam) & 0xFFFFu));
}
std::int32_t high_signed(std::intptr_t lParam) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>((static_cast<std::uint64_t>(lParam) >> 16) & 0xFFFFu));
}
std::int32_t wheel_delta(std::uintptr_t wParam) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(pc_bits::high_word(wParam)));
}

bool landscape(std::int32_t width, std::int32_t height) { return width >= height; }

// scanf's %d at pos: blanks, an optional sign, digits; saturated to int32.
bool scan_int(std::string_view text, std::size_t& pos, std::int64_t& value) {
    while (pos < text.size() && (text[pos] == ' ' || (text[pos] >= '\t' && text[pos] <= '\r'))) ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    if (pos >= text.size() || !is_digit(text[pos])) return false;
    value = 0;
    while (pos < text.size() && is_digit(text[pos])) {
        if (value <= std::numeric_limits<std::int32_t>::max()) value = value * 10 + (text[pos] - '0');
        ++pos;
    }
    value = std::min<std::int64_t>(value, std::numeric_limits<std::int32_t>::max());
    if (negative) value = -value;
    return true;
}

}  // namespace

bool DirectTouchWindow::read_environment(const char* name, std::string& value) {
    const char* text = std::getenv(name);
    if (text == nullptr) return false;
    value = text;
    return true;
}

bool parse_android_screen_variable(std::string_view value, std::int32_t& width, std::int32_t& height) {
    for (std::size_t start = 0; start < value.size(); ++start) {
        if (!is_digit(value[start])) continue;
        std::size_t pos = start;
        std::int64_t w = 0;
        std::int64_t h = 0;
        if (!scan_int(value, pos, w)) continue;
        if (pos >= value.size() || value[pos] != 'x') continue;
        ++pos;
        if (!scan_int(value, pos, h)) continue;
        if (w > 0 && h > 0) {
            width = static_cast<std::int32_t>(w);
            height = static_cast<std::int32_t>(h);
            return true;
        }
    }
    return false;
}

std::int64_t round_half_away(double value) {
    return static_cast<std::int64_t>(value < 0 ? -std::floor(-value + 0.5) : std::floor(value + 0.5));
}

ContentRect content_rect_for(std::int32_t frameWidth, std::int32_t frameHeight, std::int32_t phoneWidth,
                             std::int32_t phoneHeight) {
    const double fw = frameWidth;
    const double fh = frameHeight;
    const double pw = std::max(phoneWidth, 1);
    const double ph = std::max(phoneHeight, 1);
    const bool sameOrientation = landscape(std::max(phoneWidth, 1), std::max(phoneHeight, 1)) ==
                                 landscape(frameWidth, frameHeight);
    const double r = sameOrientation ? pw / ph : ph / pw;
    ContentRect rect{0, 0, fw, fh};
    if (fw / fh > r) {
        rect.width = r * fh;
        rect.left = (fw - rect.width) / 2;
    } else if (fw / fh < r) {
        rect.height = fw / r;
        rect.top = (fh - rect.height) / 2;
    }
    return rect;
}

PcDirectTouchInput::PcDirectTouchInput(DirectTouchWindow& window, CommandRunner& runner,
                                       InputDaemonTransport& transport, InputDaemonHost& host, DevicePresence* presence)
    : window_(window), client_(runner, transport, host, presence) {
    // A link that falls while nothing is sent wakes the window's loop, which redeploys it.
    client_.set_link_lost_notice([this] { window_.wake(wakeWindow_.load()); });
}

PcDirectTouchInput::~PcDirectTouchInput() { stop(); }

std::u16string PcDirectTouchInput::status_text() const {
    if (is_connected() && !phoneSizeKnown_) return std::u16string(kPhoneSizeUnknownStatus);
    return client_.status_text();
}

bool PcDirectTouchInput::read_environment_phone_size(std::int32_t& width, std::int32_t& height) {
    std::string value;
    return window_.read_environment(kAndroidScreenVariable, value) &&
           parse_android_screen_variable(value, width, height);
}

bool PcDirectTouchInput::read_phone_size(const InputDaemonConfig& config, std::int32_t& width, std::int32_t& height) {
    return read_environment_phone_size(width, height) || client_.query_phone_screen_size(config, width, height);
}

bool PcDirectTouchInput::start(void* window, const InputDaemonConfig& config) {
    if (!begin_start(window, config)) return false;
    join_start();
    bool connected = false;
    finish_start(connected);
    return connected;
}

bool PcDirectTouchInput::begin_start(void* window, const InputDaemonConfig& config) {
    if (starting_) {
        // A new start replaces one still running: that one gives up at its next step.
        client_.cancel_connect();
        join_start();
    }
    end_phone_size_query();
    client_.allow_connect();
    lift_mouse_touch();
    release_held_keys();
    config_ = config;
    // The user's F8 choice outlives the reconnect that rebuilds the settings.
    if (chosenLandscapeRotation_ >= 0) config_.landscapeRotation = chosenLandscapeRotation_;
    windowHandle_ = window;
    wakeWindow_ = window;
    if (!window_.is_window(window)) {
        client_.disconnect();
        return false;
    }
    // Only what belongs to the link starts over: the picture on the window and where it is drawn
    // stay (a still screen sends no new one), and the phone's size stands until this deployment
    // has asked the phone again.
    lastX_ = -1;
    lastY_ = -1;
    forget_finger_geometries();
    outcome_ = StartOutcome{};
    startDone_ = false;
    starting_ = true;
    // Everything that runs adb or waits is on this thread: the caller's window keeps answering.
    startThread_ = std::thread([this, deployment = config_, window] {
        StartOutcome outcome;
        client_.disconnect_before(deployment);
        std::int32_t width = 0;
        std::int32_t height = 0;
        if (read_phone_size(deployment, width, height)) {
            outcome.phoneSizeKnown = true;
            outcome.phoneWidth = width;
            outcome.phoneHeight = height;
        }
        outcome.connected = client_.connect(deployment);
        outcome_ = outcome;
        startDone_.store(true, std::memory_order_release);
        window_.wake(window);
    });
    return true;
}

void PcDirectTouchInput::join_start() {
    if (startThread_.joinable()) startThread_.join();
}

bool PcDirectTouchInput::finish_start(bool& connected) {
    connected = false;
    if (!starting_ || !startDone_.load(std::memory_order_acquire)) return false;
    join_start();
    starting_ = false;
    // The phone this deployment addressed (a switch may have changed it) is the one it asked.
    phoneSizeKnown_ = outcome_.phoneSizeKnown;
    phoneWidth_ = outcome_.phoneWidth;
    phoneHeight_ = outcome_.phoneHeight;
    connected = outcome_.connected && client_.is_connected();
    if (connected) announce_picture_to_new_link();
    return true;
}

std::int32_t PcDirectTouchInput::rotation_for(std::int32_t width, std::int32_t height) const {
    const std::int32_t rotation = height < width ? config_.landscapeRotation : config_.portraitRotation;
    return valid_rotation(rotation) ? rotation : -1;
}

void PcDirectTouchInput::announce_picture_to_new_link() {
    // A new daemon knows nothing of the picture, whether it came before the link or while the link
    // came up, and a still screen brings no new one to announce it.
    if (announcedWidth_ <= 0 || announcedHeight_ <= 0) return;
    announcedRotation_ = rotation_for(announcedWidth_, announcedHeight_);
    client_.send_display_config(announcedRotation_, announcedWidth_, announcedHeight_, 0, 0);
}

bool PcDirectTouchInput::refresh_phone_size(std::int64_t nowNs) {
    if (sizeQuerying_) {
        if (!sizeDone_.load(std::memory_order_acquire)) return false;
        sizeThread_.join();
        sizeQuerying_ = false;
        if (sizeWidth_ > 0 && sizeHeight_ > 0) {
            phoneWidth_ = sizeWidth_;
            phoneHeight_ = sizeHeight_;
            phoneSizeKnown_ = true;
            return true;
        }
        // Counted from the end of this ask, so a slow phone is not asked back to back.
        arm_phone_size_retry(nowNs);
        return false;
    }
    if (phoneSizeKnown_ || !is_connected()) return false;
    if (!sizeRetryArmed_) {
        arm_phone_size_retry(nowNs);
        return false;
    }
    if (nowNs >= sizeRetryDueNs_) begin_phone_size_query();
    return false;
}

void PcDirectTouchInput::arm_phone_size_retry(std::int64_t nowNs) {
    sizeRetryArmed_ = true;
    sizeRetryDueNs_ = nowNs + sizeRetryWaitNs_;
    sizeRetryWaitNs_ = std::min(sizeRetryWaitNs_ * 2, kPhoneSizeLongestRetryNs);
}

void PcDirectTouchInput::begin_phone_size_query() {
    sizeCancel_ = false;
    sizeDone_ = false;
    sizeWidth_ = 0;
    sizeHeight_ = 0;
    sizeQuerying_ = true;
    // adb never runs on the window's thread: the window keeps answering while the phone is slow.
    sizeThread_ = std::thread([this, config = config_, window = windowHandle_] {
        std::int32_t width = 0;
        std::int32_t height = 0;
        if (client_.query_phone_screen_size(config, width, height, &sizeCancel_)) {
            sizeWidth_ = width;
            sizeHeight_ = height;
        }
        sizeDone_.store(true, std::memory_order_release);
        window_.wake(window);
    });
}

void PcDirectTouchInput::end_phone_size_query() {
    if (sizeQuerying_) {
        sizeCancel_ = true;
        sizeThread_.join();
        sizeQuerying_ = false;
    }
    sizeRetryArmed_ = false;
    sizeRetryWaitNs_ = kPhoneSizeFirstRetryNs;
}

void PcDirectTouchInput::lift_mouse_touch() {
    if (mouseTouchDown_) {
        if (is_connected()) lift_finger(config_.touchSlot);
        // A drag whose button went up while the link was down never saw its release here.
        window_.release_capture(windowHandle_);
    }
    mouseTouchDown_ = false;
}

void PcDirectTouchInput::release_held_keys() {
    for (std::size_t code = 0; code < keysDown_.size(); ++code) {
        if (keysDown_[code] && is_connected()) client_.send_key(static_cast<std::int32_t>(code), false);
        keysDown_[code] = false;
    }
}

void PcDirectTouchInput::stop() {
    if (starting_) {
        // The cancel stays in force through the disconnect below: a deployment ended because its
        // adb hangs would hang the forward's removal too, and the next start replaces the forward.
        client_.cancel_connect();
        join_start();
        starting_ = false;
    }
    end_phone_size_query();
    lift_mouse_touch();
    release_held_keys();
    // With the link up the forward's removal runs once, within the budget; the stops and
    // destructions after it run no adb.
    client_.stop(kStopAdbBudgetMs);
}

bool PcDirectTouchInput::send_touch_down(std::int32_t slot, std::int32_t x, std::int32_t y) {
    if (!is_connected()) return false;
    return press_finger(slot, std::clamp(x, 0, kTouchCoordinateMax), std::clamp(y, 0, kTouchCoordinateMax));
}

bool PcDirectTouchInput::send_touch_move(std::int32_t slot, std::int32_t x, std::int32_t y) {
    if (!is_connected()) return false;
    return move_finger(slot, std::clamp(x, 0, kTouchCoordinateMax), std::clamp(y, 0, kTouchCoordinateMax));
}

bool PcDirectTouchInput::send_touch_up(std::int32_t slot) {
    if (is_valid_pc_touch_slot(slot)) fingerGeometry_[static_cast<std::size_t>(slot)].reset();
    touchFrames_.lift(slot);
    if (!is_connected()) return false;
    return lift_finger(slot);
}

DaemonTouchFrame PcDirectTouchInput::daemon_frame() const {
    return DaemonTouchFrame{announcedRotation_, announcedWidth_, announcedHeight_};
}

bool PcDirectTouchInput::press_finger(std::int32_t slot, std::int32_t x, std::int32_t y) {
    touchFrames_.press(slot, daemon_frame());
    return client_.send_touch_down(slot, x, y);
}

bool PcDirectTouchInput::move_finger(std::int32_t slot, std::int32_t x, std::int32_t y) {
    // The daemon maps the move with what it was told last: a finger pressed before F8 or the
    // picture turning is kept where its own frame puts it.
    touchFrames_.move(slot, daemon_frame(), x, y);
    return client_.send_touch_move(slot, x, y);
}

bool PcDirectTouchInput::lift_finger(std::int32_t slot) {
    touchFrames_.lift(slot);
    return client_.send_touch_up(slot);
}

bool PcDirectTouchInput::send_key(std::int32_t linuxKeyCode, bool down) {
    if (!is_connected()) return false;
    return client_.send_key(linuxKeyCode, down);
}

bool PcDirectTouchInput::send_wheel(std::int32_t notches) {
    if (!is_connected()) return false;
    return client_.send_wheel(notches);
}

void PcDirectTouchInput::set_view_transform(float x, float y, float width, float height, std::int32_t frameWidth,
                                            std::int32_t frameHeight) {
    if (width <= 1 || height <= 1 || frameWidth <= 0 || frameHeight <= 0) return;
    view_ = PictureView{
        x, y, std::max(width, 1.0f), std::max(height, 1.0f), std::max(frameWidth, 1), std::max(frameHeight, 1)};
    viewValid_ = true;
}

void PcDirectTouchInput::on_frame_size(std::int32_t width, std::int32_t height) {
    if (width < 1 || height < 1) return;
    const std::int32_t rotation = rotation_for(width, height);
    if (width == announcedWidth_ && height == announcedHeight_ && rotation == announcedRotation_) return;
    announcedWidth_ = width;
    announcedHeight_ = height;
    announcedRotation_ = rotation;
    if (is_connected()) client_.send_display_config(rotation, width, height, 0, 0);
}

void PcDirectTouchInput::switch_landscape_rotation() {
    config_.landscapeRotation = config_.landscapeRotation == 1 ? 3 : 1;
    chosenLandscapeRotation_ = config_.landscapeRotation;
    if (announcedHeight_ < announcedWidth_) {
        announcedRotation_ = -1;
        if (announcedWidth_ > 0 && announcedHeight_ > 0) {
            announcedRotation_ = config_.landscapeRotation;
            client_.send_display_config(announcedRotation_, announcedWidth_, announcedHeight_, 0, 0);
        }
    }
}

bool PcDirectTouchInput::on_window_message(void* window, std::uint32_t message, std::uintptr_t wParam,
                                           std::intptr_t lParam, std::intptr_t& result) {
    result = 0;
    if (message == msg::kKillFocus || message == msg::kCancelMode) {
        // Link or no link: a drag's capture and what this input holds are let go (the sends only
        // while the link is up; the daemon lifts everything on the next connect).
        lift_mouse_touch();
        release_held_keys();
        window_.release_capture(window);
        // The daemon lifts every PC finger: whatever a controller presses next starts anew.
        forget_finger_geometries();
        if (is_connected()) client_.send_release_all();
        return false;
    }
    if (!is_connected()) return false;
    switch (message) {
        case msg::kKeyDown:
        case msg::kSysKeyDown: {
            if (pc_bits::repeat_press(lParam)) return false;
            const int vk = static_cast<int>(wParam & 0xFFFFu);
            if (vk == vk_code::kF8) {
                switch_landscape_rotation();
                return true;
            }
            if (config_.keysEnabled) {
                const std::uint16_t code = windows_key_to_linux_key(vk, lParam);
                if (code != 0 && client_.send_key(code, true) && code < keysDown_.size()) keysDown_[code] = true;
            }
            return false;
        }
        case msg::kKeyUp:
        case msg::kSysKeyUp:
            if (config_.keysEnabled) {
                const std::uint16_t code = windows_key_to_linux_key(static_cast<int>(wParam & 0xFFFFu), lParam);
                // Only a key this input pressed is released on the phone: releases also arrive for
                // keys whose press was blocked as unbound, made in another window or already
                // released on a focus loss.
                const bool tracked = code < keysDown_.size();
                if (code != 0 && (!tracked || keysDown_[code])) client_.send_key(code, false);
                if (tracked) keysDown_[code] = false;
            }
            return false;
        case msg::kMouseMove:
            if (mouseTouchDown_) move_mouse_touch(window, low_signed(lParam), high_signed(lParam));
            return false;
        case msg::kLButtonDown: {
            if (!config_.touchEnabled) return false;
            window_.set_focus(window);
            double px = 0;
            double py = 0;
            PictureView view;
            if (!current_view(window, view) || !view_to_frame(view, low_signed(lParam), high_signed(lParam), px, py))
                return true;
            // The drag keeps the geometry and the picture's place of its press until its release.
            const PhoneGeometry geometry = current_geometry(view.frameWidth, view.frameHeight);
            std::int32_t x = 0;
            std::int32_t y = 0;
            if (map_frame_pixel_in(geometry, px, py, view.frameWidth, view.frameHeight, true, x, y)) {
                mouseGeometry_ = geometry;
                mouseView_ = view;
                lastX_ = x;
                lastY_ = y;
                mouseTouchDown_ = true;
                window_.set_capture(window);
                press_finger(config_.touchSlot, x, y);
            }
            return true;
        }
        case msg::kLButtonUp:
            if (!mouseTouchDown_) return false;
            move_mouse_touch(window, low_signed(lParam), high_signed(lParam));
            lift_finger(config_.touchSlot);
            mouseTouchDown_ = false;
            window_.release_capture(window);
            return true;
        case msg::kMouseWheel: {
            if (!config_.wheelEnabled) return false;
            const std::int32_t delta = wheel_delta(wParam);
            std::int32_t notches = delta / kWheelDelta;
            if (delta != 0 && notches == 0) notches = delta > 0 ? 1 : -1;
            client_.send_wheel(notches);
            return true;
        }
        default: return false;
    }
}

void PcDirectTouchInput::move_mouse_touch(void* window, std::int32_t clientX, std::int32_t clientY) {
    if (!is_connected() || !config_.touchEnabled) return;
    std::int32_t x = 0;
    std::int32_t y = 0;
    double px = 0;
    double py = 0;
    PictureView view;
    // A drag maps in the picture its press was on: one turned or moved since would move the
    // finger by more than the mouse did.
    if (mouseTouchDown_) view = mouseView_;
    else if (!current_view(window, view)) return;
    if (!window_.is_window(window) || !view_to_frame(view, clientX, clientY, px, py)) return;
    const PhoneGeometry geometry = mouseTouchDown_ ? mouseGeometry_
                                                   : current_geometry(view.frameWidth, view.frameHeight);
    if (!map_frame_pixel_in(geometry, px, py, view.frameWidth, view.frameHeight, true, x, y)) return;
    lastX_ = x;
    lastY_ = y;
    if (mouseTouchDown_) move_finger(config_.touchSlot, x, y);
}

bool PcDirectTouchInput::current_view(void* window, PictureView& view) {
    std::int32_t clientWidth = 0;
    std::int32_t clientHeight = 0;
    if (!window_.is_window(window) || !window_.client_size(window, clientWidth, clientHeight)) return false;
    if (viewValid_) {
        view = view_;
    } else {
        view = PictureView{0,
                           0,
                           static_cast<double>(std::max(clientWidth, 1)),
                           static_cast<double>(std::max(clientHeight, 1)),
                           std::max(announcedWidth_, 1),
                           std::max(announcedHeight_, 1)};
    }
    return true;
}

bool PcDirectTouchInput::view_to_frame(const PictureView& view, std::int32_t clientX, std::int32_t clientY, double& px,
                                       double& py) {
    const double lx = clientX - view.x;
    const double ly = clientY - view.y;
    if (lx < 0 || ly < 0 || lx >= view.width || ly >= view.height) return false;
    px = lx * view.frameWidth / view.width;
    py = ly * view.frameHeight / view.height;
    return true;
}

bool PcDirectTouchInput::client_to_frame(void* window, std::int32_t clientX, std::int32_t clientY, double& px,
                                         double& py, std::int32_t& frameWidth, std::int32_t& frameHeight) {
    PictureView view;
    if (!current_view(window, view) || !view_to_frame(view, clientX, clientY, px, py)) return false;
    frameWidth = view.frameWidth;
    frameHeight = view.frameHeight;
    return true;
}

bool PcDirectTouchInput::map_client_point(void* window, std::int32_t clientX, std::int32_t clientY, std::int32_t& x,
                                          std::int32_t& y) {
    double px = 0;
    double py = 0;
    std::int32_t frameWidth = 0;
    std::int32_t frameHeight = 0;
    return client_to_frame(window, clientX, clientY, px, py, frameWidth, frameHeight) &&
           map_frame_pixel(px, py, frameWidth, frameHeight, true, x, y);
}

void PcDirectTouchInput::resolve_phone_size_lazily(std::int32_t frameWidth, std::int32_t frameHeight) {
    // adb is never run here (this is the window's thread): a size adb has not given yet is asked
    // again on a thread of its own (refresh_phone_size). Nor is the picture's own size taken for
    // the phone's, which would hold for the whole link once the phone answers.
    if (phoneSizeKnown_ || starting_) return;
    std::int32_t width = 0;
    std::int32_t height = 0;
    if (!read_environment_phone_size(width, height)) return;
    // Stored turned like the picture of this moment.
    if (landscape(width, height) != landscape(frameWidth, frameHeight)) std::swap(width, height);
    phoneWidth_ = width;
    phoneHeight_ = height;
    phoneSizeKnown_ = true;
}

PcDirectTouchInput::PhoneGeometry PcDirectTouchInput::current_geometry(std::int32_t frameWidth,
                                                                       std::int32_t frameHeight) {
    resolve_phone_size_lazily(frameWidth, frameHeight);
    return PhoneGeometry{phoneSizeKnown_, phoneWidth_, phoneHeight_};
}

ContentRect PcDirectTouchInput::content_rect_in(const PhoneGeometry& geometry, std::int32_t frameWidth,
                                                std::int32_t frameHeight) {
    // Until the phone's size is known the whole picture counts as the content.
    return geometry.known ? content_rect_for(frameWidth, frameHeight, geometry.width, geometry.height)
                          : content_rect_for(frameWidth, frameHeight, frameWidth, frameHeight);
}

bool PcDirectTouchInput::map_frame_pixel(double px, double py, std::int32_t frameWidth, std::int32_t frameHeight,
                                         bool strict, std::int32_t& x, std::int32_t& y) {
    if (frameWidth <= 1 || frameHeight <= 1) return false;
    return map_frame_pixel_in(current_geometry(frameWidth, frameHeight), px, py, frameWidth, frameHeight, strict, x, y);
}

bool PcDirectTouchInput::map_frame_pixel_in(const PhoneGeometry& geometry, double px, double py,
                                            std::int32_t frameWidth, std::int32_t frameHeight, bool strict,
                                            std::int32_t& x, std::int32_t& y) {
    if (frameWidth <= 1 || frameHeight <= 1) return false;
    const ContentRect rect = content_rect_in(geometry, frameWidth, frameHeight);
    if (strict) {
        if (px < rect.left || py < rect.top || px >= rect.left + rect.width || py >= rect.top + rect.height) {
            return false;
        }
    } else {
        px = std::clamp(px, rect.left, std::max(rect.left, rect.left + rect.width - 1));
        py = std::clamp(py, rect.top, std::max(rect.top, rect.top + rect.height - 1));
    }
    const auto to_ppm = [](double offset, double extent) {
        const double fraction = std::clamp(offset / std::max(extent, 1.0), 0.0, 1.0);
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(round_half_away(fraction * kMillion), 0, 1000000));
    };
    x = to_ppm(px - rect.left, rect.width);
    y = to_ppm(py - rect.top, rect.height);
    return true;
}

void PcDirectTouchInput::picture_size(std::int32_t& width, std::int32_t& height) const {
    width = view_.frameWidth;
    height = view_.frameHeight;
    if (width < 1 || height < 1) {
        width = announcedWidth_;
        height = announcedHeight_;
    }
    width = std::max(width, 1);
    height = std::max(height, 1);
}

bool PcDirectTouchInput::map_normalized_point(std::int32_t x, std::int32_t y, std::int32_t& outX, std::int32_t& outY) {
    return map_normalized_in(nullptr, x, y, outX, outY, nullptr);
}

bool PcDirectTouchInput::map_finger_point(std::int32_t slot, bool press, std::int32_t x, std::int32_t y,
                                          std::int32_t& outX, std::int32_t& outY) {
    if (!is_valid_pc_touch_slot(slot)) return map_normalized_point(x, y, outX, outY);
    std::optional<FingerGeometry>& held = fingerGeometry_[static_cast<std::size_t>(slot)];
    if (press) held.reset();
    FingerGeometry used;
    const bool mapped = map_normalized_in(held ? &*held : nullptr, x, y, outX, outY, &used);
    if (!held) held = used;
    return mapped;
}

bool PcDirectTouchInput::map_normalized_in(const FingerGeometry* geometry, std::int32_t x, std::int32_t y,
                                           std::int32_t& outX, std::int32_t& outY, FingerGeometry* used) {
    x = std::clamp(x, 0, kTouchCoordinateMax);
    y = std::clamp(y, 0, kTouchCoordinateMax);
    FingerGeometry geometryUsed;
    if (geometry != nullptr) {
        geometryUsed = *geometry;
    } else {
        picture_size(geometryUsed.pictureWidth, geometryUsed.pictureHeight);
        geometryUsed.phone = current_geometry(geometryUsed.pictureWidth, geometryUsed.pictureHeight);
    }
    if (used != nullptr) *used = geometryUsed;
    const std::int32_t width = geometryUsed.pictureWidth;
    const std::int32_t height = geometryUsed.pictureHeight;
    if (width <= 1 || height <= 1) {
        outX = x;
        outY = y;
        return true;
    }
    const ContentRect rect = content_rect_in(geometryUsed.phone, width, height);
    // A fraction of the picture, not a pixel of it: the picture's edges and middle land exactly on
    // the content's (a pixel grid would lose up to a pixel's worth at the far edge). Points on the
    // bars go to the nearest content edge.
    const auto to_content = [](double fraction, double extent, double offset, double size) {
        const double f = std::clamp((fraction * extent - offset) / std::max(size, 1e-9), 0.0, 1.0);
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(round_half_away(f * kMillion), 0, 1000000));
    };
    outX = to_content(x / kMillion, width, rect.left, rect.width);
    outY = to_content(y / kMillion, height, rect.top, rect.height);
    return true;
}

void PcDirectTouchInput::forget_finger_geometries() {
    fingerGeometry_.fill(std::nullopt);
    touchFrames_.lift_all();
}

std::int32_t PcDirectTouchInput::pixels_to_content_ppm(std::int32_t pixels) {
    std::int32_t width = 0;
    std::int32_t height = 0;
    picture_size(width, height);
    std::int32_t phoneWidth = width;
    std::int32_t phoneHeight = height;
    if (phoneSizeKnown_) {
        phoneWidth = std::max(phoneWidth_, 1);
        phoneHeight = std::max(phoneHeight_, 1);
    }
    // The phone side that runs along the picture's vertical axis.
    const std::int32_t along = landscape(phoneWidth, phoneHeight) == landscape(width, height) ? phoneHeight
                                                                                              : phoneWidth;
    const double ppm = static_cast<double>(pixels) * kMillion / std::max(along, 1);
    const std::int64_t rounded = round_half_away(ppm);
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(rounded, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

void PcDirectTouchInput::oriented_phone_size(std::int32_t& width, std::int32_t& height) {
    // The presenter's per-picture call never starts adb.
    content_size_in(PhoneGeometry{phoneSizeKnown_, phoneWidth_, phoneHeight_}, view_.frameWidth, view_.frameHeight,
                    width, height);
}

bool PcDirectTouchInput::finger_content_size(std::int32_t slot, std::int32_t& width, std::int32_t& height) const {
    if (!viewValid_) return false;
    if (is_valid_pc_touch_slot(slot) && fingerGeometry_[static_cast<std::size_t>(slot)]) {
        const FingerGeometry& held = *fingerGeometry_[static_cast<std::size_t>(slot)];
        content_size_in(held.phone, held.pictureWidth, held.pictureHeight, width, height);
        return true;
    }
    content_size_in(PhoneGeometry{phoneSizeKnown_, phoneWidth_, phoneHeight_}, view_.frameWidth, view_.frameHeight,
                    width, height);
    return true;
}

void PcDirectTouchInput::content_size_in(const PhoneGeometry& geometry, std::int32_t frameWidth,
                                         std::int32_t frameHeight, std::int32_t& width, std::int32_t& height) {
    if (frameWidth <= 0 || frameHeight <= 0) {
        frameWidth = kDefaultFrameWidth;
        frameHeight = kDefaultFrameHeight;
    }
    const ContentRect rect = content_rect_in(geometry, frameWidth, frameHeight);
    width = static_cast<std::int32_t>(std::max<std::int64_t>(round_half_away(rect.width), 1));
    height = static_cast<std::int32_t>(std::max<std::int64_t>(round_half_away(rect.height), 1));
}
