#pragma once
// SIGTERM and SIGINT request a stop; SIGPIPE is ignored.
#include <atomic>

// 0 until a stop is requested. The signal handler, the main thread and the mirror reader all
// touch it, so it has to be an atomic that needs no lock.
extern std::atomic<int> g_stop;
static_assert(std::atomic<int>::is_always_lock_free, "g_stop is written from a signal handler");

extern "C" void on_signal(int signalNumber);

// Installs the handlers and makes the wake pipe.
void install_stop_signals();

// Sets g_stop and makes stop_wake_fd() readable; safe inside a signal handler.
void request_stop();

// Read end of a pipe that turns readable with every stop request. A server that waits on it next
// to its socket cannot miss a stop that lands between its check of g_stop and the wait; one that
// finds it readable without a stop drains it and checks again. -1 before install_stop_signals.
int stop_wake_fd();
