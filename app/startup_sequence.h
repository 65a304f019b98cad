#pragma once
// The desktop program's start-up and shut-down order, over the platform services and the
// long-lived components it builds. wWinMain supplies the real ones; tests supply recording fakes.
#include <memory>
#include <string>
#include <vector>

#include "app/launch_options.h"
#include "app/shared/shared_view_state.h"

// A stream receiver or player with a thread of its own.
class StreamComponent {
public:
    virtual ~StreamComponent() = default;
    virtual void start() = 0;
    virtual void stop() = 0;  // closes its socket and joins its threads
};

// The main application object as start-up sees it; destroying it runs its teardown.
class MainWindowComponent {
public:
    virtual ~MainWindowComponent() = default;
    virtual bool initialize() = 0;
    virtual int run_loop() = 0;
};

enum class StartupFailure { Winsock, MediaFoundation, Initialization };

class StartupPlatform {
public:
    virtual ~StartupPlatform() = default;
    virtual bool start_winsock() = 0;
    virtual void stop_winsock() = 0;
    virtual void show_startup_notice() = 0;  // returns once the notice has closed
    virtual bool start_media_foundation() = 0;
    virtual void stop_media_foundation() = 0;
    virtual void show_failure(StartupFailure failure) = 0;  // one error box, no owner
    virtual std::vector<std::u16string> command_line_arguments() = 0;
    virtual std::string auto_pick_adb_device() = 0;
    virtual void set_adb_target_serial(const std::string& serial) = 0;
    virtual std::unique_ptr<FrameReadyEvent> create_frame_ready_event() = 0;
    // Where the status lines go besides the window (the debugger output); lives until every
    // receiver and the window are gone.
    virtual std::unique_ptr<StatusLineSink> create_status_line_sink() = 0;

    virtual std::unique_ptr<StreamComponent> make_screen_receiver(SharedViewState& shared,
                                                                  const LaunchOptions& options) = 0;
    virtual std::unique_ptr<StreamComponent> make_audio_player(SharedViewState& shared) = 0;
    virtual std::unique_ptr<MainWindowComponent> make_main_window(SharedViewState& shared) = 0;
    // Built on the presenter's device once the main window is initialised; may return null while
    // the program has no centre-region receiver.
    virtual std::unique_ptr<StreamComponent> make_centre_region_receiver(SharedViewState& shared,
                                                                         MainWindowComponent& window) = 0;
};

// Runs the whole program: returns the exit code (0 after a normal close, 1 after a fatal start-up failure).
int run_desktop_program(StartupPlatform& platform);
