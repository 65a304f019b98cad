/*
 * Fills a DaemonOptions from the command-line words in one pass over them. No input is an error:
 * numbers are clamped to 32 bits and the defaults stand for what is not given.
 */
#include "daemon/daemon_options.h"

#include <limits>

std::int32_t parse_int_like_atoi(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // 2147483648 is the magnitude of the smallest int32, so -2147483648 comes out exact, while the
    // positive side is cut to 2147483647 below.
    constexpr std::int64_t kLimit = static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::max()) + 1;
    std::int64_t magnitude = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        magnitude = magnitude * 10 + (text[i] - '0');
        if (magnitude > kLimit) magnitude = kLimit;
        ++i;
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(value);
}

DaemonOptions parse_daemon_options(const std::vector<std::string>& words) {
    DaemonOptions options;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        const bool hasValue = i + 1 < words.size();
        if ((w == "-s" || w == "--socket") && hasValue) {
            // The increment consumes the value, so it is not read as an option itself: "-s
            // --no-mirror" names the socket "--no-mirror".
            options.socketName = words[++i];
        } else if ((w == "-r" || w == "--rotation") && hasValue) {
            const std::int32_t r = parse_int_like_atoi(words[++i]);
            // Out of range means detect, even after an earlier valid -r.
            options.rotation = (r >= 0 && r <= 3) ? r : -1;
        } else if (w == "--mirror" && hasValue) {
            options.mirror = parse_int_like_atoi(words[++i]) != 0;
        } else if (w == "--no-mirror") {
            options.mirror = false;
        }
    }
    return options;
}
