// The pet lives on the Windows desktop only: on other systems its thread has no window to run and
// ends at once, which keeps start and stop usable (and testable) everywhere.
#include "ui/pet/desktop_pet_window.h"

void PcDesktopPetWindow::run_thread() {}

void PcDesktopPetWindow::post_close(void*) {}
