#pragma once
// The user's settings: hotkeys, statistics refresh, volume, the capture and centre-region
// parameters sent to the phone, display toggles and the split weights. Kept by the main window
// for the whole run and persisted only in the settings section of a slot file.

#include <array>
#include <cstdint>

// Windows virtual-key codes of the default hotkeys.
inline constexpr uint32_t kVkReturn = 13;
inline constexpr uint32_t kVkEscape = 27;
inline constexpr uint32_t kVkF2 = 113;
inline constexpr uint32_t kVkF3 = 114;
inline constexpr uint32_t kVkF4 = 115;
inline constexpr uint32_t kVkF11 = 122;

inline constexpr int kSplitWeightSlots = 24;
inline constexpr int kDefaultSplitCountFallback = 7;

struct AppSettings {
    // Fields 1..36 in the order of the "settings2" line.
    uint32_t hotkeyHud = kVkF3;                            // 1  "HUD"
    uint32_t hotkeyFullscreen = kVkReturn;                 // 2  "全屏主键"
    uint32_t hotkeyFullscreenAlt = kVkF11;                 // 3  "全屏备用"
    uint32_t hotkeySettings = kVkF2;                       // 4  "设置"
    uint32_t hotkeyDiagnostics = kVkF4;                    // 5
    uint32_t hotkeyExit = kVkEscape;                       // 6  "退出"
    int32_t hudRefreshMs = 200;                            // 7  100..1000 "HUD刷新"
    int32_t volume = 30;                                   // 8  0..100 "音量"
    int32_t chromaSampling = 420;                          // 9  420 "高质" or 444 "极限"
    int32_t jpegQuality = 100;                             // 10 60..100 "质量"
    bool keepFrameRate = true;                             // 11 "保帧率降质"
    int32_t screenFps = 144;                               // 12 30..240
    int32_t resolutionPreset = 2;                          // 13 1..5
    int32_t fullscreenCores = kDefaultSplitCountFallback;  // 14 2..24, default g_defaultSplitCount
    int32_t cropSize = 640;                                // 15 320..1080, multiple of 20 "裁剪尺寸"
    int32_t cropCores = 2;                                 // 16 1..4 "裁剪核心数"
    int32_t captureMode = 1;                               // 17 1 "全屏缩放", 0 "中心裁剪"
    int32_t videoPreset = 2;                               // 18
    int32_t reservedA = 1600;                              // 19 carried only
    int32_t reservedB = 1024;                              // 20 carried only
    int32_t videoMbps = 40;                                // 21 10..500 "码率Mbps"
    int32_t videoFps = 144;                                // 22 30..240
    int32_t iframeMode = 1;                                // 23 0..2: 0 "低延迟I帧", 1 "高画质I帧"
    bool regionH264 = false;                               // 24 "H.264视频" / "JPEG"
    int32_t videoPosition = 1;                             // 25 0 "中心", 1 "底部"
    int32_t outerQualityDrop = 50;                         // 26 0..90 "JPEG外围降Q"
    int32_t outerScale = 75;                               // 27 10..100 "JPEG外围缩放"
    int32_t videoWidthPct = 63;                            // 28 20..90 "视频宽度"
    int32_t videoHeightPct = 20;                           // 29 20..90 "视频高度"
    int32_t centreHeightPct = 50;                          // 30 10..80 "JPEG中高"
    int32_t centreWidthPct = 30;                           // 31 10..80 "JPEG中宽"
    int32_t centreCores = 4;                               // 32 1..24, above 24 becomes 4 "中心核心"
    bool mustSync = false;                                 // 33 "画面必须同步"
    bool compactMode = false;                              // 34 "精简模式"
    bool debugMode = true;                                 // 35 "调试模式"
    bool spareFlag = false;                                // 36 carried only

    // Fields saved on their own keyword lines.
    bool centeronly = false;                                                 // "只投中心区域"
    int32_t bigcoreweight = 120;                                             // 50..200 "大核权重"
    bool stretchframe = true;                                                // "拉伸填满"
    std::array<int32_t, kSplitWeightSlots> splitweights = filled_weights();  // 25..400 each
    int32_t splitWeightCount = 0;                                            // 0..24, never written back

    bool operator==(const AppSettings&) const = default;

    static constexpr std::array<int32_t, kSplitWeightSlots> filled_weights() {
        std::array<int32_t, kSplitWeightSlots> w{};
        for (auto& v : w) v = 100;
        return w;
    }
};

// Limits applied on load and by the settings window.
namespace app_settings_limits {
inline constexpr int32_t kHudRefreshMin = 100, kHudRefreshMax = 1000;
inline constexpr int32_t kVolumeMin = 0, kVolumeMax = 100;
inline constexpr int32_t kChromaHigh = 420, kChromaExtreme = 444;
inline constexpr int32_t kJpegQualityMin = 60, kJpegQualityMax = 100;
inline constexpr int32_t kFpsMin = 30, kFpsMax = 240;
inline constexpr int32_t kResolutionPresetMin = 1, kResolutionPresetMax = 5;
inline constexpr int32_t kFullscreenCoresMin = 2, kFullscreenCoresMax = 24;
inline constexpr int32_t kCropSizeMin = 320, kCropSizeMax = 1080, kCropSizeStep = 20;
inline constexpr int32_t kCropCoresMin = 1, kCropCoresMax = 4;
inline constexpr int32_t kVideoMbpsMin = 10, kVideoMbpsMax = 500;
inline constexpr int32_t kIframeModeMin = 0, kIframeModeMax = 2;
inline constexpr int32_t kOuterQualityDropMin = 0, kOuterQualityDropMax = 90;
inline constexpr int32_t kOuterScaleMin = 10, kOuterScaleMax = 100;
inline constexpr int32_t kVideoPctMin = 20, kVideoPctMax = 90;
inline constexpr int32_t kCentrePctMin = 10, kCentrePctMax = 80;
inline constexpr int32_t kCentreCoresMin = 1, kCentreCoresMax = 24, kCentreCoresFallback = 4;
inline constexpr int32_t kBigCoreWeightMin = 50, kBigCoreWeightMax = 200;
inline constexpr int32_t kSplitWeightMin = 25, kSplitWeightMax = 400, kSplitWeightDefault = 100;
}  // namespace app_settings_limits

// Every default, with fullscreenCores taken from the current default split count.
AppSettings make_default_app_settings(int defaultSplitCount);

// The settings window's restore-defaults: every default except stretchframe, spareFlag and the
// split weights (and their count), which keep their current values.
void restore_app_settings_defaults(AppSettings& settings, int defaultSplitCount);

// The rules applied after a settings section with a complete "settings2" line was read, in field
// order, then the mustSync rule: centre-only H.264 at the centre position cannot stay in step.
void apply_app_settings_load_rules(AppSettings& settings);

// bigcoreweight is limited already when its line is read.
int32_t limit_big_core_weight(int64_t v);
int32_t limit_split_weight(int64_t v);
