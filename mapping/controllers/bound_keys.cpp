#include "mapping/controllers/bound_keys.h"

#include <algorithm>

namespace {

// The message's key as the lists may hold it.
struct PressedKey {
    int asSent;  // as the message carries it (a generic modifier for Shift, Ctrl, Alt)
    int side;    // after left/right resolution
};

bool code_matches(int listed, const PressedKey& key) {
    if (listed <= 0) return false;
    if (listed == key.asSent || listed == key.side) return true;
    // A generic modifier in a list stands for both sides.
    return pc_modifier_family(listed) == listed && pc_modifier_family(key.side) == listed;
}

bool list_matches(const PcKeyList& keys, const PressedKey& key) {
    return std::any_of(keys.begin(), keys.end(), [&](std::int32_t c) { return code_matches(c, key); });
}

bool binding_uses(const PcKeyBinding& b, const PressedKey& key) {
    switch (b.triggerKind) {
        case PcTriggerKind::Keyboard:
            return b.keys.empty() ? code_matches(b.primaryCode, key) : list_matches(b.keys, key);
        case PcTriggerKind::Mouse: return list_matches(b.keys, key);
        default: return false;
    }
}

}  // namespace

bool is_key_bound_in_mapping(const PcMappingProfile& profile, const std::vector<PcMacro>& macros, int virtualKey,
                             PcLParam lParam) {
    const PressedKey key{virtualKey, resolve_side_key(virtualKey, lParam)};
    for (const PcKeyBinding& b : profile.bindings) {
        if (binding_uses(b, key)) return true;
    }
    for (const PcViewLock& v : profile.locks) {
        if (list_matches(v.keys, key)) return true;
    }
    for (const PcCompass& c : profile.compasses) {
        for (const PcCompassGroup& g : c.groups) {
            if (list_matches(g.keys, key)) return true;
        }
    }
    for (const PcMenu& m : profile.menus) {
        if (list_matches(m.keys, key)) return true;
    }
    for (const PcMacro& m : macros) {
        if (list_matches(m.keys, key)) return true;
    }
    return false;
}
