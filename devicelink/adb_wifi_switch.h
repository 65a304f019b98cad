#pragma once
// Moving the phone's adb link between USB and Wi-Fi while the program runs: reading the phone's
// Wi-Fi address over USB, "tcpip 5555", "connect a.b.c.d:5555", and making the new serial the
// target of everything that talks to the phone. Runs on the main thread; every adb command blocks
// until it ends. The window that owns the buttons and fields is reached through AdbSwitchHost.
#include <cstdint>
#include <string>
#include <string_view>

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
    // Ends the screen and centre-region connections so their threads reconnect to the new target.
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

class AdbWifiSwitch {
public:
    AdbWifiSwitch(AdbSwitchHost& host, AdbLocator& locator, CommandRunner& runner, AdbLinkState state)
        : host_(host), locator_(locator), runner_(runner), state_(state) {}
    AdbWifiSwitch(const AdbWifiSwitch&) = delete;
    AdbWifiSwitch& operator=(const AdbWifiSwitch&) = delete;

    bool connect_wifi(bool withUsbStep);
    void toggle_wired_wireless();
    bool switch_to_wired();
    void switch_adb_target(const std::string& serial, bool wireless, const std::u16string& message);
    bool auto_detect_wifi_ip(bool forced);
    bool read_device_wlan_ip(std::string& address, std::u16string& message);
    std::string build_wifi_target();
    bool read_ip_octet_field(int id, int& value);
    bool apply_saved_wifi_address(const std::string& address);
    void fill_wifi_ip_fields(const std::u16string& address);
    void update_wired_wireless_caption();

private:
    // The runner of one action: while the located adb path cannot be quoted it starts nothing and
    // answers every command as failed with the reason.
    class ActionRunner final : public CommandRunner {
    public:
        explicit ActionRunner(CommandRunner& inner) : inner_(inner) {}
        bool refused = false;

    private:
        CommandResult execute(const std::string& commandLine, const CommandRequest& request) override;
        CommandRunner& inner_;
    };

    // Every adb action begins here: locate adb, quote its path, start its server (outcome ignored).
    std::string begin_adb_action();
    bool fail_wifi(const std::u16string& text);
    void set_number(int id, int value);

    AdbSwitchHost& host_;
    AdbLocator& locator_;
    ActionRunner runner_;
    AdbLinkState state_;
};
