/*
 * Formats into a stack buffer; vsnprintf cuts longer text and still terminates it.
 */
#include "render/label_format.h"

#include <cstdarg>
#include <cstdio>

std::string format_label(const char* format, ...) {
    char buffer[64];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    return buffer;
}
