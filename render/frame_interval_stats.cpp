/*
 * Turns the timestamps and durations of presented pictures into latency and pacing figures. One
 * path sums the durations of the last picture; the other measures the gap between the ends of
 * consecutive presents and collects accepted gaps in a list. That list lives for one statistics
 * second: roll_second empties it, while the average, maximum and percentiles derived from it stay
 * until the next new picture.
 */
#include "render/frame_interval_stats.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr std::int64_t kSecondNs = 1'000'000'000;
constexpr int kLatencyStages = 5;  // sender, receive and decode stages of the producer
}  // namespace

double interpolated_percentile(const std::vector<double>& ascending, double p) {
    if (ascending.empty()) return 0.0;
    const std::size_t last = ascending.size() - 1;
    // With 20 values and p = 0.95, x is 18.05, so the result is 0.95 of element 18 plus 0.05 of
    // element 19. At p = 1 both clamps land on the last element.
    const double x = static_cast<double>(last) * p;
    const double h = std::floor(x);
    const std::size_t lo = std::min(last, static_cast<std::size_t>(h));
    const std::size_t hi = std::min(last, lo + 1);
    const double t = x - h;
    return (1.0 - t) * ascending[lo] + t * ascending[hi];
}

void FrameIntervalStats::record_present(const std::array<double, 9>& stageMs, double uploadMs, double renderMs,
                                        double presentMs) {
    timings_.uploadMs = uploadMs;
    timings_.renderMs = renderMs;
    timings_.presentMs = presentMs;
    double total = uploadMs + renderMs + presentMs;
    for (int i = 0; i < kLatencyStages; ++i) total += stageMs[static_cast<std::size_t>(i)];
    timings_.totalLatencyMs = total;
    timings_.latencyFps = total > 0.0 ? 1000.0 / total : 0.0;
}

void FrameIntervalStats::record_new_picture(std::int64_t renderStartNs, std::int64_t presentEndNs) {
    // 0 means no earlier present, so the first picture only sets the starting point.
    if (lastPresentEndNs_ > 0) {
        const double interval = std::max(0.0, static_cast<double>(presentEndNs - lastPresentEndNs_) / 1e6);
        if (interval >= kMinIntervalMs && interval <= kMaxIntervalMs) {
            timings_.lastIntervalMs = interval;
            timings_.intervalSumMs += interval;
            timings_.intervalCount += 1;
            timings_.intervalMaxMs = std::max(timings_.intervalMaxMs, interval);
            intervals_.push_back(interval);
        }
    }
    // Moves on even after a rejected interval, so a pause of five seconds costs one sample and
    // does not spoil the next.
    lastPresentEndNs_ = presentEndNs;
    lastRenderStartNs_ = renderStartNs;
    // With no accepted interval in this second, the last accepted one stands in and the division
    // by 0 is avoided.
    timings_.averageIntervalMs = timings_.intervalCount > 0 ? timings_.intervalSumMs / timings_.intervalCount
                                                            : timings_.lastIntervalMs;
    timings_.shownMaxIntervalMs = std::max(timings_.lastIntervalMs, timings_.intervalMaxMs);
    if (!intervals_.empty()) {
        std::vector<double> sorted = intervals_;
        std::sort(sorted.begin(), sorted.end());
        timings_.p95IntervalMs = interpolated_percentile(sorted, 0.95);
        timings_.p99IntervalMs = interpolated_percentile(sorted, 0.99);
    }
}

bool FrameIntervalStats::roll_second(std::int64_t steadyNowNs) {
    if (steadyNowNs - windowStartNs_ < kSecondNs) return false;
    timings_.intervalSumMs = 0;
    timings_.intervalCount = 0;
    timings_.intervalMaxMs = 0;
    intervals_.clear();
    // The window restarts at the current time, so a late call rolls once instead of catching up.
    // The last present time is kept, letting an interval span the boundary.
    windowStartNs_ = steadyNowNs;
    return true;
}

void FrameIntervalStats::reset(std::int64_t steadyNowNs) {
    timings_ = FrameTimings{};
    intervals_.clear();
    lastPresentEndNs_ = 0;
    lastRenderStartNs_ = 0;
    windowStartNs_ = steadyNowNs;
}
