#pragma once
// The text lines of the statistics panel: the status and hotkeys while no picture is shown; the
// picture, capture and rate figures while one is; and in the diagnostic layout the centre-region
// stream, the synchronisation of the two streams, stage times, frame intervals and the parts.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "render/frame_intake.h"
#include "render/frame_interval_stats.h"
#include "render/overlay_settings.h"

inline constexpr std::size_t kPanelLineMaxChars = 511;
inline constexpr std::size_t kSplitLineLimit = 250;  // entries are added while the line stays below

// Names the panel shows that other parts of the program own.
struct PanelNames {
    // The display name of a hotkey (empty for an unknown key).
    std::function<std::u16string(std::uint32_t virtualKey)> hotkeyName;
    // The display name of a chroma-sampling setting.
    std::function<std::u16string(int chromaSampling)> samplingModeName;
};

struct StatsPanelInputs {
    const StatisticsSnapshot* snapshot = nullptr;
    std::u16string status;
    int pictureWidth = 0;  // the main picture shown (0 when none)
    int pictureHeight = 0;
    std::uint64_t mainSequence = 0;
    std::uint64_t roiSequence = 0;
    std::int64_t mainCaptureNs = 0;
    std::int64_t roiCaptureNs = 0;
    MainTimings lastMainTimings;
    FrameTimings timings;
    int skippedShown = 0;
    OverlaySettings settings;
};

std::vector<std::u16string> compose_stats_panel_lines(const StatsPanelInputs& inputs, const PanelNames& names);

// One line per two parts of the snapshot (at most 24 parts).
void append_split_stat_lines(const StatisticsSnapshot& snapshot, std::vector<std::u16string>& lines);

// The core count the panel shows: the distinct sender cores 0..23 of the parts, else the
// configured cores (limited to 1..24 and to the sender's part count when it reports one).
int panel_core_count(const StatisticsSnapshot& snapshot, const OverlaySettings& settings);

// Centre-region offset in milliseconds and in pictures, and its label kind: 0 within 2 ms,
// -1 the centre region is older, 1 it is newer.
struct SyncOffset {
    double offsetMs = 0;
    double frames = 0;
    int kind = 0;
};
SyncOffset sync_offset(std::int64_t mainCaptureNs, std::int64_t roiCaptureNs, double rate);
