/*
 * Formats the mirror's figures as one line of text for the debugger output, rates with one decimal
 * and times with two.
 */
#include "app/mirror_statistics_line.h"

#include <cstdio>

std::string mirror_statistics_line(const MirrorStatisticsFigures& f) {
    // snprintf() writes at most 319 characters and a null, so a longer line is cut.
    char line[320];
    std::snprintf(line, sizeof line,
                  "[zandrel] mirror received=%.1f published=%.1f presented=%.1f decodeMs=%.2f decodeSumMs=%.2f "
                  "receiveMs=%.2f parts=%d skipped=%d sequence=%llu frameBuffers=%llu takeMs=%.2f takeMaxMs=%.2f\n",
                  f.receivedFps, f.publishedFps, f.presentedFps, f.decodeMs, f.decodeSumMs, f.receiveMs,
                  f.partsPerFrame, f.skippedShown, static_cast<unsigned long long>(f.mainSequence),
                  static_cast<unsigned long long>(f.frameBufferAllocations), f.takeMs, f.takeMaxMs);
    return line;
}
