/*
 * Turns the statistics snapshot, timings and settings into the text lines of the statistics panel.
 * compose_stats_panel_lines decides which lines appear: status, rates and hotkeys while there is
 * no picture, a headline and rates once there is one, and the region, sync, stage and per-part
 * details in debug mode. The helpers format numbers through wide, and the lines go through push,
 * which limits their length. No state is kept between calls, so the same inputs and name callbacks
 * that answer alike give the same lines.
 */
#include "render/stats_panel_lines.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "render/label_format.h"

namespace {

// Capture times up to and including this far apart, either way, count as in step.
constexpr double kSyncWindowMs = 2.0;

// printf into a wide line: every format of the panel is ASCII; names are appended as they are.
std::u16string wide(const char* format, ...) ZANDREL_PRINTF_CHECK(1, 2);
std::u16string wide(const char* format, ...) {
    // vsnprintf cuts longer text to fit and still ends it with a null, so the copy loop below
    // stops inside the buffer.
    char buffer[kPanelLineMaxChars + 1];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    std::u16string out;
    // Going through unsigned char keeps a byte above 0x7F from being sign-extended into a wrong
    // 16-bit unit.
    for (const char* c = buffer; *c != '\0'; ++c) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(*c)));
    return out;
}

void push(std::vector<std::u16string>& lines, std::u16string line) {
    // Needed besides the limit in wide, because callers join several pieces and names of any
    // length into one line.
    if (line.size() > kPanelLineMaxChars) line.resize(kPanelLineMaxChars);
    lines.push_back(std::move(line));
}

// The panel draws one line of text per entry, and GDI draws a line break as a box: the status's
// own breaks (an adb message with its advice after "\r\n") become a gap of two blanks.
std::u16string one_line(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    bool inBreak = false;
    for (const char16_t c : text) {
        const bool control = c < 0x20 || c == 0x7F;
        if (control) {
            // Just the first of a run of control characters adds the gap, and none is added at the
            // start: "\r\na\r\n\r\nb" becomes "a  b".
            if (!inBreak && !out.empty()) out += u"  ";
            inBreak = true;
            continue;
        }
        inBreak = false;
        out.push_back(c);
    }
    while (!out.empty() && out.back() == u' ') out.pop_back();
    return out;
}

std::u16string hotkey(const PanelNames& names, std::uint32_t key) {
    // Without a callback for names the raw number is shown, so the line still makes sense.
    if (names.hotkeyName) return names.hotkeyName(key);
    return wide("key %u", key);
}

std::u16string sampling(const PanelNames& names, int chroma) {
    if (names.samplingModeName) return names.samplingModeName(chroma);
    return wide("%d", chroma);
}

const char* roi_mode_name(int mode) {
    switch (mode) {
        case 1: return "gpu picture";
        case 2: return "decoder failure";
        case 3: return "cpu picture";
        case 4: return "no picture";
        default: return "unknown mode";
    }
}

// One figure above its threshold is enough, so a stream that delivers packets but decodes nothing
// still counts as active.
bool roi_active(const RoiStreamStats& roi) {
    return roi.decodedFps > 0.1 || roi.bitrateMbps > 0.01 || roi.averagePacketKb > 0.1;
}

std::u16string frame_rates(const ScreenStreamStats& s) {
    return wide("received %.1f fps | published %.1f fps | presented %.1f fps", s.receivedFps, s.publishedFps,
                s.presentedFps);
}

}  // namespace

// Counts the distinct cores named by the parts: cores 4, 5, 4 and -1 give 2. When no part names a
// usable core, it falls back to the configured number for the capture mode, limited to 1..24 and
// to the sender's part count if that is known: 8 configured cores with 4 parts give 4.
int panel_core_count(const StatisticsSnapshot& snapshot, const OverlaySettings& settings) {
    const int n = std::clamp(snapshot.splitEntryCount, 0, kMaxSplitEntries);
    bool seen[kMaxSplitEntries] = {};
    int distinct = 0;
    for (int i = 0; i < n; ++i) {
        const int cpu = snapshot.split.senderCpu[static_cast<std::size_t>(i)];
        // The range test must come before seen[cpu], which it keeps inside the array.
        if (cpu < 0 || cpu >= kMaxSplitEntries || seen[cpu]) continue;
        seen[cpu] = true;
        ++distinct;
    }
    if (distinct > 0) return distinct;
    int cores = std::clamp(settings.captureMode == 1 ? settings.fullscreenCores : settings.cropCores, 1, 24);
    if (snapshot.senderPartCount > 0) cores = std::max(1, std::min(cores, snapshot.senderPartCount));
    return cores;
}

// Negative means the region was captured before the main picture. A region 5 ms earlier at a rate
// of 60 gives offsetMs -5, kind -1 and 0.3 frames; frames carries no sign.
SyncOffset sync_offset(std::int64_t mainCaptureNs, std::int64_t roiCaptureNs, double rate) {
    SyncOffset s;
    s.offsetMs = static_cast<double>(roiCaptureNs - mainCaptureNs) / 1e6;
    s.kind = s.offsetMs < -kSyncWindowMs ? -1 : (s.offsetMs > kSyncWindowMs ? 1 : 0);
    s.frames = std::fabs(s.offsetMs) * rate / 1000.0;
    return s;
}

// Puts two parts on a line, so three parts make two lines, the second with #2 alone. A count below
// 1 adds nothing.
void append_split_stat_lines(const StatisticsSnapshot& snapshot, std::vector<std::u16string>& lines) {
    const int n = std::min(snapshot.splitEntryCount, kMaxSplitEntries);
    if (n < 1) return;
    const SplitStats& s = snapshot.split;
    for (int i = 0; i < n; i += 2) {
        std::u16string line = u"parts";
        for (int j = i; j < std::min(i + 2, n); ++j) {
            const auto at = static_cast<std::size_t>(j);
            std::u16string entry = j == i ? wide(" #%d", j) : wide("  |  #%d", j);
            // Scales the raw figures for display: 1,250,000 shows as c1.25, and a share of 125
            // permille as 12.5%. Values below 1 become 0, which makes the choice below leave both
            // out.
            const double valueC = s.partValueC[at] < 1 ? 0.0 : s.partValueC[at] / 1'000'000.0;
            const double share = s.sharePermille[at] < 1 ? 0.0 : s.sharePermille[at] / 10.0;
            // Without a sender time just the core and size are shown; with one, the value and
            // share are added if both are above 0.
            if (s.senderMs[at] <= 0) {
                entry += wide(" cpu%d %.1fKB", s.senderCpu[at], s.partKb[at]);
            } else if (valueC > 0 && share > 0) {
                entry += wide(" cpu%d c%.2f %.1f%% %.2fms %.1fKB", s.senderCpu[at], valueC, share, s.senderMs[at],
                              s.partKb[at]);
            } else {
                entry += wide(" cpu%d %.2fms %.1fKB", s.senderCpu[at], s.senderMs[at], s.partKb[at]);
            }
            // An entry that would bring the line to the limit is dropped whole rather than cut in
            // the middle of a number.
            if (line.size() + entry.size() < kSplitLineLimit) line += entry;
        }
        push(lines, std::move(line));
    }
}

std::vector<std::u16string> compose_stats_panel_lines(const StatsPanelInputs& in, const PanelNames& names) {
    std::vector<std::u16string> lines;
    static const StatisticsSnapshot kEmpty;
    // A null snapshot reads as a default one, so the code below needs no further null checks.
    const StatisticsSnapshot& snap = in.snapshot ? *in.snapshot : kEmpty;
    const OverlaySettings& set = in.settings;
    if (in.pictureWidth < 1 || in.pictureHeight < 1) {
        push(lines, one_line(in.status));
        push(lines, frame_rates(snap.screen));
        const auto& k = set.panelHotkeys;
        push(lines, hotkey(names, k[0]) + u" panel  |  " + hotkey(names, k[1]) + u" / " + hotkey(names, k[2]) +
                        u" full screen  |  " + hotkey(names, k[3]) + u" settings  |  " + hotkey(names, k[4]) +
                        u" exit");
        return lines;
    }

    double kb = snap.screen.averageFrameKb;
    double mbps = snap.screen.bitrateMbps;
    if (set.compactMode) {
        // Compact mode shows the main picture and the region as one sum: 120 KB and 30 KB give
        // 150. A negative figure counts as 0 so that it cannot lower the other.
        kb = std::max(0.0, snap.screen.averageFrameKb) + std::max(0.0, snap.roi.averagePacketKb);
        mbps = std::max(0.0, snap.screen.bitrateMbps) + std::max(0.0, snap.roi.bitrateMbps);
    }
    push(lines, wide("%dx%d ", in.pictureWidth, in.pictureHeight) + sampling(names, set.chromaSampling) +
                    wide(" | %.1f KB/frame | %.2f Mbps | %d cores", kb, mbps, panel_core_count(snap, set)));
    push(lines, frame_rates(snap.screen));
    // Compact mode ends here even when debugMode is on.
    if (!set.debugMode || set.compactMode) return lines;

    const RoiStreamStats& roi = snap.roi;
    const bool active = roi_active(roi);
    if (active) {
        push(lines, wide("region %.1f KB | %.2f Mbps | %s | decode %.2f ms | %.1f fps | dropped %.1f/s | at %d,%d "
                         "%dx%d | coded %dx%d",
                         roi.averagePacketKb, roi.bitrateMbps, roi_mode_name(roi.mode), roi.decodeMs, roi.decodedFps,
                         roi.droppedPerSecond, roi.roiX, roi.roiY, roi.roiWidth, roi.roiHeight, roi.codecWidth,
                         roi.codecHeight));
    } else {
        push(lines, u"region stream not active");
    }

    // A capture time below 1 means there is none; an offset computed from it would be meaningless.
    if (in.mainCaptureNs >= 1 && in.roiCaptureNs >= 1) {
        // The rate just converts the offset into frames. The region's decoded rate is preferred,
        // then the presented rate, then the configured one; each must exceed 1, else 60 stands.
        double rate = 60;
        if (roi.decodedFps > 1) {
            rate = roi.decodedFps;
        } else if (snap.screen.presentedFps > 1) {
            rate = snap.screen.presentedFps;
        } else if (set.screenFps > 1) {
            rate = set.screenFps;
        }
        const SyncOffset s = sync_offset(in.mainCaptureNs, in.roiCaptureNs, rate);
        const char* label = s.kind == 0 ? "sync in step" : (s.kind < 0 ? "sync region behind" : "sync region ahead");
        const auto roiSeq = static_cast<unsigned long long>(in.roiSequence);
        const auto mainSeq = static_cast<unsigned long long>(in.mainSequence);
        if (s.kind == 0) {
            push(lines, wide("%s | %.1f ms (%+.1f) | region #%llu main #%llu", label, std::fabs(s.offsetMs), s.offsetMs,
                             roiSeq, mainSeq));
        } else {
            // The size comes first and the signed value in brackets, as in "sync region behind |
            // 5.0 ms (-5.0) 0.3 frames". The in-step form above leaves out the frames.
            push(lines, wide("%s | %.1f ms (%+.1f) %.1f frames | region #%llu main #%llu", label, std::fabs(s.offsetMs),
                             s.offsetMs, s.frames, roiSeq, mainSeq));
        }
    } else {
        push(lines, u"sync: no capture times");
    }

    // Samples alone keep this line, so the stage times can still be read when the region's rates
    // have dropped to nothing.
    if (active || roi.samples > 0) {
        push(lines, wide("region stages pre %.2f | upload %.2f | swap %.2f | pipe %.2f | write %.2f | total %.2f ms "
                         "(%d samples)",
                         roi.preMs, roi.uploadMs, roi.swapMs, roi.pipeMs, roi.writeAMs + roi.writeBMs, roi.totalMs,
                         roi.samples));
    }
    const auto& st = in.lastMainTimings.stageMs;
    // The nine stage times are split over two lines, five here and four below with the part count.
    push(lines, wide("stages %.2f | %.2f | %.2f | %.2f | %.2f ms", st[0], st[1], st[2], st[3], st[4]));
    push(lines,
         wide("stages %.2f | %.2f | %.2f | %.2f ms (%d parts)", st[5], st[6], st[7], st[8], in.lastMainTimings.parts));
    push(lines, wide("interval %.2f ms | p95 %.2f | p99 %.2f | skipped %d", in.timings.lastIntervalMs,
                     in.timings.p95IntervalMs, in.timings.p99IntervalMs, in.skippedShown));
    append_split_stat_lines(snap, lines);
    return lines;
}
