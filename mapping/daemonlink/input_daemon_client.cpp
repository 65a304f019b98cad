#include "mapping/daemonlink/input_daemon_client.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <optional>

#include "devicelink/adb_locator.h"
#include "devicelink/adb_target.h"
#include "devicelink/adb_text.h"

namespace {

// Phone commands that end older daemons. They name the daemon and its folder literally.
constexpr std::array<std::string_view, 4> kKillCommands = {
    "for p in $(pidof tessild 2>/dev/null); do kill -9 $p; done",
    "killall -9 tessild 2>/dev/null || true",
    "pkill -9 -f /data/local/tmp/tessild 2>/dev/null || true",
    "pkill -9 -f tessild 2>/dev/null || true",
};
constexpr std::string_view kRemoveLogCommand = " shell rm -f /data/local/tmp/tessild.log 2>/dev/null";
// Standard input from /dev/null: a daemon left holding adb's shell input would keep that adb
// command from ever ending.
constexpr std::string_view kLogRedirect = " >/data/local/tmp/tessild.log 2>&1 </dev/null &";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool valid_rotation(std::int32_t rotation) { return rotation >= 0 && rotation <= 3; }

std::int32_t clamp_coordinate(std::int32_t value) { return std::clamp(value, 0, kTouchCoordinateMax); }

std::u16string ascii_wide(std::string_view text) { return std::u16string(text.begin(), text.end()); }

// A run of digits as a number, saturated just above the largest side that counts.
std::int64_t read_digits(std::string_view text, std::size_t& pos) {
    std::int64_t value = 0;
    while (pos < text.size() && is_digit(text[pos])) {
        if (value <= kMaxPhoneSide) value = value * 10 + (text[pos] - '0');
        ++pos;
    }
    return value;
}

bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c) || c == '_' || c == '-' || c == '.';
}

}  // namespace

std::string find_adb_executable(InputDaemonHost& host) {
    const std::string exe = host.executable_path();
    const std::size_t slash = exe.rfind('\\');
    // Without the executable's folder the bare names are tried against the current directory.
    const std::string folder = slash == std::string::npos ? std::string() : exe.substr(0, slash + 1);
    for (const std::string_view candidate : kAdbCandidates) {
        const std::string path = folder + std::string(candidate);
        if (host.is_file(path)) return path;
    }
    return host.front_end_adb();
}

bool parse_screen_size(std::string_view output, std::int32_t& width, std::int32_t& height) {
    bool found = false;
    std::size_t pos = 0;
    while (pos < output.size()) {
        if (!is_digit(output[pos])) {
            ++pos;
            continue;
        }
        const std::int64_t w = read_digits(output, pos);
        if (pos + 1 < output.size() && (output[pos] == 'x' || output[pos] == 'X') && is_digit(output[pos + 1])) {
            ++pos;
            const std::int64_t h = read_digits(output, pos);
            if (w >= 1 && w <= kMaxPhoneSide && h >= 1 && h <= kMaxPhoneSide) {
                width = static_cast<std::int32_t>(w);
                height = static_cast<std::int32_t>(h);
                found = true;
            }
        }
    }
    return found;
}

bool is_plain_socket_name(std::string_view name) {
    return !name.empty() && name.size() <= 106 && std::all_of(name.begin(), name.end(), is_name_char);
}

bool is_plain_remote_path(std::string_view path) {
    if (path.size() < 2 || path.front() != '/' || path.back() == '/') return false;
    if (path.find("..") != std::string_view::npos || path.find("//") != std::string_view::npos) return false;
    return std::all_of(path.begin(), path.end(), [](char c) { return c == '/' || is_name_char(c); });
}

std::u16string adb_output_text(std::string_view output, InputDaemonHost& host) {
    const std::string trimmed = trim_whitespace(output);
    if (is_valid_utf8(trimmed)) return utf8_to_utf16(trimmed);
    std::u16string wide;
    if (host.ansi_to_wide(trimmed, wide)) return wide;
    return {};
}

InputDaemonClient::InputDaemonClient(CommandRunner& runner, InputDaemonTransport& transport, InputDaemonHost& host,
                                     DevicePresence* presence)
    : runner_(runner), transport_(transport), host_(host), presence_(presence) {}

InputDaemonClient::~InputDaemonClient() { disconnect(); }

std::u16string InputDaemonClient::status_text() const {
    std::lock_guard<std::mutex> lock(statusMutex_);
    return status_;
}

void InputDaemonClient::set_status(std::u16string text) {
    std::lock_guard<std::mutex> lock(statusMutex_);
    status_ = std::move(text);
}

void InputDaemonClient::pause_ms(int milliseconds) {
    if (!cancelled_) host_.sleep_ms(milliseconds);
}

void InputDaemonClient::fail_with_output(std::u16string_view head, const CommandResult& result) {
    set_status(std::u16string(head) + adb_output_text(result.output, host_));
}

void InputDaemonClient::set_no_phone_status(std::string_view adbOutput) {
    const std::string trimmed = trim_whitespace(adbOutput);
    std::u16string text(daemon_status::kNoPhone);
    // A watch's "no device" and an empty answer read alike.
    text += trimmed.empty() ? ascii_wide(kNoDeviceText) : adb_output_text(trimmed, host_);
    set_status(std::move(text));
}

InputDaemonClient::Prefix InputDaemonClient::command_prefix(const InputDaemonConfig& config, bool pickWhenEmpty,
                                                            const std::atomic<bool>* cancel) {
    if (cancel == nullptr) cancel = &cancelled_;
    Prefix prefix;
    const std::string adb = config.adbPath.empty() ? find_adb_executable(host_) : config.adbPath;
    std::string quoted;
    if (!quote_adb_path(adb, quoted)) {
        prefix.error = std::string(kAdbPathHasQuote);
        return prefix;
    }
    prefix.serial = config.serial;
    if (pickWhenEmpty) {
        // While the watch knows the phone to be missing, nothing here looks for it on its own.
        if (presence_ != nullptr) {
            const std::string device = prefix.serial.empty() ? get_adb_target_serial() : prefix.serial;
            DevicePresence::Answer answer = presence_->ask(quoted, device, cancel);
            if (!answer.go) {
                prefix.missing = true;
                prefix.checkRunning = answer.checkRunning;
                prefix.failure = std::move(answer.failure);
                return prefix;
            }
        }
        if (prefix.serial.empty()) prefix.serial = remembered_or_picked_serial(runner_, quoted, cancel);
    }
    prefix.text = device_command_prefix(quoted, prefix.serial);
    prefix.ok = true;
    return prefix;
}

CommandResult InputDaemonClient::run(const std::string& prefix, std::string_view arguments, CommandWait wait,
                                     const std::atomic<bool>* cancel) {
    if (cancel == nullptr) cancel = &cancelled_;
    if (cancel->load()) return CommandResult{-1, std::string(kConnectCancelledText), CommandEnd::Cancelled};
    std::string line = prefix;
    line += arguments;
    line += kStderrRedirect;
    return runner_.run(line, CommandRequest{wait, cancel});
}

std::string InputDaemonClient::forward_remove_args() const {
    return " forward --remove tcp:" + std::to_string(localPort_);
}

void InputDaemonClient::remove_forward(const std::string& prefix) { run(prefix, forward_remove_args()); }

bool InputDaemonClient::connect(const InputDaemonConfig& config) {
    // The opening disconnect may have found the deployment's phone already.
    std::optional<Prefix> opening;
    disconnect_from(&config, &opening);

    // These stand unquoted in phone shell commands and in the forward target. Refused settings are
    // not taken over, so no later command line ever carries them.
    if (config.localPort < 1 || config.localPort > 65535) {
        set_status(std::u16string(daemon_status::kBadSetting) + u"port " +
                   ascii_wide(std::to_string(config.localPort)));
        return false;
    }
    if (!is_plain_socket_name(config.socketName)) {
        set_status(std::u16string(daemon_status::kBadSetting) + u"socket name");
        return false;
    }
    if (!is_plain_remote_path(config.remotePath)) {
        set_status(std::u16string(daemon_status::kBadSetting) + u"remote path");
        return false;
    }

    localPort_ = config.localPort;
    socketName_ = config.socketName;
    daemonFile_ = config.daemonFile;
    remotePath_ = config.remotePath;
    adbPath_ = config.adbPath;
    serial_ = config.serial;
    pushDaemon_ = config.pushDaemon;
    startDaemon_ = config.startDaemon;
    removeForward_ = config.removeForward;
    rotation_ = valid_rotation(config.rotation) ? config.rotation : -1;

    if (!transport_.startup()) {
        set_status(std::u16string(daemon_status::kWinsockFailed));
        return false;
    }

    const Prefix prefix = opening ? *opening : command_prefix(config, true);
    if (!prefix.ok) {
        if (prefix.missing) set_no_phone_status(prefix.failure.text);
        else set_status(std::u16string(daemon_status::kAdbUnusable) + ascii_wide(prefix.error));
        return false;
    }
    serial_ = prefix.serial;

    if (!prepare_forward(prefix.text)) return false;
    if (pushDaemon_ && !push_daemon(prefix.text)) return false;
    if (startDaemon_ && !start_daemon(prefix.text)) return false;
    if (!prepare_forward(prefix.text)) return false;
    if (!connect_socket()) return false;

    if (valid_rotation(rotation_)) send_display_config(rotation_, 0, 0, 0, 0);
    send_release_all();
    return true;
}

bool InputDaemonClient::prepare_forward(const std::string& prefix) {
    const CommandResult version = run(prefix, " version");
    if (version.exitCode != 0) {
        fail_with_output(daemon_status::kAdbUnusable, version);
        return false;
    }
    run(prefix, " start-server");
    const CommandResult state = run(prefix, " get-state", CommandWait::Quick);
    if (!note_device_state(presence_, serial_, state)) {
        set_no_phone_status(state.output);
        return false;
    }
    remove_forward(prefix);
    const CommandResult forward =
        run(prefix, " forward tcp:" + std::to_string(localPort_) + " localabstract:" + socketName_);
    if (forward.exitCode != 0) {
        fail_with_output(daemon_status::kForwardFailed, forward);
        return false;
    }
    return true;
}

bool InputDaemonClient::push_daemon(const std::string& prefix) {
    // A configured absolute path is taken as it is; a relative name is looked up only beside the
    // executable, so a file planted in the current directory is never sent to the phone.
    std::string local;
    if (is_absolute_windows_path(daemonFile_)) {
        if (host_.is_file(daemonFile_)) local = daemonFile_;
    } else if (!daemonFile_.empty()) {
        const std::string exe = host_.executable_path();
        const std::size_t slash = exe.rfind('\\');
        if (slash != std::string::npos) {
            const std::string beside = exe.substr(0, slash + 1) + daemonFile_;
            if (host_.is_file(beside)) local = beside;
        }
    }
    if (local.empty()) {
        set_status(std::u16string(daemon_status::kDaemonFileMissing));
        return false;
    }
    const CommandResult push = run(prefix, " push " + quote_command_arg(local) + " " + remotePath_);
    if (push.exitCode != 0) {
        fail_with_output(daemon_status::kPushFailed, push);
        return false;
    }
    const CommandResult chmod = run(prefix, " shell chmod 755 " + remotePath_);
    if (chmod.exitCode != 0) {
        fail_with_output(daemon_status::kChmodFailed, chmod);
        return false;
    }
    return true;
}

void InputDaemonClient::kill_daemon(const std::string& prefix) {
    remove_forward(prefix);
    for (const std::string_view command : kKillCommands) {
        run(prefix, " shell \"" + std::string(command) + "\"");
        pause_ms(kDaemonKillStepMs);
    }
    run(prefix, kRemoveLogCommand);
}

bool InputDaemonClient::start_daemon(const std::string& prefix) {
    kill_daemon(prefix);
    pause_ms(kDaemonAfterKillMs);
    std::string command = "nohup " + remotePath_ + " --socket " + socketName_;
    if (valid_rotation(rotation_)) command += " --rotation " + std::to_string(rotation_);
    command += kLogRedirect;
    const CommandResult start = run(prefix, " shell \"" + command + "\"");
    if (start.exitCode != 0) {
        fail_with_output(daemon_status::kStartFailed, start);
        return false;
    }
    pause_ms(kDaemonAfterStartMs);
    return true;
}

bool InputDaemonClient::connect_socket() {
    for (int attempt = 0; attempt < kDaemonConnectAttempts && !cancelled_; ++attempt) {
        const SocketHandle socket = transport_.create();
        if (socket == kInvalidSocketHandle) {
            set_status(std::u16string(daemon_status::kSocketFailed));
            return false;
        }
        transport_.set_no_delay(socket);
        // The forward answers every connect; only a connection still open after a short wait has
        // a daemon behind it.
        if (transport_.connect_loopback(socket, static_cast<std::uint16_t>(localPort_)) &&
            transport_.confirm_open(socket)) {
            {
                std::lock_guard<std::mutex> lock(socketMutex_);
                socket_ = socket;
                connected_ = true;
                std::lock_guard<std::mutex> statusLock(statusMutex_);
                status_ = std::u16string(daemon_status::kConnected);
            }
            start_watch(socket);
            return true;
        }
        transport_.close(socket);
        pause_ms(kDaemonConnectRetryMs);
    }
    set_status(std::u16string(daemon_status::kConnectFailed));
    return false;
}

void InputDaemonClient::start_watch(SocketHandle socket) {
    watchStop_ = false;
    watcher_ = std::thread([this, socket] { watch(socket); });
}

void InputDaemonClient::stop_watch() {
    if (!watcher_.joinable()) return;
    watcher_.join();
    watchStop_ = false;
}

void InputDaemonClient::watch(SocketHandle socket) {
    if (!transport_.wait_closed(socket, watchStop_) || watchStop_) return;
    // Only the first to find the link gone reports it: a failed send may have been quicker.
    bool up = true;
    if (!connected_.compare_exchange_strong(up, false)) return;
    set_status(std::u16string(daemon_status::kDisconnected));
    if (linkLostNotice_) linkLostNotice_();
}

void InputDaemonClient::close_link() {
    if (connected_) send_release_all();
    SocketHandle socket = kInvalidSocketHandle;
    {
        std::lock_guard<std::mutex> lock(socketMutex_);
        std::swap(socket, socket_);
    }
    if (socket != kInvalidSocketHandle) {
        // Ending both directions wakes the watch and ends a send blocked on a full link; the watch
        // ends, and a send that took the handle before the swap returns, before the handle is
        // closed, so neither ever touches a handle the system may have given out again. The watch
        // is told to stop first, so it never takes that wake for a lost link.
        watchStop_ = true;
        transport_.shutdown(socket);
        stop_watch();
        std::lock_guard<std::mutex> sendLock(sendMutex_);
        transport_.close(socket);
    }
    connected_ = false;
}

void InputDaemonClient::disconnect_from(const InputDaemonConfig* deployment, std::optional<Prefix>* resolved) {
    close_link();
    if (removeForward_) {
        // A client that has addressed no phone yet would send the removal to whichever device adb
        // takes, which adb refuses while two are listed: it goes to the deployment's phone.
        if (serial_.empty() && deployment != nullptr) {
            const Prefix prefix = command_prefix(*deployment, true);
            if (prefix.ok) remove_forward(prefix.text);
            if (resolved != nullptr) *resolved = prefix;
        } else {
            InputDaemonConfig fields;
            fields.adbPath = adbPath_;
            fields.serial = serial_;
            const Prefix prefix = command_prefix(fields, false);
            if (prefix.ok) remove_forward(prefix.text);
        }
    }
    set_status(std::u16string(daemon_status::kDisconnected));
}

void InputDaemonClient::disconnect() { disconnect_from(nullptr); }

void InputDaemonClient::disconnect_before(const InputDaemonConfig& deployment) { disconnect_from(&deployment); }

void InputDaemonClient::stop(int adbBudgetMs) {
    if (!cancelled_) {
        // The disconnect runs beside this thread so that the stop can end its adb run once the
        // budget is spent, whatever adb does.
        std::mutex mutex;
        std::condition_variable changed;
        bool done = false;
        std::thread disconnecting([&] {
            disconnect();
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
            changed.notify_all();
        });
        {
            std::unique_lock<std::mutex> lock(mutex);
            if (!changed.wait_for(lock, std::chrono::milliseconds(adbBudgetMs), [&] { return done; }))
                cancelled_ = true;
        }
        disconnecting.join();
    }
    cancelled_ = true;
    disconnect();
}

bool InputDaemonClient::send_packet(const InputDaemonPacket& packet) {
    const InputDaemonPacketBytes bytes = encode_input_daemon_packet(packet);
    // Held from reading the handle to the send's end: a disconnect closes the handle only under
    // it, so a send never writes to a closed handle.
    std::lock_guard<std::mutex> lock(sendMutex_);
    SocketHandle socket = kInvalidSocketHandle;
    {
        std::lock_guard<std::mutex> socketLock(socketMutex_);
        socket = socket_;
    }
    if (socket == kInvalidSocketHandle) return false;
    if (!transport_.send_all(socket, bytes.data(), bytes.size())) {
        connected_ = false;
        std::lock_guard<std::mutex> statusLock(statusMutex_);
        status_ = std::u16string(daemon_status::kSendFailed);
        return false;
    }
    return true;
}

bool InputDaemonClient::send_touch_down(std::int32_t slot, std::int32_t x, std::int32_t y) {
    return send_packet(make_input_daemon_packet(InputDaemonCommand::TouchDown, slot, clamp_coordinate(x),
                                                clamp_coordinate(y)));
}

bool InputDaemonClient::send_touch_move(std::int32_t slot, std::int32_t x, std::int32_t y) {
    return send_packet(make_input_daemon_packet(InputDaemonCommand::TouchMove, slot, clamp_coordinate(x),
                                                clamp_coordinate(y)));
}

bool InputDaemonClient::send_touch_up(std::int32_t slot) {
    return send_packet(make_input_daemon_packet(InputDaemonCommand::TouchUp, slot));
}

bool InputDaemonClient::send_key(std::int32_t linuxKeyCode, bool down) {
    return send_packet(make_input_daemon_packet(InputDaemonCommand::Key, linuxKeyCode, down ? 1 : 0));
}

bool InputDaemonClient::send_wheel(std::int32_t notches) {
    if (notches == 0) return true;
    return send_packet(make_input_daemon_packet(InputDaemonCommand::Wheel, notches));
}

bool InputDaemonClient::send_display_config(std::int32_t rotation, std::int32_t uiWidth, std::int32_t uiHeight,
                                            std::int32_t physWidth, std::int32_t physHeight) {
    return send_packet(make_input_daemon_packet(InputDaemonCommand::Config, valid_rotation(rotation) ? rotation : -1,
                                                uiWidth, uiHeight, physWidth, physHeight));
}

bool InputDaemonClient::send_release_all() {
    return send_packet(make_input_daemon_packet(InputDaemonCommand::ReleasePcTouches));
}

bool InputDaemonClient::query_phone_screen_size(const InputDaemonConfig& config, std::int32_t& width,
                                                std::int32_t& height, const std::atomic<bool>* cancel) {
    width = 0;
    height = 0;
    const std::atomic<bool>* stop = cancel != nullptr ? cancel : &cancelled_;
    Prefix prefix = command_prefix(config, true, stop);
    // Another stream's device check under way tells nothing about the phone yet: the size is asked
    // once that check has ended (it has a time limit), not given up for it.
    while (!prefix.ok && prefix.checkRunning && !stop->load()) {
        host_.sleep_ms(kDeviceCheckPollMs);
        prefix = command_prefix(config, true, stop);
    }
    if (!prefix.ok) return false;
    for (const std::string_view command :
         {std::string_view(" shell wm size"), std::string_view(" shell dumpsys display")}) {
        const CommandResult result = run(prefix.text, command, CommandWait::Normal, stop);
        std::int32_t w = 0;
        std::int32_t h = 0;
        if (result.exitCode == 0 && parse_screen_size(result.output, w, h)) {
            width = w;
            height = h;
            return true;
        }
    }
    return false;
}
