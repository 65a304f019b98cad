#pragma once
// PcCompassController: the virtual joystick ("轮盘"). Four key groups of the profile's first
// PcCompass push one held touch away from the compass centre and a fifth (the modifier) picks the
// inner or the outer radius. Fixed mode puts the touch on the rim; shake mode moves it like a
// thumb towards targets near the rim and glides it back before lifting. Positions are millionths
// of the view; the key state is polled each tick while the mirror window has the focus.
#include <array>
#include <cstdint>
#include <functional>
#include <random>
#include <string>

#include "mapping/look/look_services.h"
#include "mapping/profile/mapping_profile.h"

struct PcCompassCallbacks {
    std::function<bool(int slot, int x, int y)> touchDown;
    std::function<bool(int slot, int x, int y)> touchMove;
    std::function<bool(int slot)> touchUp;
};

// max(20, 2 x (clamp(R, 8000, 250000) / 1000)) pixels, whatever the window size.
int compass_pixel_radius(int radius);

class PcCompassController {
public:
    using ProfileSource = std::function<const PcMappingProfile&()>;

    struct Vec {
        double x = 0.0, y = 0.0;
    };

    explicit PcCompassController(PcLookServices services = {});

    void set_callbacks(PcCompassCallbacks callbacks);
    // Installs the profile getter. Called on every daemon (re)connect after the new callbacks: the
    // daemon has lifted the PC touches, so a held compass touch is released and the runtime state
    // cleared; the next tick presses again from the centre while the keys are held.
    void set_profile_source(ProfileSource source);
    void set_screen_size(int width, int height);

    bool on_window_message(PcWindowHandle window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam,
                           std::intptr_t* result = nullptr);
    // Once per run-loop pass.
    void tick();
    // Lifts the touch and clears every runtime field, the keys and the mouse smoothing.
    void reset();
    std::u16string status_text() const;

    bool touching() const { return touching_; }
    Vec position() const { return position_; }
    int slot() const { return slot_; }
    // The content's size last handed (0 x 0: none, the window's client size counts).
    int screen_width() const { return screenWidth_; }
    int screen_height() const { return screenHeight_; }
    bool group_held(int group) const { return group >= 0 && group < 5 && groupHeld_[static_cast<std::size_t>(group)]; }

private:
    enum class Motion { Active, Returning };

    std::int64_t now_ns() const;
    std::int64_t now_ms() const { return now_ns() / 1'000'000; }
    std::int64_t now_us() const { return now_ns() / 1'000; }
    double random01();
    const PcCompass* first_compass() const;
    bool belongs_to_group(const PcCompass& c, int code) const;
    bool key_down_either_side(int code) const;
    void recompute_groups(const PcCompass& c);
    void poll_keys(const PcCompass& c);
    void update_view_size();

    double pixel_length(Vec d) const;
    Vec pixel_to_offset(double angle, double pixels) const;
    Vec limit_radius(int radius, Vec point) const;
    static Vec clamp_view(Vec p);
    int active_radius(const PcCompass& c) const;
    bool modifier_active(const PcCompass& c) const;
    double sector(const PcCompass& c, int count, Vec direction) const;
    double max_bias(const PcCompass& c, int count, Vec direction) const;
    bool send_move();

    void fixed_step(const PcCompass& c, int x, int y, int count, Vec direction);
    void shake_step(const PcCompass& c, int x, int y, int count, Vec direction);
    void press_touch(const PcCompass& c, int radius, Vec direction, int count, bool wide);
    void update_bias(const PcCompass& c, Vec direction, int count);
    void steer(const PcCompass& c, int x, int y, int count, int radius, bool overrideApplied, Vec overrideDir);
    void pick_target(const PcCompass& c, Vec u, int count, int radius, bool changed, bool retrigger);
    void step_motion(const PcCompass& c, Motion mode, int radius);
    void release_touch();
    void clear_runtime();

    PcLookServices services_;
    PcCompassCallbacks callbacks_;
    ProfileSource profileSource_;
    PcWindowHandle window_ = nullptr;
    std::array<bool, 256> keys_{};
    int screenWidth_ = 0, screenHeight_ = 0;
    int viewWidth_ = 1920, viewHeight_ = 1080;  // of the current tick
    std::array<bool, 5> groupHeld_{};
    bool touching_ = false;
    int slot_ = 1;
    Vec centre_{500000.0, 500000.0};
    Vec position_{500000.0, 500000.0};
    Vec target_{500000.0, 500000.0};
    Vec velocity_;
    Vec heading_, previousHeading_;
    Vec wobble_;
    double burstReach_ = 0.0;
    Vec lastTarget_;
    double speedFactor_ = 1.0;
    std::int64_t targetDeadline_ = 0;
    int lastKeyX_ = 0, lastKeyY_ = 0;
    bool lastModifier_ = false, lastSteady_ = false;
    std::int64_t settleDeadline_ = 0;
    std::int64_t steadyUntil_ = 0;
    std::int64_t lastClickTime_ = 0;
    bool boost_ = false;
    int boostSteps_ = 0;
    std::int64_t idleSince_ = -1;
    std::int64_t lastMouseTime_ = 0;
    double mouseX_ = 0.0, mouseY_ = 0.0;
    double biasAngle_ = 0.0;
    std::int64_t lastMoveTime_ = 0;  // microseconds
    std::mt19937 mt_;                // used when no random source is handed in
};
