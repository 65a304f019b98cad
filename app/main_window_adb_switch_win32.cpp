// PcMainWindow's USB and Wi-Fi switch: the portable switch over the settings window's controls,
// its message boxes, the capture connections and the input daemon link. Its adb runs go to the
// switch's worker thread, so the windows keep answering; the outcome comes back as a posted message.
#include <windows.h>

#include <atomic>

#include "app/capture_connections.h"
#include "app/main_window.h"
#include "app/shared/tcp_socket.h"
#include "devicelink/adb_front_end.h"
#include "app/shared/win_messages.h"
#include "devicelink/adb_wifi_switch.h"
#include "devicelink/adb_wifi_switch_worker.h"

namespace {

// Counts characters without the terminating null, so the read buffer below is one larger. Text
// longer than 127 characters comes back cut to its first 127.
constexpr int kSettingsItemTextChars = 127;

// Copies the text one code unit at a time. That is enough on Windows, where wchar_t is also 16
// bits wide, so surrogate pairs come through unchanged.
std::wstring to_wstring(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }

}  // namespace

// Sits between the window and the portable switch. Calls from the window go down through driver_,
// and the driver reaches controls, message boxes and connections back through the host overrides,
// which mostly forward to owner_. It holds the window by reference, so it must not outlive it.
class PcMainWindow::AdbSwitchLink final : public AdbSwitchHost {
public:
    // The callback only posts a message carrying the ticket, so no window state is touched on the
    // worker's thread. With no window stored yet, nothing is posted.
    explicit AdbSwitchLink(PcMainWindow& owner)
        : owner_(owner),
          driver_(*this, platform_adb_locator(), platform_command_runner(),
                  AdbLinkState{owner.wifiAddress_, owner.wifiFirstOctet_, owner.startupSerial_, owner.serialIsNetwork_},
                  [this](std::uint64_t ticket) {
                      // On the worker's thread: the main window takes the outcome on its own.
                      if (HWND window = notifyWindow_.load())
                          PostMessageW(window, winmsg::kMsgAdbSwitchDone, static_cast<WPARAM>(ticket), 0);
                  }) {}
    AdbSwitchLink(const AdbSwitchLink&) = delete;
    AdbSwitchLink& operator=(const AdbSwitchLink&) = delete;
    // Stops the driver while all members still exist, since its callback reads notifyWindow_
    // through this object.
    ~AdbSwitchLink() override { driver_.stop(); }

    AdbWifiSwitch& operations() { return driver_.operations(); }
    bool begin(AdbSwitchAction action) {
        // Stored before the driver starts, so the callback finds a window to post to even if the
        // run ends at once. Taking it on each begin also picks up a handle that has changed since
        // the link was made.
        notifyWindow_ = owner_.window_;
        return driver_.begin(action);
    }
    void finish(std::uint64_t ticket) { driver_.finish(ticket); }
    void stop() { driver_.stop(); }

    bool settings_window_exists() override {
        // A non-null handle can outlive its window, so IsWindow is asked as well.
        return owner_.settingsView_.handle() != nullptr && IsWindow(owner_.settingsView_.handle());
    }
    std::u16string read_settings_item_text(int id) override { return owner_.read_settings_item_text(id); }
    void set_settings_item_text(int id, const std::u16string& text) override {
        // With the settings window closed, or without a control of this id, the text is dropped
        // silently.
        if (!settings_window_exists()) return;
        HWND item = GetDlgItem(owner_.settingsView_.handle(), id);
        if (item != nullptr) SetWindowTextW(item, to_wstring(text).c_str());
    }
    void show_warning(const std::u16string& text, std::u16string_view caption) override {
        // Without a settings window the box still appears, but has no owner. MessageBoxW returns
        // only once the user closes it, and messages go on being dispatched meanwhile, so window
        // state may have changed by then.
        MessageBoxW(settings_window_exists() ? owner_.settingsView_.handle() : nullptr, to_wstring(text).c_str(),
                    to_wstring(caption).c_str(), MB_OK | MB_ICONWARNING);
    }
    // Blocks the calling thread. The value must not be negative: -1 would become INFINITE in the
    // cast and the sleep would never end.
    void wait_ms(int milliseconds) override { Sleep(static_cast<DWORD>(milliseconds)); }
    void close_capture_connections() override {
        if (owner_.shared_ != nullptr) shut_down_capture_connections(*owner_.shared_, &tcp_shutdown);
    }
    void connect_input_daemon() override { owner_.connect_input_daemon(); }
    void request_param_resend() override { owner_.request_param_resend(); }
    void set_status_text(const std::u16string& text) override { owner_.set_status_text(text); }

private:
    PcMainWindow& owner_;
    // Atomic because begin writes it and the worker's callback reads it on another thread.
    std::atomic<HWND> notifyWindow_{nullptr};
    // Keep this the last member: it is built after the fields its callback uses and destroyed
    // before them.
    AdbSwitchDriver driver_;
};

PcMainWindow::AdbSwitchLink& PcMainWindow::adb_switch_link() {
    // Made on first use, from the window's address and serial fields at that moment. There is no
    // lock around the check, so calls have to come from one thread. A shared_ptr also lets the
    // header get by with a mere declaration of AdbSwitchLink.
    if (!adbSwitchLink_) adbSwitchLink_ = std::make_shared<AdbSwitchLink>(*this);
    return *adbSwitchLink_;
}

// The actions that run adb go to the switch's worker; their outcome comes back as a posted message.
bool PcMainWindow::connect_wifi(bool withUsbStep) {
    // The result is the one begin gives at the start; it says nothing about how the adb run ended.
    return adb_switch_link().begin(withUsbStep ? AdbSwitchAction::UsbToWifi : AdbSwitchAction::ConnectWifi);
}

void PcMainWindow::toggle_wired_wireless() { adb_switch_link().begin(AdbSwitchAction::ToggleWiredWireless); }

bool PcMainWindow::switch_to_wired() { return adb_switch_link().begin(AdbSwitchAction::SwitchToWired); }

bool PcMainWindow::auto_detect_wifi_ip(bool forced) {
    return adb_switch_link().begin(forced ? AdbSwitchAction::ForcedDetectAddress : AdbSwitchAction::DetectAddress);
}

void PcMainWindow::finish_adb_switch_action(std::uint64_t ticket) {
    // The ticket is the one the posted message carried. No link is created here, because without
    // one no action can have begun.
    if (adbSwitchLink_) adbSwitchLink_->finish(ticket);
}

void PcMainWindow::stop_adb_switch_action() {
    // The link object is kept, so later calls reach the same driver.
    if (adbSwitchLink_) adbSwitchLink_->stop();
}

void PcMainWindow::switch_adb_target(const std::string& serial, bool wireless, const std::u16string& message) {
    // Goes straight to the operations on the calling thread, without the worker or a ticket, as do
    // the helpers below.
    adb_switch_link().operations().switch_adb_target(serial, wireless, message);
}

bool PcMainWindow::read_device_wlan_ip(std::string& address, std::u16string& message) {
    return adb_switch_link().operations().read_device_wlan_ip(address, message);
}

std::string PcMainWindow::build_wifi_target() { return adb_switch_link().operations().build_wifi_target(); }

bool PcMainWindow::read_ip_octet_field(int id, int& value) {
    return adb_switch_link().operations().read_ip_octet_field(id, value);
}

bool PcMainWindow::apply_saved_wifi_address(const std::string& address) {
    return adb_switch_link().operations().apply_saved_wifi_address(address);
}

void PcMainWindow::fill_wifi_ip_fields(const std::u16string& address) {
    adb_switch_link().operations().fill_wifi_ip_fields(address);
}

void PcMainWindow::update_wired_wireless_caption() { adb_switch_link().operations().update_wired_wireless_caption(); }

std::u16string PcMainWindow::read_settings_item_text(int id) {
    // A closed settings window reads as empty text, so callers can't tell it from an empty field.
    if (settingsView_.handle() == nullptr || !IsWindow(settingsView_.handle())) return {};
    wchar_t buffer[kSettingsItemTextChars + 1] = {};
    // The returned length leaves out the null: a field holding "42" gives 2, and exactly two units
    // are copied. A missing control gives 0 and so an empty string.
    const UINT length = GetDlgItemTextW(settingsView_.handle(), id, buffer, kSettingsItemTextChars + 1);
    return std::u16string(buffer, buffer + length);
}

void PcMainWindow::connect_settings_adb_actions() {
    SettingsAdbActions actions;
    // Each action captures the bare this pointer, so the window must live for as long as the
    // actions can be called.
    actions.connectWifi = [this](bool withUsbStep) { return connect_wifi(withUsbStep); };
    actions.toggleWiredWireless = [this] { toggle_wired_wireless(); };
    actions.autoDetectWifiIp = [this](bool forced) { return auto_detect_wifi_ip(forced); };
    actions.fillWifiIpFields = [this](const std::u16string& address) { fill_wifi_ip_fields(address); };
    actions.updateWiredWirelessCaption = [this] { update_wired_wireless_caption(); };
    set_settings_adb_actions(std::move(actions));
}
