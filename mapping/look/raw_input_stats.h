#pragma once
// The main window's raw-input hooks: the pending-motion flag that makes the view lock flush at once
// after raw input, and, while a menu owns the mouse, the measurement of the raw-input stream that
// is shown in the status line.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "mapping/look/look_services.h"

class PcViewLockController;

// The menu controller's raw-input counters, as one snapshot taken (and reset) by a report.
struct PcMenuRawCounters {
    std::uint64_t rawEvents = 0;
    std::uint64_t flushes = 0;
    std::uint64_t forcedFlushes = 0;
    std::int64_t sumX = 0;
    std::int64_t sumY = 0;
    bool open = false;
    bool freeCursor = false;
    std::int32_t cursorX = 0;
    std::int32_t cursorY = 0;
};

struct PcRawInputHooks {
    std::function<std::int64_t()> nowNs;  // monotonic nanoseconds; monotonic_ns when empty
    // The menu controller's forced flush of its summed motion.
    std::function<void()> flushMenuMotion;
    // Takes and resets the menu controller's counters.
    std::function<PcMenuRawCounters()> takeMenuCounters;
    // The view lock's forced flush of its summed motion.
    std::function<void()> flushViewLock;
};

class PcRawInputStats {
public:
    static constexpr std::int64_t kReportEveryMs = 250;
    static constexpr std::int64_t kReportAfterPauseMs = 80;

    explicit PcRawInputStats(PcRawInputHooks hooks = {});
    void set_hooks(PcRawInputHooks hooks);

    // Every WM_INPUT while no menu owns the mouse, before the controllers see it.
    void note_raw_input() { rawInputPending_ = true; }
    // After a controller took a WM_INPUT, at the end of WM_INPUT and once per run-loop pass.
    void flush_raw_input();
    // When the view lock is locked or unlocked.
    void reset_raw_input_activity() { rawInputPending_ = false; }
    bool raw_input_pending() const { return rawInputPending_; }

    // Every WM_INPUT while a menu owns the mouse, before the menu controller sees it.
    void count_menu_raw_input();
    // Around the menu controller's handling of that message.
    void count_menu_offer(bool handled);
    // Returns the statistics text when a report is due (the caller shows it and marks the window
    // dirty); forced by the menu-closed callback.
    std::optional<std::u16string> update_raw_input_stats(bool force);
    // The menu-opened callback: a fresh measurement and totals.
    void reset_raw_input_stats();

    struct Totals {
        std::uint64_t ms = 0, events = 0, raw = 0, flushes = 0, forced = 0;
        std::int64_t sumX = 0, sumY = 0;
    };
    const Totals& totals() const { return totals_; }
    bool window_open() const { return statsOpen_; }
    std::uint64_t window_events() const { return statsEvents_; }

private:
    std::int64_t now() const;

    PcRawInputHooks hooks_;
    bool rawInputPending_ = false;
    bool statsOpen_ = false;
    std::int64_t statsStart_ = 0;
    std::int64_t statsLast_ = 0;
    std::uint64_t statsEvents_ = 0;
    std::uint64_t rawOffered_ = 0;
    std::uint64_t rawHandled_ = 0;
    Totals totals_;
};

// First link of the key chain: while a free-cursor menu is open, the view-lock toggle still works
// and resets the menu. True when the key was taken (its result in *result); key releases and
// everything else go on down the normal chain.
bool route_key_in_free_mouse_menu(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam, bool menuOpen,
                                  int menuState, PcViewLockController& viewLock, PcWindowHandle window,
                                  const std::function<void()>& resetMenu, std::intptr_t* result);

// The menu controller's free-cursor state.
inline constexpr int kPcMenuStateFreeCursor = 3;
