/*
 * Brings the program up in dependency order, runs the window's loop and takes everything down
 * again. Winsock and Media Foundation come first, and a failure of either ends the run with exit
 * code 1 before any component is built. The components share one SharedViewState, which borrows
 * the frame event and the status sink by raw pointer while this function owns them. On both later
 * exits the quit request comes before the stops, and the stops before the destruction of the
 * streams.
 */
#include "app/startup_sequence.h"

#include <algorithm>

#include "devicelink/adb_text.h"

int run_desktop_program(StartupPlatform& platform) {
    if (!platform.start_winsock()) {
        platform.show_failure(StartupFailure::Winsock);
        return 1;
    }
    platform.show_startup_notice();
    if (!platform.start_media_foundation()) {
        platform.stop_winsock();
        platform.show_failure(StartupFailure::MediaFoundation);
        return 1;
    }

    const LaunchOptions options = parse_launch_arguments(platform.command_line_arguments());
    g_defaultSplitCount = std::clamp(options.splitCount, kMinSplitCount, kMaxSplitCount);
    // Trimmed once here: the streams and the daemon link then address the very same serial. A
    // serial of blanks alone is no choice.
    g_startupSerial = trim_whitespace(utf16_to_utf8(options.deviceSerial));
    // Automatic choice is only the fallback for a missing serial; if it also finds nothing, no
    // target is set and start-up goes on.
    if (g_startupSerial.empty()) g_startupSerial = platform.auto_pick_adb_device();
    if (!g_startupSerial.empty()) platform.set_adb_target_serial(g_startupSerial);

    auto shared = std::make_unique<SharedViewState>();
    std::unique_ptr<FrameReadyEvent> frameReady = platform.create_frame_ready_event();
    shared->frameReady = frameReady.get();
    std::unique_ptr<StatusLineSink> statusLines = platform.create_status_line_sink();
    shared->statusLines = statusLines.get();

    std::unique_ptr<StreamComponent> screen = platform.make_screen_receiver(*shared, options);
    if (screen) screen->start();
    std::unique_ptr<StreamComponent> audio = platform.make_audio_player(*shared);
    if (audio) audio->start();

    std::unique_ptr<MainWindowComponent> window = platform.make_main_window(*shared);
    int exitCode = 0;
    // A null window skips initialize() and takes the same failure path.
    if (!window || !window->initialize()) {
        shared->request_quit();
        if (audio) audio->stop();
        if (screen) screen->stop();
        platform.stop_media_foundation();
        platform.stop_winsock();
        platform.show_failure(StartupFailure::Initialization);
        exitCode = 1;
    } else {
        std::unique_ptr<StreamComponent> centre = platform.make_centre_region_receiver(*shared, *window);
        if (centre) centre->start();
        exitCode = window->run_loop();

        // Stops run in the reverse order of the starts, after the quit request.
        shared->request_quit();
        if (centre) centre->stop();
        if (audio) audio->stop();
        if (screen) screen->stop();
        shared->frameReady = nullptr;
        frameReady.reset();
        platform.stop_media_foundation();
        platform.stop_winsock();
        // The centre-region receiver lets go of the presenter's device before the window releases it.
        centre.reset();
    }

    window.reset();
    audio.reset();
    screen.reset();
    // After a failed initialization this is where the event goes; after a normal run it is already
    // gone and these two lines change nothing.
    shared->frameReady = nullptr;
    frameReady.reset();
    shared->statusLines = nullptr;
    statusLines.reset();
    shared.reset();
    return exitCode;
}
