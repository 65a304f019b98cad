// The USB/Wi-Fi switch with everything that talks to the phone: the three stream receivers through
// the kept forwards, and the daemon link. A scripted adb keeps a table of its forwards, and each
// local port is served by a stand-in for adb's forward that gives every connection to the device
// its port was forwarded to when the connection came, and keeps it there (as adb does) whatever the
// forward says later. After a switch in either direction every stream and the daemon link must
// leave the old device and come back on the new one.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "app/capture_connections.h"
#include "app/shared/auto_reset_event.h"
#include "app/shared/tcp_socket.h"
#include "devicelink/adb_target.h"
#include "devicelink/adb_wifi_switch.h"
#include "devicelink/stream_forward_keeper.h"
#include "mapping/daemonlink/input_daemon_client.h"
#include "mirror/audio_player.h"
#include "mirror/center_roi_receiver.h"
#include "mirror/screen_receiver.h"
#include "tests/devicelink/scripted_runner.h"
#include "tests/mapping/daemon_link_fakes.h"
#include "tests/mirror/center_roi_fakes.h"
#include "tests/mirror/fake_wave_out.h"

namespace {

using namespace std::chrono_literals;

constexpr char kUsbSerial[] = "R58M123";
constexpr char kWifiSerial[] = "192.168.1.23:5555";
// Far beyond what the streams need on an idle machine (well under a second).
constexpr auto kSettleTimeout = 60s;

template <typename Predicate>
bool eventually(Predicate p, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (p()) return true;
        std::this_thread::sleep_for(5ms);
    }
    return p();
}

// adb's forwards as the scripted adb has made them: local port -> device.
class ForwardTable {
public:
    void note(const std::string& line) {
        static const std::regex add(R"re(-s "([^"]+)" forward tcp:(\d+) localabstract:)re");
        static const std::regex remove(R"re(forward --remove tcp:(\d+))re");
        std::smatch m;
        std::lock_guard<std::mutex> lock(mutex_);
        if (std::regex_search(line, m, add)) devices_[std::stoi(m[2].str())] = m[1].str();
        else if (std::regex_search(line, m, remove)) devices_.erase(std::stoi(m[1].str()));
    }
    std::string device_of(int port) {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = devices_.find(port);
        return found == devices_.end() ? std::string() : found->second;
    }

private:
    std::mutex mutex_;
    std::map<int, std::string> devices_;
};

// The local end of one forward: a loopback listener whose connections go to the device the forward
// named when each came. The sound's connections are fed PCM without a pause; the others only have
// what the program sends read and dropped.
class ForwardedPort {
public:
    // forwardPort 0: the listener's own port, as the daemon link forwards the port it connects to.
    ForwardedPort(ForwardTable& table, int forwardPort, bool feedsSound) : table_(table), feedsSound_(feedsSound) {
        listener_ = tcp_listen_loopback(port_);
        forwardPort_ = forwardPort != 0 ? forwardPort : port_;
        accepting_ = std::thread([this] { accept_loop(); });
    }
    ~ForwardedPort() {
        stopping_ = true;
        accepting_.join();
        for (std::thread& t : serving_) t.join();
        tcp_close(listener_);
    }
    ForwardedPort(const ForwardedPort&) = delete;
    ForwardedPort& operator=(const ForwardedPort&) = delete;

    std::uint16_t port() const { return port_; }
    int forward_port() const { return forwardPort_; }
    // Devices of the connections still open, in the order they came.
    std::vector<std::string> open_on() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> out;
        for (const auto& c : connections_)
            if (c->open) out.push_back(c->device);
        return out;
    }

private:
    struct Connection {
        std::string device;
        std::atomic<bool> open{true};
    };

    void accept_loop() {
        while (!stopping_) {
            if (tcp_wait_readable(listener_, 20) != 1) continue;
            const SocketHandle s = tcp_accept(listener_);
            if (s == kInvalidSocketHandle) continue;
            auto connection = std::make_shared<Connection>();
            connection->device = table_.device_of(forwardPort_);
            std::lock_guard<std::mutex> lock(mutex_);
            connections_.push_back(connection);
            serving_.emplace_back([this, s, connection] { serve(s, *connection); });
        }
    }
    void serve(SocketHandle s, Connection& connection) {
        // 10 ms of 48 kHz stereo 16-bit sound, behind its big-endian length.
        std::vector<std::uint8_t> chunk(4 + 1920, 0);
        chunk[2] = 1920 >> 8;
        chunk[3] = 1920 & 0xFF;
        char sink[4096];
        while (!stopping_) {
            const int readable = tcp_wait_readable(s, 10);
            if (readable < 0) break;
            if (readable == 1 && tcp_recv_once(s, sink, sizeof(sink)) <= 0) break;
            if (feedsSound_ && !tcp_send_all(s, chunk.data(), chunk.size())) break;
        }
        connection.open = false;
        tcp_close(s);
    }

    ForwardTable& table_;
    int forwardPort_ = 0;
    const bool feedsSound_;
    std::uint16_t port_ = 0;
    SocketHandle listener_ = kInvalidSocketHandle;
    std::atomic<bool> stopping_{false};
    std::thread accepting_;
    std::mutex mutex_;
    std::vector<std::shared_ptr<Connection>> connections_;
    std::vector<std::thread> serving_;
};

class FixedLocator final : public AdbLocator {
public:
    AdbLocation locate() override { return {"C:\\Apps\\adb.exe", "local"}; }
};

std::int64_t steady_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The program around the switch: the settings window's fields in a map, the real end of the
// capture connections, and a daemon link deployed again for the new target.
class ProgramLink final : public AdbSwitchHost {
public:
    ProgramLink(SharedViewState& shared, InputDaemonClient& daemon, InputDaemonConfig config)
        : shared_(shared), daemon_(daemon), config_(std::move(config)) {}
    bool settings_window_exists() override { return true; }
    std::u16string read_settings_item_text(int id) override { return items_[id]; }
    void set_settings_item_text(int id, const std::u16string& text) override { items_[id] = text; }
    void show_warning(const std::u16string& text, std::u16string_view) override { warnings.push_back(text); }
    void wait_ms(int) override {}
    void close_capture_connections() override { shut_down_capture_connections(shared_, &tcp_shutdown); }
    // As the main window does it: the link's serial is the target's.
    void connect_input_daemon() override {
        daemon_.disconnect();
        InputDaemonConfig config = config_;
        config.serial = get_adb_target_serial();
        daemonConnected = daemon_.connect(config);
    }
    void request_param_resend() override {}
    void set_status_text(const std::u16string&) override {}

    std::vector<std::u16string> warnings;
    bool daemonConnected = false;

private:
    SharedViewState& shared_;
    InputDaemonClient& daemon_;
    InputDaemonConfig config_;
    std::map<int, std::u16string> items_;
};

struct SwitchCase {
    const char* name;
    std::string from;
    std::string to;
};

void PrintTo(const SwitchCase& c, std::ostream* os) { *os << c.name; }

class DeviceLinkSwitch : public ::testing::TestWithParam<SwitchCase> {
protected:
    ForwardTable table;
    FixedLocator locator;
    ScriptedRunner runner;
    ForwardedPort screenPort{table, kScreenForward.port, false};
    ForwardedPort audioPort{table, kAudioForward.port, true};
    ForwardedPort videoPort{table, kCenterVideoForward.port, false};
    ForwardedPort daemonPort{table, 0, false};
    StreamForwardKeeper keeper{locator, runner, &steady_ns};
    SharedViewState shared;
    AutoResetEvent frameReady;
    FakeBackendScript roiScript;
    FakeDaemonHost daemonHost;

    void SetUp() override {
        runner.onRun = [this](const std::string& line) { table.note(line); };
        runner.on(" devices", 0,
                  std::string("List of devices attached\n") + kWifiSerial + "\tdevice\n" + kUsbSerial + "\tdevice\n");
        runner.on(" version", 0, "Android Debug Bridge version 1.0.41\n");
        runner.on(" get-state", 0, "device\n");
        runner.on(" shell ip -f inet addr show wlan0", 0,
                  "3: wlan0: <UP>\n    inet 192.168.1.23/24 brd 192.168.1.255 scope global wlan0\n");
        runner.on(" tcpip 5555", 0, "restarting in TCP mode port: 5555\n");
        runner.on(" connect ", 0, std::string("already connected to ") + kWifiSerial + "\n");
        shared.frameReady = &frameReady;
    }
    void TearDown() override { set_adb_target_serial(""); }

    // Every stream and the daemon link has an open connection, and all of them are to the device.
    ::testing::AssertionResult all_on(const std::string& device) {
        for (ForwardedPort* p : {&screenPort, &audioPort, &videoPort, &daemonPort}) {
            const std::vector<std::string> open = p->open_on();
            if (open.empty())
                return ::testing::AssertionFailure() << "nothing connected through tcp:" << p->forward_port();
            for (const std::string& d : open) {
                if (d != device)
                    return ::testing::AssertionFailure() << "tcp:" << p->forward_port() << " still has a connection to "
                                                         << (d.empty() ? "no device" : d);
            }
        }
        return ::testing::AssertionSuccess();
    }
};

TEST_P(DeviceLinkSwitch, EveryStreamAndTheDaemonLinkLeaveTheOldDeviceForTheNewOne) {
    const SwitchCase& c = GetParam();
    set_adb_target_serial(c.from);

    ScreenReceiverOptions screenOptions;
    screenOptions.adbPort = screenPort.port();
    screenOptions.silenceLimit = 10min;  // nothing but the switch ends a connection here
    Receiver screen(shared, "", 0, kept_stream_forward(keeper, kScreenForward), screenOptions);
    AudioPlayerOptions audioOptions;
    audioOptions.port = audioPort.port();
    AudioStreamPlayer sound(shared, kept_stream_forward(keeper, kAudioForward), std::make_unique<FakeWaveOut>(),
                            audioOptions);
    CenterRoiReceiverOptions videoOptions;
    videoOptions.port = videoPort.port();
    roiScript.createResult = AVERROR_UNKNOWN;
    CenterRoiVideoReceiver video(
        shared, kept_stream_forward(keeper, kCenterVideoForward),
        [this] {
            return std::make_unique<CenterRoiDecoder>(std::make_unique<FakeGpuBackend>(roiScript), DebugLineSink{},
                                                      TinyTextDrawer{});
        },
        DebugLineSink{}, videoOptions);
    InputDaemonClient daemon(runner, platform_input_daemon_transport(), daemonHost);
    InputDaemonConfig daemonConfig;
    daemonConfig.localPort = daemonPort.port();

    std::u16string wifiAddress;
    int wifiFirstOctet = 192;
    std::string startupSerial = c.from;
    bool serialIsNetwork = is_network_device_serial(c.from);
    ProgramLink program(shared, daemon, daemonConfig);
    AdbWifiSwitch adbSwitch(program, locator, runner,
                            AdbLinkState{wifiAddress, wifiFirstOctet, startupSerial, serialIsNetwork});

    screen.start();
    sound.start();
    video.start();
    program.connect_input_daemon();
    ASSERT_TRUE(program.daemonConnected);
    ASSERT_TRUE(eventually([&] { return bool(all_on(c.from)); }, kSettleTimeout)) << all_on(c.from).message();

    // To Wi-Fi with the USB step ("USB转无线"), back with the switch button.
    if (serialIsNetwork) EXPECT_TRUE(adbSwitch.switch_to_wired());
    else EXPECT_TRUE(adbSwitch.connect_wifi(true));
    EXPECT_TRUE(program.warnings.empty());
    EXPECT_EQ(get_adb_target_serial(), c.to);
    EXPECT_TRUE(program.daemonConnected);
    EXPECT_TRUE(eventually([&] { return bool(all_on(c.to)); }, kSettleTimeout)) << all_on(c.to).message();

    video.stop();
    sound.stop();
    screen.stop();
    daemon.disconnect();
}

INSTANTIATE_TEST_SUITE_P(BothWays, DeviceLinkSwitch,
                         ::testing::Values(SwitchCase{"UsbToWifi", kUsbSerial, kWifiSerial},
                                           SwitchCase{"WifiToUsb", kWifiSerial, kUsbSerial}));

}  // namespace
