#pragma once
// PcViewLockController: mouse-look. While locked, the cursor is hidden and pinned to one pixel of
// the mirror window, raw mouse motion is summed and turned into a held touch dragged across a
// region of the phone screen; at the region's border the touch is lifted and pressed again on the
// far side. Coordinates are millionths of the view (0..1000000 per axis).
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "mapping/look/look_services.h"
#include "mapping/profile/mapping_profile.h"

struct PcViewLockCallbacks {
    std::function<bool(int slot, int x, int y)> touchDown;
    std::function<bool(int slot, int x, int y)> touchMove;
    std::function<bool(int slot)> touchUp;
    std::function<void(bool locked)> lockChanged;
};

struct PcViewLockFinger {
    std::int32_t slot = 0;
    bool down = false;
    std::int32_t x = 500000, y = 500000;
    double xExact = 500000.0, yExact = 500000.0;
};

// Process-wide state of the view lock's xorshift64 generator (0: not seeded yet).
extern std::uint64_t g_viewLockRandomState;
// A double in [0, 1); seeds the state from nowNs on first use.
double view_lock_random(std::int64_t nowNs);

class PcViewLockController {
public:
    using ProfileSource = std::function<const PcMappingProfile&()>;

    static constexpr std::uintptr_t kSequentialTimerId = 19521;  // mode 3: second finger
    static constexpr std::uintptr_t kAlternateTimerId = 19538;   // mode 2: alternate re-press
    static constexpr std::int64_t kFlushIntervalNs = 2'000'000;
    static constexpr std::int64_t kSecondFingerDelayNs = 5'000'000;
    static constexpr int kRepressDelayMinMs = 2, kRepressDelayMaxMs = 40;

    explicit PcViewLockController(PcLookServices services = {});

    void set_callbacks(PcViewLockCallbacks callbacks);
    // Installs the profile getter. The wiring calls this on every daemon (re)connect, after the new
    // callbacks: a lock that is engaged re-arms at once (configuration reloaded, fingers pressed
    // again at the centre, cursor pinned again) so mouse-look goes on without a re-lock.
    void set_profile_source(ProfileSource source);

    void attach_window(PcWindowHandle window);
    void detach_window();

    // Window-message entry; *result (when given) is set to 0 first. True when consumed.
    bool on_window_message(PcWindowHandle window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam,
                           std::intptr_t* result = nullptr);
    // The WM_INPUT path the window procedure calls first while locked.
    bool on_raw_input(PcWindowHandle window, std::intptr_t rawInputHandle);
    // Turns summed motion into touches; unforced once per run-loop pass, forced after raw input.
    bool flush_mouse_delta(bool force);

    void set_locked(bool locked);
    void lock();
    void unlock();
    void set_suspended(bool suspended);
    void repress();
    void reset();

    bool has_lock() const;
    std::u16string status_text() const;

    bool locked() const { return locked_; }
    bool suspended() const { return suspended_; }
    // The cursor display count was driven below zero by this controller.
    bool cursor_hidden() const { return cursorHidden_; }
    const PcViewLockFinger& primary() const { return primary_; }
    const PcViewLockFinger& auxiliary() const { return auxiliary_; }
    int active_finger() const { return activeFinger_; }
    double scale_x() const { return scaleX_; }
    double scale_y() const { return scaleY_; }

private:
    struct MoveResult {
        bool sent = false;
        bool atEdge = false;
        double restX = 0.0, restY = 0.0;
    };

    std::int64_t now() const;
    double random01();
    const PcMappingProfile* profile() const;
    const PcViewLock* first_lock() const;
    bool window_exists() const;
    void start_timer(std::uintptr_t id, std::uint32_t periodMs);
    void stop_timer(std::uintptr_t id);

    int resolve_key(std::uintptr_t wParam, std::intptr_t lParam) const;
    bool combination_complete() const;
    bool on_key(bool down, std::uintptr_t wParam, std::intptr_t lParam, std::intptr_t* result);
    bool on_button(std::uint32_t message, std::uintptr_t wParam, std::intptr_t* result);
    bool toggle(std::intptr_t* result);

    void engage(bool value);  // steps shared by set_locked and lock
    void rearm();
    bool load_config();
    void update_scale();
    bool pin_pixel(int& clientX, int& clientY) const;
    void pin_cursor();
    void restore_cursor();
    void drop_pending_motion();
    void clear_repress();
    void arm_sequential();
    int repress_delay_ms() const;

    void start_view_touch();
    void release_view_touches();
    bool press(PcViewLockFinger& finger, int x, int y);
    void lift(PcViewLockFinger& finger);
    void place(PcViewLockFinger& finger, double x, double y);
    MoveResult move_finger(PcViewLockFinger& finger, double dx, double dy);
    void move_single(double dx, double dy);
    void move_alternating(double dx, double dy);
    void move_sequential(double dx, double dy);
    int repress_x(double d) const;
    int repress_y(double d) const;
    bool finish_repress();
    bool repress_alternate_finger(bool force);
    bool press_second_finger(bool force);
    PcViewLockFinger& finger(int index) { return index == 0 ? primary_ : auxiliary_; }

    PcLookServices services_;
    PcWindowHandle window_ = nullptr;
    PcViewLockCallbacks callbacks_;
    ProfileSource profileSource_;
    std::array<bool, 256> keys_{};
    bool comboHeld_ = false;
    bool locked_ = false;
    bool cursorHidden_ = false;
    bool cursorClipped_ = false;
    bool suspended_ = false;
    PcViewLockFinger primary_{2};
    PcViewLockFinger auxiliary_{9};
    int activeFinger_ = 0;
    PcViewLock config_;
    bool configValid_ = false;
    int clientWidth_ = 1000, clientHeight_ = 1000;
    double scaleX_ = 0.5 * 1000000.0 / 999.0;
    double scaleY_ = 0.5 * 1000000.0 / 999.0;
    bool motionPending_ = false;
    std::int64_t sumX_ = 0, sumY_ = 0;
    std::int64_t firstMotionTime_ = 0;
    int repressState_ = 0;  // 0 none, 1 single-finger, 3 two-finger
    int repressX_ = 500000, repressY_ = 500000;
    std::int64_t repressDeadline_ = 0;
    bool sequentialArmed_ = false;
    std::int64_t sequentialDeadline_ = 0;
    int alternateFinger_ = -1;
    std::int64_t alternateDeadline_ = 0;
};
