#pragma once
// Sizing the mirror window to a picture on the monitor it is on.
#include <windows.h>

// Gives the window the client size that fits the picture into its monitor's work area and centres
// it there, without activating it or changing its Z order. False when the monitor is unknown.
bool fit_window_to_picture(HWND window, int videoWidth, int videoHeight);
