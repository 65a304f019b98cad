/*
 * Runs the main thread in passes: drain messages, tick the controllers, take in frames, look after
 * the daemon link, then either render or wait. A pass that draws skips the wait, and the quit flag
 * is what ends the loop.
 */
#include "app/run_loop.h"

#include "app/shared/win_messages.h"

bool message_may_start_timed_work(unsigned message) { return message != winmsg::kTimer && message != winmsg::kPaint; }

int RunLoop::run() {
    begin();
    while (pass()) {
    }
    end();
    return 0;
}

void RunLoop::begin() {
    host_.begin_loop();
    fpsWindowStartNs_ = host_.steady_now_ns();
    presentedCount_ = 0;
    timedWorkSeen_ = false;
}

void RunLoop::end() { host_.end_loop(); }

bool RunLoop::pass() {
    if (shared_.quit_requested()) return false;
    if (host_.drain_messages()) shared_.request_quit();
    // Checked again because the messages just drained may have set the flag; the ticks and the
    // rendering are then skipped.
    if (shared_.quit_requested()) return false;

    RunLoopControllers& c = host_.controllers();
    c.flush_menu_motion();
    c.flush_view_lock_motion();
    c.update_raw_input_stats();
    c.flush_raw_input();
    c.menu_tick();
    c.macro_tick();
    if (!c.menu_open()) c.key_mapper_tick();
    c.compass_tick();

    host_.wheel_swipe_tick();
    const bool newPicture = host_.intake_frames();
    host_.auto_sync_screen_params();

    if (host_.window_valid()) {
        // Taken over before the link is tested, so a connect that has just ended counts in this
        // pass.
        host_.finish_input_daemon_connect();
        if (host_.daemon_link_up()) {
            daemon_.set_connected(true);
        } else {
            daemon_.link_down(host_.steady_now_ns());
            if (daemon_.reconnect_due(host_.steady_now_ns(), host_.control_channel_open()))
                host_.connect_input_daemon();
        }
    }

    if (newPicture || host_.redraw_pending()) {
        host_.render_frame(newPicture);
        host_.clear_redraw_pending();
        if (newPicture) {
            ++presentedCount_;
            const std::int64_t now = host_.steady_now_ns();
            const std::int64_t elapsed = now - fpsWindowStartNs_;
            if (elapsed >= kFpsWindowNs) {
                // Example: 60 new pictures in 1.2 s store 50 fps. Redraws without a new picture
                // are not counted.
                host_.store_presented_fps(static_cast<double>(presentedCount_) * 1e9 / static_cast<double>(elapsed));
                fpsWindowStartNs_ = now;
                presentedCount_ = 0;
            }
        }
    } else {
        host_.wait_for_input_or_frame(idle_wait_ms(host_.steady_now_ns()));
    }
    return true;
}

int RunLoop::idle_wait_ms(std::int64_t nowNs) {
    if (host_.timed_work_pending()) {
        timedWorkSeen_ = true;
        lastTimedWorkNs_ = nowNs;
    }
    // With work last seen at 1000 ms, a pass at 1200 ms waits 1 ms and one at 1250 ms waits 100
    // ms. The flag keeps the initial time of 0 from passing for real work.
    return timedWorkSeen_ && nowNs - lastTimedWorkNs_ < kTimedWorkGraceNs ? kIdleWaitMs : kQuietWaitMs;
}
