/*
 * Copies the live settings block field by field into two separate values, one for the presenter
 * and one for its overlays. Both are returned by value, so a later settings change reaches them
 * only through a new call. Some source fields, such as videoPosition and screenFps, feed both, so
 * rebuild the two together to keep them in agreement.
 */
#include "app/presenter_configuration.h"

PresenterSettings presenter_settings_for(const AppSettings& a, bool fullScreen) {
    PresenterSettings s;
    s.regionH264 = a.regionH264;
    s.mustSync = a.mustSync;
    s.centreOnly = a.centeronly;
    s.videoPosition = a.videoPosition;
    s.screenFps = a.screenFps;
    s.stretchToFill = a.stretchframe;
    s.fullScreen = fullScreen;
    return s;
}

OverlaySettings overlay_settings_for(const AppSettings& a) {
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
    // The hotkeys are matched by position, not by name: reordering this list would swap what the
    // keys do.
    s.panelHotkeys = {a.hotkeyHud, a.hotkeyFullscreen, a.hotkeyFullscreenAlt, a.hotkeySettings, a.hotkeyExit};
    return s;
}
