#pragma once
// Before another profile goes live (a slot load), nothing the mapping controllers hold may outlive
// the old one: a view lock engaged on it would keep the cursor hidden, pinned and clipped with no
// key left in the new profile to free it.
class PcViewLockController;
class PcCompassController;
class PcMenuController;
class PcMacroRunner;
class PcKeyMapper;

// The menu is closed without its closing notice (which would engage the view lock again), then
// macros stop, the compass and the key mapper lift their touches, and the view lock is released:
// touches lifted, cursor shown, clip freed.
void reset_mapping_controllers(PcViewLockController& viewLock, PcCompassController& compass, PcMenuController& menu,
                               PcMacroRunner& macros, PcKeyMapper& keyMapper);
