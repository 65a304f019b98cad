#pragma once
// The mirror window's side of the option dialogs' result messages: a posted record is applied to
// the editor and freed; a cancelled dialog leaves its cancel text in the status line.
#include <cstdint>

#include "ui/mapping_editor.h"

// True when message is one of the four result messages (then lParam, when not 0, has been taken
// over and freed).
bool dispatch_options_result(PcMappingEditor& editor, unsigned message, std::uintptr_t wParam, std::intptr_t lParam);
