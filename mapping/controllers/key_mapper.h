#pragma once
// PcKeyMapper: keyboard keys, mouse buttons and wheel notches become taps, held touches or phone
// keys according to the key bindings of the live profile, which this object owns.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "mapping/controllers/controller_services.h"
#include "mapping/controllers/key_codes.h"
#include "mapping/profile/mapping_profile.h"

struct PcKeyMapperCallbacks {
    std::function<bool(int slot, int x, int y)> touchDown;
    std::function<bool(int slot, int x, int y)> touchMove;
    std::function<bool(int slot)> touchUp;         // result not used
    std::function<bool(int code, bool down)> key;  // result not used
    std::function<bool(int amount)> wheel;         // part of the record; never called by the mapper
    std::function<void(PcKeySpecialAction)> specialAction;
    // True while the main window's table has the slot busy (a macro, compass, menu or view-lock
    // finger): the mapper never takes such a slot, so a binding's release cannot lift it.
    std::function<bool(int slot)> slotBusy;
};

// The PcMouseCode of a button or wheel message, None for anything else.
PcMouseCode mouse_input_code(std::uint32_t message, PcWParam wParam);

struct PcBindingRuntime {
    bool held = false;
    bool pending = false;
    std::int64_t pendingDue = 0;
    int slot = -1;
    int baseX = 0, baseY = 0;
    int currentX = 0, currentY = 0;
    bool segmentActive = false;
    int startX = 0, startY = 0, targetX = 0, targetY = 0;
    int segmentMs = 0;
    std::int64_t segmentStart = 0;
    std::int64_t lastMove = 0;  // 0 none
};

class PcKeyMapper {
public:
    static constexpr std::uintptr_t kPressTimerId = 0x504D4433;  // "PMD3"
    static constexpr std::uint32_t kPressTimerPeriodMs = 1;
    static constexpr std::int64_t kPressDelayNs = 3'000'000;
    static constexpr std::int64_t kSlotReuseDelayNs = 3'000'000;
    static constexpr std::int64_t kMoveIntervalNs = 16'000'000;
    static constexpr int kFirstSlot = 3;
    static constexpr int kLastSlot = 8;
    static constexpr int kSlotTable = 10;
    static constexpr int kMaxOffsetRadius = 120000;

    // now: monotonic nanoseconds; random: uniform reals in [0, 1) (an mt19937 seeded once from the
    // platform random device in the program); window: client size and the press timer.
    PcKeyMapper(PcNowNs now, PcUniform01 random, PcWindowServices window = {});

    void set_callbacks(PcKeyMapperCallbacks callbacks) { callbacks_ = std::move(callbacks); }
    void set_view_lock_query(std::function<bool()> query) { viewLockQuery_ = std::move(query); }
    void set_profile(const PcMappingProfile& profile);
    const PcMappingProfile& profile() const { return profile_; }
    void set_enabled(bool enabled);
    bool is_enabled() const { return enabled_; }

    // True when the message was consumed; *result (when given) is set to 0 then.
    bool on_window_message(PcWindowHandle window, std::uint32_t message, PcWParam wParam, PcLParam lParam,
                           std::intptr_t* result = nullptr);
    // Once per run-loop pass: completes due presses and moves held touches.
    void tick();
    // Lifts every touch, releases phone keys held by key bindings and forgets all down state.
    // Also the step to take when the daemon link is re-established.
    void release_all();

    std::u16string status_text() const;

    // Normalised offset uniform over a disc inside radius r (a circle in pixels when the client
    // size is known).
    std::pair<int, int> random_tap_offset(int r);

    // Read-only views for the overlay and tests.
    int slot_owner(int slot) const;
    bool timer_running() const { return timerRunning_; }
    const std::vector<PcBindingRuntime>& runtime() const { return runtime_; }

private:
    enum class EventKind { Keyboard, Mouse };

    bool match_triggers(const std::vector<std::size_t>& list, EventKind kind, int code, bool press, bool repeat);
    // The release edge alone: active bindings of the list that the message leaves incomplete let go.
    void release_only(const std::vector<std::size_t>& list, EventKind kind, int code);
    bool relevant(const PcKeyBinding& b, EventKind kind, int code) const;
    bool complete(const PcKeyBinding& b) const;
    bool run_binding_action(std::size_t i, bool press, bool repeat);
    void on_press_timer();
    void release_binding(std::size_t i);
    int acquire_touch_slot(std::size_t i);
    void release_touch_slot(std::size_t i, int slot, bool delayed);
    void start_timer();
    void stop_timer();
    bool any_pending() const;
    void move_held_touches();
    bool key_down(int code) const;
    bool mouse_down(int code) const;
    void clear_entry(std::size_t i) { runtime_[i] = PcBindingRuntime{}; }

    PcNowNs now_;
    PcUniform01 random_;
    PcWindowServices windowServices_;
    bool enabled_ = false;
    PcMappingProfile profile_;
    PcKeyMapperCallbacks callbacks_;
    PcWindowHandle window_ = nullptr;
    bool timerRunning_ = false;
    PcKeyTable keyDown_{};
    std::array<bool, 8> mouseDown_{};
    std::vector<bool> active_;
    std::vector<PcBindingRuntime> runtime_;
    std::array<std::int64_t, kSlotTable> slotReuseAfter_{};
    std::array<int, kSlotTable> slotOwner_;
    std::vector<std::size_t> normalList_;
    std::vector<std::size_t> leftButtonList_;
    std::function<bool()> viewLockQuery_;
    int clientWidth_ = 0;
    int clientHeight_ = 0;
};
