#pragma once
// The main thread's loop: messages, controller ticks, frames, the daemon link and rendering. Between
// pictures it waits for input or the frame-ready event, so a new picture or a key is taken at once
// while an idle window costs next to nothing.
#include <cstdint>

#include "app/daemon_reconnect.h"
#include "app/shared/shared_view_state.h"

// The mapping controllers' per-pass ticks, in the order the loop calls them. The controllers join
// through this interface; a pass with none of them simply has nothing to tick.
class RunLoopControllers {
public:
    virtual ~RunLoopControllers() = default;
    virtual void flush_menu_motion() {}
    virtual void flush_view_lock_motion() {}
    virtual void update_raw_input_stats() {}
    virtual void flush_raw_input() {}
    virtual void menu_tick() {}
    virtual void macro_tick() {}
    virtual void key_mapper_tick() {}
    virtual void compass_tick() {}
    virtual bool menu_open() const { return false; }
};

// Whether a message drained from the queue may leave the controllers motion to send on the next
// ticks (input of any kind), so the loop keeps its short wait a while. A panel's repaint timer or
// a paint starts no such work: counting them would keep an idle window on the short wait.
bool message_may_start_timed_work(unsigned message);

// What the loop asks of the main application object and the platform.
class RunLoopHost {
public:
    virtual ~RunLoopHost() = default;
    virtual std::int64_t steady_now_ns() = 0;
    virtual void begin_loop() = 0;  // time-critical priority, 1 ms timer period
    virtual void end_loop() = 0;    // restore the timer period
    // Drains the thread's messages; true when WM_QUIT was read (it is not dispatched).
    virtual bool drain_messages() = 0;
    virtual RunLoopControllers& controllers() = 0;
    virtual void wheel_swipe_tick() {}
    virtual bool intake_frames() = 0;  // true when a new picture arrived
    virtual void auto_sync_screen_params() {}
    virtual bool window_valid() = 0;
    virtual bool daemon_link_up() = 0;
    virtual bool control_channel_open() = 0;
    // Starts a (re)connect of the daemon link; it runs off this thread and ends in
    // finish_input_daemon_connect.
    virtual void connect_input_daemon() = 0;
    // Takes over the outcome of a (re)connect whose work has ended; nothing while it still runs.
    virtual void finish_input_daemon_connect() {}
    virtual bool redraw_pending() = 0;
    virtual void clear_redraw_pending() = 0;
    virtual void render_frame(bool newPicture) = 0;
    // Stores presentedFps in the shared view state (under its frame mutex) and the presenter's copy.
    virtual void store_presented_fps(double fps) = 0;
    // Something ticks on time rather than on input: a held touch or press timer, a running macro,
    // an open menu, a locked view, a touching compass, a gliding wheel swipe, a picture waiting
    // for its partner in the synchronised mode; or the last drain handled a message that may start
    // such work (message_may_start_timed_work).
    virtual bool timed_work_pending() { return false; }
    // Waits up to timeoutMs for input of any kind or the frame-ready event.
    virtual void wait_for_input_or_frame(int timeoutMs) = 0;
};

class RunLoop {
public:
    // The wait of a pass with nothing to draw: short while timed work runs (and a while after, so
    // motion a controller holds back for its next tick still goes out), long when all is quiet.
    // Input, window messages (a timer, the end of a daemon deployment) and the frame-ready event
    // end either wait at once; what the quiet wait still polls is the daemon link's retry, whose
    // back-off is seconds long.
    static constexpr int kIdleWaitMs = 1;
    static constexpr int kQuietWaitMs = 100;
    static constexpr std::int64_t kTimedWorkGraceNs = 250'000'000;
    static constexpr std::int64_t kFpsWindowNs = 1'000'000'000;

    RunLoop(SharedViewState& shared, RunLoopHost& host, DaemonReconnectPolicy& daemon)
        : shared_(shared), host_(host), daemon_(daemon) {}

    // The whole loop: returns 0 once the quit flag is set.
    int run();

    // Pieces of run(), for tests: begin() once, then pass() until it returns false, then end().
    void begin();
    bool pass();
    void end();

    // How long a pass with nothing to draw waits, at nowNs.
    int idle_wait_ms(std::int64_t nowNs);

private:
    SharedViewState& shared_;
    RunLoopHost& host_;
    DaemonReconnectPolicy& daemon_;
    int presentedCount_ = 0;
    std::int64_t fpsWindowStartNs_ = 0;
    bool timedWorkSeen_ = false;
    std::int64_t lastTimedWorkNs_ = 0;
};
