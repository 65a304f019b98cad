// The main window's side of the frame overlays, the statistics panel and the overlay layer: the
// settings they read and the two hotkey toggles, handed to the presenter.
#include "app/main_window.h"

#include "app/panel_names.h"
#include "app/presenter_configuration.h"
#include "ui/overlay/mapping_overlay.h"

namespace {
constexpr float kRunModeOverlayOpacity = 0.3f;
}  // namespace

void PcMainWindow::configure_presenter_overlays() {
    presenter_.configure_overlays(overlay_settings_for(settings_));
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
        image.drewAnything =
            draw_mapping_overlay(image.pixels.data(), width, height, width * 4, keyMapper_.profile(), options);
        if (!image.drewAnything) image.pixels.clear();
        return image.drewAnything;
    });
}
