#pragma once
// The presenter's settings and those of its overlays and panel, built from the live settings
// block. The main window calls these at start-up, after a slot load and after every change the
// settings window applies, so every field reaches the presenter the same way.
#include "mapping/profile/app_settings.h"
#include "render/overlay_settings.h"
#include "render/presenter_settings.h"

PresenterSettings presenter_settings_for(const AppSettings& settings, bool fullScreen);
OverlaySettings overlay_settings_for(const AppSettings& settings);
