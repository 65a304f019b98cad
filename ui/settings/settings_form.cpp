/*
 * Keeps the settings window as plain data, a fixed table of controls and a state for each, and
 * moves values between those states and AppSettings. The constructor fills the states from the
 * table, refresh writes the settings into them, and the read methods carry them back, clamped to
 * the limits. on_command handles clicks that take effect at once and returns what is left for the
 * caller to do. The panel refreshes build their texts from slider positions, so positions must be
 * set first. The phone's core limit passed to refresh is kept for later panel refreshes and for
 * read_roi_controls.
 */
#include "ui/settings/settings_form.h"

#include <algorithm>
#include <array>

#include "ui/settings/capture_params.h"
#include "ui/settings/hotkey_names.h"
#include "ui/settings/settings_ids.h"

namespace L = app_settings_limits;
using K = SettingsControlKind;

namespace {

constexpr int kNoId = 0;  // numbered from sid::kFirstUnnamed when the table is built

// Passing first starts a new group in the SettingsForm constructor; the radios that follow without
// it join that group.
SettingsControlEntry radio(int id, const char16_t* text, int x, int y, int w, int h, bool first = false) {
    SettingsControlEntry s{id, K::Radio, text, x, y, w, h};
    s.firstOfGroup = first;
    return s;
}

SettingsControlEntry number_edit(int id, int x, int y, int w, int h, int maxChars = 0) {
    SettingsControlEntry s{id, K::NumberEdit, u"", x, y, w, h};
    s.maxChars = maxChars;
    return s;
}

// Where a slider row's three controls stand: the label, the trackbar and the value text the form
// writes. The texts sit on the row's line, the trackbar 8 px higher so its thumb meets them.
struct SliderRowPlaces {
    int labelX, labelWidth, trackbarX, trackbarWidth, valueX, valueWidth;
    int trackbarHeight = 30, valueHeight = 20;
    int valueDrop = 0;  // a value under its trackbar: its line this far below the row's
};

constexpr SliderRowPlaces kCoresRow{36, 76, 116, 170, 292, 70};
constexpr SliderRowPlaces kRegionRow{472, 70, 552, 114, 670, 50};
// The value sits under the trackbar here, at the same x. For the row at 456 the trackbar starts at
// 448 and is 26 high, so it ends at 474, where the value line (456 + 18) begins.
constexpr SliderRowPlaces kHudRefreshRow{230, 80, 320, 82, 320, 82, 26, 18, 18};

struct TrackbarSteps {
    int low, high, tick, page, line = 0;
};

// A label, its trackbar and the value text the form writes: one row of the window.
std::array<SettingsControlEntry, 3> slider_row(const SliderRowPlaces& at, int y, int labelId, const char16_t* label,
                                               int trackbarId, TrackbarSteps steps, int valueId,
                                               const char16_t* value) {
    // All three controls are placed from the one y, so a row moves as a unit. A row at 152 puts
    // its label and value at 152 and its trackbar at 144.
    return {{{labelId, K::Label, label, at.labelX, y, at.labelWidth, 20},
             {trackbarId, K::Trackbar, u"", at.trackbarX, y - 8, at.trackbarWidth, at.trackbarHeight, false, steps.low,
              steps.high, steps.tick, steps.page, steps.line},
             {valueId, K::Value, value, at.valueX, y + at.valueDrop, at.valueWidth, at.valueHeight}}};
}

// One entry of the table: a control (its SettingsControlEntry fields), or a slider row standing for
// its three controls.
struct TableLine {
    // Takes the fields of a braced line, or one finished entry from radio() or number_edit(),
    // which is then copied. A slider row fits this template and the constructor below equally
    // well, and the language then prefers the one that is not a template.
    template <typename... Fields>
    TableLine(Fields... fields) : controls{SettingsControlEntry{fields...}} {}
    TableLine(const std::array<SettingsControlEntry, 3>& row) : controls(row), count(row.size()) {}
    std::array<SettingsControlEntry, 3> controls{};
    // How many of the three slots are in use. A single control fills the first one, and the two
    // default entries behind it must not reach the table.
    std::size_t count = 1;
};

std::vector<SettingsControlEntry> build_control_table() {
    // The order of the lines carries meaning: radios in a row share a group until another kind of
    // control comes between them, and unnamed controls are numbered in this order. Slider value
    // texts, and the ranges of the full-screen and centre core sliders, are starting values that
    // refresh replaces. The FPS slider runs from 0 to 5 because its position is an index into the
    // six frame rates.
    const std::initializer_list<TableLine> table = {
        {kNoId, K::GroupBox, u"画面参数", 18, 12, 420, 350},
        {kNoId, K::Label, u"采集模式", 36, 40, 70, 20},
        radio(sid::kCaptureFull, u"全屏缩放", 116, 38, 92, 22, true),
        radio(sid::kCaptureCrop, u"中心裁剪", 212, 38, 92, 22),
        {kNoId, K::Label, u"分辨率", 36, 70, 70, 20},
        radio(sid::kRes900, u"900p", 116, 68, 62, 22, true),
        radio(sid::kRes1080, u"1080p", 180, 68, 76, 22),
        radio(sid::kRes2k, u"2K", 260, 68, 48, 22),
        radio(sid::kRes3k, u"3K", 312, 68, 48, 22),
        radio(sid::kResMax, u"设备最大", 116, 92, 92, 22),
        {kNoId, K::Label, u"采样", 36, 120, 78, 20},
        radio(sid::kSamplingHigh, u"  高质", 116, 118, 104, 22, true),
        radio(sid::kSamplingExtreme, u"  极限", 224, 118, 110, 22),
        slider_row({36, 70, 116, 238, 360, 54}, 152, kNoId, u"质量", sid::kQuality, {60, 100, 10, 5},
                   sid::kQualityValue, u"Q100"),
        slider_row({36, 70, 116, 238, 360, 70}, 184, kNoId, u"FPS", sid::kFps, {0, 5, 1, 1}, sid::kFpsValue,
                   u"144 FPS"),
        {sid::kKeepFrameRate, K::CheckBox, u"保帧率降质", 116, 214, 128, 22},
        {sid::kStretch, K::CheckBox, u"拉伸填满", 260, 214, 120, 22},
        slider_row(kCoresRow, 246, kNoId, u"全屏核心数", sid::kFullscreenCores, {4, 7, 1, 0},
                   sid::kFullscreenCoresValue, u"6 核心"),
        slider_row(kCoresRow, 278, kNoId, u"裁剪核心数", sid::kCropCores, {1, 4, 1, 0}, sid::kCropCoresValue,
                   u"2 核心"),
        slider_row({36, 76, 112, 132, 252, 82}, 318, kNoId, u"裁剪尺寸", sid::kCropSize, {320, 1080, 100, 20},
                   sid::kCropSizeValue, u"640 x 640"),
        {sid::kApplyScreen, K::DefaultButton, u"应用画面参数", 300, 350, 114, 28},

        {kNoId, K::GroupBox, u"ROI策略 / H.264省带宽", 452, 12, 270, 706},
        {sid::kRegionLabel, K::Label, u"区域类型", 472, 82, 70, 20},
        radio(sid::kRegionH264, u"H.264视频", 552, 78, 92, 22, true),
        radio(sid::kRegionJpeg, u"JPEG", 650, 78, 66, 22),
        {sid::kMbpsLabel, K::Label, u"码率Mbps", 472, 118, 70, 20},
        number_edit(sid::kVideoMbps, 552, 114, 72, 24),
        {sid::kFpsLabel, K::Label, u"FPS", 636, 118, 34, 20},
        number_edit(sid::kVideoFps, 672, 114, 38, 24),
        {sid::kIframeLabel, K::Label, u"画质", 472, 154, 48, 20},
        radio(sid::kIframeLow, u"低延迟I帧", 524, 150, 110, 22, true),
        radio(sid::kIframeHigh, u"高画质I帧", 524, 176, 110, 22),
        {sid::kApplyVideo, K::DefaultButton, u"应用视频参数", 524, 236, 122, 30},
        {sid::kVideoStatus, K::Label, u"视频参数未发送", 462, 278, 250, 34},
        {sid::kPositionLabel, K::Label, u"视频位置", 472, 320, 70, 20},
        radio(sid::kPosCentre, u"中心", 552, 316, 62, 22, true),
        radio(sid::kPosBottom, u"底部", 616, 316, 62, 22),
        {sid::kMustSync, K::CheckBox, u"画面必须同步", 552, 344, 140, 22},
        slider_row(kRegionRow, 376, sid::kVideoWidthLabel, u"视频宽度", sid::kVideoWidth, {20, 90, 5, 2},
                   sid::kVideoWidthValue, u"63%"),
        slider_row(kRegionRow, 408, sid::kVideoHeightLabel, u"视频高度", sid::kVideoHeight, {20, 90, 5, 2},
                   sid::kVideoHeightValue, u"20%"),
        slider_row(kRegionRow, 440, sid::kCentreHeightLabel, u"JPEG中高", sid::kCentreHeight, {10, 80, 5, 2},
                   sid::kCentreHeightValue, u"30%"),
        slider_row(kRegionRow, 472, sid::kCentreWidthLabel, u"JPEG中宽", sid::kCentreWidth, {10, 80, 5, 2},
                   sid::kCentreWidthValue, u"30%"),
        slider_row(kRegionRow, 504, sid::kCentreCoresLabel, u"中心核心", sid::kCentreCores, {1, 24, 1, 1},
                   sid::kCentreCoresValue, u"4核"),
        slider_row(kRegionRow, 536, sid::kBigCoreLabel, u"大核权重", sid::kBigCore, {50, 200, 10, 10},
                   sid::kBigCoreValue, u"120%"),
        {sid::kCentreOnly, K::CheckBox, u"只投中心区域", 552, 558, 150, 22},
        slider_row(kRegionRow, 588, sid::kOuterQualityLabel, u"JPEG外围降Q", sid::kOuterQuality, {0, 90, 5, 5},
                   sid::kOuterQualityValue, u"Q-10"),
        slider_row(kRegionRow, 620, sid::kOuterScaleLabel, u"JPEG外围缩放", sid::kOuterScale, {10, 100, 10, 5},
                   sid::kOuterScaleValue, u"75%"),
        {sid::kApplyRoi, K::Button, u"应用ROI策略", 524, 646, 122, 30},
        {sid::kRoiStatus, K::Label, u"ROI策略未发送", 462, 678, 250, 34},

        {kNoId, K::GroupBox, u"快捷键 / HUD / 声音", 18, 370, 420, 152},
        {kNoId, K::Label, u"HUD", 36, 396, 70, 20},
        {sid::kHotkeyHud, K::HotkeyField, u"", 120, 392, 82, 24},
        {kNoId, K::Label, u"全屏主键", 230, 396, 80, 20},
        {sid::kHotkeyFullscreen, K::HotkeyField, u"", 320, 392, 82, 24},
        {kNoId, K::Label, u"全屏备用", 36, 426, 80, 20},
        {sid::kHotkeyFullscreenAlt, K::HotkeyField, u"", 120, 422, 82, 24},
        {kNoId, K::Label, u"设置", 230, 426, 70, 20},
        {sid::kHotkeySettings, K::HotkeyField, u"", 320, 422, 82, 24},
        {kNoId, K::Label, u"退出", 36, 456, 70, 20},
        {sid::kHotkeyExit, K::HotkeyField, u"", 120, 452, 82, 24},
        slider_row(kHudRefreshRow, 456, kNoId, u"HUD刷新", sid::kHudRefresh, {100, 1000, 100, 100, 50},
                   sid::kHudRefreshValue, u"200 ms"),
        slider_row({36, 70, 120, 150, 278, 56, 26, 18}, 486, kNoId, u"音量", sid::kVolume, {0, 100, 10, 10, 5},
                   sid::kVolumeValue, u"30%"),
        {sid::kCompact, K::CheckBox, u"精简模式", 36, 504, 96, 20},
        {sid::kDebug, K::CheckBox, u"调试模式", 150, 504, 96, 20},
        {sid::kScreenStatus, K::Label, u"画面参数未发送", 24, 528, 420, 20},

        {kNoId, K::GroupBox, u"ADB / WiFi 连接", 18, 552, 420, 72},
        {kNoId, K::Label, u"WiFi IP", 36, 578, 58, 20},
        {sid::kWifiOctet1, K::RightLabel, u"192.", 96, 578, 34, 20},
        number_edit(sid::kWifiOctet2, 132, 574, 36, 24, 3),
        {kNoId, K::Label, u".", 170, 578, 8, 20},
        number_edit(sid::kWifiOctet3, 180, 574, 34, 24, 3),
        {kNoId, K::Label, u".", 216, 578, 8, 20},
        number_edit(sid::kWifiOctet4, 226, 574, 36, 24, 3),
        {sid::kUsbToWifi, K::Button, u"USB转无线", 276, 572, 82, 26},
        {sid::kWifiConnect, K::DefaultButton, u"连接", 366, 572, 54, 26},
        {sid::kWiredWireless, K::Button, u"切到无线", 36, 602, 88, 20},
        {sid::kAdbStatus, K::Label, u"ADB：当前有线；无线端口固定5555", 132, 602, 294, 20},
        {sid::kApplyAll, K::DefaultButton, u"应用全部", 70, 636, 112, 30},
        {sid::kRestoreDefaults, K::Button, u"恢复默认", 194, 636, 112, 30},
        {sid::kClose, K::Button, u"关闭", 318, 636, 82, 30},
    };
    std::vector<SettingsControlEntry> v;
    int next = sid::kFirstUnnamed;
    for (const TableLine& line : table) {
        for (std::size_t i = 0; i < line.count; ++i) {
            v.push_back(line.controls[i]);
            // The form keys its states by id, so controls left at kNoId would all share one state.
            // The first group box gets sid::kFirstUnnamed, the label after it the next number, and
            // so on, so inserting an unnamed control shifts the ids of those behind it.
            if (v.back().id == kNoId) v.back().id = next++;
        }
    }
    return v;
}

std::u16string pct(int v) { return u16_decimal(v) + u"%"; }

// refresh and read_apply_all pair these ids with their key arrays by index, so all three must keep
// the same order: HUD, full screen, alternate, settings, exit.
constexpr std::array<int, 5> kHotkeyFieldIds{sid::kHotkeyHud, sid::kHotkeyFullscreen, sid::kHotkeyFullscreenAlt,
                                             sid::kHotkeySettings, sid::kHotkeyExit};

}  // namespace

const std::vector<SettingsControlEntry>& settings_control_table() {
    // Built on the first call and kept for the life of the program, so references to its entries
    // stay valid.
    static const std::vector<SettingsControlEntry> table = build_control_table();
    return table;
}

// Text without a readable number keeps the current value, while a typed zero counts as a number.
// With limits 1 to 100, "250" gives 100, "0" gives 1, and "abc" or an empty text gives current,
// itself clamped.
int read_settings_number(std::u16string_view text, int current, int low, int high) {
    const long long value = read_wide_decimal(text);
    // read_wide_decimal returns 0 both for a zero and for text without digits, so the first
    // character has to tell them apart.
    const bool typedZero = !text.empty() && text[0] == u'0';
    long long taken = (value != 0 || typedZero) ? value : current;
    // Clamped while still 64 bits wide, because the parsed number can be far beyond the range of
    // int.
    taken = std::max<long long>(low, std::min<long long>(taken, high));
    return static_cast<int>(taken);
}

// Creates a state for every table entry, unnamed ones included, with its slider at the low end. A
// radio group is known by the id of its first radio: kRes900 stands for the five resolution
// radios.
SettingsForm::SettingsForm() {
    int group = 0;
    for (const SettingsControlEntry& entry : settings_control_table()) {
        SettingsControlState st;
        st.text = entry.text;
        st.rangeMin = entry.rangeMin;
        st.rangeMax = entry.rangeMax;
        st.pos = entry.rangeMin;
        states_[entry.id] = st;
        if (entry.kind == K::Radio) {
            if (entry.firstOfGroup || group == 0) group = entry.id;
            groupOf_[entry.id] = group;
        } else {
            // Any other kind of control ends the group, so the next radio starts a new one even
            // without firstOfGroup.
            group = 0;
        }
    }
}

int SettingsForm::sid_region_h264() { return sid::kRegionH264; }

// An unknown id reads as a default state instead of failing.
const SettingsControlState& SettingsForm::state(int id) const {
    static const SettingsControlState missing;
    const auto it = states_.find(id);
    return it == states_.end() ? missing : it->second;
}

// Writes to an unknown id go to a scratch state that is reset on each such lookup, so they are
// dropped. The scratch is shared, so a reference to it must not be kept across another lookup.
SettingsControlState& SettingsForm::state(int id) {
    static SettingsControlState scratch;
    const auto it = states_.find(id);
    if (it == states_.end()) {
        scratch = SettingsControlState{};
        return scratch;
    }
    return it->second;
}

void SettingsForm::set_text(int id, std::u16string text) { state(id).text = std::move(text); }
void SettingsForm::set_number(int id, int value) { set_text(id, u16_decimal(value)); }
void SettingsForm::set_checked(int id, bool on) { state(id).checked = on; }

// Turns id on and the other radios of its group off in one pass. An id that is not a radio changes
// nothing.
void SettingsForm::check_radio(int id) {
    const auto it = groupOf_.find(id);
    if (it == groupOf_.end()) return;
    for (const auto& [other, group] : groupOf_) {
        if (group == it->second) state(other).checked = other == id;
    }
}

// A position outside the current range is cut to it without notice, so where the range can change,
// set_range has to come first.
void SettingsForm::set_pos(int id, int pos) {
    SettingsControlState& st = state(id);
    st.pos = clamp_int(pos, st.rangeMin, st.rangeMax);
}

// A high below low gives a range of the single value low. Narrowing also cuts the position, and
// widening later does not bring it back: position 10 in 1..24 becomes 5 under 1..5 and stays 5
// when 24 is allowed again.
void SettingsForm::set_range(int id, int low, int high) {
    SettingsControlState& st = state(id);
    st.rangeMin = low;
    st.rangeMax = std::max(low, high);
    st.pos = clamp_int(st.pos, st.rangeMin, st.rangeMax);
}

void SettingsForm::set_visible(int id, bool visible) { state(id).visible = visible; }

// Loads the whole form from the settings without changing them. Ranges and positions are written
// before the panel refreshes near the end, which read the positions back to build their texts.
void SettingsForm::refresh(const AppSettings& s, int maxEncoderCores) {
    // Kept because refresh_roi_panel and read_roi_controls are not given the limit, yet need it
    // for the centre cores.
    maxEncoderCores_ = maxEncoderCores;
    const std::array<uint32_t, 5> keys{s.hotkeyHud, s.hotkeyFullscreen, s.hotkeyFullscreenAlt, s.hotkeySettings,
                                       s.hotkeyExit};
    for (std::size_t i = 0; i < keys.size(); ++i) set_text(kHotkeyFieldIds[i], hotkey_name(keys[i]));

    set_pos(sid::kHudRefresh, s.hudRefreshMs);
    set_pos(sid::kVolume, s.volume);
    refresh_hud_and_volume_texts();
    set_pos(sid::kQuality, s.jpegQuality);
    set_pos(sid::kFps, fps_to_slider_index(s.screenFps));
    set_range(sid::kFullscreenCores, 4, maxEncoderCores);
    // A stored count above the phone's limit is shown at the limit: 10 stored with a limit of 7
    // puts the slider on 7. read_screen_controls recognises this case and keeps the 10.
    set_pos(sid::kFullscreenCores, std::min(s.fullscreenCores, maxEncoderCores));
    set_pos(sid::kCropCores, s.cropCores);
    set_pos(sid::kCropSize, s.cropSize);

    static constexpr std::array<int, 5> kResolution{sid::kRes900, sid::kRes1080, sid::kRes2k, sid::kRes3k,
                                                    sid::kResMax};
    // Presets 1 to 5 map to indexes 0 to 4. The clamp keeps a bad stored value inside the array: 0
    // picks 900p and 9 picks the device maximum.
    check_radio(kResolution[static_cast<std::size_t>(clamp_int(s.resolutionPreset, 1, 5) - 1)]);
    check_radio(s.captureMode != 0 ? sid::kCaptureFull : sid::kCaptureCrop);
    check_radio(s.chromaSampling == L::kChromaExtreme ? sid::kSamplingExtreme : sid::kSamplingHigh);
    set_checked(sid::kKeepFrameRate, s.keepFrameRate);
    set_checked(sid::kStretch, s.stretchframe);
    set_checked(sid::kCompact, s.compactMode);
    set_checked(sid::kDebug, s.debugMode);

    set_number(sid::kVideoMbps, s.videoMbps);
    set_number(sid::kVideoFps, s.videoFps);

    set_pos(sid::kVideoWidth, s.videoWidthPct);
    set_pos(sid::kVideoHeight, s.videoHeightPct);
    set_pos(sid::kOuterQuality, s.outerQualityDrop);
    set_pos(sid::kOuterScale, s.outerScale);
    set_pos(sid::kCentreHeight, s.centreHeightPct);
    set_pos(sid::kCentreWidth, s.centreWidthPct);
    set_pos(sid::kBigCore, s.bigcoreweight);
    // The range first: a position set against the range of the last refresh would be cut to it.
    set_range(sid::kCentreCores, 1, sent_centre_cores_limit(s, maxEncoderCores_));
    // Normalized before set_pos cuts it to the range, so a stored count above 24 shows as 4, or as
    // the bound if that is lower, and not simply as the bound.
    set_pos(sid::kCentreCores, normalize_centre_cores(s.centreCores));
    set_checked(sid::kCentreOnly, s.centeronly);
    check_radio(s.regionH264 ? sid::kRegionH264 : sid::kRegionJpeg);
    check_radio(s.videoPosition == 1 ? sid::kPosBottom : sid::kPosCentre);

    refresh_video_panel(s);
    refresh_roi_panel(s);
    refresh_screen_value_texts(s);
    // Comes last because it settles the window size and the visibility of controls the panel
    // refreshes do not touch, such as the group box of the right column.
    apply_compact_layout(s);
}

void SettingsForm::refresh_hud_and_volume_texts() {
    set_text(sid::kHudRefreshValue, u16_decimal(pos(sid::kHudRefresh)) + u" ms");
    set_text(sid::kVolumeValue, pct(pos(sid::kVolume)));
}

// Rebuilds the texts of the screen group from the slider positions, so it can follow a moving
// slider before anything is applied. Sampling is taken from the settings instead, which on_command
// updates before calling this.
void SettingsForm::refresh_screen_value_texts(const AppSettings& s) {
    set_text(sid::kQualityValue, u"Q" + u16_decimal(pos(sid::kQuality)));
    set_text(sid::kFpsValue, u16_decimal(frame_rate_at_index(pos(sid::kFps))) + u" FPS");
    set_text(sid::kFullscreenCoresValue, u16_decimal(pos(sid::kFullscreenCores)) + u" 核心");
    set_text(sid::kCropCoresValue, u16_decimal(pos(sid::kCropCores)) + u" 核心");
    // Rounded down to a whole step, as read_screen_controls does, so the text shows the size that
    // will be stored. With a step of 20, position 655 would show as 640 x 640.
    const int crop = pos(sid::kCropSize) - pos(sid::kCropSize) % L::kCropSizeStep;
    set_text(sid::kCropSizeValue, u16_decimal(crop) + u" x " + u16_decimal(crop));
    const bool extreme = s.chromaSampling == L::kChromaExtreme;
    check_radio(extreme ? sid::kSamplingExtreme : sid::kSamplingHigh);
    set_text(sid::kScreenStatus,
             extreme ? u"采样：极限保真（测试用，码率/编码/解码压力更高）" : u"采样：高质量（推荐默认，2K高刷更稳）");
    // This goes on to refresh the video panel as well, so one call brings the texts of all three
    // panels up to date.
    refresh_roi_panel(s);
}

// The video controls show when the region is H.264 and the window is not compact. The two edit
// fields are left alone, so numbers being typed survive a refresh of this panel.
void SettingsForm::refresh_video_panel(const AppSettings& s) {
    const bool shown = s.regionH264 && !s.compactMode;
    for (int id : {sid::kMbpsLabel, sid::kVideoMbps, sid::kFpsLabel, sid::kVideoFps, sid::kIframeLabel, sid::kIframeLow,
                   sid::kIframeHigh, sid::kApplyVideo, sid::kVideoStatus}) {
        set_visible(id, shown);
    }
    set_checked(sid::kIframeLow, s.iframeMode == 0);
    set_checked(sid::kIframeHigh, s.iframeMode == 1);
    // Built from the stored settings and not from the edit fields, so typed numbers appear here
    // after they have been read into the settings.
    set_text(sid::kVideoStatus, u"视频：跟随画面" + resolution_preset_name(s.resolutionPreset) + u"  " +
                                    u16_decimal(s.videoMbps) + u"Mbps  " + u16_decimal(s.videoFps) + u"fps  " +
                                    (s.iframeMode != 0 ? u"高画质全I帧" : u"低延迟全I帧"));
}

// Decides which region controls apply to the chosen mode, then rebuilds their texts and the
// summary line. Choices come from the settings, percentages and core counts from the sliders, so a
// slider move shows before it is applied.
void SettingsForm::refresh_roi_panel(const AppSettings& s) {
    const bool compact = s.compactMode;
    const bool video = s.regionH264 && !compact;
    const bool bottom = video && s.videoPosition == 1;
    const bool centre = video && s.videoPosition == 0;
    // The JPEG centre exists when no H.264 stream covers the centre: in JPEG mode, or with the
    // video at the bottom. H.264 at position 0 hides the centre size, centre core and core weight
    // controls and shows the video width instead.
    const bool jpegCentre = !compact && (!s.regionH264 || bottom);

    check_radio(s.regionH264 ? sid::kRegionH264 : sid::kRegionJpeg);
    check_radio(s.videoPosition == 1 ? sid::kPosBottom : sid::kPosCentre);
    set_checked(sid::kMustSync, s.mustSync);
    set_checked(sid::kCentreOnly, s.centeronly);

    for (int id :
         {sid::kRegionLabel, sid::kRegionH264, sid::kRegionJpeg, sid::kApplyRoi, sid::kRoiStatus, sid::kCentreOnly})
        set_visible(id, !compact);
    for (int id : {sid::kPositionLabel, sid::kPosCentre, sid::kPosBottom, sid::kVideoHeightLabel, sid::kVideoHeight,
                   sid::kVideoHeightValue})
        set_visible(id, video);
    for (int id : {sid::kVideoWidthLabel, sid::kVideoWidth, sid::kVideoWidthValue}) set_visible(id, centre);
    // Syncing pairs the H.264 centre with the JPEG around it, so the box is hidden when the centre
    // is all that is sent.
    set_visible(sid::kMustSync, centre && !s.centeronly);
    for (int id : {sid::kCentreHeightLabel, sid::kCentreHeight, sid::kCentreHeightValue, sid::kCentreWidthLabel,
                   sid::kCentreWidth, sid::kCentreWidthValue, sid::kCentreCoresLabel, sid::kCentreCores,
                   sid::kCentreCoresValue, sid::kBigCoreLabel, sid::kBigCore, sid::kBigCoreValue})
        set_visible(id, jpegCentre);
    // Outer quality and scale describe the picture around the centre, which is not sent in
    // centre-only mode.
    for (int id : {sid::kOuterQualityLabel, sid::kOuterQuality, sid::kOuterQualityValue, sid::kOuterScaleLabel,
                   sid::kOuterScale, sid::kOuterScaleValue})
        set_visible(id, !compact && !s.centeronly);

    set_text(sid::kVideoHeightLabel, bottom ? u"视频流底部高度" : u"视频流高度");
    set_text(sid::kCentreHeightLabel, u"JPEG中高");
    set_text(sid::kCentreWidthLabel, u"JPEG中宽");
    set_text(sid::kCentreCoresLabel, u"中心核心");
    set_text(sid::kBigCoreLabel, u"大核权重");

    refresh_video_panel(s);
    set_text(sid::kVideoWidthValue, pct(pos(sid::kVideoWidth)));
    set_text(sid::kVideoHeightValue, pct(pos(sid::kVideoHeight)));
    set_text(sid::kCentreHeightValue, pct(pos(sid::kCentreHeight)));
    set_text(sid::kCentreWidthValue, pct(pos(sid::kCentreWidth)));
    set_text(sid::kOuterQualityValue, u"Q-" + u16_decimal(pos(sid::kOuterQuality)));
    set_text(sid::kOuterScaleValue, pct(pos(sid::kOuterScale)));
    set_text(sid::kBigCoreValue, pct(pos(sid::kBigCore)));

    // Shown within the range of the full-screen cores that go out; the stored count changes only
    // when the user applies.
    set_range(sid::kCentreCores, 1, sent_centre_cores_limit(s, maxEncoderCores_));
    // Read after set_range, which may just have cut it. If 7 full-screen cores go out, the bound
    // is 5, or 7 with centre only, so clearing that box moves a slider standing on 7 down to 5.
    const int cores = pos(sid::kCentreCores);
    set_text(sid::kCentreCoresValue, u16_decimal(cores) + u"核");

    const std::u16string W = pct(pos(sid::kVideoWidth)), H = pct(pos(sid::kVideoHeight));
    const std::u16string CH = pct(pos(sid::kCentreHeight)), CW = pct(pos(sid::kCentreWidth));
    const std::u16string Kc = u16_decimal(cores), B = pct(pos(sid::kBigCore));
    const std::u16string Q = u16_decimal(pos(sid::kOuterQuality)), S = pct(pos(sid::kOuterScale));
    // One summary for each mode, with a shorter wording when only the centre is sent. In compact
    // mode video is false and the JPEG wording is built even for an H.264 region, but the label is
    // hidden then, and leaving compact mode builds it again.
    std::u16string summary;
    if (video && bottom) {
        summary = s.centeronly
                      ? u"ROI：底部H.264 高" + H + u"；只投JPEG中心 " + CW + u"x" + CH + u" " + Kc + u"核 大核" + B
                      : u"ROI：底部H.264 高" + H + u"；JPEG 中高" + CH + u" 中宽" + CW + u" 中心" + Kc + u"核 大核" +
                            B + u" Q-" + Q + u" 缩放" + S;
    } else if (video) {
        summary = s.centeronly ? u"ROI：只投中心H.264 " + W + u"x" + H
                               : u"ROI：中心H.264 " + W + u"x" + H + u" " + (s.mustSync ? u"同步" : u"异步") +
                                     u"；外围JPEG Q-" + Q + u" 缩放" + S;
    } else {
        summary = s.centeronly ? u"ROI：只投JPEG中心 " + CW + u"x" + CH + u" " + Kc + u"核 大核" + B
                               : u"ROI：JPEG低延迟 中高" + CH + u" 中宽" + CW + u" 中心" + Kc + u"核 大核" + B +
                                     u" Q-" + Q + u" 缩放" + S;
    }
    set_text(sid::kRoiStatus, summary);
}

// Compact mode cuts the window down to its left part and hides the controls that start at or
// beyond the cut. It only hides, so controls to the left keep the visibility they had.
void SettingsForm::apply_compact_layout(const AppSettings& s) {
    if (s.compactMode) {
        for (const SettingsControlEntry& entry : settings_control_table()) {
            if (entry.x >= kSettingsCompactCutX) set_visible(entry.id, false);
        }
        size_ = kSettingsCompactSize;
        return;
    }
    // Everything is shown first, because compact mode leaves no record of what it hid. That
    // includes controls the current mode must not show, so the refresh_roi_panel call below has to
    // follow to hide those again.
    for (auto& [id, st] : states_) st.visible = true;
    size_ = kSettingsFullSize;
    refresh_roi_panel(s);
}

// Reads the screen group into the settings. Slider values are clamped again to the limits of the
// settings, so what is stored does not depend on the ranges in the table.
void SettingsForm::read_screen_controls(AppSettings& s, int maxEncoderCores) const {
    s.captureMode = checked(sid::kCaptureCrop) ? 0 : 1;
    // With none of the other four checked the preset becomes 2, which covers 1080p as well as a
    // group without a choice.
    if (checked(sid::kRes900)) s.resolutionPreset = 1;
    else if (checked(sid::kRes2k)) s.resolutionPreset = 3;
    else if (checked(sid::kRes3k)) s.resolutionPreset = 4;
    else if (checked(sid::kResMax)) s.resolutionPreset = 5;
    else s.resolutionPreset = 2;
    s.jpegQuality = clamp_int(pos(sid::kQuality), L::kJpegQualityMin, L::kJpegQualityMax);
    s.screenFps = frame_rate_at_index(pos(sid::kFps));
    // The slider cannot show a stored count above the phone's limit: left at the limit where the
    // refresh put it, the stored count stays (the line limits what it sends).
    const int cores = clamp_int(pos(sid::kFullscreenCores), 4, maxEncoderCores);
    // With 10 stored and a limit of 7, a slider left on 7 keeps the 10, while one moved to 6
    // stores 6. A stored count within the limit takes the slider's value directly.
    if (!(s.fullscreenCores > maxEncoderCores && cores == maxEncoderCores)) s.fullscreenCores = cores;
    s.cropCores = clamp_int(pos(sid::kCropCores), L::kCropCoresMin, L::kCropCoresMax);
    s.cropSize = clamp_int(pos(sid::kCropSize), L::kCropSizeMin, L::kCropSizeMax);
    // Rounded down after the clamp, matching the size text next to the slider.
    s.cropSize -= s.cropSize % L::kCropSizeStep;
    s.keepFrameRate = checked(sid::kKeepFrameRate);
    s.chromaSampling = checked(sid::kSamplingExtreme) ? L::kChromaExtreme : L::kChromaHigh;
    s.stretchframe = checked(sid::kStretch);
}

// Reads the region group into the settings. The centre-core limits depend on s.fullscreenCores as
// it stands on entry, and on the phone limit kept by the last refresh, not on a parameter as in
// read_screen_controls.
void SettingsForm::read_roi_controls(AppSettings& s) const {
    s.regionH264 = checked(sid::kRegionH264);
    s.videoPosition = checked(sid::kPosBottom) ? 1 : 0;
    s.mustSync = checked(sid::kMustSync);
    s.videoWidthPct = clamp_int(pos(sid::kVideoWidth), L::kVideoPctMin, L::kVideoPctMax);
    s.videoHeightPct = clamp_int(pos(sid::kVideoHeight), L::kVideoPctMin, L::kVideoPctMax);
    s.outerQualityDrop = clamp_int(pos(sid::kOuterQuality), L::kOuterQualityDropMin, L::kOuterQualityDropMax);
    s.outerScale = clamp_int(pos(sid::kOuterScale), L::kOuterScaleMin, L::kOuterScaleMax);
    s.centreHeightPct = clamp_int(pos(sid::kCentreHeight), L::kCentrePctMin, L::kCentrePctMax);
    s.centreWidthPct = clamp_int(pos(sid::kCentreWidth), L::kCentrePctMin, L::kCentrePctMax);
    // Has to be read before the centre cores, since both limits below allow two more cores when
    // only the centre is sent.
    s.centeronly = checked(sid::kCentreOnly);
    // As the full-screen slider: left at the phone's bound where the refresh put it, a stored
    // count above that bound stays as far as the stored full-screen count allows (the line limits
    // what it sends), and never falls below what goes out.
    const int32_t storedLimit = kept_centre_cores_limit(s, maxEncoderCores_);
    // Example: 12 full-screen cores stored and a phone limit of 7, outer region included. The line
    // sends 7, so this bound is 7 - 2 = 5, while the stored 12 gives a storedLimit of 10.
    const int32_t bound = sent_centre_cores_limit(s, maxEncoderCores_);
    const int32_t shown = clamp_int(normalize_centre_cores(pos(sid::kCentreCores)), 1, bound);
    // The slider on its bound with a larger count stored means that refresh cut the display, not
    // that the user chose the bound.
    const bool untouched = shown == bound && normalize_centre_cores(s.centreCores) > bound;
    // Continuing the example with 8 centre cores stored: a slider left on 5 keeps 8, a stored 11
    // is cut to 10, and a slider moved to 3 stores 3.
    s.centreCores = clamp_int(untouched ? normalize_centre_cores(s.centreCores) : shown, 1, storedLimit);
    s.bigcoreweight = clamp_int(pos(sid::kBigCore), L::kBigCoreWeightMin, L::kBigCoreWeightMax);
}

// Passes the stored values as the fallback, so a field without a readable number keeps its old
// setting. The next refresh writes the accepted number back into the field.
void SettingsForm::read_video_fields(AppSettings& s) const {
    s.videoMbps = read_settings_number(text(sid::kVideoMbps), s.videoMbps, L::kVideoMbpsMin, L::kVideoMbpsMax);
    s.videoFps = read_settings_number(text(sid::kVideoFps), s.videoFps, L::kFpsMin, L::kFpsMax);
    s.iframeMode = checked(sid::kIframeLow) ? 0 : 1;
}

// Reads the hotkeys and the general options for the apply-all action. The screen, region and video
// groups have read methods of their own.
bool SettingsForm::read_apply_all(AppSettings& s) const {
    std::array<uint32_t, 5> keys{};
    for (std::size_t i = 0; i < keys.size(); ++i) {
        keys[i] = parse_hotkey_name(text(kHotkeyFieldIds[i]));
        // All five names are parsed before anything is written to s, so one empty or unknown name
        // rejects the call and leaves the settings as they were.
        if (keys[i] == 0) return false;
    }
    s.hudRefreshMs = clamp_int(pos(sid::kHudRefresh), L::kHudRefreshMin, L::kHudRefreshMax);
    s.volume = clamp_int(pos(sid::kVolume), L::kVolumeMin, L::kVolumeMax);
    s.compactMode = checked(sid::kCompact);
    s.debugMode = checked(sid::kDebug);
    // The indexes follow kHotkeyFieldIds; a change of order there has to be repeated here.
    s.hotkeyHud = keys[0];
    s.hotkeyFullscreen = keys[1];
    s.hotkeyFullscreenAlt = keys[2];
    s.hotkeySettings = keys[3];
    s.hotkeyExit = keys[4];
    return true;
}

// Applies a click to the settings and the form, and reports the rest as an effect. Check boxes are
// read from the form's state, so that state must already hold the new tick when this is called.
SettingsCommandEffect SettingsForm::on_command(int id, AppSettings& s) {
    using A = SettingsCommandEffect::Action;
    SettingsCommandEffect e;
    // Assumed handled; the default branch takes it back for an id that belongs to nothing here.
    e.handled = true;
    switch (id) {
        // Buttons change neither the settings nor the form. They name an action, and reading the
        // controls is left to whoever carries it out.
        case sid::kApplyAll: e.action = A::ApplyAll; break;
        case sid::kRestoreDefaults: e.action = A::RestoreDefaults; break;
        case sid::kClose: e.action = A::Hide; break;
        case sid::kApplyScreen: e.action = A::ApplyScreen; break;
        case sid::kApplyVideo: e.action = A::ApplyVideo; break;
        case sid::kApplyRoi: e.action = A::ApplyRoi; break;
        case sid::kWifiConnect: e.action = A::ConnectWifi; break;
        case sid::kUsbToWifi: e.action = A::UsbToWifi; break;
        case sid::kWiredWireless: e.action = A::ToggleWiredWireless; break;
        case sid::kSamplingHigh:
        case sid::kSamplingExtreme:
            // Taken from the id clicked, not from the radio's state; the refresh that follows
            // checks the matching radio.
            s.chromaSampling = id == sid::kSamplingExtreme ? L::kChromaExtreme : L::kChromaHigh;
            refresh_screen_value_texts(s);
            break;
        case sid::kIframeLow:
        case sid::kIframeHigh:
            // Unlike the sampling radios, this one relies on the form's state, so the pair must be
            // up to date before the call.
            s.iframeMode = checked(sid::kIframeLow) ? 0 : 1;
            refresh_video_panel(s);
            break;
        case sid::kRegionH264:
        case sid::kRegionJpeg:
            s.regionH264 = id == sid::kRegionH264;
            // Set by the clicks on region type, sync box, video position and centre only, so the
            // caller can work out again whether pairing is active.
            e.mustSyncChanged = true;
            // Switching to JPEG ends the separate region stream, so its last frame should not stay
            // on screen.
            e.clearRoiFrame = !s.regionH264;
            refresh_roi_panel(s);
            break;
        case sid::kMustSync:
            s.mustSync = checked(sid::kMustSync);
            e.mustSyncChanged = true;
            // With syncing off, frames waiting for a partner have no further use.
            e.clearPairingQueues = !s.mustSync;
            refresh_roi_panel(s);
            break;
        case sid::kCompact:
            s.compactMode = checked(sid::kCompact);
            // Also restores the region panel when compact mode is switched off, so no separate
            // refresh is needed here.
            apply_compact_layout(s);
            e.redraw = true;
            break;
        case sid::kDebug:
            s.debugMode = checked(sid::kDebug);
            e.redraw = true;
            break;
        case sid::kPosCentre:
        case sid::kPosBottom:
            s.videoPosition = id == sid::kPosBottom ? 1 : 0;
            e.mustSyncChanged = true;
            refresh_roi_panel(s);
            break;
        case sid::kCentreOnly:
            s.centeronly = checked(sid::kCentreOnly);
            e.mustSyncChanged = true;
            // With the video in the centre and nothing sent around it, there is no outer picture
            // left to pair with.
            e.clearPairingQueues = s.centeronly && s.videoPosition == 0;
            refresh_roi_panel(s);
            break;
        default:
            // Relies on the numbering in settings_ids.h: ids from kKeepFrameRate to kCaptureCrop
            // without a case above count as screen controls, so renumbering them changes what
            // lands here. Their clicks refresh the texts, and the settings change later, in
            // read_screen_controls.
            if (id >= sid::kKeepFrameRate && id <= sid::kCaptureCrop) {
                refresh_screen_value_texts(s);
                break;
            }
            // Tells the caller that nothing was done, so the command can be handled elsewhere.
            e.handled = false;
            break;
    }
    return e;
}
