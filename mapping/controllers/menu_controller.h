#pragma once
// PcMenuController: opens the menu whose trigger keys are held and drives it with the mouse, as a
// wheel (a touch dragged inside a circle), an item menu (a free cursor on the phone) or a backpack
// (a free cursor after a short hold). Positions are millionths of the view.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "mapping/controllers/controller_services.h"
#include "mapping/controllers/key_codes.h"
#include "mapping/profile/mapping_profile.h"

struct PcMenuCallbacks {
    std::function<bool(int slot, int x, int y)> touchDown;
    std::function<bool(int slot)> touchUp;
    std::function<bool(int slot, int x, int y)> touchMove;
    // Down and up on a free touch slot other than avoidSlot.
    std::function<bool(int x, int y, int avoidSlot)> tap;
    std::function<void(PcMenuCategory)> menuOpened;  // the menu took the mouse
    std::function<void(PcMenuCategory)> menuClosed;  // it gave the mouse back
    // It gave the mouse back on a reset (focus loss, a cancelled mode, a daemon reconnect, an
    // editor change): held input is only let go then, nothing is pressed again.
    std::function<void(PcMenuCategory)> menuReleased;
    std::function<void(int x, int y)> warpCursor;  // the Windows cursor onto a view point
};

// Raw-input counters, read and reset by the raw-input statistics.
struct PcMenuInputStats {
    std::uint64_t rawEvents = 0;
    std::uint64_t readFailures = 0;
    std::uint64_t eventsWhileClosed = 0;
    std::uint64_t flushes = 0;
    std::uint64_t flushesAgain = 0;  // counted with flushes
    std::uint64_t forcedFlushes = 0;
    std::int64_t sumX = 0;
    std::int64_t sumY = 0;
    bool open = false;
    bool freeCursor = false;
    std::int32_t cursorX = 0;
    std::int32_t cursorY = 0;
};

// Free-cursor menus: categories 3..6 and any menu whose cursorMode is 2; the others are wheels.
bool is_free_cursor_menu(const PcMenu& menu);

class PcMenuController {
public:
    using ProfileSource = std::function<const PcMappingProfile&()>;

    enum State : std::int32_t { kClosed = 0, kWheel = 1, kBackpackWaiting = 2, kFreeCursor = 3 };
    static constexpr std::int64_t kMotionFlushNs = 2'000'000;
    static constexpr std::int64_t kBackpackHoldMs = 49;  // opens once more than this has passed

    // now: monotonic nanoseconds; rand15: the process-wide 0..32767 generator;
    // window: client size; rawReader: reads one raw-input event from its handle.
    PcMenuController(PcNowNs now, PcRand15 rand15, PcWindowServices window = {}, PcRawInputReader rawReader = {});

    void set_callbacks(PcMenuCallbacks callbacks) { callbacks_ = std::move(callbacks); }
    void set_profile_source(ProfileSource source) { profileSource_ = std::move(source); }

    bool on_window_message(PcWindowHandle window, std::uint32_t message, PcWParam wParam, PcLParam lParam,
                           std::intptr_t* result = nullptr);
    // The window procedure's WM_INPUT path while a menu is open.
    bool on_raw_input(PcWindowHandle window, PcLParam rawInputHandle);
    void flush_mouse_delta(bool force);
    // Once per run-loop pass, after the flushes.
    void tick();
    void close(bool notify);
    // Closes (with the release notice, not the closing one) and forgets keys, the hidden menu,
    // counters and pending motion. Also the step to take when the daemon link is re-established.
    void reset();
    PcMenuInputStats take_input_stats();
    std::u16string status_text() const;

    // The menu-open flag that the window procedure, the run loop and the raw-input hooks read.
    bool is_open() const { return open_; }
    std::int32_t state() const { return state_; }
    int cursor_x() const { return cursorX_; }
    int cursor_y() const { return cursorY_; }
    const std::string& open_name() const { return openName_; }

private:
    struct Region {
        int left = 0, top = 0, right = kPcNormalizedMax, bottom = kPcNormalizedMax;
    };

    const PcMappingProfile* profile() const;
    const PcMenu* find_menu(const std::string& name) const;
    bool trigger_complete(const PcMenu& m) const;
    bool lists_code(const PcMenu& m, int code) const;
    bool any_menu_lists(int code) const;
    void refresh_client_size(PcWindowHandle window);
    void add_motion(std::int32_t dx, std::int32_t dy);
    void apply_menu_motion(std::int64_t dx, std::int64_t dy);
    void clamp_to_region(double& x, double& y) const;
    void clamp_menu_circle(double& x, double& y) const;
    void store_cursor(double x, double y);
    Region menu_region(const PcMenu& m, int cx, int cy) const;
    std::pair<int, int> random_point_in_disc(int px, int py, int radius);
    void tap_menu_point(int px, int py);
    void hide_tap();
    // The first enabled menu whose trigger is held: the one a tick opens.
    const PcMenu* completed_menu() const;
    // Keeps the menu the next tick would open shut until its trigger is let go.
    void hide_completed_menu();
    void enter_free_cursor();
    void open(const PcMenu& m);
    enum class Notice { None, Closed, Released };
    void close_with(Notice notice);
    bool handle_button(std::uint32_t message);
    void clear_runtime();

    PcNowNs now_;
    PcRand15 rand15_;
    PcWindowServices windowServices_;
    PcRawInputReader rawReader_;
    PcMenuCallbacks callbacks_;
    ProfileSource profileSource_;
    PcKeyTable keys_{};
    bool open_ = false;
    std::string openName_;
    std::string hiddenName_;
    std::int32_t category_ = static_cast<std::int32_t>(PcMenuCategory::Wheel);
    std::int32_t state_ = kClosed;
    int slot_ = 10;
    int centreX_ = 500000, centreY_ = 500000;
    int openX_ = 500000, openY_ = 500000;
    int cursorStartX_ = 500000, cursorStartY_ = 500000;
    int hideX_ = 500000, hideY_ = 500000;
    int cursorX_ = 500000, cursorY_ = 500000;
    double exactX_ = 500000.0, exactY_ = 500000.0;
    int radius_ = 90000;
    Region region_;
    double factorX_ = 0.5, factorY_ = 0.5;
    int clientWidth_ = 1000, clientHeight_ = 1000;
    bool motionPending_ = false;
    std::int32_t pendingX_ = 0, pendingY_ = 0;
    std::int64_t firstMotionTime_ = 0;
    bool touchHeld_ = false;
    bool leftHeld_ = false;
    bool openedNotified_ = false;
    std::int64_t openTimeMs_ = 0;
    PcMenuInputStats stats_;
};
