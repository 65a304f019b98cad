#pragma once
// The once-a-second line on the debugger output that tells how the mirror keeps up: the stream's
// rates, the last decode time, pictures never shown and the picture buffers allocated so far.
#include <cstdint>
#include <string>

struct MirrorStatisticsFigures {
    double receivedFps = 0;
    double publishedFps = 0;
    double presentedFps = 0;
    double decodeMs = 0;     // decode stage of the last main picture shown (its span)
    double decodeSumMs = 0;  // ... the decode times of its parts added up
    double receiveMs = 0;    // ... from the start of its first part's read to the end of
                             // its last one's (the parts are decoded as they arrive)
    int partsPerFrame = 1;
    int skippedShown = 0;            // published pictures never shown in the last second
    std::uint64_t mainSequence = 0;  // sequence of the main picture shown (one per publish)
    std::uint64_t frameBufferAllocations = 0;
    double takeMs = 0;     // publish (or the end of the render then running) to the start
                           // of the main thread's intake, average of the second
    double takeMaxMs = 0;  // ... and its longest
};

// "[zandrel] mirror received=29.9 published=29.9 presented=24.0 decodeMs=4.52 decodeSumMs=4.52
// receiveMs=0.80 parts=1 skipped=5 sequence=1234 frameBuffers=4 takeMs=0.31 takeMaxMs=1.20" and a
// line feed.
std::string mirror_statistics_line(const MirrorStatisticsFigures& figures);
