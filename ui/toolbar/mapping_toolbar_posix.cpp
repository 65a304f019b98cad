// The toolbar is a Windows panel: elsewhere there is no window to make, so create reports failure
// and the decisions stay usable (and testable) on their own.
#include "ui/toolbar/mapping_toolbar.h"

std::unique_ptr<MappingToolbarWindow> make_mapping_toolbar_window(PcMappingToolbar&, void*, void*) { return nullptr; }
