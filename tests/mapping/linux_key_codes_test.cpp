/*
 * Checks how a Windows key message, given as virtual key and lParam, becomes the Linux key code
 * sent to the daemon. One test pins single pairs, among them keys that must give 0, the answer for
 * "send nothing". The other sweeps 256 virtual keys and compares the results with the device's
 * declared codes in both directions, so a keyboard key added on one side alone makes it fail.
 */
#include "mapping/daemonlink/linux_key_codes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "daemon/input_codes.h"
#include "daemon/uinput_device.h"
#include "mapping/controllers/key_codes.h"

namespace {

using namespace input_codes;

// Windows sets bit 24 of a key message's lParam for extended keys. With the generic Ctrl and Alt
// codes this bit tells the right key from the left.
constexpr std::intptr_t kExtended = 1 << 24;
constexpr int kScanLeftShift = 0x2A;

// Puts a scan code where key messages carry it, from bit 16 of lParam up: 0x2A becomes 0x2A0000.
std::intptr_t scan(int code) { return static_cast<std::intptr_t>(code) << 16; }

// A Shift whose scan code is not right Shift's, such as 0x1E, falls back to the left one. 0x10000
// + 'A' must give 0; cutting the value to 16 bits would turn it into A.
TEST(LinuxKeyCodes, MapsTheKeysTheDaemonDeclares) {
    struct Case {
        int vk;
        std::intptr_t lParam;
        std::uint16_t linux;
    };
    const Case cases[] = {
        {vk_code::kBack, 0, key_backspace},
        {vk_code::kTab, 0, key_tab},
        {vk_code::kReturn, 0, key_enter},
        {vk_code::kEscape, 0, key_esc},
        {vk_code::kSpace, 0, key_space},
        {vk_code::kPrior, 0, key_pageup},
        {vk_code::kNext, 0, key_pagedown},
        {vk_code::kEnd, 0, key_end},
        {vk_code::kHome, 0, key_home},
        {vk_code::kLeft, 0, key_left},
        {vk_code::kUp, 0, key_up},
        {vk_code::kRight, 0, key_right},
        {vk_code::kDown, 0, key_down},
        {'0', 0, key_0},
        {'1', 0, key_1},
        {'9', 0, static_cast<std::uint16_t>(key_1 + 8)},
        {'A', 0, key_a},
        {'M', 0, key_m},
        {'Q', 0, key_q},
        {'Z', 0, key_z},
        {pc_vk::kLShift, 0, key_leftshift},
        {pc_vk::kRShift, 0, key_rightshift},
        {pc_vk::kLControl, 0, key_leftctrl},
        {pc_vk::kRControl, 0, key_rightctrl},
        {pc_vk::kLMenu, 0, key_leftalt},
        {pc_vk::kRMenu, 0, key_rightalt},
        // Generic modifiers take their side from the lParam.
        {pc_vk::kShift, scan(kScanLeftShift), key_leftshift},
        {pc_vk::kShift, scan(pc_bits::kScanRightShift), key_rightshift},
        {pc_vk::kShift, scan(0x1E), key_leftshift},
        {pc_vk::kControl, 0, key_leftctrl},
        {pc_vk::kControl, kExtended, key_rightctrl},
        {pc_vk::kMenu, scan(0x38), key_leftalt},
        {pc_vk::kMenu, kExtended | scan(0x38), key_rightalt},
        // Keys the device does not declare are never sent.
        {vk_code::kF5, 0, 0},
        {vk_code::kF8, 0, 0},
        {0x60, 0, 0} /* numpad 0 */,
        {0xBA, 0, 0} /* ; */,
        {0, 0, 0},
        {0xFF, 0, 0},
        {-1, 0, 0},
        {0x10000 + 'A', 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(windows_key_to_linux_key(c.vk, c.lParam), c.linux) << "vk " << c.vk << " lParam " << c.lParam;
    }
}

TEST(LinuxKeyCodes, EverySentCodeIsOneTheDaemonsDeviceDeclares) {
    const auto& declared = device_key_codes();
    // A set, because several virtual keys share a code: generic Shift and left Shift both give
    // key_leftshift.
    std::set<std::uint16_t> sent;
    for (int vk = 0; vk < 256; ++vk) {
        // Two lParams let a generic modifier reach both sides: 0 gives the left key, the other
        // carries the extended bit for Ctrl and Alt and the scan code for Shift.
        for (const std::intptr_t lParam : {std::intptr_t{0}, kExtended | scan(pc_bits::kScanRightShift)}) {
            const std::uint16_t code = windows_key_to_linux_key(vk, lParam);
            if (code == 0) continue;
            sent.insert(code);
            EXPECT_NE(std::find(declared.begin(), declared.end(), code), declared.end()) << "vk " << vk;
        }
    }
    // Escape, ten digits, 26 letters, four editing keys, eight navigation keys, six modifiers.
    EXPECT_EQ(sent.size(), 55u);
    // And every keyboard key the device declares is reachable from some virtual key.
    for (const std::uint16_t code : declared) {
        if (code >= btn_left) continue;  // buttons and touch codes are not keyboard keys
        EXPECT_EQ(sent.count(code), 1u) << "key " << code;
    }
}

}  // namespace
