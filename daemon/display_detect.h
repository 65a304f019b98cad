#pragma once
// Learning the display size and the current rotation from the phone's own shell tools.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "daemon/shell_runner.h"

inline constexpr std::int32_t kMaxDisplaySide = 100000;

// The last "WxH" pair with both sides in 1..100000; false when there is none.
bool parse_display_size(std::string_view text, std::int32_t& width, std::int32_t& height);

// One rotation value (0..3) at a position, behind separators and an optional ROTATION_ prefix.
bool parse_rotation_value_at(std::string_view text, std::size_t position, int& value);

// Looks for a rotation in one tool's output, as the source with this label does.
bool find_rotation_in_output(std::string_view output, std::string_view label, int& value);

// Tries the six sources in order; on success sets rotation and the label of the source.
bool detect_current_rotation_best_effort(ShellRunner& shell, int& rotation, std::string& source);

// Runs "wm size" and applies the last pair to both UI and physical size; false when none.
bool read_display_size(ShellRunner& shell, std::int32_t& width, std::int32_t& height);
