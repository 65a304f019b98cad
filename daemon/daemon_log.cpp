/*
 * Builds the daemon's log text as strings: an error line from an errno value, and the READY and
 * CONFIG status lines from display, range and touch facts. Nothing is written out here.
 * format_log_line adds no newline, so the two status formats end in their own.
 */
#include "daemon/daemon_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "daemon/touch_writer.h"

std::string format_log_line(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    // With a null buffer this pass only measures and returns the length without the terminator. It
    // uses up its va_list, so it gets the copy and args stays fresh for the second pass.
    const int needed = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string out;
    if (needed > 0) {
        // The extra byte holds the terminator, which assign leaves out: 5 characters need a 6-byte
        // buffer and give a string of size 5.
        std::vector<char> buffer(static_cast<std::size_t>(needed) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, args);
        out.assign(buffer.data(), static_cast<std::size_t>(needed));
    }
    va_end(args);
    return out;
}

std::string system_error_line(const char* label, int errorNumber) {
    return std::string(label) + ": " + std::strerror(errorNumber) + "\n";
}

std::string ready_line(const ReadyLineFacts& f) {
    return format_log_line(
        "tessild: READY socket=%s display=%dx%d phys=%dx%d raw=(%d..%d,%d..%d) touch=%s[%s] "
        "rotation=%d detectedRotation=%d rotationSource=%s mirror=%d pcSlots=0..%d "
        "mirrorSlots=%d..%d\n",
        f.socketName.c_str(), f.display.uiWidth, f.display.uiHeight, f.display.physWidth, f.display.physHeight,
        f.range.xmin, f.range.xmax, f.range.ymin, f.range.ymax, f.touchPath.c_str(), f.touchName.c_str(),
        f.effectiveRotation, f.display.detectedRotation, f.display.rotationSource.c_str(), f.mirrorRunning ? 1 : 0,
        kPcSlotCount - 1, kMirrorSlotFirst, kTouchSlotCount - 1);
}

std::string config_line(const DisplayConfig& d, const AxisRange& r, int effectiveRotation) {
    return format_log_line(
        "tessild: CONFIG ui=%dx%d phys=%dx%d raw=(%d..%d,%d..%d) rotation=%d source=%s "
        "transform=old-display_transform\n",
        d.uiWidth, d.uiHeight, d.physWidth, d.physHeight, r.xmin, r.xmax, r.ymin, r.ymax, effectiveRotation,
        d.rotationSource.c_str());
}
