/*
 * Drops what five controllers hold in one fixed sequence, from the menu to the view lock.
 */
#include "mapping/look/controller_reset.h"

#include "mapping/controllers/key_mapper.h"
#include "mapping/controllers/macro_runner.h"
#include "mapping/controllers/menu_controller.h"
#include "mapping/look/compass_controller.h"
#include "mapping/look/view_lock_controller.h"

void reset_mapping_controllers(PcViewLockController& viewLock, PcCompassController& compass, PcMenuController& menu,
                               PcMacroRunner& macros, PcKeyMapper& keyMapper) {
    menu.close(false);
    menu.reset();
    macros.stop_all();
    compass.reset();
    keyMapper.release_all();
    // Comes last so that a view lock engaged during an earlier step is still released.
    viewLock.reset();
}
