#pragma once
// The mapping controllers' callbacks, built over what they reach of the main window, and the step
// that lets go of everything they hold before the daemon link is made again.
#include <string>
#include <vector>

#include "mapping/controllers/controller_services.h"
#include "mapping/profile/mapping_profile.h"

class PcKeyMapper;
class PcCompassController;
class PcMenuController;
class PcMacroRunner;
class PcViewLockController;
class PcRawInputStats;
class PcMenuViewLockBridge;

// What the callbacks reach of the main window: the touch operations of the slot table, the cursor,
// the phone's keys and wheel (a failed send marks the daemon link down) and the status line.
class ControllerWiringHost {
public:
    virtual ~ControllerWiringHost() = default;
    virtual bool touch_down(int slot, int x, int y) = 0;
    virtual bool touch_move(int slot, int x, int y) = 0;
    virtual bool touch_up(int slot) = 0;
    virtual bool tap_free_slot(int x, int y, int avoidSlot) = 0;
    virtual bool slot_busy(int slot) = 0;
    virtual bool warp_cursor(int x, int y) = 0;
    virtual bool send_phone_key(int linuxKeyCode, bool down) = 0;
    virtual bool send_phone_wheel(int amount) = 0;
    virtual void show_mapping_status(const std::u16string& text) = 0;
    virtual void mark_dirty() = 0;
};

struct MappingControllers {
    PcKeyMapper& keyMapper;
    PcCompassController& compass;
    PcMenuController& menu;
    PcMacroRunner& macroRunner;
    PcViewLockController& viewLock;
    PcRawInputStats& rawInput;
    PcMenuViewLockBridge& menuViewLock;
};

// Installs a fresh set of callbacks into every controller (on every daemon (re)connect), hands the
// macro runner a copy of the macros and the view lock the window, and enables the key mapper when
// the live profile or the macro list has anything in it. nowNs: the raw-input statistics' clock.
void wire_mapping_controllers(const MappingControllers& c, ControllerWiringHost& host,
                              const std::vector<PcMacro>& macros, PcWindowHandle window, PcNowNs nowNs);

// The daemon lifts every PC touch on a (re)connect and presses a slot on any move: nothing a
// controller holds may survive it. Only lifts and releases: a menu open meanwhile is reset, never
// closed into a view lock that presses again.
void release_mapping_controllers(const MappingControllers& c);
