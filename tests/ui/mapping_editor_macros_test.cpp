// Macro editing: creation, steps and their run chain, trigger binding, the step panel's values
// and the macro drags.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/shared/view_coordinates.h"
#include "mapping/controllers/macro_runner.h"
#include "tests/ui/editor_test_host.h"

namespace {

// Creates macros in an editor with a fake host and checks the macro list, the order in which its
// steps run and what reaches the runner. Changes go in through direct calls or through a press on
// a preset part, and the rig's own list is what the editor edits. The runner holds a separate copy
// that has to follow, while the view gets a pointer to the list. Steps are linked by ids and have
// an order number too, so tests compare the run order rather than the places in the vector.
class MacroEditing : public ::testing::Test {
protected:
    MacroEditing() { rig.editing(); }
    // Presets the part and then the macro and step it belongs to. The preset stays for later
    // presses, so a test can press the same button several times.
    void hit_macro(int32_t part, int32_t k, int32_t step = 0) {
        rig.hit(part);
        rig.nextHit.macroIndex = k;
        rig.nextHit.stepId = step;
    }
    // Finds a step by its id, as ids stay when steps are added or deleted while positions may
    // shift. The reference must not be kept across such a change, since the vector may move its
    // elements.
    PcMacroStep& step(int32_t id, int32_t k = 0) {
        for (PcMacroStep& s : rig.macros.at(static_cast<std::size_t>(k)).steps) {
            if (s.id == id) return s;
        }
        // Fails the test at once instead of returning a reference to nothing.
        throw std::runtime_error("no step");
    }
    // The ids in the order the runner would follow, taken from the same function the runner's
    // header declares.
    std::vector<int32_t> run_ids(int32_t k = 0) {
        std::vector<int32_t> ids;
        for (const PcMacroStep& s : macro_run_order(rig.macros.at(static_cast<std::size_t>(k)))) ids.push_back(s.id);
        return ids;
    }

    EditorRig rig;
    EditorTestHost& host = rig.host;
    PcMappingEditor& editor = rig.editor;
};

// After a deletion (or a file with gaps) the count no longer names a free number: "macro_3" of
// three macros may be taken already.
TEST_F(MacroEditing, ANewMacroTakesTheSmallestFreeNumber) {
    // Gives macro_1 to macro_3. After the first is erased the free name macro_1 is used again, and
    // with 1 to 3 all taken the next one is macro_4.
    for (int i = 0; i < 3; ++i) editor.create_macro_at_centre();
    rig.macros.erase(rig.macros.begin());  // macro_1 gone: macro_2 and macro_3 remain
    editor.create_macro_at_centre();
    ASSERT_EQ(rig.macros.size(), 3u);
    EXPECT_EQ(rig.macros[2].name, "macro_1");
    editor.create_macro_at_centre();
    EXPECT_EQ(rig.macros[3].name, "macro_4");
    for (std::size_t i = 0; i < rig.macros.size(); ++i)
        for (std::size_t j = i + 1; j < rig.macros.size(); ++j) EXPECT_NE(rig.macros[i].name, rig.macros[j].name);
}

TEST_F(MacroEditing, NewMacrosAreNumberedAndTheNewestIsSelected) {
    for (int i = 0; i < 3; ++i) editor.create_macro_at_centre();
    ASSERT_EQ(rig.macros.size(), 3u);
    EXPECT_EQ(rig.macros[0].name, "macro_1");
    EXPECT_EQ(rig.macros[1].name, "macro_2");
    EXPECT_EQ(rig.macros[2].name, "macro_3");
    // Index of the last macro, while the step below is given by id: a new macro starts with one
    // step of id 1.
    EXPECT_EQ(editor.selected_macro(), 2);
    EXPECT_EQ(editor.selected_step(), 1);
    EXPECT_EQ(host.runnerMacros, rig.macros) << "the runner gets a copy after every change";
    EXPECT_EQ(host.viewMacros, &rig.macros);
    EXPECT_EQ(host.viewSelectedMacro, 2);
}

TEST_F(MacroEditing, NewMacroDefaults) {
    // Sides of unequal length, so that a mix-up of width and height could show in the positions.
    host.area = EditorViewArea{0, 0, 801, 401};
    editor.create_macro_at_centre();
    const PcMacro& m = rig.macros.at(0);
    EXPECT_TRUE(m.enabled);
    EXPECT_TRUE(m.keys.empty());
    EXPECT_EQ(m.mouseCode, PcMouseCode::None);
    EXPECT_TRUE(m.label.empty());
    EXPECT_EQ(m.triggerMode, 0);
    EXPECT_EQ(m.firstStepId, 1);
    EXPECT_EQ(m.slot, 3);
    EXPECT_EQ(m.x, 500000);
    EXPECT_EQ(m.y, 500000);
    EXPECT_EQ(m.size, 70000);
    EXPECT_TRUE(m.macroFlag);
    ASSERT_EQ(m.steps.size(), 1u);
    const PcMacroStep& s = m.steps[0];
    EXPECT_EQ(s.id, 1);
    EXPECT_EQ(s.order, 1);
    // The points are lined up to the right of the tile, 84000 apart: 500000, then 584000, then
    // 668000.
    EXPECT_EQ(s.x1, 584000);
    EXPECT_EQ(s.x2, 668000);
    EXPECT_EQ(s.y1, 500000);
    EXPECT_EQ(s.slot, 12);
    // The next macro takes another slot.
    editor.create_macro_at_centre();
    EXPECT_EQ(rig.macros[1].slot, 4);
}

TEST_F(MacroEditing, WithoutAWindowTheMacroSitsAtTheCentre) {
    host.area.reset();
    editor.create_macro_at_centre();
    EXPECT_EQ(rig.macros.at(0).x, 500000);
    EXPECT_EQ(rig.macros.at(0).y, 500000);
}

TEST_F(MacroEditing, CreatingAMacroTurnsEditModeOnAndDisarms) {
    // A rig that was never put into edit mode, unlike the one in the fixture.
    EditorRig fresh;
    fresh.editor.create_macro_at_centre();
    EXPECT_TRUE(fresh.editor.edit_mode());
    fresh.editor.arm_key_tool();
    fresh.editor.create_macro_at_centre();
    EXPECT_EQ(fresh.editor.armed_tool(), 0);
}

TEST_F(MacroEditing, StepAddedAfterStep1RunsBetween1And2) {
    editor.create_macro_at_centre();
    ASSERT_TRUE(editor.add_macro_step(0, 1, true));  // 1 -> 2
    // The second step added after 1 goes in directly behind it and pushes 2 back. It gets id 3, so
    // the ids no longer follow the run.
    ASSERT_TRUE(editor.add_macro_step(0, 1, true));  // 1 -> 3 -> 2
    EXPECT_EQ(run_ids(), (std::vector<int32_t>{1, 3, 2}));
    EXPECT_EQ(editor.selected_step(), 3);
    EXPECT_EQ(step(3).order, 3);
    EXPECT_EQ(step(3).x1, clamp_normalized(step(1).x1 + 84000)) << "placed from the step it follows";
    // There is no macro with index 4, so nothing is added.
    EXPECT_FALSE(editor.add_macro_step(4, 1, true));
}

TEST_F(MacroEditing, StepWithoutAReferenceGoesAfterTheLastStep) {
    editor.create_macro_at_centre();
    // Step id 0 stands for no reference; the last argument says whether the new step becomes the
    // selected one.
    editor.add_macro_step(0, 0, false);
    EXPECT_EQ(run_ids(), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(editor.selected_step(), 1) << "selection kept when not asked for";
}

TEST_F(MacroEditing, AddStepButtonsOnTheTileAndThePanel) {
    editor.create_macro_at_centre();
    hit_macro(27, 0);
    EXPECT_TRUE(rig.press(1, 1));
    EXPECT_EQ(rig.macros[0].steps.size(), 2u);
    // The panel button belongs to step 1, so the new step runs right after it and not at the end.
    hit_macro(43, 0, 1);
    EXPECT_TRUE(rig.press(1, 1));
    EXPECT_EQ(run_ids(), (std::vector<int32_t>{1, 3, 2}));
}

TEST_F(MacroEditing, TheOnlyStepCannotBeDeleted) {
    editor.create_macro_at_centre();
    hit_macro(33, 0, 1);
    // The press is taken although nothing is deleted: a macro keeps at least one step, and the
    // click must not fall through.
    EXPECT_TRUE(rig.press(1, 1));
    EXPECT_EQ(rig.macros[0].steps.size(), 1u);
}

TEST_F(MacroEditing, DeletingTheFirstStepHandsTheStartToTheFirstInOrder) {
    editor.create_macro_at_centre();
    editor.add_macro_step(0, 1, true);
    editor.add_macro_step(0, 2, true);
    hit_macro(33, 0, 1);
    rig.press(1, 1);
    const PcMacro& m = rig.macros[0];
    ASSERT_EQ(m.steps.size(), 2u);
    // The start pointed at the deleted step. Step 2 takes it over, the order numbers close up to 1
    // and 2, and the selection moves to step 2 as well.
    EXPECT_EQ(m.firstStepId, 2);
    EXPECT_EQ(m.steps[0].order, 1);
    EXPECT_EQ(m.steps[1].order, 2);
    EXPECT_EQ(editor.selected_step(), 2);
    EXPECT_FALSE(editor.step_panel_open());
    EXPECT_EQ(run_ids(), (std::vector<int32_t>{2, 3}));
}

TEST_F(MacroEditing, DeletingAMiddleStepLeavesTheOthersInOrder) {
    editor.create_macro_at_centre();
    editor.add_macro_step(0, 1, true);
    editor.add_macro_step(0, 2, true);
    hit_macro(33, 0, 2);
    rig.press(1, 1);
    EXPECT_EQ(step(1).nextId, 3) << "the predecessor leads to the deleted step's successor";
    EXPECT_EQ(run_ids(), (std::vector<int32_t>{1, 3}));
}

// Adding and deleting steps keeps every other step in the run, in its place. A case starts from a
// new macro (steps as the editor makes them) or from steps as a file gives them (order fields,
// next ids of 0 for "the next in order"), then adds after ("+id") and deletes ("-id") steps.
struct RunEditCase {
    // Becomes part of the test's name, so it has to be unique and made of letters and digits.
    const char* name;
    int32_t firstStepId;                            // file steps only
    std::vector<std::pair<int32_t, int32_t>> file;  // id, next id in order; empty: a new macro
    std::vector<int32_t> edits;                     // > 0 add after that id, < 0 delete that id
    std::vector<int32_t> run;
};

class StepRunEdits : public ::testing::TestWithParam<RunEditCase> {};

// Builds the starting macro, applies the edits one after another and compares the run with the
// expected ids. It then checks that the run covers the same ids as the stored steps, because a
// broken link would silently drop steps from the run without removing them.
TEST_P(StepRunEdits, KeepTheOthersInTheirPlace) {
    const RunEditCase& c = GetParam();
    EditorRig rig;
    rig.editing();
    rig.editor.create_macro_at_centre();
    if (!c.file.empty()) {
        PcMacro& m = rig.macros[0];
        m.steps.clear();
        m.firstStepId = c.firstStepId;
        for (std::size_t i = 0; i < c.file.size(); ++i) {
            // Copies the step before, so the steps differ just in the three fields that decide the
            // run order.
            PcMacroStep st = m.steps.empty() ? PcMacroStep{} : m.steps.back();
            st.id = c.file[i].first;
            st.nextId = c.file[i].second;
            st.order = static_cast<int32_t>(i) + 1;
            m.steps.push_back(st);
        }
    }
    // A new step gets an id above the highest one present: with 1 and 3 left after deleting 2, the
    // next is 4, not the free 2.
    for (int32_t e : c.edits) {
        if (e > 0) {
            rig.editor.add_macro_step(0, e, true);
        } else {
            // Deletes through the button of the step, the way the mouse does.
            rig.hit(33);
            rig.nextHit.macroIndex = 0;
            rig.nextHit.stepId = -e;
            rig.press(1, 1);
        }
    }
    std::vector<int32_t> ids;
    for (const PcMacroStep& st : macro_run_order(rig.macros[0])) ids.push_back(st.id);
    EXPECT_EQ(ids, c.run);
    // Sorted on both sides, because this comparison is about which steps take part and not about
    // their order.
    std::vector<int32_t> all;
    for (const PcMacroStep& st : rig.macros[0].steps) all.push_back(st.id);
    std::sort(all.begin(), all.end());
    std::vector<int32_t> ran = ids;
    std::sort(ran.begin(), ran.end());
    EXPECT_EQ(ran, all) << "no step is left out of the run";
}

// In the last two cases the file's run is 1, 2, 4, 3: step 1 has no next id and goes on to 2 by
// order, then the ids lead to 4 and 3. Step 3 ends the run, since 4 has already run.
INSTANTIATE_TEST_SUITE_P(
    Steps, StepRunEdits,
    ::testing::Values(
        // 1, 2, 3; delete 2; add after 1: the new step leads on to 3.
        RunEditCase{"AddAfterAStepWhoseSuccessorWasDeleted", 0, {}, {1, 2, -2, 1}, {1, 4, 3}},
        // New macro, add after 1 (2), add after 1 again (3): 1, 3, 2; deleting 1 leaves 3, 2.
        RunEditCase{"DeletingTheFirstStepKeepsTheChainOrder", 0, {}, {1, 1, -1}, {3, 2}},
        RunEditCase{"DeletingAStepInsideAnInsertedChain", 0, {}, {1, 1, -3}, {1, 2}},
        RunEditCase{"AddAfterTheLastStepOfTheRun", 0, {}, {1, 2}, {1, 2, 3}},
        RunEditCase{"AddInsideAFileChainOfImplicitSteps", 1, {{1, 0}, {2, 0}, {3, 0}}, {1}, {1, 4, 2, 3}},
        RunEditCase{"DeleteInsideAFileChainOfImplicitSteps", 1, {{1, 0}, {2, 0}, {3, 0}}, {-2}, {1, 3}},
        // 1 runs on to 2 by order; 2 jumps to 4, 4 to 3: deleting 2 must lead 1 to 4, not to 3.
        RunEditCase{"DeleteAStepReachedByOrder", 1, {{1, 0}, {2, 4}, {3, 0}, {4, 3}}, {-2}, {1, 4, 3}},
        RunEditCase{"DeleteTheLastStepOfTheRun", 1, {{1, 0}, {2, 4}, {3, 0}, {4, 3}}, {-3}, {1, 2, 4}}),
    [](const ::testing::TestParamInfo<RunEditCase>& p) { return std::string(p.param.name); });

TEST_F(MacroEditing, KindCyclesTapSwipeWaitAndFileKindsBecomeTaps) {
    editor.create_macro_at_centre();
    PcMacroStep& s = step(1);
    // Puts both ends on one point. A swipe needs a length, so the change of kind must move the end
    // 84000 to the right.
    s.x2 = s.x1;
    s.y2 = s.y1;
    hit_macro(34, 0, 1);
    rig.press(1, 1);
    EXPECT_EQ(step(1).kind, PcMacroStepKind::Swipe);
    EXPECT_EQ(step(1).duration, 40);
    EXPECT_EQ(step(1).x2, step(1).x1 + 84000);
    rig.press(1, 1);
    EXPECT_EQ(step(1).kind, PcMacroStepKind::Wait);
    // Above what a tap may have; the change from wait to tap cuts it to 5000.
    step(1).duration = 9000;
    rig.press(1, 1);
    EXPECT_EQ(step(1).kind, PcMacroStepKind::Tap);
    EXPECT_EQ(step(1).duration, 5000);
    // A kind that the button does not offer but a step can have. The next press leads it back into
    // the cycle as a tap.
    step(1).kind = PcMacroStepKind::Key;
    rig.press(1, 1);
    EXPECT_EQ(step(1).kind, PcMacroStepKind::Tap);
}

struct ValueCase {
    PcMacroStepKind kind;
    int32_t part;
    int32_t before;
    int32_t after;
};

class StepValue : public ::testing::TestWithParam<ValueCase> {};

// Presses one of the panel's value buttons once and checks the field behind it. The parts come in
// pairs, the odd number lowering the value and the even one raising it.
TEST_P(StepValue, StepsWithinTheEditorRanges) {
    EditorRig rig;
    rig.editing();
    rig.editor.create_macro_at_centre();
    PcMacroStep& s = rig.macros[0].steps[0];
    const ValueCase c = GetParam();
    // Set before the press because step size and limits of the duration depend on the kind.
    s.kind = c.kind;
    // Parts 35 and 36 change the duration, so it is the default; the other pairs pick their own
    // field.
    int32_t* field = &s.duration;
    if (c.part == 37 || c.part == 38) field = &s.wait;
    if (c.part == 39 || c.part == 40) field = &s.repeat;
    if (c.part == 41 || c.part == 42) field = &s.randomRadius;
    *field = c.before;
    rig.hit(c.part);
    rig.nextHit.macroIndex = 0;
    rig.nextHit.stepId = 1;
    EXPECT_TRUE(rig.press(1, 1));
    EXPECT_EQ(*field, c.after);
}

constexpr PcMacroStepKind kTap = PcMacroStepKind::Tap;
constexpr PcMacroStepKind kSwipe = PcMacroStepKind::Swipe;

// A swipe's duration is brought into 20..200 before it changes by 10: 15 becomes 20 and then 30,
// 900 becomes 200 and then 190. A tap's changes by 2 and is limited in the direction of the
// change, so 9000 goes down to 8998 and 4999 up to 5000. Repeats go by 1 within 1..32, and the
// radius by 1000 within 0..120000.
INSTANTIATE_TEST_SUITE_P(
    Table, StepValue,
    ::testing::Values(ValueCase{kSwipe, 35, 25, 20}, ValueCase{kSwipe, 36, 25, 35}, ValueCase{kSwipe, 36, 200, 200},
                      ValueCase{kSwipe, 35, 20, 20}, ValueCase{kSwipe, 36, 15, 30}, ValueCase{kSwipe, 35, 900, 190},
                      ValueCase{kTap, 35, 1, 1}, ValueCase{kTap, 35, 9000, 8998}, ValueCase{kTap, 36, 4999, 5000},
                      ValueCase{kTap, 37, 2, 0}, ValueCase{kTap, 37, 3, 1}, ValueCase{kTap, 38, 4999, 5000},
                      ValueCase{kTap, 39, 1, 1}, ValueCase{kTap, 40, 32, 32}, ValueCase{kTap, 40, 5, 6},
                      ValueCase{kTap, 41, 500, 0}, ValueCase{kTap, 41, 1001, 1}, ValueCase{kTap, 42, 119500, 120000},
                      ValueCase{kTap, 42, 0, 1000}));

TEST_F(MacroEditing, BindingATriggerAcceptsTheRightMouseButton) {
    editor.create_macro_at_centre();
    // No keys and mouse code 2: a button alone is enough as a trigger.
    host.captures.push_back(keys_capture({}, u"右键", 2));
    hit_macro(24, 0);
    EXPECT_TRUE(rig.press(1, 1));
    EXPECT_EQ(rig.macros[0].mouseCode, PcMouseCode::Right);
    EXPECT_EQ(rig.macros[0].label, u"右键");
    // The runner works on its own copy, so a trigger stored in the list alone would not take
    // effect.
    EXPECT_EQ(host.runnerMacros[0].mouseCode, PcMouseCode::Right);
    EXPECT_EQ(editor.selected_step(), 1);
    EXPECT_FALSE(editor.rebind_macro_keys(3));
}

TEST_F(MacroEditing, ModeButtonTogglesPressAndHold) {
    editor.create_macro_at_centre();
    hit_macro(26, 0);
    rig.press(1, 1);
    EXPECT_EQ(rig.macros[0].triggerMode, 1);
    rig.press(1, 1);
    EXPECT_EQ(rig.macros[0].triggerMode, 0);
}

TEST_F(MacroEditing, DeletingAMacroStopsRunningMacrosFirst) {
    editor.create_macro_at_centre();
    editor.create_macro_at_centre();
    // Deletes the first of two, so the other moves to index 0. The selection is cleared rather
    // than left on an index that now means another macro.
    hit_macro(25, 0);
    rig.press(1, 1);
    EXPECT_EQ(host.stopAllCalls, 1);
    ASSERT_EQ(rig.macros.size(), 1u);
    EXPECT_EQ(rig.macros[0].name, "macro_2");
    EXPECT_EQ(editor.selected_macro(), -1);
    EXPECT_EQ(host.runnerMacros.size(), 1u);
}

TEST_F(MacroEditing, DraggingAMacroMovesItsSwipeEndsWithIt) {
    editor.create_macro_at_centre();
    step(1).kind = PcMacroStepKind::Swipe;
    // A copy from before the drag, as the expected values are offsets from the start.
    const PcMacro origin = rig.macros[0];
    hit_macro(23, 0);
    EXPECT_TRUE(rig.press(500, 500));
    EXPECT_TRUE(host.captured);
    rig.move(400, 550);
    // Offsets count from the press at (500, 500) and not from the move before: 50 left and 100
    // down are -50000 and +100000.
    rig.move(450, 600);
    const PcMacro& m = rig.macros[0];
    EXPECT_EQ(m.x, origin.x - 50000);
    EXPECT_EQ(m.y, origin.y + 100000);
    EXPECT_EQ(m.steps[0].x1, origin.steps[0].x1 - 50000);
    EXPECT_EQ(m.steps[0].x2, origin.steps[0].x2 - 50000);
    EXPECT_EQ(m.steps[0].y2, origin.steps[0].y2 + 100000);
    EXPECT_TRUE(rig.release(450, 600));
    EXPECT_FALSE(host.captured);
    EXPECT_FALSE(editor.macro_drag_active());
    EXPECT_EQ(host.runnerMacros, rig.macros);
}

TEST_F(MacroEditing, StepDragMovesBothPointsFromWhereItWasPressed) {
    editor.create_macro_at_centre();
    const PcMacroStep origin = step(1);
    hit_macro(28, 0, 1);
    rig.press(584, 500);
    // 16 pixels right and 20 up of the press. Both points take the same offset, so a swipe keeps
    // its length and direction.
    rig.move(600, 480);
    EXPECT_EQ(step(1).x1, origin.x1 + 16000);
    EXPECT_EQ(step(1).y1, origin.y1 - 20000);
    EXPECT_EQ(step(1).x2, origin.x2 + 16000);
    EXPECT_EQ(rig.macros[0].x, 500000) << "the tile stays";
}

TEST_F(MacroEditing, TailDragMovesOnlyTheSwipeEnd) {
    editor.create_macro_at_centre();
    hit_macro(30, 0, 1);
    rig.press(668, 500);
    // The end goes to the pointer itself, (900, 100) giving (900000, 100000), while the start
    // stays.
    rig.move(900, 100);
    EXPECT_EQ(step(1).x2, 900000);
    EXPECT_EQ(step(1).y2, 100000);
    EXPECT_EQ(step(1).x1, 584000);
}

TEST_F(MacroEditing, RadiusDragMeasuresInPixelsOfTheShorterSide) {
    host.area = EditorViewArea{0, 0, 2001, 1001};
    editor.create_macro_at_centre();
    // The pixel of the step's first point, from which the radius is measured; x and y need their
    // own side of the view.
    const int32_t px = normalized_to_pixel(step(1).x1, 2001);
    const int32_t py = normalized_to_pixel(step(1).y1, 1001);
    hit_macro(31, 0, 1);
    rig.press(px, py);
    // hypot(30, 40) = 50 pixels, divided by the shorter side: 50 / 1001 gives 49950. Measured
    // against 2001 it would be about half of that.
    rig.move(px + 30, py + 40);  // 50 pixels of 1001
    EXPECT_EQ(step(1).randomRadius, 49950);
    // 900 pixels would be far more than the limit, so the radius stops at 120000.
    rig.move(px + 900, py);
    EXPECT_EQ(step(1).randomRadius, 120000);
    rig.release(px + 900, py);
    EXPECT_FALSE(editor.macro_drag_active());
}

TEST_F(MacroEditing, StaleMacroPartsAreAPressOnNothing) {
    editor.create_macro_at_centre();
    // The part names macro 5 while just one exists, as when the picture lags behind the list.
    hit_macro(23, 5);
    EXPECT_FALSE(rig.press(1, 1));
    EXPECT_EQ(editor.selected_macro(), -1) << "the selection is cleared as for empty space";
    EXPECT_FALSE(host.captured);
}

TEST_F(MacroEditing, StepPanelOpensAndCloses) {
    editor.create_macro_at_centre();
    hit_macro(29, 0, 1);
    rig.press(1, 1);
    EXPECT_TRUE(editor.step_panel_open());
    EXPECT_TRUE(host.viewPanel);
    hit_macro(32, 0, 1);
    rig.press(1, 1);
    EXPECT_FALSE(editor.step_panel_open());
}

TEST_F(MacroEditing, SlotLoadResetsTheMacroSelection) {
    editor.create_macro_at_centre();
    // Reports a replacement without changing the list. The selection goes back to no macro (-1)
    // and no step (0), and the view is told too, because the old index may mean another macro now.
    editor.on_macros_replaced();
    EXPECT_EQ(editor.selected_macro(), -1);
    EXPECT_EQ(editor.selected_step(), 0);
    EXPECT_EQ(host.viewSelectedMacro, -1);
}

}  // namespace
