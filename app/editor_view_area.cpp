#include "app/editor_view_area.h"

#include <algorithm>
#include <cmath>

namespace {

// The overlay layer's picture side for a rectangle side (whole pixels, at least 1).
int32_t picture_side(float v) { return v >= 1.0f ? static_cast<int32_t>(std::min(v, 16384.0f)) : 1; }

}  // namespace

EditorViewArea editor_view_area(int clientWidth, int clientHeight, const ViewTransform& shown) {
    if (!shown.valid) return EditorViewArea{0, 0, std::max(clientWidth, 1), std::max(clientHeight, 1)};
    return EditorViewArea{static_cast<int32_t>(std::lround(shown.x)), static_cast<int32_t>(std::lround(shown.y)),
                          picture_side(shown.width), picture_side(shown.height)};
}
