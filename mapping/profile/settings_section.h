#pragma once
// The "# ZDSETTINGS2" section of a slot file: the "settings2" line with the 36 values of
// AppSettings, then one keyword line each for the other persisted settings.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "mapping/profile/app_settings.h"

class SlotLineTally;

inline constexpr char kSettingsSectionHeader[] = "# ZDSETTINGS2";
inline constexpr int kSettings2ValueCount = 36;

// Everything the settings section persists apart from the desktop pet: AppSettings and the three
// plain fields of the main window.
struct SlotSettings {
    AppSettings app;
    bool wheelswitch = false;    // wheel drives the wheel-to-swipe emulation
    bool blockunbound = false;   // unbound keys are dropped instead of sent to the phone
    std::u16string wifiAddress;  // remembered Wi-Fi adb address (keyword "wifi")

    bool operator==(const SlotSettings&) const = default;
};

// The desktop pet's state as the section writes and reads it.
struct PetSnapshot {
    int32_t mode = 0;  // 0..2
    int32_t x = 0;
    int32_t y = 0;
    float scale = 0.3f;
};

std::string write_settings_section_text(const SlotSettings& settings, const PetSnapshot& pet);

// What reading the section found besides the fields it stored. The pet lines are handed back for
// the pet window to apply (last line of each keyword wins).
struct SettingsSectionResult {
    bool complete = false;           // a whole "settings2" line was read
    std::optional<int32_t> petMode;  // already mapped: 0, 1 or 2
    std::optional<int32_t> petX, petY;
    std::optional<float> petScale;  // value / 1000
};

// Applies the section's lines to settings as they are read. With a complete "settings2" line the
// load rules of AppSettings follow, and splitWeightCount becomes 0 when no "splitweights" line
// counted; without one only the lines themselves are applied. A tally learns the lines of this
// section that were read whole (a "settings2" line that stops early was not).
SettingsSectionResult read_settings_section_text(SlotSettings& settings, std::string_view text,
                                                 SlotLineTally* tally = nullptr);
