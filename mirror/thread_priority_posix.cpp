#include "mirror/thread_priority.h"

// Raising priorities needs privileges on Linux; the host build runs at the default.
void set_current_thread_priority(ThreadPriority) {}
