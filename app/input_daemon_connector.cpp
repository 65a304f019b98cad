#include "app/input_daemon_connector.h"

void InputDaemonConnector::connect() {
    if (input_.start_in_progress()) {
        // A new target (USB/Wi-Fi switch) while a deployment runs: it gives up, and this one
        // follows as soon as it has ended.
        restartWanted_ = true;
        input_.cancel_start();
        return;
    }
    policy_.attempt_started(host_.connect_clock_ns());
    const InputDaemonConfig config = host_.input_daemon_config();
    slots_.clear();
    // The wheel swipe's finger is gone with the daemon's release too.
    wheelSwipe_.forget();
    release_mapping_controllers(controllers_);
    host_.wire_controllers();

    // The deployment runs twenty adb commands and waits for the daemon: off this thread, so the
    // window keeps painting and answering meanwhile. The run loop takes its outcome over.
    if (!input_.begin_start(host_.input_window(), config)) end_attempt(false);
}

void InputDaemonConnector::finish() {
    bool connected = false;
    if (input_.finish_start(connected)) end_attempt(connected);
    if (input_.refresh_phone_size(host_.connect_clock_ns())) host_.daemon_status_changed(input_.status_text());
}

void InputDaemonConnector::end_attempt(bool connected) {
    policy_.attempt_finished(host_.connect_clock_ns(), connected);
    if (restartWanted_) {
        restartWanted_ = false;
        connect();
        return;
    }
    // The window answered while the deployment ran: what a controller took meanwhile went nowhere
    // (its sends were refused) and must not act now that the link is up, as a macro's trigger held
    // on would run it again once wired, or a menu opened meanwhile would tap its hide point.
    release_mapping_controllers(controllers_);
    host_.wire_controllers();
    host_.daemon_attempt_ended(connected, input_.status_text());
}
