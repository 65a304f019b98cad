#pragma once
// What the main window asks of the presenter: the Direct3D 11 picture of the mirror window.
// Everything here runs on the main thread; the device and immediate context are shared with the
// centre-region decoder, which uses them from its own thread under multithread protection.
//
// Per run-loop pass: pull_frames() (step "pull new frames"), then render(newPicture) when a new
// picture arrived or a redraw is pending. On WM_SIZE: resize(). Entering/leaving full screen:
// configure() with the new state, then fit_window_to_video(true) when leaving.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/shared/shared_view_state.h"
#include "render/frame_intake.h"
#include "render/frame_interval_stats.h"
#include "render/overlay_layer.h"
#include "render/overlay_settings.h"
#include "render/presenter_settings.h"
#include "render/render_plan.h"
#include "render/stats_panel_lines.h"

struct PresenterHooks {
    // Each main picture shown (PcDirectTouchInput::on_frame_size).
    std::function<void(int width, int height)> frameSize;
    // Every drawn picture: where the video lies in the client area and the picture's size
    // (PcDirectTouchInput::set_view_transform, then the compass's screen size).
    std::function<void(const ViewTransform&)> viewTransform;
    // The stream statistics changed (the settings cap the encoder cores by senderPartCount).
    std::function<void(const StatisticsSnapshot&)> statisticsChanged;
};

// One copy of everything the statistics panel and the overlays show.
struct PresenterStatistics {
    StatisticsSnapshot stream;
    std::u16string status;
    MainTimings lastMainTimings;
    FrameTimings timings;
    UploadMode uploadMode = UploadMode::None;
    int uploadRowPitch = 0;
    UploadCounters uploads;          // current second
    UploadCounters previousUploads;  // last whole second
    int mainDropped = 0;
    int roiDropped = 0;
    int skippedShown = 0;
    std::uint64_t mainSequence = 0;
    std::uint64_t roiSequence = 0;
    std::int64_t mainCaptureNs = 0;
    std::int64_t roiCaptureNs = 0;
    int pictureWidth = 0;
    int pictureHeight = 0;
    bool upscaleAvailable = false;
    bool tearingSupported = false;
};

class Presenter {
public:
    explicit Presenter(PresenterHooks hooks = {});
    ~Presenter();
    Presenter(const Presenter&) = delete;
    Presenter& operator=(const Presenter&) = delete;

    // Device, swap chain, shaders, input layout, sampler on the window (an HWND). False when a
    // required step fails; a failing upscale shader only turns upscaling off.
    bool initialize(std::intptr_t window);
    // Releases every Direct3D object (also run by the destructor; safe after a failed initialize).
    void shutdown();

    // Settings copied from the settings block, and the full-screen state of the window.
    void configure(const PresenterSettings& settings);

    // Takes new pictures, status and statistics from the shared view state.
    IntakeResult pull_frames(SharedViewState& shared);
    // Draws and presents one picture; newPicture counts it in the frame-interval statistics.
    void render(bool newPicture);
    // After WM_SIZE: the swap chain follows the client area.
    void resize();
    // Sizes and centres the window for the shown picture, once per picture size and never in
    // full screen; force first forgets the last fit (leaving full screen). True when it moved
    // the window (the caller then redraws).
    bool fit_window_to_video(bool force = false);
    // Drops the centre-region picture everywhere (region type or strategy changed).
    void clear_roi_frame(SharedViewState& shared);
    // Empties the main and centre-region pairing queues of the synchronised mode.
    void clear_pairing_queues();
    // A main picture waits in the synchronised mode's queue: it is shown once its centre-region
    // partner arrives or its wait runs out, so the run loop keeps passing while it does.
    bool pairing_pending() const;

    // The run loop's once-a-second presented rate, copied into the statistics snapshot.
    void set_presented_fps(double fps);
    // Upscaling as the user wants it (on by default); it runs only when its shaders built.
    void set_upscale_wanted(bool wanted);

    PresenterStatistics statistics() const;
    ViewTransform view_transform() const;

    // For the centre-region decoder: ID3D11Device* and ID3D11DeviceContext*, owned here.
    void* device() const;
    void* immediate_context() const;

    // Overlays and the statistics panel: their settings, the two hotkey toggles (statistics panel,
    // diagnostic overlays), the toolbar's hiding of the mapping picture, and the overlay-refresh
    // request of every change to the mapping picture. The panel and the diagnostics start hidden.
    void configure_overlays(const OverlaySettings& settings);
    void set_overlay_visibility(bool statsPanelVisible, bool diagnosticsVisible);
    void set_mapping_ui_hidden(bool hidden);
    void request_overlay_refresh();
    // Who draws the key-mapping picture, and the names the panel shows.
    void set_mapping_picture(MappingPictureDrawer drawer);
    void set_panel_names(PanelNames names);

    // Diagnostics: while on, every render keeps a copy of the finished back buffer (before the
    // present) that take_captured_frame hands out as BGRA rows of width * 4 bytes.
    void set_frame_capture(bool enabled);
    bool take_captured_frame(std::vector<std::uint8_t>& bgra, int& width, int& height);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
