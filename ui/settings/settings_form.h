#pragma once
// The settings window as data: every control with its place, text, range, check state and
// visibility, and the rules that write the controls from AppSettings and read them back. The
// Win32 window only copies these states to its controls and back.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "mapping/profile/app_settings.h"
#include "ui/settings/capture_params.h"

enum class SettingsControlKind {
    GroupBox,
    Label,       // static text, left aligned
    RightLabel,  // static text, right aligned
    Value,       // static value text, centred
    Radio,
    CheckBox,
    Trackbar,
    NumberEdit,
    HotkeyField,
    Button,
    DefaultButton,
};

struct SettingsControlEntry {
    int id;
    SettingsControlKind kind;
    const char16_t* text;
    int x, y, width, height;
    bool firstOfGroup = false;                                     // radio buttons: starts a group
    int rangeMin = 0, rangeMax = 0, tick = 0, page = 0, line = 0;  // trackbars
    int maxChars = 0;                                              // number edits, 0: no limit
};

struct SettingsControlState {
    std::u16string text;
    int pos = 0;
    int rangeMin = 0;
    int rangeMax = 0;
    bool checked = false;
    bool visible = true;
};

struct SettingsWindowSize {
    int width = 0;
    int height = 0;
    bool operator==(const SettingsWindowSize&) const = default;
};

inline constexpr SettingsWindowSize kSettingsFullSize{760, 720};
inline constexpr SettingsWindowSize kSettingsCompactSize{446, 690};
inline constexpr int kSettingsCompactCutX = 450;  // compact mode hides every control from here on

// Every control of the window in creation order (unnamed ones numbered from sid::kFirstUnnamed).
const std::vector<SettingsControlEntry>& settings_control_table();

// What a command of the window asks of the main window besides the states the form changed.
struct SettingsCommandEffect {
    enum class Action {
        None,
        ApplyAll,
        RestoreDefaults,
        ApplyScreen,
        ApplyVideo,
        ApplyRoi,
        Hide,
        ConnectWifi,
        UsbToWifi,
        ToggleWiredWireless
    };
    bool handled = false;
    Action action = Action::None;
    bool mustSyncChanged = false;     // recompute the shared must-sync flag
    bool clearRoiFrame = false;       // drop the centre-region picture everywhere
    bool clearPairingQueues = false;  // empty the presenter's pairing queues
    bool redraw = false;              // statistics panel refresh and redrawPending
};

// The number typed in an edit field: decimal with leading white space and a sign; the typed value
// is taken when it is not 0 or the text begins with "0", else current stays; then low..high.
int read_settings_number(std::u16string_view text, int current, int low, int high);

class SettingsForm {
public:
    SettingsForm();

    bool has(int id) const { return states_.count(id) != 0; }
    const SettingsControlState& state(int id) const;
    SettingsControlState& state(int id);
    const std::map<int, SettingsControlState>& states() const { return states_; }
    SettingsWindowSize window_size() const { return size_; }

    void set_text(int id, std::u16string text);
    const std::u16string& text(int id) const { return state(id).text; }
    void set_number(int id, int value);
    bool checked(int id) const { return state(id).checked; }
    void set_checked(int id, bool on);
    // Checks a radio button and clears the others of its group.
    void check_radio(int id);
    int pos(int id) const { return state(id).pos; }
    void set_pos(int id, int pos);  // clamped to the range
    void set_range(int id, int low, int high);
    void set_visible(int id, bool visible);

    // Writes every control from the settings and stores nothing: a slider shows a stored value
    // beyond its range at its end, and the value stays stored until the user applies.
    void refresh(const AppSettings& s, int maxEncoderCores);
    // The screen value texts, the sampling radio and description, then the region column.
    void refresh_screen_value_texts(const AppSettings& s);
    // 3007 and 3009 from their sliders.
    void refresh_hud_and_volume_texts();
    void refresh_video_panel(const AppSettings& s);
    void refresh_roi_panel(const AppSettings& s);
    void apply_compact_layout(const AppSettings& s);

    void read_screen_controls(AppSettings& s, int maxEncoderCores) const;
    void read_roi_controls(AppSettings& s) const;
    void read_region_type_radio(AppSettings& s) const { s.regionH264 = checked(sid_region_h264()); }
    void read_video_fields(AppSettings& s) const;
    // "应用全部" steps 1..3: false (nothing stored) when a hotkey field names no allowed key.
    bool read_apply_all(AppSettings& s) const;

    // A command of the window: the states it changes at once, and what is left to the caller.
    SettingsCommandEffect on_command(int id, AppSettings& s);

private:
    static int sid_region_h264();
    std::map<int, SettingsControlState> states_;
    std::map<int, int> groupOf_;  // radio id -> id of the first radio of its group
    SettingsWindowSize size_ = kSettingsFullSize;
    // The phone's limit on the encoder cores at the last refresh: the centre-cores slider follows
    // the full-screen cores that go out, as the full-screen slider does.
    int maxEncoderCores_ = max_encoder_cores(0);
};

inline constexpr char16_t kInvalidHotkeyWarning[] = u"热键格式无效。支持 F1~F24、Enter、Esc、Space、Tab、A~Z、0~9。";
