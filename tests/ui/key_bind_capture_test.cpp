/*
 * Plays scripted user input into a KeyBindCaptureState, with no window or real hook, and compares
 * what it holds and answers. play() sends key steps to on_keyboard, mouse steps to on_mouse and
 * click steps to press_button then release_button, and can collect one CaptureVerdict per step:
 * whether the event is swallowed and what is posted. State carries over between steps and play()
 * calls, so their order matters. Clicking kBindButtonCaptureMouse clears the capture and arms the
 * mouse, one mouse input disarms it, and a confirm or cancel finishes the whole capture. Only a
 * confirm makes result() yield keys and a label.
 */
#include "ui/dialogs/key_bind_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/shared/win_messages.h"

namespace {

// One step of a user at the popup: a key through the keyboard hook, a mouse event through the
// mouse hook, or a click on one of the popup's own buttons.
struct Step {
    // The kind decides which fields play() reads: a Key uses message, code, scanKey and extended,
    // a Mouse uses message, mouseData and popupButton, and a Click uses code alone.
    enum Kind { Key, Mouse, Click } kind = Key;
    unsigned message = 0;
    int32_t code = 0;  // key: virtual key; click: button
    bool extended = false;
    // Tells the side of a generic Shift, which the extended flag does not: kRShift here gives 161,
    // while 0 falls back to the left one, 160.
    int32_t scanKey = 0;
    std::uint32_t mouseData = 0;
    // The popup's button under the pointer during a mouse step. With 0 the pointer is over none of
    // them, so an armed left press is captured instead of passed on.
    int32_t popupButton = 0;
};

// The helpers fill Step by position, so a field added or moved in the struct changes what these
// values mean in all of them.
Step down(int32_t vkCode, bool extended = false, int32_t scanKey = 0) {
    return {Step::Key, winmsg::kKeyDown, vkCode, extended, scanKey, 0, 0};
}
Step up(int32_t vkCode, bool extended = false) { return {Step::Key, winmsg::kKeyUp, vkCode, extended, 0, 0, 0}; }
// Windows reports Alt, and keys pressed while Alt is held, as system key messages, so the Alt
// cases go through this one.
Step sys_down(int32_t vkCode, bool extended = false) {
    return {Step::Key, winmsg::kSysKeyDown, vkCode, extended, 0, 0, 0};
}
// The high word of data carries the X button number or the wheel delta, as in the Windows mouse
// messages; other messages leave it 0.
Step mouse(unsigned message, std::uint32_t data = 0, int32_t popupButton = 0) {
    return {Step::Mouse, message, 0, false, 0, data, popupButton};
}
// Going through uint16_t first keeps the sign out of the low word: -120 becomes 0xFF88, and the
// data is 0xFF880000. A delta of 120 gives 0x00780000.
Step wheel(int16_t delta) {
    return mouse(winmsg::kMouseWheel, static_cast<std::uint32_t>(static_cast<uint16_t>(delta)) << 16);
}
Step click(int32_t button) { return {Step::Click, 0, button, false, 0, 0, 0}; }

// The virtual key of a letter is its capital's character code, so these are the 65 and 66 in the
// expected lists.
constexpr int32_t kA = 'A', kB = 'B';

// Neither the state nor the verdict list is reset here, so a second call with the same list
// appends after the first call's entries.
void play(KeyBindCaptureState& s, const std::vector<Step>& steps, std::vector<CaptureVerdict>* verdicts = nullptr) {
    for (const Step& step : steps) {
        // A fresh verdict for each step. A click sets only its post, so swallow keeps its default
        // value there.
        CaptureVerdict v;
        switch (step.kind) {
            case Step::Key: v = s.on_keyboard({step.message, step.code, step.scanKey, step.extended}); break;
            case Step::Mouse: v = s.on_mouse({step.message, step.mouseData, step.popupButton}); break;
            // A button acts on its release and only after a press on the same button, so a click
            // needs both calls in this order. The press has no verdict of its own.
            case Step::Click:
                s.press_button(step.code);
                v.post = s.release_button(step.code);
                break;
        }
        if (verdicts) verdicts->push_back(v);
    }
}

// The keys are expected in the order pressed, the label in display order. Alt, Shift, Ctrl gives
// {164, 160, 162} but reads LCtrl+LShift+LAlt. A mouseCode of 0 means that no mouse input was
// captured.
struct CaptureCase {
    const char* what;
    std::vector<Step> steps;
    std::vector<int32_t> keys;
    int32_t mouseCode;
    std::u16string label;
};

TEST(KeyBindCapture, BuildsTheCombinationAsTheUserPressesIt) {
    const std::vector<CaptureCase> cases{
        {"right Ctrl then A", {down(vk::kRControl), down(kA)}, {163, 65}, 0, u"RCtrl+A"},
        {"A then left Shift", {down(kA), down(vk::kLShift)}, {65, 160}, 0, u"LShift+A"},
        {"Alt, Shift, Ctrl are shown as Ctrl, Shift, Alt",
         {sys_down(vk::kLMenu), down(vk::kLShift), down(vk::kLControl)},
         {164, 160, 162},
         0,
         u"LCtrl+LShift+LAlt"},
        {"generic Ctrl with the extended flag is the right one",
         {down(vk::kControl, true), down(kB)},
         {163, 66},
         0,
         u"RCtrl+B"},
        {"generic Ctrl and Alt without it are the left ones",
         {down(vk::kControl), sys_down(vk::kMenu)},
         {162, 164},
         0,
         u"LCtrl+LAlt"},
        {"generic right Alt", {sys_down(vk::kMenu, true)}, {165}, 0, u"RAlt"},
        {"generic Shift follows its scan code", {down(vk::kShift, false, vk::kRShift)}, {161}, 0, u"RShift"},
        {"generic Shift with an unknown scan code is the left one", {down(vk::kShift, false, 0)}, {160}, 0, u"LShift"},
        {"a held key's repeats join once", {down(kA), down(kA), down(kA)}, {65}, 0, u"A"},
        {"releases do not remove keys", {down(kA), up(kA), down(kB)}, {65, 66}, 0, u"A+B"},
        {"Esc never joins", {down(kA), down(vk::kEscape)}, {65}, 0, u"A"},
        {"armed: held left Shift and the wheel towards the user",
         {click(kBindButtonCaptureMouse), down(vk::kLShift), wheel(-120)},
         {160},
         7,
         u"LShift+鼠标滚轮下"},
        {"armed: the wheel away from the user", {click(kBindButtonCaptureMouse), wheel(120)}, {}, 6, u"鼠标滚轮上"},
        {"armed: arming clears what was captured",
         {down(kA), click(kBindButtonCaptureMouse), mouse(winmsg::kRButtonDown)},
         {},
         2,
         u"鼠标右键"},
        {"armed: left button away from the popup's buttons",
         {click(kBindButtonCaptureMouse), mouse(winmsg::kLButtonDown)},
         {},
         1,
         u"鼠标左键"},
        {"armed: middle button", {click(kBindButtonCaptureMouse), mouse(winmsg::kMButtonDown)}, {}, 3, u"鼠标中键"},
        {"armed: first X button with Ctrl",
         {click(kBindButtonCaptureMouse), down(vk::kLControl), mouse(winmsg::kXButtonDown, 1u << 16)},
         {162},
         4,
         u"LCtrl+鼠标侧键1"},
        {"armed: second X button",
         {click(kBindButtonCaptureMouse), mouse(winmsg::kXButtonDown, 2u << 16)},
         {},
         5,
         u"鼠标侧键2"},
        {"armed: only one mouse input is taken",
         {click(kBindButtonCaptureMouse), mouse(winmsg::kRButtonDown), mouse(winmsg::kMButtonDown)},
         {},
         2,
         u"鼠标右键"},
        {"not armed: the mouse is not captured", {down(kA), mouse(winmsg::kRButtonDown), wheel(120)}, {65}, 0, u"A"},
        {"armed again after a mouse capture starts over",
         {click(kBindButtonCaptureMouse), wheel(120), click(kBindButtonCaptureMouse), down(kB)},
         {66},
         0,
         u"B"},
    };
    for (const CaptureCase& c : cases) {
        // Each case gets its own state, because an armed mouse or a captured key would carry over
        // into the next one.
        KeyBindCaptureState s;
        play(s, c.steps);
        EXPECT_EQ(s.keys(), c.keys) << c.what;
        EXPECT_EQ(s.mouse_code(), c.mouseCode) << c.what;
        // Without system key names the label comes from the fixed names alone, so it does not vary
        // with the keyboard layout of the machine.
        EXPECT_EQ(describe_key_combo(s.keys(), s.mouse_code(), no_system_key_names()), c.label) << c.what;
    }
}

TEST(KeyBindCapture, EveryKeyboardEventIsSwallowedWhileOpenAndPassedOnceFinished) {
    KeyBindCaptureState s;
    std::vector<CaptureVerdict> v;
    // Alt arrives as a system key and joins like any other key. Enter confirms because two keys
    // are already captured by then.
    play(s, {down(kA), up(kA), sys_down(vk::kLMenu), down(vk::kReturn)}, &v);
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(v[0], (CaptureVerdict{true, CapturePost::Repaint}));
    EXPECT_EQ(v[1], (CaptureVerdict{true, CapturePost::None})) << "an up changes nothing on screen";
    EXPECT_EQ(v[2], (CaptureVerdict{true, CapturePost::Repaint}));
    EXPECT_EQ(v[3], (CaptureVerdict{true, CapturePost::Confirm}));
    EXPECT_TRUE(s.done());
    // The confirm has finished the capture, so B goes through to other windows and is not added to
    // the keys checked next.
    EXPECT_EQ(s.on_keyboard({winmsg::kKeyDown, kB, 0, false}), (CaptureVerdict{false, CapturePost::None}));
    EXPECT_EQ(s.keys(), (std::vector<int32_t>{65, 164})) << "Enter did not join";
    const CaptureVerdict other = s.on_keyboard({winmsg::kChar, kB, 0, false});
    EXPECT_FALSE(other.swallow);
}

TEST(KeyBindCapture, EnterConfirmsOnlyWithSomethingCaptured) {
    KeyBindCaptureState s;
    std::vector<CaptureVerdict> v;
    play(s, {down(vk::kReturn)}, &v);
    EXPECT_EQ(v[0], (CaptureVerdict{true, CapturePost::None})) << "swallowed and ignored";
    EXPECT_FALSE(s.done());
    EXPECT_TRUE(s.keys().empty());
    // The same list is passed again, so this click's verdict lands at index 1, after the one for
    // Enter.
    play(s, {click(kBindButtonOk)}, &v);
    EXPECT_EQ(v[1].post, CapturePost::None) << "OK with nothing captured keeps the popup open";
    EXPECT_FALSE(s.done());
    // Neither attempt above finished the capture, so the same state still accepts A and then a
    // confirming Enter.
    play(s, {down(kA), down(vk::kReturn)});
    // An assertion that stops the test, because the lines below dereference the result.
    ASSERT_TRUE(s.result(no_system_key_names()));
    EXPECT_EQ(s.result(no_system_key_names())->keys, std::vector<int32_t>{65});
    EXPECT_EQ(s.result(no_system_key_names())->label, u"A");
}

TEST(KeyBindCapture, EscCancelAndTheCloseMarkFinishWithoutAResult) {
    struct Ending {
        const char* what;
        std::vector<Step> steps;
    };
    // A is captured first in each ending, so the missing result comes from the cancel and not from
    // an empty capture.
    const std::vector<Ending> endings{
        {"Esc", {down(kA), down(vk::kEscape)}},
        {"cancel button", {down(kA), click(kBindButtonCancel)}},
        {"close mark", {down(kA), click(kBindButtonClose)}},
    };
    for (const Ending& e : endings) {
        KeyBindCaptureState s;
        std::vector<CaptureVerdict> v;
        play(s, e.steps, &v);
        // The last verdict belongs to the step that ends the capture; the one before it is only
        // the repaint for A.
        EXPECT_EQ(v.back().post, CapturePost::Cancel) << e.what;
        EXPECT_TRUE(s.done()) << e.what;
        EXPECT_FALSE(s.confirmed()) << e.what;
        EXPECT_FALSE(s.result(no_system_key_names())) << e.what;
    }
    // Closing from outside, without any user step, answers Cancel just as the buttons and Esc do.
    KeyBindCaptureState closed;
    play(closed, {down(kA)});
    EXPECT_EQ(closed.close(), CapturePost::Cancel);
    EXPECT_FALSE(closed.result(no_system_key_names()));
    KeyBindCaptureState destroyed;
    play(destroyed, {down(kA)});
    // Destruction returns nothing to compare here; what counts is that the state is finished and
    // holds no result.
    destroyed.destroyed();
    EXPECT_TRUE(destroyed.done());
    EXPECT_FALSE(destroyed.result(no_system_key_names()));
}

TEST(KeyBindCapture, ThePopupsOwnButtonsAreNotCapturedWhileArmed) {
    KeyBindCaptureState s;
    play(s, {click(kBindButtonCaptureMouse)});
    ASSERT_TRUE(s.mouse_armed());
    // An event swallowed by a hook never reaches a window. Both halves of a left click on a popup
    // button must therefore pass even while armed, or the button could not be pressed.
    for (int32_t button : {kBindButtonCaptureMouse, kBindButtonOk, kBindButtonCancel, kBindButtonClose}) {
        EXPECT_FALSE(s.on_mouse({winmsg::kLButtonDown, 0, button}).swallow) << button;
        EXPECT_FALSE(s.on_mouse({winmsg::kLButtonUp, 0, button}).swallow) << button;
    }
    // The OK click is neither taken as the left mouse button nor accepted as a confirm, so the
    // state stays armed and waits for a real input.
    play(s, {click(kBindButtonOk)});
    EXPECT_FALSE(s.done()) << "OK while armed with nothing captured is no capture and no confirm";
    EXPECT_EQ(s.mouse_code(), 0);
    EXPECT_TRUE(s.mouse_armed());
}

TEST(KeyBindCapture, WhileArmedReleasesAreSwallowedAndMovesPass) {
    KeyBindCaptureState s;
    play(s, {click(kBindButtonCaptureMouse)});
    // The last value is 0, so the pointer is over no popup button. The release is kept from other
    // windows but captures nothing.
    EXPECT_EQ(s.on_mouse({winmsg::kRButtonUp, 0, 0}), (CaptureVerdict{true, CapturePost::None}));
    EXPECT_EQ(s.on_mouse({winmsg::kXButtonUp, 1u << 16, 0}), (CaptureVerdict{true, CapturePost::None}));
    EXPECT_FALSE(s.on_mouse({winmsg::kMouseMove, 0, 0}).swallow);
    EXPECT_FALSE(s.on_mouse({winmsg::kMouseHWheel, 120u << 16, 0}).swallow);
    // Codes 6 and 7 depend on the sign of the delta. With 0 there is no direction to choose, so
    // the event passes and the mouse stays armed.
    EXPECT_FALSE(s.on_mouse({winmsg::kMouseWheel, 0, 0}).swallow) << "a zero wheel delta";
    EXPECT_TRUE(s.mouse_armed());
    EXPECT_EQ(s.mouse_code(), 0);
}

TEST(KeyBindCapture, AMouseInputTakesEveryKeyStillHeld) {
    KeyBindCaptureState s;
    // B is released before the mouse button goes down and still belongs to the combination. keys()
    // records what was pressed, while key_down() tells what is down now: true for 162, false for
    // 66.
    play(s, {click(kBindButtonCaptureMouse), down(kB), down(vk::kLControl), up(kB)});
    const CaptureVerdict v = s.on_mouse({winmsg::kLButtonDown, 0, 0});
    EXPECT_EQ(v, (CaptureVerdict{true, CapturePost::Repaint}));
    EXPECT_EQ(s.keys(), (std::vector<int32_t>{66, 162})) << "keys pressed while armed stay in the order pressed";
    EXPECT_TRUE(s.key_down(162));
    EXPECT_FALSE(s.key_down(66));
    EXPECT_FALSE(s.mouse_armed());
    // The capture has disarmed the mouse and left something to confirm, so OK now ends the popup.
    play(s, {click(kBindButtonOk)});
    ASSERT_TRUE(s.result(no_system_key_names()));
    EXPECT_EQ(s.result(no_system_key_names())->mouseCode, 1);
    // The label puts Ctrl before the letter although B was pressed first, and the mouse input
    // comes last.
    EXPECT_EQ(s.result(no_system_key_names())->label, u"LCtrl+B+鼠标左键");
}

TEST(KeyBindCapture, AButtonCountsOnlyWhenPressedAndReleasedOnIt) {
    KeyBindCaptureState s;
    play(s, {down(kA)});
    s.press_button(kBindButtonCancel);
    // A press on one button and a release on another does nothing. It also clears the remembered
    // press, so the second release below finds none.
    EXPECT_EQ(s.release_button(kBindButtonOk), CapturePost::None);
    EXPECT_FALSE(s.done());
    EXPECT_EQ(s.release_button(kBindButtonOk), CapturePost::None) << "the press was forgotten on the release";
    s.press_button(kBindButtonOk);
    EXPECT_EQ(s.release_button(kBindButtonOk), CapturePost::Confirm);
    EXPECT_TRUE(s.confirmed());
}

}  // namespace
