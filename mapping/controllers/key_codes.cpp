/*
 * Converts between generic and side-specific modifier codes and looks keys up by either.
 * resolve_side_key gives the side code that callers store in a PcKeyTable, so
 * pc_key_down_either_side has to look at both sides when asked for a generic code. None of the
 * functions keeps state.
 */
#include "mapping/controllers/key_codes.h"

int resolve_side_key(int virtualKey, PcLParam lParam) {
    switch (virtualKey) {
        case pc_vk::kShift:
            return pc_bits::scan_code(lParam) == pc_bits::kScanRightShift ? pc_vk::kRShift : pc_vk::kLShift;
        case pc_vk::kControl: return pc_bits::extended_key(lParam) ? pc_vk::kRControl : pc_vk::kLControl;
        case pc_vk::kMenu: return pc_bits::extended_key(lParam) ? pc_vk::kRMenu : pc_vk::kLMenu;
        default: return virtualKey;
    }
}

int pc_modifier_family(int code) {
    switch (code) {
        case pc_vk::kShift:
        case pc_vk::kLShift:
        case pc_vk::kRShift: return pc_vk::kShift;
        case pc_vk::kControl:
        case pc_vk::kLControl:
        case pc_vk::kRControl: return pc_vk::kControl;
        case pc_vk::kMenu:
        case pc_vk::kLMenu:
        case pc_vk::kRMenu: return pc_vk::kMenu;
        default: return 0;
    }
}

bool pc_key_down_either_side(const PcKeyTable& keys, int code) {
    if (code < 1 || code >= pc_vk::kTableSize) return false;
    // Settles ordinary keys and side codes. With only 162 (left Ctrl) down, 17 is found below,
    // while 163 stays up.
    if (keys[static_cast<std::size_t>(code)]) return true;
    switch (code) {
        case pc_vk::kShift: return keys[pc_vk::kLShift] || keys[pc_vk::kRShift];
        case pc_vk::kControl: return keys[pc_vk::kLControl] || keys[pc_vk::kRControl];
        case pc_vk::kMenu: return keys[pc_vk::kLMenu] || keys[pc_vk::kRMenu];
        default: return false;
    }
}
