/*
 * Carries out the switch between USB and Wi-Fi adb: it finds the phone's address, connects to it,
 * or goes back to the cable. An action has three stages: snapshot() copies the window's fields and
 * the link state, run() performs the steps on that copy, and apply() replays the recorded result
 * on the real window and state. This lets the slow middle stage run on a worker thread while the
 * window is touched in the outer two. run_and_apply() does all three in a row on the caller's
 * thread.
 */
#include "devicelink/adb_wifi_switch.h"

#include <array>

#include "devicelink/adb_target.h"
#include "devicelink/adb_text.h"
#include "devicelink/usb_device_search.h"
#include "devicelink/wifi_address.h"

namespace {

// Probes of the phone's Wi-Fi address, tried in this order until one prints an address.
constexpr std::array<std::string_view, 4> kAddressProbes{
    " shell ip -f inet addr show wlan0",
    " shell ip route",
    " shell ifconfig wlan0",
    " shell getprop dhcp.wlan0.ipaddress",
};
// adb's own answers to a connect that worked; every failure text it prints ("failed to connect
// to A", "cannot connect to A: ... the connected party did not properly respond") differs.
constexpr std::array<std::string_view, 2> kConnectedForms{"connected to ", "already connected to "};
// In address order: entry i holds octet i + 1 of a parsed address, counted from 0.
constexpr int kOctetFields[3] = {kWifiOctet2Field, kWifiOctet3Field, kWifiOctet4Field};

std::string with_stderr(std::string line) { return line + std::string(kStderrRedirect); }

// Widens byte by byte, which is right for ASCII alone; text that may hold other characters goes
// through utf8_to_utf16.
std::u16string ascii_wide(std::string_view text) { return std::u16string(text.begin(), text.end()); }

std::u16string first_octet_label(int firstOctet) { return ascii_wide(std::to_string(firstOctet) + "."); }

std::u16string or_fallback(const std::u16string& text, std::u16string_view fallback) {
    return text.empty() ? std::u16string(fallback) : text;
}

}  // namespace

bool adb_connect_succeeded(std::int32_t exitCode, std::string_view output, std::string_view target) {
    if (exitCode != 0 || target.empty()) return false;
    const std::string lowTarget = to_lower_printable_ascii(utf8_to_utf16(std::string(target)));
    std::size_t pos = 0;
    // With <= an output that ends in a line feed gives one last empty line, which matches no form;
    // then pos is size + 1 and the loop ends.
    while (pos <= output.size()) {
        std::size_t end = output.find('\n', pos);
        if (end == std::string_view::npos) end = output.size();
        const std::string line =
            to_lower_printable_ascii(utf8_to_utf16(trim_whitespace(output.substr(pos, end - pos))));
        for (const std::string_view form : kConnectedForms) {
            if (line == std::string(form) + lowTarget) return true;
        }
        pos = end + 1;
    }
    return false;
}

// Refusal and cancellation come back as ordinary results with exit code -1, so the steps handle
// them on their normal failure paths and no process is started.
CommandResult AdbWifiSwitch::ActionRunner::execute(const std::string& commandLine, const CommandRequest& request) {
    if (refused) return CommandResult{-1, std::string(kAdbPathHasQuote), CommandEnd::NotStarted};
    if (cancel_ != nullptr && cancel_->load())
        return CommandResult{-1, std::string(kCommandCancelled), CommandEnd::Cancelled};
    // The request is copied because it is const. A cancel flag set by the caller is kept;
    // otherwise the action's flag is filled in, so requests such as quick_command() can be
    // cancelled too.
    CommandRequest withCancel = request;
    if (withCancel.cancel == nullptr) withCancel.cancel = cancel_;
    return inner_.run(commandLine, withCancel);
}

// The window and the link state as a worker thread sees them: the snapshot's fields, read and
// written in place, and a record of everything the action shows or changes.
class AdbWifiSwitch::Recorder final : public AdbSwitchHost {
public:
    // The snapshot and the wait function are held by reference and must outlive the recorder. The
    // items are copied, because steps write octets that later steps read back.
    Recorder(const AdbSwitchSnapshot& snapshot, const std::function<void(int)>& wait)
        : snapshot_(snapshot), items_(snapshot.items), wait_(wait) {}

    // Public because run() and switch_adb_target write to it directly.
    AdbSwitchOutcome outcome;

    bool settings_window_exists() override { return snapshot_.windowExists; }
    std::u16string read_settings_item_text(int id) override {
        // An id that was not in the snapshot reads as empty text, like a blank field.
        const auto found = items_.find(id);
        return found == items_.end() ? std::u16string() : found->second;
    }
    void set_settings_item_text(int id, const std::u16string& text) override {
        // Without a window nothing is stored or recorded, so a later read does not see text that
        // was never shown.
        if (!snapshot_.windowExists) return;
        items_[id] = text;
        outcome.shown.push_back({false, id, text, {}});
    }
    void show_warning(const std::u16string& text, std::u16string_view caption) override {
        outcome.shown.push_back({true, 0, text, std::u16string(caption)});
    }
    void wait_ms(int milliseconds) override {
        // Calling an empty std::function would throw, so a missing wait means no pause.
        if (wait_) wait_(milliseconds);
    }
    // The retarget is recorded whole (switch_adb_target); the main thread does these.
    void close_capture_connections() override {}
    void connect_input_daemon() override {}
    void request_param_resend() override {}
    void set_status_text(const std::u16string&) override {}

private:
    const AdbSwitchSnapshot& snapshot_;
    std::map<int, std::u16string> items_;
    const std::function<void(int)>& wait_;
};

// Reads the live window and state, so it belongs on the thread that owns them. The three octet
// fields are enough, as the steps read no other item.
AdbSwitchSnapshot AdbWifiSwitch::snapshot() {
    AdbSwitchSnapshot snapshot;
    snapshot.windowExists = host_.settings_window_exists();
    if (snapshot.windowExists) {
        for (const int id : kOctetFields) snapshot.items[id] = host_.read_settings_item_text(id);
    }
    snapshot.wifiAddress = state_.wifiAddress;
    snapshot.wifiFirstOctet = state_.wifiFirstOctet;
    snapshot.startupSerial = state_.startupSerial;
    snapshot.serialIsNetwork = state_.serialIsNetwork;
    return snapshot;
}

// Repeats the early exits of detect_steps on the snapshot, so a caller can tell beforehand whether
// an unforced detection would reach adb. The two must stay in step: a condition added to one is
// needed in the other.
bool AdbWifiSwitch::runs_adb(AdbSwitchAction action, const AdbSwitchSnapshot& snapshot) {
    if (action != AdbSwitchAction::DetectAddress) return true;
    if (!snapshot.windowExists || !snapshot.wifiAddress.empty()) return false;
    // Three typed octets: nothing to detect.
    for (const int id : kOctetFields) {
        int value = 0;
        const auto found = snapshot.items.find(id);
        const std::u16string text = found == snapshot.items.end() ? std::u16string() : found->second;
        // Cut to the same number of characters as in read_ip_octet_field, so both judge a field
        // alike.
        if (!parse_ip_octet_text(std::u16string_view(text).substr(0, kOctetFieldReadChars), value)) return true;
    }
    return false;
}

std::u16string_view AdbWifiSwitch::under_way_text(AdbSwitchAction action, const AdbSwitchSnapshot& snapshot) {
    switch (action) {
        case AdbSwitchAction::DetectAddress:
        case AdbSwitchAction::ForcedDetectAddress: return kDetectUnderWay;
        case AdbSwitchAction::UsbToWifi: return kUsbToWifiUnderWay;
        case AdbSwitchAction::SwitchToWired: return kWiredUnderWay;
        // The same test as in perform(), so the text names the direction that will really be
        // taken.
        case AdbSwitchAction::ToggleWiredWireless:
            if (snapshot.serialIsNetwork) return kWiredUnderWay;
            return kConnectUnderWay;
        case AdbSwitchAction::ConnectWifi: break;
    }
    return kConnectUnderWay;
}

AdbSwitchOutcome AdbWifiSwitch::run(AdbSwitchAction action, const AdbSwitchSnapshot& snapshot, AdbLocator& locator,
                                    CommandRunner& runner, const std::atomic<bool>* cancel,
                                    const std::function<void(int milliseconds)>& wait) {
    Recorder recorder(snapshot, wait);
    // The steps work on these four locals through AdbLinkState, so the live state stays untouched
    // and the changes can be read here afterwards.
    std::u16string wifiAddress = snapshot.wifiAddress;
    int wifiFirstOctet = snapshot.wifiFirstOctet;
    std::string startupSerial = snapshot.startupSerial;
    bool serialIsNetwork = snapshot.serialIsNetwork;
    AdbWifiSwitch steps(recorder, locator, runner,
                        AdbLinkState{wifiAddress, wifiFirstOctet, startupSerial, serialIsNetwork}, cancel, &recorder);
    recorder.outcome.result = steps.perform(action);
    // Just changed values are recorded; an empty one tells apply() to leave the live value alone.
    // The serial and its network flag are not compared, because a switch records them together as
    // the retarget.
    if (wifiFirstOctet != snapshot.wifiFirstOctet) recorder.outcome.wifiFirstOctet = wifiFirstOctet;
    if (wifiAddress != snapshot.wifiAddress) recorder.outcome.wifiAddress = wifiAddress;
    // The outcome is a member of the recorder, so without std::move it would be copied.
    return std::move(recorder.outcome);
}

// Replays texts and warnings in the order the steps produced them, then stores the address, then
// switches the target. The switch comes last because it reconnects and writes the final status
// text.
void AdbWifiSwitch::apply(const AdbSwitchOutcome& outcome) {
    for (const AdbSwitchOutcome::Shown& shown : outcome.shown) {
        if (shown.warning) host_.show_warning(shown.text, shown.caption);
        else host_.set_settings_item_text(shown.id, shown.text);
    }
    if (outcome.wifiFirstOctet) state_.wifiFirstOctet = *outcome.wifiFirstOctet;
    if (outcome.wifiAddress) state_.wifiAddress = *outcome.wifiAddress;
    if (outcome.retarget)
        switch_adb_target(outcome.retarget->serial, outcome.retarget->wireless, outcome.retarget->message);
}

bool AdbWifiSwitch::perform(AdbSwitchAction action) {
    switch (action) {
        case AdbSwitchAction::DetectAddress: return detect_steps(false);
        case AdbSwitchAction::ForcedDetectAddress: return detect_steps(true);
        case AdbSwitchAction::ConnectWifi: return connect_wifi_steps(false);
        case AdbSwitchAction::UsbToWifi: return connect_wifi_steps(true);
        case AdbSwitchAction::SwitchToWired: return switch_to_wired_steps();
        // A network target goes back to the cable; otherwise it connects over Wi-Fi without the
        // USB step.
        case AdbSwitchAction::ToggleWiredWireless:
            return state_.serialIsNetwork ? switch_to_wired_steps() : connect_wifi_steps(false);
    }
    return false;
}

// Blocks the caller until adb has finished; there is no cancel flag, and pauses go to the host's
// own wait.
bool AdbWifiSwitch::run_and_apply(AdbSwitchAction action) {
    const AdbSwitchOutcome outcome =
        run(action, snapshot(), locator_, runner_, nullptr, [this](int milliseconds) { host_.wait_ms(milliseconds); });
    apply(outcome);
    return outcome.result;
}

// Must precede the other adb commands of an action: it locates adb anew, sets or clears the
// refusal and starts the server. For a path that cannot be quoted the result is empty, and the
// refusal set before the first run stops the commands built from it. The start's own result is
// ignored, since a failure shows up in the next command.
std::string AdbWifiSwitch::begin_adb_action() {
    const AdbLocation adb = locator_.locate();
    std::string quoted;
    runner_.refused = !quote_adb_path(adb.path, quoted);
    runner_.run(with_stderr(quoted + " start-server"));
    return quoted;
}

void AdbWifiSwitch::set_number(int id, int value) {
    host_.set_settings_item_text(id, ascii_wide(std::to_string(value)));
}

// False both for a closed window and for text that is not an octet, so callers treat the two
// alike.
bool AdbWifiSwitch::read_ip_octet_field(int id, int& value) {
    if (!host_.settings_window_exists()) return false;
    const std::u16string text = host_.read_settings_item_text(id);
    return parse_ip_octet_text(std::u16string_view(text).substr(0, kOctetFieldReadChars), value);
}

// One unreadable field makes the whole target empty, which callers take as "no address entered".
// Fields 168, 1 and 23 supply the last three octets; the first comes from the link state because
// the window shows it as a label, not as a field.
std::string AdbWifiSwitch::build_wifi_target() {
    int octets[3] = {};
    for (int i = 0; i < 3; ++i) {
        if (!read_ip_octet_field(kOctetFields[i], octets[i])) return {};
    }
    return format_wifi_target(state_.wifiFirstOctet, octets[0], octets[1], octets[2]);
}

bool AdbWifiSwitch::apply_saved_wifi_address(const std::string& address) {
    std::array<int, 4> octets{};
    if (!parse_ipv4(address, octets)) return false;
    state_.wifiFirstOctet = clamp_wifi_first_octet(octets[0]);
    if (host_.settings_window_exists()) {
        host_.set_settings_item_text(kWifiFirstOctetLabel, first_octet_label(state_.wifiFirstOctet));
        for (int i = 0; i < 3; ++i) set_number(kOctetFields[i], octets[static_cast<std::size_t>(i) + 1]);
    }
    return true;
}

// With no usable address, blank second and third fields get 168 and 1, while typed values stay.
// The last field is not filled, so build_wifi_target() still returns empty until someone enters it
// or detection finds it.
void AdbWifiSwitch::fill_wifi_ip_fields(const std::u16string& address) {
    if (!host_.settings_window_exists()) return;
    const std::string narrow = utf16_to_utf8(address);
    if (!narrow.empty() && apply_saved_wifi_address(narrow)) return;
    host_.set_settings_item_text(kWifiFirstOctetLabel, first_octet_label(state_.wifiFirstOctet));
    if (host_.read_settings_item_text(kWifiOctet2Field).empty()) set_number(kWifiOctet2Field, 168);
    if (host_.read_settings_item_text(kWifiOctet3Field).empty()) set_number(kWifiOctet3Field, 1);
}

// The message has two meanings: on failure it is the reason, on success the note from the USB
// search, which may be empty. The address is written on success alone.
bool AdbWifiSwitch::read_device_wlan_ip(std::string& address, std::u16string& message) {
    const std::string quotedAdb = begin_adb_action();
    std::u16string found;
    const std::string serial = find_usb_device_serial(runner_, quotedAdb, &found);
    if (serial.empty()) {
        message = or_fallback(found, kNoUsbDevice);
        return false;
    }
    const std::string prefix = device_command_prefix(quotedAdb, serial);
    // Checked with the short limit first, so a device that is not ready fails here instead of in
    // four shell probes one after another.
    const CommandResult state = runner_.run(with_stderr(prefix + " get-state"), quick_command());
    if (!device_state_online(state)) {
        message = std::u16string(kNoUsbDevice);
        return false;
    }
    for (const std::string_view probe : kAddressProbes) {
        const CommandResult printed = runner_.run(with_stderr(prefix + std::string(probe)));
        std::string candidate;
        // The printed text decides, not the exit code: a probe without an address just leads to
        // the next one.
        if (find_ipv4_in_text(printed.output, candidate)) {
            address = candidate;
            message = found;
            return true;
        }
    }
    message = std::u16string(kNoWlanAddress);
    return false;
}

bool AdbWifiSwitch::auto_detect_wifi_ip(bool forced) {
    return run_and_apply(forced ? AdbSwitchAction::ForcedDetectAddress : AdbSwitchAction::DetectAddress);
}

// Unforced detection gives way to a remembered address and to three valid typed octets; forced
// detection overwrites both in the window. Without a window neither runs.
bool AdbWifiSwitch::detect_steps(bool forced) {
    if (!host_.settings_window_exists()) return false;
    // A remembered address takes precedence over what the phone reports now.
    if (!forced && !state_.wifiAddress.empty()) return false;
    if (!forced && !build_wifi_target().empty()) return false;
    std::string address;
    std::u16string message;
    if (!read_device_wlan_ip(address, message)) {
        host_.set_settings_item_text(kAdbStatusLabel, std::u16string(kDetectFailed));
        return false;
    }
    // Fills the fields and the first octet but does not set state_.wifiAddress; that waits for a
    // connect that worked.
    apply_saved_wifi_address(address);
    std::u16string label = std::u16string(kDetectedPrefix) + utf8_to_utf16(address);
    // The two escapes are full-width parentheses around the note.
    if (!message.empty()) label += u"\uFF08" + message + u"\uFF09";
    host_.set_settings_item_text(kAdbStatusLabel, label);
    return true;
}

// Returns false so that a failing step can report and leave in one statement.
bool AdbWifiSwitch::fail_wifi(const std::u16string& text) {
    host_.set_settings_item_text(kAdbStatusLabel, text);
    host_.show_warning(text, kWifiBoxCaption);
    return false;
}

bool AdbWifiSwitch::connect_wifi(bool withUsbStep) {
    return run_and_apply(withUsbStep ? AdbSwitchAction::UsbToWifi : AdbSwitchAction::ConnectWifi);
}

// Builds the target from the fields, detects the address if they are incomplete, optionally puts
// the phone into TCP mode over USB, and then connects. The target is switched at the very end, so
// a failure on the way leaves the current link in use.
bool AdbWifiSwitch::connect_wifi_steps(bool withUsbStep) {
    if (!host_.settings_window_exists()) return false;
    // The result is ignored, because the target built next shows whether an address is there.
    if (withUsbStep) detect_steps(false);
    std::string target = build_wifi_target();
    if (target.empty()) {
        // Forced, since a remembered address with blank fields would make the unforced call return
        // at once. Detection writes the octets through the host, and the second build reads them
        // back.
        detect_steps(true);
        target = build_wifi_target();
    }
    // The target goes into a command line: only the exact a.b.c.d:5555 form ever does.
    if (!is_wifi_target(target)) {
        host_.show_warning(std::u16string(kNeedWifiAddress), kWifiBoxCaption);
        return false;
    }
    const std::string quotedAdb = begin_adb_action();
    if (withUsbStep) {
        std::u16string found;
        const std::string serial = find_usb_device_serial(runner_, quotedAdb, &found);
        if (serial.empty()) return fail_wifi(std::u16string(kUsbToWifiFailedComma) + or_fallback(found, kPlugInUsb));
        // Addressed to the USB serial explicitly, because adb refuses a command without one when
        // several devices are attached.
        const CommandResult tcpip = runner_.run(with_stderr(device_command_prefix(quotedAdb, serial) + " tcpip " +
                                                            std::to_string(kWifiAdbPort)));
        if (tcpip.exitCode != 0) {
            return fail_wifi(std::u16string(kUsbToWifiFailedSpace) + utf8_to_utf16(trim_whitespace(tcpip.output)));
        }
        // The phone's adb daemon restarts to listen on TCP; give it a moment before connecting.
        host_.wait_ms(kAfterTcpipWaitMs);
    }
    // No serial here: connect speaks to the adb server, not to a device.
    const CommandResult connected = runner_.run(with_stderr(quotedAdb + " connect " + target));
    const std::string out = trim_whitespace(connected.output);
    // Gets the raw output, as it splits and trims the lines itself; the trimmed copy serves the
    // error text.
    const bool success = adb_connect_succeeded(connected.exitCode, connected.output, target);
    if (!success)
        return fail_wifi(std::u16string(kConnectFailedPrefix) +
                         or_fallback(utf8_to_utf16(out), kConnectFailedFallback));
    // Remembered with its port and just after success, so a mistyped address does not block later
    // detection.
    state_.wifiAddress = utf8_to_utf16(target);
    // adb lists a network device under its address and port, so the target doubles as the serial.
    switch_adb_target(target, true,
                      std::u16string(kConnectedPrefix) + utf8_to_utf16(target) + std::u16string(kConnectedSuffix));
    return true;
}

bool AdbWifiSwitch::switch_to_wired() { return run_and_apply(AdbSwitchAction::SwitchToWired); }

// Nothing is disconnected: the Wi-Fi link may stay open in adb, and the later commands simply
// address the USB serial. If no USB device is found, the current target remains.
bool AdbWifiSwitch::switch_to_wired_steps() {
    const std::string quotedAdb = begin_adb_action();
    std::u16string found;
    const std::string serial = find_usb_device_serial(runner_, quotedAdb, &found);
    if (!serial.empty()) {
        switch_adb_target(serial, false, std::u16string(kWiredPrefix) + utf8_to_utf16(serial));
        return true;
    }
    const std::u16string text = std::u16string(kWiredFailedPrefix) + or_fallback(found, kPlugInUsb);
    host_.set_settings_item_text(kAdbStatusLabel, text);
    host_.show_warning(text, kWiredBoxCaption);
    return false;
}

// The result is dropped because the steps have already shown a failure to the user.
void AdbWifiSwitch::toggle_wired_wireless() { run_and_apply(AdbSwitchAction::ToggleWiredWireless); }

// Works in two modes: with a recorder it notes the request, and without one it changes the live
// target. apply() later feeds the noted request into the second mode.
void AdbWifiSwitch::switch_adb_target(const std::string& serial, bool wireless, const std::u16string& message) {
    if (recorder_ != nullptr) {
        // On a copy: the main thread makes the switch once the action is done.
        recorder_->outcome.retarget = AdbSwitchOutcome::Retarget{serial, wireless, message};
        return;
    }
    // State and serial are set before the old connections close, so whatever reconnects afterwards
    // already finds the new target. The parameters are requested again after the input daemon's
    // connect call.
    state_.startupSerial = serial;
    state_.serialIsNetwork = wireless;
    set_adb_target_serial(serial);
    host_.close_capture_connections();
    host_.connect_input_daemon();
    host_.request_param_resend();
    if (host_.settings_window_exists()) {
        // Comes after serialIsNetwork is set, because the caption is derived from it.
        update_wired_wireless_caption();
        host_.set_settings_item_text(kAdbStatusLabel, message);
    }
    // Outside the window check, so the message is passed on even when the settings window is
    // closed.
    host_.set_status_text(message);
}

// The caption names what the next click does, not the present state: on a network target it offers
// the cable.
void AdbWifiSwitch::update_wired_wireless_caption() {
    if (!host_.settings_window_exists()) return;
    host_.set_settings_item_text(kWiredWirelessButton,
                                 std::u16string(state_.serialIsNetwork ? kCaptionToWired : kCaptionToWireless));
}
