#pragma once
// SIGTERM and SIGINT request a stop; SIGPIPE is ignored.
#include <csignal>

extern volatile std::sig_atomic_t g_stop;

extern "C" void on_signal(int signalNumber);

// Installed without SA_RESTART, so a stop wakes a blocked accept or read with EINTR.
void install_stop_signals();
