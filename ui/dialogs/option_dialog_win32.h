#pragma once
// The four option dialogs' windows: modeless, top-most tool windows centred on their owner. Each
// posts one result message to the owner when it closes: wParam the context given here, lParam the
// sink's token for the edited record when confirmed, 0 when cancelled.
#include <windows.h>

#include <cstdint>

#include "ui/dialogs/option_result_sink.h"

// Each returns false, with nothing posted, when the window cannot be created.
bool open_normal_key_options_dialog(HINSTANCE instance, HWND owner, const PcNormalKeyOptions& seed,
                                    std::uintptr_t context, OptionResultSink& sink);
bool open_lock_options_dialog(HINSTANCE instance, HWND owner, const PcLockOptions& seed, std::uintptr_t context,
                              OptionResultSink& sink);
bool open_compass_options_dialog(HINSTANCE instance, HWND owner, const PcCompassOptions& seed, std::uintptr_t context,
                                 OptionResultSink& sink);
bool open_menu_options_dialog(HINSTANCE instance, HWND owner, const PcMenuOptions& seed, std::uintptr_t context,
                              OptionResultSink& sink);
