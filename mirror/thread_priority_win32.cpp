/*
 * Maps the enum to a Windows priority and applies it to the calling thread only; Normal is the
 * fallback.
 */
#include <windows.h>

#include "mirror/thread_priority.h"

void set_current_thread_priority(ThreadPriority priority) {
    int value = THREAD_PRIORITY_NORMAL;
    if (priority == ThreadPriority::AboveNormal) value = THREAD_PRIORITY_ABOVE_NORMAL;
    if (priority == ThreadPriority::Highest) value = THREAD_PRIORITY_HIGHEST;
    SetThreadPriority(GetCurrentThread(), value);
}
