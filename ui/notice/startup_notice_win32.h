#pragma once
// The startup notice's window: shown on the calling thread with a message loop of its own;
// returns once the notice has closed (at once when its window cannot be created).
#include <windows.h>

void show_startup_notice(HINSTANCE instance);
