/*
 * Builds the space-separated parameter lines for the capture service and the status texts that
 * describe them. The make functions first force the settings into range and store the corrected
 * values, so a status text built afterwards shows what was sent. Core counts are the exception:
 * the stored wish is kept apart from the number the device can take, and the sent_ functions work
 * out the latter afresh each time.
 */
#include "ui/settings/capture_params.h"

#include <algorithm>
#include <cstdlib>
#include <initializer_list>

#include "ui/settings/hotkey_names.h"

namespace L = app_settings_limits;

namespace {

constexpr int kEncoderCoresFloor = 4;
constexpr int kEncoderCoresCeiling = 24;
constexpr int kUnreportedCores = 7;
constexpr int32_t kCentreCoresReserve = 2;

// One line: the tag and the fields, each after one space, then the line feed.
std::string wire_line(const char* tag, std::initializer_list<std::string> fields) {
    std::string line = tag;
    for (const std::string& f : fields) {
        line += ' ';
        line += f;
    }
    line += '\n';
    return line;
}

std::string dec(int32_t v) { return std::to_string(v); }

std::u16string pct(int32_t v) { return u16_decimal(v) + u"%"; }

std::u16string sent_suffix(bool ok, const char16_t* failed) {
    return ok ? std::u16string(u"已发送") : std::u16string(failed);
}

}  // namespace

// Finds the nearest listed rate. On a tie the lower index wins, because only a strictly smaller
// difference replaces the best. The 64-bit subtraction keeps extreme fps values from overflowing.
int fps_to_slider_index(int32_t fps) {
    int best = 0;
    int64_t bestDiff = std::llabs(static_cast<int64_t>(fps) - kScreenFrameRates[0]);
    for (int i = 1; i < static_cast<int>(kScreenFrameRates.size()); ++i) {
        const int64_t diff = std::llabs(static_cast<int64_t>(fps) - kScreenFrameRates[static_cast<std::size_t>(i)]);
        if (diff < bestDiff) {
            best = i;
            bestDiff = diff;
        }
    }
    return best;
}

// An index outside the table gives the first or last rate.
int32_t frame_rate_at_index(int index) {
    return kScreenFrameRates[static_cast<std::size_t>(clamp_int(index, 0,
                                                                static_cast<int>(kScreenFrameRates.size()) - 1))];
}

// A count below 2 is treated as not reported and becomes 7. Otherwise 3 is raised to 4 and 32 is
// lowered to 24.
int max_encoder_cores(int reportedCores) {
    const int cores = reportedCores < 2 ? kUnreportedCores : reportedCores;
    return clamp_int(cores, kEncoderCoresFloor, kEncoderCoresCeiling);
}

// A value above the maximum falls back to a fixed default instead of the maximum, while one below
// the minimum is raised to it.
int32_t normalize_centre_cores(int32_t cores) {
    if (cores > L::kCentreCoresMax) return L::kCentreCoresFallback;
    return cores < L::kCentreCoresMin ? L::kCentreCoresMin : cores;
}

// Unless only the centre is cast, two cores are held back from it: after clamping, 8 cores allow
// 6, or 8 with centreOnly. The result never drops below 1, so 2 cores still allow 1.
int32_t centre_cores_limit(int32_t fullscreenCores, bool centreOnly) {
    const int32_t cores = clamp_int(fullscreenCores, 1, L::kCentreCoresMax);
    return centreOnly ? cores : std::max<int32_t>(1, cores - kCentreCoresReserve);
}

// The inner max keeps the upper bound from falling below the lower one. With a device maximum of
// 8, a stored 12 is sent as 8 and a stored 2 as 4; the setting itself is not changed.
int32_t sent_fullscreen_cores(const AppSettings& s, int maxEncoderCores) {
    return clamp_int(s.fullscreenCores, kEncoderCoresFloor, std::max(maxEncoderCores, kEncoderCoresFloor));
}

int32_t sent_centre_cores_limit(const AppSettings& s, int maxEncoderCores) {
    return centre_cores_limit(sent_fullscreen_cores(s, maxEncoderCores), s.centeronly);
}

// The limit for the stored centre count uses the larger of the stored and sent fullscreen cores,
// so a weaker device does not shrink the user's choice. With 12 stored and 8 sent, this allows 10
// while sent_centre_cores_limit allows 6, provided kCentreCoresMax is at least 12 and centeronly
// is off.
int32_t kept_centre_cores_limit(const AppSettings& s, int maxEncoderCores) {
    return centre_cores_limit(std::max(s.fullscreenCores, sent_fullscreen_cores(s, maxEncoderCores)), s.centeronly);
}

// Works on a copy, so a stored centre count above the device's limit survives and can be sent in
// full to a stronger device.
int32_t sent_centre_cores(const AppSettings& s, int maxEncoderCores) {
    return clamp_int(normalize_centre_cores(s.centreCores), 1, sent_centre_cores_limit(s, maxEncoderCores));
}

// Corrects the settings in place, then writes them out. fullscreenCores is the one value left as
// stored; only the line carries its limited form.
std::string make_apply_line(AppSettings& s, int maxEncoderCores) {
    s.captureMode = clamp_int(s.captureMode, 0, 1);
    s.resolutionPreset = clamp_int(s.resolutionPreset, L::kResolutionPresetMin, L::kResolutionPresetMax);
    s.cropSize = clamp_int(s.cropSize, L::kCropSizeMin, L::kCropSizeMax);
    // Rounds down to a whole step, so the result cannot exceed the maximum: with a step of 10, 645
    // would become 640.
    s.cropSize -= s.cropSize % L::kCropSizeStep;
    s.jpegQuality = clamp_int(s.jpegQuality, L::kJpegQualityMin, L::kJpegQualityMax);
    // Snaps to the nearest rate the slider offers, so an unlisted stored value is replaced.
    s.screenFps = kScreenFrameRates[static_cast<std::size_t>(fps_to_slider_index(s.screenFps))];
    s.cropCores = clamp_int(s.cropCores, L::kCropCoresMin, L::kCropCoresMax);
    // Every value other than extreme becomes high, unknown ones included.
    if (s.chromaSampling != L::kChromaExtreme) s.chromaSampling = L::kChromaHigh;
    // Fields carry no names on the wire; their order alone gives them meaning.
    return wire_line("ZDAPPLY",
                     {dec(s.captureMode), dec(s.resolutionPreset), dec(s.cropSize), dec(s.jpegQuality),
                      dec(s.keepFrameRate ? 1 : 0), dec(s.screenFps), dec(sent_fullscreen_cores(s, maxEncoderCores)),
                      dec(s.cropCores), dec(s.chromaSampling)});
}

std::string make_video_preset_line(AppSettings& s) {
    // The video preset follows the screen resolution, so whatever videoPreset held before is
    // overwritten.
    s.videoPreset = clamp_int(s.resolutionPreset, L::kResolutionPresetMin, L::kResolutionPresetMax);
    s.videoMbps = clamp_int(s.videoMbps, L::kVideoMbpsMin, L::kVideoMbpsMax);
    s.videoFps = clamp_int(s.videoFps, L::kFpsMin, L::kFpsMax);
    s.iframeMode = clamp_int(s.iframeMode, L::kIframeModeMin, L::kIframeModeMax);
    return wire_line("ZDVIDPRESET", {dec(s.videoPreset), dec(s.videoMbps), dec(s.videoFps), dec(s.iframeMode)});
}

std::string make_roi_line(AppSettings& s, int maxEncoderCores) {
    s.outerQualityDrop = clamp_int(s.outerQualityDrop, L::kOuterQualityDropMin, L::kOuterQualityDropMax);
    s.outerScale = clamp_int(s.outerScale, L::kOuterScaleMin, L::kOuterScaleMax);
    s.videoWidthPct = clamp_int(s.videoWidthPct, L::kVideoPctMin, L::kVideoPctMax);
    s.videoHeightPct = clamp_int(s.videoHeightPct, L::kVideoPctMin, L::kVideoPctMax);
    // Any non-zero position becomes 1, which is sent as "bottom"; 0 is sent as "center".
    s.videoPosition = s.videoPosition != 0 ? 1 : 0;
    s.centreHeightPct = clamp_int(s.centreHeightPct, L::kCentrePctMin, L::kCentrePctMax);
    s.centreWidthPct = clamp_int(s.centreWidthPct, L::kCentrePctMin, L::kCentrePctMax);
    // The stored count is held to the wider kept limit, while the line below carries the narrower
    // sent_centre_cores.
    s.centreCores = clamp_int(normalize_centre_cores(s.centreCores), 1, kept_centre_cores_limit(s, maxEncoderCores));
    s.bigcoreweight = clamp_int(s.bigcoreweight, L::kBigCoreWeightMin, L::kBigCoreWeightMax);
    return wire_line("ZDROI",
                     {s.regionH264 ? "video" : "jpeg", dec(s.outerQualityDrop), dec(s.outerScale), dec(s.videoWidthPct),
                      dec(s.videoHeightPct), s.videoPosition ? "bottom" : "center", dec(s.centreHeightPct),
                      dec(s.centreWidthPct), dec(sent_centre_cores(s, maxEncoderCores)), dec(s.centeronly ? 1 : 0),
                      dec(s.bigcoreweight)});
}

// True only when an H.264 region and JPEG parts are both cast. With centeronly and the video in
// the centre there is no JPEG part, so there is nothing to keep in step; with the video at the
// bottom the JPEG centre remains.
bool must_sync_active(const AppSettings& s) {
    return s.regionH264 && s.mustSync && (!s.centeronly || s.videoPosition != 0);
}

std::u16string u16_decimal(int64_t value) {
    const std::string digits = std::to_string(value);
    // Widening char by char is correct because to_string yields only ASCII digits and a minus
    // sign.
    return std::u16string(digits.begin(), digits.end());
}

std::u16string resolution_preset_name(int32_t preset) {
    switch (preset) {
        case 1: return u"1600x900";
        case 3: return u"长边2560";
        case 4: return u"长边3200";
        case 5: return u"设备最大";
        // Covers preset 2 as well as any value outside the list.
        default: return u"1920x1080";
    }
}

std::u16string sampling_mode_name(int32_t chromaSampling) {
    return chromaSampling == L::kChromaExtreme ? u"极限" : u"高质";
}

// Shows the fullscreen cores as sent, which may be fewer than the user stored.
std::u16string screen_params_status(const AppSettings& s, int maxEncoderCores, bool ok) {
    return u"画面参数：" + resolution_preset_name(s.resolutionPreset) + u" | Q" + u16_decimal(s.jpegQuality) + u" | " +
           u16_decimal(s.screenFps) + u"FPS | 全屏" + u16_decimal(sent_fullscreen_cores(s, maxEncoderCores)) +
           u"核心/裁剪" + u16_decimal(s.cropCores) + u"核心 | " + (ok ? u"已发送" : u"未连接，连接后自动下发");
}

std::u16string video_params_status(const AppSettings& s, bool controlTook, bool videoTook) {
    // Tested from both connections down to none, so the first match names exactly the ones that
    // took the line.
    const char16_t* sent = controlTook && videoTook ? u"已发送到控制+视频通道"
                           : controlTook            ? u"已发送到控制通道"
                           : videoTook              ? u"已发送到视频通道"
                                                    : u"未连接，连接后再应用";
    return u"视频：跟随画面" + resolution_preset_name(s.resolutionPreset) + u" " + u16_decimal(s.videoMbps) + u"Mbps " +
           u16_decimal(s.videoFps) + u"fps " + (s.iframeMode != 0 ? u"高画质全I帧" : u"低延迟全I帧") + u"  " + sent;
}

std::u16string roi_strategy_status(const AppSettings& s, int maxEncoderCores, bool ok) {
    const std::u16string W = pct(s.videoWidthPct), H = pct(s.videoHeightPct);
    const std::u16string CH = pct(s.centreHeightPct), CW = pct(s.centreWidthPct);
    // The centre cores shown are those on the wire, not the stored count.
    const std::u16string K = u16_decimal(sent_centre_cores(s, maxEncoderCores)), B = pct(s.bigcoreweight);
    const std::u16string Q = u16_decimal(s.outerQualityDrop), S = pct(s.outerScale);
    std::u16string text;
    // The text has three layouts: H.264 in the centre, H.264 at the bottom, and JPEG throughout.
    // Each has a short form for centeronly, which leaves out the outer quality and scale. Core
    // count and weight appear only where a JPEG centre exists.
    if (s.regionH264 && s.videoPosition == 0) {
        text = s.centeronly ? u"ROI：只投中心H.264 " + W + u"x" + H
                            : u"ROI：中心H.264 " + W + u"x" + H + u" 外围Q-" + Q + u" 缩放" + S;
    } else if (s.regionH264) {
        text = s.centeronly ? u"ROI：底部H.264 高" + H + u"；只投JPEG中心 " + CW + u"x" + CH + u" " + K + u"核 大核" + B
                            : u"ROI：底部H.264 高" + H + u"；JPEG 中高" + CH + u" 中宽" + CW + u" 中心" + K +
                                  u"核 大核" + B + u" Q-" + Q + u" 缩放" + S;
    } else {
        text = s.centeronly ? u"ROI：只投JPEG中心 " + CW + u"x" + CH + u" " + K + u"核 大核" + B
                            : u"ROI：JPEG低延迟 中高" + CH + u" 中宽" + CW + u" 中心" + K + u"核 大核" + B + u" Q-" +
                                  Q + u" 缩放" + S;
    }
    return text + u"  " + sent_suffix(ok, u"未连接，连接后再应用");
}
