#pragma once
// The (re)connect of the device input daemon that the run loop starts. The daemon lifts every PC
// finger and key when a link comes up and presses a slot on any move, so before a deployment
// begins nothing the slot table, the wheel swipe or a controller holds may survive; the
// controllers' callbacks are wired again before it and once its outcome is in, after what the
// controllers took while it ran has been let go.
#include <cstdint>
#include <string>

#include "app/controller_wiring.h"
#include "app/daemon_reconnect.h"
#include "app/shared/touch_slots.h"
#include "app/wheel_swipe.h"
#include "mapping/daemonlink/direct_touch_input.h"

// What a connect reaches of the main window.
class InputDaemonConnectHost {
public:
    virtual ~InputDaemonConnectHost() = default;
    virtual std::int64_t connect_clock_ns() = 0;
    // The mirror window the deployment works for.
    virtual void* input_window() = 0;
    // The deployment's settings (the device link's target, the daemon's file and socket).
    virtual InputDaemonConfig input_daemon_config() = 0;
    // Installs a fresh set of the controllers' callbacks.
    virtual void wire_controllers() = 0;
    // An attempt has ended; status: the direct touch input's status line.
    virtual void daemon_attempt_ended(bool connected, const std::u16string& status) = 0;
    // The direct touch input's status line changed while the link stood (the phone's size came).
    virtual void daemon_status_changed(const std::u16string& status) = 0;
};

class InputDaemonConnector {
public:
    InputDaemonConnector(PcDirectTouchInput& input, DaemonReconnectPolicy& policy, TouchSlotTable& slots,
                         WheelSwipe& wheelSwipe, const MappingControllers& controllers, InputDaemonConnectHost& host)
        : input_(input),
          policy_(policy),
          slots_(slots),
          wheelSwipe_(wheelSwipe),
          controllers_(controllers),
          host_(host) {}

    // Lets go of what is held and begins the deployment on the direct touch input's own thread.
    // One asked for while another runs replaces it: the running one gives up at its next step and
    // this one begins once it has ended.
    void connect();
    // Takes over the outcome of a deployment whose thread has ended (nothing while it still runs),
    // and keeps asking a link that came up without the phone's size for it.
    void finish();

private:
    void end_attempt(bool connected);

    PcDirectTouchInput& input_;
    DaemonReconnectPolicy& policy_;
    TouchSlotTable& slots_;
    WheelSwipe& wheelSwipe_;
    MappingControllers controllers_;
    InputDaemonConnectHost& host_;
    bool restartWanted_ = false;
};
