/*
 * Integer constants that tie a control in the window's table to its entry in the form's state map
 * and to the commands and focus events that report it. The form keys its states by id, so two
 * controls given the same number would share one state. Named ids run from 3001 to 3099 and from
 * 3500 to 3511, with gaps, and must stay below kFirstUnnamed, where the numbering of the unnamed
 * controls begins.
 */
#pragma once
// Control ids of the settings window, named once.
namespace sid {

// Hotkey fields, the hotkey poll's timer and the left column's sliders.
inline constexpr int kHotkeyHud = 3001, kHotkeyFullscreen = 3002, kHotkeyFullscreenAlt = 3003;
inline constexpr int kHotkeySettings = 3004, kHotkeyExit = 3005;
// A slider and the text showing its value are two controls: moving 3006 changes the text of 3007.
inline constexpr int kHudRefresh = 3006, kHudRefreshValue = 3007, kVolume = 3008, kVolumeValue = 3009;
inline constexpr int kApplyAll = 3010, kClose = 3011, kRestoreDefaults = 3012, kHotkeyTimer = 3013;
inline constexpr int kSamplingHigh = 3024, kSamplingExtreme = 3025, kScreenStatus = 3026;
inline constexpr int kQuality = 3030, kQualityValue = 3031, kFps = 3032, kFpsValue = 3033;
inline constexpr int kFullscreenCores = 3034, kFullscreenCoresValue = 3035, kCropCores = 3036, kCropCoresValue = 3037;
inline constexpr int kCropSize = 3038, kCropSizeValue = 3039, kKeepFrameRate = 3040;
inline constexpr int kRes900 = 3042, kRes1080 = 3043, kRes2k = 3044, kRes3k = 3045, kResMax = 3046;
inline constexpr int kCaptureFull = 3047, kCaptureCrop = 3048, kApplyScreen = 3049;

// The region column.
inline constexpr int kVideoMbps = 3052, kVideoFps = 3053, kIframeLow = 3054, kIframeHigh = 3055;
inline constexpr int kApplyVideo = 3057, kVideoStatus = 3058;
inline constexpr int kRegionH264 = 3064, kRegionJpeg = 3065;
inline constexpr int kOuterQuality = 3066, kOuterQualityValue = 3067, kOuterScale = 3068, kOuterScaleValue = 3069;
inline constexpr int kApplyRoi = 3070, kRoiStatus = 3071;
inline constexpr int kVideoWidth = 3072, kVideoWidthValue = 3073, kVideoHeight = 3074, kVideoHeightValue = 3075;
inline constexpr int kMustSync = 3076, kCompact = 3077, kDebug = 3078, kPosCentre = 3079, kPosBottom = 3080;
inline constexpr int kMbpsLabel = 3081, kFpsLabel = 3082, kIframeLabel = 3083, kPositionLabel = 3084;
inline constexpr int kRegionLabel = 3085, kVideoWidthLabel = 3086, kVideoHeightLabel = 3087;
inline constexpr int kOuterQualityLabel = 3088, kOuterScaleLabel = 3089;
// These run label, slider, value, but kVideoWidth is 3072 and its label 3086, so no fixed offset
// leads from a slider to its label.
inline constexpr int kCentreHeightLabel = 3090, kCentreHeight = 3091, kCentreHeightValue = 3092;
inline constexpr int kCentreWidthLabel = 3093, kCentreWidth = 3094, kCentreWidthValue = 3095;
inline constexpr int kCentreCoresLabel = 3096, kCentreCores = 3097, kCentreCoresValue = 3098, kCentreOnly = 3099;

// ADB / Wi-Fi group.
inline constexpr int kWifiOctet2 = 3500, kWifiOctet3 = 3501, kWifiOctet4 = 3502, kWifiConnect = 3503;
inline constexpr int kUsbToWifi = 3504, kAdbStatus = 3505, kWifiOctet1 = 3506, kWiredWireless = 3507;
inline constexpr int kStretch = 3508, kBigCoreLabel = 3509, kBigCore = 3510, kBigCoreValue = 3511;

// Controls the window never addresses (group boxes and plain labels) get ids from here on.
inline constexpr int kFirstUnnamed = 3900;

}  // namespace sid
