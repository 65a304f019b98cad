#pragma once
// PcMacroRunner: plays macros when their trigger (keys and optionally a mouse button) becomes
// complete: taps, swipes, waits, phone keys and wheel steps, with repeats and a random offset per
// step. Hold macros loop while the trigger is held; the others run once per press.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "mapping/controllers/controller_services.h"
#include "mapping/controllers/key_codes.h"
#include "mapping/profile/mapping_profile.h"

struct PcMacroCallbacks {
    std::function<bool(int slot, int x, int y)> touchDown;
    std::function<bool(int slot, int x, int y)> touchMove;
    std::function<bool(int slot)> touchUp;
    std::function<bool(int code, bool down)> key;
    std::function<bool(int amount)> wheel;
    // True while the main window's table has the slot busy (a key binding, another macro, the
    // compass, a menu or the view lock holds it), the key mapper's rule: a macro never presses such
    // a slot, its touch takes the first free slot of the tap order instead.
    std::function<bool(int slot)> slotBusy;
};

struct PcRunningMacro {
    enum State : std::int32_t { kStart = 0, kTapHeld = 1, kSwiping = 2, kKeyHeld = 3, kWaiting = 4, kDone = 5 };
    static constexpr std::size_t kNoMacro = static_cast<std::size_t>(-1);
    // The macro it runs: its place in the runner's list, kNoMacro once the list no longer has it.
    // Macros of an old file may share a name; each is still its own.
    std::size_t macro = kNoMacro;
    std::string name;
    bool hold = false;
    std::vector<PcMacroStep> steps;  // the run order, fixed at start
    std::uint64_t index = 0;
    std::int32_t repeatsLeft = 0;  // 0: the step is not started
    std::int32_t state = kStart;
    std::uint64_t stateStart = 0;
    std::uint64_t deadline = 0;
    PcMacroStep step;  // the current step, points clamped
    bool touchIsDown = false;
    bool keyIsDown = false;
    std::int32_t macroSlot = 1;  // the macro's own slot
    std::int32_t slot = 1;       // the slot of the current touch: macroSlot unless that was busy
    PcPoint from, to;
};

// Steps sorted by order, then the chain from firstStepId through the next ids (a missing id or a
// loop ends it); the sorted list when there is no chain.
std::vector<PcMacroStep> macro_run_order(const PcMacro& macro);

class PcMacroRunner {
public:
    static constexpr int kMaxRandomRadius = 120000;
    static constexpr int kSwipeMinMs = 20;
    static constexpr int kSwipeMaxMs = 200;
    static constexpr int kMouseFlags = 5;  // left, right, middle, X1, X2

    // tickMs: the millisecond tick count; random: uniform reals in [0, 1) (in the program an
    // mt19937 seeded from the performance counter XOR the tick count).
    PcMacroRunner(PcTickMs tickMs, PcUniform01 random);

    void set_callbacks(PcMacroCallbacks callbacks) { callbacks_ = std::move(callbacks); }
    // Takes the list over (the caller's is left empty) and evaluates the triggers once.
    void set_macros(std::vector<PcMacro>&& macros);
    const std::vector<PcMacro>& macros() const { return macros_; }

    bool on_window_message(PcWindowHandle window, std::uint32_t message, PcWParam wParam, PcLParam lParam,
                           std::intptr_t* result = nullptr);
    void tick();
    // Releases what every instance holds, drops them and forgets keys, buttons and trigger states.
    // Also the step to take when the daemon link is re-established.
    void stop_all();
    std::u16string status_text() const;

    const std::vector<PcRunningMacro>& running() const { return running_; }

private:
    bool trigger_complete(const PcMacro& m) const;
    void evaluate_triggers();
    // Marks every complete trigger held without starting its macro.
    void hold_completed_triggers();
    bool has_running(std::size_t macro, bool holdOnly) const;
    void start_macro(std::size_t macro, bool hold);
    void stop_hold_instances(std::size_t macro);
    // After the list was replaced: each instance keeps its macro where that stands at the same
    // place with the same name, or is the one macro of that name; otherwise it has none.
    void reattach_running();
    void release_running_macro(PcRunningMacro& r);
    void advance(PcRunningMacro& r, std::uint64_t now);
    void start_step(PcRunningMacro& r, std::uint64_t now);
    // Presses the step's first point on the macro's slot, or on a free one when it is busy.
    bool press_touch(PcRunningMacro& r);
    void next_run(PcRunningMacro& r);
    void remove_done();
    void stop_orphaned_holds();
    void forget_input();

    PcTickMs tickMs_;
    PcUniform01 random_;
    PcMacroCallbacks callbacks_;
    std::vector<PcMacro> macros_;
    PcKeyTable keys_{};
    std::array<bool, kMouseFlags + 1> mouse_{};  // index 1..5
    std::vector<bool> trigger_;
    std::vector<PcRunningMacro> running_;
};
