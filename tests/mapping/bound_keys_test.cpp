// The keys the blocking of unbound keys lets through: side codes, generic modifiers and mouse
// bindings.
#include "mapping/controllers/bound_keys.h"

#include <gtest/gtest.h>

#include "tests/mapping/controller_test_support.h"

namespace {

using pc_test::key_lparam;

// Both Shift keys arrive as the same virtual key, so the scan code in lParam has to tell the sides
// apart: 0x2A is left, 0x36 right. The two Ctrl keys share scan code 0x1D and differ in the
// extended flag, which the right one sets.
constexpr int kScanLeftShift = 0x2A;
constexpr int kScanRightShift = 0x36;
constexpr int kScanCtrl = 0x1D;
constexpr int kTab = 0x09;

// A binding with a key list can leave the primary code at 0; with an empty list it rests on the
// primary code alone.
PcKeyBinding keyboard(PcKeyList keys, int primary = 0) {
    PcKeyBinding b;
    b.triggerKind = PcTriggerKind::Keyboard;
    b.primaryCode = primary;
    b.keys = std::move(keys);
    b.action = PcBindingAction::Tap;
    return b;
}

PcKeyBinding mouse(PcMouseCode code, PcKeyList modifiers) {
    PcKeyBinding b;
    b.triggerKind = PcTriggerKind::Mouse;
    b.primaryCode = static_cast<int>(code);
    b.keys = std::move(modifiers);
    b.action = PcBindingAction::Tap;
    return b;
}

struct Case {
    const char* what;
    int vk;
    PcLParam lParam;
    bool bound;
};

}  // namespace

// One profile holds every kind of owner, and the table sets unbound neighbours beside bound keys:
// left Shift must be found, right Shift must not.
TEST(BoundKeys, SideCodesGenericCodesAndMouseBindings) {
    PcMappingProfile p;
    p.bindings.push_back(keyboard({pc_vk::kLShift}));                     // left Shift as stored: 160
    p.bindings.push_back(keyboard({}, 'Q'));                              // a single key in primaryCode
    p.bindings.push_back(keyboard({'E', 'R'}, 'T'));                      // keys given: primaryCode unused
    p.bindings.push_back(mouse(PcMouseCode::Right, {pc_vk::kLControl}));  // right button + left Ctrl
    p.bindings.push_back(mouse(PcMouseCode::X2, {}));                     // code 5, not VK 5
    PcViewLock lock;
    lock.keys = {pc_vk::kMenu};  // a generic Alt in a hand-edited file: either side
    p.locks.push_back(lock);
    PcCompass compass;
    compass.groups[0].keys = {'W'};
    p.compasses.push_back(compass);
    PcMenu menu;
    menu.keys = {kTab};
    p.menus.push_back(menu);
    PcMacro macro;
    macro.keys = {'M'};
    std::vector<PcMacro> macros{macro};

    // 2 and 5 are also the Windows virtual keys of mouse buttons. They must not match, because a
    // Mouse binding keeps a button code in primaryCode; only its modifiers count as keys.
    const Case cases[] = {
        {"left Shift, bound as 160", pc_vk::kShift, key_lparam(kScanLeftShift), true},
        {"right Shift, not bound", pc_vk::kShift, key_lparam(kScanRightShift), false},
        {"the single key", 'Q', key_lparam(0x10), true},
        {"a key of a key list", 'R', key_lparam(0x13), true},
        {"primaryCode of a binding with keys", 'T', key_lparam(0x14), false},
        {"left Ctrl, a mouse binding's modifier", pc_vk::kControl, key_lparam(kScanCtrl), true},
        {"right Ctrl", pc_vk::kControl, key_lparam(kScanCtrl, true), false},
        {"VK 2 is no right button", 2, 0, false},
        {"VK 5 is no X button", 5, 0, false},
        {"right Alt through a generic Alt", pc_vk::kMenu, key_lparam(0x38, true), true},
        {"compass group key", 'W', key_lparam(0x11), true},
        {"menu key", kTab, key_lparam(0x0F), true},
        {"macro key", 'M', key_lparam(0x32), true},
        {"a key nobody uses", 'Z', key_lparam(0x2C), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_key_bound_in_mapping(p, macros, c.vk, c.lParam), c.bound) << c.what;
    }
    // With no bindings and no macros nothing is bound, not even Q, which the filled profile has.
    EXPECT_FALSE(is_key_bound_in_mapping(PcMappingProfile{}, {}, 'Q', 0));
}
