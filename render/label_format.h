#pragma once
// printf-style formatting of the overlays' short ASCII labels (at most 63 characters).
#include <string>

// The printf checks of the compiler for a function of the C99 printf family.
#if defined(__clang__)
#define ZANDREL_PRINTF_CHECK(f, a) __attribute__((format(printf, f, a)))
#else
#define ZANDREL_PRINTF_CHECK(f, a) __attribute__((format(gnu_printf, f, a)))
#endif

std::string format_label(const char* format, ...) ZANDREL_PRINTF_CHECK(1, 2);
