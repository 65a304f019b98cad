#pragma once
// An AdbSwitchHost that keeps the settings window's controls in a map and records, in order,
// everything the switch asks of the program around it.
#include <map>
#include <string>
#include <vector>

#include "devicelink/adb_target.h"
#include "devicelink/adb_text.h"
#include "devicelink/adb_wifi_switch.h"

class FakeSwitchHost final : public AdbSwitchHost {
public:
    struct Warning {
        std::u16string text;
        std::u16string caption;
    };

    bool windowExists = true;
    std::map<int, std::u16string> items;
    std::vector<Warning> warnings;
    std::vector<int> waits;
    std::vector<std::string> events;  // close, daemon <serial>, resend, status

    // The fields of the main application object.
    std::u16string wifiAddress;
    int wifiFirstOctet = 192;
    std::string startupSerial;
    bool serialIsNetwork = false;

    AdbLinkState state() { return AdbLinkState{wifiAddress, wifiFirstOctet, startupSerial, serialIsNetwork}; }

    void set_fields(const std::u16string& second, const std::u16string& third, const std::u16string& fourth) {
        items[kWifiOctet2Field] = second;
        items[kWifiOctet3Field] = third;
        items[kWifiOctet4Field] = fourth;
    }
    std::u16string item(int id) const {
        const auto found = items.find(id);
        return found == items.end() ? std::u16string() : found->second;
    }
    std::u16string status;

    bool settings_window_exists() override { return windowExists; }
    std::u16string read_settings_item_text(int id) override { return windowExists ? item(id) : std::u16string(); }
    void set_settings_item_text(int id, const std::u16string& text) override {
        if (windowExists) items[id] = text;
    }
    void show_warning(const std::u16string& text, std::u16string_view caption) override {
        warnings.push_back({text, std::u16string(caption)});
    }
    void wait_ms(int milliseconds) override { waits.push_back(milliseconds); }
    void close_capture_connections() override { events.push_back("close"); }
    // The daemon link must already see the new target when it restarts.
    void connect_input_daemon() override {
        events.push_back("daemon " + startupSerial + " " + get_adb_target_serial());
    }
    void request_param_resend() override { events.push_back("resend"); }
    void set_status_text(const std::u16string& text) override {
        status = text;
        events.push_back("status");
    }
};
