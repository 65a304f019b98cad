/*
 * Treats an inverted or zero-sized rectangle like an unread one: no result.
 */
#include "app/full_screen_rect.h"

std::optional<ScreenRect> full_screen_rect(bool monitorRead, const ScreenRect& monitor) {
    if (!monitorRead || monitor.right <= monitor.left || monitor.bottom <= monitor.top) return std::nullopt;
    return monitor;
}
