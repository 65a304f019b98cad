#pragma once
// tessild's log: every line goes to one sink (standard error, flushed per line, in the program;
// a recorder in tests). The lines are the daemon's interface to whoever reads its log file.
#include <functional>
#include <string>

#include "daemon/display_config.h"

using DaemonLog = std::function<void(const std::string& line)>;

std::string format_log_line(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "label: system error text\n", as the standard error printer writes it.
std::string system_error_line(const char* label, int errorNumber);

struct ReadyLineFacts {
    std::string socketName;
    DisplayConfig display;
    AxisRange range;
    std::string touchPath;
    std::string touchName;
    int effectiveRotation = 0;
    bool mirrorRunning = false;
};

std::string ready_line(const ReadyLineFacts& facts);
std::string config_line(const DisplayConfig& display, const AxisRange& range, int effectiveRotation);
