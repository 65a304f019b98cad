// The main window's side of the frame overlays, the statistics panel and the overlay layer: the
// settings they read and the two hotkey toggles, handed to the presenter.
#include "app/main_window.h"

#include "app/panel_names.h"
#include "ui/overlay/mapping_overlay.h"

namespace {
constexpr float kRunModeOverlayOpacity = 0.3f;
}  // namespace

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
    presenter_.set_panel_names(stats_panel_names());
    presenter_.set_overlay_visibility(statsPanelVisible_, diagnosticsVisible_);
    redrawPending_ = true;
}

// The key-mapping picture of the overlay layer: the live profile with the editor's selection,
// faded in run mode.
void PcMainWindow::connect_mapping_picture() {
    presenter_.set_mapping_picture([this](int width, int height, OverlayImage& image) {
        image.width = width;
        image.height = height;
        image.drewAnything = false;
        if (width <= 1 || height <= 1) {
            image.pixels.clear();
            return false;
        }
        MappingOverlayOptions options;
        options.editMode = editor_.edit_mode();
        options.selectedBinding = editor_.selected_binding();
        options.selectedMenu = editor_.selected_menu();
        options.compassSelected = editor_.compass_selected();
        options.opacity = kRunModeOverlayOpacity;
        image.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
        image.drewAnything = draw_mapping_overlay(image.pixels.data(), width, height, width * 4, keyMapper_.profile(), options);
        if (!image.drewAnything) image.pixels.clear();
        return image.drewAnything;
    });
}
