#pragma once
// The services start-up takes from the other subsystems of the desktop program, in one place so
// that wWinMain stays a thin translation.
#include <windows.h>

#include <memory>
#include <string>

#include "app/launch_options.h"
#include "app/shared/shared_view_state.h"
#include "app/startup_sequence.h"

class PcMainWindow;

namespace startup_services {

void show_startup_notice(HINSTANCE instance);
std::string auto_pick_adb_device();
void set_target_serial(const std::string& serial);
std::unique_ptr<StreamComponent> make_screen_receiver(SharedViewState& shared, const LaunchOptions& options);
std::unique_ptr<StreamComponent> make_audio_player(SharedViewState& shared);
std::unique_ptr<StreamComponent> make_centre_region_receiver(SharedViewState& shared, PcMainWindow& window);

}  // namespace startup_services
