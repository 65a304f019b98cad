#pragma once
// Checks of the daemon's portable logic that need no kernel: run by the booted bench and, for
// the AArch64 build, under qemu-user, so the phone's own floating point and parsers are proven.
#include "tests/vm/vm_kit.h"

void run_portable_checks(Checker& c);
