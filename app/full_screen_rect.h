#pragma once
// Where full screen puts the window: over the whole rectangle of its monitor.
#include <optional>

struct ScreenRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// The monitor's rectangle when it could be read and has an area; otherwise none, and the window
// stays as it is (a window placed over an unread rectangle would become 0 x 0).
std::optional<ScreenRect> full_screen_rect(bool monitorRead, const ScreenRect& monitor);
