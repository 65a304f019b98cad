#pragma once
// The settings the frame overlays, the statistics panel and the overlay layer read, copied from
// the settings block by the main window whenever they change.
#include <algorithm>
#include <array>
#include <cstdint>

struct OverlaySettings {
    bool regionH264 = false;  // the centre region comes as H.264 video
    int videoPosition = 1;    // 0 centre, 1 bottom
    int videoWidthPct = 63;   // H.264 region, percent of the picture
    int videoHeightPct = 20;
    int centreWidthPct = 30;  // finer JPEG centre region, percent of the picture
    int centreHeightPct = 50;
    bool centreOnly = false;  // only the centre region is captured
    int jpegQuality = 100;
    int outerQualityDrop = 50;  // JPEG quality drop outside the centre region
    int videoMbps = 40;         // configured bit rate of the H.264 region
    int hudRefreshMs = 200;     // panel and overlay label refresh
    bool compactMode = false;   // panel: compact layout
    bool debugMode = true;      // panel: diagnostic layout
    int captureMode = 1;        // 1 full-screen scaling, 0 centre crop
    int fullscreenCores = 7;
    int cropCores = 2;
    int chromaSampling = 420;
    int screenFps = 144;
    // Hotkeys named by the panel while no picture is shown: HUD, full screen, full screen (second
    // key), settings, exit.
    std::array<std::uint32_t, 5> panelHotkeys{114, 13, 122, 113, 27};

    // hudRefreshMs limited to 100..1000, in nanoseconds.
    std::int64_t refresh_interval_ns() const {
        return static_cast<std::int64_t>(std::clamp(hudRefreshMs, 100, 1000)) * 1'000'000;
    }
};
