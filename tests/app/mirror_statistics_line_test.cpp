/*
 * Formats hand-picked figures and compares the complete line, so field order, spacing, decimals
 * and the final newline are all fixed.
 */
#include "app/mirror_statistics_line.h"

#include <gtest/gtest.h>

// The Wine benchmark reads these lines back by their key=value fields.
TEST(MirrorStatisticsLine, NamesEveryFigureOnOneLine) {
    MirrorStatisticsFigures f;
    // Extra digits expose the rounding: 29.96 prints as 30.0 with one decimal, 4.526 as 4.53 with
    // two.
    f.receivedFps = 29.96;
    f.publishedFps = 29.5;
    f.presentedFps = 12.0;
    f.decodeMs = 4.526;
    f.decodeSumMs = 30.1;
    f.receiveMs = 6.004;
    f.partsPerFrame = 12;
    f.skippedShown = 17;
    f.mainSequence = 1234;
    f.frameBufferAllocations = 6;
    f.takeMs = 0.314;
    f.takeMaxMs = 1.2;
    EXPECT_EQ(
        mirror_statistics_line(f),
        "[zandrel] mirror received=30.0 published=29.5 presented=12.0 decodeMs=4.53 decodeSumMs=30.10 receiveMs=6.00 parts=12 skipped=17 "
        "sequence=1234 frameBuffers=6 takeMs=0.31 takeMaxMs=1.20\n");
}
