/*
 * Builds the default settings, resets existing ones to them, and forces loaded values into their
 * permitted ranges. The load rules change one settings object in place and report nothing, so an
 * out-of-range value is replaced silently. Hotkeys, videoPreset, the reserved fields and the
 * switches pass through as read, except mustSync, which the last rule may clear.
 */
#include "mapping/profile/app_settings.h"

#include "mapping/profile/mapping_profile.h"

namespace L = app_settings_limits;

namespace {

// Shared by the defaults and the load rules, so both keep the count in 2..24: a machine default of
// 1 becomes 2, and 32 becomes 24.
int32_t clamp_split_count(int n) { return pc_clamp(n, L::kFullscreenCoresMin, L::kFullscreenCoresMax); }

}  // namespace

AppSettings make_default_app_settings(int defaultSplitCount) {
    AppSettings s;
    s.fullscreenCores = clamp_split_count(defaultSplitCount);
    return s;
}

// Starts from fresh defaults and copies back what must survive, so a field added to AppSettings is
// reset here unless it is copied too.
void restore_app_settings_defaults(AppSettings& settings, int defaultSplitCount) {
    AppSettings fresh = make_default_app_settings(defaultSplitCount);
    fresh.stretchframe = settings.stretchframe;
    fresh.spareFlag = settings.spareFlag;
    fresh.splitweights = settings.splitweights;
    fresh.splitWeightCount = settings.splitWeightCount;
    settings = fresh;
}

// Takes 64 bits so that a huge number can be limited before it is narrowed to 32.
int32_t limit_big_core_weight(int64_t v) { return pc_clamp(v, L::kBigCoreWeightMin, L::kBigCoreWeightMax); }

int32_t limit_split_weight(int64_t v) { return pc_clamp(v, L::kSplitWeightMin, L::kSplitWeightMax); }

void apply_app_settings_load_rules(AppSettings& s) {
    s.hudRefreshMs = pc_clamp(s.hudRefreshMs, L::kHudRefreshMin, L::kHudRefreshMax);
    s.volume = pc_clamp(s.volume, L::kVolumeMin, L::kVolumeMax);
    // Not a range: everything except 444 becomes 420, even 443.
    if (s.chromaSampling != L::kChromaExtreme) s.chromaSampling = L::kChromaHigh;
    s.jpegQuality = pc_clamp(s.jpegQuality, L::kJpegQualityMin, L::kJpegQualityMax);
    s.screenFps = pc_clamp(s.screenFps, L::kFpsMin, L::kFpsMax);
    s.resolutionPreset = pc_clamp(s.resolutionPreset, L::kResolutionPresetMin, L::kResolutionPresetMax);
    s.fullscreenCores = clamp_split_count(s.fullscreenCores);
    s.cropSize = pc_clamp(s.cropSize, L::kCropSizeMin, L::kCropSizeMax);
    // Rounds down after the clamp, 655 to 640; the minimum 320 is itself a multiple of 20, so the
    // result cannot drop below it.
    s.cropSize -= s.cropSize % L::kCropSizeStep;
    s.cropCores = pc_clamp(s.cropCores, L::kCropCoresMin, L::kCropCoresMax);
    s.captureMode = pc_clamp(s.captureMode, 0, 1);
    s.videoMbps = pc_clamp(s.videoMbps, L::kVideoMbpsMin, L::kVideoMbpsMax);
    s.videoFps = pc_clamp(s.videoFps, L::kFpsMin, L::kFpsMax);
    s.iframeMode = pc_clamp(s.iframeMode, L::kIframeModeMin, L::kIframeModeMax);
    // Only 0 means centre; every other value, negatives included, becomes 1.
    const bool videoAtCentre = s.videoPosition == 0;
    s.videoPosition = videoAtCentre ? 0 : 1;
    s.outerQualityDrop = pc_clamp(s.outerQualityDrop, L::kOuterQualityDropMin, L::kOuterQualityDropMax);
    s.outerScale = pc_clamp(s.outerScale, L::kOuterScaleMin, L::kOuterScaleMax);
    s.videoWidthPct = pc_clamp(s.videoWidthPct, L::kVideoPctMin, L::kVideoPctMax);
    s.videoHeightPct = pc_clamp(s.videoHeightPct, L::kVideoPctMin, L::kVideoPctMax);
    s.centreHeightPct = pc_clamp(s.centreHeightPct, L::kCentrePctMin, L::kCentrePctMax);
    s.centreWidthPct = pc_clamp(s.centreWidthPct, L::kCentrePctMin, L::kCentrePctMax);
    // A count above the limit is taken for garbage and reset to the usual 4, not saturated.
    if (s.centreCores > L::kCentreCoresMax) s.centreCores = L::kCentreCoresFallback;
    // Zero and negative counts do saturate, to 1.
    if (s.centreCores < L::kCentreCoresMin) s.centreCores = L::kCentreCoresMin;
    s.bigcoreweight = limit_big_core_weight(s.bigcoreweight);
    // Keeps the count within the array's 24 slots.
    s.splitWeightCount = pc_clamp(s.splitWeightCount, 0, kSplitWeightSlots);
    // Limits all 24 slots, including those beyond splitWeightCount.
    for (auto& w : s.splitweights) w = limit_split_weight(w);
    // The centre-only H.264 region at the centre cannot be kept in step with the full picture.
    if (s.centeronly && s.regionH264 && videoAtCentre) s.mustSync = false;
}
