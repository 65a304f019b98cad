#pragma once
// The names the statistics panel shows for what the settings own: hotkeys by their key names and
// the chroma sampling by the name the settings window gives it.
#include "render/stats_panel_lines.h"

PanelNames stats_panel_names();
