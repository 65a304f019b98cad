// The default client's pieces: the program's socket service, its file system view and a real
// sleep.
#include <chrono>
#include <thread>

#include "app/shared/tcp_socket.h"
#include "devicelink/adb_front_end.h"
#include "devicelink/bundle_file_system.h"
#include "mapping/daemonlink/direct_touch_input.h"
#include "mapping/daemonlink/input_daemon_client.h"
#include "mapping/daemonlink/input_daemon_platform.h"

namespace {

constexpr std::uint32_t kLoopback = 0x7F000001;
// A loopback connect either completes or is refused at once; this only bounds a stuck system.
constexpr int kConnectTimeoutMs = 1000;
// adb closes a forwarded connection within a few milliseconds when nothing listens on the phone.
constexpr int kConfirmWaitMs = 150;
// The sends run on the main thread: a daemon or a forward that stops taking bytes (a Wi-Fi link
// gone half-open) makes a send fail after this long instead of freezing the window, and the link
// is deployed again.
constexpr int kSendTimeoutMs = 1000;
// How often the link's watch looks at its stop flag; a shut-down socket usually ends its wait at
// once, where it does not this bounds how long a disconnect waits for the watch.
constexpr int kWatchSliceMs = 250;

class TcpDaemonTransport final : public InputDaemonTransport {
public:
    bool startup() override { return input_daemon_socket_startup(); }
    SocketHandle create() override { return tcp_create(); }
    bool set_no_delay(SocketHandle socket) override { return tcp_set_no_delay(socket, true); }
    bool connect_loopback(SocketHandle socket, std::uint16_t port) override {
        if (tcp_connect(socket, kLoopback, port, kConnectTimeoutMs) != TcpConnectOutcome::Connected) return false;
        tcp_set_send_timeout(socket, kSendTimeoutMs);
        return true;
    }
    bool confirm_open(SocketHandle socket) override {
        if (!tcp_set_receive_timeout(socket, kConfirmWaitMs)) return false;
        std::uint8_t byte = 0;
        const std::int64_t got = tcp_recv(socket, &byte, 1);
        tcp_set_receive_timeout(socket, 0);
        // The daemon never writes, so only the wait running out (or stray bytes) means open.
        return got == kTcpRecvTimedOut || got > 0;
    }
    bool send_all(SocketHandle socket, const std::uint8_t* data, std::size_t size) override {
        return tcp_send_all(socket, data, size);
    }
    bool wait_closed(SocketHandle socket, const std::atomic<bool>& stop) override {
        std::uint8_t bytes[64];
        while (!stop.load()) {
            const int ready = tcp_wait_readable(socket, kWatchSliceMs);
            if (ready < 0) return !stop.load();
            if (ready == 0 || stop.load()) continue;
            const std::int64_t got = tcp_recv_once(socket, bytes, sizeof bytes);
            if (got == 0 || got == kTcpRecvFailed) return true;
        }
        return false;
    }
    void shutdown(SocketHandle socket) override { tcp_shutdown(socket); }
    void close(SocketHandle socket) override { tcp_close(socket); }
};

class PlatformDaemonHost final : public InputDaemonHost {
public:
    std::string executable_path() override { return platform_bundle_file_system().executable_path(); }
    bool is_file(const std::string& path) override {
        return platform_bundle_file_system().path_kind(path) == PathKind::File;
    }
    // The locator extracts one caller at a time and renames adb.exe into place last, so a stream
    // thread extracting at the same moment never hands either of them a half-written adb.
    std::string front_end_adb() override { return platform_adb_locator().locate().path; }
    void sleep_ms(int milliseconds) override { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }
    bool ansi_to_wide(std::string_view bytes, std::u16string& out) override {
        return ansi_code_page_to_wide(bytes, out);
    }
};

}  // namespace

InputDaemonTransport& platform_input_daemon_transport() {
    static TcpDaemonTransport transport;
    return transport;
}

InputDaemonHost& platform_input_daemon_host() {
    static PlatformDaemonHost host;
    return host;
}

InputDaemonClient::InputDaemonClient()
    : InputDaemonClient(platform_command_runner(), platform_input_daemon_transport(), platform_input_daemon_host(),
                        &platform_device_presence()) {}

PcDirectTouchInput::PcDirectTouchInput()
    : PcDirectTouchInput(platform_direct_touch_window(), platform_command_runner(), platform_input_daemon_transport(),
                         platform_input_daemon_host(), &platform_device_presence()) {}
