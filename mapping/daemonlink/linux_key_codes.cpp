/*
 * Translates a Windows key message into a Linux key code: resolve_side_key first settles which
 * side a modifier is on, then digits, letters and a switch over the rest give the code, with 0
 * meaning the key is not sent.
 */
#include "mapping/daemonlink/linux_key_codes.h"

#include "daemon/input_codes.h"
#include "mapping/controllers/key_codes.h"

namespace {

using namespace input_codes;

// Letters A..Z in alphabetical order.
constexpr std::uint16_t kLetterKeys[26] = {key_a, key_b, key_c, key_d, key_e, key_f, key_g, key_h, key_i,
                                           key_j, key_k, key_l, key_m, key_n, key_o, key_p, key_q, key_r,
                                           key_s, key_t, key_u, key_v, key_w, key_x, key_y, key_z};

}  // namespace

std::uint16_t windows_key_to_linux_key(int virtualKey, std::intptr_t lParam) {
    const int vk = resolve_side_key(virtualKey, lParam);
    // Linux numbers 1 to 9 in a row but puts 0 after 9, so only these nine are computed ('3' gives
    // key_1 + 2) and 0 has its own case.
    if (vk >= vk_code::kDigit0 + 1 && vk <= vk_code::kDigit0 + 9) {
        return static_cast<std::uint16_t>(key_1 + (vk - vk_code::kDigit0 - 1));
    }
    // Letters need a table because Linux numbers them by their place on the keyboard, not
    // alphabetically; 'C' is index 2, key_c.
    if (vk >= vk_code::kLetterA && vk < vk_code::kLetterA + 26) return kLetterKeys[vk - vk_code::kLetterA];
    switch (vk) {
        case vk_code::kDigit0: return key_0;
        case vk_code::kBack: return key_backspace;
        case vk_code::kTab: return key_tab;
        case vk_code::kReturn: return key_enter;
        case vk_code::kEscape: return key_esc;
        case vk_code::kSpace: return key_space;
        case vk_code::kPrior: return key_pageup;
        case vk_code::kNext: return key_pagedown;
        case vk_code::kEnd: return key_end;
        case vk_code::kHome: return key_home;
        case vk_code::kLeft: return key_left;
        case vk_code::kUp: return key_up;
        case vk_code::kRight: return key_right;
        case vk_code::kDown: return key_down;
        case pc_vk::kLShift: return key_leftshift;
        case pc_vk::kRShift: return key_rightshift;
        case pc_vk::kLControl: return key_leftctrl;
        case pc_vk::kRControl: return key_rightctrl;
        case pc_vk::kLMenu: return key_leftalt;
        case pc_vk::kRMenu: return key_rightalt;
        default: return 0;
    }
}
