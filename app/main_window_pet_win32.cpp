// PcMainWindow's side of the desktop pet: the slot files read and write its shared record (the
// mapping toolbar's pet toggle sets the mode the same way).
#include "app/main_window.h"

PetSnapshot PcMainWindow::pet_state() {
    const PetState s = desktopPet_.get_state();
    PetSnapshot snapshot;
    snapshot.mode = s.mode;
    snapshot.x = s.x;
    snapshot.y = s.y;
    snapshot.scale = s.scale;
    return snapshot;
}

void PcMainWindow::set_pet_mode(int32_t mode) { desktopPet_.set_mode(mode); }

void PcMainWindow::set_pet_position(int32_t x, int32_t y) { desktopPet_.set_position(x, y); }

void PcMainWindow::set_pet_scale(float scale) { desktopPet_.set_scale(scale); }
