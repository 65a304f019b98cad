/*
 * Reads the Windows performance counter; a failed frequency query yields 0, which makes
 * monotonic_ns return 0.
 */
#include "app/shared/monotonic_clock.h"

#include <windows.h>

std::int64_t performance_counter_frequency() {
    LARGE_INTEGER f;
    return QueryPerformanceFrequency(&f) ? f.QuadPart : 0;
}

std::int64_t performance_counter_value() {
    LARGE_INTEGER v;
    QueryPerformanceCounter(&v);
    return v.QuadPart;
}
