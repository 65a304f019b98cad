/*
 * Runs run_main_window_teardown with callbacks that each append a name to one vector, then
 * compares that vector with the expected order.
 */
#include "app/main_window_teardown.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(MainWindowTeardown, GivesTheMouseBackBeforeThePresenterIsReleased) {
    std::vector<std::string> order;
    // The callbacks capture the vector by reference, so it must be declared first and outlive
    // them.
    MainWindowTeardownSteps steps;
    steps.stopPet = [&] { order.push_back("pet"); };
    steps.destroyToolbar = [&] { order.push_back("toolbar"); };
    steps.releaseWheelSwipe = [&] { order.push_back("wheel swipe"); };
    steps.detachViewLock = [&] { order.push_back("view lock"); };
    steps.stopDirectTouch = [&] { order.push_back("direct touch"); };
    steps.releasePresenter = [&] { order.push_back("presenter"); };
    steps.destroyWindow = [&] { order.push_back("window"); };
    run_main_window_teardown(steps);
    // Comparing the whole vector makes a missing, repeated or misplaced step fail.
    EXPECT_EQ(order, (std::vector<std::string>{"pet", "toolbar", "wheel swipe", "view lock", "direct touch",
                                               "presenter", "window"}));
}

TEST(MainWindowTeardown, StepsThatAreNotSetAreSkipped) {
    std::vector<std::string> order;
    // Just two steps get a callback; they must still run in their usual order, view lock before
    // window.
    MainWindowTeardownSteps steps;
    steps.detachViewLock = [&] { order.push_back("view lock"); };
    steps.destroyWindow = [&] { order.push_back("window"); };
    run_main_window_teardown(steps);
    EXPECT_EQ(order, (std::vector<std::string>{"view lock", "window"}));
}

}  // namespace
