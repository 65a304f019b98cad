#pragma once
// Which keyboard keys the live mapping uses, for the blocking of unbound keys: the keys of every
// binding, view lock, compass group, menu and macro.
#include <vector>

#include "mapping/controllers/key_codes.h"
#include "mapping/profile/mapping_profile.h"

// True when the key of a key message (its virtual key and lParam) is one the mapping uses. A
// generic Shift, Ctrl or Alt from the message is matched by its side (the stored lists hold side
// codes), and a generic code in a list matches either side. A mouse binding's code is a mouse
// button, never a key: only its modifier keys count.
bool is_key_bound_in_mapping(const PcMappingProfile& profile, const std::vector<PcMacro>& macros, int virtualKey,
                             PcLParam lParam);
