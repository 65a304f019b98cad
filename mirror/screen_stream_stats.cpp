/*
 * Measures received and published frame rates over windows that close with the first frame at
 * least a second after they opened. Figures are divided by the time really elapsed, and the
 * closing frame's time opens the next window. While no frames come, no window closes. Call reset
 * before the first frame, because the start is 0 until then.
 */
#include "mirror/screen_stream_stats.h"

namespace {
constexpr double kNsPerSecond = 1e9;
}

void ReceivedFrameWindow::reset(std::int64_t nowNs) {
    count_ = 0;
    bytes_ = firstHalf_ = secondHalf_ = 0;
    lastPartCount_ = 1;
    windowStartNs_ = nowNs;
}

bool ReceivedFrameWindow::account(std::uint64_t bytes, std::uint64_t firstHalf, std::uint64_t secondHalf, int parts,
                                  std::int64_t nowNs, ReceivedWindowFigures& figures) {
    bytes_ += bytes;
    count_ += 1;
    firstHalf_ += firstHalf;
    secondHalf_ += secondHalf;
    // Holds the latest frame's count, not an average; anything below 2 counts as one part.
    lastPartCount_ = parts < 2 ? 1 : parts;
    const double e = static_cast<double>(nowNs - windowStartNs_) / kNsPerSecond;
    if (e < 1.0) return false;
    figures.receivedFps = count_ / e;
    // Megabits are decimal while the KB figures use 1024: 1500000 bytes in 1.2 s give 10 Mbit/s.
    figures.bitrateMbps = static_cast<double>(bytes_) * 8.0 / 1000000.0 / e;
    const double frames = count_;
    figures.averageFrameKb = count_ < 1 ? 0 : static_cast<double>(bytes_) / 1024.0 / frames;
    figures.averageFirstHalfKb = count_ < 1 ? 0 : static_cast<double>(firstHalf_) / 1024.0 / frames;
    figures.averageSecondHalfKb = count_ < 1 ? 0 : static_cast<double>(secondHalf_) / 1024.0 / frames;
    figures.partsPerFrame = lastPartCount_;
    count_ = 0;
    bytes_ = firstHalf_ = secondHalf_ = 0;
    windowStartNs_ = nowNs;
    return true;
}

void PublishedFrameWindow::reset(std::int64_t nowNs) {
    count_ = 0;
    windowStartNs_ = nowNs;
}

bool PublishedFrameWindow::count(std::int64_t nowNs, double& publishedFps) {
    count_ += 1;
    const double e = static_cast<double>(nowNs - windowStartNs_) / kNsPerSecond;
    if (e < 1.0) return false;
    publishedFps = count_ / e;
    count_ = 0;
    windowStartNs_ = nowNs;
    return true;
}
