#pragma once
// The three parameter lines the phone's capture service is tuned with ("ZDAPPLY", "ZDVIDPRESET",
// "ZDROI"): the limits each value gets before it is sent (and stored back), the wire text, and the
// status texts the settings window shows about them.
#include <array>
#include <cstdint>
#include <string>

#include "mapping/profile/app_settings.h"

// Frame rates the capture service offers; the settings window's frame-rate slider indexes them.
inline constexpr std::array<int32_t, 6> kScreenFrameRates{30, 60, 90, 120, 144, 165};

// Index of the nearest rate; half-way between two rates takes the lower one.
int fps_to_slider_index(int32_t fps);
int32_t frame_rate_at_index(int index);  // index clamped to the table

// Encoder cores the phone reports with its frames (senderPartCount): below 2 counts as 7, then 4..24.
int max_encoder_cores(int reportedCores);

// A stored centre-cores value as the window takes it: above 24 becomes 4, below 1 becomes 1.
int32_t normalize_centre_cores(int32_t cores);
// Upper bound of the centre cores: fullscreenCores in 1..24, less 2 (at least 1) unless only the
// centre is sent.
int32_t centre_cores_limit(int32_t fullscreenCores, bool centreOnly);

// The full-screen cores a "ZDAPPLY" line carries: the stored count within 4..the phone's limit.
// Only the line is limited; the stored count stays as the user set it, for a phone that takes more.
int32_t sent_fullscreen_cores(const AppSettings& s, int maxEncoderCores);
// Upper bound of the centre cores a "ZDROI" line carries: the limit of the full-screen cores the
// "ZDAPPLY" line sends, not of the stored count.
int32_t sent_centre_cores_limit(const AppSettings& s, int maxEncoderCores);
// The centre cores a "ZDROI" line carries: the stored count (normalized) within 1..that bound.
// Again only the line is limited.
int32_t sent_centre_cores(const AppSettings& s, int maxEncoderCores);
// Upper bound of the centre cores a "ZDROI" line stores back: the limit of the stored full-screen
// count, or of the count the "ZDAPPLY" line sends when that is more (a stored count below 4 goes
// out as 4), so the stored centre count never falls below what the line sends.
int32_t kept_centre_cores_limit(const AppSettings& s, int maxEncoderCores);

// Apply the line's rules to the settings and return the line (with its line feed). The settings
// keep what each rule made of them, but for the phone's limit on the cores (above).
std::string make_apply_line(AppSettings& s, int maxEncoderCores);
std::string make_video_preset_line(AppSettings& s);
std::string make_roi_line(AppSettings& s, int maxEncoderCores);

// Whether the centre-region stream is paired with the screen by capture time.
bool must_sync_active(const AppSettings& s);

std::u16string u16_decimal(int64_t value);

std::u16string resolution_preset_name(int32_t preset);
std::u16string sampling_mode_name(int32_t chromaSampling);

// Status lines after an apply action (ok: every byte went out).
std::u16string screen_params_status(const AppSettings& s, int maxEncoderCores, bool ok);
// Names the connections that took the line (none: not connected).
std::u16string video_params_status(const AppSettings& s, bool controlTook, bool videoTook);
std::u16string roi_strategy_status(const AppSettings& s, int maxEncoderCores, bool ok);
inline constexpr char16_t kScreenParamsAutoSynced[] = u"画面参数：已在连接建立后自动同步到安卓";

// Information boxes of the three user actions without a connection.
inline constexpr char16_t kSettingsWindowTitle[] = u"Zandrel投屏设置";
inline constexpr char16_t kScreenParamsNoConnection[] =
    u"当前没有可用的画面连接，参数已保存在PC窗口；连接成功后会自动下发一次。";
inline constexpr char16_t kVideoParamsCaption[] = u"H.264视频参数";
inline constexpr char16_t kVideoParamsNoConnection[] =
    u"当前没有可用的安卓控制/视频连接，视频参数已保存在PC窗口；连接后再点击应用视频参数。";
inline constexpr char16_t kRoiStrategyCaption[] = u"ROI策略";
inline constexpr char16_t kRoiStrategyNoConnection[] =
    u"当前没有可用的安卓控制/视频连接，ROI策略已保存在PC窗口；连接后再点击应用ROI策略。";
