#pragma once
// The order in which the main application object lets go of what it owns. The mouse is given
// back (view lock detached: cursor shown, clip released) before anything of the presenter is
// released, so a teardown that stops half way never leaves the cursor trapped.
#include <functional>

struct MainWindowTeardownSteps {
    std::function<void()> stopPet;
    std::function<void()> destroyToolbar;
    std::function<void()> releaseWheelSwipe;
    std::function<void()> detachViewLock;
    std::function<void()> stopDirectTouch;
    std::function<void()> releasePresenter;
    std::function<void()> destroyWindow;
};

// Runs the steps that are set, in the order above.
void run_main_window_teardown(const MainWindowTeardownSteps& steps);
