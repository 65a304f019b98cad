/*
 * Builds the name lookups for the statistics panel; each name is fetched only when its function is
 * called.
 */
#include "app/panel_names.h"

#include "ui/settings/capture_params.h"
#include "ui/settings/hotkey_names.h"

PanelNames stats_panel_names() {
    PanelNames names;
    names.hotkeyName = [](std::uint32_t virtualKey) { return hotkey_name(virtualKey); };
    names.samplingModeName = [](int chromaSampling) { return sampling_mode_name(chromaSampling); };
    return names;
}
