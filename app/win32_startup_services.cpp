#include "app/win32_startup_services.h"

#include "app/main_window.h"

namespace startup_services {

// The startup notice and the stream receivers join here as they are built; until then start-up
// runs without them.
void show_startup_notice(HINSTANCE) {}

std::string auto_pick_adb_device() { return {}; }

void set_target_serial(const std::string&) {}

std::unique_ptr<StreamComponent> make_screen_receiver(SharedViewState&, const LaunchOptions&) { return nullptr; }

std::unique_ptr<StreamComponent> make_audio_player(SharedViewState&) { return nullptr; }

std::unique_ptr<StreamComponent> make_centre_region_receiver(SharedViewState&, PcMainWindow&) { return nullptr; }

}  // namespace startup_services
