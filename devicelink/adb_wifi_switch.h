#pragma once
// Moving the phone's adb link between USB and Wi-Fi while the program runs: reading the phone's
// Wi-Fi address over USB, "tcpip 5555", "connect a.b.c.d:5555", and making the new serial the
// target of everything that talks to the phone. The window that owns the buttons and fields is
// reached through AdbSwitchHost, on the main thread. An action's adb runs can go to another thread:
// it then works on a copy of what it reads (AdbSwitchSnapshot) and hands back what it would have
// shown and changed (AdbSwitchOutcome), which the main thread applies.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "devicelink/adb_locator.h"
#include "devicelink/command_runner.h"

// Controls of the settings window's "ADB / WiFi 连接" group.
inline constexpr int kWifiOctet2Field = 3500;
inline constexpr int kWifiOctet3Field = 3501;
inline constexpr int kWifiOctet4Field = 3502;
inline constexpr int kWifiConnectButton = 3503;  // connect without the USB step
inline constexpr int kWifiFromUsbButton = 3504;  // connect with the USB step
inline constexpr int kAdbStatusLabel = 3505;
inline constexpr int kWifiFirstOctetLabel = 3506;  // "%d."
inline constexpr int kWiredWirelessButton = 3507;

inline constexpr std::u16string_view kAdbStatusInitial = u"ADB：当前有线；无线端口固定5555";
inline constexpr std::u16string_view kCaptionToWired = u"切到有线";
inline constexpr std::u16string_view kCaptionToWireless = u"切到无线";
inline constexpr std::u16string_view kWifiBoxCaption = u"WiFi模式";
inline constexpr std::u16string_view kWiredBoxCaption = u"ADB连接模式";
inline constexpr std::u16string_view kNeedWifiAddress =
    u"请输入手机局域网 IP 后三段，例如 168 / 1 / 4；USB连接时会自动读取当前设备IP。";
inline constexpr std::u16string_view kDetectFailed = u"WiFi：可USB连接后自动获取，或手动填写后三段";
inline constexpr std::u16string_view kDetectedPrefix = u"WiFi：自动获取到 ";
inline constexpr std::u16string_view kUsbToWifiFailedComma = u"WiFi：USB转无线失败，";
inline constexpr std::u16string_view kUsbToWifiFailedSpace = u"WiFi：USB转无线失败 ";
inline constexpr std::u16string_view kConnectFailedPrefix = u"WiFi：连接失败 ";
inline constexpr std::u16string_view kConnectFailedFallback = u"adb connect failed";
inline constexpr std::u16string_view kConnectedPrefix = u"WiFi：已连接 ";
inline constexpr std::u16string_view kConnectedSuffix = u"，已切到无线";
inline constexpr std::u16string_view kWiredPrefix = u"ADB：已切到有线 ";
inline constexpr std::u16string_view kWiredFailedPrefix = u"ADB：切换有线失败，";
inline constexpr std::u16string_view kPlugInUsb = u"请先插入USB设备并授权调试";
inline constexpr std::u16string_view kNoUsbDevice = u"未发现USB设备";
inline constexpr std::u16string_view kNoWlanAddress = u"已连接USB，但未读到 wlan0 IPv4";
// Label 3505 while an action's adb runs go on (the window takes no other action meanwhile).
inline constexpr std::u16string_view kDetectUnderWay = u"WiFi：正在读取手机IP…";
inline constexpr std::u16string_view kConnectUnderWay = u"WiFi：正在连接…";
inline constexpr std::u16string_view kUsbToWifiUnderWay = u"WiFi：正在USB转无线…";
inline constexpr std::u16string_view kWiredUnderWay = u"ADB：正在切到有线…";
inline constexpr int kAfterTcpipWaitMs = 800;
inline constexpr std::size_t kOctetFieldReadChars = 15;

// adb connected to the address asked: exit code 0 and a line that reads, in any letter case,
// "connected to <target>" or "already connected to <target>".
bool adb_connect_succeeded(std::int32_t exitCode, std::string_view output, std::string_view target);

// What the switch needs from the program around it. Every settings-window call does nothing (or
// reads empty) while the window does not exist.
class AdbSwitchHost {
public:
    virtual ~AdbSwitchHost() = default;
    virtual bool settings_window_exists() = 0;
    virtual std::u16string read_settings_item_text(int id) = 0;
    virtual void set_settings_item_text(int id, const std::u16string& text) = 0;
    // A modal warning box owned by the settings window.
    virtual void show_warning(const std::u16string& text, std::u16string_view caption) = 0;
    virtual void wait_ms(int milliseconds) = 0;
    // Ends the screen, centre-region and sound connections so their threads reconnect to the new target.
    virtual void close_capture_connections() = 0;
    virtual void connect_input_daemon() = 0;
    virtual void request_param_resend() = 0;
    virtual void set_status_text(const std::u16string& text) = 0;
};

// The fields of the main application object that the switch reads and writes.
struct AdbLinkState {
    std::u16string& wifiAddress;  // last connected "a.b.c.d:5555", saved with the settings
    int& wifiFirstOctet;          // shown as a label; clamped to 1..223 wherever it is used
    std::string& startupSerial;   // the current target; the input daemon link takes it from here
    bool& serialIsNetwork;        // the target is reached over Wi-Fi
};

// The actions of the "ADB / WiFi 连接" group that run adb.
enum class AdbSwitchAction {
    DetectAddress,        // auto_detect_wifi_ip, not forced (opening the window)
    ForcedDetectAddress,  // auto_detect_wifi_ip, forced
    ConnectWifi,          // "连接"
    UsbToWifi,            // "USB转无线"
    SwitchToWired,        // back to USB
    ToggleWiredWireless,  // "切到有线" / "切到无线"
};

// What an action reads of the window and the link state, copied when it begins.
struct AdbSwitchSnapshot {
    bool windowExists = false;
    std::map<int, std::u16string> items;  // the three octet fields as typed
    std::u16string wifiAddress;
    int wifiFirstOctet = 192;
    std::string startupSerial;
    bool serialIsNetwork = false;
};

// What an action leaves to the main thread, in the order the action made it.
struct AdbSwitchOutcome {
    struct Shown {
        bool warning = false;  // a warning box; else a control's text
        int id = 0;
        std::u16string text;
        std::u16string caption;
    };
    struct Retarget {
        std::string serial;
        bool wireless = false;
        std::u16string message;
    };
    bool result = false;
    std::vector<Shown> shown;
    std::optional<int> wifiFirstOctet;          // the detected or remembered address's first octet
    std::optional<std::u16string> wifiAddress;  // a Wi-Fi connect that worked
    std::optional<Retarget> retarget;           // the new target, applied last
};

class AdbWifiSwitch {
public:
    AdbWifiSwitch(AdbSwitchHost& host, AdbLocator& locator, CommandRunner& runner, AdbLinkState state)
        : host_(host), locator_(locator), runner_(runner, nullptr), state_(state) {}
    AdbWifiSwitch(const AdbWifiSwitch&) = delete;
    AdbWifiSwitch& operator=(const AdbWifiSwitch&) = delete;

    // The actions, their adb runs on the calling thread.
    bool connect_wifi(bool withUsbStep);
    void toggle_wired_wireless();
    bool switch_to_wired();
    bool auto_detect_wifi_ip(bool forced);
    bool read_device_wlan_ip(std::string& address, std::u16string& message);
    // No adb runs: the main thread's own.
    void switch_adb_target(const std::string& serial, bool wireless, const std::u16string& message);
    std::string build_wifi_target();
    bool read_ip_octet_field(int id, int& value);
    bool apply_saved_wifi_address(const std::string& address);
    void fill_wifi_ip_fields(const std::u16string& address);
    void update_wired_wireless_caption();

    // An action in three parts, for one whose adb runs go to another thread. The snapshot and the
    // apply belong to the main thread; run may go anywhere. A set cancel flag ends the adb run
    // under way and starts no other; wait stands for the pause after "tcpip".
    AdbSwitchSnapshot snapshot();
    // Whether the action would run adb at all (the unforced detection often has nothing to do).
    static bool runs_adb(AdbSwitchAction action, const AdbSwitchSnapshot& snapshot);
    // The label an action shows while it runs.
    static std::u16string_view under_way_text(AdbSwitchAction action, const AdbSwitchSnapshot& snapshot);
    static AdbSwitchOutcome run(AdbSwitchAction action, const AdbSwitchSnapshot& snapshot, AdbLocator& locator,
                                CommandRunner& runner, const std::atomic<bool>* cancel,
                                const std::function<void(int milliseconds)>& wait);
    void apply(const AdbSwitchOutcome& outcome);

private:
    // The runner of one action: while the located adb path cannot be quoted it starts nothing and
    // answers every command as failed with the reason; once the action's cancel flag is set it
    // starts nothing either, and a run under way ends.
    class ActionRunner final : public CommandRunner {
    public:
        ActionRunner(CommandRunner& inner, const std::atomic<bool>* cancel) : inner_(inner), cancel_(cancel) {}
        bool refused = false;

    private:
        CommandResult execute(const std::string& commandLine, const CommandRequest& request) override;
        CommandRunner& inner_;
        const std::atomic<bool>* cancel_;
    };
    class Recorder;
    AdbWifiSwitch(AdbSwitchHost& host, AdbLocator& locator, CommandRunner& runner, AdbLinkState state,
                  const std::atomic<bool>* cancel, Recorder* recorder)
        : host_(host), locator_(locator), runner_(runner, cancel), state_(state), recorder_(recorder) {}
    // The action's steps, here and now.
    bool perform(AdbSwitchAction action);
    bool run_and_apply(AdbSwitchAction action);
    bool connect_wifi_steps(bool withUsbStep);
    bool switch_to_wired_steps();
    bool detect_steps(bool forced);

    // Every adb action begins here: locate adb, quote its path, start its server (outcome ignored).
    std::string begin_adb_action();
    bool fail_wifi(const std::u16string& text);
    void set_number(int id, int value);

    AdbSwitchHost& host_;
    AdbLocator& locator_;
    ActionRunner runner_;
    AdbLinkState state_;
    Recorder* recorder_ = nullptr;  // set while the action runs on a copy
};
