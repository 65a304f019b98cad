/*
 * Calls the teardown steps one after another in list order, skipping an empty one, since calling
 * it would throw.
 */
#include "app/main_window_teardown.h"

void run_main_window_teardown(const MainWindowTeardownSteps& steps) {
    for (const std::function<void()>* step :
         {&steps.stopPet, &steps.destroyToolbar, &steps.releaseWheelSwipe, &steps.detachViewLock,
          &steps.stopDirectTouch, &steps.releasePresenter, &steps.destroyWindow}) {
        if (*step) (*step)();
    }
}
