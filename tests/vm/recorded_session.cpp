#include "tests/vm/recorded_session.h"

#include <atomic>
#include <string>
#include <thread>

#include "app/shared/tcp_socket.h"
#include "mapping/daemonlink/direct_touch_input.h"
#include "mapping/controllers/key_codes.h"
#include "tests/devicelink/scripted_runner.h"
#include "tests/mapping/daemon_link_fakes.h"
#include "tests/tools/phonesim/fake_daemon.h"

namespace {

using pc_msg::kKeyDown;
using pc_msg::kKeyUp;
using pc_msg::kKillFocus;
using pc_msg::kLButtonDown;
using pc_msg::kLButtonUp;
using pc_msg::kMouseMove;
using pc_msg::kMouseWheel;

constexpr int kCloseWaitMs = 10000;

// Keyboard lParam of a first press and of a release: repeat count 1, the scan code, and for the
// release the previous-state and transition bits.
constexpr std::intptr_t key_press(int scanCode) { return 0x00000001 | (scanCode << 16); }
constexpr std::intptr_t key_release(int scanCode) {
    return static_cast<std::intptr_t>(0xC0000001u | (static_cast<std::uint32_t>(scanCode) << 16));
}
constexpr int kScanA = 0x1E;
constexpr int kScanF8 = 0x42;
constexpr int kVirtualKeyA = 'A';
constexpr int kVirtualKeyF8 = 0x77;
// One notch towards the user: WHEEL_DELTA -120 in the high word.
constexpr std::uintptr_t kWheelOneNotchBack = static_cast<std::uintptr_t>(0xFF880000u);

std::intptr_t point(int x, int y) {
    return static_cast<std::intptr_t>((static_cast<std::uint32_t>(y) << 16) | static_cast<std::uint32_t>(x));
}

// The phone's end of the adb forward, reduced to a tape: one connection, every byte kept in the
// order it came, until the client closes.
class ByteRecorder {
public:
    bool start() {
        listener_ = tcp_listen_loopback(port_);
        if (listener_ == kInvalidSocketHandle) return false;
        thread_ = std::thread([this] { record(); });
        return true;
    }
    // Waits for the client's close; a recorder that never got a client is woken first.
    void finish(bool clientConnected) {
        if (!thread_.joinable()) return;
        if (!clientConnected && !accepted_) {
            tcp_shutdown(listener_);
            wake_loopback_accept(port_);
        }
        thread_.join();
        tcp_close(listener_);
        listener_ = kInvalidSocketHandle;
    }
    ~ByteRecorder() { finish(false); }

    std::uint16_t port() const { return port_; }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    bool closed_by_client() const { return closedByClient_; }

private:
    void record() {
        const SocketHandle client = tcp_accept(listener_);
        if (client == kInvalidSocketHandle) return;
        accepted_ = true;
        tcp_set_receive_timeout(client, kCloseWaitMs);
        std::uint8_t buffer[512];
        for (;;) {
            const std::int64_t got = tcp_recv(client, buffer, sizeof buffer);
            if (got > 0) {
                bytes_.insert(bytes_.end(), buffer, buffer + got);
                continue;
            }
            closedByClient_ = got == 0;
            break;
        }
        tcp_close(client);
    }

    SocketHandle listener_ = kInvalidSocketHandle;
    std::uint16_t port_ = 0;
    std::thread thread_;
    std::atomic<bool> accepted_{false};
    bool closedByClient_ = false;
    std::vector<std::uint8_t> bytes_;
};

// The mirror window's shape for a picture drawn centred at its natural size.
struct View {
    std::int32_t clientWidth, clientHeight;
    float x, y;
    std::int32_t frameWidth, frameHeight;
};
// A 540x1200 portrait picture (the phone's screen at half size) in a 600x1200 window, then the
// same picture turned to landscape in a 1200x600 window.
constexpr View kPortrait{600, 1200, 30, 0, 540, 1200};
constexpr View kLandscape{1200, 600, 0, 30, 1200, 540};

class Session {
public:
    Session(FakeMirrorWindow& window, PcDirectTouchInput& input) : window_(window), input_(input) {}

    // A new picture size: the window follows it, the presenter reports where it drew.
    void show(const View& v) {
        window_.clientWidth = v.clientWidth;
        window_.clientHeight = v.clientHeight;
        input_.on_frame_size(v.frameWidth, v.frameHeight);
        input_.set_view_transform(v.x, v.y, static_cast<float>(v.frameWidth), static_cast<float>(v.frameHeight),
                                  v.frameWidth, v.frameHeight);
        view_ = v;
    }
    // Mouse messages at a pixel of the picture (the window adds the picture's offset).
    void mouse(std::uint32_t message, int px, int py) {
        std::intptr_t result = 0;
        input_.on_window_message(window_.handle, message, 0,
                                 point(static_cast<int>(view_.x) + px, static_cast<int>(view_.y) + py), result);
    }
    void message(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
        std::intptr_t result = 0;
        input_.on_window_message(window_.handle, message, wParam, lParam, result);
    }

private:
    FakeMirrorWindow& window_;
    PcDirectTouchInput& input_;
    View view_ = kPortrait;
};

}  // namespace

RecordedSession record_direct_touch_session() {
    RecordedSession out;
    ByteRecorder recorder;
    if (!recorder.start()) {
        out.error = "cannot listen on 127.0.0.1";
        return out;
    }

    ScriptedRunner adb;
    adb.on(" get-state", 0, "device");
    // The phone's size as the deployment asks it.
    adb.on(" shell wm size", 0,
           "Physical size: " + std::to_string(kRecordedPhoneWidth) + "x" + std::to_string(kRecordedPhoneHeight) + "\n");
    FakeDaemonHost host;
    FakeMirrorWindow window;
    InputDaemonConfig config;
    config.localPort = recorder.port();
    config.portraitRotation = 0;
    config.landscapeRotation = 1;

    bool connected = false;
    {
        PcDirectTouchInput input(window, adb, platform_input_daemon_transport(), host);
        connected = input.start(window.handle, config);  // ends with a release of the PC touches
        if (connected) {
            Session s(window, input);
            s.show(kPortrait);

            // A tap at a quarter of the picture.
            s.mouse(kLButtonDown, 135, 300);
            s.mouse(kLButtonUp, 135, 300);

            // A drag, with a mapping controller's finger on slot 1 joining and leaving halfway.
            s.mouse(kLButtonDown, 270, 600);
            s.mouse(kMouseMove, 324, 720);
            input.send_touch_down(1, 200000, 800000);
            s.mouse(kMouseMove, 378, 840);
            input.send_touch_up(1);
            s.mouse(kLButtonUp, 432, 960);

            s.message(kKeyDown, kVirtualKeyA, key_press(kScanA));
            s.message(kKeyUp, kVirtualKeyA, key_release(kScanA));
            s.message(kMouseWheel, kWheelOneNotchBack, point(300, 600));

            // The phone turns: the same spot of the picture under rotation 1, then under 3 after F8.
            s.show(kLandscape);
            s.mouse(kLButtonDown, 300, 135);
            s.mouse(kLButtonUp, 300, 135);
            s.message(kKeyDown, kVirtualKeyF8, key_press(kScanF8));
            s.mouse(kLButtonDown, 300, 135);
            // Focus goes while the button is held: the touch is lifted and the PC touches released.
            s.message(kKillFocus, 0, 0);

            // Back upright, two fingers held when the link is closed.
            s.show(kPortrait);
            s.mouse(kLButtonDown, 405, 900);
            input.send_touch_down(1, 250000, 100000);
            input.stop();
        }
    }
    recorder.finish(connected);
    out.bytes = recorder.bytes();
    if (!connected) {
        out.error = "the client did not connect to the recorder";
    } else if (!recorder.closed_by_client()) {
        out.error = "the client's connection did not close";
    } else {
        out.ok = true;
    }
    return out;
}
