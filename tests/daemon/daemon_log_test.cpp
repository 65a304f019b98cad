/*
 * Pins the exact text of the daemon's log lines, built from plain structs without a running
 * daemon. The ready, config and system error lines end in a newline, while the bare formatter adds
 * none.
 */
#include "daemon/daemon_log.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

TEST(DaemonLog, ReadyLineCarriesEveryFactInOrder) {
    ReadyLineFacts f;
    f.socketName = "zandrel_tessil";
    // The detected rotation 1 differs from the effective 2 set below, so the line shows if the two
    // are swapped.
    f.display = {720, 1600, 720, 1600, 1, "dumpsys-input"};
    f.range = {0, 0, 1079, 2399};
    f.touchPath = "/dev/input/event3";
    f.touchName = "Goodix Capacitive TouchScreen";
    f.effectiveRotation = 2;
    f.mirrorRunning = true;
    EXPECT_EQ(ready_line(f),
              "tessild: READY socket=zandrel_tessil display=720x1600 phys=720x1600 raw=(0..1079,0..2399) "
              "touch=/dev/input/event3[Goodix Capacitive TouchScreen] rotation=2 detectedRotation=1 "
              "rotationSource=dumpsys-input mirror=1 pcSlots=0..15 mirrorSlots=16..31\n");
}

TEST(DaemonLog, ReadyLineWithoutTouchscreenOrRotation) {
    ReadyLineFacts f;
    f.socketName = "s";
    f.display.rotationSource = "undetected";
    // The touch path and name stay unset, which prints as touch=[] rather than dropping the field.
    f.range = kFallbackAxisRange;
    EXPECT_EQ(ready_line(f),
              "tessild: READY socket=s display=0x0 phys=0x0 raw=(0..19040,0..30400) touch=[] rotation=0 "
              "detectedRotation=-1 rotationSource=undetected mirror=0 pcSlots=0..15 mirrorSlots=16..31\n");
}

TEST(DaemonLog, ConfigAndSystemErrorLines) {
    DisplayConfig d{2400, 1080, 1080, 2400, 1, "pc-forced"};
    // AxisRange lists both minimums first, but the line prints per axis: {1, 2, 3, 4} becomes 1..3
    // and 2..4.
    EXPECT_EQ(config_line(d, AxisRange{1, 2, 3, 4}, 1),
              "tessild: CONFIG ui=2400x1080 phys=1080x2400 raw=(1..3,2..4) rotation=1 source=pc-forced "
              "transform=old-display_transform\n");
    // The expected text comes from strerror, as its wording depends on the C library.
    EXPECT_EQ(system_error_line("bind abstract socket", EADDRINUSE),
              std::string("bind abstract socket: ") + std::strerror(EADDRINUSE) + "\n");
    EXPECT_EQ(format_log_line("%s=%d", "x", 5), "x=5");
    EXPECT_EQ(format_log_line("%s", ""), "");
}
