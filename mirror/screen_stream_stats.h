#pragma once
// The once-a-second statistics windows of the screen stream. Time is handed in (steady-clock
// nanoseconds); the receiver serialises the calls.
#include <cstdint>

struct ReceivedWindowFigures {
    double receivedFps = 0;
    double bitrateMbps = 0;
    double averageFrameKb = 0;
    double averageFirstHalfKb = 0;
    double averageSecondHalfKb = 0;
    int partsPerFrame = 1;
};

class ReceivedFrameWindow {
public:
    void reset(std::int64_t nowNs);
    // Adds one frame; when at least a second has passed since the window opened, fills figures,
    // opens the next window and returns true.
    bool account(std::uint64_t bytes, std::uint64_t firstHalf, std::uint64_t secondHalf, int parts, std::int64_t nowNs,
                 ReceivedWindowFigures& figures);

private:
    int count_ = 0;
    std::uint64_t bytes_ = 0;
    std::uint64_t firstHalf_ = 0;
    std::uint64_t secondHalf_ = 0;
    int lastPartCount_ = 1;
    std::int64_t windowStartNs_ = 0;
};

class PublishedFrameWindow {
public:
    void reset(std::int64_t nowNs);
    // Counts one picture; true with the rate once the window of at least a second closes.
    bool count(std::int64_t nowNs, double& publishedFps);

private:
    int count_ = 0;
    std::int64_t windowStartNs_ = 0;
};
