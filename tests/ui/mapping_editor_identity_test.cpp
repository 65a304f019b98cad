// Captures land on the element they were started for: an element removed or replaced while the
// capture popup was open is left alone, and while it is open the picture takes no clicks.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "tests/ui/editor_test_host.h"

namespace {

// Gives bindings that differ in name and x and share y and slot, enough to tell apart which one a
// capture reached. The tests here start a key capture for one element, use a host hook that runs
// while the popup is open to change the world, and then look at where the result landed. An index
// alone cannot identify the target, because a deletion shifts the later elements and a reload may
// put others in the same places. A capture whose target is gone is dropped with a status text, one
// whose target stayed is applied, and mouse input is swallowed until the popup closes.
PcKeyBinding binding(const char* name, int32_t x) {
    PcKeyBinding b;
    b.name = name;
    b.x = x;
    b.y = 500000;
    b.slot = 3;
    return b;
}

// Two bindings, a menu, a view lock, a compass and two macros, in edit mode.
struct CaptureWorld {
    CaptureWorld() {
        host.profile.bindings = {binding("key_1", 200000), binding("key_2", 600000)};
        PcMenu m;
        m.name = "menu1";
        m.category = PcMenuCategory::Wheel;
        host.profile.menus.push_back(m);
        PcViewLock lock;
        lock.name = "lock_1";
        host.profile.locks.push_back(lock);
        PcCompass compass;
        compass.name = "compass_1";
        host.profile.compasses.push_back(compass);
        // One object is pushed twice with the name changed in between; push_back copies it, so the
        // two macros differ by name alone.
        PcMacro macro;
        macro.name = "macro_1";
        rig.macros.push_back(macro);
        macro.name = "macro_2";
        rig.macros.push_back(macro);
        rig.editing();
        // The macros were put into the list directly, so the editor has to be told to pass them
        // on.
        rig.editor.publish_macros();
    }
    // A copy would have host and editor bound to its own rig by the default initializers or to the
    // source's by copying; forbidding it keeps the three members belonging together.
    CaptureWorld(const CaptureWorld&) = delete;
    EditorRig rig;
    EditorTestHost& host = rig.host;
    PcMappingEditor& editor = rig.editor;
};

TEST(CaptureIdentity, ACaptureWhoseElementWentAwayMeanwhileChangesNothing) {
    struct Case {
        const char* what;
        // Starts the capture and does not return until the popup has closed; the next member runs
        // in between.
        std::function<void(PcMappingEditor&)> start;
        std::function<void(EditorRig&)> meanwhile;
    };
    // Two ways for a target to vanish: its index now means another element or none, or the whole
    // list was replaced. The reload cases leave the contents as they were and just report the
    // replacement, so equal contents in the same place must still count as different elements.
    const std::vector<Case> cases{
        {"binding 1 after binding 0 was deleted", [](PcMappingEditor& e) { e.rebind_binding_keys(1); },
         [](EditorRig& r) { r.editor.delete_binding(0); }},
        {"binding 1 after a slot load", [](PcMappingEditor& e) { e.rebind_binding_keys(1); },
         [](EditorRig& r) { r.editor.on_profile_replaced(); }},
        {"the menu after it was deleted", [](PcMappingEditor& e) { e.rebind_menu_keys(0); },
         [](EditorRig& r) { r.editor.delete_menu(0); }},
        {"a compass group after the compass was deleted", [](PcMappingEditor& e) { e.rebind_compass_keys(2); },
         [](EditorRig& r) { r.editor.delete_compass(); }},
        {"the view lock after a slot load", [](PcMappingEditor& e) { e.rebind_lock_keys(); },
         [](EditorRig& r) { r.editor.on_profile_replaced(); }},
        {"macro 0 after it was deleted (macro_2 took its place)", [](PcMappingEditor& e) { e.rebind_macro_keys(0); },
         [](EditorRig& r) {
             // Erased behind the editor's back and then published, so index 0 is valid again but
             // names macro_2.
             r.macros.erase(r.macros.begin());
             r.editor.publish_macros();
         }},
        {"macro 1 after the macro list was reloaded", [](PcMappingEditor& e) { e.rebind_macro_keys(1); },
         [](EditorRig& r) { r.editor.on_macros_replaced(); }},
    };
    for (const Case& c : cases) {
        // A new world for each case, since the one before has lost elements and carries a status
        // text.
        CaptureWorld fresh;
        fresh.host.captures.push_back(keys_capture({'Q'}, u"Q"));
        // Captures by reference, which works because the hook runs inside the start call below,
        // while both the case and the world exist.
        fresh.host.duringCapture = [&] { c.meanwhile(fresh.rig); };
        c.start(fresh.editor);
        // Proves that the popup did open; without it the label checks would pass for a capture
        // that never started.
        EXPECT_EQ(fresh.host.captureDialogs, 1) << c.what;
        // Looks through the elements of each kind, as a misdirected result could land on a
        // neighbour or on another kind.
        for (const PcKeyBinding& b : fresh.host.profile.bindings) EXPECT_NE(b.label, u"Q") << c.what;
        for (const PcMenu& m : fresh.host.profile.menus) EXPECT_NE(m.label, u"Q") << c.what;
        for (const PcViewLock& l : fresh.host.profile.locks) EXPECT_NE(l.label, u"Q") << c.what;
        for (const PcCompass& k : fresh.host.profile.compasses) {
            for (const PcCompassGroup& g : k.groups) EXPECT_NE(g.label, u"Q") << c.what;
        }
        for (const PcMacro& m : fresh.rig.macros) EXPECT_NE(m.label, u"Q") << c.what;
        EXPECT_EQ(fresh.host.status, kElementChanged) << c.what;
    }
}

TEST(CaptureIdentity, ACaptureWhoseElementStayedIsApplied) {
    CaptureWorld w;
    EditorTestHost& host = w.host;
    PcMappingEditor& editor = w.editor;
    EditorRig& rig = w.rig;
    host.captures.push_back(keys_capture({'Q'}, u"Q"));
    // Changes a value in place, on a neighbour of the target. No element is removed or replaced,
    // so the pending capture for binding 1 stays valid.
    host.duringCapture = [&host] { host.profile.bindings[0].x = 300000; };  // moved, still the same binding
    EXPECT_TRUE(editor.rebind_binding_keys(1));
    EXPECT_EQ(host.profile.bindings[1].label, u"Q");
    EXPECT_EQ(host.profile.bindings[1].keys, PcKeyList{'Q'});
    host.captures.push_back(keys_capture({'R'}, u"R"));
    EXPECT_TRUE(editor.rebind_macro_keys(1));
    EXPECT_EQ(rig.macros[1].label, u"R");
}

TEST(CaptureIdentity, WhileThePopupIsOpenThePictureTakesNoClicks) {
    CaptureWorld w;
    EditorTestHost& host = w.host;
    PcMappingEditor& editor = w.editor;
    EditorRig& rig = w.rig;
    // Placing a key asks for its keys, so the place call further down opens the popup from within
    // the editor's own mouse handling.
    editor.arm_key_tool();
    host.captures.push_back(keys_capture({'F'}, u"F"));
    std::vector<bool> handled;
    bool openSeen = false;
    // Runs inside that place call. Results are collected here and compared afterwards, when the
    // popup is closed again.
    host.duringCapture = [&] {
        openSeen = editor.capture_open();
        rig.hit(1);  // a press on binding 0
        handled.push_back(rig.press(200, 500));
        handled.push_back(rig.move(250, 500));
        handled.push_back(rig.release(250, 500));
        handled.push_back(rig.place(700, 700));
        // Taken even at (10, 10): while the popup is open the answer does not depend on what is
        // under the pointer.
        handled.push_back(editor.handle_lock_region_mouse(winmsg::kLButtonDown, 0, point_lparam(10, 10)));
    };
    ASSERT_TRUE(rig.place(400, 400));
    EXPECT_TRUE(openSeen);
    EXPECT_FALSE(editor.capture_open());
    EXPECT_EQ(handled, std::vector<bool>(5, true)) << "each taken, none passed on to the phone";
    EXPECT_EQ(host.captureDialogs, 1) << "no second placement and no nested capture";
    // The two from the start plus the placed one. Stops the test here if it is missing, as index 2
    // is read below.
    ASSERT_EQ(host.profile.bindings.size(), 3u);
    EXPECT_EQ(host.profile.bindings[0].x, 200000) << "no drag started";
    EXPECT_EQ(host.profile.bindings[2].label, u"F");
    EXPECT_FALSE(editor.binding_dragging());
}

}  // namespace
