// The option dialogs' result messages: routed by the mirror window, applied to the editor, and a
// cancel shows the dialog's own text.
#include "ui/editor/options_result_dispatch.h"

#include <gtest/gtest.h>

#include "app/window_message_router.h"
#include "tests/ui/editor_test_host.h"

namespace {

class ResultHost : public MainWindowMessageHost {
public:
    Chain chain() override { return {}; }
    MainWindowHotkeys hotkeys() override { return {}; }
    std::intptr_t default_proc(unsigned, std::uintptr_t, std::intptr_t) override {
        ++defaults;
        return 7;
    }
    void post_quit() override {}
    void toggle_fullscreen() override {}
    void toggle_stats_panel() override {}
    void toggle_diagnostics() override {}
    void clear_touch_slots() override {}
    void options_dialog_result(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) override {
        results.push_back({msg, wParam, lParam});
    }
    struct Result {
        unsigned msg;
        std::uintptr_t wParam;
        std::intptr_t lParam;
    };
    std::vector<Result> results;
    int defaults = 0;
};

TEST(OptionsResultRouting, TheFourResultMessagesReachTheHost) {
    ResultHost host;
    WindowMessageRouter router(host);
    for (unsigned msg : {winmsg::kMsgKeyOptionsResult, winmsg::kMsgLockOptionsResult, winmsg::kMsgCompassOptionsResult,
                         winmsg::kMsgMenuOptionsResult}) {
        EXPECT_EQ(router.route(msg, 3, 0), 0);
    }
    ASSERT_EQ(host.results.size(), 4u);
    EXPECT_EQ(host.results[0].msg, 33199u);
    EXPECT_EQ(host.results[1].msg, 33200u);
    EXPECT_EQ(host.results[2].msg, 33201u);
    EXPECT_EQ(host.results[3].msg, 33204u);
    EXPECT_EQ(host.results[0].wParam, 3u);
    EXPECT_EQ(host.defaults, 0);
    EXPECT_EQ(router.route(winmsg::kApp + 0x1B2, 0, 0), 7) << "other application messages go to the default";
}

class OptionsResultDispatch : public ::testing::Test {
protected:
    OptionsResultDispatch() {
        PcKeyBinding b;
        b.x = b.y = 500000;
        rig.host.profile.bindings.push_back(b);
        PcMenu m;
        m.category = PcMenuCategory::Wheel;
        rig.host.profile.menus.push_back(m);
        rig.host.profile.locks.push_back(PcViewLock{});
        rig.host.profile.compasses.push_back(PcCompass{});
    }
    EditorRig rig;
};

TEST_F(OptionsResultDispatch, RecordsAreAppliedByTheirContextIndex) {
    OptionsResultInbox inbox;
    PcNormalKeyOptions key;
    key.radius = 45000;
    EXPECT_TRUE(inbox.dispatch(rig.editor, winmsg::kMsgKeyOptionsResult, 0, inbox.issue(key)));
    EXPECT_EQ(rig.host.profile.bindings[0].size, 45000);

    PcMenuOptions menu;
    menu.wheelSpeed = 9;
    EXPECT_TRUE(inbox.dispatch(rig.editor, winmsg::kMsgMenuOptionsResult, 0, inbox.issue(menu)));
    EXPECT_EQ(rig.host.profile.menus[0].wheelSpeed, 9);

    PcLockOptions lock;
    lock.repressDelayMs = 30;
    EXPECT_TRUE(inbox.dispatch(rig.editor, winmsg::kMsgLockOptionsResult, 0, inbox.issue(lock)));
    EXPECT_EQ(rig.host.profile.locks[0].repressDelayMs, 30);

    PcCompassOptions compass;
    compass.duration = 6000;
    EXPECT_TRUE(inbox.dispatch(rig.editor, winmsg::kMsgCompassOptionsResult, 0, inbox.issue(compass)));
    EXPECT_EQ(rig.host.profile.compasses[0].duration, 6000);
    EXPECT_EQ(inbox.pending(), 0u) << "every record is taken once";
}

TEST_F(OptionsResultDispatch, ATokenIsTakenOnceAndOnlyByItsOwnMessage) {
    OptionsResultInbox inbox;
    PcLockOptions lock;
    lock.repressDelayMs = 30;
    const std::intptr_t token = inbox.issue(lock);
    EXPECT_NE(token, 0);
    EXPECT_TRUE(inbox.dispatch(rig.editor, winmsg::kMsgKeyOptionsResult, 0, token));
    EXPECT_EQ(rig.host.installs, 0) << "a lock record is no key record";
    EXPECT_EQ(inbox.pending(), 1u);
    inbox.dispatch(rig.editor, winmsg::kMsgLockOptionsResult, 0, token);
    EXPECT_EQ(rig.host.installs, 1);
    inbox.dispatch(rig.editor, winmsg::kMsgLockOptionsResult, 0, token);
    EXPECT_EQ(rig.host.installs, 1) << "a second message with the same token finds nothing";
}

TEST_F(OptionsResultDispatch, ForeignValuesChangeNothing) {
    OptionsResultInbox inbox;
    const PcMappingProfile before = rig.host.profile;
    EXPECT_TRUE(inbox.dispatch(rig.editor, winmsg::kMsgCompassOptionsResult, 0, 0x12345678));
    EXPECT_TRUE(inbox.dispatch(rig.editor, winmsg::kMsgCompassOptionsResult, 0, -1));
    EXPECT_EQ(rig.host.profile, before);
    EXPECT_EQ(rig.host.installs, 0);
}

TEST_F(OptionsResultDispatch, AnIndexBeyondTheProfileChangesNothing) {
    OptionsResultInbox inbox;
    const PcMappingProfile before = rig.host.profile;
    PcNormalKeyOptions key;
    key.radius = 45000;
    const std::uintptr_t huge = static_cast<std::uintptr_t>(INT32_MAX) + 1;
    EXPECT_TRUE(inbox.dispatch(rig.editor, winmsg::kMsgKeyOptionsResult, huge, inbox.issue(key)));
    EXPECT_TRUE(inbox.dispatch(rig.editor, winmsg::kMsgMenuOptionsResult, 4, inbox.issue(PcMenuOptions{})));
    EXPECT_EQ(rig.host.profile, before);
}

TEST_F(OptionsResultDispatch, CancelShowsTheDialogsOwnText) {
    OptionsResultInbox inbox;
    std::vector<std::u16string> texts;
    for (unsigned msg : {winmsg::kMsgKeyOptionsResult, winmsg::kMsgLockOptionsResult, winmsg::kMsgCompassOptionsResult,
                         winmsg::kMsgMenuOptionsResult}) {
        const int dirty = rig.host.dirty;
        EXPECT_TRUE(inbox.dispatch(rig.editor, msg, 0, 0));
        EXPECT_GT(rig.host.dirty, dirty);
        texts.push_back(rig.host.status);
    }
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_FALSE(texts[i].empty());
        for (std::size_t j = i + 1; j < texts.size(); ++j) EXPECT_NE(texts[i], texts[j]);
    }
    EXPECT_EQ(rig.host.installs, 0);
    EXPECT_FALSE(inbox.dispatch(rig.editor, winmsg::kMouseMove, 0, 0));
}

}  // namespace
