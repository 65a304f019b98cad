#pragma once
// PcDesktopPetWindow: the small animated character on the desktop, outside the mirror window.
// It runs on a thread of its own, which owns the pet window, its message loop, its timer and all
// drawing; the main thread talks to it only through the Shared record (mode, position, scale).
//
// The decisions of the pet thread (what a timer tick shows, drags, the wheel, the first
// placement) are plain members here; the platform edge only translates them to window calls.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "ui/pet/pet_layout.h"
#include "ui/pet/pet_pose.h"

inline constexpr int kPetModeOff = 0;
inline constexpr int kPetModeShown = 1;  // half transparent, clicks pass through
inline constexpr int kPetModeMove = 2;   // opaque, dragged with the left button, sized with the wheel
inline constexpr int kPetSpriteCount = 5;
inline constexpr float kPetOpacityShown = 0.5f;
inline constexpr float kPetOpacityMove = 1.0f;

// A copy of the shared record taken under its mutex.
struct PetState {
    int mode = kPetModeOff;
    int x = 0;
    int y = 0;
    float scale = kPetScaleInitial;
};

// A decoded sprite; the image belongs to the pet thread's platform code.
struct PetSprite {
    void* image = nullptr;
    int width = 0;
    int height = 0;
};

// What one run of the pet thread keeps; made and owned by that thread.
struct PetRuntime {
    void* instance = nullptr;
    void* window = nullptr;
    std::array<PetSprite, kPetSpriteCount> sprites{};
    int baseWidth = 0;
    int baseHeight = 0;
    bool baseTaken = false;
    int lastWidth = 1;
    int lastHeight = 1;
    bool clickThrough = false;
    bool shown = false;
    bool placed = false;
    bool dragging = false;
    PetPoint dragCursor;
    int dragStartX = 0;
    int dragStartY = 0;
    PetPose pose;
};

// What a timer tick asks of the window, in this order: show or hide it, switch click-through,
// then render sprite `sprite` with `opacity` for `state`.
struct PetTickPlan {
    bool show = false;
    bool hide = false;
    std::optional<bool> clickThrough;
    bool render = false;
    int sprite = 0;
    float opacity = kPetOpacityShown;
    PetState state;
};

// Where and how big one render draws.
struct PetRenderPlan {
    PetPictureLayout layout;
    PetPoint position;
    bool spriteValid = false;  // false: the picture stays transparent
};

class PcDesktopPetWindow {
public:
    struct Shared {
        std::mutex mutex;  // guards the four fields below; held only for copying
        int mode = kPetModeOff;
        int x = 0;
        int y = 0;
        float scale = kPetScaleInitial;
    };

    PcDesktopPetWindow() = default;
    ~PcDesktopPetWindow();
    PcDesktopPetWindow(const PcDesktopPetWindow&) = delete;
    PcDesktopPetWindow& operator=(const PcDesktopPetWindow&) = delete;

    // Starts the pet thread once (instance: the module instance handle). When the thread cannot
    // be started the program runs on without its pet.
    void start(void* instance);
    // Closes the pet window and joins the thread.
    void stop();
    bool running() const { return thread_.joinable(); }

    void set_mode(int mode);
    void set_position(int x, int y);
    void set_scale(float scale);  // limited to 0.1..1.0
    PetState get_state() const;   // {0, 0, 0, 0.3} before anything made the shared record

    // Pet-thread decisions (called by the window procedure of the platform edge).
    PetTickPlan tick(PetRuntime& runtime, const PetInput& input, std::int64_t nowNs);
    PetRenderPlan prepare_render(PetRuntime& runtime, const PetState& state, int sprite,
                                 const PetVirtualScreen& screen);
    bool begin_drag(PetRuntime& runtime, PetPoint cursor);  // true: capture the mouse
    void drag_to(const PetRuntime& runtime, PetPoint cursor, bool leftButtonHeld);
    bool end_drag(PetRuntime& runtime);  // true: release the capture
    void wheel(const PetRuntime& runtime, int wheelDelta);

    // The pet thread's window handle once it exists (null before and after).
    void* window_handle() const { return window_.load(); }

private:
    Shared& shared();
    void run_thread();                     // the platform edge's thread body
    static void post_close(void* window);  // the platform edge: ask the window to close
    // Called by run_thread right after publishing its window: true when a stop came first and
    // did not see the window, so the thread closes it itself.
    bool window_published_late(void* window);
    // The platform edge's window procedure and drawing reach the runtime through this.
    friend struct PetWindowEdge;

    std::shared_ptr<Shared> shared_;
    std::thread thread_;
    std::atomic<void*> instance_{nullptr};
    std::atomic<void*> window_{nullptr};
    std::atomic<bool> stopping_{false};
    std::unique_ptr<PetRuntime> runtime_;
};

std::shared_ptr<PcDesktopPetWindow::Shared> make_pet_shared();
