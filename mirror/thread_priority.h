#pragma once
// Priorities of the receiver's threads. On Windows they map to SetThreadPriority; elsewhere
// (host builds and tests) the call does nothing.
enum class ThreadPriority { Normal, AboveNormal, Highest };

void set_current_thread_priority(ThreadPriority priority);
