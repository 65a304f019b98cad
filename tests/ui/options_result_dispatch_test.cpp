// The option dialogs' result messages: routed by the mirror window, applied to the editor, and a
// cancel shows the dialog's own text.
#include "ui/editor/options_result_dispatch.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "app/window_message_router.h"
#include "tests/ui/editor_test_host.h"

namespace {

// Keeps each options message in arrival order and counts the calls of default_proc, so a test can
// tell the two routes apart. The other overrides are empty because the routing test looks at
// nothing they would report.
class ResultHost : public MainWindowMessageHost {
public:
    Chain chain() override { return {}; }
    MainWindowHotkeys hotkeys() override { return {}; }
    std::intptr_t default_proc(unsigned, std::uintptr_t, std::intptr_t) override {
        ++defaults;
        // 7 differs from the 0 the router answers for an options message, so the return value
        // alone shows that default_proc was reached.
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
    // Ends the test on a mismatch, because the lines below index results 0 to 3.
    ASSERT_EQ(host.results.size(), 4u);
    // Literal numbers, so renumbering the constants fails here. The ids have a gap after 33201: a
    // range check from the first to the last would also take 33202 and 33203.
    EXPECT_EQ(host.results[0].msg, 33199u);
    EXPECT_EQ(host.results[1].msg, 33200u);
    EXPECT_EQ(host.results[2].msg, 33201u);
    EXPECT_EQ(host.results[3].msg, 33204u);
    EXPECT_EQ(host.results[0].wParam, 3u);
    // Has to come before the fifth message, which raises the count to 1.
    EXPECT_EQ(host.defaults, 0);
    EXPECT_EQ(router.route(winmsg::kApp + 0x1B2, 0, 0), 7) << "other application messages go to the default";
}

// A view lock "lock_1" and a compass "compass_1".
void add_lock_and_compass(PcMappingProfile& profile) {
    PcViewLock lock;
    lock.name = "lock_1";
    profile.locks.push_back(lock);
    PcCompass compass;
    compass.name = "compass_1";
    profile.compasses.push_back(compass);
}

// Gives each element kind something at index 0. A result takes three steps here: open() registers
// the element and yields a context, issue() stores the record and yields a token, and dispatch()
// gets the context as wParam and the token as lParam.
class OptionsResultDispatch : public ::testing::Test {
protected:
    OptionsResultDispatch() {
        // Two bindings at the same place, so a result for index 1 that lands on index 0 shows up,
        // and the position cannot tell them apart.
        for (const char* name : {"key_1", "key_2"}) {
            PcKeyBinding b;
            b.name = name;
            b.x = b.y = 500000;
            rig.host.profile.bindings.push_back(b);
        }
        PcMenu m;
        m.name = "menu1";
        m.category = PcMenuCategory::Wheel;
        rig.host.profile.menus.push_back(m);
        add_lock_and_compass(rig.host.profile);
        // The profile is filled before editing() is called; the tests that build their own rig
        // keep the same order.
        rig.editing();
    }
    // The context a dialog for that element is opened with.
    std::uintptr_t open(EditorElementKind kind, int32_t index) {
        std::uintptr_t context = 0;
        // EXPECT and not ASSERT, since ASSERT returns without a value and does not compile in a
        // function that returns one. The callback's true reports that the dialog opened; with
        // false the inbox keeps no context.
        EXPECT_TRUE(inbox.open_dialog(rig.editor.element_ref(kind, index), [&](std::uintptr_t c) {
            context = c;
            return true;
        }));
        return context;
    }
    EditorRig rig;
    OptionsResultInbox inbox;
};

TEST_F(OptionsResultDispatch, RecordsAreAppliedToTheElementTheirDialogWasOpenedFor) {
    PcNormalKeyOptions key;
    key.radius = 45000;
    // open() and issue() are arguments of one call, so C++ leaves their order unspecified. The
    // test holds for either order.
    EXPECT_TRUE(inbox.dispatch(rig.editor, winmsg::kMsgKeyOptionsResult, open(EditorElementKind::Binding, 1),
                               inbox.issue(key)));
    // The record's radius ends up in the binding's size.
    EXPECT_EQ(rig.host.profile.bindings[1].size, 45000);
    EXPECT_NE(rig.host.profile.bindings[0].size, 45000);

    PcMenuOptions menu;
    menu.wheelSpeed = 9;
    EXPECT_TRUE(inbox.dispatch(rig.editor, winmsg::kMsgMenuOptionsResult, open(EditorElementKind::Menu, 0),
                               inbox.issue(menu)));
    EXPECT_EQ(rig.host.profile.menus[0].wheelSpeed, 9);

    PcLockOptions lock;
    lock.repressDelayMs = 30;
    EXPECT_TRUE(inbox.dispatch(rig.editor, winmsg::kMsgLockOptionsResult, open(EditorElementKind::Lock, 0),
                               inbox.issue(lock)));
    EXPECT_EQ(rig.host.profile.locks[0].repressDelayMs, 30);

    PcCompassOptions compass;
    compass.duration = 6000;
    EXPECT_TRUE(inbox.dispatch(rig.editor, winmsg::kMsgCompassOptionsResult, open(EditorElementKind::Compass, 0),
                               inbox.issue(compass)));
    EXPECT_EQ(rig.host.profile.compasses[0].duration, 6000);
    EXPECT_EQ(inbox.pending(), 0u) << "every record is taken once";
    EXPECT_EQ(inbox.open_contexts(), 0u) << "every context is used once";
}

// The result of a dialog that stayed open while the profile changed under it.
TEST_F(OptionsResultDispatch, AResultWhoseElementWasRemovedOrReplacedIsDropped) {
    // One change made while the dialog is open. With applies set, the record must reach
    // bindings[1]; otherwise the dispatch must leave the whole profile as the change left it.
    struct Case {
        const char* what;
        std::function<void(EditorRig&)> change;
        bool applies;
    };
    // The dialog is for index 1 of two bindings. Deleting index 0 moves key_2 to index 0, and its
    // result is dropped rather than followed there. The last case edits no binding itself: the
    // call that reports a replaced profile is enough to void the context.
    const std::vector<Case> cases{
        {"nothing changed", [](EditorRig&) {}, true},
        {"another binding was placed after it",
         [](EditorRig& r) {
             r.host.captures.push_back(keys_capture({70}, u"F"));
             r.editor.arm_key_tool();
             r.place(100, 100);
         },
         true},
        {"it was moved",
         [](EditorRig& r) {
             r.host.profile.bindings[1].x = 400000;  // a drag changes the place, not the element
         },
         true},
        {"the binding before it was deleted (it moved to index 0)", [](EditorRig& r) { r.editor.delete_binding(0); },
         false},
        {"it was deleted and a new one took its index",
         [](EditorRig& r) {
             // One binding is left after this, so the placement below fills index 1 again. The
             // index then exists but names a different element.
             r.editor.delete_binding(1);
             r.host.captures.push_back(keys_capture({70}, u"F"));
             r.editor.arm_key_tool();
             r.place(100, 100);
         },
         false},
        {"a slot load replaced the profile", [](EditorRig& r) { r.editor.on_profile_replaced(); }, false},
    };
    for (const Case& c : cases) {
        EditorRig r;
        for (const char* name : {"key_1", "key_2"}) {
            PcKeyBinding b;
            b.name = name;
            b.x = b.y = 500000;
            r.host.profile.bindings.push_back(b);
        }
        r.editing();
        OptionsResultInbox box;
        std::uintptr_t context = 0;
        // Opened before the change, so the reference describes key_2 as it was at that moment.
        box.open_dialog(r.editor.element_ref(EditorElementKind::Binding, 1), [&](std::uintptr_t v) {
            context = v;
            return true;
        });
        c.change(r);
        // Copied after the change and before the dispatch, so the comparison below shows the
        // effect of the dispatch alone.
        const PcMappingProfile before = r.host.profile;
        PcNormalKeyOptions key;
        key.radius = 45000;
        key.holdEffect = 2;
        // True also for a dropped result: it says the message was an options result, not that a
        // record was applied.
        EXPECT_TRUE(box.dispatch(r.editor, winmsg::kMsgKeyOptionsResult, context, box.issue(key))) << c.what;
        EXPECT_EQ(box.pending(), 0u) << c.what << ": the record is freed either way";
        if (c.applies) {
            EXPECT_EQ(r.host.profile.bindings[1].size, 45000) << c.what;
            // Applying options leaves the binding's name alone.
            EXPECT_EQ(r.host.profile.bindings[1].name, "key_2") << c.what;
        } else {
            EXPECT_EQ(r.host.profile, before) << c.what;
            EXPECT_EQ(r.host.status, kElementChanged) << c.what;
        }
    }
}

// Placing a view lock or a compass replaces the one there; the second and every later placement
// gives the new one the same name at the same place ("lock_2", "compass_2"). A dialog opened for
// the one before must not hand its values to the new one.
TEST_F(OptionsResultDispatch, AResultForALockOrCompassReplacedUnderTheSameNameIsDropped) {
    const auto place_compass = [](EditorRig& r) {
        r.editor.arm_compass_tool();
        r.place(300, 300);
    };
    const auto place_lock = [](EditorRig& r) {
        r.editor.arm_lock_tool();
        // Queued after arming, so it is the placement that needs it to be there.
        r.host.captures.push_back(keys_capture({}, u"右键", 2));
        r.place(300, 300);
    };
    // With 0 the seeded compass_1 and lock_1 are replaced, and the names may change. With 1 and 2
    // a placed element is replaced by another of the same name, so a comparison by name and index
    // would wrongly accept the old dialog's result.
    for (int placedBefore = 0; placedBefore < 3; ++placedBefore) {
        EditorRig r;
        add_lock_and_compass(r.host.profile);
        r.editing();
        for (int i = 0; i < placedBefore; ++i) {
            place_compass(r);
            place_lock(r);
        }
        OptionsResultInbox box;
        // Both dialogs are open before either element is replaced, so two contexts are outstanding
        // at once.
        std::uintptr_t compassContext = 0, lockContext = 0;
        box.open_dialog(r.editor.element_ref(EditorElementKind::Compass, 0), [&](std::uintptr_t v) {
            compassContext = v;
            return true;
        });
        box.open_dialog(r.editor.element_ref(EditorElementKind::Lock, 0), [&](std::uintptr_t v) {
            lockContext = v;
            return true;
        });
        const std::string compassName = r.host.profile.compasses[0].name;
        place_compass(r);
        place_lock(r);
        // Skipped for 0, where the old name is the seeded one. For the later rounds it proves that
        // the names really collide; without that the test would pass for the wrong reason.
        if (placedBefore > 0) {
            ASSERT_EQ(r.host.profile.compasses[0].name, compassName) << "the same name, the case this guards";
        }
        const PcMappingProfile before = r.host.profile;
        PcCompassOptions compassResult;
        compassResult.duration = 7000;
        EXPECT_TRUE(box.dispatch(r.editor, winmsg::kMsgCompassOptionsResult, compassContext, box.issue(compassResult)));
        EXPECT_EQ(r.host.status, kElementChanged) << placedBefore;
        PcLockOptions lockResult;
        lockResult.repressDelayMs = 33;
        EXPECT_TRUE(box.dispatch(r.editor, winmsg::kMsgLockOptionsResult, lockContext, box.issue(lockResult)));
        EXPECT_EQ(r.host.status, kElementChanged) << placedBefore;
        // Compared after both dispatches, so it covers the compass and the lock result together.
        EXPECT_EQ(r.host.profile, before) << placedBefore << " placements before the dialog";
        EXPECT_EQ(box.pending(), 0u);
    }
}

TEST_F(OptionsResultDispatch, ATokenIsTakenOnceAndOnlyByItsOwnMessage) {
    PcLockOptions lock;
    lock.repressDelayMs = 30;
    const std::intptr_t token = inbox.issue(lock);
    // 0 is taken: as lParam it means that the dialog was cancelled.
    EXPECT_NE(token, 0);
    // The context fits the message, but the token belongs to a lock record. The message is
    // consumed and the record stays pending for its own message.
    EXPECT_TRUE(inbox.dispatch(rig.editor, winmsg::kMsgKeyOptionsResult, open(EditorElementKind::Binding, 0), token));
    EXPECT_EQ(rig.host.installs, 0) << "a lock record is no key record";
    EXPECT_EQ(inbox.pending(), 1u);
    // A fresh context for the lock, the kind that this record and the next message belong to.
    const std::uintptr_t context = open(EditorElementKind::Lock, 0);
    inbox.dispatch(rig.editor, winmsg::kMsgLockOptionsResult, context, token);
    // installs goes from 0 to 1 when the record is applied, so it serves as the count of applied
    // results below.
    EXPECT_EQ(rig.host.installs, 1);
    inbox.dispatch(rig.editor, winmsg::kMsgLockOptionsResult, context, token);
    EXPECT_EQ(rig.host.installs, 1) << "a second message with the same token finds nothing";
}

TEST_F(OptionsResultDispatch, ForeignValuesChangeNothing) {
    const PcMappingProfile before = rig.host.profile;
    const std::uintptr_t context = open(EditorElementKind::Compass, 0);
    // A real context with a token that issue() did not return.
    EXPECT_TRUE(inbox.dispatch(rig.editor, winmsg::kMsgCompassOptionsResult, context, 0x12345678));
    EXPECT_TRUE(inbox.dispatch(rig.editor, winmsg::kMsgCompassOptionsResult, 0, -1));
    // A real record under a context nobody opened, or under another kind's context.
    EXPECT_TRUE(inbox.dispatch(rig.editor, winmsg::kMsgCompassOptionsResult, 999, inbox.issue(PcCompassOptions{})));
    // Record and message agree here and only the context is of another kind. Such a record is
    // freed, unlike one whose own type does not fit the message, which stays pending.
    EXPECT_TRUE(inbox.dispatch(rig.editor, winmsg::kMsgMenuOptionsResult, open(EditorElementKind::Binding, 0),
                               inbox.issue(PcMenuOptions{})));
    EXPECT_EQ(rig.host.profile, before);
    EXPECT_EQ(rig.host.installs, 0);
    EXPECT_EQ(inbox.pending(), 0u) << "records under a foreign context are freed";
}

TEST_F(OptionsResultDispatch, AWithdrawnTokenAndADialogThatNeverOpenedLeaveNothingBehind) {
    const std::intptr_t token = inbox.issue(PcNormalKeyOptions{});
    // Takes the record back without any message, so pending() returns to 0.
    inbox.withdraw(token);
    EXPECT_EQ(inbox.pending(), 0u);
    // The callback refuses, so open_dialog returns false and forgets the context it had just made.
    EXPECT_FALSE(inbox.open_dialog(rig.editor.element_ref(EditorElementKind::Binding, 0),
                                   [](std::uintptr_t) { return false; }));
    EXPECT_EQ(inbox.open_contexts(), 0u);
}

TEST_F(OptionsResultDispatch, CancelShowsTheDialogsOwnText) {
    std::vector<std::u16string> texts;
    const std::vector<std::pair<unsigned, EditorElementKind>> kinds{
        {winmsg::kMsgKeyOptionsResult, EditorElementKind::Binding},
        {winmsg::kMsgLockOptionsResult, EditorElementKind::Lock},
        {winmsg::kMsgCompassOptionsResult, EditorElementKind::Compass},
        {winmsg::kMsgMenuOptionsResult, EditorElementKind::Menu}};
    for (const auto& [msg, kind] : kinds) {
        // Read anew for each kind, so every cancel has to raise the count itself.
        const int dirty = rig.host.dirty;
        // lParam 0 is the cancel. It carries no record, yet it uses up its context, as the check
        // of open_contexts() below shows.
        EXPECT_TRUE(inbox.dispatch(rig.editor, msg, open(kind, 0), 0));
        EXPECT_GT(rig.host.dirty, dirty);
        texts.push_back(rig.host.status);
    }
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_FALSE(texts[i].empty());
        // Compares each pair once, six pairs for the four texts, so no two dialogs may share a
        // cancel text.
        for (std::size_t j = i + 1; j < texts.size(); ++j) EXPECT_NE(texts[i], texts[j]);
    }
    EXPECT_EQ(rig.host.installs, 0);
    EXPECT_EQ(inbox.open_contexts(), 0u);
    // False for a message that is no options result, so the caller can tell that it was not
    // consumed.
    EXPECT_FALSE(inbox.dispatch(rig.editor, winmsg::kMouseMove, 0, 0));
}

}  // namespace
