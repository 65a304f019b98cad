#pragma once
// Timings of the shown pictures: render, present and end-to-end latency of the last one, and the
// intervals between presents of new pictures over the current second with their percentiles.
#include <array>
#include <cstdint>
#include <vector>

struct FrameTimings {
    double uploadMs = 0;
    double renderMs = 0;
    double presentMs = 0;
    double totalLatencyMs = 0;
    double latencyFps = 0;
    double lastIntervalMs = 0;
    double intervalSumMs = 0;
    int intervalCount = 0;
    double intervalMaxMs = 0;
    double averageIntervalMs = 0;
    double shownMaxIntervalMs = 0;
    double p95IntervalMs = 0;
    double p99IntervalMs = 0;
};

// The p-th percentile (0..1) of an ascending list, interpolated between neighbours; 0 when empty.
double interpolated_percentile(const std::vector<double>& ascending, double p);

class FrameIntervalStats {
public:
    static constexpr double kMinIntervalMs = 1.0;
    static constexpr double kMaxIntervalMs = 1000.0;

    explicit FrameIntervalStats(std::int64_t steadyNowNs = 0) : windowStartNs_(steadyNowNs) {}

    // Render and present durations of the picture just presented, and its end-to-end latency:
    // the producer's first five stages plus upload, render and present.
    void record_present(const std::array<double, 9>& stageMs, double uploadMs, double renderMs, double presentMs);

    // A new picture's present ended at presentEndNs (monotonic): count the interval since the
    // previous one when it lies within 1..1000 ms and refresh average, maximum and percentiles.
    void record_new_picture(std::int64_t renderStartNs, std::int64_t presentEndNs);

    // Starts a new statistics second when one has passed (steady clock); true when it did.
    bool roll_second(std::int64_t steadyNowNs);

    // After a change of stream generation: everything back to 0, the second starts now.
    void reset(std::int64_t steadyNowNs);

    const FrameTimings& timings() const { return timings_; }
    std::int64_t last_present_end_ns() const { return lastPresentEndNs_; }
    std::int64_t last_render_start_ns() const { return lastRenderStartNs_; }
    const std::vector<double>& intervals() const { return intervals_; }

private:
    FrameTimings timings_;
    std::vector<double> intervals_;
    std::int64_t lastPresentEndNs_ = 0;
    std::int64_t lastRenderStartNs_ = 0;
    std::int64_t windowStartNs_ = 0;
};
