/*
 * Learns the display size and rotation by running shell commands and scanning their text. For
 * rotation, a table of commands is walked until one output gives a value; each output is searched
 * for known keys first and, if it is short or from a tool that answers plainly, then at every
 * position. parse_rotation_value_at judges a single position for both searches. Results passed by
 * reference are written only on success, so a caller's earlier values survive a failure.
 */
#include "daemon/display_detect.h"

#include <array>

namespace {

struct RotationSource {
    const char* command;
    const char* label;
};

constexpr std::array<RotationSource, 6> kRotationSources{{
    {"dumpsys input 2>/dev/null", "dumpsys-input"},
    {"dumpsys display 2>/dev/null", "dumpsys-display"},
    {"dumpsys window displays 2>/dev/null", "dumpsys-window-displays"},
    {"dumpsys window 2>/dev/null", "dumpsys-window"},
    {"cmd display get-user-rotation 2>/dev/null", "cmd-display-user-rotation"},
    {"settings get system user_rotation 2>/dev/null", "settings-user_rotation"},
}};

// Each key is tried over the whole output before the next, so an earlier key wins even when a
// later one stands nearer the top of the text.
constexpr std::array<const char*, 12> kRotationKeys{
    "SurfaceOrientation", "surfaceOrientation", "mSurfaceOrientation", "mCurrentOrientation",
    "mCurrentRotation",   "mDisplayRotation",   "mRotation",           "DisplayRotation",
    "rotation",           "Rotation",           "orientation",         "Orientation"};

// Outputs this short are scanned whole by every source.
constexpr std::size_t kShortOutput = 31;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads a run of digits, saturating just above the accepted side length.
std::int64_t read_digits(std::string_view text, std::size_t& i) {
    std::int64_t v = 0;
    while (i < text.size() && is_digit(text[i])) {
        v = v * 10 + (text[i] - '0');
        // The value 100001 fails the caller's side check, and another digit pushes it over the
        // limit again, so a digit run of any length neither overflows nor becomes valid.
        if (v > kMaxDisplaySide) v = kMaxDisplaySide + 1;
        ++i;
    }
    return v;
}

bool starts_with_at(std::string_view text, std::size_t pos, std::string_view prefix) {
    // substr throws when pos lies past the end, so the size is compared first; pos equal to the
    // size gives an empty view.
    return text.size() >= pos && text.substr(pos).starts_with(prefix);
}

// "270", "180", "90" or "0" behind a ROTATION_ prefix.
bool rotation_degrees_at(std::string_view text, std::size_t pos, int& value) {
    if (starts_with_at(text, pos, "270")) {
        value = 3;
        return true;
    }
    if (starts_with_at(text, pos, "180")) {
        value = 2;
        return true;
    }
    if (starts_with_at(text, pos, "90")) {
        value = 1;
        return true;
    }
    if (starts_with_at(text, pos, "0")) {
        value = 0;
        return true;
    }
    return false;
}

}  // namespace

bool parse_display_size(std::string_view text, std::int32_t& width, std::int32_t& height) {
    bool found = false;
    std::size_t i = 0;
    while (i < text.size()) {
        if (!is_digit(text[i])) {
            ++i;
            continue;
        }
        const std::int64_t w = read_digits(text, i);
        // For "1080x2400" i now stands on the x. Asking for a digit behind it keeps the height
        // from being an empty run.
        if (i + 1 < text.size() && (text[i] == 'x' || text[i] == 'X') && is_digit(text[i + 1])) {
            ++i;
            const std::int64_t h = read_digits(text, i);
            if (w >= 1 && w <= kMaxDisplaySide && h >= 1 && h <= kMaxDisplaySide) {
                // The scan goes on after a match, so an override size printed below the physical
                // size replaces it.
                width = static_cast<std::int32_t>(w);
                height = static_cast<std::int32_t>(h);
                found = true;
            }
        }
    }
    return found;
}

bool parse_rotation_value_at(std::string_view text, std::size_t pos, int& value) {
    if (pos >= text.size()) return false;
    while (pos < text.size()) {
        const char c = text[pos];
        // Line breaks count as separators, so a value may stand on the line after its key.
        if (c != ':' && c != '=' && c != ',' && c != ' ' && c != '\t' && c != '\r' && c != '\n') break;
        ++pos;
    }
    if (pos >= text.size()) return false;
    if (starts_with_at(text, pos, "ROTATION_")) {
        // The prefix stays skipped when no degrees follow, so the digit test below still reads
        // "ROTATION_3" as 3, while "ROTATION_90" gives 1 here.
        pos += 9;
        if (rotation_degrees_at(text, pos, value)) return true;
    }
    if (starts_with_at(text, pos, "Surface.ROTATION_")) {
        pos += 17;
        if (rotation_degrees_at(text, pos, value)) return true;
    }
    if (pos >= text.size()) return false;
    const char c = text[pos];
    if (c >= '0' && c <= '3') {
        value = c - '0';
        return true;
    }
    return false;
}

bool find_rotation_in_output(std::string_view output, std::string_view label, int& value) {
    if (output.empty()) return false;
    for (const char* keyText : kRotationKeys) {
        const std::string_view key(keyText);
        // A key can occur without a usable value behind it, so the search goes on to its next
        // occurrence instead of giving up at the first.
        for (std::size_t at = output.find(key); at != std::string_view::npos; at = output.find(key, at + 1)) {
            if (parse_rotation_value_at(output, at + key.size(), value)) return true;
        }
    }
    // These fragments match the labels of the last two table rows; renaming those labels changes
    // which outputs get the scan below.
    const bool toolAnswersPlainly = label.find("settings") != std::string_view::npos ||
                                    label.find("cmd-display") != std::string_view::npos;
    // A bare answer such as "1" has no key, so every position is tried. Long dumps from the other
    // sources are left out, because a stray digit from 0 to 3 would pass for a rotation.
    if ((output.size() > kShortOutput && toolAnswersPlainly) || output.size() <= kShortOutput) {
        for (std::size_t pos = 0; pos < output.size(); ++pos) {
            if (parse_rotation_value_at(output, pos, value)) return true;
        }
    }
    return false;
}

bool detect_current_rotation_best_effort(ShellRunner& shell, int& rotation, std::string& source) {
    for (const RotationSource& s : kRotationSources) {
        const std::string output = shell.run(s.command);
        int value = 0;
        if (find_rotation_in_output(output, s.label, value)) {
            rotation = value;
            source = s.label;
            return true;
        }
    }
    return false;
}

bool read_display_size(ShellRunner& shell, std::int32_t& width, std::int32_t& height) {
    return parse_display_size(shell.run("wm size 2>/dev/null"), width, height);
}
