#include "app/win32_startup_services.h"

#include "app/main_window.h"
#include "app/startup_device.h"
#include "devicelink/adb_front_end.h"
#include "devicelink/adb_target.h"
#include "devicelink/command_runner.h"
#include "mirror/audio_player.h"
#include "mirror/audio_player_winmm.h"
#include "mirror/screen_receiver.h"
#include "ui/startup_notice_win32.h"

namespace startup_services {

// The stream receivers join here as they are built; until then start-up runs without them.
void show_startup_notice(HINSTANCE instance) { ::show_startup_notice(instance); }

std::string auto_pick_adb_device() { return ::auto_pick_adb_device(platform_adb_locator(), platform_command_runner()); }

void set_target_serial(const std::string& serial) { set_adb_target_serial(serial); }

namespace {

// A receiver with start and stop as start-up drives it.
template <class R>
class StreamAdapter final : public StreamComponent {
public:
    template <class... Args>
    explicit StreamAdapter(Args&&... args) : receiver_(std::forward<Args>(args)...) {}
    void start() override { receiver_.start(); }
    void stop() override { receiver_.stop(); }

private:
    R receiver_;
};

}  // namespace

std::unique_ptr<StreamComponent> make_screen_receiver(SharedViewState& shared, const LaunchOptions& options) {
    return std::make_unique<StreamAdapter<Receiver>>(shared, options.host, options.port, &prepare_screen_forward);
}

std::unique_ptr<StreamComponent> make_audio_player(SharedViewState& shared) {
    return std::make_unique<StreamAdapter<AudioStreamPlayer>>(shared, &prepare_audio_forward, make_winmm_wave_out());
}

std::unique_ptr<StreamComponent> make_centre_region_receiver(SharedViewState&, PcMainWindow&) { return nullptr; }

}  // namespace startup_services
