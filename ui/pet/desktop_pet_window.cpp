/*
 * Runs the pet's thread from start to stop and makes its decisions. The setters write mode,
 * position and scale into the Shared record under its mutex, and each tick copies that record and
 * returns a plan of window changes, which prepare_render completes with size and place. Drags and
 * the wheel write back into the same record, so the next tick shows them. PetRuntime has no lock
 * and must stay with the pet thread.
 */
#include "ui/pet/desktop_pet_window.h"

#include <cstdlib>
#include <system_error>

std::shared_ptr<PcDesktopPetWindow::Shared> make_pet_shared() { return std::make_shared<PcDesktopPetWindow::Shared>(); }

PcDesktopPetWindow::~PcDesktopPetWindow() {
    // The thread must be joined before the two records go, since it may still be using them.
    stop();
    runtime_.reset();
    shared_.reset();
}

PcDesktopPetWindow::Shared& PcDesktopPetWindow::shared() {
    if (!shared_) shared_ = make_pet_shared();
    return *shared_;
}

void PcDesktopPetWindow::start(void* instance) {
    if (thread_.joinable()) return;
    // Creating the record is not locked, so it has to exist before the pet thread can look at the
    // pointer.
    shared();
    instance_.store(instance);
    // Cleared before the thread begins; a flag left over from an earlier stop would make the new
    // window count as late and be closed.
    stopping_.store(false);
    try {
        thread_ = std::thread([this] { run_thread(); });
    } catch (const std::system_error&) {
        // No thread, no pet: the rest of the program does not depend on it.
    }
}

void PcDesktopPetWindow::stop() {
    // The flag goes first: a thread that publishes its window after the exchange below sees it.
    stopping_.store(true);
    if (void* window = window_.exchange(nullptr)) post_close(window);
    if (thread_.joinable()) {
        if (thread_.get_id() == std::this_thread::get_id()) std::abort();  // the pet thread cannot join itself
        thread_.join();
        thread_ = std::thread();
    }
}

// Store the handle, then read the flag: the mirror image of stop, which sets the flag, then takes
// the handle. Whichever way the two interleave, at least one side notices the other, and the
// exchange gives the handle to just one of them.
bool PcDesktopPetWindow::window_published_late(void* window) {
    window_.store(window);
    if (!stopping_.load()) return false;
    // The stop may already have taken the handle (and posted its close); only one side closes.
    return window_.exchange(nullptr) != nullptr;
}

void PcDesktopPetWindow::set_mode(int mode) {
    Shared& s = shared();
    std::lock_guard lock(s.mutex);
    s.mode = mode;
}

void PcDesktopPetWindow::set_position(int x, int y) {
    Shared& s = shared();
    std::lock_guard lock(s.mutex);
    s.x = x;
    s.y = y;
}

void PcDesktopPetWindow::set_scale(float scale) {
    const float limited = limit_pet_scale(scale);
    Shared& s = shared();
    std::lock_guard lock(s.mutex);
    s.scale = limited;
}

PetState PcDesktopPetWindow::get_state() const {
    if (!shared_) return {};
    std::lock_guard lock(shared_->mutex);
    return {shared_->mode, shared_->x, shared_->y, shared_->scale};
}

PetTickPlan PcDesktopPetWindow::tick(PetRuntime& rt, const PetInput& input, std::int64_t nowNs) {
    PetTickPlan plan;
    plan.state = get_state();
    // rt.shown remembers what the window was last told, so hide is asked for once per switch-off.
    // Returning here also leaves the pose untouched while the pet is off.
    if (!shared_ || plan.state.mode == kPetModeOff) {
        if (rt.shown) {
            plan.hide = true;
            rt.shown = false;
        }
        return plan;
    }
    if (!rt.shown) {
        plan.show = true;
        rt.shown = true;
    }
    const bool clickThrough = plan.state.mode == kPetModeShown;
    // Only a change is reported. The runtime starts with false, so a first tick in kPetModeShown
    // sets true, while one in kPetModeMove leaves the field empty.
    if (clickThrough != rt.clickThrough) {
        plan.clickThrough = clickThrough;
        rt.clickThrough = clickThrough;
    }
    update_pet_pose(rt.pose, input, nowNs);
    plan.render = true;
    plan.sprite = pet_sprite_for_pose(rt.pose);
    plan.opacity = plan.state.mode == kPetModeMove ? kPetOpacityMove : kPetOpacityShown;
    return plan;
}

PetRenderPlan PcDesktopPetWindow::prepare_render(PetRuntime& rt, const PetState& state, int sprite,
                                                 const PetVirtualScreen& screen) {
    // The first sprite fixes the base size for the whole run, so switching sprites does not resize
    // the pet.
    if (!rt.baseTaken) {
        const PetSprite& first = rt.sprites[0];
        const PetSize base = pet_base_size(first.image != nullptr, first.width, first.height);
        rt.baseWidth = base.width;
        rt.baseHeight = base.height;
        rt.baseTaken = true;
    }
    PetRenderPlan plan;
    plan.layout = pet_picture_layout({rt.baseWidth, rt.baseHeight}, state.scale, rt.pose);
    // The first render chooses the place itself, replacing any position already in the record, and
    // writes it back so that later ticks and drags start from it. The layout comes first because
    // the placement needs its width.
    if (!rt.placed) {
        plan.position = pet_first_position(screen, plan.layout.width);
        Shared& s = shared();
        {
            std::lock_guard lock(s.mutex);
            s.x = plan.position.x;
            s.y = plan.position.y;
        }
        rt.placed = true;
    } else {
        plan.position = {state.x, state.y};
    }
    // The range is tested before the index is used on the array.
    plan.spriteValid = sprite >= 0 && sprite < kPetSpriteCount &&
                       rt.sprites[static_cast<std::size_t>(sprite)].image != nullptr;
    return plan;
}

bool PcDesktopPetWindow::begin_drag(PetRuntime& rt, PetPoint cursor) {
    const PetState state = get_state();
    if (state.mode != kPetModeMove || rt.dragging) return false;
    // Movement is measured from this anchor, not from the last event: start x 100 and cursor 500
    // give 130 once the cursor reaches 530.
    rt.dragCursor = cursor;
    rt.dragStartX = state.x;
    rt.dragStartY = state.y;
    rt.dragging = true;
    return true;
}

void PcDesktopPetWindow::drag_to(const PetRuntime& rt, PetPoint cursor, bool leftButtonHeld) {
    if (!rt.dragging || !leftButtonHeld || !shared_) return;
    std::lock_guard lock(shared_->mutex);
    shared_->x = rt.dragStartX + (cursor.x - rt.dragCursor.x);
    shared_->y = rt.dragStartY + (cursor.y - rt.dragCursor.y);
}

bool PcDesktopPetWindow::end_drag(PetRuntime& rt) {
    // True just once per drag, so a repeated call does not ask for another release.
    if (!rt.dragging) return false;
    rt.dragging = false;
    return true;
}

void PcDesktopPetWindow::wheel(const PetRuntime& rt, int wheelDelta) {
    if (rt.dragging || !shared_) return;
    // Read and write in one hold, so a scale set from the main thread meanwhile is not undone.
    std::lock_guard lock(shared_->mutex);
    if (shared_->mode != kPetModeMove) return;
    shared_->scale = pet_wheel_scale(shared_->scale, wheelDelta);
}
