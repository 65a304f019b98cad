/*
 * Builds the real stream components and forwards the device services that start-up asks for.
 * Receivers with differing constructors are wrapped so that start-up can drive each through
 * StreamComponent alone. Each stream is given its own kept forward, picked by a constant from the
 * one platform-wide set.
 */
#include "app/win32_startup_services.h"

#include "render/tiny_font.h"

#include "app/main_window.h"
#include "app/startup_device.h"
#include "devicelink/adb_front_end.h"
#include "devicelink/adb_target.h"
#include "devicelink/command_runner.h"
#include "mirror/audio_player.h"
#include "mirror/audio_player_winmm.h"
#include "mirror/center_roi_backend_d3d11.h"
#include "mirror/screen_receiver.h"
#include "render/tiny_font.h"
#include "ui/notice/startup_notice_win32.h"

namespace startup_services {

// The stream receivers join here as they are built; until then start-up runs without them.
void show_startup_notice(HINSTANCE instance) { ::show_startup_notice(instance); }

// The leading :: reaches the global function, which this one of the same name would otherwise
// hide.
std::string auto_pick_adb_device() { return ::auto_pick_adb_device(platform_adb_locator(), platform_command_runner()); }

void set_target_serial(const std::string& serial) { set_adb_target_serial(serial); }

namespace {

// A receiver with start and stop as start-up drives it.
template <class R>
class StreamAdapter final : public StreamComponent {
public:
    // Builds the receiver in place from forwarded arguments, so R needs no copy or move, and the
    // shared state arrives as a reference rather than a copy.
    template <class... Args>
    explicit StreamAdapter(Args&&... args) : receiver_(std::forward<Args>(args)...) {}
    void start() override { receiver_.start(); }
    void stop() override { receiver_.stop(); }

private:
    // Held by value: it is destroyed together with the adapter.
    R receiver_;
};

}  // namespace

std::unique_ptr<StreamComponent> make_screen_receiver(SharedViewState& shared, const LaunchOptions& options) {
    return std::make_unique<StreamAdapter<Receiver>>(shared, options.host, options.port,
                                                     kept_stream_forward(platform_stream_forwards(), kScreenForward));
}

std::unique_ptr<StreamComponent> make_audio_player(SharedViewState& shared) {
    return std::make_unique<StreamAdapter<AudioStreamPlayer>>(
        shared, kept_stream_forward(platform_stream_forwards(), kAudioForward), make_winmm_wave_out());
}

namespace {

// The centre-region receiver comes from its Direct3D 11 factory.
class OwnedStream final : public StreamComponent {
public:
    // Takes over a receiver that is already built, where StreamAdapter constructs its own; the
    // wrapper is then its sole owner.
    explicit OwnedStream(std::unique_ptr<CenterRoiVideoReceiver> receiver) : receiver_(std::move(receiver)) {}
    void start() override { receiver_->start(); }
    void stop() override { receiver_->stop(); }

private:
    std::unique_ptr<CenterRoiVideoReceiver> receiver_;
};

}  // namespace

// The diagnostic picture's text is drawn with the frame overlays' 5x7 font.
static int overlay_tiny_text(std::uint8_t* pixels, int width, int height, int x, int y, std::string_view text,
                             int scale, std::uint8_t byte0, std::uint8_t byte1, std::uint8_t byte2,
                             std::uint8_t byte3) {
    // A plain function with the drawer's signature, so its address can be handed to the receiver
    // below.
    return draw_tiny_text_opaque(pixels, width, height, x, y, text, scale, byte0, byte1, byte2, byte3);
}

// Needs a window whose presenter already has its device, which is why start-up calls it after
// initialize().
std::unique_ptr<StreamComponent> make_centre_region_receiver(SharedViewState& shared, PcMainWindow& window) {
    // static_cast checks nothing at run time, so the presenter must really hand out Direct3D 11
    // objects here.
    auto* device = static_cast<ID3D11Device*>(window.presenter().device());
    auto* context = static_cast<ID3D11DeviceContext*>(window.presenter().immediate_context());
    // Without both objects there is no centre stream; start-up tests for null and runs on without
    // it.
    if (!device || !context) return nullptr;
    return std::make_unique<OwnedStream>(
        make_d3d11_center_roi_receiver(shared, device, context, TinyTextDrawer{&overlay_tiny_text},
                                       kept_stream_forward(platform_stream_forwards(), kCenterVideoForward)));
}

}  // namespace startup_services
