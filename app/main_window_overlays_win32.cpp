// The main window's side of the frame overlays, the statistics panel and the overlay layer: the
// settings they read and the two hotkey toggles, handed to the presenter.
#include "app/main_window.h"

void PcMainWindow::configure_presenter_overlays() {
    const AppSettings& a = settings_;
    OverlaySettings s;
    s.regionH264 = a.regionH264;
    s.videoPosition = a.videoPosition;
    s.videoWidthPct = a.videoWidthPct;
    s.videoHeightPct = a.videoHeightPct;
    s.centreWidthPct = a.centreWidthPct;
    s.centreHeightPct = a.centreHeightPct;
    s.centreOnly = a.centeronly;
    s.jpegQuality = a.jpegQuality;
    s.outerQualityDrop = a.outerQualityDrop;
    s.videoMbps = a.videoMbps;
    s.hudRefreshMs = a.hudRefreshMs;
    s.compactMode = a.compactMode;
    s.debugMode = a.debugMode;
    s.captureMode = a.captureMode;
    s.fullscreenCores = a.fullscreenCores;
    s.cropCores = a.cropCores;
    s.chromaSampling = a.chromaSampling;
    s.screenFps = a.screenFps;
    s.panelHotkeys = {a.hotkeyHud, a.hotkeyFullscreen, a.hotkeyFullscreenAlt, a.hotkeySettings, a.hotkeyExit};
    presenter_.configure_overlays(s);
    presenter_.set_overlay_visibility(statsPanelVisible_, diagnosticsVisible_);
    redrawPending_ = true;
}
