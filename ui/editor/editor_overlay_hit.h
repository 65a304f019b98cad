#pragma once
// The editor's hit test answered by the overlay's own geometry, so a press finds exactly what the
// overlay drew under it.

#include "ui/editor/mapping_editor.h"

EditorHitTest editor_hit_test_from_overlay();
