#pragma once
// The key-binding capture popup: shown over the owner, it captures a combination of keys and
// optionally one mouse button or wheel direction through low-level hooks, in a message loop of
// its own, until the user confirms or cancels. Main thread only; one popup at a time.
#include <windows.h>

#include "ui/dialogs/key_bind_capture.h"
#include "ui/dialogs/key_names.h"

// True, with result filled, when the user confirmed a non-empty combination. False when it was
// cancelled, when the popup or its hooks could not be made, when a popup is already open, or when
// the thread's quit message arrived (the popup is closed and the quit message posted again).
// While the popup is open the thread's other windows are disabled, so nothing re-enters it.
bool run_key_bind_dialog(HINSTANCE instance, HWND owner, PcKeyCapture& result);

// Whether the popup is open (for callers that must not start anything meanwhile).
bool key_bind_dialog_open();

// Key names as the system gives them.
const KeyNameSource& system_key_names();
