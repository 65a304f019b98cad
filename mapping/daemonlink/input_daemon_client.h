#pragma once
// The desktop program's end of the link to tessild: deploys the daemon through adb, opens one TCP
// connection through the adb forward and writes 36-byte command packets on it. Nothing comes back.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "app/shared/shared_view_state.h"
#include "daemon/input_daemon_packet.h"
#include "devicelink/command_runner.h"
#include "devicelink/device_presence.h"

// The connection settings; the main application object builds a fresh one for every (re)connect.
struct InputDaemonConfig {
    std::int32_t localPort = 18889;
    std::string socketName = "zandrel_tessil";
    std::string daemonFile = "tessild";
    std::string remotePath = "/data/local/tmp/tessild";
    std::string adbPath;  // empty: find_adb_executable
    std::string serial;   // empty: the device link's target serial, picked when it has none
    bool pushDaemon = true;
    bool startDaemon = true;
    bool removeForward = true;
    std::int32_t rotation = -1;  // forced on the daemon, 0..3; anything else is none
    bool touchEnabled = true;
    bool keysEnabled = true;
    bool wheelEnabled = true;
    std::int32_t touchSlot = 0;
    std::int32_t portraitRotation = -1;
    std::int32_t landscapeRotation = -1;
};

// The TCP side of the link. The platform one runs over the program's socket service; tests hand
// in a fake or a loopback one.
class InputDaemonTransport {
public:
    virtual ~InputDaemonTransport() = default;
    // Starts the socket library once per process; the outcome is remembered and never undone.
    virtual bool startup() = 0;
    virtual SocketHandle create() = 0;  // kInvalidSocketHandle on failure
    virtual bool set_no_delay(SocketHandle socket) = 0;
    virtual bool connect_loopback(SocketHandle socket, std::uint16_t port) = 0;
    // The adb forward accepts every connect and closes it at once when nothing listens on the
    // phone; true when the connection is still open after a short wait.
    virtual bool confirm_open(SocketHandle socket) = 0;
    virtual bool send_all(SocketHandle socket, const std::uint8_t* data, std::size_t size) = 0;
    // Blocks until the connection ends from the other side or fails (true), or until stop reads
    // true (false). The daemon never writes, so a socket that turns readable has lost its daemon;
    // stray bytes are dropped. Runs on a thread of its own beside the sends.
    virtual bool wait_closed(SocketHandle socket, const std::atomic<bool>& stop) = 0;
    // Ends both directions, so that a wait_closed on another thread returns soon; never closes.
    virtual void shutdown(SocketHandle socket) = 0;
    virtual void close(SocketHandle socket) = 0;
};

// The few things the client needs from the machine besides adb and sockets.
class InputDaemonHost {
public:
    virtual ~InputDaemonHost() = default;
    // Full path of the running program (Windows separators), empty when it cannot be read.
    virtual std::string executable_path() = 0;
    // True for an existing file that is not a directory.
    virtual bool is_file(const std::string& path) = 0;
    // The adb the device link's front end runs (adb.exe beside the program, else the tool bundle's
    // copy, extracted when missing, else "adb"). May run beside the stream threads' own lookups.
    virtual std::string front_end_adb() = 0;
    virtual void sleep_ms(int milliseconds) = 0;
    // Bytes in the system's ANSI code page as wide text; false when they cannot be converted.
    virtual bool ansi_to_wide(std::string_view bytes, std::u16string& out) = 0;
};

// Status texts shown on the status line.
namespace daemon_status {
inline constexpr std::u16string_view kNotConnected = u"tessil未连接";
inline constexpr std::u16string_view kDisconnected = u"tessil：已断开";
inline constexpr std::u16string_view kConnected = u"tessil：已连接";
inline constexpr std::u16string_view kWinsockFailed = u"tessil：WSAStartup失败";
inline constexpr std::u16string_view kAdbUnusable = u"tessil：adb不可用 ";
inline constexpr std::u16string_view kNoPhone = u"tessil：未连接手机 ";
inline constexpr std::u16string_view kForwardFailed = u"tessil：adb forward失败 ";
inline constexpr std::u16string_view kDaemonFileMissing = u"tessil：找不到tessild，请放到EXE同目录或设置路径";
inline constexpr std::u16string_view kPushFailed = u"tessil：adb push失败 ";
inline constexpr std::u16string_view kChmodFailed = u"tessil：chmod失败 ";
inline constexpr std::u16string_view kStartFailed = u"tessil：启动daemon失败 ";
inline constexpr std::u16string_view kSocketFailed = u"tessil：socket创建失败";
inline constexpr std::u16string_view kConnectFailed = u"tessil：连接daemon失败，请看 /data/local/tmp/tessild.log";
inline constexpr std::u16string_view kSendFailed = u"tessil：发送失败";
// Settings that would reach the phone's shell are refused unless they are plain names.
inline constexpr std::u16string_view kBadSetting = u"tessil：连接参数无效 ";
}  // namespace daemon_status

inline constexpr std::string_view kNoDeviceText = "no device";
inline constexpr std::string_view kConnectCancelledText = "connect cancelled";
inline constexpr int kDaemonConnectAttempts = 30;
inline constexpr int kDaemonConnectRetryMs = 100;
inline constexpr int kDaemonKillStepMs = 80;
inline constexpr int kDaemonAfterKillMs = 120;
inline constexpr int kDaemonAfterStartMs = 250;
inline constexpr std::int32_t kTouchCoordinateMax = 1000000;
inline constexpr int kMaxPhoneSide = 100000;
// How often a size query asks the device watch again while another stream's check runs.
inline constexpr int kDeviceCheckPollMs = static_cast<int>(DevicePresence::kCheckRunningRetryNs / 1'000'000);

// The adb candidates beside the executable, in the order they are tried.
inline constexpr std::string_view kAdbCandidates[] = {"adb.exe", "platform-tools\\adb.exe", "tools\\adb.exe",
                                                      "tools\\adb\\adb.exe", "mirror\\adb.exe"};

// The adb the client runs when no path is configured: the first existing candidate in the
// executable's folder (the current directory when the executable's path is unknown), else the
// front end's adb, so a one-file build deploys the daemon with the bundle's adb.
std::string find_adb_executable(InputDaemonHost& host);

// The last WxH pair (each 1..100000) in adb output, as "wm size" and "dumpsys display" print it.
bool parse_screen_size(std::string_view output, std::int32_t& width, std::int32_t& height);

// Plain names that can stand unquoted inside a phone shell command.
bool is_plain_socket_name(std::string_view name);
bool is_plain_remote_path(std::string_view path);

// Trimmed adb output as wide text: UTF-8, else the ANSI code page, else empty.
std::u16string adb_output_text(std::string_view output, InputDaemonHost& host);

class InputDaemonClient {
public:
    // The platform's runner, sockets, host and device watch.
    InputDaemonClient();
    // With a presence, the link shares the device link's watch over a missing device: while the
    // phone is missing a connect runs no adb command of its own, and a connect that finds it
    // missing tells the watch.
    InputDaemonClient(CommandRunner& runner, InputDaemonTransport& transport, InputDaemonHost& host,
                      DevicePresence* presence = nullptr);
    ~InputDaemonClient();
    InputDaemonClient(const InputDaemonClient&) = delete;
    InputDaemonClient& operator=(const InputDaemonClient&) = delete;

    // The whole deployment and connection; true when connected. It may run on a thread of its
    // own while the main thread goes on (sends then fail until it has connected).
    bool connect(const InputDaemonConfig& config);
    // Makes a connect running on another thread give up: the adb command under way is ended with
    // everything it started, and no further command, wait or connect attempt follows. Stays in
    // force until allow_connect.
    void cancel_connect() { cancelled_ = true; }
    void allow_connect() { cancelled_ = false; }
    // Lifts the PC touches when connected, closes the link, removes the forward.
    void disconnect();
    // The same before a deployment: a client that has addressed no phone yet removes the forward
    // on the phone the deployment addresses (its serial, else the device link's target, picked
    // when there is none).
    void disconnect_before(const InputDaemonConfig& deployment);
    // The program's stop: a disconnect whose adb run (the forward's removal) is ended, with
    // everything it started, once adbBudgetMs have passed. The cancel stays in force afterwards,
    // so no later disconnect or destruction runs adb again until allow_connect; a stop while the
    // cancel is in force runs none.
    void stop(int adbBudgetMs);
    // Called on the link's watch thread when the daemon's end closes while the link is up (the
    // link then counts as down, status "tessil：已断开"); not for a disconnect. Set it before the
    // first connect.
    void set_link_lost_notice(std::function<void()> notice) { linkLostNotice_ = std::move(notice); }
    bool is_connected() const { return connected_.load(); }
    std::u16string status_text() const;

    bool send_touch_down(std::int32_t slot, std::int32_t x, std::int32_t y);
    bool send_touch_move(std::int32_t slot, std::int32_t x, std::int32_t y);
    bool send_touch_up(std::int32_t slot);
    bool send_key(std::int32_t linuxKeyCode, bool down);
    bool send_wheel(std::int32_t notches);  // 0 sends nothing and returns true
    bool send_display_config(std::int32_t rotation, std::int32_t uiWidth, std::int32_t uiHeight, std::int32_t physWidth,
                             std::int32_t physHeight);
    bool send_release_all();

    // "wm size", else "dumpsys display"; width and height 0 and false when neither gives a size.
    // While the device watch runs another stream's check, it waits for that check's end first.
    // cancel (the client's own connect cancel when null) ends the adb run under way and the wait.
    // Safe on a thread of its own beside the sends.
    bool query_phone_screen_size(const InputDaemonConfig& config, std::int32_t& width, std::int32_t& height,
                                 const std::atomic<bool>* cancel = nullptr);

private:
    struct Prefix {
        bool ok = false;
        std::string text;            // quoted adb, " -s " and the quoted serial
        std::string serial;          // the serial in text, empty when none
        std::string error;           // why no prefix could be built
        bool missing = false;        // the device watch knows the phone to be missing
        bool checkRunning = false;   // ... and another caller's check of it is under way
        DeviceStateFailure failure;  // what adb last said about it then
    };
    // With pickWhenEmpty, a config without a serial takes the device link's target (picking and
    // remembering one when it has none), so the daemon and the streams address the same phone;
    // and while the device watch knows the phone to be missing, no prefix is given.
    // cancel: the client's connect cancel when null.
    Prefix command_prefix(const InputDaemonConfig& config, bool pickWhenEmpty,
                          const std::atomic<bool>* cancel = nullptr);
    CommandResult run(const std::string& prefix, std::string_view arguments, CommandWait wait = CommandWait::Normal,
                      const std::atomic<bool>* cancel = nullptr);
    bool prepare_forward(const std::string& prefix);
    bool push_daemon(const std::string& prefix);
    void kill_daemon(const std::string& prefix);
    bool start_daemon(const std::string& prefix);
    bool connect_socket();
    // A thread per connection waits for the daemon's end to close, so a lost link is noticed
    // (and redeployed) before the next input rather than by that input's failed send.
    void start_watch(SocketHandle socket);
    // Once the watch has been told to stop and its socket shut down: waits for it to end.
    void stop_watch();
    void watch(SocketHandle socket);
    bool send_packet(const InputDaemonPacket& packet);
    // Lifts the PC touches when connected and closes the link; runs no adb.
    void close_link();
    // close_link, then the forward's removal; on the deployment's phone when the client has none,
    // whose prefix then goes to resolved.
    void disconnect_from(const InputDaemonConfig* deployment, std::optional<Prefix>* resolved = nullptr);
    void remove_forward(const std::string& prefix);
    void set_status(std::u16string text);
    void pause_ms(int milliseconds);
    void fail_with_output(std::u16string_view head, const CommandResult& result);
    // "tessil：未连接手机 " and adb's words, or "no device" when it said nothing.
    void set_no_phone_status(std::string_view adbOutput);
    std::string forward_remove_args() const;

    CommandRunner& runner_;
    InputDaemonTransport& transport_;
    InputDaemonHost& host_;
    DevicePresence* presence_;

    // Connection fields copied from the last connect.
    std::int32_t localPort_ = 18889;
    std::string socketName_ = "zandrel_tessil";
    std::string daemonFile_ = "tessild";
    std::string remotePath_ = "/data/local/tmp/tessild";
    std::string adbPath_;
    std::string serial_;
    bool pushDaemon_ = true;
    bool startDaemon_ = true;
    bool removeForward_ = true;
    std::int32_t rotation_ = -1;

    std::atomic<bool> connected_{false};
    std::atomic<bool> cancelled_{false};
    // Lock order: sendMutex_, then socketMutex_, then statusMutex_. A send holds sendMutex_ from
    // reading socket_ to its end; a disconnect closes the handle it took out only under it.
    mutable std::mutex socketMutex_;
    SocketHandle socket_ = kInvalidSocketHandle;
    std::mutex sendMutex_;
    mutable std::mutex statusMutex_;
    std::u16string status_{daemon_status::kNotConnected};

    std::thread watcher_;
    std::atomic<bool> watchStop_{false};
    std::function<void()> linkLostNotice_;
};

// The platform's pieces for the default client.
InputDaemonTransport& platform_input_daemon_transport();
InputDaemonHost& platform_input_daemon_host();
