/*
 * Reports no platform font, so overlay_text_rasterizer falls back to the block font.
 */
#include "ui/overlay/overlay_text_platform.h"

const OverlayTextRasterizer* platform_overlay_text_rasterizer() { return nullptr; }
