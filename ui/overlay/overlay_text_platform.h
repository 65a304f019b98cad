#pragma once
// The platform's overlay font, when the platform has one: a 12-pixel bold face with CJK glyphs.
// Null where there is none; the overlay then keeps its built-in block font.

#include "ui/overlay/overlay_text.h"

const OverlayTextRasterizer* platform_overlay_text_rasterizer();
