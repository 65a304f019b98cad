#pragma once
// printf-style formatting of the overlays' short ASCII labels (at most 63 characters).
#include <string>

std::string format_label(const char* format, ...) __attribute__((format(gnu_printf, 1, 2)));
