// A whole editing session saved to a slot file and loaded again: every edit survives.
#include <gtest/gtest.h>

#include <string>

#include "mapping/profile/slot_files.h"
#include "tests/mapping/memory_slot_files.h"
#include "tests/ui/editor_test_host.h"

namespace {

// The slot files' view of the same main window the editor edits.
class SlotHost : public SlotFileHost {
public:
    // Keeps a reference, so the rig must outlive this host. Loads write straight into the rig's
    // profile and macros, which is why a test copies what it wants to compare before loading.
    explicit SlotHost(EditorRig& rig) : rig_(rig) {}
    PcMappingProfile active_profile() override { return rig_.host.profile; }
    std::vector<PcMacro> macros() override { return rig_.macros; }
    void apply_pending_settings_edits() override {}
    SlotSettings settings() override { return settings_; }
    PetSnapshot pet_state() override { return {}; }
    void reset_controllers() override {}
    void set_profile(const PcMappingProfile& profile) override { rig_.host.profile = profile; }
    // The list is replaced before the editor is told, so the editor's callback already sees the
    // new macros. The selection reset checked after a load depends on this call.
    void set_macros(const std::vector<PcMacro>& macros) override {
        rig_.macros = macros;
        rig_.editor.on_macros_replaced();
    }
    void set_mapper_enabled(bool enabled) override { rig_.host.enabled = enabled; }
    void request_overlay_refresh() override {}
    void store_settings(const SlotSettings& s) override { settings_ = s; }
    void set_pet_mode(int32_t) override {}
    void set_pet_position(int32_t, int32_t) override {}
    void set_pet_scale(float) override {}
    void set_stretch_to_fill(bool) override {}
    void set_audio_volume(int32_t) override {}
    void set_must_sync_active(bool) override {}
    void clear_roi_frame() override {}
    void refresh_settings_window() override {}
    void request_param_resend() override {}
    void refresh_toolbar(bool, bool, int32_t) override {}
    void set_status_text(const std::u16string& text) override { status = text; }
    void mark_dirty() override {}

    std::u16string status;

private:
    EditorRig& rig_;
    SlotSettings settings_;
};

// Scripts the answer to the next presses. The index goes into the binding, menu and macro fields
// alike, so one helper serves all three. Sector, diagonal and compass key fields are not touched
// here, and callers set them after this call.
void hit(EditorRig& rig, int32_t part, int32_t index = 0, int32_t step = 0) {
    rig.hit(part);
    rig.nextHit.bindingIndex = index;
    rig.nextHit.menuIndex = index;
    rig.nextHit.macroIndex = index;
    rig.nextHit.stepId = step;
}

// The order of calls matters: later steps address items by creation order, so binding 0 is the
// Ctrl+F key and menu 1 is the wheel menu. Captures are queued before the call that consumes them.
void edit_session(EditorRig& rig) {
    EditorTestHost& host = rig.host;
    PcMappingEditor& editor = rig.editor;

    // Two key bindings, one moved and given options, one on a mouse button.
    editor.arm_key_tool();
    host.captures.push_back(keys_capture({17, 70}, u"Ctrl+F"));
    rig.place(300, 300);
    editor.arm_key_tool();
    // An empty key list with a mouse code of 4 gives the second binding a mouse trigger instead of
    // keys.
    host.captures.push_back(keys_capture({}, u"侧键1", 4));
    rig.place(700, 300);
    hit(rig, 1, 0);
    // The release point decides the result, not the last move: x goes from 300 to 330 and the test
    // expects 330000, not the 320000 of the move.
    rig.press(300, 300);
    rig.move(320, 350);
    rig.release(330, 360);
    PcNormalKeyOptions key;
    key.holdEffect = 2;
    key.specialAction = 2;
    // Ends up as the binding's size, which the test reads back as 42000.
    key.radius = 42000;
    key.rangeA = 5000;
    key.rangeB = 4000;
    key.moveTiming = 40;
    editor.apply_binding_dialog_result(0, key);

    // A view lock with a resized region, another mode and options.
    editor.arm_lock_tool();
    host.captures.push_back(keys_capture({192}, u"`"));
    rig.place(600, 500);
    // Drags the left edge of the lock's region from x 410 to 460, so the test expects left to be
    // 460000.
    rig.editor.handle_lock_region_mouse(winmsg::kLButtonDown, 0, point_lparam(410, 500));
    rig.editor.handle_lock_region_mouse(winmsg::kMouseMove, 0, point_lparam(450, 500));
    rig.editor.handle_lock_region_mouse(winmsg::kLButtonUp, 0, point_lparam(460, 500));
    editor.set_lock_mode(2);
    PcLockOptions lock;
    lock.slotMode = 2;
    lock.sensitivityX = 0.8;
    lock.sensitivityY = 0.3;
    lock.repressDelayMs = 12;
    editor.apply_lock_options(lock);

    // A compass moved, with a sector width, a diagonal point and a re-bound key group.
    editor.arm_compass_tool();
    rig.place(300, 700);
    hit(rig, 8);
    rig.press(300, 700);
    rig.move(320, 690);
    rig.release(320, 690);
    hit(rig, 14);
    // Set after hit(), which does not fill these fields. The drag that follows has to move the
    // forward sector away from 60.
    rig.nextHit.sectorKind = 0;
    rig.nextHit.sectorIndex = 3;
    rig.press(500, 690);
    rig.move(500, 640);
    rig.release(500, 640);
    hit(rig, 15);
    rig.nextHit.diagonalIndex = 0;
    rig.press(200, 570);
    rig.move(190, 560);
    rig.release(190, 560);
    hit(rig, 11);
    // Key group 4 is the compass's modifier group, so the captured key 162 must show up there. The
    // press at (1, 1) is far from the compass: the scripted hit picks the target, not the point.
    rig.nextHit.compassKey = 4;
    host.captures.push_back(keys_capture({162}, u"Ctrl"));
    rig.press(1, 1);

    // An item menu with a moved second point and a wheel menu with options.
    editor.arm_menu_tool(PcMenuCategory::Items);
    host.captures.push_back(keys_capture({9}, u"Tab"));
    rig.place(500, 200);
    hit(rig, 18, 0);
    // The second point follows the drag to (660, 240), stored as {660000, 240000}.
    rig.press(625, 200);
    rig.move(660, 240);
    rig.release(660, 240);
    editor.arm_menu_tool(PcMenuCategory::Wheel);
    host.captures.push_back(keys_capture({81}, u"Q"));
    rig.place(800, 800);
    PcMenuOptions menu;
    menu.radius = 40000;
    menu.mouseFactorX = 0.9;
    menu.mouseFactorY = 0.7;
    menu.wheelSpeed = 3;
    // Index 1 is the wheel menu, because the item menu was added first.
    editor.apply_menu_dialog_result(1, menu);

    // A macro with three steps: a swipe, a wait and a tap with changed values, on the right button.
    editor.create_macro_at_centre();
    // The new macro already has one step, so two additions make the three steps with ids 1, 2 and
    // 3 used below.
    editor.add_macro_step(0, 1, true);
    editor.add_macro_step(0, 1, true);
    hit(rig, 34, 0, 1);
    rig.press(1, 1);  // step 1: swipe
    hit(rig, 36, 0, 1);
    rig.press(1, 1);
    hit(rig, 34, 0, 2);
    // Each press on this part advances the step's kind by one: one press made step 1 a swipe, and
    // two presses take step 2 past swipe to wait. The scripted hit stays in place between the
    // presses.
    rig.press(1, 1);
    rig.press(1, 1);  // step 2: wait
    hit(rig, 38, 0, 3);
    rig.press(1, 1);
    hit(rig, 40, 0, 3);
    rig.press(1, 1);
    hit(rig, 42, 0, 3);
    rig.press(1, 1);
    hit(rig, 26, 0);
    rig.press(1, 1);  // hold
    host.captures.push_back(keys_capture({}, u"右键", 2));
    editor.rebind_macro_keys(0);
    hit(rig, 23, 0);
    // Drags the macro from the centre to (450, 520), which the test sees as x 450000.
    rig.press(500, 500);
    rig.move(450, 520);
    rig.release(450, 520);
}

TEST(EditorSlotRoundTrip, EveryEditSurvivesSaveAndLoad) {
    EditorRig rig;
    edit_session(rig);
    // Copies, because loading overwrites the very profile and macro list the session edited.
    const PcMappingProfile edited = rig.host.profile;
    const std::vector<PcMacro> editedMacros = rig.macros;
    // The counts are asserted first because the checks below index into these lists, and a missing
    // element would be read out of bounds.
    ASSERT_EQ(edited.bindings.size(), 2u);
    ASSERT_EQ(edited.locks.size(), 1u);
    ASSERT_EQ(edited.compasses.size(), 1u);
    ASSERT_EQ(edited.menus.size(), 2u);
    ASSERT_EQ(editedMacros.size(), 1u);
    ASSERT_EQ(editedMacros[0].steps.size(), 3u);
    // The session really changed what it meant to change.
    EXPECT_EQ(edited.bindings[0].x, 330000);
    // Without checks like these, a session that changed nothing would still pass, since unedited
    // defaults compare equal after a round trip too.
    EXPECT_EQ(edited.bindings[0].size, 42000);
    EXPECT_EQ(edited.bindings[1].triggerKind, PcTriggerKind::Mouse);
    EXPECT_EQ(edited.locks[0].slotMode, PcLockSlotMode::DualTogether);
    EXPECT_EQ(edited.locks[0].left, 460000);
    EXPECT_NE(edited.compasses[0].forwardSector, 60);
    EXPECT_EQ(edited.compasses[0].groups[PcCompass::Modifier].keys, (PcKeyList{162}));
    EXPECT_EQ(edited.menus[0].secondPoint, (PcPoint{660000, 240000}));
    EXPECT_DOUBLE_EQ(edited.menus[1].mouseFactorX, 0.9);
    EXPECT_EQ(editedMacros[0].mouseCode, PcMouseCode::Right);
    EXPECT_EQ(editedMacros[0].triggerMode, 1);
    EXPECT_EQ(editedMacros[0].x, 450000);

    MemorySlotFiles files;
    SlotHost slotHost(rig);
    SlotFiles slots(files, slotHost, u"C:\\zandrel");
    ASSERT_TRUE(slots.save_profile_slot(2));

    // Emptied so that matching data can only come from the slot file. Clearing the macro list
    // directly does not notify the editor; that happens when the load calls set_macros.
    rig.host.profile = PcMappingProfile{};
    rig.macros.clear();
    ASSERT_TRUE(slots.load_profile_slot(2, false));

    PcMappingProfile loaded = rig.host.profile;
    loaded.name = edited.name;  // a save names the profile after its slot
    EXPECT_EQ(loaded.bindings, edited.bindings);
    EXPECT_EQ(loaded.locks, edited.locks);
    EXPECT_EQ(loaded.compasses, edited.compasses);
    EXPECT_EQ(loaded.menus, edited.menus);

    ASSERT_EQ(rig.macros.size(), 1u);
    EXPECT_EQ(rig.macros[0].size, 70000) << "a new macro's size survives the file";
    EXPECT_EQ(rig.macros[0], editedMacros[0]);
    EXPECT_EQ(rig.editor.selected_macro(), -1) << "a load resets the macro selection";
}

// Compass options at the edges of what the editor and its dialog let the user set; each comes
// back from a saved slot exactly as set.
struct CompassEdge {
    // Becomes the suffix of the generated test name, so it must be unique and hold only letters,
    // digits and underscores.
    const char* name;
    // A plain function pointer, so the lambdas in the list below must not capture anything.
    void (*set)(PcCompassOptions&);
};

class CompassEdgeRoundTrip : public ::testing::TestWithParam<CompassEdge> {};

TEST_P(CompassEdgeRoundTrip, ComesBackFromTheSlotAsSet) {
    EditorRig rig;
    rig.editor.arm_compass_tool();
    rig.place(500, 500);
    PcCompassOptions rec;
    rec.innerRadius = 100000;
    rec.outerRadius = 230000;
    // Runs after the shared radii are set, so a case can override them: InnerRadius150000 ends
    // with inner 150000 and outer 230000, while the other options keep their defaults.
    GetParam().set(rec);
    rig.editor.apply_compass_dialog_result(rec);
    // The reference is the compass as the editor stored it, copied before the profile is blanked.
    const PcMappingProfile edited = rig.host.profile;
    ASSERT_EQ(edited.compasses.size(), 1u);

    MemorySlotFiles files;
    SlotHost slotHost(rig);
    SlotFiles slots(files, slotHost, u"C:\\zandrel");
    ASSERT_TRUE(slots.save_profile_slot(1));
    rig.host.profile = PcMappingProfile{};
    ASSERT_TRUE(slots.load_profile_slot(1, false));
    ASSERT_EQ(rig.host.profile.compasses.size(), 1u);
    EXPECT_EQ(rig.host.profile.compasses[0], edited.compasses[0]) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    EditorLimits, CompassEdgeRoundTrip,
    ::testing::Values(CompassEdge{"InnerRadius150000", [](PcCompassOptions& r) { r.innerRadius = 150000; }},
                      CompassEdge{"InnerRadius145000", [](PcCompassOptions& r) { r.innerRadius = 145000; }},
                      CompassEdge{"DiagonalSectors15", [](PcCompassOptions& r) { r.diagonalSector = 15; }},
                      CompassEdge{"SectorSpeed1", [](PcCompassOptions& r) { r.sectorSpeed = 1; }},
                      CompassEdge{"Speeds15And30",
                                  [](PcCompassOptions& r) {
                                      // The two speeds differ, so swapping X and Y on save or load
                                      // would fail the comparison.
                                      r.speedX = 15;
                                      r.speedY = 30;
                                  }},
                      CompassEdge{"ForwardSector110", [](PcCompassOptions& r) { r.forwardSector = 110; }}),
    [](const ::testing::TestParamInfo<CompassEdge>& p) { return std::string(p.param.name); });

}  // namespace
