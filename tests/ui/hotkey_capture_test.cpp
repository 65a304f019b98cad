/*
 * Drives the capture of a hotkey for a settings field, which can come from a polled key state or
 * from a key-down message. A poll first arms when it sees no allowed key held, and a later poll
 * then reports one key for the target field. Taking a key by either way disarms it until the keys
 * are released. The tests pass in window visibility, key state and focused field, so no real
 * keyboard is needed.
 */
#include "ui/settings/hotkey_capture.h"

#include <gtest/gtest.h>

#include <set>

namespace {

struct Keyboard {
    std::set<unsigned> down;
    std::function<bool(unsigned)> fn() {
        // Captures this, so later changes to the set are seen and the Keyboard must outlive the
        // function.
        return [this](unsigned k) { return down.count(k) != 0; };
    }
};

TEST(HotkeyCapture, TakesNothingUntilEveryAllowedKeyWasReleasedOnce) {
    HotkeyCapture c;
    Keyboard kb;
    c.start_poll();
    c.field_focused(3001);
    kb.down = {13};  // Enter still held from opening the window
    EXPECT_FALSE(c.poll(true, kb.fn(), 3001));
    EXPECT_FALSE(c.poll(true, kb.fn(), 3001));
    kb.down.clear();
    EXPECT_FALSE(c.poll(true, kb.fn(), 3001));
    EXPECT_TRUE(c.armed());
    kb.down = {120};  // F9
    const auto got = c.poll(true, kb.fn(), 3001);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->field, 3001);
    EXPECT_EQ(got->name, u"F9");
    EXPECT_FALSE(c.armed()) << "a held key is taken once";
    EXPECT_FALSE(c.poll(true, kb.fn(), 3001));
}

TEST(HotkeyCapture, ThePollTakesTheFirstKeyInTableOrder) {
    HotkeyCapture c;
    Keyboard kb;
    c.field_focused(3002);
    EXPECT_FALSE(c.poll(true, kb.fn(), 0));
    // F4 (115) wins over Esc and A because the function keys come first in the table, whatever the
    // order here.
    kb.down = {'A', 27, 115};
    const auto got = c.poll(true, kb.fn(), 0);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->field, 3002);
    EXPECT_EQ(got->name, u"F4");
}

TEST(HotkeyCapture, WithoutATargetThePollUsesTheFocusedHotkeyField) {
    HotkeyCapture c;
    Keyboard kb;
    EXPECT_FALSE(c.poll(true, kb.fn(), 0));
    kb.down = {'K'};
    // The refused poll must leave the capture armed, since the next one takes the same held K.
    EXPECT_FALSE(c.poll(true, kb.fn(), 3049)) << "the focus is on a button, not a hotkey field";
    const auto got = c.poll(true, kb.fn(), 3004);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->field, 3004);
    EXPECT_EQ(got->name, u"K");
}

TEST(HotkeyCapture, KeysThatAreNotHotkeysNeitherArmNorFill) {
    HotkeyCapture c;
    Keyboard kb;
    c.field_focused(3001);
    kb.down = {17};  // Ctrl is not an allowed key, so it does not block arming either
    EXPECT_FALSE(c.poll(true, kb.fn(), 3001));
    EXPECT_TRUE(c.armed());
    EXPECT_FALSE(c.poll(true, kb.fn(), 3001));
    std::u16string name;
    EXPECT_FALSE(c.field_key_down(3001, 17, name));
}

TEST(HotkeyCapture, AHiddenWindowPollsNothing) {
    HotkeyCapture c;
    Keyboard kb;
    c.field_focused(3001);
    EXPECT_FALSE(c.poll(false, kb.fn(), 3001));
    EXPECT_FALSE(c.armed());
}

// Disarming keeps the poll from taking the same press a second time.
TEST(HotkeyCapture, AKeyDownInAFieldNamesItAndDisarmsThePoll) {
    HotkeyCapture c;
    Keyboard kb;
    c.poll(true, kb.fn(), 0);
    ASSERT_TRUE(c.armed());
    std::u16string name;
    EXPECT_TRUE(c.field_key_down(3005, 'K', name));  // Alt+K arrives as a system key
    EXPECT_EQ(name, u"K");
    EXPECT_EQ(c.target(), 3005);
    EXPECT_FALSE(c.armed());
}

TEST(HotkeyCapture, LosingTheFocusForgetsOnlyItsOwnTarget) {
    HotkeyCapture c;
    c.field_focused(3002);
    // A late focus loss from another field must not clear the newer target.
    c.field_lost_focus(3001);
    EXPECT_EQ(c.target(), 3002);
    c.field_lost_focus(3002);
    EXPECT_EQ(c.target(), 0);
    c.field_focused(3003);
    c.stop_poll();
    EXPECT_EQ(c.target(), 0);
}

}  // namespace
